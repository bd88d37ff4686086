#include "vertex_edit.h"

#include <gtest/gtest.h>

namespace {

// Around a vertex at (100, 100) the reach is x 90..109 and y 91..110.
TEST(VertexEditTest, HitTestWindow)
{
    const std::vector<MarkerTriangle> triangles = {MarkerTriangle{100, 100, 160, 100, 130, 60}};
    const struct {
        int x, y, vertex;
    } cases[] = {
        {100, 100, 1}, {109, 100, 1}, {110, 100, 0},   // right: 9 hits, 10 does not
        {90, 100, 1}, {89, 100, 0},                    // left: 10 hits, 11 does not
        {100, 110, 1}, {100, 111, 0},                  // below: 10 hits, 11 does not
        {100, 91, 1}, {100, 90, 0},                    // above: 9 hits, 10 does not
        {160, 100, 2}, {130, 60, 3}, {130, 80, 0},
    };
    for (const auto& c : cases) {
        int current = -1;
        EXPECT_EQ(HitTestVertex(triangles, c.x, c.y, &current), c.vertex) << c.x << ", " << c.y;
        EXPECT_EQ(current, c.vertex ? 1 : 0) << c.x << ", " << c.y;
    }
}

TEST(VertexEditTest, TheFirstTriangleThenTheLowerVertexWins)
{
    // (54, 50) reaches vertex 1 and 3 of the first triangle and vertex 1 of
    // the second.
    const std::vector<MarkerTriangle> triangles = {MarkerTriangle{50, 50, 200, 200, 56, 50},
                                                   MarkerTriangle{53, 50, 300, 300, 310, 300}};
    int current = 0;
    EXPECT_EQ(HitTestVertex(triangles, 54, 50, &current), 1);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(HitTestVertex(triangles, 305, 300, &current), 2);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(HitTestVertex({}, 54, 50, &current), 0);
    EXPECT_EQ(current, 0);
}

// A 640 x 480 image: the triangle moved as a whole must stay within
// 0..640 x 0..480, the right and bottom edges included.
TEST(VertexEditTest, NudgeBounds)
{
    const int w = 640, h = 480;
    const struct {
        MarkerTriangle triangle;
        int vertex, dx, dy;
        bool moves;
        MarkerTriangle after;
    } cases[] = {
        // Touching the left edge: not further left, even by another vertex.
        {{0, 100, 40, 100, 20, 60}, 2, -1, 0, false, {0, 100, 40, 100, 20, 60}},
        {{0, 100, 40, 100, 20, 60}, 2, 1, 0, true, {0, 100, 41, 100, 20, 60}},
        // Onto the right and bottom edges, not past them.
        {{w - 1, h - 1, w - 30, h - 1, w - 15, h - 20}, 1, 1, 0, true, {w, h - 1, w - 30, h - 1, w - 15, h - 20}},
        {{w, h - 1, w - 30, h - 1, w - 15, h - 20}, 1, 0, 1, true, {w, h, w - 30, h - 1, w - 15, h - 20}},
        {{w, h, w - 30, h - 1, w - 15, h - 20}, 1, 1, 0, false, {w, h, w - 30, h - 1, w - 15, h - 20}},
        {{w, h, w - 30, h - 1, w - 15, h - 20}, 3, 0, 1, false, {w, h, w - 30, h - 1, w - 15, h - 20}},
        // Top edge.
        {{100, 0, 140, 50, 120, 30}, 3, 0, -1, false, {100, 0, 140, 50, 120, 30}},
        // A triangle dragged outside waits until it is back.
        {{-7, 100, 60, 100, 30, 60}, 1, 1, 0, false, {-7, 100, 60, 100, 30, 60}},
        // No step, no vertex.
        {{200, 100, 100, 100, 150, 50}, 1, 0, 0, false, {200, 100, 100, 100, 150, 50}},
        {{200, 100, 100, 100, 150, 50}, 0, 1, 0, false, {200, 100, 100, 100, 150, 50}},
        {{200, 100, 100, 100, 150, 50}, 4, 1, 0, false, {200, 100, 100, 100, 150, 50}},
    };
    for (const auto& c : cases) {
        MarkerTriangle t = c.triangle;
        EXPECT_EQ(NudgeVertex(&t, c.vertex, c.dx, c.dy, w, h), c.moves) << c.triangle.x0 << " v" << c.vertex;
        EXPECT_EQ(t, c.after) << c.triangle.x0 << " v" << c.vertex;
    }
    EXPECT_FALSE(NudgeVertex(nullptr, 1, 1, 0, w, h));
}

TEST(VertexEditTest, DragKeepsTheGrabOffset)
{
    MarkerTriangle t{8, 100, 60, 100, 30, 60};
    int ox = 0, oy = 0;
    DragOffset(t, 1, 17, 103, &ox, &oy);
    EXPECT_EQ(ox, 9);
    EXPECT_EQ(oy, 3);
    DragVertex(&t, 1, 2, 100, ox, oy);     // may leave the image
    EXPECT_EQ(t, (MarkerTriangle{-7, 97, 60, 100, 30, 60}));
}

// Client to image pixels by truncation in single precision, as in a 400 x 225
// view of a 1280 x 720 picture (3.2 image pixels per client pixel).
TEST(VertexEditTest, ClientToImageTruncates)
{
    const struct {
        int value, from, to, expected;
    } cases[] = {
        {10, 400, 1280, 32},
        {399, 400, 1280, 1276},   // 1276.8
        {224, 225, 720, 716},     // 716.8
        {1276, 1280, 400, 398},   // 398.75
        {716, 720, 225, 223},     // 223.75
        {100, 640, 320, 50},
        {-1, 2, 3, -1},           // -1.5: towards zero
        {5, 0, 100, 0},           // no length to scale from
        {5, -3, 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleCoordinate(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << " " << c.to;
}

}  // namespace
