#include "format/geometry.h"

#include <cmath>

int32_t reductionsForSize(uint32_t full, uint32_t requested) {
    double wanted = double(requested);
    if (wanted < 1.0) wanted = 1.0;
    const double q = double(full) / wanted;
    const double t = std::trunc(q);
    const float f = float(q);
    const float g = float(t);
    // A quotient no more than 0.05 above a whole number counts as that number (the
    // smaller and the larger of f and g: f is never below g, t being at most q).
    const float v = (std::fabs(double(f) - t) <= 0.05) ? g : f;
    const double c = std::ceil(double(v));
    int e = 0;
    std::frexp(c, &e);
    return e - 1;
}
