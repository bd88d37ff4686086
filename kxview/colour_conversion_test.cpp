/*
 * Checks the pixel converters against small pictures whose results can be worked out by hand, and
 * the BT.709 conversion also against its formulas in double precision. picture() lays the pixels
 * out in padded blue-green-red rows; the UY_VY test spells out its bytes instead, because that
 * converter reads one continuous run. Apart from the formula test, destinations are filled with
 * 0xEE first, so a write past the end or after a rejected call shows as a changed byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kxview.h"

namespace {

// Members stand in the byte order of the source, so {0, 0, 255} is pure red.
struct Rgb {
    uint8_t b, g, r;
};

// A padded picture; the padding holds a sentinel that no output may show.
std::vector<uint8_t> picture(int width, int height, const std::vector<Rgb>& pixels, uint8_t padding = 0xC3)
{
    // Has to match the converters' own stride: width 3 gives (9 + 3) & ~3 = 12, width 2 gives (6 +
    // 3) & ~3 = 8.
    const int stride = (3 * width + 3) & ~3;
    std::vector<uint8_t> bytes(size_t(stride) * height, padding);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            // The pixel list is packed without gaps, so it needs at least width x height entries.
            const Rgb& p = pixels[size_t(row) * width + col];
            uint8_t* px = &bytes[size_t(row) * stride + 3 * col];
            px[0] = p.b;
            px[1] = p.g;
            px[2] = p.r;
        }
    return bytes;
}

TEST(RgbToRgb32, BlackIsTheTransparentKey)
{
    // One step of blue is enough to make a pixel opaque: only an exact 0, 0, 0 gets alpha 0.
    const std::vector<uint8_t> src = picture(2, 1, {{0, 0, 0}, {1, 0, 0}});
    std::vector<uint8_t> dst(8, 0xEE);
    // The result is the padded source stride, not the output row size; both are 8 at this width.
    EXPECT_EQ(kxRGB24toRGB32(src.data(), dst.data(), 2, 1), 8);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 255}));
}

TEST(RgbToRgb32, PaddedSourceRowsContiguousOutputRows)
{
    const std::vector<uint8_t> src =
        picture(3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
    // Two rows of three 4-byte pixels, then 4 guard bytes.
    std::vector<uint8_t> dst(24 + 4, 0xEE);
    EXPECT_EQ(kxRGB24toRGB32(src.data(), dst.data(), 3, 2), 12);
    const std::vector<uint8_t> expected = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255,
                                           12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255,
                                           0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(dst, expected);
}

TEST(RgbToRgb565, PrimariesAndWhite)
{
    // The last pixel holds the largest values that vanish: 7 >> 3 and 3 >> 2 are both 0.
    const std::vector<uint8_t> src =
        picture(5, 1, {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {7, 3, 7}});
    std::vector<uint16_t> dst(6, 0xEEEE);
    kxRGB24toRGB565(src.data(), dst.data(), 5, 1);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0xEEEE}));
}

TEST(RgbToRgb565, ChecksItsArgumentsLikeTheOtherConverters)
{
    // A converted pixel of 1, 1, 1 would be 0x0000, so even one stray write differs from the
    // 0xEEEE fill.
    const std::vector<uint8_t> src = picture(2, 2, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    std::vector<uint16_t> dst(4, 0xEEEE);
    kxRGB24toRGB565(src.data(), nullptr, 2, 2);   // used to write through the null pointer
    kxRGB24toRGB565(nullptr, dst.data(), 2, 2);
    kxRGB24toRGB565(src.data(), dst.data(), 2, 0);
    kxRGB24toRGB565(src.data(), dst.data(), -2, 2);
    EXPECT_EQ(dst, std::vector<uint16_t>(4, 0xEEEE));
}

TEST(RgbToYuv422, BlackPairIsClampedIntoTheLegalRange)
{
    const std::vector<uint8_t> src = picture(2, 1, {{0, 0, 0}, {0, 0, 0}});
    std::vector<uint8_t> dst(4, 0xEE);
    EXPECT_EQ(kxRGB24toYUV422(src.data(), dst.data(), 2, 1), 8);
    EXPECT_EQ(dst, (std::vector<uint8_t>{128, 1, 128, 1}));
    // Rejected calls still report the stride for their width, here (21 + 3) & ~3 = 24 for width 7.
    EXPECT_EQ(kxRGB24toYUV422(src.data(), nullptr, 2, 1), 8);
    EXPECT_EQ(kxRGB24toYUV422(nullptr, dst.data(), 7, 1), 24);
    EXPECT_EQ(kxRGB24toYUV422(src.data(), dst.data(), 2, 0), 8);
}

TEST(RgbToYuv422, MatchesTheBt709FormulasWithChromaFromTheFirstPixel)
{
    std::vector<Rgb> pixels;
    // The multipliers are odd, hence coprime to 256, so each channel takes 64 different values.
    for (int i = 0; i < 64; ++i)
        pixels.push_back({uint8_t(i * 37 % 256), uint8_t(i * 91 % 256), uint8_t(i * 53 % 256)});
    // Width 8 needs no padding and splits evenly into pairs, so pair n is simply pixels 2n and 2n
    // + 1 across row ends.
    const std::vector<uint8_t> src = picture(8, 8, pixels);
    std::vector<uint8_t> dst(8 * 4 * 4);
    kxRGB24toYUV422(src.data(), dst.data(), 8, 8);
    // Clamps before truncating, in the same order as the converter.
    const auto legal = [](double v) { return v < 1 ? 1.0 : (v > 254 ? 254.0 : std::trunc(v)); };
    for (size_t pair = 0; pair < 32; ++pair) {
        const Rgb& p0 = pixels[2 * pair];
        const Rgb& p1 = pixels[2 * pair + 1];
        const double u = legal(0.436 * p0.b - 0.09991 * p0.r - 0.33609 * p0.g + 128);
        const double y0 = legal(0.2126 * p0.r + 0.7152 * p0.g + 0.0722 * p0.b);
        const double v = legal(0.615 * p0.r - 0.55861 * p0.g - 0.05639 * p0.b + 128);
        const double y1 = legal(0.2126 * p1.r + 0.7152 * p1.g + 0.0722 * p1.b);
        // Single-precision arithmetic may land one below a value that is an
        // exact integer in decimal.
        EXPECT_NEAR(dst[4 * pair + 0], u, 1.0) << pair;
        EXPECT_NEAR(dst[4 * pair + 1], y0, 1.0) << pair;
        EXPECT_NEAR(dst[4 * pair + 2], v, 1.0) << pair;
        EXPECT_NEAR(dst[4 * pair + 3], y1, 1.0) << pair;
    }
}

TEST(RgbToYuv422, OddWidthDoesNotReadPastTheRow)
{
    // Width 1 has a 4-byte row with one pixel: the pair's second pixel would
    // be the padding byte and the next row. Different padding, same output.
    for (int width : {1, 3, 5}) {
        std::vector<Rgb> pixels;
        for (int i = 0; i < 2 * width; ++i)
            pixels.push_back({uint8_t(20 + i), uint8_t(90 + 3 * i), uint8_t(200 - i)});
        const std::vector<uint8_t> a = picture(width, 2, pixels, 0x00);
        const std::vector<uint8_t> b = picture(width, 2, pixels, 0xFF);
        // An odd width rounds up, so width 3 makes 2 pairs; two rows of 4-byte pairs give 8 x
        // pairs bytes.
        const int pairs = (width + 1) / 2;
        std::vector<uint8_t> outA(size_t(8 * pairs) + 4, 0xEE), outB(size_t(8 * pairs) + 4, 0xEE);
        kxRGB24toYUV422(a.data(), outA.data(), width, 2);
        kxRGB24toYUV422(b.data(), outB.data(), width, 2);
        EXPECT_EQ(outA, outB) << "width " << width;
        EXPECT_EQ(outA[size_t(8 * pairs)], 0xEE);
        // The lone last pixel stands for both halves of its pair.
        const size_t last = size_t(4 * (pairs - 1));
        // Offsets 1 and 3 are the two luma bytes of the first row's last pair.
        EXPECT_EQ(outA[last + 1], outA[last + 3]) << "width " << width;
    }
}

TEST(RgbToYuvUyVy, BlackPairAndContinuousSource)
{
    // Width 3, height 2: two pairs read from one unpadded run of 12 bytes.
    const std::vector<uint8_t> src = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0};
    std::vector<uint8_t> dst(8 + 4, 0xEE);
    kxRGB24toYUV_UY_VY(src.data(), dst.data(), 3, 2);
    // Second pair: first pixel black, second pure blue: Y1 = 16 + 0.098 x 255 = 40.99.
    EXPECT_EQ(dst, (std::vector<uint8_t>{128, 16, 128, 16, 128, 16, 128, 40, 0xEE, 0xEE, 0xEE, 0xEE}));
    // A null source and a negative height must both return before any write.
    std::vector<uint8_t> untouched(4, 0xEE);
    kxRGB24toYUV_UY_VY(nullptr, untouched.data(), 2, 1);
    kxRGB24toYUV_UY_VY(src.data(), untouched.data(), 2, -1);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0xEE));
}

}  // namespace
