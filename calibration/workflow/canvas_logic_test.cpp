// What the canvas computes without its window: snapping, handles, moving and
// sizing, guide lines, the parking-guide polylines, and the placed pictures'
// checks, turns and pixel copies.
#include "canvas_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "canvas_test_util.h"

namespace {

using canvastest::makeBmp;
using canvastest::pixelOf;
using kxtest::putLe32;

// Integer division cuts toward zero, so -3 on a grid of 4 gives 0 and -5 gives -4; flooring would
// give -4 and -8. A grid of 0 or less hands the value back, which also keeps the division from a
// zero divisor.
TEST(CanvasLogic, SnappingCutsTowardZeroOnTheGrid)
{
    struct Row {
        int v, grid, snapped;
    };
    const Row rows[] = {{13, 4, 12}, {7, 2, 6}, {12, 4, 12}, {3, 4, 0}, {-3, 4, 0}, {-5, 4, -4}, {13, 0, 13},
                        {13, -4, 13}, {13, 1, 13}};
    for (const Row& r : rows)
        EXPECT_EQ(SnapCoordinate(r.v, r.grid), r.snapped) << r.v << " on " << r.grid;
}

TEST(CanvasLogic, HandlesSitOnCornersAndEdgeMiddles)
{
    // The middles come from the integer half added to the left or top edge: 10 + 20 = 30 across
    // and 20 + 20 = 40 down. Odd sides are used so that a change in rounding shows.
    const CanvasRect r{10, 20, 51, 61};   // 41 x 41: halves are 20
    const int centres[8][2] = {{10, 20}, {30, 20}, {51, 20}, {10, 40}, {51, 40}, {10, 61}, {30, 61}, {51, 61}};
    for (int h = 1; h <= 8; ++h) {
        const CanvasRect square = HandleRect(r, h);
        EXPECT_EQ(square, (CanvasRect{centres[h - 1][0] - 4, centres[h - 1][1] - 4, centres[h - 1][0] + 4,
                                      centres[h - 1][1] + 4}))
            << h;
        EXPECT_EQ(HandleAt(r, centres[h - 1][0], centres[h - 1][1]), h);
        EXPECT_EQ(HandleAt(r, centres[h - 1][0] - 4, centres[h - 1][1] - 4), h);   // left and top edge inside
        EXPECT_NE(HandleAt(r, centres[h - 1][0] + 4, centres[h - 1][1]), h);       // right edge outside
    }
    // The rectangle's own middle lies 20 pixels or more from the handle centres, well outside
    // their 8 x 8 squares, so 0 means no handle.
    EXPECT_EQ(HandleAt(r, 30, 40), 0);
    // Overlapping squares of a small rectangle: the first handle wins.
    EXPECT_EQ(HandleAt(CanvasRect{0, 0, 4, 4}, 1, 1), 1);
    // Handle 1 covers x from -4 up to but not including 4, so x = 5 misses it. Handle 2, centred
    // on (2, 0), and handle 3, centred on (4, 0), both hold the point, and the lower number is
    // returned.
    EXPECT_EQ(HandleAt(CanvasRect{0, 0, 4, 4}, 5, 1), 2);
}

TEST(CanvasLogic, EachHandleMovesItsOwnEdges)
{
    const CanvasRect r{10, 20, 50, 60};
    // The expected edges for a pointer movement of 3 across and 5 down. The two differ so that a
    // handle mixing up the axes fails: corners move two edges, edge middles one.
    const CanvasRect moved[8] = {{13, 25, 50, 60}, {10, 25, 50, 60}, {10, 25, 53, 60}, {13, 20, 50, 60},
                                 {10, 20, 53, 60}, {13, 20, 50, 65}, {10, 20, 50, 65}, {10, 20, 53, 65}};
    for (int h = 1; h <= 8; ++h) {
        CanvasRect m = r;
        MoveHandle(&m, h, 3, 5);
        EXPECT_EQ(m, moved[h - 1]) << h;
    }
    // Dragged across: made proper again, with the crossing recorded.
    CanvasRect crossed{10, 20, 50, 60};
    // The right edge goes from 50 to 0, left of the left edge at 10. Swapping gives 0 to 10, and
    // only the X bit is reported because top and bottom did not cross.
    MoveHandle(&crossed, 8, -50, 0);
    EXPECT_EQ(NormaliseRect(&crossed), ITEM_FLIPPED_X);
    EXPECT_EQ(crossed, (CanvasRect{0, 20, 10, 60}));
    crossed = CanvasRect{10, 20, 50, 60};
    // Left becomes 55 and top 70, past right at 50 and bottom at 60, so both pairs swap and both
    // bits come back.
    MoveHandle(&crossed, 1, 45, 50);
    EXPECT_EQ(NormaliseRect(&crossed), ITEM_FLIPPED_X | ITEM_FLIPPED_Y);
    EXPECT_EQ(crossed, (CanvasRect{50, 60, 55, 70}));
}

TEST(CanvasLogic, ArrowKeysMoveAndShiftArrowsSize)
{
    const CanvasRect r{20, 30, 32, 42};   // 12 x 12
    struct Row {
        CanvasKey key;
        bool shift;
        CanvasRect result;
    };
    // The steps differ, 4 across and 2 down, so a key that takes the wrong axis's step fails.
    // Sizing moves the right or bottom edge and leaves the top-left corner in place.
    const Row rows[] = {
        {CanvasKey::Left, false, {16, 30, 28, 42}},   {CanvasKey::Right, false, {24, 30, 36, 42}},
        {CanvasKey::Up, false, {20, 28, 32, 40}},     {CanvasKey::Down, false, {20, 32, 32, 44}},
        {CanvasKey::Left, true, {20, 30, 28, 42}},    {CanvasKey::Right, true, {20, 30, 36, 42}},
        {CanvasKey::Up, true, {20, 30, 32, 40}},      {CanvasKey::Down, true, {20, 30, 32, 44}},
        {CanvasKey::Other, false, {20, 30, 32, 42}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(KeyedRect(r, row.key, row.shift, 4, 2), row.result) << static_cast<int>(row.key) << row.shift;
    // 12 wide, step 4: 8 wide, and no narrower once not above 10.
    const CanvasRect once = KeyedRect(r, CanvasKey::Left, true, 4, 4);
    EXPECT_EQ(once.right - once.left, 8);
    const CanvasRect twice = KeyedRect(once, CanvasKey::Left, true, 4, 4);
    EXPECT_EQ(twice.right - twice.left, 8);
    const CanvasRect eleven{0, 0, 11, 11};
    // The limit is tested before shrinking, not after: a height of 11 is above 10, so the whole
    // step of 4 is taken and the result, 7, may lie below the limit.
    EXPECT_EQ(KeyedRect(eleven, CanvasKey::Up, true, 4, 4).bottom, 7);

    // Reachable only while it overlaps the client shrunk by 10 pixels.
    const CanvasRect inner = InnerClientRect(100, 80);
    EXPECT_EQ(inner, (CanvasRect{10, 10, 90, 70}));
    // Exclusive right and bottom edges decide these four cases. The first rectangle shares just
    // pixel (10, 10) with the inner one and the last just (89, 69), while those ending at 10 or
    // starting at 90 only touch it and share nothing.
    EXPECT_TRUE(RectsOverlap(CanvasRect{0, 0, 11, 11}, inner));
    EXPECT_FALSE(RectsOverlap(CanvasRect{0, 0, 10, 80}, inner));
    EXPECT_FALSE(RectsOverlap(CanvasRect{90, 0, 100, 80}, inner));
    EXPECT_TRUE(RectsOverlap(CanvasRect{89, 69, 100, 80}, inner));
}

TEST(CanvasLogic, GuideLinesRunFromTheMiddleBothWays)
{
    // The order is part of the result: the middle first, then upwards until 496 would leave the
    // side, then downwards from 176 until -16 would.
    EXPECT_EQ(GuidePositions(480, 64), (std::vector<int>{240, 304, 368, 432, 176, 112, 48}));
    EXPECT_EQ(GuidePositions(100, 50), (std::vector<int>{50}));   // 0 and 100 are not inside
    // The middle of 101 is 50 by integer division. One step up gives 100, still below 101, while
    // one step down gives 0, which is excluded.
    EXPECT_EQ(GuidePositions(101, 50), (std::vector<int>{50, 100}));
    EXPECT_TRUE(GuidePositions(480, 0).empty());
    EXPECT_TRUE(GuidePositions(480, -64).empty());
    // The spacing of 16,000,000,000 does not fit in 32 bits; cut down to them it would turn
    // negative and give no line at all. Kept in 64 bits, it leaves the middle line alone.
    EXPECT_EQ(GuidePositions(480, int64_t(4) * 4000000000LL), (std::vector<int>{240}));
}

TEST(CanvasLogic, PolylinesTakeTheirLinesFromTheEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two polylines: the last one is drawn with line 2, the one before with line 1.
    const float two[][2] = {{10, 10}, {20, 12}, {-1, -1}, {30, 30}, {40, 35}, {50, 41}};
    // Pieces come out last first, but each piece keeps its two ends in list order.
    EXPECT_EQ(PolylineSegments(two, 6, 3), (std::vector<PolylineSegment>{
                                               {40, 35, 50, 41, 2}, {30, 30, 40, 35, 2}, {10, 10, 20, 12, 1}}));
    // A point (0, 5) is skipped: the line runs past it; so are points that
    // are not finite.
    const float skip[][2] = {{10, 10}, {0, 5}, {nan, 7}, {8, inf}, {30, 30}};
    EXPECT_EQ(PolylineSegments(skip, 5, 3), (std::vector<PolylineSegment>{{10, 10, 30, 30, 2}}));
    // Rounded half away from zero; trailing points that cannot be drawn do
    // not start anything.
    const float round[][2] = {{10.5f, 10.49f}, {20.5f, 0.5f}, {-1, -1}, {-3, 4}};
    EXPECT_EQ(PolylineSegments(round, 4, 3), (std::vector<PolylineSegment>{{11, 10, 21, 1, 2}}));
    // Separators step back cyclically over the lines.
    const float four[][2] = {{1, 1}, {2, 2}, {-1, -1}, {3, 3}, {4, 4}, {-1, -1}, {5, 5}, {6, 6},
                             {-1, -1}, {7, 7}, {8, 8}};
    // Four polylines share three lines. Walked from the end they take 2, 1, 0 and then 2 again, so
    // the first polyline in the list ends up with the same line as the last.
    const auto s = PolylineSegments(four, 11, 3);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(s[1].line, 1);
    EXPECT_EQ(s[2].line, 0);
    EXPECT_EQ(s[3].line, 2);
    EXPECT_EQ(PolylineSegments(four, 11, 1).back().line, 0);
    // A line count outside 1..3 draws nothing.
    for (int count : {0, -1, 4, 100})
        EXPECT_TRUE(PolylineSegments(two, 6, count).empty()) << count;
    EXPECT_TRUE(PolylineSegments(nullptr, 6, 3).empty());
}

TEST(CanvasLogic, PictureChecks)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        PictureCheck check;
    };
    // The file is taken by value, so each row of the table patches its own copy and the shared
    // pictures stay unchanged.
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        putLe32(b, at, v);
        return b;
    };
    const std::vector<uint8_t> good = makeBmp(16, 8);
    std::vector<uint8_t> notBm = good;
    notBm[1] = 'A';
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 1);
    const std::vector<uint8_t> grey = kxtest::bmpBytes(16, 8, 8);
    // The patched offsets are BMP header fields: 10 is the pixel offset, 14 the info header's
    // size, 18 the width, 22 the height, 28 the bit count and 46 the colour count. A full palette
    // ends at 54 + 256 * 4 = 1078, so 1077 is one byte too early. Moving the pixels from 54 to 60
    // pushes the end of the last row six bytes past the file.
    const Row rows[] = {
        {"good", good, PictureCheck::Usable},
        {"largest image size", makeBmp(16, 8, 0x2A4000), PictureCheck::Usable},
        {"image size above 2 MB", makeBmp(16, 8, 0x2A4001), PictureCheck::TooLarge},
        {"width 18", with(good, 18, 18), PictureCheck::NotMultipleOf4},
        {"height 6", with(good, 22, 6), PictureCheck::NotMultipleOf4},
        {"width 0", with(good, 18, 0), PictureCheck::Refused},
        {"top-down", with(good, 22, uint32_t(-8)), PictureCheck::Refused},
        {"not BM", notBm, PictureCheck::Refused},
        {"rows cut short", cut, PictureCheck::Refused},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 53), PictureCheck::Refused},
        {"pixels beyond the file", with(good, 10, 60), PictureCheck::Refused},
        {"pixels inside the header", with(good, 10, 20), PictureCheck::Refused},
        {"12 bits", with(good, 28, 12), PictureCheck::Refused},
        {"info header 12 bytes", with(good, 14, 12), PictureCheck::Refused},
        // The palette of an 8-bit picture lies between the headers and the
        // pixels: 256 entries, or as many as the colour count says.
        {"8 bits", grey, PictureCheck::Usable},
        {"8 bits, pixels inside the palette", with(grey, 10, 1077), PictureCheck::Refused},
        {"8 bits, pixels right after the headers", with(grey, 10, 54), PictureCheck::Refused},
        {"8 bits of 16 colours", with(with(grey, 46, 16), 10, 54 + 16 * 4), PictureCheck::Usable},
        {"8 bits of 16 colours, pixels inside them", with(with(grey, 46, 16), 10, 54 + 16 * 4 - 1),
         PictureCheck::Refused},
        {"8 bits of 257 colours", with(grey, 46, 257), PictureCheck::Refused},
        {"24 bits with a colour count", with(good, 46, 16), PictureCheck::Usable},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CheckPictureFile(r.file, nullptr), r.check) << r.name;
    // The table passes null because it needs just the verdict; here the header values are read
    // back as well. The pixel offset of 54 is the 14-byte file header plus the 40-byte info
    // header.
    BmpFields f;
    ASSERT_EQ(CheckPictureFile(good, &f), PictureCheck::Usable);
    EXPECT_EQ(f.width, 16);
    EXPECT_EQ(f.height, 8);
    EXPECT_EQ(f.bitCount, 24);
    EXPECT_EQ(f.pixelOffset, 54u);
}

