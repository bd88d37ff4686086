#include "bmp_file.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
