// The demo's built-in test page: text-like strokes, a halftone patch and line art.
#pragma once

#include "host/images/host_bitmap.h"

// A one-bit page (value 1 black, palette white then black), the same on every run.
void makeTestPage(HostBitmap& page, uint32_t width, uint32_t height);
