// Netpbm images that tests make, their shape in one call.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/images/netpbm.h"

// width x height, channels samples per pixel (1 or 3) up to maxval, a PBM when bitmap;
// the samples as given, zeros up to the image's count.
inline NetpbmImage netpbmImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t maxval,
                               std::vector<uint16_t> samples = {}, bool bitmap = false) {
    NetpbmImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.maxval = maxval;
    image.bitmap = bitmap;
    image.samples = std::move(samples);
    image.samples.resize(image.sampleCount());
    return image;
}
