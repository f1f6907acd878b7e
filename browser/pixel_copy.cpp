#include "browser/pixel_copy.h"

#include "image/cpu_features.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace snapvane {

void CopyRowOnWhite(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque) {
    for (int x = 0; x < count; ++x, out += 3) {
        const std::uint32_t pixel = in[x];
        const std::uint32_t under = opaque ? 0 : 255 - (pixel >> 24);
        out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (pixel & 0xff) + under));
        out[1] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((pixel >> 8) & 0xff) + under));
        out[2] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((pixel >> 16) & 0xff) + under));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: a saturating add of 255 - alpha, then one byte shuffle. Each 16-byte store
// stays inside the row because at least six pixels remain; its last four bytes are written again
// by the next step.
__attribute__((target("ssse3"))) void
CopyRowOnWhiteSsse3(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque) {
    const __m128i alpha = _mm_setr_epi8(3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i all = _mm_set1_epi8(-1);
    int x = 0;
    for (; x + 6 <= count; x += 4, out += 12) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        if (!opaque)
            pixels = _mm_adds_epu8(pixels, _mm_xor_si128(_mm_shuffle_epi8(pixels, alpha), all));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, pack));
    }
    CopyRowOnWhite(in + x, out, count - x, opaque);
}
#endif

namespace {

using RowCopy = void (*)(const std::uint32_t*, std::uint8_t*, int, bool);

// A page is a third of a million pixels: use the byte shuffle where the processor has one.
RowCopy PickRowCopy() {
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) return CopyRowOnWhiteSsse3;
#endif
    return CopyRowOnWhite;
}

// The engine hands over each picture in memory it has just shared with this process, none of it
// mapped here yet. Read directly, its pages are mapped one fault at a time, which on the virtual
// machines we measured cost about a millisecond for a 640 x 480 page; the kernel fetches the same
// bytes in bulk for a fraction of that. So the picture comes in through a buffer of this size,
// small enough to stay in the processor's cache until its rows are converted.
constexpr std::size_t kFetchBytes = 64 * 1024;

// Copies size bytes at from to to by the kernel, or returns false. A sandbox's system call filter
// may refuse the call; then it is not tried again.
bool FetchInBulk(const unsigned char* from, void* to, std::size_t size) {
    static std::atomic<bool> refused{false};
    if (refused.load(std::memory_order_relaxed)) return false;
    iovec local{to, size};
    iovec remote{const_cast<unsigned char*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == EPERM || errno == ENOSYS)) refused = true;
    return got == static_cast<ssize_t>(size);
}

// Copies the rows of an image surface of exactly the size of bounds into bounds of target, each
// pixel once.
void CopyOnWhite(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds) {
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    const int first_x = std::max(0, -bounds.left);
    const int last_x = std::min(bounds.right, target.Width()) - bounds.left;
    const int first_y = std::max(0, -bounds.top);
    const int last_y = std::min(bounds.bottom, target.Height()) - bounds.top;
    if (first_x >= last_x) return;
    const RowCopy copy = PickRowCopy();
    const int rows_per_fetch = static_cast<int>(std::max<std::size_t>(1, kFetchBytes / stride));
    // The stride of an image surface is a whole number of 32-bit pixels.
    thread_local std::vector<std::uint32_t> fetched;
    fetched.resize(static_cast<std::size_t>(rows_per_fetch) * stride / 4);
    for (int y = first_y; y < last_y; y += rows_per_fetch) {
        const int rows = std::min(rows_per_fetch, last_y - y);
        const unsigned char* in_place = data + static_cast<std::size_t>(y) * stride;
        const unsigned char* from =
            FetchInBulk(in_place, fetched.data(), static_cast<std::size_t>(rows) * stride)
                ? reinterpret_cast<const unsigned char*>(fetched.data())
                : in_place;
        for (int row = 0; row < rows; ++row) {
            const auto* source = reinterpret_cast<const std::uint32_t*>(from + row * stride);
            copy(source + first_x, target.Row(bounds.top + y + row) + 3 * (bounds.left + first_x),
                 last_x - first_x, opaque);
        }
    }
}

} // namespace

bool PaintOnWhite(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds) {
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return true;
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    const double logical_width = cairo_image_surface_get_width(surface) / scale_x;
    const double logical_height = cairo_image_surface_get_height(surface) / scale_y;
    if (logical_width <= 0 || logical_height <= 0) return false;

    // A picture of one pixel per pixel of bounds goes straight in.
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (scale_x == 1 && scale_y == 1 && logical_width == width && logical_height == height &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        cairo_surface_flush(surface);
        CopyOnWhite(surface, target, bounds);
        return true;
    }

    // Otherwise (a display of higher density) it is scaled onto white first.
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, width / logical_width, height / logical_height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    CopyOnWhite(canvas, target, bounds);
    cairo_surface_destroy(canvas);
    return true;
}

} // namespace snapvane
