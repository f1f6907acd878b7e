#pragma once

#include "image/bitmap.h"
#include "image/jpeg_codec.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace snapvane {

// A JPEG picture: a copy of a bitmap, the settings to encode it with, and the encoded bytes.
class TJPEGImage {
public:
    void SetQuality(int quality); // kept in one byte: clamped to 0..100
    int Quality() const { return quality_; }
    void SetGrayscale(bool on) { grayscale_ = on; }
    bool Grayscale() const { return grayscale_; }
    void SetProgressive(bool on) { progressive_ = on; }
    bool Progressive() const { return progressive_; }
    // Huffman tables made for the picture (JpegSettings::optimize_coding).
    void SetOptimizeCoding(bool on) { optimize_coding_ = on; }
    bool OptimizeCoding() const { return optimize_coding_; }

    // Replaces the picture by a copy of bitmap and drops the encoded bytes.
    void Assign(const Bitmap& bitmap);
    const Bitmap& Picture() const { return picture_; }

    // Encodes the picture afresh with the current settings and keeps the bytes.
    const std::vector<std::uint8_t>& Compress();
    // The bytes of the last Compress, if any since the last Assign.
    const std::optional<std::vector<std::uint8_t>>& Data() const { return data_; }

private:
    std::uint8_t quality_ = 75;
    bool grayscale_ = false;
    bool progressive_ = false;
    bool optimize_coding_ = false;
    Bitmap picture_;
    std::optional<std::vector<std::uint8_t>> data_;
};

} // namespace snapvane
