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
