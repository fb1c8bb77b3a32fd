/*
 * Draws a synthetic document page into a one-bit bitmap: lines of random strokes that pass for
 * text, a dithered picture and a framed drawing. Everything ends in put, which clips to the page
 * and only ever sets bits, so shapes may overlap or run over the edge. The text blocks draw from
 * one generator with a fixed seed, so the number and order of its calls decide how all later text
 * looks.
 */
#include "host/images/test_page.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <algorithm>

namespace {

// A small fixed generator, so that the page is the same everywhere.
struct Random {
    // A linear congruential generator modulo 2^32: the unsigned product wraps by definition, so
    // each platform gets the same sequence.
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    }
    // n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

// The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. Pixels off the
// page are dropped, which the other shapes rely on.
void put(HostBitmap& page, int x, int y) {
    if (x >= 0 && y >= 0 && uint32_t(x) < page.width() && uint32_t(y) < page.height())
        page.row(uint32_t(y))[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// x1 and y1 are exclusive; an empty or reversed range draws nothing.
void box(HostBitmap& page, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put(page, x, y);
}

void line(HostBitmap& page, int x0, int y0, int x1, int y1, int thickness) {
    // One step per pixel of the longer axis leaves no gaps at any slope. The added 1 also keeps
    // the division below from a zero divisor when both ends coincide.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int i = 0; i < steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        box(page, x, y, x + thickness, y + thickness);
    }
}

void circle(HostBitmap& page, int cx, int cy, int r, int thickness) {
    // The circumference is about 6.3 r, so 8 r steps lie less than a pixel apart and the ring has
    // no holes.
    const int steps = int(8 * r) + 8;
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * std::numbers::pi * i / steps;
        const int x = cx + int(std::lround(r * std::cos(a))), y = cy + int(std::lround(r * std::sin(a)));
        box(page, x, y, x + thickness, y + thickness);
    }
}

// A glyph of a few strokes in a cell of w x h, like a letter of a typeface.
void glyph(HostBitmap& page, Random& random, int x, int y, int w, int h) {
    // The cell must be wider and higher than the stem, or below() would get 0. A text size of 16
    // gives w = 10 and a stem of 1.
    const int stem = std::max(1, w / 6);
    const int strokes = 2 + int(random.below(3));
    for (int i = 0; i < strokes; ++i) {
        switch (random.below(5)) {
            case 0: {
                const int at = x + int(random.below(uint32_t(w - stem)));
                box(page, at, y, at + stem, y + h);
                break;
            }
            case 1: {
                const int at = y + int(random.below(uint32_t(h - stem)));
                box(page, x, at, x + w, at + stem);
                break;
            }
            case 2: line(page, x, y + h, x + w - stem, y, stem); break;
            case 3: circle(page, x + w / 2, y + h - w / 2, w / 2 - 1, stem); break;
            // This stroke starts a third of the height above the cell, like an ascender; the gap
            // between lines in text() leaves room for it.
            default: box(page, x + w / 2 - stem, y - h / 3, x + w / 2 + stem, y + h); break;
        }
    }
}

void text(HostBitmap& page, Random& random, int left, int top, int right, int bottom, int size) {
    // Size 16 gives cells of 10 x 16, 3 pixels between letters and 9 between lines, so a new line
    // starts every 25 rows.
    const int w = size * 2 / 3, h = size, gap = size / 5, lineGap = size * 3 / 5;
    for (int y = top; y + h <= bottom; y += h + lineGap) {
        int x = left;
        // Lines end up to a quarter of the width early, for a ragged right edge. The max keeps
        // below() from 0 when the column is very narrow or has no width.
        const int end = right - int(random.below(uint32_t(std::max(1, (right - left) / 4))));
        while (x + w <= end) {
            const int letters = 2 + int(random.below(8));
            for (int i = 0; i < letters && x + w <= end; ++i, x += w + gap) glyph(page, random, x, y, w, h);
            x += w;  // the space between words
        }
    }
}

// A radial gradient, clustered-dot dithered: the look of a printed photograph.
void halftone(HostBitmap& page, int left, int top, int w, int h) {
    // Thresholds for an 8 x 8 tile: low ones sit together, so dots grow from their centres as the
    // level rises. At level 0.5 the 32 thresholds up to 31 turn black, half the tile.
    static const int cluster[8][8] = {
        {24, 10, 12, 26, 35, 47, 49, 37}, {8, 0, 2, 14, 45, 59, 61, 51}, {22, 6, 4, 16, 43, 57, 63, 53},
        {30, 20, 18, 28, 33, 41, 55, 39}, {34, 46, 48, 36, 25, 11, 13, 27}, {44, 58, 60, 50, 9, 1, 3, 15},
        {42, 56, 62, 52, 23, 7, 5, 17}, {32, 40, 54, 38, 31, 21, 19, 29}};
    const double cx = left + w * 0.4, cy = top + h * 0.45, radius = std::hypot(w, h) * 0.6;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            // Distance from a centre set a little left of and above the middle, scaled so that it
            // stays within 1 over the patch; the waves in the level fade out towards that.
            const double d = std::hypot(x - cx, y - cy) / radius;
            const double level = 0.5 + 0.45 * std::cos(d * 5.0) * (1.0 - d);  // 0 white .. 1 black
            if (level * 64 > cluster[y & 7][x & 7] + 0.5) put(page, x, y);
        }
}

void lineArt(HostBitmap& page, int left, int top, int w, int h) {
    line(page, left, top, left + w, top, 2);
    line(page, left, top + h, left + w, top + h, 2);
    line(page, left, top, left, top + h, 2);
    // Two rows longer than the left side, so that the corner is filled down through the bottom
    // line's thickness.
    line(page, left + w, top, left + w, top + h + 2, 2);
    for (int i = 1; i < 8; ++i) line(page, left + w * i / 8, top + h, left + w / 2, top + h / 8, 1);
    // Five rings about the middle, alternately 2 and 1 pixels thick.
    for (int i = 1; i < 6; ++i) circle(page, left + w / 2, top + h / 2, h * i / 14, 1 + (i & 1));
    box(page, left + w / 10, top + h / 10, left + w / 4, top + h / 4);
}

}  // namespace

void makeTestPage(HostBitmap& page, uint32_t width, uint32_t height) {
    page.reset(width, height, 1);
    page.palette.assign(WHITE_BLACK, WHITE_BLACK + 8);
    Random random{12345};
    // With W = 1200 the margin is 100: column one spans 100 to 550 and the right column 650 to
    // 1100. The pixel offsets below are fixed, so on a small page some blocks have no room and
    // stay empty.
    const int W = int(width), H = int(height), margin = W / 12;
    text(page, random, margin, margin, W - margin, H / 8, 36);                     // a heading
    text(page, random, margin, H / 8 + 20, W / 2 - margin / 2, H * 9 / 10, 16);   // column one
    halftone(page, W / 2 + margin / 2, H / 8 + 20, W / 2 - margin * 3 / 2, H / 4); // a picture
    lineArt(page, W / 2 + margin / 2, H / 8 + H / 4 + 60, W / 2 - margin * 3 / 2, H / 4);
    text(page, random, W / 2 + margin / 2, H / 8 + H / 2 + 100, W - margin, H * 9 / 10, 16);  // column two
    text(page, random, margin, H * 9 / 10 + 20, W - margin, H - margin / 2, 10);   // a footnote
}
