// Image sizes at the edges of what an image record can hold. The header
// takes every size whose padded rows fit an int32 byte count; an image is
// made only with both sides positive, so a side of 0 never costs one row
// allocation per row of the other side.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "kx_internal.h"
#include "kxcore.h"

namespace {

struct HeaderCase {
    int channels, w, h;
    int64_t imageSize;  // -1: refused
    const char* what;
};

// Rows are width x channels bytes rounded up to a multiple of 4.
const HeaderCase kHeaders[] = {
    {3, 1, 1, 4, "one pixel"},
    {3, 0, 5, 0, "no columns: a header that describes no pixel"},
    {1, 0, INT_MAX, 0, "no columns, INT_MAX rows"},
    {3, 715827881, 1, 2147483644, "widest colour row"},
    {3, 715827882, 1, -1, "first colour width refused: a row of 2^31 bytes"},
    {1, 2147483644, 1, 2147483644, "widest grey row"},
    {1, INT_MAX, 1, -1, "INT_MAX grey pixels: a row of 2^31 bytes"},
    {1, 1, 536870911, 2147483644, "tallest: 4-byte rows"},
    {1, 1, 536870912, -1, "first height refused: 2^31 bytes"},
    {1, 1, 1073741824, -1, "bytes exactly 2^32"},
    {1, 4, INT_MAX, -1, "INT_MAX rows of 4 bytes"},
    {3, 46341, 46341, -1, "pixels past 2^31"},
    {3, 65536, 65536, -1, "pixels 2^32"},
    {3, INT_MAX, 1431655766, -1, "bytes past 2^63"},
    {4, INT_MAX, INT_MAX, -1, "INT_MAX by INT_MAX"},
    {3, -1, 1, -1, "negative width"},
    {3, 1, INT_MIN, -1, "INT_MIN height"},
};

std::string label(int channels, int w, int h, const char* what)
{
    return std::to_string(channels) + " x " + std::to_string(w) + " x " + std::to_string(h) + " (" + what + ")";
}

TEST(ImageSizes, HeaderTakesExactlyTheSizesWhoseRowsFitAnInt)
{
    for (const HeaderCase& c : kHeaders) {
        KxImage header;
        KxImage* result = kxInitImageHeader(&header, c.channels, c.w, c.h);
        if (c.imageSize < 0) {
            EXPECT_EQ(result, nullptr) << label(c.channels, c.w, c.h, c.what);
            continue;
        }
        ASSERT_EQ(result, &header) << label(c.channels, c.w, c.h, c.what);
        EXPECT_EQ(header.imageSize, c.imageSize) << label(c.channels, c.w, c.h, c.what);
        EXPECT_EQ(header.rowData, nullptr);
    }
}

// Each refused size returns at once: before, 0 x 10^8 made 10^8 rows over
// some 20 s and 0 x INT_MAX asked for 16 GB of row pointers.
TEST(ImageSizes, CreateRefusesASideOfZeroAndSizesNoRecordHolds)
{
    struct Case {
        int channels, w, h;
        const char* what;
    } refused[] = {
        {3, 0, 1, "width 0"},
        {3, 1, 0, "height 0"},
        {3, 0, 0, "both 0"},
        {3, 0, 100000000, "width 0, 10^8 rows"},
        {1, 0, INT_MAX, "width 0, INT_MAX rows"},
        {3, INT_MAX, 0, "INT_MAX wide, no rows"},
        {3, 715827882, 1, "a row of 2^31 bytes"},
        {1, 1, 536870912, "2^31 bytes"},
        {3, INT_MAX, 1431655766, "bytes past 2^63"},
        {3, INT_MAX, INT_MAX, "INT_MAX by INT_MAX"},
        {3, -1, 1, "negative width"},
        {3, 1, -1, "negative height"},
    };
    for (const Case& c : refused) {
        KxImage* image = kxCreateImage(c.channels, c.w, c.h);
        EXPECT_EQ(image, nullptr) << label(c.channels, c.w, c.h, c.what);
        kxReleaseImage(&image);
    }
    for (const int channels : {1, 3, 4}) {
        KxImage* image = kxCreateImage(channels, 1, 1);
        ASSERT_NE(image, nullptr) << channels;
        EXPECT_EQ(image->stride, 4);
        EXPECT_EQ(image->imageSize, 4);
        EXPECT_EQ(image->rowData[0][0], 0);
        kxReleaseImage(&image);
    }
}

// A 2-D array's bytes: the row table (8 bytes a row, padded to 16), then the
// rows; at most KX_FRAME_MAX_PIXELS = 921600 rows and INT32_MAX = 2147483647
// bytes in all. Computed by hand for the shapes at the edge, none of which is
// allocated here.
TEST(ImageSizes, ArrayBytesCountTheRowTable)
{
    const struct {
        int elementBytes, perRow, rows;
        int64_t bytes;  // -1: refused
        const char* what;
    } cases[] = {
        {1, 0, 0, 0, "no rows"},
        {1, 1, 1, 17, "one byte: a padded table of 16 and the byte"},
        {1, 5, 3, 47, "table of 24 padded to 32, three rows of 5"},
        {4, 14, 2, 128, "two rows of 14 floats"},
        {1, 4, 921600, 11059200, "tallest picture of one grey column: a table of 7372800, rows of 4"},
        {1, 4, 921601, -1, "one row more"},
        {1, 0, 921600, 7372800, "tallest array of empty rows: the table alone"},
        {1, 0, 921601, -1, "one empty row more"},
        {1, 4, 178956970, -1, "what the byte bound alone allowed a grey column"},
        {1, 4, 1 << 28, -1, "2^28 rows: a 2 GiB table"},
        {1, 4, 536870911, -1, "tallest header of one column: a 4 GiB table"},
        {1, 0, INT_MAX, -1, "INT_MAX empty rows"},
        {1, 2322, 921600, 2147328000, "widest rows of the tallest array"},
        {1, 2323, 921600, -1, "a byte more a row passes the byte bound"},
        {4, 580, 921600, 2145484800, "widest rows of floats of the tallest array"},
        {4, 581, 921600, -1, "a float more a row"},
        {1, 2147483631, 1, 2147483647, "widest row: the byte bound exactly"},
        {1, 2147483632, 1, -1, "first width refused"},
        {1, INT_MAX, 1, -1, "a row of INT_MAX bytes"},
        {4, INT_MAX, INT_MAX, -1, "INT_MAX by INT_MAX floats"},
        {1, -1, 1, -1, "negative row size"},
        {1, 1, INT_MIN, -1, "INT_MIN rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::arrayBytes(c.elementBytes, c.perRow, c.rows), c.bytes)
            << c.elementBytes << " x " << c.perRow << " x " << c.rows << " (" << c.what << ")";
}

// A picture of one column is mostly row table: a shape of more rows than the
// tallest picture is refused at once, before anything is allocated (before,
// one allocation per row: 1 x 10^8 took 30 s and 3.9 GB, 1 x 2^28 asked for
// a 2 GiB table and 2^28 rows), and the tallest one is made in one
// allocation.
TEST(ImageSizes, TallPicturesAndArraysAreRefusedByTheirRowTable)
{
    for (const int height : {921601, 10000000, 178956971, 1 << 28, 536870911, INT_MAX}) {
        KxImage header;
        EXPECT_EQ(kxInitImageHeader(&header, 1, 1, height) != nullptr, height <= 536870911) << height;
        KxImage* image = kxCreateImage(1, 1, height);
        EXPECT_EQ(image, nullptr) << height;
        kxReleaseImage(&image);
        EXPECT_EQ(kxCreateImage(3, 1, height), nullptr) << height;
        EXPECT_EQ(kxAlloc2D(4, height), nullptr) << height;
        EXPECT_EQ(kxAlloc2D(0, height), nullptr) << height;
        EXPECT_EQ(kxAllocFloat2D(2, height), nullptr) << height;
    }
    EXPECT_EQ(kxAlloc2D(2147483632, 1), nullptr);
    EXPECT_EQ(kxAlloc2D(2323, 921600), nullptr);
    EXPECT_EQ(kxAllocFloat2D(581, 921600), nullptr);

    uint8_t** tall = kxAlloc2D(1, 921600);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall[921599] - tall[0], 921599);
    kxFree2D(921600, tall);
    KxImage* column = kxCreateImage(1, 1, 921600);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->rowData[921599] - column->rowData[0], 921599 * column->stride);
    kxReleaseImage(&column);
}

// Resizing onto a caller's record without columns or rows writes nothing,
// so nothing is made for it: before, the table was allocated row by row and
// every row walked (0 x 10^8 took seconds and gigabytes). The record's rows
// are a single one, so a read of any other goes past it.
TEST(ImageSizes, ResizeOntoAnEmptyRecordMakesNothing)
{
    KxImage* src = kxCreateImage(3, 4, 4);
    ASSERT_NE(src, nullptr);
    uint8_t row[16] = {};
    uint8_t* rows[1] = {row};
    struct Case {
        int w, h;
    } cases[] = {{0, 1}, {0, 100000000}, {0, INT_MAX}, {8, 0}, {INT_MAX / 4, 0}};
    for (const Case& c : cases) {
        KxImage dst{};
        dst.headerSize = 32;
        dst.channels = 3;
        dst.width = c.w;
        dst.height = c.h;
        dst.rowData = rows;
        dst.stride = static_cast<int32_t>((3 * int64_t(c.w) + 3) / 4 * 4);
        for (uint32_t flags : {0u, 1u, 2u}) {
            EXPECT_EQ(kxResizeKxImage(src, &dst, flags), 0) << c.w << " x " << c.h << ", flags " << flags;
            EXPECT_EQ(row[0], 0);
        }
    }
    kxReleaseImage(&src);
}

}  // namespace
