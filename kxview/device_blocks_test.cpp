/*
 * Checks the device payload builders and the mask car rectangle against values worked out by hand.
 * The view tests start from carView() and change a field or two; makeBlock() and carPos() run the
 * function and collect its output. The point tests fill camera records with pointCamera() and
 * decode the bytes with readPoints(). Buffers are larger than the payload in many of these tests,
 * with 0xEE behind it to reveal overruns.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxview.h"

namespace {

// In pixels the car is 180 x 450, and the length is rounded up to 452. In the plain view x0 =
// up4(360 - 90) = 272 and y0 = up4(240 - 226) = 16, so the car ends at x1 = 452 and y1 = 468. Most
// expected numbers below follow from these four edges.
KxMultiviewParam carView()
{
    KxMultiviewParam view;
    // Clears the flags too, so the view is unturned unless a test sets one.
    std::memset(&view, 0, sizeof(view));
    view.width = 720;
    view.height = 480;
    view.scale = 10.0f;
    view.carWidth = 1800;
    view.carLength = 4500;
    view.carCenterX = 360.0f;
    view.carCenterY = 240.0f;
    return view;
}

using Block = std::array<uint16_t, 36>;

// Joins the bytes low one first, whatever the host's byte order; the input must hold at least 72
// bytes.
Block readBlock(const std::vector<uint8_t>& bytes)
{
    Block out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// Takes the maker as a function pointer so both layouts share the overrun check on the 8 bytes
// after the block. A null length is passed straight through, which the makers accept.
Block makeBlock(void (*maker)(const KxMultiviewParam*, uint8_t*, int*), const KxMultiviewParam& view,
                int* length)
{
    std::vector<uint8_t> bytes(80, 0xEE);
    maker(&view, bytes.data(), length);
    for (size_t i = 72; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0xEE) << "written past the block";
    return readBlock(bytes);
}

struct CarPos {
    int top, left, right, bottom;
};

CarPos carPos(const KxMultiviewParam& view)
{
    // No expected edge is -7, so an output left unwritten would fail the comparison.
    CarPos p{-7, -7, -7, -7};
    kxGetMaskCarPos(&view, &p.top, &p.left, &p.right, &p.bottom);
    return p;
}

TEST(TopviewBlock, PlainBlockOfA720x480View)
{
    int length = 0;
    const Block block = makeBlock(kxMakeTopviewParam, carView(), &length);
    EXPECT_EQ(length, 72);
    // Each group of four is x, y, width, height, all halved: the first is 272 / 2, 0, 180 / 2, 16
    // / 2. The 6 is (480 - 468) / 2 and the 134 is (720 - 452) / 2.
    const Block expected = {136, 0, 90, 8,   0, 0, 136, 8,    0, 8, 136, 226,  0, 234, 136, 6,
                            136, 234, 90, 6, 226, 234, 134, 6, 226, 8, 134, 226, 226, 0, 134, 8,
                            136, 8, 90, 226};
    EXPECT_EQ(block, expected);
}

TEST(TopviewBlock, FullBlockOfA720x480View)
{
    int length = 0;
    const Block block = makeBlock(kxMakeFullTopviewParam, carView(), &length);
    EXPECT_EQ(length, 72);
    // Here the car lies across the view: x0 = up4(360 - 226) = 136 and x1 = 588, while y1 =
    // up4(240 + 90) = 332 and y0 = 332 - 180 = 152. Rounding is applied to the lower edge, and the
    // upper one follows from it.
    const Block expected = {0, 76, 68, 90,  0, 166, 68, 74,  68, 166, 226, 74, 294, 166, 66, 74,
                            294, 76, 66, 90, 294, 0, 66, 76, 68, 0, 226, 76,  0, 0, 68, 76,
                            68, 76, 226, 90};
    EXPECT_EQ(block, expected);
}

TEST(TopviewBlock, CarPastTheBottomGivesEmptyLowerRectangles)
{
    KxMultiviewParam view = carView();
    view.carCenterY = 400.0f;  // y0 = up4(174) = 176, y1 = 628, limited to 480
    const Block block = makeBlock(kxMakeTopviewParam, view, nullptr);
    // Index 4 * r + 3 is the height of rectangle r.
    EXPECT_EQ(block[4 * 3 + 3], 0);  // lower left
    EXPECT_EQ(block[4 * 4 + 3], 0);  // below the car
    EXPECT_EQ(block[4 * 5 + 3], 0);  // lower right
    // The car's own rectangle is cut at the view's edge too, from 452 rows to 304.
    EXPECT_EQ(block[4 * 8 + 3], (480 - 176) / 2);
    // A negative size would wrap to 0x8000 or more once stored in 16 bits.
    for (uint16_t v : block)
        EXPECT_LT(v, 0x8000) << "a negative value reached the block";
}

// Values are halved with the remainder dropped: a view of odd size gives the
// same block as the even size below it (W - X1 = 269 and H - Y1 = 13 halve
// to 134 and 6, as 268 and 12 do).
TEST(TopviewBlock, OddViewSizesHalveDown)
{
    KxMultiviewParam view = carView();
    view.width = 721;
    view.height = 481;
    const Block block = makeBlock(kxMakeTopviewParam, view, nullptr);
    const Block expected = {136, 0, 90, 8,   0, 0, 136, 8,    0, 8, 136, 226,  0, 234, 136, 6,
                            136, 234, 90, 6, 226, 234, 134, 6, 226, 8, 134, 226, 226, 0, 134, 8,
                            136, 8, 90, 226};
    EXPECT_EQ(block, expected);
}

// A car reaching past the left edge: x0 = up4(rnd(40 - 90)) = up4(-50) = -44
// and x1 = -44 + 180 = 136; the edges are limited to the view, X0 = 0, so the
// rectangles left of the car are 0 wide and none is negative.
TEST(TopviewBlock, CarPastTheLeftEdgeStartsAtZero)
{
    KxMultiviewParam view = carView();
    view.carCenterX = 40.0f;
    const Block block = makeBlock(kxMakeTopviewParam, view, nullptr);
    // The car keeps only its visible 136 columns, halved to 68; the right column is (720 - 136) /
    // 2 = 292.
    const Block expected = {0, 0, 68, 8,    0, 0, 0, 8,      0, 8, 0, 226,   0, 234, 0, 6,
                            0, 234, 68, 6,  68, 234, 292, 6, 68, 8, 292, 226, 68, 0, 292, 8,
                            0, 8, 68, 226};
    EXPECT_EQ(block, expected);
}

TEST(TopviewBlock, UnusableScaleWritesNothing)
{
    // NaN is rejected along with zero and negatives because it fails the scale > 0 comparison.
    for (float scale : {0.0f, -10.0f, std::nanf("")}) {
        KxMultiviewParam view = carView();
        view.scale = scale;
        std::vector<uint8_t> bytes(72, 0xEE);
        int length = -1;
        kxMakeTopviewParam(&view, bytes.data(), &length);
        EXPECT_EQ(length, 0);
        kxMakeFullTopviewParam(&view, bytes.data(), &length);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(bytes, std::vector<uint8_t>(72, 0xEE));
    }
    int length = -1;
    // The length is still set to 0 when there is neither a view nor a buffer.
    kxMakeTopviewParam(nullptr, nullptr, &length);
    EXPECT_EQ(length, 0);
}

TEST(MaskCarPos, UnturnedAndTurnedFramesAgree)
{
    const KxMultiviewParam plain = carView();
    const CarPos p = carPos(plain);
    // The car edges come back in whole pixels here, not halved as in the blocks.
    EXPECT_EQ(p.top, 16);
    EXPECT_EQ(p.left, 272);
    EXPECT_EQ(p.right, 452);
    EXPECT_EQ(p.bottom, 468);

    // The same working frame seen through an output turned either way: the
    // output is 480 x 720 and the centre is moved with the turn.
    KxMultiviewParam ccw = plain;
    ccw.flags = VIEW_FLAG_ROTATE_CCW;
    ccw.width = 480;
    ccw.height = 720;
    ccw.carCenterX = 240.0f;  // cy
    ccw.carCenterY = 360.0f;  // cx = 720 - 360
    KxMultiviewParam cw = ccw;
    cw.flags = VIEW_FLAG_ROTATE_CW;  // cx = 360, cy = 480 - 240
    // With both flags set the counter-clockwise branch is taken, as it is tested first; this
    // centre gives 360 and 240 in either frame.
    KxMultiviewParam both = ccw;
    both.flags = VIEW_FLAG_ROTATE_CW | VIEW_FLAG_ROTATE_CCW;
    for (const KxMultiviewParam* view : {&ccw, &cw, &both}) {
        const CarPos t = carPos(*view);
        EXPECT_EQ(t.top, 16);
        EXPECT_EQ(t.left, 272);
        EXPECT_EQ(t.right, 452);
        EXPECT_EQ(t.bottom, 468);
    }
}

// The remainder of a negative value is negative, so a value that is not a multiple of 4 can move
// up by more than 4: -1 becomes -1 + 4 + 1 = 4.
TEST(MaskCarPos, RoundingUpToFourKeepsTheSignOfTheRemainder)
{
    struct Case {
        float centerX;
        int left, right;
    } cases[] = {
        {89.0f, 4, 184},  // x0 = up4(-1) = 4
        {85.0f, 0, 180},  // x0 = up4(-5) = 0
        {80.0f, 0, 176},  // x0 = up4(-10) = -4, limited on the left only
        {700.0f, 612, 720},
    };
    for (const Case& c : cases) {
        KxMultiviewParam view = carView();
        view.carCenterX = c.centerX;
        const CarPos p = carPos(view);
        EXPECT_EQ(p.left, c.left) << c.centerX;
        EXPECT_EQ(p.right, c.right) << c.centerX;
    }
    // Each output pointer is optional, and so is the view.
    kxGetMaskCarPos(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// All KX_MAX_POINTS entries are filled whatever the count, so only pointCount decides what is
// sent. The base makes a value tell its camera and point.
KxCameraParam pointCamera(int count, float base)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof(cam));
    cam.pointCount = count;
    for (int k = 0; k < KX_MAX_POINTS; ++k) {
        cam.imagePoints[k][0] = base + k;
        cam.imagePoints[k][1] = -(base + k);
        cam.worldPoints[k][0] = 1000.0f * (base + k);
        cam.worldPoints[k][1] = -0.5f;
    }
    return cam;
}

// Reading back as signed 16-bit restores negative coordinates; each point yields two entries, so
// point n starts at entry 2n.
std::vector<int16_t> readPoints(const std::vector<uint8_t>& bytes, int length)
{
    std::vector<int16_t> out;
    for (int i = 0; i + 1 < length; i += 2)
        out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

TEST(PointBlock, CamerasInRecordOrderRoundedHalfAwayFromZero)
{
    // The fifth record has 20 points, yet the length stays (4 + 0 + 4 + 4) x 4 = 48, since only
    // the first four cameras are read.
    KxCameraSet set = {pointCamera(4, 10.0f), pointCamera(0, 20.0f), pointCamera(4, 30.0f),
                       pointCamera(4, 40.0f), pointCamera(20, 90.0f)};
    set[0].imagePoints[0][0] = 12.5f;
    set[0].imagePoints[0][1] = -7.5f;
    std::vector<uint8_t> bytes(100, 0xEE);
    int length = 0;
    kxMakeBinIPoint(set, bytes.data(), &length);
    ASSERT_EQ(length, 48);
    const std::vector<int16_t> v = readPoints(bytes, length);
    EXPECT_EQ(v[0], 13);
    EXPECT_EQ(v[1], -8);
    // -8 is 0xFFF8, stored low byte first.
    EXPECT_EQ(bytes[2], 0xF8);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(v[2], 11);   // camera 0, point 1
    EXPECT_EQ(v[8], 30);   // camera 2 follows camera 0 (camera 1 has none)
    EXPECT_EQ(v[9], -30);
    EXPECT_EQ(v[16], 40);  // camera 3
    EXPECT_EQ(bytes[48], 0xEE);

    kxMakeBinWPoint(set, bytes.data(), &length);
    ASSERT_EQ(length, 48);
    const std::vector<int16_t> w = readPoints(bytes, length);
    EXPECT_EQ(w[0], 10000);
    EXPECT_EQ(w[1], -1);            // -0.5 rounds away from zero
    // 40000 does not fit a signed 16-bit value and reads back as -25536.
    EXPECT_EQ(w[16], int16_t(40000 & 0xFFFF));  // low 16 bits only
}

TEST(PointBlock, NeverMoreThanTwentyPointsNorMoreThanARecordHolds)
{
    // A count of 25 is cut to 20, which leaves no room for the later cameras; -3 counts as none.
    KxCameraSet set = {pointCamera(25, 0.0f), pointCamera(6, 100.0f), pointCamera(-3, 200.0f),
                       pointCamera(6, 300.0f), pointCamera(0, 0.0f)};
    std::vector<uint8_t> bytes(120, 0xEE);
    int length = 0;
    kxMakeBinIPoint(set, bytes.data(), &length);
    EXPECT_EQ(length, 80);
    const std::vector<int16_t> v = readPoints(bytes, length);
    EXPECT_EQ(v[2 * 19], 19);  // camera 0's twenty points fill the block
    EXPECT_EQ(bytes[80], 0xEE);

    // With camera 0 reduced, the other cameras get their turn.
    set[0].pointCount = 6;
    kxMakeBinWPoint(set, bytes.data(), &length);
    EXPECT_EQ(length, 72);  // 6 + 6 + 0 + 6 points
    kxMakeBinIPoint(nullptr, bytes.data(), &length);
    EXPECT_EQ(length, 0);
}

}  // namespace
