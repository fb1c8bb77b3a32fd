// Decision streams for the coder tests: random streams with chosen skew, encoded
// through the real encoder and output file into an in-memory file, and decoded back
// with windows chosen by a policy.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct Decision {
    uint16_t cx;
    uint8_t bit;
};

using Bytes = std::vector<uint8_t>;

// count decisions over `contexts` context numbers (spread over 0..4095); each
// context has its own probability of a 1, drawn from `probabilities`.
std::vector<Decision> randomDecisions(uint32_t seed, uint32_t count, uint32_t contexts,
                                      const std::vector<double>& probabilities);

// The coded data of the decisions as a stripe encoder writes it: the coder starts
// with cleared states, is flushed, and ESC SDNORM (FF 02) follows.
Bytes encodeDecisions(const std::vector<Decision>& decisions);

// Where the window that starts at the first unconsumed byte `pos` ends (exclusive).
// Called again whenever the decoder runs out of data; must move past pos, and past
// pos + 1 when the byte at pos is 0xFF.
using WindowPolicy = std::function<uint32_t(uint32_t pos)>;

struct DecodeOutcome {
    bool ok = true;             // every decision decoded equal to the stream's
    uint32_t firstMismatch = 0; // index of the first wrong or failed decision
    uint32_t consumed = 0;      // bytes consumed after the last decision
    uint32_t windows = 0;       // windows handed to the decoder
    int32_t status = 0;         // decoder status after the last decision
};

// Decodes the stream from a freshly initialised decoder with cleared states.
DecodeOutcome decodeDecisions(const Bytes& coded, const std::vector<Decision>& decisions,
                              const WindowPolicy& policy);

// The whole coded data as one window.
WindowPolicy wholeWindow(const Bytes& coded);
// One byte per window (two when the first is 0xFF).
WindowPolicy byteByByte(const Bytes& coded);
// A first window of `cut` bytes (at least 1), then the rest.
WindowPolicy cutAt(const Bytes& coded, uint32_t cut);
