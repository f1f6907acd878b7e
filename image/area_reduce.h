#pragma once

#include "image/bitmap.h"

namespace snapvane {

// Copies the whole of source onto the whole of destination (already sized), scaling by area
// averaging: each destination pixel is the mean of the source pixels under it, each weighted by the
// exact fraction of it that the destination pixel covers, rounded to nearest. Works for any sizes,
// also when destination is larger than source. An empty destination is left alone; an empty source
// with a non-empty destination throws std::invalid_argument.
void AreaReduce(const Bitmap& source, Bitmap& destination);

} // namespace snapvane
