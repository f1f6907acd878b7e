#pragma once

#include "image/bitmap.h"

namespace snapvane {

// The picture factor times wider and higher, each pixel repeated factor × factor times (nearest
// neighbour: no smoothing). Throws std::invalid_argument for a factor below 1.
Bitmap Magnify(const Bitmap& picture, int factor);

// Per pixel and channel |a − b| × gain, clipped at 255: where two pictures differ, and by how much,
// made visible. Throws std::invalid_argument when the sizes differ or gain is negative.
Bitmap AmplifiedDifference(const Bitmap& a, const Bitmap& b, int gain);

} // namespace snapvane
