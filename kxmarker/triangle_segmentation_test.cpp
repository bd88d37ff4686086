#include "camera_triangle_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kx::IntPoint;

/* Builds a w x h plane from rows of '#' (255) and '.' (0). */
std::vector<uint8_t> plane(const std::vector<std::string>& rows)
{
    std::vector<uint8_t> p;
    for (const std::string& r : rows)
        for (char c : r)
            p.push_back(c == '#' ? 255 : 0);
    return p;
}

std::vector<std::string> rowsOf(const std::vector<uint8_t>& p, int w)
{
    std::vector<std::string> rows;
    for (size_t y = 0; y * w < p.size(); ++y) {
        std::string r;
        for (int x = 0; x < w; ++x)
            r += p[y * w + x] == 255 ? '#' : (p[y * w + x] == 0 ? '.' : '?');
        rows.push_back(r);
    }
    return rows;
}

/* A filled triangle, optionally with a triangular hole of half its size. */
std::vector<uint8_t> triangleBlob(int w, int h, IntPoint a, IntPoint b, IntPoint c, bool hole)
{
    auto inside = [](IntPoint p, IntPoint q, IntPoint r, float x, float y) {
        const float d1 = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        const float d2 = (r.x - q.x) * (y - q.y) - (r.y - q.y) * (x - q.x);
        const float d3 = (p.x - r.x) * (y - r.y) - (p.y - r.y) * (x - r.x);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
    const float cx = (a.x + b.x + c.x) / 3.0f, cy = (a.y + b.y + c.y) / 3.0f;
    auto half = [&](IntPoint p) {
        return IntPoint{static_cast<int>(cx + 0.5f * (p.x - cx)), static_cast<int>(cy + 0.5f * (p.y - cy))};
    };
    std::vector<uint8_t> p(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(a, b, c, x, y) && !(hole && inside(half(a), half(b), half(c), x, y)))
                p[static_cast<size_t>(y) * w + x] = 255;
    return p;
}

TEST(AdaptiveThreshold, MeanOfTheClippedWindow)
{
    // A ramp of 10 per column: the window mean equals the pixel except at the
    // last column, where the clipped window holds only columns 3 and 4.
    std::vector<uint8_t> p;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            p.push_back(static_cast<uint8_t>(10 * x));
    std::vector<uint8_t> even = p;
    kx::adaptiveThreshold(p.data(), 5, 5, 3);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(rowsOf(p, 5)[y], "....#");
    kx::adaptiveThreshold(even.data(), 5, 5, 4);  // an even window loses 1
    EXPECT_EQ(even, p);

    std::vector<uint8_t> spot(25, 0);
    spot[12] = 100;
    kx::adaptiveThreshold(spot.data(), 5, 5, 3);
    EXPECT_EQ(rowsOf(spot, 5), (std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}));

    std::vector<uint8_t> untouched(25, 7);
    kx::adaptiveThreshold(untouched.data(), 5, 5, 5);  // window not below the height
    EXPECT_EQ(untouched, std::vector<uint8_t>(25, 7));
}

TEST(Erosion, KeepsPixelsWhoseUpperLeftBlockIsSet)
{
    std::vector<uint8_t> p = plane({
        "......",
        ".###..",
        ".###..",
        ".###..",
        "......",
        "......",
    });
    kx::erodePlane(p.data(), 6, 6);
    EXPECT_EQ(rowsOf(p, 6), (std::vector<std::string>{
                                "......",
                                "......",
                                "..##..",
                                "..##..",
                                "......",
                                "......",
                            }));
}

TEST(Dilation, GrowsDownAndRightAndCopiesTheBorder)
{
    std::vector<uint8_t> p = plane({
        ".......",
        ".......",
        ".......",
        "...#...",
        ".......",
        ".......",
        "#......",
    });
    kx::dilatePlane(p.data(), 7, 7, 3);
    // The window of size 2c x 2c with c = 1 reaches up and left, so a set
    // pixel spreads down and right; the border pixel at (0, 6) is not
    // examined and the last row copies row 5.
    EXPECT_EQ(rowsOf(p, 7), (std::vector<std::string>{
                                ".......",
                                ".......",
                                ".......",
                                "...##..",
                                "...##..",
                                ".......",
                                ".......",
                            }));
}

