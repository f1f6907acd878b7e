/*
 * Tests the JPEG encoder, decoder and image wrapper by taking the encoded bytes apart and by
 * comparing pixels. Bitmaps go through Encode into a stream; Segments splits that stream into
 * markers, which Find and Count query, while other tests hand it to DecodeJpeg and measure the
 * pixels that come back. Bad input is made from good streams, by cutting them short or by patching
 * the frame header in ClaimingSize. Bitmap bytes run blue, green, red throughout, so index 2 is
 * red. Expected bytes come from a direct libjpeg run or a second encode, which relies on encoding
 * being repeatable.
 */
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "tests/unit/direct_jpeg.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// A 120x90 picture with smooth colour gradients and a few solid blocks: something like a page
// miniature, with all three channels varying.
Bitmap Colourful() {
    Bitmap bitmap(120, 90);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            // No channel wraps: blue peaks at 238, green at 178, and red falls from 255 to 47 at
            // the far corner (255 - 119 - 89). A wrap would put a hard edge in the gradient and
            // raise the round-trip error.
            bitmap.SetPixel(x, y, static_cast<std::uint8_t>(x * 2),
                            static_cast<std::uint8_t>(y * 2),
                            static_cast<std::uint8_t>(255 - x - y));
        }
    }
    // The decoder test samples (32, 20) and (80, 20), the middles of these blocks. Move the blocks
    // and those coordinates must move too.
    for (int y = 10; y < 30; ++y) {
        for (int x = 16; x < 48; ++x)
            bitmap.SetPixel(x, y, 0, 0, 200); // red block
        for (int x = 64; x < 96; ++x)
            bitmap.SetPixel(x, y, 200, 40, 0); // blue block
    }
    return bitmap;
}

// One marker segment of a JPEG stream: the byte after 0xFF and the bytes after the length field.
struct Segment {
    int marker;
    // Empty for SOI and EOI. For the others the segment takes 4 + payload.size() bytes in the
    // stream: two for the marker and two for the length.
    std::vector<std::uint8_t> payload;
};

// Splits a JPEG stream into its marker segments, stepping over the entropy-coded data after each
// SOS. Fails the test on anything malformed.
std::vector<Segment> Segments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Segment> segments;
    std::size_t at = 0;
    const std::size_t size = jpeg.size();
    while (at < size) {
        if (jpeg[at] != 0xFF || at + 1 >= size) {
            ADD_FAILURE() << "no marker at offset " << at;
            return segments;
        }
        const int marker = jpeg[at + 1];
        at += 2;
        if (marker == 0xD8 || marker == 0xD9) { // SOI, EOI: no length
            segments.push_back({marker, {}});
            // Stopping here leaves the offset just past EOI, so the check after the loop catches
            // trailing bytes.
            if (marker == 0xD9) break;
            continue;
        }
        if (at + 2 > size) {
            ADD_FAILURE() << "segment length cut off";
            return segments;
        }
        // The length is big-endian and counts its own two bytes, so 2 is the smallest legal value.
        // The JFIF segment stores 0, 16 and yields a payload of 14 bytes.
        const std::size_t length = jpeg[at] << 8 | jpeg[at + 1];
        if (length < 2 || at + length > size) {
            ADD_FAILURE() << "bad segment length " << length;
            return segments;
        }
        segments.push_back({marker, {jpeg.begin() + at + 2, jpeg.begin() + at + length}});
        at += length;
        if (marker == 0xDA) { // scan data runs to the next marker that is neither 0xFF00 nor RSTn
            // In scan data a literal 0xFF is followed by a stuffed 0, and restart markers 0xD0 to
            // 0xD7 all give 0xD0 under the mask 0xF8. EOI gives 0xD8 and so ends the scan, as does
            // the next table or SOS of a progressive stream. If no marker follows, the offset
            // stops at the last byte and the outer loop reports it.
            while (at + 1 < size &&
                   !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] & 0xF8) != 0xD0)) {
                ++at;
            }
        }
    }
    EXPECT_EQ(at, size) << "bytes after EOI";
    return segments;
}

// Gives the first match, or null when there is none. The pointer leads into the vector passed in,
// so that vector must be kept in a variable for as long as the result is used; a temporary would
// leave it dangling.
const Segment* Find(const std::vector<Segment>& segments, int marker) {
    for (const Segment& segment : segments) {
        if (segment.marker == marker) return &segment;
    }
    return nullptr;
}

// Each comparison adds 0 or 1. Counting 0xDA gives the number of scans, which tells a baseline
// stream from a progressive one.
int Count(const std::vector<Segment>& segments, int marker) {
    int count = 0;
    for (const Segment& segment : segments)
        count += segment.marker == marker;
    return count;
}

