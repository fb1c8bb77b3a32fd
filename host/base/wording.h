// The words of the tool's messages that depend on a number: "1 bit", "24 bits",
// "an 8-bit", "a 16-bit".
#pragma once

#include <cstdint>
#include <string>

// The count and its noun, plural unless the count is 1.
inline std::string counted(uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The article before a number said aloud: "an" for 8, 11, 18, 80..89, 800..., 11000...
inline const char* articleFor(uint64_t number) {
    const std::string digits = std::to_string(number);
    if (digits[0] == '8') return "an";
    if (digits.size() % 3 == 2 && (digits.compare(0, 2, "11") == 0 || digits.compare(0, 2, "18") == 0)) return "an";
    return "a";
}