TEST(Flood, FillsTheRegionOfTheFirstDarkPixel)
{
    std::vector<uint8_t> p = plane({
        ".....",
        ".###.",
        ".#.#.",
        ".###.",
        ".....",
    });
    kx::floodFirstDarkRegion(p.data(), 5, 5);
    EXPECT_EQ(rowsOf(p, 5), (std::vector<std::string>{"#####", "#####", "##.##", "#####", "#####"}));
}

TEST(Blobs, LabelsInRasterOrderAndRemovesSmallOnes)
{
    std::vector<uint8_t> p = plane({
        "##..#",
        "#...#",
        "...##",
        "#.#..",
    });
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    ASSERT_EQ(kx::labelPlane(p.data(), 5, 4, labels, counts), 4);
    EXPECT_EQ(labels[0], 1);
    EXPECT_EQ(labels[4], 2);
    EXPECT_EQ(labels[15], 3);
    EXPECT_EQ(labels[17], 4);  // diagonal neighbours are separate blobs
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[2], 4);
    kx::removeSmallBlobs(p.data(), 5, 4, 3);
    EXPECT_EQ(rowsOf(p, 5), (std::vector<std::string>{"....#", "....#", "...##", "....."}));
}

TEST(CropEnlarge, StaysInsideTheImageAtTheFarEdges)
{
    const int w = 10, h = 8;
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(10 * x + y);
    int ow = 0, oh = 0;
    // right = w and bottom = h reach one past the image, as the side windows do.
    const std::vector<uint8_t> out = kx::cropEnlarge(p.data(), w, h, 2, 2, w, h, &ow, &oh);
    EXPECT_EQ(ow, 12);  // trunc(1.5 * 9 + 0.5) = 14, low two bits cleared
    EXPECT_EQ(oh, 8);   // trunc(1.5 * 7 + 0.5) = 11 -> 8
    ASSERT_EQ(out.size(), static_cast<size_t>(ow * oh));
    EXPECT_EQ(out[0], p[2 * w + 2]);
    EXPECT_EQ(out[1], static_cast<uint8_t>(p[2 * w + 2] + 10 / 1.5f));  // column 2 + 1/1.5
    // Column 2 + 11/1.5 = 9.33 lies at or beyond w - 1: column w - 2 with fraction 0.
    EXPECT_EQ(out[11], p[2 * w + 8]);

    EXPECT_TRUE(kx::cropEnlarge(p.data(), w, h, 0, 2, 5, 5, &ow, &oh).empty());  // a bound of 0
    EXPECT_EQ(ow, 0);
}

// The enlarged window is rounded down to a multiple of 4 pixels, so its last
// image rows and columns have no source: they stay clear instead of being
// read from past the enlarged image.
TEST(SideWindow, MapsBackOnlyWhatTheEnlargedWindowHolds)
{
    kx::TrianglePlanes planes;
    planes.width = 64;
    planes.height = 48;
    planes.mask.assign(64 * 48, 255);
    planes.smoothed.assign(64 * 48, 60);
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 34; ++x)
            planes.smoothed[static_cast<size_t>(y) * 64 + x] = 10;  // a dark patch
    // Columns 2..63 (63 wide) enlarge to 92 columns: column 63 maps to 92.
    // Rows 2..47 enlarge to 68 rows: row 47 maps to 68.
    const std::vector<uint8_t> out = kx::sideWindowImage(planes, {2, 2, 64, 48});
    ASSERT_EQ(out.size(), 64u * 48u);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(out[static_cast<size_t>(y) * 64 + 63], 0) << y;
        EXPECT_EQ(out[static_cast<size_t>(y) * 64 + 0], 0) << y;
    }
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(out[47 * 64 + x], 0) << x;
}

