// When a palette entry is dark: the one rule by which the save makes a stored 1 black
// (a dark entry 0 inverts a one-bit image) and by which the tool shows a one-bit
// palette as black and white.
#pragma once

#include <cstdint>

// An entry (red, green, blue, then a fourth byte) is dark when the mean of its three
// colour bytes, rounded down, is below this. The saved files depend on it.
inline constexpr uint32_t DARK_LIMIT = 127;

inline bool isDarkEntry(const uint8_t* entry) {
    return (uint32_t(entry[0]) + entry[1] + entry[2]) / 3 < DARK_LIMIT;
}
