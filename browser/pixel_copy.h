#pragma once

#include "image/bitmap.h"

#include <cairo.h>

#include <cstdint>

namespace snapvane {

// A rectangle of a bitmap: left and top inside it, right and bottom just past it.
struct DrawRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Paints an image surface of the engine's (ARGB32 or RGB24, of any device scale), at its size in
// logical pixels, scaled into bounds of target, with white under whatever is transparent; the
// parts of bounds outside target are left out. A surface of one pixel per pixel of bounds is
// copied straight, each pixel once; any other is scaled by cairo first. Returns false, painting
// nothing, when the surface has no size.
bool PaintOnWhite(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds);

// Copies count pixels of a row of cairo's (premultiplied: white under a pixel of alpha a adds
// 255 - a to each colour; opaque: an RGB24 row, whose fourth bytes mean nothing) to blue, green,
// red, with white under whatever is transparent. PaintOnWhite uses the SSSE3 copy where the
// processor has it (HasSsse3()), the plain one otherwise.
void CopyRowOnWhite(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque);
#if defined(__x86_64__) || defined(__i386__)
void CopyRowOnWhiteSsse3(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque);
#endif

} // namespace snapvane