TEST(SharpenAndWeightedSum, InteriorOnlyWithAbsoluteProducts)
{
    const int w = 7, h = 7;
    std::vector<uint8_t> flat(static_cast<size_t>(w) * h, 10);
    const std::vector<uint8_t> sharp = kx::sharpenPlane(flat.data(), w, h);
    EXPECT_EQ(sharp[0], 0);
    EXPECT_EQ(sharp[3 * w + 3], 10);  // the kernel sums to 1
    // The absolute value of every product turns the derivative kernel into a
    // sum: 10 * 16 * 6 / 25 = 38.
    const std::vector<uint8_t> sum = kx::weightedAbsoluteSum(flat.data(), w, h);
    EXPECT_EQ(sum[3 * w + 3], 38);
    EXPECT_EQ(sum[1 * w + 3], 0);
    std::vector<uint8_t> bright(static_cast<size_t>(w) * h, 200);
    EXPECT_EQ(kx::weightedAbsoluteSum(bright.data(), w, h)[3 * w + 3], 255);  // capped
}

TEST(Outline, SolidBlobHasOneOutline)
{
    const int w = 80, h = 80;
    const std::vector<uint8_t> blob = triangleBlob(w, h, {10, 70}, {70, 70}, {40, 10}, false);
    kx::Outline o;
    ASSERT_TRUE(kx::traceBlobOutline(blob.data(), w, h, &o));
    EXPECT_GT(o.count, 100);
    EXPECT_LT(o.count, 200);
    EXPECT_NEAR(o.perimeter, 60 + 2 * std::hypot(30.0f, 60.0f), 15.0f);
}

TEST(Outline, BlobWithAHoleIsRejected)
{
    const int w = 120, h = 120;
    const std::vector<uint8_t> blob = triangleBlob(w, h, {10, 110}, {110, 110}, {60, 10}, true);
    kx::Outline o;
    EXPECT_FALSE(kx::traceBlobOutline(blob.data(), w, h, &o));
}

// The outline record holds 800 points; a longer outline is dropped, never
// written past the record.
TEST(Outline, LongOutlineIsDroppedWithinTheRecord)
{
    const int w = 320, h = 320;
    std::vector<uint8_t> blob(static_cast<size_t>(w) * h, 0);
    for (int y = 5; y < 305; ++y)
        for (int x = 5; x < 305; ++x)
            blob[static_cast<size_t>(y) * w + x] = 255;
    kx::Outline o;
    EXPECT_FALSE(kx::traceBlobOutline(blob.data(), w, h, &o));
    std::vector<uint8_t> traced(blob.size(), 0);
    std::vector<IntPoint> points(10);
    EXPECT_GT(kx::traceFrom(blob.data(), w, h, 5, 5, traced.data(), points.data(), 10), 800);
}

// Only outlines of 50 to 800 points count. The outline of a filled w x h
// rectangle is its ring of 2 (w + h) - 4 pixels, each visited once; cutting
// the bottom-right corner pixel off takes one away.
TEST(Outline, CountsOutlinesOf50To800Points)
{
    struct Case {
        int w, h;
        bool cutCorner;
        int points;  // 2 (w + h) - 4, less 1 for the cut corner
    };
    const Case cases[] = {
        {13, 14, true, 49},
        {13, 14, false, 50},
        {201, 201, false, 800},
        {201, 202, true, 801},
    };
    for (const Case& c : cases) {
        const int w = c.w + 10, h = c.h + 10;
        std::vector<uint8_t> blob(static_cast<size_t>(w) * h, 0);
        for (int y = 5; y < 5 + c.h; ++y)
            for (int x = 5; x < 5 + c.w; ++x)
                blob[static_cast<size_t>(y) * w + x] = 255;
        if (c.cutCorner)
            blob[static_cast<size_t>(4 + c.h) * w + 4 + c.w] = 0;
        kx::Outline o;
        const bool counted = 50 <= c.points && c.points <= 800;
        EXPECT_EQ(kx::traceBlobOutline(blob.data(), w, h, &o), counted) << c.points;
        if (counted) {
            EXPECT_EQ(o.count, c.points);
        }
    }
}

TEST(Outline, IsolatedPixelYieldsNothing)
{
    std::vector<uint8_t> p = plane({"...", ".#.", "..."});
    std::vector<uint8_t> traced(9, 0);
    IntPoint points[4];
    EXPECT_EQ(kx::traceFrom(p.data(), 3, 3, 1, 1, traced.data(), points, 4), 0);
}

