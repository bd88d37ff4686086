/*
 * Tests the BMP holder and the row padding by building small pictures whose pixel values follow
 * from their position, so a shifted, flipped or misaligned row shows as a wrong number. The
 * fixture writes byte vectors into a scratch folder, and many cases run both from disk and from
 * memory because the two readers are separate entry points. Damaged inputs are made by changing
 * one header field of a good file. A holder is often filled first, so that being emptied or left
 * alone can be told apart from never having been used.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include "bmp_bytes.h"
#include "scratch_folder.h"

namespace {

using kxtest::putLe16;
using kxtest::putLe32;

// Reads little-endian, lowest byte first. at() throws when the position is outside the vector, so
// a short result fails the test instead of reading past the end.
uint32_t le32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// A BMP file with a grey palette for 8 bits; pixel (x, y) of the top-down
// picture has the value x + 16 y (+ channel for 24 bits).
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, uint16_t bits)
{
    std::vector<uint8_t> b = kxtest::bmpBytes(width, height, bits);
    if (bits == 8)
        kxtest::putGreyPalette(b);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = kxtest::bmpPixel(b, x, y);
            if (bits == 8) {
                // Columns stay below 16 and rows step by 16, so pixels of these small pictures
                // differ from each other: (1, 2) gives 33, which names both its column and its
                // row.
                pixel[0] = static_cast<uint8_t>(x + 16 * y);
            } else {
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<uint8_t>(x + 16 * y + c);
            }
        }
    }
    return b;
}

// Gives each test its own scratch folder and a way to turn bytes into a file path the holder can
// open.
class BmpFiles : public ::testing::Test {
protected:
    std::string write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const auto p = dir_ / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode stops newline translation, and opening
        // truncates, so a reused name holds just the latest bytes.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    kxtest::ScratchFolder scratch_;
    // Refers to the folder object above and must be declared after it, since members are
    // initialised in order of declaration.
    const std::filesystem::path& dir_ = scratch_.path();
};

}  // namespace

TEST_F(BmpFiles, EightBitPictureOfWidthFive)
{
    DibImage img;
    ASSERT_EQ(img.LoadBmpFile(write("gray.bmp", makeBmp(5, 3, 8))), 1);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.bitCount, 8);
    // Five pixels of one byte are padded to 8, which is why the three rows take 24 bytes and not
    // 15.
    EXPECT_EQ(img.stride, 8);
    EXPECT_EQ(img.PaletteBytes(), 1024u);
    EXPECT_EQ(img.dibSize, 40u + 1024u + 8u * 3u);
    // The rows start after the 40-byte header and the 1024-byte palette.
    EXPECT_EQ(img.PixelBits() - img.dib.data(), 1064);
    ASSERT_EQ(img.rows8.size(), 3u);
    // An 8-bit picture fills just the 8-bit table.
    EXPECT_TRUE(img.rows24.empty());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(img.rows8[y][x], x + 16 * y);
}

TEST_F(BmpFiles, TwentyFourBitRowsTopFirstAndCopyTopDown)
{
    DibImage img;
    // ReadBmp does not look at the name; the ending is tested through LoadBmpFile in another test.
    ASSERT_EQ(img.ReadBmp(write("colour.BmP", makeBmp(3, 4, 24))), 1);
    // Three pixels are 9 bytes, padded to 12; four such rows fill the 48-byte buffer below
    // exactly.
    EXPECT_EQ(img.stride, 12);
    ASSERT_EQ(img.rows24.size(), 4u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(img.rows24[y][3 * x + c], x + 16 * y + c);

    // 0xAA is a marker that occurs nowhere in this picture, whose largest value is 2 + 48 + 2 =
    // 52, so a stray copy would be noticed.
    std::vector<uint8_t> top(48, 0xAA);
    EXPECT_EQ(img.CopyTopDown(top.data(), top.size() - 1), 0);
    EXPECT_EQ(top[0], 0xAA) << "nothing copied into a short buffer";
    ASSERT_EQ(img.CopyTopDown(top.data(), top.size()), 1);
    // Row 2, pixel 1, channel 2 lies at 24 + 3 + 2 = 29 and holds 1 + 32 + 2 = 35.
    EXPECT_EQ(top[12 * 2 + 3 * 1 + 2], 1 + 32 + 2);
}

TEST_F(BmpFiles, NamesEndingInBmpAnyCase)
{
    // The same good bytes go under each name, so a refusal can come from the name alone.
    const std::vector<uint8_t> bmp = makeBmp(2, 2, 24);
    DibImage img;
    EXPECT_EQ(img.LoadBmpFile(write("a.BMP", bmp)), 1);
    EXPECT_EQ(img.LoadBmpFile(write("b.bMp", bmp)), 1);
    EXPECT_EQ(img.LoadBmpFile(write("c.png", bmp)), 0);
    EXPECT_EQ(img.LoadBmpFile(write("dbmp", bmp)), 0);
    EXPECT_EQ(img.LoadBmpFile(write("e.bmp.txt", bmp)), 0);
    EXPECT_EQ(img.LoadBmpFile((dir_ / "missing.bmp").string()), 0);
    // The folder's name passes the ending test, so the refusal has to come from opening it.
    std::filesystem::create_directories(dir_ / "folder.bmp");
    EXPECT_EQ(img.LoadBmpFile((dir_ / "folder.bmp").string()), 0);
}

TEST_F(BmpFiles, DamagedFilesAreRefusedAndLeaveTheHolderEmpty)
{
    const std::vector<uint8_t> good = makeBmp(5, 4, 24);
    struct Case {
        const char* what;
        // Counted from the start of the file, so the 14 bytes of the file header are included: the
        // width, at 4 in the information header, is at 18 here.
        size_t at;          // field to change
        int bytes;          // 2 or 4
        uint32_t value;
    };
    // The negative values are two's complement: 0xFFFFFFFB is -5 and 0xFFFFFFFC is -4. With height
    // 5 the header promises 80 bytes of rows where the good picture has 64, so that case fails on
    // the file size and not on the header itself.
    const Case cases[] = {
        {"info header of 12 bytes", 14, 4, 12},
        {"width 0", 18, 4, 0},
        {"negative width", 18, 4, 0xFFFFFFFBu},
        {"height 0", 22, 4, 0},
        {"top-down height", 22, 4, 0xFFFFFFFCu},
        {"16 bits", 28, 2, 16},
        {"32 bits", 28, 2, 32},
        {"run-length compression", 30, 4, 1},
        {"bit fields", 30, 4, 3},
        {"rows beyond the file", 22, 4, 5},
        {"width beyond the file", 18, 4, 0x7FFFFFFF},
        {"huge height", 22, 4, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.bytes == 2)
            putLe16(bad, c.at, c.value);
        else
            putLe32(bad, c.at, c.value);
        DibImage img;
        // Something must be held first, or the emptiness checked below would prove nothing. It is
        // made again before the disk reader's turn.
        ASSERT_EQ(img.Create24(2, 2), 1);
        EXPECT_EQ(img.ReadBmpBytes(bad.data(), bad.size()), 0);
        EXPECT_TRUE(img.dib.empty());
        EXPECT_EQ(img.width, 0);
        ASSERT_EQ(img.Create24(2, 2), 1);
        EXPECT_EQ(img.ReadBmp(write("bad.bmp", bad)), 0);
        EXPECT_TRUE(img.dib.empty());
        EXPECT_TRUE(img.rows24.empty());
    }

    // Row bytes and height both near 2^31: the size is refused, not overflowed.
    std::vector<uint8_t> huge = good;
    // At 24 bits this width needs about 4.85e9 bytes a row, so the row limit already refuses it.
    putLe32(huge, 18, 0x60600003u);
    putLe32(huge, 22, 0x48737760u);
    DibImage hugeImg;
    EXPECT_EQ(hugeImg.ReadBmpBytes(huge.data(), huge.size()), 0);
    // At 8 bits a row is 1616904196 bytes and passes the row limit. Times the height that is about
    // 1.97e18, which fits 64 bits and is refused as a total.
    putLe16(huge, 28, 8);
    EXPECT_EQ(hugeImg.ReadBmpBytes(huge.data(), huge.size()), 0);

    // Every length short of the whole file is refused; one byte of slack is not needed.
    for (size_t len = 0; len < good.size(); ++len) {
        // A new holder each time, so no length depends on what the one before left.
        DibImage img;
        EXPECT_EQ(img.ReadBmpBytes(good.data(), len), 0) << len;
    }
    DibImage img;
    EXPECT_EQ(img.ReadBmpBytes(good.data(), good.size()), 1);
}

TEST_F(BmpFiles, HeadersAloneAreTakenAsTheReaderWouldTakeThem)
{
    std::vector<uint8_t> twelve = makeBmp(4, 2, 24);
    putLe32(twelve, 14, 12);
    std::vector<uint8_t> packed = makeBmp(4, 2, 24);
    putLe32(packed, 30, 1);   // run-length compression
    // A row of 37000 pixels is 111000 bytes, and 38000 rows make 4218000000, just under the 32-bit
    // limit on the block size. The headers are therefore acceptable although the vector is cut
    // down to those 54 bytes.
    std::vector<uint8_t> large = makeBmp(4, 2, 24);
    putLe32(large, 18, 37000);
    putLe32(large, 22, 38000);
    large.resize(54);
    // Name and bytes are judged apart: "colour.png" is refused by the reader that looks at the
    // name, while its bytes alone are taken.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t width, height;   // 0: refused
        uint16_t bits;
        bool bytesTaken;         // the same bytes without a name
    } cases[] = {
        {"grey.bmp", makeBmp(5, 3, 8), 5, 3, 8, true},
        {"colour.BMP", makeBmp(7, 2, 24), 7, 2, 24, true},
        // Rows the headers promise need not be there yet.
        {"large.bmp", large, 37000, 38000, 24, true},
        {"colour.png", makeBmp(7, 2, 24), 0, 0, 0, true},
        {"twelve.bmp", twelve, 0, 0, 0, false},
        {"packed.bmp", packed, 0, 0, 0, false},
        {"fifteen.bmp", makeBmp(1, 1, 15), 0, 0, 0, false},
        {"short.bmp", std::vector<uint8_t>(large.begin(), large.begin() + 53), 0, 0, 0, false},
        {"gif.bmp", {'G', 'I', 'F', '8', '9', 'a'}, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        BmpFields header;
        const bool taken = DibImage::ReadBmpFileHeader(write(c.name, c.bytes), &header);
        // A width of 0 in the table stands for a refusal, as no accepted picture can have it.
        EXPECT_EQ(taken, c.width != 0) << c.name;
        BmpFields fromBytes;
        EXPECT_EQ(DibImage::ReadBmpHeaderBytes(c.bytes.data(), c.bytes.size(), &fromBytes), c.bytesTaken)
            << c.name;
        // After a refusal the header was not filled from the file, so its fields are not compared.
        if (!taken)
            continue;
        EXPECT_EQ(header.width, c.width) << c.name;
        EXPECT_EQ(header.height, c.height) << c.name;
        EXPECT_EQ(header.bitCount, c.bits) << c.name;
    }
}

namespace {

// `file` with `gap` bytes of 0xEE inserted before its pixels, the pixel
// offset and the file size following them.
std::vector<uint8_t> withGap(const std::vector<uint8_t>& file, size_t gap)
{
    // The pixel offset is the 32-bit field at byte 10 of the file header.
    const size_t offset = le32At(file, 10);
    std::vector<uint8_t> b(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    // 0xEE is not a value of the small pictures used here, so gap bytes taken for pixels would
    // show.
    b.insert(b.end(), gap, 0xEE);
    b.insert(b.end(), file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    putLe32(b, 10, static_cast<uint32_t>(offset + gap));
    putLe32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// A 4 x 4 picture of 8 bits with a palette of 16 colours, entry i being
// (16 i, i, 255 - i, 0); pixel (x, y) of the top-down picture has the index
// (x + 4 y + 5) % 16. The pixels follow the 64 palette bytes, at 118.
std::vector<uint8_t> sixteenColours()
{
    std::vector<uint8_t> b = kxtest::bmpHeaders(4, 4, 8);
    // Byte 46 is the colour count: 14 bytes of file header plus 32 into the information header.
    putLe32(b, 46, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        b.push_back(static_cast<uint8_t>(16 * i));
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(255 - i));
        b.push_back(0);
    }
    // Set once the palette has been added, when the size is 54 + 64 = 118, the place of the first
    // pixel.
    putLe32(b, 10, static_cast<uint32_t>(b.size()));
    // Rows are added bottom first, as the file stores them. Four one-byte pixels already make a
    // multiple of 4, so no padding is needed.
    for (int row = 3; row >= 0; --row)
        for (int x = 0; x < 4; ++x)
            b.push_back(static_cast<uint8_t>((x + 4 * row + 5) % 16));
    putLe32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

}  // namespace

// The pixels start where the file header's pixel offset says, after the
// palette the colour count gives; a file whose offset lies inside the headers
// or the palette, or whose rows from there would leave the file, is refused.
TEST_F(BmpFiles, PixelsStartAtTheOffsetAfterThePaletteOfTheColourCount)
{
    // A 24-bit 4 x 4 picture whose pixels start at byte 58: the four gap
    // bytes are skipped, and the picture is held as without them.
    const std::vector<uint8_t> plain = makeBmp(4, 4, 24);
    const std::vector<uint8_t> gapped = withGap(plain, 4);
    // 54 header bytes plus the gap of 4; this checks the helper before the reader is judged by it.
    ASSERT_EQ(le32At(gapped, 10), 58u);
    DibImage fromBytes, fromFile;
    ASSERT_EQ(fromBytes.ReadBmpBytes(gapped.data(), gapped.size()), 1);
    ASSERT_EQ(fromFile.ReadBmp(write("gap.bmp", gapped)), 1);
    for (const DibImage* img : {&fromBytes, &fromFile}) {
        // The held block is the plain file without its 14-byte file header, so the gap must have
        // left no trace.
        EXPECT_EQ(img->dib, std::vector<uint8_t>(plain.begin() + 14, plain.end()));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(img->rows24[y][3 * x + c], x + 16 * y + c) << x << ", " << y;
    }

    // An 8-bit picture of 16 colours: its 64 palette bytes, then its pixels.
    // The holder keeps the whole palette of 256 entries, the colours the file
    // does not give black, and its header says so (colour count 0).
    const std::vector<uint8_t> sixteen = sixteenColours();
    for (int fromDisk = 0; fromDisk < 2; ++fromDisk) {
        SCOPED_TRACE(fromDisk ? "file" : "bytes");
        DibImage img;
        ASSERT_EQ(fromDisk ? img.ReadBmp(write("sixteen.bmp", sixteen)) : img.ReadBmpBytes(sixteen.data(), sixteen.size()), 1);
        EXPECT_EQ(img.PaletteBytes(), 1024u);
        EXPECT_EQ(img.dibSize, 40u + 1024u + 16u);
        // The colour count sits at 32 in the block, as the file header is not held. It must be 0
        // although the file says 16.
        EXPECT_EQ(le32At(img.dib, 32), 0u);
        // The first 32 bytes end just before the colour count, the field that is meant to differ.
        EXPECT_EQ(std::vector<uint8_t>(img.dib.begin(), img.dib.begin() + 32),
                  std::vector<uint8_t>(sixteen.begin() + 14, sixteen.begin() + 46));
        EXPECT_EQ(std::vector<uint8_t>(img.dib.begin() + 40, img.dib.begin() + 40 + 64),
                  std::vector<uint8_t>(sixteen.begin() + 54, sixteen.begin() + 118));
        // The 64 palette bytes from the file end at 104; from there up to the rows at 1064 the
        // entries must be black.
        for (size_t i = 40 + 64; i < 40 + 1024; ++i)
            ASSERT_EQ(img.dib[i], 0) << i;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(img.rows8[y][x], (x + 4 * y + 5) % 16) << x << ", " << y;
    }

    // Offsets and colour counts that break the rule. `headerTaken`: the
    // headers alone are taken (the rows need not be there yet).
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        putLe32(b, at, v);
        return b;
    };
    const std::vector<uint8_t> grey = makeBmp(4, 4, 8);
    // The plain picture is 54 + 48 = 102 bytes long, and the gapped one 106. Rows starting at 59
    // would end at 107, one byte too far, which the headers cannot tell without the file size. An
    // offset inside the headers or the palette, or a count above 256 at 8 bits, is wrong by the
    // headers alone.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool headerTaken;
    } refused[] = {
        {"offset 0", with(plain, 10, 0), false},
        {"offset 20, inside the information header", with(plain, 10, 20), false},
        {"offset 53, the last header byte", with(plain, 10, 53), false},
        {"offset past the end", with(plain, 10, static_cast<uint32_t>(plain.size()) + 1), true},
        {"offset at the end", with(plain, 10, static_cast<uint32_t>(plain.size())), true},
        {"rows one byte past the end", with(gapped, 10, 59), true},
        {"offset 0xFFFFFFFF", with(plain, 10, 0xFFFFFFFFu), true},
        {"8 bits, pixels right after the headers", with(grey, 10, 54), false},
        {"8 bits, pixels on the last palette byte", with(grey, 10, 54 + 1024 - 1), false},
        {"16 colours, pixels on the last palette byte", with(sixteen, 10, 54 + 64 - 1), false},
        {"8 bits of 257 colours", with(grey, 46, 257), false},
        {"8 bits of 0xFFFFFFFF colours", with(grey, 46, 0xFFFFFFFFu), false},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        DibImage img;
        // Filled again before each of the two readers, so that each has a picture to drop.
        ASSERT_EQ(img.Create24(2, 2), 1);
        EXPECT_EQ(img.ReadBmpBytes(r.file.data(), r.file.size()), 0);
        EXPECT_TRUE(img.dib.empty());
        ASSERT_EQ(img.Create24(2, 2), 1);
        EXPECT_EQ(img.ReadBmp(write("refused.bmp", r.file)), 0);
        EXPECT_TRUE(img.dib.empty());
        BmpFields header;
        EXPECT_EQ(DibImage::ReadBmpHeaderBytes(r.file.data(), r.file.size(), &header), r.headerTaken);
        EXPECT_EQ(DibImage::ReadBmpFileHeader(write("refused.bmp", r.file), &header), r.headerTaken);
    }

    // Pictures read today are held byte for byte as the file has them after
    // its file header: a grey palette, a 24-bit picture with a colour count
    // (pictures of more than 8 bits have no palette the reader takes), the
    // last offset whose rows end with the file, and trailing bytes.
    std::vector<uint8_t> trailing = makeBmp(5, 3, 24);
    // One byte after the last row; it must be neither refused nor held.
    trailing.push_back(0x77);
    // `heldBytes` is header, palette and padded rows: 5 x 3 at 8 bits gives 40 + 1024 + 24, and at
    // 24 bits 40 + 48, which leaves the trailing byte out.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        size_t heldBytes;
    } kept[] = {
        {"8 bits, 256 colours", makeBmp(5, 3, 8), 40 + 1024 + 24},
        {"8 bits, count 256", with(makeBmp(5, 3, 8), 46, 256), 40 + 1024 + 24},
        {"24 bits", makeBmp(3, 4, 24), 40 + 48},
        {"24 bits with a colour count", with(makeBmp(3, 4, 24), 46, 16), 40 + 48},
        {"trailing bytes", trailing, 40 + 48},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.what);
        DibImage img;
        ASSERT_EQ(img.ReadBmpBytes(k.file.data(), k.file.size()), 1);
        // Skips the 14-byte file header. Equality over the whole block also shows that a colour
        // count of 16 in a 24-bit header is kept as the file has it.
        EXPECT_EQ(img.dib, std::vector<uint8_t>(k.file.begin() + 14, k.file.begin() + 14 + k.heldBytes));
        DibImage disk;
        ASSERT_EQ(disk.ReadBmp(write("kept.bmp", k.file)), 1);
        EXPECT_EQ(disk.dib, img.dib);
    }
}

TEST_F(BmpFiles, NotBmpKeepsWhatTheHolderHeld)
{
    std::vector<uint8_t> bad = makeBmp(2, 2, 24);
    // Breaks just the signature, so the file is turned away before the holder is released.
    bad[1] = 'X';
    DibImage img;
    // Width 7 differs from the 2 in the file, so the checks below can tell which picture is held.
    ASSERT_EQ(img.Create24(7, 3), 1);
    EXPECT_EQ(img.ReadBmp(write("bad.bmp", bad)), 0);
    EXPECT_EQ(img.width, 7);
    // The two letters are right, but 3 bytes are no whole file header, so this too fails before
    // the release.
    EXPECT_EQ(img.ReadBmp(write("short.bmp", std::vector<uint8_t>{'B', 'M', 0})), 0);
    EXPECT_EQ(img.width, 7);
}

TEST(DibImage, CreateWhiteThenBlack)
{
    DibImage img;
    ASSERT_EQ(img.Create24(5, 2), 1);
    // Five pixels are 15 bytes, padded to 16; two rows give the 32 bytes of image size found at
    // h[20].
    EXPECT_EQ(img.stride, 16);
    EXPECT_EQ(img.dibSize, 40u + 32u);
    const uint8_t* h = img.dib.data();
    EXPECT_EQ(h[0], 40);
    EXPECT_EQ(h[4], 5);
    EXPECT_EQ(h[8], 2);
    EXPECT_EQ(h[12], 1);
    EXPECT_EQ(h[14], 24);
    EXPECT_EQ(h[16], 0);
    EXPECT_EQ(h[20], 32);
    for (size_t i = 24; i < 40; ++i)
        EXPECT_EQ(h[i], 0) << i;
    // Starts at 40, right after the header, and covers the padding as well as the pixels.
    for (size_t i = 40; i < img.dib.size(); ++i)
        ASSERT_EQ(img.dib[i], 255);
    img.ClearToBlack();
    for (size_t i = 40; i < img.dib.size(); ++i)
        ASSERT_EQ(img.dib[i], 0);
    // The top row is stored last, so with two rows it begins one stride into the pixels. The table
    // still holds after the fill, which moves no memory.
    EXPECT_EQ(img.rows24[0], img.PixelBits() + 16);
    // A refused size still drops the picture held before, as the next check shows.
    EXPECT_EQ(img.Create24(0, 5), 0);
    EXPECT_TRUE(img.dib.empty());
    EXPECT_EQ(img.Free(), 0);
}

TEST(KxPicture, RowsOfOddWidthsArePaddedAndPackedAgain)
{
    struct Case {
        int32_t format, width, height;
        int64_t rowBytes;
    };
    // Format 0 is tried with 1, 3 and no bytes of padding at widths 5, 1 and 4. Formats 1 and 2
    // are not padded (3 x 2 = 6 and 3 x 4 = 12), and format 3 has rows of no bytes.
    const Case cases[] = {{0, 5, 3, 16}, {0, 4, 2, 12}, {0, 1, 1, 4}, {1, 3, 2, 6}, {2, 3, 2, 12}, {3, 4, 4, 0}};
    for (const Case& c : cases) {
        // Format and width in one number: 103 is format 1 with width 3.
        SCOPED_TRACE(c.format * 100 + c.width);
        EXPECT_EQ(PictureRowBytes(c.format, c.width), c.rowBytes);
        const size_t packedRow = static_cast<size_t>(c.width) * PictureBytesPerPixel(c.format);
        std::vector<uint8_t> packed(packedRow * c.height);
        // Counting from 1 keeps the data free of zeros (the longest case has 45 bytes), so zero
        // padding cannot be mistaken for pixels.
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = static_cast<uint8_t>(i + 1);
        KxPicture p;
        p.format = c.format;
        p.width = c.width;
        p.height = c.height;
        ASSERT_TRUE(PadPictureRows(c.format, c.width, c.height, packed.data(), packed.size(), &p.pixels));
        ASSERT_EQ(p.pixels.size(), static_cast<size_t>(c.rowBytes) * c.height);
        for (int y = 0; y < c.height; ++y) {
            if (packedRow > 0) {
                EXPECT_EQ(0, std::memcmp(p.pixels.data() + y * c.rowBytes, packed.data() + y * packedRow, packedRow));
            }
            // Bytes past the packed row are padding and must be 0; for packed formats this loop
            // does not run.
            for (size_t x = packedRow; x < static_cast<size_t>(c.rowBytes); ++x)
                EXPECT_EQ(p.pixels[y * c.rowBytes + x], 0);
        }
        std::vector<uint8_t> again;
        ASSERT_TRUE(PackPictureRows(p, &again));
        EXPECT_EQ(again, packed);
        // The size is refused before a byte is copied, so naming one byte more than the vector has
        // reads nothing outside it.
        EXPECT_FALSE(PadPictureRows(c.format, c.width, c.height, packed.data(), packed.size() + 1, &p.pixels));
    }
    EXPECT_EQ(PictureRowBytes(4, 5), -1);
    EXPECT_EQ(PictureRowBytes(-1, 5), -1);
    std::vector<uint8_t> out;
    // No data and size 0, so the unknown format has to cause the refusal.
    EXPECT_FALSE(PadPictureRows(4, 1, 1, nullptr, 0, &out));
}
