#include "image/jpeg_codec.h"

#include "image/cpu_features.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
// (after jpeglib.h) libjpeg's message codes and ERREXIT
#include <jerror.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// libjpeg reports errors by calling error_exit, which must not return. We longjmp out of it back to
// a setjmp in the two small functions EncodeCore and DecodeCore below. Everything those functions
// hold is plain data (no C++ object with a destructor lives in their frames), so jumping over
// libjpeg's frames and ours is safe; they clean up by hand and report failure, and the C++ wrappers
// at the bottom of the file turn that into a JpegError.

namespace snapvane {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub; // first, so a j_common_ptr's err converts to ErrorManager*
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitWithError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// A warning (level -1) means corrupt or truncated data; a picture decoded from it would be partly
// made up, so it fails like an error. Trace messages (levels 0 and up) are dropped.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
    if (msg_level < 0) ExitWithError(cinfo);
}

void OutputNothing(j_common_ptr) {}

void InitErrorManager(ErrorManager* manager) {
    jpeg_std_error(&manager->pub);
    manager->pub.error_exit = ExitWithError;
    manager->pub.emit_message = EmitMessage;
    manager->pub.output_message = OutputNothing;
    manager->message[0] = '\0';
}

// --- Encoding -------------------------------------------------------------------------------

// A destination manager that collects the stream in one malloc'd block, doubling it when full.
struct MemoryDestination {
    jpeg_destination_mgr pub; // first, so cinfo->dest converts to MemoryDestination*
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t size; // set when the stream is complete
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

// Called when the whole block is full (libjpeg ignores free_in_buffer here).
boolean GrowDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    std::size_t capacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, capacity));
    if (grown == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->buffer = grown;
    dest->pub.next_output_byte = grown + dest->capacity;
    dest->pub.free_in_buffer = capacity - dest->capacity;
    dest->capacity = capacity;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->size = dest->capacity - dest->pub.free_in_buffer;
}

// Copies width pixels from B,G,R order to R,G,B order.
using RowReorder = void (*)(const std::uint8_t* in, unsigned char* out, int width);

void BgrToRgb(const std::uint8_t* in, unsigned char* out, int width) {
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per shuffle. Each 16-byte load and store stays inside the row because at least six
// pixels (18 bytes) remain; the 16th byte stored is overwritten by the next step.
__attribute__((target("ssse3"))) void BgrToRgbSsse3(const std::uint8_t* in, unsigned char* out,
                                                    int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= width; x += 5, in += 15, out += 15) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, order));
    }
    BgrToRgb(in, out, width - x);
}
#endif

// The reordering costs about as much as a fifth of encoding a miniature, so use the byte shuffle
// where the processor has one.
RowReorder PickRowReorder() {
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) return BgrToRgbSsse3;
#endif
    return BgrToRgb;
}

struct EncodeJob {
    const Bitmap* bitmap;
    RowReorder reorder;
    int quality;
    bool grayscale;
    bool progressive;
    bool optimize_coding;
};

// Everything the encoder allocates, kept outside EncodeCore's frame so nothing it needs after a
// longjmp sits in a local variable that changed after setjmp.
struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    MemoryDestination dest;
    unsigned char* row; // one row in R,G,B order
};