std::vector<IntPoint> polyline(const std::vector<IntPoint>& corners)
{
    // Closed outline through the corners with unit steps.
    std::vector<IntPoint> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const IntPoint a = corners[i], b = corners[(i + 1) % corners.size()];
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int s = 0; s < steps; ++s)
            out.push_back({a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps});
    }
    return out;
}

TEST(Polygon, TriangleAndSquareKeepTheirCorners)
{
    const std::vector<IntPoint> tri = polyline({{0, 0}, {40, 0}, {0, 40}});
    std::vector<IntPoint> poly;
    ASSERT_TRUE(kx::approximatePolygon(tri.data(), static_cast<int>(tri.size()), 3.0f, &poly));
    ASSERT_EQ(poly.size(), 3u);
    // Starting at the first point of the farthest pair, in outline order.
    EXPECT_EQ(poly[0].x, 40);
    EXPECT_EQ(poly[0].y, 0);
    EXPECT_EQ(poly[1].x, 0);
    EXPECT_EQ(poly[1].y, 40);
    EXPECT_EQ(poly[2].x, 0);
    EXPECT_EQ(poly[2].y, 0);

    // Both diagonals of the square are farthest pairs; the first one found,
    // from (0, 0), starts the output.
    const std::vector<IntPoint> square = polyline({{0, 0}, {30, 0}, {30, 30}, {0, 30}});
    ASSERT_TRUE(kx::approximatePolygon(square.data(), static_cast<int>(square.size()), 2.0f, &poly));
    ASSERT_EQ(poly.size(), 4u);
    const IntPoint corners[4] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(poly[i].x, corners[i].x) << i;
        EXPECT_EQ(poly[i].y, corners[i].y) << i;
    }
}

// An arc is split only at a point farther than epsilon from its chord: the
// flat triangle (0, 0), (30, 0), (15, 3) has its apex 3 from the base, so
// with epsilon 3 it loses the apex and with epsilon 2.9 keeps it.
TEST(Polygon, PointExactlyEpsilonFromTheChordIsNoVertex)
{
    const std::vector<IntPoint> flat = polyline({{0, 0}, {30, 0}, {15, 3}});
    std::vector<IntPoint> poly;
    ASSERT_TRUE(kx::approximatePolygon(flat.data(), static_cast<int>(flat.size()), 3.0f, &poly));
    EXPECT_EQ(poly.size(), 2u);
    ASSERT_TRUE(kx::approximatePolygon(flat.data(), static_cast<int>(flat.size()), 2.9f, &poly));
    EXPECT_EQ(poly.size(), 3u);
}

TEST(Polygon, EpsilonBeyondTheOutlineIsRejected)
{
    const std::vector<IntPoint> tri = polyline({{0, 0}, {40, 0}, {0, 40}});
    std::vector<IntPoint> poly;
    // Farthest pair: (40, 0) and (0, 40), 3200 squared.
    EXPECT_FALSE(kx::approximatePolygon(tri.data(), static_cast<int>(tri.size()), std::sqrt(3200.0f), &poly));
    EXPECT_TRUE(kx::approximatePolygon(tri.data(), static_cast<int>(tri.size()), 56.0f, &poly));
}