// Builds the settings field by field, so a test names just what it varies. Errors from EncodeJpeg
// pass through to the test.
std::vector<std::uint8_t> Encode(const Bitmap& bitmap, int quality, bool grayscale = false,
                                 bool progressive = false) {
    JpegSettings settings;
    settings.quality = quality;
    settings.grayscale = grayscale;
    settings.progressive = progressive;
    return EncodeJpeg(bitmap, settings);
}

TEST(EncodeJpeg, DefaultStreamLayout) {
    const std::vector<Segment> segments = Segments(Encode(Colourful(), 80));
    // The fixed indexes below need SOI, APP0 and at least one more segment; a stream that Segments
    // gave up on early stops here.
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments.front().marker, 0xD8);
    EXPECT_EQ(segments.back().marker, 0xD9);

    // JFIF 1.01, no density unit, 1x1 density, no thumbnail.
    ASSERT_EQ(segments[1].marker, 0xE0);
    const std::vector<std::uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(segments[1].payload, jfif);

    // Baseline, 8 bits, 90 rows of 120, Y subsampled 2x2 against Cb and Cr.
    const Segment* frame = Find(segments, 0xC0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Find(segments, 0xC2), nullptr);
    // In order: sample precision, height and width in two bytes each, the component count, then an
    // id, sampling factors and quantisation table number per component. 0x22 gives Y two samples
    // each way to the single one of 0x11, and Cb and Cr share table 1.
    const std::vector<std::uint8_t> expected_frame = {8, 0, 90,   0, 120, 3,    1, 0x22,
                                                      0, 2, 0x11, 1, 3,   0x11, 1};
    EXPECT_EQ(frame->payload, expected_frame);
    EXPECT_EQ(Count(segments, 0xDA), 1);

    // Quality 80 scales the standard luminance table by 40%: its first entry 16 becomes 6.
    const Segment* tables = Find(segments, 0xDB);
    ASSERT_NE(tables, nullptr);
    ASSERT_GE(tables->payload.size(), 2u);
    EXPECT_EQ(tables->payload[0], 0); // 8-bit table 0
    // libjpeg turns quality 80 into a scale of 200 - 2 * 80 = 40 percent, and (16 * 40 + 50) / 100
    // is 6 in integer division.
    EXPECT_EQ(tables->payload[1], 6);
}

TEST(EncodeJpeg, GrayscaleHasOneComponent) {
    const std::vector<Segment> segments = Segments(Encode(Colourful(), 80, true));
    const Segment* frame = Find(segments, 0xC0);
    ASSERT_NE(frame, nullptr);
    ASSERT_GE(frame->payload.size(), 6u);
    // Byte 5 is the component count, after one byte of precision and four of size. Each component
    // then adds three bytes, so a single one makes the payload 9 bytes long.
    EXPECT_EQ(frame->payload[5], 1);
    EXPECT_EQ(frame->payload.size(), 6u + 3u);
}

TEST(EncodeJpeg, ProgressiveUsesSof2AndSeveralScans) {
    for (bool grayscale : {false, true}) {
        SCOPED_TRACE(grayscale ? "grayscale" : "colour");
        const std::vector<Segment> segments = Segments(Encode(Colourful(), 80, grayscale, true));
        EXPECT_EQ(Find(segments, 0xC0), nullptr);
        ASSERT_NE(Find(segments, 0xC2), nullptr);
        EXPECT_GT(Count(segments, 0xDA), 1);
        EXPECT_EQ(segments.back().marker, 0xD9);
    }
}

TEST(EncodeJpeg, QualityReachesLibjpegAsItIs) {
    const Bitmap bitmap = Colourful();
    // libjpeg takes 0 for 1.
    EXPECT_EQ(Encode(bitmap, 0), Encode(bitmap, 1));
    // Below 50 libjpeg scales its tables by 5000 / quality percent, here 5000 against 2500. Equal
    // streams would mean that low qualities are merged on the way to the library.
    EXPECT_NE(Encode(bitmap, 1), Encode(bitmap, 2));
    EXPECT_LT(Encode(bitmap, 10).size(), Encode(bitmap, 95).size());
}

TEST(EncodeJpeg, SameInputSameBytes) {
    const Bitmap bitmap = Colourful();
    EXPECT_EQ(Encode(bitmap, 80), Encode(bitmap, 80));
    EXPECT_EQ(Encode(bitmap, 80, false, true), Encode(bitmap, 80, false, true));
}