// Encodes job into state->dest. On failure returns false with libjpeg's message in
// state->error.message; either way the libjpeg object and the row buffer are released (the output
// block is freed too on failure).
bool EncodeCore(const EncodeJob* job, EncodeState* state) {
    const Bitmap& bitmap = *job->bitmap;
    const int width = bitmap.Width();
    const int height = bitmap.Height();

    std::memset(&state->cinfo, 0, sizeof state->cinfo);
    state->row = nullptr;
    state->dest.buffer = nullptr;
    state->dest.size = 0;
    InitErrorManager(&state->error);
    state->cinfo.err = &state->error.pub;

    if (setjmp(state->error.jump)) {
        jpeg_destroy_compress(&state->cinfo);
        std::free(state->row);
        std::free(state->dest.buffer);
        state->row = nullptr;
        state->dest.buffer = nullptr;
        return false;
    }

    jpeg_create_compress(&state->cinfo);
    j_compress_ptr cinfo = &state->cinfo;

    // A page miniature compresses to well under an eighth of its raw size; start there so the
    // block rarely has to grow.
    state->dest.capacity = static_cast<std::size_t>(width) * height * 3 / 8 + 4096;
    state->dest.buffer = static_cast<unsigned char*>(std::malloc(state->dest.capacity));
    state->row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 3));
    if (state->dest.buffer == nullptr || state->row == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    state->dest.pub.init_destination = InitDestination;
    state->dest.pub.empty_output_buffer = GrowDestination;
    state->dest.pub.term_destination = TermDestination;
    cinfo->dest = &state->dest.pub;

    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, job->quality, TRUE);
    if (job->grayscale) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    cinfo->optimize_coding = job->optimize_coding ? TRUE : FALSE;
    if (job->progressive) jpeg_simple_progression(cinfo);

    jpeg_start_compress(cinfo, TRUE);
    JSAMPROW rows[1] = {state->row};
    for (int y = 0; y < height; ++y) {
        job->reorder(bitmap.Row(y), state->row, width);
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);

    jpeg_destroy_compress(cinfo);
    std::free(state->row);
    state->row = nullptr;
    return true;
}

// --- Decoding -------------------------------------------------------------------------------

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
};

// Sizes bitmap for the decoded picture; false when the memory is not there. Kept out of DecodeCore
// so the exception never crosses that frame.
bool SizeBitmap(Bitmap* bitmap, int width, int height) noexcept {
    try {
        bitmap->SetSize(width, height);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Writes the refusal of a picture too large into message. Kept out of DecodeCore so that the text's
// string never lives in that frame.
void SayTooLarge(char* message, std::size_t size, JDIMENSION width, JDIMENSION height) noexcept {
    try {
        std::snprintf(message, size, "%s", TooLargeToDecodeText(width, height).c_str());
    } catch (...) {
        std::snprintf(message, size, "The picture is too large to decode");
    }
}

// Decodes data into *bitmap. On failure returns false with libjpeg's message in
// state->error.message; the libjpeg object is released either way.
bool DecodeCore(const unsigned char* data, std::size_t size, Bitmap* bitmap, DecodeState* state) {
    std::memset(&state->cinfo, 0, sizeof state->cinfo);
    InitErrorManager(&state->error);
    state->cinfo.err = &state->error.pub;

    if (setjmp(state->error.jump)) {
        jpeg_destroy_decompress(&state->cinfo);
        return false;
    }

    jpeg_create_decompress(&state->cinfo);
    j_decompress_ptr cinfo = &state->cinfo;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // The header's size decides what jpeg_start_decompress allocates (for a progressive stream, the
    // coefficients of the whole picture), so it is checked before that.
    const JDIMENSION declared_width = cinfo->image_width;
    const JDIMENSION declared_height = cinfo->image_height;
    if (!DecodeSizeAllowed(declared_width, declared_height)) {
        SayTooLarge(state->error.message, sizeof state->error.message, declared_width,
                    declared_height);
        std::longjmp(state->error.jump, 1);
    }
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);

    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    if (cinfo->output_components != 3) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    if (!SizeBitmap(bitmap, width, height)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);

    // Hand libjpeg as many rows at a time as it can fill in one go.
    JSAMPROW rows[16];
    const int batch = cinfo->rec_outbuf_height < 16 ? cinfo->rec_outbuf_height : 16;
    while (cinfo->output_scanline < cinfo->output_height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        const int count = height - first < batch ? height - first : batch;
        for (int i = 0; i < count; ++i)
            rows[i] = bitmap->Row(first + i);
        jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, const JpegSettings& settings) {
    if (bitmap.Empty()) return {};
    EncodeJob job{&bitmap,
                  PickRowReorder(),
                  settings.quality,
                  settings.grayscale,
                  settings.progressive,
                  settings.optimize_coding};
    EncodeState state;
    if (!EncodeCore(&job, &state)) throw JpegError(state.error.message);
    std::unique_ptr<unsigned char, decltype(&std::free)> block(state.dest.buffer, &std::free);
    return std::vector<std::uint8_t>(block.get(), block.get() + state.dest.size);
}

Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    Bitmap bitmap;
    DecodeState state;
    if (!DecodeCore(data, size, &bitmap, &state)) throw JpegError(state.error.message);
    return bitmap;
}

} // namespace snapvane