// Small outlines of a few points, worked through by hand. The split keeps
// what lies more than epsilon e from its arc's chord; then one pass drops a
// vertex lying within e / sqrt(2) of the chord of its neighbours, only when
// those differ in both x and y and the vertex lies between them (dot >= 0).
TEST(Polygon, SplitTiesAndTheRemovalPass)
{
    struct Case {
        const char* name;
        std::vector<IntPoint> outline;
        float epsilon;
        std::vector<IntPoint> expected;
    };
    const Case cases[] = {
        // Farthest pair (-3, 0)-(3, 0); (2, 2) and (-2, 2) are both 2 from it
        // and the first splits; (-2, 2) is then 8 / sqrt(29) = 1.49 from the
        // chord (2, 2)-(-3, 0), not more than 1.5.
        {"first of two equally far points splits", {{-3, 0}, {3, 0}, {2, 2}, {-2, 2}}, 1.5f,
         {{-3, 0}, {3, 0}, {2, 2}}},
        // (0, 0) between (1, -3) and (2, 4): |cross| 10, span^2 50, so 10 /
        // sqrt(50) = sqrt(2) from their chord, exactly e / sqrt(2) for e 2.
        {"e / sqrt(2) from the neighbours' chord", {{0, 0}, {2, 4}, {100, 0}, {1, -3}}, 2.0f,
         {{2, 4}, {100, 0}, {1, -3}}},
        {"just beyond e / sqrt(2)", {{0, 0}, {2, 4}, {100, 0}, {1, -3}}, 1.9f,
         {{0, 0}, {2, 4}, {100, 0}, {1, -3}}},
        // (0, 0) 1 from the chord of (1, -3) and (1, 4), which share a column;
        // transposed, a row.
        {"neighbours in one column", {{0, 0}, {1, 4}, {100, 0}, {1, -3}}, 2.0f,
         {{0, 0}, {1, 4}, {100, 0}, {1, -3}}},
        {"neighbours in one row", {{0, 0}, {4, 1}, {0, 100}, {-3, 1}}, 2.0f,
         {{0, 0}, {4, 1}, {0, 100}, {-3, 1}}},
        // The spike tip (15, 0) is 15 / sqrt(101) = 1.49 from the chord of
        // (0, 0) and (10, 1) but beyond them: (10 - 15, 1) . (15, 0) < 0.
        {"spike tip", {{15, 0}, {10, 1}, {0, 20}, {0, 0}}, 2.5f, {{15, 0}, {10, 1}, {0, 20}, {0, 0}}},
        // The pass reaches the last vertex: (-3, -4) is 12 / sqrt(452) = 0.56
        // from the chord of (-4, -6) and (10, 10), the first vertex.
        {"last vertex", {{10, 10}, {-2, -10}, {-4, -6}, {-3, -4}}, 1.0f, {{10, 10}, {-2, -10}, {-4, -6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IntPoint> poly;
        ASSERT_TRUE(kx::approximatePolygon(c.outline.data(), static_cast<int>(c.outline.size()), c.epsilon, &poly));
        ASSERT_EQ(poly.size(), c.expected.size());
        for (size_t i = 0; i < poly.size(); ++i) {
            EXPECT_EQ(poly[i].x, c.expected[i].x) << i;
            EXPECT_EQ(poly[i].y, c.expected[i].y) << i;
        }
    }
}

kx::Outline outlineOf(const std::vector<IntPoint>& points)
{
    kx::Outline o;
    for (const IntPoint& p : points)
        o.points[o.count++] = p;
    return o;
}

TEST(FlatRun, FrontCameraRejectsAFlatApexRow)
{
    // Vertices with |y0 - y1| <= 30: the apex row y2 is the reference.
    const IntPoint tri[3] = {{0, 100}, {50, 100}, {25, 10}};
    std::vector<IntPoint> points;
    for (int x = 10; x < 38; ++x)
        points.push_back({x, 10});  // 28 points on the reference row
    EXPECT_FALSE(kx::passesFlatRun(outlineOf(points), tri, false));
    points.pop_back();  // 27 points are not a run
    EXPECT_TRUE(kx::passesFlatRun(outlineOf(points), tri, false));
    std::vector<IntPoint> endingAtVertex;
    for (int x = -2; x <= 25; ++x)
        endingAtVertex.push_back({x, 11});  // a run whose far end is a vertex's x
    EXPECT_TRUE(kx::passesFlatRun(outlineOf(endingAtVertex), tri, false));
}

// The reference row of the front/rear check: y2 when the first two vertices
// lie within 30 rows of each other, else y0 when the last two do, else y1;
// points within one row of it count.
TEST(FlatRun, FrontCameraReferenceRow)
{
    struct Case {
        const char* name;
        IntPoint tri[3];
        int runRow;  // row of a 28-point run at x 10..37, away from every vertex's x
        bool passes;
    };
    const Case cases[] = {
        {"y0, y1 30 apart: y2", {{0, 100}, {50, 70}, {25, 10}}, 10, false},
        {"y0, y1 30 apart: not y1", {{0, 100}, {50, 70}, {25, 10}}, 70, true},
        {"y1, y2 30 apart: y0", {{0, 100}, {50, 69}, {25, 39}}, 100, false},
        {"y1, y2 30 apart: not y1", {{0, 100}, {50, 69}, {25, 39}}, 69, true},
        {"neither: y1", {{0, 100}, {50, 69}, {25, 38}}, 69, false},
        {"two rows off", {{0, 100}, {50, 100}, {25, 10}}, 12, true},
        {"one row off", {{0, 100}, {50, 100}, {25, 10}}, 9, false},
    };
    for (const Case& c : cases) {
        std::vector<IntPoint> run;
        for (int x = 10; x < 38; ++x)
            run.push_back({x, c.runRow});
        EXPECT_EQ(kx::passesFlatRun(outlineOf(run), c.tri, false), c.passes) << c.name;
    }
}

TEST(FlatRun, SideCameraCountsEitherSideOfTheFirstVertex)
{
    const IntPoint tri[3] = {{50, 20}, {20, 90}, {90, 80}};
    std::vector<IntPoint> right, left;
    for (int i = 0; i < 28; ++i) {
        right.push_back({50 + i, 21});
        left.push_back({49 - i, 19});
    }
    EXPECT_FALSE(kx::passesFlatRun(outlineOf(right), tri, true));
    EXPECT_FALSE(kx::passesFlatRun(outlineOf(left), tri, true));
    right.pop_back();
    EXPECT_TRUE(kx::passesFlatRun(outlineOf(right), tri, true));
    std::vector<IntPoint> twoRowsOff;
    for (int i = 0; i < 28; ++i)
        twoRowsOff.push_back({50 + i, 22});
    EXPECT_TRUE(kx::passesFlatRun(outlineOf(twoRowsOff), tri, true));
}

TEST(TriangleTest, FrontRearHalvesSplitAt640)
{
    struct Case {
        const char* name;
        IntPoint tri[3];
        bool expected;
    };
    const Case cases[] = {
        // Left half: the tip points left, the inner edge is upright.
        {"left tip", {{100, 400}, {160, 340}, {160, 460}}, true},
        {"left tip, any order", {{160, 460}, {100, 400}, {160, 340}}, true},
        {"left, flat top pointing down", {{100, 340}, {220, 340}, {160, 460}}, false},
        // Right half, the mirror image.
        {"right tip", {{1180, 400}, {1120, 340}, {1120, 460}}, true},
        {"right, flat top pointing down", {{1060, 340}, {1180, 340}, {1120, 460}}, true},
        {"right, tip pointing left", {{1060, 400}, {1120, 340}, {1120, 460}}, false},
        // One vertex beyond 640 moves the triangle to the right-half rules.
        {"left tip crossing 640", {{590, 400}, {650, 340}, {650, 460}}, false},
        {"too small", {{100, 400}, {112, 390}, {112, 410}}, false},
        // Left half with the upper corner second by x: only |U P2| - |U L| <= 70
        // (here -120.7); with the upper corner first its absolute value (95.8).
        {"left, lower corner far right", {{300, 360}, {160, 300}, {150, 330}}, true},
        {"left, lower corner far below", {{300, 300}, {290, 500}, {200, 330}}, false},
        // Equal x keeps the given order, and the first of the two is P0.
        {"left, upper corner first at equal x", {{300, 300}, {300, 500}, {200, 330}}, false},
        {"left, lower corner first at equal x", {{300, 500}, {300, 300}, {200, 330}}, true},
        // Equal y: P0 is the upper one; as L, (170, 300) sees the tip at 104 deg.
        {"left, corners on one row", {{200, 300}, {170, 300}, {160, 340}}, false},
        // Tip to U 84.3 deg above the horizontal, below 90.
        {"left, steep edge to U", {{150, 420}, {110, 300}, {100, 400}}, true},
        {"rightmost at 640, left rules", {{580, 400}, {640, 340}, {640, 460}}, true},
        // Right half, L (1000, 500). U 88.6 deg above L (|LU| 80.0); P0 at 65.0
        // deg up, 0.5 and 1.5 deg down, or 25 px straight right.
        {"right, tip 65 deg up", {{1042, 410}, {1002, 420}, {1000, 500}}, true},
        {"right, tip 0.5 deg down", {{1115, 501}, {1002, 420}, {1000, 500}}, true},
        {"right, tip 1.5 deg down", {{1115, 503}, {1002, 420}, {1000, 500}}, false},
        {"right, tip 25 px away", {{1025, 500}, {1002, 420}, {1000, 500}}, true},
        // |LU| 120.0 - |U P0| 52.0 = 68.0, within 70.
        {"right, long inner edge", {{1050, 400}, {1002, 380}, {1000, 500}}, true},
        // L to U 55.2 and 124.8 deg above the horizontal, inside (50, 130).
        {"right, U 55 deg", {{1100, 480}, {1057, 418}, {1000, 500}}, true},
        {"right, U 125 deg", {{1100, 480}, {1000, 500}, {943, 418}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::frontRearTriangleTest(c.tri), c.expected) << c.name;
}

TEST(TriangleTest, SideCameraLimitsDependOnCameraAndHalf)
{
    // The rear marker as the left camera sees it: longest side from upper
    // right to lower left, apex up and left of it.
    const IntPoint leftHalf[3] = {{178, 341}, {216, 303}, {182, 385}};
    EXPECT_TRUE(kx::sideTriangleTest(leftHalf, CAMERA_LEFT));
    // Larger (longest side 124 px): beyond the left camera's 100 for its left
    // half, within the right camera's 180.
    const IntPoint bigger[3] = {{178, 341}, {231, 288}, {184, 403}};
    EXPECT_FALSE(kx::sideTriangleTest(bigger, CAMERA_LEFT));
    EXPECT_TRUE(kx::sideTriangleTest(bigger, CAMERA_RIGHT));
    // Apex below the longest side.
    const IntPoint flipped[3] = {{178, 341}, {140, 379}, {182, 385}};
    EXPECT_FALSE(kx::sideTriangleTest(flipped, CAMERA_LEFT));
}

// The search of one image half: a triangle of the expected shape is found; the
// same triangle with a hole is rejected, its hole edge being a second outline.
TEST(SearchHalf, HoleRejectsAnOtherwiseGoodTriangle)
{
    const int w = 1280, h = 720;
    for (bool hole : {false, true}) {
        const std::vector<uint8_t> half = triangleBlob(w, h, {100, 400}, {200, 300}, {200, 500}, hole);
        kx::MarkerList list{};
        EXPECT_EQ(kx::searchHalf(half.data(), w, h, CAMERA_FRONT, false, &list), !hole);
        EXPECT_EQ(list.count, hole ? 0 : 1);
    }
}

// A right isosceles triangle with legs of m + 1 pixels along the axes, the
// right angle at (ax, ay) and the legs running sx and sy from it. Its outline
// takes m steps along each leg and m diagonal steps along the hypotenuse, 3m
// points; cutting the right-angle pixel, and then the pixel at the end of the
// x leg, each turns two steps into one.
std::vector<uint8_t> rightTriangle(int w, int h, IntPoint a, int sx, int sy, int m, int cuts)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h, 0);
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i + j <= m; ++i)
            p[static_cast<size_t>(a.y + sy * j) * w + a.x + sx * i] = 255;
    if (cuts >= 1)
        p[static_cast<size_t>(a.y) * w + a.x] = 0;
    if (cuts >= 2)
        p[static_cast<size_t>(a.y) * w + a.x + sx * m] = 0;
    return p;
}

// The outline limits of the search: front and rear cameras 91..449 points,
// side cameras 51..359. Front: right angle bottom right, the tip pointing
// left (the left-half marker); side: right angle top left, the long side
// from upper right to lower left (the right camera's left half, whose
// longest side may reach 180, here 120 sqrt(2) = 169.7).
TEST(SearchHalf, OutlinePointLimits)
{
    const int w = 1280, h = 720;
    struct Case {
        int camera;
        int m, cuts;  // 3m - cuts points
        bool found;
    };
    const Case cases[] = {
        {CAMERA_FRONT, 30, 0, false},  // 90
        {CAMERA_FRONT, 31, 2, true},   // 91
        {CAMERA_FRONT, 150, 1, true},  // 449
        {CAMERA_FRONT, 150, 0, false}, // 450
        {CAMERA_RIGHT, 17, 1, false},  // 50
        {CAMERA_RIGHT, 17, 0, true},   // 51
        {CAMERA_RIGHT, 120, 1, true},  // 359
        {CAMERA_RIGHT, 120, 0, false}, // 360
    };
    for (const Case& c : cases) {
        const bool side = c.camera == CAMERA_RIGHT;
        SCOPED_TRACE(3 * c.m - c.cuts);
        const std::vector<uint8_t> blob = side ? rightTriangle(w, h, {200, 200}, 1, 1, c.m, c.cuts)
                                               : rightTriangle(w, h, {400, 300}, -1, -1, c.m, c.cuts);
        kx::Outline o;
        ASSERT_TRUE(kx::traceBlobOutline(blob.data(), w, h, &o));
        EXPECT_EQ(o.count, 3 * c.m - c.cuts);
        kx::MarkerList list{};
        EXPECT_EQ(kx::searchHalf(blob.data(), w, h, c.camera, side, &list), c.found);
    }
}

// Side cameras also want an outline shorter than 430: two triangles of
// fewer than 359 outline points on either side of it. Each is drawn as its
// largest 4-connected blob (a tip pixel joined only by its corner is a blob
// of its own), and its perimeter is the closed polyline length through the
// traced points.
TEST(SearchHalf, SidePerimeterBelow430)
{
    const int w = 640, h = 600;
    struct Case {
        IntPoint a, u, l;
        bool found;
    };
    const Case cases[] = {
        {{236, 368}, {341, 283}, {300, 450}, true},   // 352 points, 429.87
        {{245, 370}, {368, 300}, {300, 450}, false},  // 351 points, 430.12
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = triangleBlob(w, h, c.a, c.u, c.l, false);
        std::vector<uint16_t> labels;
        std::vector<int> counts;
        const int n = kx::labelPlane(blob.data(), w, h, labels, counts);
        const int largest = static_cast<int>(std::max_element(counts.begin() + 1, counts.begin() + n + 1) - counts.begin());
        for (size_t i = 0; i < blob.size(); ++i)
            blob[i] = labels[i] == largest ? 255 : 0;
        kx::Outline o;
        ASSERT_TRUE(kx::traceBlobOutline(blob.data(), w, h, &o));
        float perimeter = 0.0f;
        for (int i = 0; i < o.count; ++i) {
            const IntPoint p = o.points[i], q = o.points[(i + 1) % o.count];
            perimeter += std::hypot(static_cast<float>(q.x - p.x), static_cast<float>(q.y - p.y));
        }
        EXPECT_LE(o.count, 359);
        EXPECT_EQ(perimeter < 430.0f, c.found);
        kx::MarkerList list{};
        EXPECT_EQ(kx::searchHalf(blob.data(), w, h, CAMERA_RIGHT, true, &list), c.found) << perimeter;
    }
}

// Blobs of equal size are tried in label order: of two copies of a good
// triangle the one starting higher in the image is taken.
TEST(SearchHalf, EqualBlobsLowestLabelFirst)
{
    const int w = 1280, h = 720;
    std::vector<uint8_t> half = triangleBlob(w, h, {100, 400}, {200, 300}, {200, 500}, false);
    const std::vector<uint8_t> lower = triangleBlob(w, h, {400, 410}, {500, 310}, {500, 510}, false);
    for (size_t i = 0; i < half.size(); ++i)
        half[i] |= lower[i];
    kx::MarkerList list{};
    ASSERT_TRUE(kx::searchHalf(half.data(), w, h, CAMERA_FRONT, false, &list));
    ASSERT_EQ(list.count, 1);
    for (const IntPoint& corner : list.corners[0])
        EXPECT_LE(corner.x, 200) << corner.x << "," << corner.y;
}

}  // namespace