TEST(EncodeJpeg, EmptyBitmapGivesNoBytes) {
    // Zero width or zero height is a valid request with an empty result, not a JpegError.
    EXPECT_TRUE(Encode(Bitmap(), 80).empty());
    EXPECT_TRUE(Encode(Bitmap(0, 10), 80).empty());
    EXPECT_TRUE(Encode(Bitmap(10, 0), 80).empty());
}

TEST(EncodeJpeg, LargeStreamGrowsTheBuffer) {
    // Noise at top quality does not compress, so the output outgrows any first guess.
    Bitmap noise(300, 200);
    // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps by definition,
    // and bits 16 to 23 are used because the low bits of such a generator repeat after short
    // periods.
    unsigned seed = 1;
    for (int y = 0; y < noise.Height(); ++y) {
        std::uint8_t* row = noise.Row(y);
        for (int i = 0; i < 3 * noise.Width(); ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    const std::vector<std::uint8_t> jpeg = Encode(noise, 100);
    // The bound is 45000 bytes, a quarter of the 180000 bytes of raw pixels. The EOI and the
    // decoded width then show that the stream stayed whole as it grew.
    EXPECT_GT(jpeg.size(), 300u * 200u * 3u / 4u);
    EXPECT_EQ(Segments(jpeg).back().marker, 0xD9);
    const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
    EXPECT_EQ(decoded.Width(), 300);
}

// The bytes are libjpeg's with the floating-point DCT, not the integer one, for every setting and
// for widths that end in a partial step of the row reordering.
TEST(EncodeJpeg, BytesAreThoseOfLibjpegWithTheFloatingPointDct) {
    const Bitmap pictures[] = {Colourful(), test::NoisePicture(37, 21, 7),
                               test::NoisePicture(7, 9, 8)};
    const JpegSettings settings[] = {
        {80, false, false}, {80, true, false},   {80, false, true},
        {35, true, true},   {100, false, false}, {1, false, false},
    };
    // Without this count the test could pass while proving nothing: if both DCTs gave equal bytes
    // in every case, a match would not show which one was used.
    int told_apart = 0; // cases where the two DCTs give different bytes
    for (const Bitmap& picture : pictures) {
        for (const JpegSettings& s : settings) {
            SCOPED_TRACE(::testing::Message()
                         << picture.Width() << "x" << picture.Height() << " quality " << s.quality
                         << (s.grayscale ? " grayscale" : "")
                         << (s.progressive ? " progressive" : ""));
            const std::vector<std::uint8_t> floating =
                test::EncodeDirectly(picture, s.quality, s.grayscale, s.progressive, JDCT_FLOAT);
            told_apart += floating != test::EncodeDirectly(picture, s.quality, s.grayscale,
                                                           s.progressive, JDCT_ISLOW);
            EXPECT_TRUE(EncodeJpeg(picture, s) == floating);
        }
    }
    EXPECT_GT(told_apart, 0) << "no case tells the two DCTs apart";
}

TEST(EncodeJpeg, TooWideForJpegThrows) {
    try {
        // One column past libjpeg's limit of 65500. The message must name that limit, which shows
        // that the library's own text gets through to the caller.
        Encode(Bitmap(65501, 1), 80);
        FAIL() << "no error";
    } catch (const JpegError& error) {
        EXPECT_NE(std::string(error.what()).find("65500"), std::string::npos) << error.what();
    }
    // The failure leaves nothing behind that breaks the next run.
    EXPECT_FALSE(Encode(Colourful(), 80).empty());
}

// Mean absolute difference per channel byte, on the 0 to 255 scale. The bytes promote to int, so a
// negative difference does not wrap. The second bitmap must be at least as large as the first, and
// the first must not be empty, or the division is 0 by 0; the caller asserts the size beforehand.
double MeanError(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int i = 0; i < 3 * a.Width(); ++i)
            sum += std::abs(a.Row(y)[i] - b.Row(y)[i]);
    }
    return sum / (3.0 * a.Width() * a.Height());
}

TEST(DecodeJpeg, RoundTripIsCloseToTheSource) {
    const Bitmap source = Colourful();
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<std::uint8_t> jpeg = Encode(source, 80, false, progressive);
        const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.Width(), 120);
        ASSERT_EQ(decoded.Height(), 90);
        EXPECT_LT(MeanError(source, decoded), 4.0);
        // The red block stays red and the blue block blue: channels are not swapped on either side.
        const std::uint8_t* red = decoded.Pixel(32, 20);
        // Chroma is stored at half resolution and smears across block edges, so the sample is
        // taken well inside. The loose bounds around the source values 200 and 0 allow for
        // quantisation but not for swapped channels.
        EXPECT_GT(red[2], 150);
        EXPECT_LT(red[0], 60);
        const std::uint8_t* blue = decoded.Pixel(80, 20);
        EXPECT_GT(blue[0], 150);
        EXPECT_LT(blue[2], 60);
    }
}

