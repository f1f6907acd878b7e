#pragma once

namespace snapvane {

// The JPEG's size as a percentage of the BMP's: trunc(jpeg_bytes / bmp_bytes * 100) in floating
// point, truncated toward zero. 0 when there is no BMP size to compare with. Above 100 when the
// JPEG is the larger one.
int JpegPercentOfBmp(long long jpeg_bytes, long long bmp_bytes);

} // namespace snapvane
