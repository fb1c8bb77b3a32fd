// The nesting of the stripe, layer and plane loops that the Order byte selects.
#pragma once

#include <cstdint>

enum StripeLoop : int { LOOP_STRIPE = 0, LOOP_LAYER = 1, LOOP_PLANE = 2 };

// The Order bits that choose the nesting: SEQ, ILEAVE and SMID (HITOLO does not).
inline constexpr uint8_t ORDER_NESTING_BITS = 0x07;

// Indexed by Order AND ORDER_NESTING_BITS (4 SEQ + 2 ILEAVE + SMID); for the stripe,
// the layer and the plane loop, its position in the nesting (0 outermost, 2
// innermost); -1 where the combination is not allowed.
extern const int8_t StripeOrderTable[8][3];

// The nesting that an Order byte selects.
inline const int8_t* stripeLoopsOf(uint8_t order) { return StripeOrderTable[order & ORDER_NESTING_BITS]; }
inline bool isStripeOrderAllowed(uint8_t order) { return stripeLoopsOf(order)[0] >= 0; }
