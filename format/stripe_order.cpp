#include "format/stripe_order.h"

const int8_t StripeOrderTable[8][3] = {
    {2, 1, 0},     // 0: plane, layer, stripe
    {-1, -1, -1},  // 1: not allowed
    {2, 0, 1},     // 2: layer, plane, stripe
    {1, 0, 2},     // 3: layer, stripe, plane
    {0, 2, 1},     // 4: stripe, plane, layer
    {1, 2, 0},     // 5: plane, stripe, layer
    {0, 1, 2},     // 6: stripe, layer, plane
    {-1, -1, -1},  // 7: not allowed
};
