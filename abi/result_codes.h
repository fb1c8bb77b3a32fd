// The result codes: 1 is success, negative values are failures, and two positive
// statuses pass between the loader and the byte-stream input. The bottom of the
// include graph: every folder may include this, and it includes nothing of ours.
#pragma once

#include <cstdint>

inline constexpr int32_t FLT_SUCCESS = 1;
inline constexpr int32_t FLT_ERR_NOMEM = -1;
inline constexpr int32_t FLT_ERR_WRITE = -5;
inline constexpr int32_t FLT_ERR_READ = -7;
inline constexpr int32_t FLT_ERR_NONAME = -8;
inline constexpr int32_t FLT_ERR_FORMAT = -9;
inline constexpr int32_t FLT_ERR_OPEN = -10;
inline constexpr int32_t FLT_ERR_INVALID = -13;
inline constexpr int32_t FLT_ERR_CREATE = -14;
inline constexpr int32_t FLT_ERR_UNSUPPORTED = -16;
inline constexpr int32_t FLT_ERR_DATA = -23;

// Statuses between the loader and the byte-stream input only; never returned by an entry point.
inline constexpr int32_t FLT_NEED_MORE = 105;
inline constexpr int32_t FLT_ABORTED = 106;
// The row sink asked to stop (only a sink that takes rows one at a time can).
inline constexpr int32_t FLT_SINK_STOPPED = 107;

// Returns from the calling function with the result of expression unless it is
// FLT_SUCCESS: the one way a failure is passed upward.
#define FLT_TRY(expression)                                 \
    do {                                                    \
        const int32_t fltTryResult_ = (expression);         \
        if (fltTryResult_ != FLT_SUCCESS) return fltTryResult_; \
    } while (0)
