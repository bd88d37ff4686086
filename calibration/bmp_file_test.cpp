#include "bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmp_bytes.h"

namespace {

void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Both headers with a different value in every field the reader takes, each
// at its place in the file; the bytes between them are 0xEE so a field read
// one byte off shows.
std::vector<uint8_t> headers()
{
    std::vector<uint8_t> b(54, 0xEE);
    b[0] = 'B';
    b[1] = 'M';
    put(b, 10, 0x11223344, 4);      // pixel offset
    put(b, 14, 0x55667788, 4);      // information header size
    put(b, 18, 0x01020304, 4);      // width
    put(b, 22, 0xFFFFFFF8, 4);      // height -8: a top-down picture
    put(b, 28, 0x9ABC, 2);          // bits per pixel
    put(b, 30, 0x0A0B0C0D, 4);      // compression
    put(b, 34, 0x10203040, 4);      // image size
    put(b, 46, 0x21324354, 4);      // colour count
    return b;
}

TEST(BmpFile, ReadsEveryFieldFromItsPlace)
{
    const std::vector<uint8_t> b = headers();
    BmpFields f;
    ASSERT_TRUE(ReadBmpFields(b.data(), b.size(), &f));
    EXPECT_EQ(f.pixelOffset, 0x11223344u);
    EXPECT_EQ(f.infoSize, 0x55667788u);
    EXPECT_EQ(f.width, 0x01020304);
    EXPECT_EQ(f.height, -8);
    EXPECT_EQ(f.bitCount, 0x9ABC);
    EXPECT_EQ(f.compression, 0x0A0B0C0Du);
    EXPECT_EQ(f.imageSize, 0x10203040u);
    EXPECT_EQ(f.colourCount, 0x21324354u);

    // The information header alone, as a picture block starts.
    BmpFields info;
    ASSERT_TRUE(ReadBmpInfoFields(b.data() + 14, 40, &info));
    EXPECT_EQ(info.pixelOffset, 0u);
    EXPECT_EQ(info.infoSize, f.infoSize);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(info.bitCount, f.bitCount);
    EXPECT_EQ(info.compression, f.compression);
    EXPECT_EQ(info.imageSize, f.imageSize);
    EXPECT_EQ(info.colourCount, f.colourCount);
}

TEST(BmpFile, TakesOnlyBothHeadersBehindTheSignature)
{
    const std::vector<uint8_t> good = headers();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> ba = good;
    ba[1] = 'A';
    std::vector<uint8_t> mb = good;
    mb[0] = 'M';
    mb[1] = 'B';
    const struct {
        const char* name;
        const uint8_t* data;
        size_t size;
        bool taken;
    } rows[] = {
        {"both headers", good.data(), 54, true},
        {"and more", longer.data(), 55, true},
        {"one byte short", good.data(), 53, false},
        {"nothing", good.data(), 0, false},
        {"no bytes at all", nullptr, 54, false},
        {"BA", ba.data(), 54, false},
        {"MB", mb.data(), 54, false},
    };
    for (const auto& r : rows) {
        BmpFields f;
        f.width = 77;
        EXPECT_EQ(ReadBmpFields(r.data, r.size, &f), r.taken) << r.name;
        if (!r.taken) {
            EXPECT_EQ(f.width, 77) << r.name << ": a refused file leaves the fields alone";
        }
    }
    BmpFields f;
    EXPECT_FALSE(ReadBmpFields(good.data(), good.size(), nullptr));
    EXPECT_TRUE(ReadBmpInfoFields(good.data() + 14, 40, &f));
    EXPECT_FALSE(ReadBmpInfoFields(good.data() + 14, 39, &f));
    EXPECT_FALSE(ReadBmpInfoFields(nullptr, 40, &f));
    EXPECT_TRUE(HasBmpSignature(good.data(), 2));
    EXPECT_FALSE(HasBmpSignature(good.data(), 1));
    EXPECT_FALSE(HasBmpSignature(nullptr, 2));
}

// Where the palette and the pixels lie, by hand: the palette follows the 14
// + infoSize bytes of headers with 4 bytes an entry, as many entries as the
// colour count says (0: 2^bits) for 1, 4 and 8 bits and none for deeper
// pictures; the pixels start at the offset, past the palette, and must end
// inside the file. Each boundary is tried on both sides.
TEST(BmpFile, PaletteAndPixelsLieWhereTheHeadersSay)
{
    struct Row {
        const char* what;
        uint32_t infoSize;
        uint16_t bits;
        uint32_t colourCount;
        uint32_t pixelOffset;
        uint64_t pixelBytes, fileSize;
        bool taken;              // by BmpPixelsInFile
        bool headersTaken;       // by BmpLayoutOf
        uint32_t entries;        // when taken
    };
    const Row rows[] = {
        {"24 bits right after the headers", 40, 24, 0, 54, 48, 102, true, true, 0},
        {"24 bits, four gap bytes", 40, 24, 0, 58, 48, 106, true, true, 0},
        {"offset 0", 40, 24, 0, 0, 48, 102, false, false, 0},
        {"offset 20, inside the information header", 40, 24, 0, 20, 48, 102, false, false, 0},
        {"offset 53, the last header byte", 40, 24, 0, 53, 48, 102, false, false, 0},
        {"24 bits with a colour count: no palette read", 40, 24, 16, 54, 48, 102, true, true, 0},
        {"rows ending with the file", 40, 24, 0, 58, 48, 106, true, true, 0},
        {"rows a byte past it", 40, 24, 0, 59, 48, 106, false, true, 0},
        {"offset at the end, no pixels", 40, 24, 0, 106, 0, 106, true, true, 0},
        {"offset past the end", 40, 24, 0, 107, 0, 106, false, true, 0},
        {"largest offset", 40, 24, 0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, false, true, 0},
        {"largest pixel bytes", 40, 24, 0, 54, UINT64_MAX, UINT64_MAX, false, true, 0},
        {"8 bits, the whole palette", 40, 8, 0, 54 + 1024, 16, 54 + 1024 + 16, true, true, 256},
        {"8 bits, pixels on its last byte", 40, 8, 0, 54 + 1023, 16, 54 + 1024 + 16, false, false, 0},
        {"8 bits of 256 colours", 40, 8, 256, 54 + 1024, 16, 54 + 1024 + 16, true, true, 256},
        {"8 bits of 16 colours", 40, 8, 16, 54 + 64, 16, 54 + 64 + 16, true, true, 16},
        {"8 bits of 16 colours, pixels on their last byte", 40, 8, 16, 54 + 63, 16, 54 + 64 + 16, false, false, 0},
        {"8 bits of 257 colours", 40, 8, 257, 54 + 1028, 16, 54 + 1028 + 16, false, false, 0},
        {"8 bits of 0xFFFFFFFF colours", 40, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, false, false, 0},
        {"4 bits", 40, 4, 0, 54 + 64, 8, 54 + 64 + 8, true, true, 16},
        {"4 bits of 17 colours", 40, 4, 17, 54 + 68, 8, 54 + 68 + 8, false, false, 0},
        {"1 bit", 40, 1, 0, 54 + 8, 4, 54 + 8 + 4, true, true, 2},
        {"1 bit of 1 colour", 40, 1, 1, 54 + 4, 4, 54 + 4 + 4, true, true, 1},
        {"a longer information header", 124, 24, 0, 138, 48, 186, true, true, 0},
        {"pixels inside the longer header", 124, 24, 0, 137, 48, 186, false, false, 0},
        {"8 bits after a longer header", 124, 8, 0, 138 + 1024, 16, 138 + 1024 + 16, true, true, 256},
        {"information header of 12 bytes", 12, 24, 0, 54, 48, 102, false, false, 0},
        {"largest information header", 0xFFFFFFFFu, 24, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BmpFields f;
        f.infoSize = r.infoSize;
        f.bitCount = r.bits;
        f.colourCount = r.colourCount;
        f.pixelOffset = r.pixelOffset;
        BmpLayout untouched;
        untouched.paletteEntries = 999;
        BmpLayout layout = untouched;
        EXPECT_EQ(BmpLayoutOf(f, &layout), r.headersTaken);
        EXPECT_EQ(BmpLayoutOf(f, nullptr), r.headersTaken);
        layout = untouched;
        EXPECT_EQ(BmpPixelsInFile(f, r.pixelBytes, r.fileSize, &layout), r.taken);
        if (r.taken) {
            EXPECT_EQ(layout.paletteOffset, 14u + r.infoSize);
            EXPECT_EQ(layout.paletteEntries, r.entries);
            EXPECT_EQ(layout.pixelOffset, r.pixelOffset);
        } else {
            EXPECT_EQ(layout.paletteEntries, 999u) << "a refused file leaves the layout alone";
        }
    }
    EXPECT_EQ(BmpIndexedColours(1), 2u);
    EXPECT_EQ(BmpIndexedColours(4), 16u);
    EXPECT_EQ(BmpIndexedColours(8), 256u);
    for (uint16_t bits : {0, 2, 16, 24, 32, 0xFFFF})
        EXPECT_EQ(BmpIndexedColours(bits), 0u) << bits;
}

// Pictures of compression 3 (bit fields), whole files laid out by the byte
// builder: a 40-byte information header is followed by the three colour
// masks, 12 bytes, so pixels said to start at byte 54 would be the masks;
// a V4 (108 bytes) or V5 (124 bytes) header holds the masks itself. The
// pixels are taken from their offset when they lie past the masks, and
// uncompressed pictures keep the layout they had.
TEST(BmpFile, ColourMasksOfBitFieldPicturesLieBeforeThePixels)
{
    struct Row {
        const char* what;
        int bits;
        uint32_t compression;
        uint32_t infoSize;
        uint32_t pixelOffset;
        bool taken;
        uint32_t maskBytes;     // when taken
    };
    const Row rows[] = {
        {"16 bits, 40-byte header, pixels at 54: on the masks", 16, 3, 40, 54, false, 0},
        {"32 bits, 40-byte header, pixels at 54: on the masks", 32, 3, 40, 54, false, 0},
        {"32 bits, 40-byte header, pixels at 65: on the last mask byte", 32, 3, 40, 65, false, 0},
        {"16 bits, 40-byte header, pixels at 66: after the masks", 16, 3, 40, 66, true, 12},
        {"32 bits, 40-byte header, pixels at 66: after the masks", 32, 3, 40, 66, true, 12},
        {"32 bits, 40-byte header, pixels at 70", 32, 3, 40, 70, true, 12},
        {"32 bits, V4 header holding the masks, pixels at 122", 32, 3, 108, 122, true, 0},
        {"16 bits, V4 header holding the masks, pixels at 122", 16, 3, 108, 122, true, 0},
        {"32 bits, V4 header, pixels at 121: inside the header", 32, 3, 108, 121, false, 0},
        {"32 bits, V5 header holding the masks, pixels at 138", 32, 3, 124, 138, true, 0},
        {"16 bits, V5 header holding the masks, pixels at 138", 16, 3, 124, 138, true, 0},
        {"uncompressed 32 bits, pixels at 54", 32, 0, 40, 54, true, 0},
        {"uncompressed 16 bits, pixels at 54", 16, 0, 40, 54, true, 0},
        {"uncompressed 24 bits, pixels at 54", 24, 0, 40, 54, true, 0},
    };
    constexpr int kWidth = 4, kHeight = 2;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The headers, the bytes up to the pixel offset, then the rows; the
        // information header is lengthened in place for V4 and V5.
        std::vector<uint8_t> file = kxtest::bmpHeaders(kWidth, kHeight, r.bits);
        file.resize(r.pixelOffset, 0xAB);
        const size_t rowsBytes = kxtest::bmpStride(kWidth, r.bits) * kHeight;
        file.resize(file.size() + rowsBytes, 0x40);
        kxtest::putLe32(file, 2, static_cast<uint32_t>(file.size()));
        kxtest::putLe32(file, 10, r.pixelOffset);
        kxtest::putLe32(file, 14, r.infoSize);
        kxtest::putLe32(file, 30, r.compression);
        BmpFields f;
        ASSERT_TRUE(ReadBmpFields(file.data(), file.size(), &f));
        BmpLayout layout;
        layout.paletteEntries = 999;
        EXPECT_EQ(BmpLayoutOf(f, nullptr), r.taken);
        EXPECT_EQ(BmpPixelsInFile(f, rowsBytes, file.size(), &layout), r.taken);
        if (!r.taken) {
            EXPECT_EQ(layout.paletteEntries, 999u);
            continue;
        }
        EXPECT_EQ(layout.maskBytes, r.maskBytes);
        EXPECT_EQ(layout.paletteOffset, 14u + r.infoSize + r.maskBytes);
        EXPECT_EQ(layout.paletteEntries, 0u);
        EXPECT_EQ(layout.pixelOffset, r.pixelOffset);
    }
}

}  // namespace
