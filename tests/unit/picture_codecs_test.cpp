// The three codecs against their formats' own tools: the bytes cjpeg and cwebp write, the pixels
// djpeg, dwebp and avifdec decode, and streams made to hurt the decoders.
#include "image/avif_codec.h"
#include "image/jpeg_codec.h"
#include "image/picture_format.h"
#include "image/quality.h"
#include "image/webp_codec.h"
#include "tests/unit/format_tools.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace snapvane {
namespace {

using test::ReadBytes;
using test::RunTool;
using test::TempDir;

// Something like a page miniature: white, a coloured bar, dark strokes and a gradient.
Bitmap PageLike(int width, int height) {
    Bitmap page(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < height / 8)
                page.SetPixel(x, y, 160, 90, 30);
            else if (x < width / 2 && y % 5 < 2 && (x * 7 + y) % 11 < 8)
                page.SetPixel(x, y, 40, 40, 40);
            else if (x >= width / 2)
                page.SetPixel(x, y, std::uint8_t(2 * y), std::uint8_t(3 * x),
                              std::uint8_t(255 - 2 * x));
        }
    return page;
}

struct Picture {
    const char* name;
    Bitmap bitmap;
};

std::vector<Picture> Pictures() {
    return {{"page 120 x 90", PageLike(120, 90)}, {"noise 37 x 23", test::NoisePicture(37, 23, 9)}};
}

// With the default tables and with optimised ones, every setting gives the bytes of cjpeg with the
// floating-point DCT and the baseline tables (which libjpeg's API is asked for).
TEST(PictureCodecs, JpegBytesAreThoseOfCjpeg) {
    TempDir folder;
    const struct {
        JpegSettings settings;
        const char* options;
    } cases[] = {
        {{80, false, false, false}, ""},
        {{80, false, false, true}, "-optimize"},
        {{10, false, false, true}, "-optimize"},
        {{95, true, false, true}, "-grayscale -optimize"},
        {{50, false, true, true}, "-progressive -optimize"},
        {{50, false, true, false}, "-progressive"},
        {{3, false, false, false}, ""},
    };
    for (const Picture& picture : Pictures()) {
        test::WritePpm(folder / "in.ppm", picture.bitmap);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(picture.name) + ", q " + std::to_string(c.settings.quality) +
                         " " + c.options);
            ASSERT_TRUE(RunTool("cjpeg -dct float -baseline -quality " +
                                std::to_string(c.settings.quality) + " " + c.options + " '" +
                                (folder / "in.ppm") + "' > '" + (folder / "out.jpg") + "'"));
            EXPECT_TRUE(EncodeJpeg(picture.bitmap, c.settings) == ReadBytes(folder / "out.jpg"));
        }
    }
    // The tables made for the picture are worth it: fewer bytes for the same pixels.
    const Bitmap page = PageLike(120, 90);
    const std::vector<std::uint8_t> standard = EncodeJpeg(page, {60, false, false, false});
    const std::vector<std::uint8_t> optimised = EncodeJpeg(page, {60, false, false, true});
    EXPECT_LT(optimised.size(), standard.size() * 9 / 10);
    EXPECT_TRUE(DecodeJpeg(optimised.data(), optimised.size()) ==
                DecodeJpeg(standard.data(), standard.size()));
}

TEST(PictureCodecs, WebpBytesAreThoseOfCwebp) {
    TempDir folder;
    for (const Picture& picture : Pictures()) {
        test::WritePpm(folder / "in.ppm", picture.bitmap);
        for (const int quality : {0, 20, 75, 100})
            for (const int method : {0, 4, 6}) {
                SCOPED_TRACE(std::string(picture.name) + ", q " + std::to_string(quality) + " m " +
                             std::to_string(method));
                ASSERT_TRUE(RunTool("cwebp -quiet -q " + std::to_string(quality) + " -m " +
                                    std::to_string(method) + " '" + (folder / "in.ppm") + "' -o '" +
                                    (folder / "out.webp") + "'"));
                EXPECT_TRUE(EncodeWebp(picture.bitmap, {quality, method, false}) ==
                            ReadBytes(folder / "out.webp"));
            }
    }
}

// How far apart the blue, green and red of a pixel come at most: 0 for a grey picture.
int ColourSpread(const Bitmap& picture) {
    int spread = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.Pixel(x, y);
            spread = std::max(spread, std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
        }
    return spread;
}

// Each file, in colour and in grey, decodes to the pixels the format's own tool gives; that picture
// is close to the original at a high quality, and grey when asked for (WebP has no grey pictures:
// its flat chroma comes back as grey give or take libwebp's rounding of one channel).
TEST(PictureCodecs, EachDecoderGivesThePixelsOfTheFormatsOwnTool) {
    TempDir folder;
    const struct {
        Codec codec;
        const char* tool; // %1 the file, %2 the decoded picture
        const char* decoded;
        int grey_spread;
    } codecs[] = {
        {Codec::kJpeg, "djpeg -outfile '%2' '%1'", "out.pnm", 0},
        {Codec::kWebp, "dwebp -quiet '%1' -ppm -o '%2'", "out.pnm", 1},
        {Codec::kAvif, "avifdec --depth 8 '%1' '%2' > /dev/null", "out.png", 0},
    };
    for (const Picture& picture : Pictures())
        for (const auto& c : codecs)
            for (const bool grayscale : {false, true}) {
                SCOPED_TRACE(std::string(picture.name) + ", " + CodecName(c.codec) +
                             (grayscale ? ", grey" : ", colour"));
                PictureFormat format;
                format.codec = c.codec;
                format.grayscale = grayscale;
                const std::vector<std::uint8_t> file = EncodePicture(picture.bitmap, {format, 90});
                const std::string in = folder / (std::string("in") + CodecExtension(c.codec));
                const std::string out = folder / c.decoded;
                test::WriteBytes(in, file);
                std::string command = c.tool;
                command.replace(command.find("%1"), 2, in);
                command.replace(command.find("%2"), 2, out);
                ASSERT_TRUE(RunTool(command));
                const Bitmap theirs =
                    c.codec == Codec::kAvif ? test::ReadPng(out) : test::ReadPnm(out);
                const Bitmap ours = DecodePicture(c.codec, file.data(), file.size());
                EXPECT_TRUE(ours == theirs);
                if (grayscale) {
                    EXPECT_LE(ColourSpread(ours), c.grey_spread);
                } else {
                    EXPECT_GT(ColourSpread(ours), 100);
                }
                EXPECT_GT(Ssim(picture.bitmap, ours), 0.9);
            }
}