// Pixel (x, y), top row first, of a checked 24-bit picture.
void pixelAt(const std::vector<uint8_t>& file, int x, int y, uint8_t out[3])
{
    // The function returns void because gtest's ASSERT macros leave it with a bare return. After
    // such a failure `out` is not written.
    BmpFields f;
    ASSERT_EQ(CheckPictureFile(file, &f), PictureCheck::Usable);
    // Rows are padded to a multiple of 4 bytes, so a width of 18 takes 56 bytes rather than 54.
    // They are stored bottom row first, which is why y counts back from the height.
    const size_t stride = (size_t(f.width) * 3 + 3) & ~size_t(3);
    std::memcpy(out, &file[f.pixelOffset + size_t(f.height - 1 - y) * stride + size_t(x) * 3], 3);
}

TEST(CanvasLogic, TurningAPictureAndTakingItsPixelsBack)
{
    // Unequal sides expose a swap of width and height. Both 720 * 3 and 480 * 3 are multiples of
    // 4, so neither orientation has padding and the plain W * 3 offsets below hold.
    const int W = 720, H = 480;
    const std::vector<uint8_t> original = makeBmp(W, H);
    for (int turn : {PICTURE_TURN_CW, PICTURE_TURN_CCW}) {
        std::vector<uint8_t> file = original;
        ASSERT_TRUE(TurnPicture(&file, turn));
        BmpFields f;
        ASSERT_EQ(CheckPictureFile(file, &f), PictureCheck::Usable);
        EXPECT_EQ(f.width, H);
        EXPECT_EQ(f.height, W);
        // Clockwise (x, y) -> (H - 1 - y, x); counter-clockwise (x, y) -> (y, W - 1 - x).
        for (const auto& p : {std::pair<int, int>{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {123, 45}}) {
            // The four corners tell a turn from a mirroring, and the inner point catches errors
            // that leave the corners right. Clockwise, (0, 0) goes to (479, 0); counter-clockwise,
            // it goes to (0, 719).
            const int x = p.first, y = p.second;
            const int X = turn == PICTURE_TURN_CW ? H - 1 - y : y;
            const int Y = turn == PICTURE_TURN_CW ? x : W - 1 - x;
            uint8_t want[3], got[3];
            pixelOf(x, y, want);
            pixelAt(file, X, Y, got);
            EXPECT_EQ(0, std::memcmp(want, got, 3)) << turn << ": " << x << ", " << y;
        }
        // The rows handed on are the file's own, top row first.
        std::vector<uint8_t> rows(size_t(W) * H * 3);
        ASSERT_TRUE(PicturePixels(file, rows.data(), rows.size(), turn));
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(0, std::memcmp(&rows[size_t(y) * W * 3], &original[54 + size_t(H - 1 - y) * W * 3], W * 3))
                << turn << " row " << y;
        // The length must match exactly: one byte too many is refused just like one too few.
        EXPECT_FALSE(PicturePixels(file, rows.data(), rows.size() - 1, turn));
        EXPECT_FALSE(PicturePixels(file, rows.data(), rows.size() + 1, turn));
    }
    // Unturned: the rows as they are, top row first.
    const std::vector<uint8_t> small = makeBmp(20, 8);
    // A width of 20 gives rows of 60 bytes without padding. The first row handed out must be the
    // file's last, at 54 + 7 * 60, and the last one the file's first.
    std::vector<uint8_t> rows(60 * 8);
    ASSERT_TRUE(PicturePixels(small, rows.data(), rows.size(), 0));
    EXPECT_EQ(0, std::memcmp(rows.data(), &small[54 + 7 * 60], 60));
    EXPECT_EQ(0, std::memcmp(&rows[7 * 60], &small[54], 60));
    // Only 3-byte pixels turn.
    std::vector<uint8_t> eight = makeBmp(16, 8);
    // Only the bit count is overwritten, so the refusal comes from a picture that is otherwise
    // laid out as 24-bit. The comparison afterwards shows that nothing was written before
    // refusing.
    putLe32(eight, 28, 8);
    const std::vector<uint8_t> before = eight;
    EXPECT_FALSE(TurnPicture(&eight, PICTURE_TURN_CW));
    EXPECT_EQ(eight, before);
    std::vector<uint8_t> file = original;
    // 0x400 is neither of the two turn values, so even a picture that could be turned must stay as
    // it was.
    EXPECT_FALSE(TurnPicture(&file, 0x400));
    EXPECT_EQ(file, original);
}

}  // namespace
