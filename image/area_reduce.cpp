#include "image/area_reduce.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace snapvane {

namespace {

// How one axis maps source pixels onto destination pixels.
//
// Both rows of pixels span the same length. Measured in units where a source pixel is
// destination_size / g long and a destination pixel source_size / g long (g their greatest common
// divisor), every pixel edge lies on a whole number, so the overlap of any source pixel with any
// destination pixel is an exact integer weight, and the weights under one destination pixel add
// up to its length, `total`.
struct Axis {
    std::vector<int> first;             // first source pixel under each destination pixel
    std::vector<std::size_t> begin;     // where each destination pixel's weights start in weights
    std::vector<std::uint32_t> weights; // overlaps, source pixels in order; begin.back() = size
    std::uint64_t total = 0;

    int Count(int x) const { return static_cast<int>(begin[x + 1] - begin[x]); }
    const std::uint32_t* Weights(int x) const { return weights.data() + begin[x]; }
};

Axis MakeAxis(int source_size, int destination_size) {
    const std::int64_t g = std::gcd(source_size, destination_size);
    const std::int64_t source_length = destination_size / g;
    const std::int64_t destination_length = source_size / g;

    Axis axis;
    axis.total = static_cast<std::uint64_t>(destination_length);
    axis.first.resize(destination_size);
    axis.begin.reserve(static_cast<std::size_t>(destination_size) + 1);
    axis.weights.reserve(static_cast<std::size_t>(source_size) + destination_size);
    for (int x = 0; x < destination_size; ++x) {
        const std::int64_t start = x * destination_length;
        const std::int64_t end = start + destination_length;
        const std::int64_t first = start / source_length;
        const std::int64_t last = (end - 1) / source_length;
        axis.first[x] = static_cast<int>(first);
        axis.begin.push_back(axis.weights.size());
        for (std::int64_t i = first; i <= last; ++i) {
            const std::int64_t lo = std::max(i * source_length, start);
            const std::int64_t hi = std::min((i + 1) * source_length, end);
            axis.weights.push_back(static_cast<std::uint32_t>(hi - lo));
        }
    }
    axis.begin.push_back(axis.weights.size());
    return axis;
}

// acc[k] = weight * row[k] for the first source row under a destination row, then
// acc[k] += weight * row[k] for the others. RowAcc is wide enough for the whole weighted sum, so
// the products are taken in RowAcc too; with 16-bit accumulators that keeps the vector lanes
// narrow.
template <typename RowAcc>
void StartRow(RowAcc* __restrict acc, const std::uint8_t* __restrict row, std::size_t n,
              RowAcc weight) {
    for (std::size_t k = 0; k < n; ++k)
        acc[k] = static_cast<RowAcc>(weight * row[k]);
}

template <typename RowAcc>
void AddRow(RowAcc* __restrict acc, const std::uint8_t* __restrict row, std::size_t n,
            RowAcc weight) {
    for (std::size_t k = 0; k < n; ++k)
        acc[k] = static_cast<RowAcc>(acc[k] + weight * row[k]);
}

// RowAcc holds a column's weighted sum over source rows (at most 255 * vertical total); Sum holds
// a destination pixel's weighted sum over the accumulated row plus half the divisor (below
// 256 * total).
template <typename RowAcc, typename Sum>
void Reduce(const Bitmap& source, Bitmap& destination, const Axis& horizontal,
            const Axis& vertical) {
    const std::size_t n = 3 * static_cast<std::size_t>(source.Width());
    std::vector<RowAcc> acc(n);
    const Sum total = static_cast<Sum>(horizontal.total * vertical.total);
    const Sum half = total / 2;
    const int width = destination.Width();

    for (int y = 0; y < destination.Height(); ++y) {
        // Vertical pass: the weighted sum of the source rows under this destination row.
        const std::uint32_t* vw = vertical.Weights(y);
        const int first_row = vertical.first[y];
        const int rows = vertical.Count(y);
        StartRow<RowAcc>(acc.data(), source.Row(first_row), n, static_cast<RowAcc>(vw[0]));
        for (int r = 1; r < rows; ++r)
            AddRow<RowAcc>(acc.data(), source.Row(first_row + r), n, static_cast<RowAcc>(vw[r]));

        // Horizontal pass over the accumulated row.
        std::uint8_t* out = destination.Row(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const RowAcc* p = acc.data() + 3 * static_cast<std::size_t>(horizontal.first[x]);
            const std::uint32_t* hw = horizontal.Weights(x);
            const int count = horizontal.Count(x);
            Sum blue = half, green = half, red = half;
            for (int i = 0; i < count; ++i, p += 3) {
                const Sum w = hw[i];
                blue += w * p[0];
                green += w * p[1];
                red += w * p[2];
            }
            out[0] = static_cast<std::uint8_t>(blue / total);
            out[1] = static_cast<std::uint8_t>(green / total);
            out[2] = static_cast<std::uint8_t>(red / total);
        }
    }
}

template <typename RowAcc>
void ReduceWithSum(const Bitmap& source, Bitmap& destination, const Axis& horizontal,
                   const Axis& vertical) {
    // Both totals are at most 2^31, so their product fits; the pixel sums stay below 256 * it.
    const std::uint64_t total = horizontal.total * vertical.total;
    if (total <= std::numeric_limits<std::uint32_t>::max() / 256)
        Reduce<RowAcc, std::uint32_t>(source, destination, horizontal, vertical);
    else if (total <= std::numeric_limits<std::uint64_t>::max() / 256)
        Reduce<RowAcc, std::uint64_t>(source, destination, horizontal, vertical);
    else
        throw std::length_error("AreaReduce: sizes too large");
}

} // namespace

void AreaReduce(const Bitmap& source, Bitmap& destination) {
    if (destination.Empty()) return;
    if (source.Empty()) throw std::invalid_argument("AreaReduce: empty source");

    const Axis horizontal = MakeAxis(source.Width(), destination.Width());
    const Axis vertical = MakeAxis(source.Height(), destination.Height());

    // The narrowest accumulator that holds 255 times the vertical total.
    const std::uint64_t column_max = 255 * vertical.total;
    if (column_max <= std::numeric_limits<std::uint16_t>::max())
        ReduceWithSum<std::uint16_t>(source, destination, horizontal, vertical);
    else if (column_max <= std::numeric_limits<std::uint32_t>::max())
        ReduceWithSum<std::uint32_t>(source, destination, horizontal, vertical);
    else
        ReduceWithSum<std::uint64_t>(source, destination, horizontal, vertical);
}

} // namespace snapvane
