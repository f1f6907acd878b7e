/*
 * Converts between Bitmap and AVIF streams through libavif, entirely in memory. Encoding turns the
 * BGR rows into YUV planes, then runs the AV1 encoder on them; decoding parses the container,
 * decodes one frame and converts its planes back into a new Bitmap. Both directions reach the
 * bitmap's pixels through RgbView and pass libavif's results to Check, which throws AvifError. The
 * unique_ptr deleters release the libavif objects on return and on a throw alike.
 */
#include "image/avif_codec.h"

#include <algorithm>
#include <memory>
#include <string>

#include <avif/avif.h>

namespace snapvane {
namespace {

struct EncoderDestroy {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct DecoderDestroy {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
struct ImageDestroy {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
// Frees only the buffer inside the avifRWData; the struct itself is a local variable of
// EncodeAvif.
struct DataFree {
    void operator()(avifRWData* data) const { avifRWDataFree(data); }
};

[[noreturn]] void Fail(avifResult result, const avifDiagnostics* diagnostics) {
    std::string text = std::string("AVIF: ") + avifResultToString(result);
    if (diagnostics != nullptr && diagnostics->error[0] != '\0')
        text += std::string(" (") + diagnostics->error + ")";
    throw AvifError(text);
}

void Check(avifResult result, const avifDiagnostics* diagnostics = nullptr) {
    if (result != AVIF_RESULT_OK) Fail(result, diagnostics);
}

// An RGB view of bitmap's pixels for libavif (which reads and writes them in place).
avifRGBImage RgbView(const avifImage* image, Bitmap& bitmap) {
    // The defaults take width, height and depth from the image, so depth must be set to 8
    // afterwards or a 10-bit picture would be written as wider samples. rowBytes counts the row
    // padding. The view owns nothing and holds only while bitmap keeps its pixel buffer.
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.pixels = bitmap.Row(0);
    rgb.rowBytes = static_cast<std::uint32_t>(bitmap.RowSize());
    return rgb;
}

} // namespace

int AvifQuantizer(int quality) {
    // Adding 50 rounds to nearest: quality 60 gives (40 * 63 + 50) / 100 = 25, quality 100 gives 0
    // and quality 0 gives 63.
    return ((100 - std::clamp(quality, 0, 100)) * 63 + 50) / 100;
}

std::vector<std::uint8_t> EncodeAvif(const Bitmap& bitmap, const AvifSettings& settings) {
    if (bitmap.Empty()) return {};
    const std::unique_ptr<avifImage, ImageDestroy> image(avifImageCreate(
        static_cast<std::uint32_t>(bitmap.Width()), static_cast<std::uint32_t>(bitmap.Height()), 8,
        settings.grayscale ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV420));
    if (!image) throw AvifError("AVIF: out of memory");
    // The conversion below reads the range and matrix, so they must be set before it.
    image->yuvRange = AVIF_RANGE_FULL;
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    // libavif only reads the pixels, through a view that is not const.
    Bitmap& pixels = const_cast<Bitmap&>(bitmap);
    const avifRGBImage rgb = RgbView(image.get(), pixels);
    Check(avifImageRGBToYUV(image.get(), &rgb));

    const std::unique_ptr<avifEncoder, EncoderDestroy> encoder(avifEncoderCreate());
    if (!encoder) throw AvifError("AVIF: out of memory");
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->maxThreads = 1;
    encoder->speed = std::clamp(settings.speed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
    const int quantizer = AvifQuantizer(settings.quality);
    // Equal bounds leave the encoder no room to vary the quantizer, so the quality alone fixes it.
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    avifRWData output = AVIF_DATA_EMPTY;
    // Declared before the write, so a partly filled buffer is freed when Check throws; on success
    // the bytes are copied out first.
    const std::unique_ptr<avifRWData, DataFree> free_output(&output);
    Check(avifEncoderWrite(encoder.get(), image.get(), &output), &encoder->diag);
    return std::vector<std::uint8_t>(output.data, output.data + output.size);
}

Bitmap DecodeAvif(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) throw AvifError("AVIF: the stream is empty");
    const std::unique_ptr<avifDecoder, DecoderDestroy> decoder(avifDecoderCreate());
    if (!decoder) throw AvifError("AVIF: out of memory");
    decoder->maxThreads = 1;
    // The AV1 decoder refuses frames beyond these before it allocates them, whatever the
    // container says; the container's own size is checked below.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(kMaxDecodePixels);
    decoder->imageDimensionLimit = kMaxDecodeSide;
    decoder->imageCountLimit = 1;
    decoder->ignoreExif = decoder->ignoreXMP = AVIF_TRUE;
    // libavif reads from data without copying it, so the caller's buffer must stay valid until
    // decoding ends.
    Check(avifDecoderSetIOMemory(decoder.get(), data, size), &decoder->diag);
    Check(avifDecoderParse(decoder.get()), &decoder->diag);
    const avifImage* image = decoder->image;
    if (image->width == 0 || image->height == 0) throw AvifError("AVIF: the picture has no size");
    // Sides are compared before they are multiplied, so even a claimed width near 2^32 cannot
    // overflow the product.
    if (!DecodeSizeAllowed(image->width, image->height))
        throw AvifError(TooLargeToDecodeText(image->width, image->height));
    Check(avifDecoderNextImage(decoder.get()), &decoder->diag);
    image = decoder->image;
    // What the AV1 stream decoded to may differ from what the container said.
    if (image->width == 0 || image->height == 0) throw AvifError("AVIF: the picture has no size");
    if (!DecodeSizeAllowed(image->width, image->height))
        throw AvifError(TooLargeToDecodeText(image->width, image->height));

    Bitmap bitmap(static_cast<int>(image->width), static_cast<int>(image->height));
    avifRGBImage rgb = RgbView(image, bitmap);
    Check(avifImageYUVToRGB(image, &rgb));
    return bitmap;
}

} // namespace snapvane