// Rows are reordered from B,G,R in chunks with a tail; every width must keep red and blue apart.
TEST(DecodeJpeg, EveryWidthKeepsRedAndBlueApart) {
    for (int width : {1, 2, 5, 6, 7, 11, 16, 17}) {
        SCOPED_TRACE(width);
        Bitmap source(width, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                // Blue rises and red falls, yet they stay far apart: 10 and 240 at x = 0, 58 and
                // 192 at x = 16. The gap of at least 134 dwarfs the tolerance of 12, so a swap at
                // any column fails.
                source.SetPixel(x, y, static_cast<std::uint8_t>(10 + 3 * x), 128,
                                static_cast<std::uint8_t>(240 - 3 * x));
            }
        }
        const std::vector<std::uint8_t> jpeg = Encode(source, 100);
        const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.Width(), width);
        ASSERT_EQ(decoded.Height(), 3);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(decoded.Pixel(x, 1)[c], source.Pixel(x, 1)[c], 12) << x << "/" << c;
            }
        }
    }
}

TEST(DecodeJpeg, GrayscaleComesOutGrey) {
    const Bitmap source = Colourful();
    const std::vector<std::uint8_t> jpeg = Encode(source, 80, true);
    const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_EQ(decoded.Width(), 120);
    ASSERT_EQ(decoded.Height(), 90);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            const std::uint8_t* p = decoded.Pixel(x, y);
            ASSERT_EQ(p[0], p[1]) << x << "," << y;
            ASSERT_EQ(p[1], p[2]) << x << "," << y;
        }
    }
    // The grey is the source's luminance.
    double error = 0;
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            const std::uint8_t* p = source.Pixel(x, y);
            // The JFIF luminance weights, in the bitmap's blue, green, red order.
            const double luminance = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
            error += std::abs(decoded.Pixel(x, y)[0] - luminance);
        }
    }
    EXPECT_LT(error / (120 * 90), 3.0);
}

