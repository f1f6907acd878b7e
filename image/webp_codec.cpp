/*
 * Converts between bitmaps and WebP bytes through libwebp, turning the library's failure codes
 * into WebpError messages. Encoding imports the bitmap's rows into YUV planes, flattens the chroma
 * if grey is wanted, and compresses into a memory writer whose bytes are copied out. Decoding
 * reads the header, checks it, and only then lets the library write pixels straight into a bitmap
 * of that size. The small deleters release what libwebp allocated on normal return and on a throw
 * alike.
 */
#include "image/webp_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/encode.h>

namespace snapvane {
namespace {

const char* EncodingErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture is too large for WebP (at most 16383 pixels a side)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "a partition is too large";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the file would be larger than 4 GB";
    default:
        return "the encoder failed";
    }
}

const char* StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "not a WebP stream, or a corrupt one";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature that is not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the stream ends too soon";
    default:
        return "the decoder failed";
    }
}

// The three deleters below are given the address of a local struct: they free the buffers libwebp
// hangs on it, not the struct itself, which lives on the stack.
struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct DecoderBufferFree {
    void operator()(WebPDecBuffer* buffer) const { WebPFreeDecBuffer(buffer); }
};

} // namespace

std::vector<std::uint8_t> EncodeWebp(const Bitmap& bitmap, const WebpSettings& settings) {
    if (bitmap.Empty()) return {};
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw WebpError("WebP: the library's version does not match");
    // Out-of-range settings are pulled to the nearest limit instead of being refused: quality 130
    // encodes as 100, and method -1 as 0.
    config.quality = static_cast<float>(std::clamp(settings.quality, 0, 100));
    config.method = std::clamp(settings.method, 0, 6);
    if (!WebPValidateConfig(&config)) throw WebpError("WebP: the settings are not valid");

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw WebpError("WebP: the library's version does not match");
    // Taken only after WebPPictureInit has succeeded, since freeing relies on the fields it sets.
    // From here on each throw releases the planes.
    const std::unique_ptr<WebPPicture, PictureFree> free_picture(&picture);
    picture.width = bitmap.Width();
    picture.height = bitmap.Height();
    // Straight to YUV 4:2:0, as cwebp does for a picture without alpha.
    picture.use_argb = 0;
    // The import allocates the planes from the width, height and use_argb set above, so those must
    // come first. It copies the pixels, which leaves the caller's bitmap untouched by the grey
    // step below.
    if (!WebPPictureImportBGR(&picture, bitmap.Row(0), bitmap.RowSize()))
        throw WebpError(std::string("WebP: ") + EncodingErrorText(picture.error_code));
    if (settings.grayscale) {
        // Chroma has half the resolution, rounded up so an odd last column or row still has a
        // sample: a 5 x 3 picture has 3 x 2 chroma samples.
        const int chroma_width = (picture.width + 1) / 2, chroma_height = (picture.height + 1) / 2;
        for (int y = 0; y < chroma_height; ++y) {
            // Rows are uv_stride bytes apart, which may be more than chroma_width, so each row is
            // filled separately. 128 is the neutral chroma value, and the luma plane is left
            // alone.
            std::memset(picture.u + std::size_t(y) * picture.uv_stride, 128, chroma_width);
            std::memset(picture.v + std::size_t(y) * picture.uv_stride, 128, chroma_width);
        }
    }

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const std::unique_ptr<WebPMemoryWriter, WriterClear> clear_writer(&writer);
    // WebPMemoryWrite appends each piece of output to the writer found through custom_ptr, so both
    // fields must be set before WebPEncode.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture))
        throw WebpError(std::string("WebP: ") + EncodingErrorText(picture.error_code));
    // The copy is made before clear_writer runs at the end of the scope and frees writer.mem.
    return std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
}

Bitmap DecodeWebp(const std::uint8_t* data, std::size_t size) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw WebpError("WebP: the library's version does not match");
    if (data == nullptr || size == 0) throw WebpError("WebP: the stream is empty");
    // The header alone: its size is checked before anything is allocated for the picture.
    const VP8StatusCode features = WebPGetFeatures(data, size, &config.input);
    if (features != VP8_STATUS_OK) throw WebpError(std::string("WebP: ") + StatusText(features));
    // Refused here because WebPDecode handles still pictures only.
    if (config.input.has_animation) throw WebpError("WebP: an animation is not a picture");
    const int width = config.input.width, height = config.input.height;
    if (!DecodeSizeAllowed(width, height)) throw WebpError(TooLargeToDecodeText(width, height));

    Bitmap bitmap(width, height);
    config.output.colorspace = MODE_BGR;
    // Makes libwebp write into the bitmap's own memory rather than a buffer it allocates. The
    // stride is the bitmap's, so rows land where Row expects them.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.Row(0);
    config.output.u.RGBA.stride = bitmap.RowSize();
    // Widened to size_t before multiplying, so the product is not computed in int.
    config.output.u.RGBA.size = std::size_t(bitmap.RowSize()) * height;
    // With external memory, freeing the output leaves the bitmap's pixels in place, so the bitmap
    // can still be returned.
    const std::unique_ptr<WebPDecBuffer, DecoderBufferFree> free_output(&config.output);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    if (status != VP8_STATUS_OK) throw WebpError(std::string("WebP: ") + StatusText(status));
    // The bitstream's own size must be the one the header gave (libwebp checks it; a picture that
    // came out otherwise would not fill the bitmap).
    if (config.output.width != width || config.output.height != height)
        throw WebpError("WebP: the picture's size differs from its header's");
    return bitmap;
}

} // namespace snapvane