// Each quality scale runs from a small file to one close to the picture, the same way round for
// every codec.
TEST(PictureCodecs, EveryQualityScaleRisesWithTheQuality) {
    const Bitmap page = PageLike(120, 90);
    for (const Codec codec : kCodecs) {
        SCOPED_TRACE(CodecName(codec));
        PictureFormat format;
        format.codec = codec;
        std::size_t bytes = 0;
        double ssim = 0;
        for (const int quality : {0, 50, 100}) {
            const std::vector<std::uint8_t> file = EncodePicture(page, {format, quality});
            const double its_ssim = Ssim(page, DecodePicture(codec, file.data(), file.size()));
            EXPECT_GT(file.size(), bytes) << quality;
            EXPECT_GT(its_ssim, ssim) << quality;
            bytes = file.size();
            ssim = its_ssim;
        }
        EXPECT_GT(ssim, 0.99);
    }
    // Below and above the scale is its end.
    PictureFormat webp;
    webp.codec = Codec::kWebp;
    EXPECT_EQ(EncodePicture(page, {webp, -5}), EncodePicture(page, {webp, 0}));
    EXPECT_EQ(EncodePicture(page, {webp, 140}), EncodePicture(page, {webp, 100}));
}

// The offset of the first occurrence of tag in bytes, or npos.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const char* tag) {
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + std::strlen(tag));
    return at == bytes.end() ? std::string::npos : std::size_t(at - bytes.begin());
}

void PutBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
}

// A real small file whose header claims width x height.
std::vector<std::uint8_t> Claiming(Codec codec, std::uint32_t width, std::uint32_t height) {
    PictureFormat format;
    format.codec = codec;
    std::vector<std::uint8_t> file = EncodePicture(Bitmap(16, 16), {format, 50});
    if (codec == Codec::kWebp) {
        // RIFF, size, WEBP, "VP8 ", size, a 3-byte frame tag, 9d 01 2a, then 14-bit sides.
        EXPECT_EQ(Find(file, "VP8 "), 12u);
        file[26] = std::uint8_t(width);
        file[27] = std::uint8_t(width >> 8 & 0x3F);
        file[28] = std::uint8_t(height);
        file[29] = std::uint8_t(height >> 8 & 0x3F);
    } else {
        // The image spatial extents: 'ispe', version and flags, width, height.
        const std::size_t ispe = Find(file, "ispe");
        EXPECT_NE(ispe, std::string::npos);
        PutBigEndian32(file, ispe + 8, width);
        PutBigEndian32(file, ispe + 12, height);
    }
    return file;
}

// Garbage, nothing, cut streams and headers that lie about the size: each decoder throws its own
// error, and refuses a size beyond its limits before the pixels are allocated.
TEST(PictureCodecs, HostileStreamsAreRefused) {
    for (const Codec codec : {Codec::kWebp, Codec::kAvif}) {
        SCOPED_TRACE(CodecName(codec));
        PictureFormat format;
        format.codec = codec;
        const std::vector<std::uint8_t> good = EncodePicture(PageLike(120, 90), {format, 60});
        auto refused = [&](const std::uint8_t* data, std::size_t size) -> std::string {
            try {
                DecodePicture(codec, data, size);
            } catch (const WebpError& error) {
                if (codec == Codec::kWebp) return error.what();
            } catch (const AvifError& error) {
                if (codec == Codec::kAvif) return error.what();
            }
            return "";
        };
        std::vector<std::uint8_t> garbage(500);
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = std::uint8_t(i * 7);
        EXPECT_NE(refused(garbage.data(), garbage.size()), "");
        EXPECT_NE(refused(good.data(), 0), "");
        EXPECT_NE(refused(nullptr, 0), "");
        for (const std::size_t cut :
             {std::size_t(8), good.size() / 10, good.size() / 2, good.size() - 1})
            EXPECT_NE(refused(good.data(), cut), "") << "cut at " << cut << " of " << good.size();

        const struct {
            std::uint32_t width, height;
        } too_large[] = {
            {16383, 16383}, {kMaxDecodeSide + 1, 16}, {16, kMaxDecodeSide + 1}, {4097, 4097}};
        for (const auto& size : too_large) {
            const std::vector<std::uint8_t> lying = Claiming(codec, size.width, size.height);
            const std::string error = refused(lying.data(), lying.size());
            EXPECT_NE(error.find("too large"), std::string::npos)
                << size.width << " x " << size.height << ": " << error;
        }
        // A VP8 header that claims another size within the limits is a corrupt stream. (libavif
        // decodes the AV1 stream to the size the container claims.)
        if (codec == Codec::kWebp) {
            const std::vector<std::uint8_t> other = Claiming(codec, 64, 64);
            EXPECT_NE(refused(other.data(), other.size()), "");
        }
        EXPECT_EQ(DecodePicture(codec, good.data(), good.size()).Width(), 120);
    }
}

} // namespace
} // namespace snapvane
