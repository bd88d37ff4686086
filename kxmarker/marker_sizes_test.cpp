// Image sizes at and beyond what the marker detectors can hold. The size
// check never overflows itself, whatever the two sides; a side of 0 is no
// image; a refused size is answered at once, before any row is made or read
// (the image handed over is a small one, so a read at the refused size goes
// past it and the sanitizer run catches it).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kxmarker.h"
#include "marker_image.h"

namespace {

struct SizeCase {
    int w, h;
    bool fits;
    const char* what;
};

// Padded rows are (3 w + 3) / 4 * 4 bytes; the image must stay within
// INT32_MAX bytes.
const SizeCase kSizes[] = {
    {1, 1, true, "one pixel"},
    {1280, 720, true, "a camera picture"},
    {715827881, 1, true, "widest: one row of 2147483644 bytes"},
    {715827882, 1, false, "first width refused: one row of 2^31 bytes"},
    {1, 536870911, true, "tallest: 4-byte rows, 2147483644 bytes"},
    {1, 536870912, false, "first height refused: 2^31 bytes"},
    {0, 1, false, "width 0"},
    {1, 0, false, "height 0"},
    {0, 0, false, "both 0"},
    {0, 100000000, false, "width 0, 10^8 rows"},
    {0, INT_MAX, false, "width 0, INT_MAX rows"},
    {INT_MAX, 0, false, "INT_MAX wide, no rows"},
    {-1, 480, false, "negative width"},
    {640, INT_MIN, false, "INT_MIN height"},
    {65536, 10923, false, "bytes just past 2^31"},
    {1, 1073741824, false, "bytes exactly 2^32 (0 in 32 bits)"},
    {46341, 46341, false, "pixels past 2^31"},
    {65536, 65536, false, "pixels 2^32"},
    {INT_MAX, 1431655766, false, "bytes past 2^63"},
    {INT_MAX, INT_MAX, false, "INT_MAX by INT_MAX"},
};

std::string label(const SizeCase& c)
{
    return std::to_string(c.w) + " x " + std::to_string(c.h) + " (" + c.what + ")";
}

KxCameraParam filledRecord()
{
    KxCameraParam cam;
    std::memset(&cam, 0x5A, sizeof(cam));
    return cam;
}

TEST(MarkerImageSizes, FitsWithoutOverflowAtTheExtremes)
{
    for (const SizeCase& c : kSizes)
        EXPECT_EQ(kx::markerImageFits(c.w, c.h), c.fits) << label(c);
}

// Types 1 to 3 only keep the size at Init, so even the largest accepted
// sizes cost nothing there; the windowed type allocates its planes, so it
// is given the refused sizes and a small one only.
TEST(MarkerImageSizes, InitOfEveryTypeTakesExactlyTheSizesThatFit)
{
    for (int type = 0; type <= 3; ++type) {
        KxHandle* h = kxMultiMarkerCreate(type);
        ASSERT_NE(h, nullptr);
        for (const SizeCase& c : kSizes) {
            if (type == MARKER_TRIANGLE_REGION && c.fits && int64_t(c.w) * c.h > 1280 * 720)
                continue;
            EXPECT_EQ(kxMultiMarkerInit(h, c.w, c.h, 0, 0), c.fits ? 0 : -2) << "type " << type << ", " << label(c);
        }
        EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
    }
}

TEST(MarkerImageSizes, DetectMarkerRefusesAtOnceAndLeavesTheRecord)
{
    std::vector<uint8_t> image(64 * 64 * 3, 77);
    for (const SizeCase& c : kSizes) {
        if (c.fits)
            continue;
        for (int camType = 0; camType <= 3; ++camType) {
            KxCameraParam cam = filledRecord();
            const KxCameraParam before = cam;
            EXPECT_EQ(kxDetectMarker(c.w, c.h, image.data(), &cam, camType), -2) << "camType " << camType << ", "
                                                                                   << label(c);
            EXPECT_EQ(std::memcmp(&cam, &before, sizeof(cam)), 0) << "camType " << camType << ", " << label(c);
        }
    }
    // The smallest image that fits is searched: nothing is found.
    KxCameraParam cam = filledRecord();
    EXPECT_EQ(kxDetectMarker(1, 1, image.data(), &cam, 0), -1);
    EXPECT_EQ(cam.pointCount, 0);
}

// A picture of one column within the image bound is mostly row table for the
// square detector's two grey planes (8 bytes of row pointer, 1 of pixel): a
// shape whose planes pass the 2-D array bound is refused at once, through
// kxDetectMarker and through the square type's Apply (its Init only keeps
// the size), and the record is left as it was. Before, each row was one
// allocation: 1 x 10^7 took 5 s and 820 MB, 1 x 536870911 ran out of
// memory. A 2-D array has at most a frame's pixels of rows, so 921601 rows
// are already too many. A tall shape within the bound is searched and finds
// nothing.
TEST(MarkerImageSizes, TallPicturesOfOneColumnAreBoundedByTheirRowTables)
{
    std::vector<uint8_t> image(64, 77);
    for (const int height : {921601, 10000000, 238609295, 1 << 28, 536870911}) {
        ASSERT_TRUE(kx::markerImageFits(1, height)) << height;
        KxCameraParam cam = filledRecord();
        const KxCameraParam before = cam;
        EXPECT_EQ(kxDetectMarker(1, height, image.data(), &cam, 0), -2) << height;
        KxHandle* h = kxMultiMarkerCreate(MARKER_SQUARE);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(kxMultiMarkerInit(h, 1, height, 0, 0), 0) << height;
        EXPECT_EQ(kxMultiMarkerApply(h, image.data(), nullptr, &cam, 0), -2) << height;
        EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
        EXPECT_EQ(std::memcmp(&cam, &before, sizeof(cam)), 0) << height;
    }
    const int tall = 100000;
    std::vector<uint8_t> column(4 * size_t(tall), 77);   // rows of 3 bytes padded to 4
    KxCameraParam cam = filledRecord();
    EXPECT_EQ(kxDetectMarker(1, tall, column.data(), &cam, 0), -1);
    EXPECT_EQ(cam.pointCount, 0);
}

}  // namespace}  // namespace
