/*
 * Checks the kxMakeBinMask builders by encoding small pictures and comparing output words, byte
 * counts and guard bytes with values worked out by hand. MaskPicture holds the input, encode runs
 * a builder into a buffer filled with 0xEE, and word reads one pixel back from that buffer. The
 * RGB16, RGB32 and YCbCr tests share these helpers and expect the row padding dropped; the
 * contents of RGB24 are tested apart because it keeps both padding and row order. The last tests
 * cover the Len functions and input that must leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kxview.h"
#include "mask_encoding.h"

namespace {

// Members stand in the picture's byte order, so a braced {0x12, 0x34, 0x56} means blue 0x12, green
// 0x34, red 0x56.
struct Pixel {
    uint8_t b, g, r;
};

// A mask picture with rows padded to 4 bytes; the padding holds a sentinel so
// that an encoder that reads it shows in its output.
struct MaskPicture {
    // The constructor computes bytes from stride, and members are initialised in declaration
    // order, so stride must stay declared before bytes. For width 5 the stride is (15 + 3) & ~3 =
    // 16.
    int width, height, stride;
    std::vector<uint8_t> bytes;
    MaskPicture(int w, int h, uint8_t padding = 0xA5)
        : width(w), height(h), stride((3 * w + 3) & ~3), bytes(size_t(stride) * h, padding)
    {
    }
    void set(int row, int col, Pixel p)
    {
        uint8_t* px = &bytes[size_t(row) * stride + 3 * col];
        px[0] = p.b;
        px[1] = p.g;
        px[2] = p.r;
    }
};

using Builder = void (*)(int, int, const uint8_t*, uint8_t*, int*);

// Assembles the pixel at index low byte first, whatever the host's byte order. The index counts
// pixels, not bytes: index 1 with 2 bytes reads out[2] and out[3].
uint32_t word(const std::vector<uint8_t>& out, size_t index, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(out[index * bytes + i]) << (8 * i);
    return v;
}

// Returns the guard along with the encoding, so callers can look past the reported length. A null
// length is passed straight on to the builder.
std::vector<uint8_t> encode(Builder builder, const MaskPicture& mask, int bytesPerPixel, int* length)
{
    // Room for the encoding plus a guard of sentinel bytes that must survive.
    std::vector<uint8_t> out(size_t(mask.width) * mask.height * bytesPerPixel + 16, 0xEE);
    builder(mask.width, mask.height, mask.bytes.data(), out.data(), length);
    return out;
}

// Expected words for one pixel. A literal's RGB16 word keeps the top four bits of red, green and
// blue above a low nibble of 8: blue 0x12, green 0x34, red 0x56 give 0x5318. RGB32 keeps the full
// bytes above 0x08, giving 0x56341208.
struct PixelCase {
    const char* what;
    Pixel pixel;
    uint32_t rgb16, rgb32, ycbcr;
};

// Every camera code with and without a weight, and literal colours next to
// the code values (a single byte off 0 or 255 makes a pixel literal).
const PixelCase kPixelCases[] = {
    {"front alone", {0, 0, 0}, 0x0000, 0x00000000, 0x0000},
    {"front blended 128", {0, 0, 128}, 0x8001, 0x00008001, 0x8001},
    {"left alone", {255, 0, 0}, 0x0002, 0x00000002, 0xFF02},
    {"left blended 9", {255, 0, 9}, 0x0903, 0x00000903, 0x0903},
    {"rear alone", {255, 255, 0}, 0x0004, 0x00000004, 0x0004},
    {"rear blended 77", {255, 255, 77}, 0x4D05, 0x00004D05, 0x4D05},
    {"right alone", {0, 255, 0}, 0x0006, 0x00000006, 0xFF06},
    {"right blended 255", {0, 255, 255}, 0xFF07, 0x0000FF07, 0xFF07},
    // Y 66, Cb 108: ((108 & 0xFC) << 6 | 66 & 0xFE | 2) << 2.
    {"literal 12 34 56", {0x12, 0x34, 0x56}, 0x5318, 0x56341208, 0x6D08},
    // (B 1, G 0, R 0): Y 16, Cb 128 (128.439 truncated).
    {"literal blue 1", {1, 0, 0}, 0x0008, 0x00000108, 0x8048},
    // (B 0, G 254, R 0): Y 144, Cb 54 (54.086); 54 & 0xFC = 52.
    {"literal green 254", {0, 254, 0}, 0x0F08, 0x00FE0008, 0x3648},
    // (B 200, G 100, R 50): Y 98 (98.85), Cb 179 (179.3); 179 & 0xFC = 176.
    {"literal 200 100 50", {200, 100, 50}, 0x36C8, 0x3264C808, 0xB188},
};

class MaskPixelCodes : public ::testing::TestWithParam<PixelCase> {};

TEST_P(MaskPixelCodes, EveryFormatEncodesTheDocumentedWord)
{
    const PixelCase& c = GetParam();
    // One pixel is at an even column, so its YCbCr word carries its own Cb.
    MaskPicture mask(1, 1);
    mask.set(0, 0, c.pixel);
    // Starts at a value no builder should report. The expected lengths then go 2, 4, 2, so a
    // builder that leaves length alone is noticed at each step.
    int length = -1;
    EXPECT_EQ(word(encode(kxMakeBinMaskRGB16, mask, 2, &length), 0, 2), c.rgb16) << c.what;
    EXPECT_EQ(length, 2);
    EXPECT_EQ(word(encode(kxMakeBinMaskRGB32, mask, 4, &length), 0, 4), c.rgb32) << c.what;
    EXPECT_EQ(length, 4);
    EXPECT_EQ(word(encode(kxMakeBinMaskYCbCr, mask, 2, &length), 0, 2), c.ycbcr) << c.what;
    EXPECT_EQ(length, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, MaskPixelCodes, ::testing::ValuesIn(kPixelCases));

TEST(MaskEncoding, CameraWordsHaveBitThreeClearAndLiteralsSet)
{
    // Walk every (G, B) class and a spread of reds: bit 3 alone tells the kinds apart.
    const uint8_t levels[] = {0, 1, 17, 128, 254, 255};
    for (uint8_t g : levels)
        for (uint8_t b : levels)
            for (uint8_t r : levels) {
                MaskPicture mask(1, 1);
                mask.set(0, 0, {b, g, r});
                // Green and blue alone decide the kind; red is only the weight. Blue 255 with
                // green 0 is a camera code for any red, while blue 254 makes a literal.
                const bool camera = (g == 0 || g == 255) && (b == 0 || b == 255);
                for (auto [builder, bytes] : {std::pair<Builder, int>{kxMakeBinMaskRGB16, 2},
                                              {kxMakeBinMaskRGB32, 4},
                                              {kxMakeBinMaskYCbCr, 2}}) {
                    const uint32_t w = word(encode(builder, mask, bytes, nullptr), 0, bytes);
                    EXPECT_EQ((w & 0x8) != 0, !camera) << int(b) << " " << int(g) << " " << int(r);
                    // Left and right without a weight have 0xFF in the upper byte in YCbCr
                    // (0xFF02, 0xFF06), so that value is let through when red is 0. Otherwise
                    // everything above the low byte must equal the weight, which for RGB32 also
                    // requires the top two bytes to be 0.
                    if (camera && !(w >> 8 == 0xFF && r == 0)) {
                        EXPECT_EQ(w >> 8, r);
                    }
                }
            }
}

TEST(MaskEncoding, YCbCrChromaComesFromTheEvenPixelOfEachPair)
{
    MaskPicture mask(4, 1);
    const Pixel literal{0x12, 0x34, 0x56};       // Cb 108, Cr 145, Y 66
    mask.set(0, 0, literal);
    mask.set(0, 1, literal);                     // C = Cr 145 of pixel 0
    mask.set(0, 2, {0, 0, 0});                   // front camera; its chroma is 128, 128
    mask.set(0, 3, literal);                     // C = Cr 128 of the camera pixel
    const std::vector<uint8_t> out = encode(kxMakeBinMaskYCbCr, mask, 2, nullptr);
    EXPECT_EQ(word(out, 0, 2), 0x6D08u);
    // 145 & 0xFC is 144, so the word is 0x9108; using the pixel's own Cb would give 0x6D08. The 2
    // is shifted left by 2 and becomes bit 3, the literal mark.
    EXPECT_EQ(word(out, 1, 2), ((((145u & 0xFC) << 6) | (66 & 0xFE) | 2) << 2));
    EXPECT_EQ(word(out, 2, 2), 0x0000u);
    // Gives 0x8108: the camera pixel's own word holds no chroma, yet its colour still supplies the
    // Cr of its right neighbour.
    EXPECT_EQ(word(out, 3, 2), ((((128u & 0xFC) << 6) | (66 & 0xFE) | 2) << 2));
}

TEST(MaskEncoding, EvenRowsComeFirstThenOddRows)
{
    // Height 1 has no odd rows, and the odd heights have one more even row than odd rows.
    for (int height : {1, 2, 3, 4, 7}) {
        MaskPicture mask(2, height);
        // The tags run from 1 to 62 (row 6, column 1), so they fit a byte, are never 0 and differ
        // between pixels. A blended front pixel also has the same word in the three formats, which
        // allows one expected value below.
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < 2; ++col)
                mask.set(row, col, {0, 0, uint8_t(10 * row + col + 1)});  // front, weight tags the row
        // Maps output slots to picture rows: height 7 gives 0, 2, 4, 6, 1, 3, 5.
        std::vector<int> order;
        for (int row = 0; row < height; row += 2)
            order.push_back(row);
        for (int row = 1; row < height; row += 2)
            order.push_back(row);
        for (auto [builder, bytes] : {std::pair<Builder, int>{kxMakeBinMaskRGB16, 2},
                                      {kxMakeBinMaskRGB32, 4},
                                      {kxMakeBinMaskYCbCr, 2}}) {
            int length = -1;
            const std::vector<uint8_t> out = encode(builder, mask, bytes, &length);
            // Stops here on a wrong length, since the guard loop below starts from it.
            ASSERT_EQ(length, 2 * height * bytes);
            // Output rows follow one another without padding, two words per slot. At height 3,
            // slot 1 is row 2, so its column 1 is word 3 with tag 22: 0x1601.
            for (size_t slot = 0; slot < order.size(); ++slot)
                for (int col = 0; col < 2; ++col)
                    EXPECT_EQ(word(out, slot * 2 + col, bytes), uint32_t((10 * order[slot] + col + 1) << 8 | 1))
                        << "height " << height << " slot " << slot;
            for (size_t i = size_t(length); i < out.size(); ++i)
                EXPECT_EQ(out[i], 0xEE) << "written past the encoding";
        }
    }
}

TEST(MaskEncoding, OddWidthsReadExactlyTheRowPixels)
{
    // Width 5: rows of 16 bytes with one padding byte. The padding differs
    // between the two pictures, the encodings must not.
    for (int width : {1, 3, 5, 7}) {
        MaskPicture a(width, 3, 0x00), b(width, 3, 0x7F);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < width; ++col) {
                // Green is 1, 61 or 121, never 0 or 255, so these pixels are all literals and
                // their colour bytes reach the output.
                const Pixel p{uint8_t(col * 40), uint8_t(row * 60 + 1), uint8_t(col + row)};
                a.set(row, col, p);
                b.set(row, col, p);
            }
        for (auto [builder, bytes] : {std::pair<Builder, int>{kxMakeBinMaskRGB16, 2},
                                      {kxMakeBinMaskRGB32, 4},
                                      {kxMakeBinMaskYCbCr, 2}}) {
            int la = 0, lb = 0;
            const std::vector<uint8_t> ea = encode(builder, a, bytes, &la);
            const std::vector<uint8_t> eb = encode(builder, b, bytes, &lb);
            EXPECT_EQ(la, width * 3 * bytes);
            EXPECT_EQ(ea, eb) << "width " << width;
            // Two encodings that overrun in the same way would still compare equal, so the guard
            // is checked separately; one buffer is enough once both are known to match.
            for (size_t i = size_t(la); i < ea.size(); ++i)
                ASSERT_EQ(ea[i], 0xEE);
        }
    }
}

TEST(MaskEncoding, Rgb24IsThePaddedPictureUnchanged)
{
    MaskPicture mask(5, 3, 0x5A);
    // Marks the last pixel of row 1, bytes 28 to 30, right before that row's padding byte. Moving
    // even rows first would shift it and fail the comparison.
    mask.set(1, 4, {1, 2, 3});
    std::vector<uint8_t> out(mask.bytes.size() + 8, 0xEE);
    int length = -1;
    kxMakeBinMaskRGB24(5, 3, mask.bytes.data(), out.data(), &length);
    ASSERT_EQ(length, 48);
    EXPECT_TRUE(std::equal(mask.bytes.begin(), mask.bytes.end(), out.begin()));
    EXPECT_EQ(out[48], 0xEE);
}

TEST(MaskEncoding, LengthsPerFormat)
{
    // The function pointer lets one loop run the four Len functions over the table.
    struct Case {
        void (*len)(int, int, int*);
        int width, height, expected;
    } cases[] = {
        {kxMakeBinMaskRGB16Len, 720, 480, 2 * 720 * 480},
        {kxMakeBinMaskRGB32Len, 720, 480, 4 * 720 * 480},
        {kxMakeBinMaskYCbCrLen, 5, 3, 30},
        {kxMakeBinMaskRGB24Len, 101, 2, 304 * 2},
        {kxMakeBinMaskRGB24Len, 5, 3, 48},
        // Sizes that are not positive or whose byte count overflows an int.
        {kxMakeBinMaskRGB16Len, 0, 10, 0},
        {kxMakeBinMaskRGB32Len, 10, -1, 0},
        {kxMakeBinMaskRGB32Len, 40000, 40000, 0},
        {kxMakeBinMaskRGB24Len, 0x7FFFFFFF, 1, 0},
        // Byte counts that do not fit even 64 bits.
        {kxMakeBinMaskRGB16Len, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {kxMakeBinMaskRGB32Len, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {kxMakeBinMaskYCbCrLen, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {kxMakeBinMaskRGB24Len, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {kxMakeBinMaskRGB24Len, 0x7FFFFFFF, 0x60000000, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a refused size actively stores 0 rather than leaving length
        // alone.
        int length = -1;
        c.len(c.width, c.height, &length);
        EXPECT_EQ(length, c.expected) << c.width << " x " << c.height;
        // A null length must be accepted; the call only has to return.
        c.len(c.width, c.height, nullptr);
    }
    // The internal function reports refusal as -1, where the Len functions report 0. Width 101
    // takes 303 bytes, padded to 304.
    EXPECT_EQ(kx::maskEncodedLength(3, 101, 1), 304);
    EXPECT_EQ(kx::maskEncodedLength(4, 101, 1), -1);
}

TEST(MaskEncoding, UnusableInputWritesNothing)
{
    MaskPicture mask(4, 4);
    // 64 bytes is exactly a 4 x 4 RGB32 encoding, the largest of the four formats at that size.
    std::vector<uint8_t> out(64, 0xEE);
    for (Builder builder : {kxMakeBinMaskRGB16, kxMakeBinMaskRGB32, kxMakeBinMaskYCbCr, kxMakeBinMaskRGB24}) {
        int length = -1;
        builder(4, 4, nullptr, out.data(), &length);
        EXPECT_EQ(length, 0);
        builder(4, 4, mask.bytes.data(), nullptr, &length);
        builder(-4, 4, mask.bytes.data(), out.data(), &length);
        EXPECT_EQ(length, 0);
        // The picture holds only 48 bytes, so the size has to be refused before a pixel is read.
        // Even at 2 bytes per pixel this would be 3.2 billion bytes, more than an int holds.
        builder(40000, 40000, mask.bytes.data(), out.data(), &length);
        EXPECT_EQ(length, 0);
        builder(0x7FFFFFFF, 0x7FFFFFFF, mask.bytes.data(), out.data(), &length);
        EXPECT_EQ(length, 0);
    }
    // Compared once after the loop, so a write by any builder in any refused call shows here.
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
