// The two ways a command ends early, as exceptions inside the tool (never across
// the module's boundary): a wrong command line (exit status 2) and a failure of
// the work (exit status 1).
#pragma once

#include <stdexcept>

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the module failed, or a file could not be read or written
inline constexpr int EXIT_USAGE = 2;   // the command line is wrong

// The message, then a hint to --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The message alone.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
