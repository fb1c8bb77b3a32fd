// Reading and writing Netpbm images: PBM (P1/P4), PGM (P2/P5) and PPM (P3/P6).
// Used by the command-line host and by tests that compare decoded images with
// reference files. Host code: std containers, no module rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most samples an image may hold here (512 MiB of them): larger pictures are
// refused by name instead of failing somewhere in an allocation.
inline constexpr uint64_t NETPBM_MAX_SAMPLES = uint64_t(1) << 28;

struct NetpbmImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;    // 1 for PBM; 1..65535 for PGM and PPM
    uint32_t channels = 1;  // 1 for PBM and PGM, 3 for PPM
    bool bitmap = false;    // PBM: sample 1 is black, 0 is white
    std::vector<uint16_t> samples;  // row-major, `channels` samples per pixel

    size_t sampleCount() const { return size_t(width) * height * channels; }
    uint16_t at(uint32_t x, uint32_t y, uint32_t channel = 0) const {
        return samples[(size_t(y) * width + x) * channels + channel];
    }
};

// Reads one image (the first, when the data hold several). On failure returns
// false and, when error is not null, a short description.
bool readNetpbm(const uint8_t* data, size_t size, NetpbmImage& image, std::string* error);
bool readNetpbmFile(const std::string& path, NetpbmImage& image, std::string* error);

// The raw form of the image: P4 for a bitmap, P5 for one channel, P6 for three.
// Samples of 16 bits are written big-endian when maxval is above 255. The header
// is "Pn\nW H\n" plus "M\n" for P5/P6, the form the Netpbm tools write.
std::vector<uint8_t> writeNetpbm(const NetpbmImage& image);
bool writeNetpbmFile(const std::string& path, const NetpbmImage& image, std::string* error);
