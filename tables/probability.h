// The probability estimation table of the adaptive arithmetic coder: 113 states.
#pragma once

#include <cstdint>

inline constexpr int PROBABILITY_STATES = 113;

// LSZ of each state.
extern const uint16_t ProbLsz[PROBABILITY_STATES];
// Next state after an MPS.
extern const uint8_t ProbNmps[PROBABILITY_STATES];
// Next state after an LPS, with SWTCH in bit 7: the new context byte after an LPS
// is this byte XOR the old MPS bit (bit 7), which inverts the MPS when SWTCH is 1.
extern const uint8_t ProbNlps[PROBABILITY_STATES];

// The same table by whole state byte (bit 7 MPS, bits 0..6 the state), so that one load
// serves a decision in either direction: LSZ in bits 0..15, the state byte after an MPS
// that renormalises (NMPS, the MPS kept) in bits 16..23, the state byte after an LPS
// (NLPS, the MPS inverted when SWTCH is 1) in bits 24..31. The bytes of states 113..127
// are never written by a decision; their entries are those of state 0 with the same MPS.
extern const uint32_t ProbStateTable[256];

inline constexpr uint32_t probLsz(uint32_t entry) { return entry & 0xFFFF; }
inline constexpr uint8_t probAfterMps(uint32_t entry) { return uint8_t(entry >> 16); }
inline constexpr uint8_t probAfterLps(uint32_t entry) { return uint8_t(entry >> 24); }
