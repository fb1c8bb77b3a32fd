// PNG files for the tool to read, written by libspng in the test itself.
#pragma once

#include <cstdint>
#include <vector>

#ifdef JBIGTOOL_PNG
#include <spng.h>

// A PNG of the given rows (as the format packs them), interlaced (Adam7) or not; a
// palette image takes its entries as red, green, blue bytes. Empty when libspng refuses.
std::vector<uint8_t> pngOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                           const std::vector<uint8_t>& rows, bool interlaced = false,
                           const std::vector<uint8_t>& palette = {});
#endif
