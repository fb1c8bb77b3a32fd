// Context state bytes, shared by the encoder and the decoder: one per context
// number, bit 7 the more probable symbol, bits 0..6 the probability state.
#pragma once

inline constexpr int ARITH_CONTEXTS = 4096;
