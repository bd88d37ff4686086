#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "kxcore.h"

namespace {

uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Image {
    KxImage* img;
    Image(int channels, int width, int height) : img(kxCreateImage(channels, width, height)) {}
    ~Image() { kxReleaseImage(&img); }
};

struct Bmp {
    uint8_t* data = nullptr;
    int32_t size = -1;
    explicit Bmp(const KxImage* image) { data = kxImageToBmp(image, &size); }
    ~Bmp() { std::free(data); }
};

TEST(ImageRecord, HeaderFieldsAndStride)
{
    KxImage header;
    ASSERT_EQ(kxInitImageHeader(&header, 3, 5, 7), &header);
    EXPECT_EQ(header.headerSize, 32);
    EXPECT_EQ(header.stride, 16);
    EXPECT_EQ(header.imageSize, 16 * 7);
    EXPECT_EQ(header.rowData, nullptr);

    ASSERT_EQ(kxInitImageHeader(&header, 0, 4, 2), &header);
    EXPECT_EQ(header.channels, 1);

    EXPECT_EQ(kxInitImageHeader(&header, 3, -1, 2), nullptr);
    EXPECT_EQ(header.headerSize, 32);
    EXPECT_EQ(header.width, 0);
    EXPECT_EQ(header.channels, 0);
    EXPECT_EQ(kxInitImageHeader(nullptr, 3, 1, 1), nullptr);
}

TEST(ImageRecord, SizesThatOverflowAreRefused)
{
    KxImage header;
    EXPECT_EQ(kxInitImageHeader(&header, 4, 0x7FFFFFFF, 1), nullptr);  // stride overflows
    EXPECT_EQ(kxInitImageHeader(&header, 3, 40000, 40000), nullptr);   // imageSize overflows
    EXPECT_EQ(kxCreateImage(3, 40000, 40000), nullptr);
    EXPECT_EQ(kxCreateImage(3, -4, 2), nullptr);
}

// Only the pixel sizes the record knows are made: grey, B-G-R and four
// channels. Anything else (2^28 channels would overflow the BMP writer's bit
// count) is refused like a negative size.
TEST(ImageRecord, ChannelCountsOutsideOneThreeFourAreRefused)
{
    const struct {
        int32_t channels;
        int32_t expected;  // channels of the record, 0 for refused
    } cases[] = {
        {-7, 1}, {0, 1}, {1, 1}, {3, 3}, {4, 4}, {2, 0}, {5, 0}, {1 << 28, 0}, {0x7FFFFFFF, 0},
    };
    for (const auto& c : cases) {
        KxImage header;
        KxImage* initialised = kxInitImageHeader(&header, c.channels, 1, 1);
        Image created(c.channels, 1, 1);
        if (c.expected == 0) {
            EXPECT_EQ(initialised, nullptr) << c.channels;
            EXPECT_EQ(header.channels, 0) << c.channels;
            EXPECT_EQ(created.img, nullptr) << c.channels;
        } else {
            ASSERT_EQ(initialised, &header) << c.channels;
            EXPECT_EQ(header.channels, c.expected) << c.channels;
            ASSERT_NE(created.img, nullptr) << c.channels;
            EXPECT_EQ(created.img->channels, c.expected) << c.channels;
        }
    }

    // A record put together by hand is refused by the BMP writer as well.
    uint8_t row[4] = {};
    uint8_t* rows[1] = {row};
    const KxImage handMade = {32, 1 << 28, 1, 1, 4, 4, rows};
    int32_t size = 123;
    EXPECT_EQ(kxImageToBmp(&handMade, &size), nullptr);
    EXPECT_EQ(size, 123);
}

TEST(ImageRecord, CreateZeroesAndReleaseClears)
{
    Image image(0, 3, 2);
    ASSERT_NE(image.img, nullptr);
    EXPECT_EQ(image.img->channels, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < image.img->stride; ++x)
            EXPECT_EQ(image.img->rowData[y][x], 0);
    KxImage* copy = image.img;
    kxReleaseImage(&copy);
    EXPECT_EQ(copy, nullptr);
    kxReleaseImage(&copy);  // second release is harmless
    image.img = nullptr;
}

TEST(TwoDArrays, AllocCopyClear)
{
    uint8_t** a = kxAlloc2D(5, 3);
    uint8_t** b = kxAlloc2D(5, 3);
    ASSERT_NE(a, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            a[y][x] = static_cast<uint8_t>(10 * y + x);
    kxCopy2D(3, a, b, 5);
    EXPECT_EQ(b[2][4], 24);
    kxClear2D(5, 3, a);
    EXPECT_EQ(a[2][4], 0);
    kxFree2D(3, a);
    kxFree2D(3, b);
    kxFree2D(3, nullptr);
    EXPECT_EQ(kxAlloc2D(-1, 2), nullptr);
}

// The rows follow the row table in one block, one row after the other, so a
// tall picture costs one allocation rather than one per row: the block
// starts on the boundary a row of its own had (the table of three pointers
// is padded to it) and each row starts `row size` elements after the last.
TEST(TwoDArrays, RowsLieOneAfterTheOtherBehindTheTable)
{
    const auto offset = [](const void* from, const void* to) {
        return static_cast<const char*>(to) - static_cast<const char*>(from);
    };
    uint8_t** bytes = kxAlloc2D(5, 3);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(offset(bytes, bytes[0]), 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes[0]) % alignof(std::max_align_t), 0u);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(offset(bytes[0], bytes[y]), 5 * y) << y;
    kxFree2D(3, bytes);

    float** floats = kxAllocFloat2D(7, 4);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(offset(floats, floats[0]), 32);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(offset(floats[0], floats[y]), 7 * 4 * y) << y;
    KxMat* mat = static_cast<KxMat*>(std::malloc(sizeof(KxMat)));
    ASSERT_NE(mat, nullptr);
    *mat = {floats, 4, 7};
    kxReleaseMat(&mat);   // the matrix's release frees the table it was given

    // An image's rows are `stride` bytes apart, however many there are: the
    // tallest picture of one column is one allocation, zeroed.
    for (const int height : {7, KX_FRAME_MAX_PIXELS}) {
        Image image(height == 7 ? 3 : 1, height == 7 ? 5 : 1, height);
        ASSERT_NE(image.img, nullptr) << height;
        const KxImage& im = *image.img;
        for (const int y : {0, 1, height / 2, height - 1}) {
            EXPECT_EQ(offset(im.rowData[0], im.rowData[y]), int64_t(im.stride) * y) << height << ", row " << y;
            for (int x = 0; x < im.stride; ++x)
                EXPECT_EQ(im.rowData[y][x], 0) << height << ", row " << y;
        }
    }
}

TEST(BmpWriter, ThreeChannelHeaderRowsAndZeroPadding)
{
    Image image(3, 5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 15; ++x)
            image.img->rowData[y][x] = static_cast<uint8_t>(100 * y + x + 1);
    // Garbage in the image's own padding must not reach the file.
    image.img->rowData[0][15] = 0xEE;
    Bmp bmp(image.img);
    ASSERT_NE(bmp.data, nullptr);
    ASSERT_EQ(bmp.size, 54 + 16 * 2);
    const uint8_t* f = bmp.data;
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(le32(f + 2), 86u);
    EXPECT_EQ(le32(f + 6), 0u);
    EXPECT_EQ(le32(f + 10), 54u);
    EXPECT_EQ(le32(f + 14), 40u);
    EXPECT_EQ(le32(f + 18), 5u);
    EXPECT_EQ(le32(f + 22), 2u);
    EXPECT_EQ(le16(f + 26), 1u);
    EXPECT_EQ(le16(f + 28), 24u);
    EXPECT_EQ(le32(f + 30), 0u);
    EXPECT_EQ(le32(f + 34), 32u);
    for (int i = 38; i < 54; ++i)
        EXPECT_EQ(f[i], 0) << i;
    // Bottom-up rows: image row 1 first.
    EXPECT_EQ(f[54], 101);
    EXPECT_EQ(f[54 + 16], 1);
    EXPECT_EQ(f[54 + 15], 0);
    EXPECT_EQ(f[54 + 16 + 15], 0);
}

TEST(BmpWriter, OneChannelPaletteAndOpenCvDecodesSamePixels)
{
    Image image(1, 4, 2);
    const uint8_t pixels[2][4] = {{0, 50, 100, 150}, {200, 250, 7, 255}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.img->rowData[y], pixels[y], 4);
    Bmp bmp(image.img);
    ASSERT_EQ(bmp.size, 1078 + 8);
    EXPECT_EQ(le32(bmp.data + 10), 1078u);
    EXPECT_EQ(le16(bmp.data + 28), 8u);
    EXPECT_EQ(le32(bmp.data + 54), 0u);
    EXPECT_EQ(le32(bmp.data + 54 + 4 * 255), 0x00FFFFFFu);
    EXPECT_EQ(std::memcmp(bmp.data + 1078, pixels[1], 4), 0);

    std::vector<uint8_t> buffer(bmp.data, bmp.data + bmp.size);
    const cv::Mat decoded = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.rows, 2);
    ASSERT_EQ(decoded.cols, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(decoded.channels() == 1 ? decoded.at<uint8_t>(y, x) : decoded.at<cv::Vec3b>(y, x)[0],
                      pixels[y][x]);
}

TEST(BmpWriter, ColourImageDecodedByOpenCv)
{
    Image image(3, 7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 21; ++x)
            image.img->rowData[y][x] = static_cast<uint8_t>(y * 31 + x * 7);
    Bmp bmp(image.img);
    std::vector<uint8_t> buffer(bmp.data, bmp.data + bmp.size);
    const cv::Mat decoded = cv::imdecode(buffer, cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(decoded.ptr<uint8_t>(y), image.img->rowData[y], 21), 0) << y;
}

// A picture without a column or a row has no BMP file: the tool's readers
// take only pictures of at least one pixel each way, so such a file could not
// be read back. The smallest picture is written with sides of 1.
TEST(BmpWriter, RefusesAPictureWithoutPixelsAndWritesOnePixel)
{
    uint8_t row[4] = {};
    uint8_t* rows[5] = {row, row, row, row, row};
    const struct {
        int w, h;
        bool written;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {0, 5, false}, {5, 0, false}, {1, 1, true}};
    for (const int channels : {1, 3, 4}) {
        for (const auto& c : cases) {
            KxImage header;
            ASSERT_EQ(kxInitImageHeader(&header, channels, c.w, c.h), &header);
            header.rowData = c.h > 0 ? rows : nullptr;
            Bmp bmp(nullptr);
            bmp.size = 123;     // a refusal leaves it
            bmp.data = kxImageToBmp(&header, &bmp.size);
            if (!c.written) {
                EXPECT_EQ(bmp.data, nullptr) << channels << ": " << c.w << " x " << c.h;
                EXPECT_EQ(bmp.size, 123) << channels << ": " << c.w << " x " << c.h;
                continue;
            }
            ASSERT_NE(bmp.data, nullptr) << channels;
            const int32_t headerBytes = channels == 1 ? 1078 : 54;
            EXPECT_EQ(bmp.size, headerBytes + 4) << channels;
            EXPECT_EQ(le32(bmp.data + 10), uint32_t(headerBytes)) << channels;
            EXPECT_EQ(le32(bmp.data + 18), 1u) << channels;
            EXPECT_EQ(le32(bmp.data + 22), 1u) << channels;
        }
    }
}

TEST(BmpWriter, NullArgumentsGiveNull)
{
    int32_t size = 123;
    EXPECT_EQ(kxImageToBmp(nullptr, &size), nullptr);
    EXPECT_EQ(size, 123);
}

}  // namespace