TEST(DecodeJpeg, BadDataThrows) {
    const std::vector<std::uint8_t> good = Encode(Colourful(), 80);
    const std::vector<Segment> segments = Segments(good);
    std::size_t scan_start = 0; // where the SOS segment ends and scan data begins
    {
        // Adds up segment sizes from just after SOI. Stopping at SOS matters, because the scan
        // data that follows belongs to no payload and would make later offsets wrong.
        std::size_t at = 2;
        for (const Segment& segment : segments) {
            if (segment.marker == 0xD8) continue;
            at += 4 + segment.payload.size();
            if (segment.marker == 0xDA) break;
        }
        scan_start = at;
    }
    // Ensures enough scan data for the halfway cut below to fall inside it and not in the headers.
    ASSERT_LT(scan_start + 100, good.size());

    std::vector<std::uint8_t> garbage(500);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> truncated(good.begin(),
                                              good.begin() + (scan_start + good.size()) / 2);
    const std::vector<std::uint8_t> header_only(good.begin(), good.begin() + scan_start);

    // The cases borrow pointers into the vectors above, which must stay alive and unchanged while
    // the loop runs.
    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::size_t size;
        const char* message; // part of libjpeg's text
    };
    const Case cases[] = {
        {"garbage", garbage.data(), garbage.size(), "Not a JPEG file"},
        {"cut in the scan data", truncated.data(), truncated.size(), "Premature end"},
        {"cut after the headers", header_only.data(), header_only.size(), "Premature end"},
        {"cut after SOI", good.data(), 2, ""},
        {"empty", good.data(), 0, ""},
        {"null", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodeJpeg(c.data, c.size);
            ADD_FAILURE() << "no error";
        } catch (const JpegError& error) {
            EXPECT_NE(std::string(error.what()), "");
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Still working after all that.
    EXPECT_EQ(DecodeJpeg(good.data(), good.size()).Width(), 120);
}

// A stream whose frame header claims width x height: a real 8 x 8 picture with its SOF patched.
std::vector<std::uint8_t> ClaimingSize(unsigned width, unsigned height, bool progressive) {
    std::vector<std::uint8_t> jpeg = Encode(Bitmap(8, 8), 80, false, progressive);
    // Starts after SOI and steps from marker to marker: two bytes of marker plus the stored
    // length. The bound keeps the width bytes at offset 8 inside the stream.
    for (std::size_t at = 2; at + 9 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
        if (jpeg[at] != 0xFF) break;
        if (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2) {
            // Height comes before width, after the marker, the length and the precision byte. A
            // width of 65305 is 0xFF19 and is stored as 0xFF, 0x19.
            jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<std::uint8_t>(height);
            jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Turns a JpegError into its text so that cases can compare messages; exceptions of other types
// still escape and fail the test.
std::string DecodeError(const std::vector<std::uint8_t>& jpeg) {
    try {
        DecodeJpeg(jpeg.data(), jpeg.size());
    } catch (const JpegError& error) {
        return error.what();
    }
    return "";
}

TEST(DecodeJpeg, RefusesAPictureTooLargeBeforeAllocatingIt) {
    struct Case {
        unsigned width, height;
        bool refused;
    };
    const Case cases[] = {
        {65305, 60654, true}, // 11.9 GB as a bitmap
        {kMaxDecodeSide + 1, 1, true},
        {1, kMaxDecodeSide + 1, true},
        {4097, 4097, true}, // each side allowed, too many pixels in all
        {kMaxDecodeSide, 2049, true},
        {kMaxDecodeSide, 2048, false}, // exactly the pixel limit
    };
    for (bool progressive : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                         (progressive ? " progressive" : ""));
            const std::vector<std::uint8_t> jpeg = ClaimingSize(c.width, c.height, progressive);
            // The stream is tiny whatever size it claims, so a refusal can rest only on the
            // header, not on the amount of data.
            ASSERT_LT(jpeg.size(), 1000u);
            const std::string error = DecodeError(jpeg);
            const std::string refusal =
                "The picture is too large to decode: " + std::to_string(c.width) + " x " +
                std::to_string(c.height) + " pixels";
            if (c.refused) {
                // Compares just the start, so the message may go on after the pixel size.
                EXPECT_EQ(error.substr(0, refusal.size()), refusal);
            } else {
                EXPECT_EQ(error.find("too large"), std::string::npos) << error;
            } // a data error
        }
    }
    // Real pictures at the limits decode; one pixel more does not.
    for (const Bitmap& fits : {Bitmap(kMaxDecodeSide, 1), Bitmap(1, kMaxDecodeSide)}) {
        const std::vector<std::uint8_t> jpeg = Encode(fits, 80);
        EXPECT_EQ(DecodeJpeg(jpeg.data(), jpeg.size()).Width(), fits.Width());
    }
    // An honestly encoded picture this time, so the refusal does not depend on a patched header.
    const std::vector<std::uint8_t> wide = Encode(Bitmap(kMaxDecodeSide + 1, 1), 80);
    EXPECT_NE(DecodeError(wide).find("too large"), std::string::npos);
}

TEST(TJPEGImage, QualityIsClampedToZeroToHundred) {
    // 256 + 50 would become 50 if it were narrowed to a byte before clamping; expecting 100
    // catches that order. The INT_MIN and INT_MAX rows cover the ends of the argument's range.
    const struct {
        int given;
        int kept;
    } cases[] = {{INT_MIN, 0}, {-1, 0},    {0, 0},          {1, 1},        {80, 80},
                 {100, 100},   {101, 100}, {256 + 50, 100}, {INT_MAX, 100}};
    for (const auto& c : cases) {
        TJPEGImage image;
        image.SetQuality(c.given);
        EXPECT_EQ(image.Quality(), c.kept) << c.given;
    }
}

TEST(TJPEGImage, CompressUsesTheSettingsAndAssignDropsTheBytes) {
    TJPEGImage image;
    EXPECT_FALSE(image.Data().has_value());
    image.Assign(Colourful());
    EXPECT_EQ(image.Picture(), Colourful());
    image.SetQuality(60);
    image.SetProgressive(true);
    image.SetGrayscale(true);
    // Compress both returns the bytes and keeps them for Data, and the two must agree. Comparing
    // with Encode shows that all three settings reached the encoder.
    const std::vector<std::uint8_t> bytes = image.Compress();
    EXPECT_EQ(bytes, Encode(Colourful(), 60, true, true));
    ASSERT_TRUE(image.Data().has_value());
    EXPECT_EQ(*image.Data(), bytes);

    // Compress again after a change encodes afresh.
    image.SetGrayscale(false);
    // Returning the kept bytes here would give the grayscale stream from before.
    EXPECT_EQ(image.Compress(), Encode(Colourful(), 60, false, true));

    // The kept bytes describe the old picture, so a new one must clear them until the next
    // Compress.
    image.Assign(Bitmap(8, 8));
    EXPECT_FALSE(image.Data().has_value());
    EXPECT_EQ(image.Picture().Width(), 8);
}

} // namespace
} // namespace snapvane
