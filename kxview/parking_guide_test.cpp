#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

#include "kxview.h"
#include "synth_rig.h"

namespace {

KxPgsParam straightRecord()
{
    KxPgsParam p{};
    p.tread = 2500;
    p.wheelBase = 3000;
    p.carLength = 5000;
    p.steps = 81;
    p.pointsPerStep = 100;
    for (int i = 0; i < 3; ++i)
        p.lines[i].distance = 1000 * (i + 1);
    return p;
}

struct Segment {
    std::vector<float> right;   // (x, y) pairs, near to far
    std::vector<float> left;    // near to far (stored far to near)
};

// Splits a step's output into its segments, checking the separators.
std::vector<Segment> segments(const KxPgsParam& p, const std::vector<float>& out)
{
    std::vector<Segment> result;
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        const int n = (p.lines[k].pointCount - (k < 2 ? 1 : 0)) / 2;
        Segment s;
        s.right.assign(out.begin() + pos, out.begin() + pos + 2 * n);
        pos += 2 * n;
        for (int i = n - 1; i >= 0; --i) {
            s.left.push_back(out[pos + 2 * i]);
            s.left.push_back(out[pos + 2 * i + 1]);
        }
        pos += 2 * n;
        if (k < 2) {
            EXPECT_EQ(out[pos], -1.0f);
            EXPECT_EQ(out[pos + 1], -1.0f);
            pos += 2;
        }
        result.push_back(s);
    }
    EXPECT_EQ(pos, 2 * static_cast<size_t>(p.pointsPerStep));
    return result;
}

}  // namespace

TEST(ParkingGuide, StraightLinesOfTheExample)
{
    KxPgsParam p = straightRecord();
    std::vector<float> out(200, 12345.0f);
    ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
    EXPECT_EQ(p.pointsPerStep, 100);
    EXPECT_EQ(p.lineCount, 3);
    EXPECT_EQ(p.lines[0].pointCount, 39);
    EXPECT_EQ(p.lines[1].pointCount, 25);
    EXPECT_EQ(p.lines[2].pointCount, 36);

    // Segment 0: 19 points per side, (1250, -2500) .. (1250, -3500), then back
    // on the left, then the separator.
    EXPECT_EQ(out[0], 1250.0f);
    EXPECT_EQ(out[1], -2500.0f);
    EXPECT_EQ(out[2 * 18], 1250.0f);
    EXPECT_EQ(out[2 * 18 + 1], -3500.0f);
    EXPECT_EQ(out[2 * 19], -1250.0f);
    EXPECT_EQ(out[2 * 19 + 1], -3500.0f);
    EXPECT_EQ(out[2 * 37], -1250.0f);
    EXPECT_EQ(out[2 * 37 + 1], -2500.0f);
    EXPECT_EQ(out[2 * 38], -1.0f);
    EXPECT_EQ(out[2 * 38 + 1], -1.0f);

    const std::vector<Segment> seg = segments(p, out);
    const float spans[3][2] = {{-2500, -3500}, {-3500, -4500}, {-4500, -5500}};
    const size_t perSide[3] = {19, 12, 18};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(seg[k].right.size(), 2 * perSide[k]);
        const size_t n = perSide[k];
        for (size_t i = 0; i < n; ++i) {
            const float y = spans[k][0] + (spans[k][1] - spans[k][0]) * static_cast<float>(i) / (n - 1);
            EXPECT_EQ(seg[k].right[2 * i], 1250.0f);
            EXPECT_EQ(seg[k].left[2 * i], -1250.0f);
            EXPECT_NEAR(seg[k].right[2 * i + 1], y, 1e-3f);
            EXPECT_EQ(seg[k].left[2 * i + 1], seg[k].right[2 * i + 1]);
        }
        EXPECT_EQ(seg[k].right[1], spans[k][0]);
        EXPECT_EQ(seg[k].right[2 * n - 1], spans[k][1]);
    }
    EXPECT_EQ(out[198], -1250.0f) << "the last pair is the left line's near point of segment 2";
    EXPECT_EQ(out[199], -4500.0f);
}

TEST(ParkingGuide, ArcsKeepTheirRadiusAndSegmentsJoin)
{
    for (int steer : {-40, -17, -1, 1, 5, 40}) {
        SCOPED_TRACE(steer);
        KxPgsParam p = straightRecord();
        p.rearOverhang = 900;
        p.tread = 1600;
        p.wheelBase = 2800;
        p.carLength = 4800;
        p.steerAngle = steer;
        std::vector<float> out(200);
        ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
        const double R = 2800.0 / std::tan(-(steer * 0.017453292519943295));
        EXPECT_NEAR(p.turnRadius, R, std::fabs(R) * 1e-5);
        const double C = 1400.0 + 900.0;
        const std::vector<Segment> seg = segments(p, out);
        for (const auto& side : {std::make_pair(&Segment::right, 800.0), std::make_pair(&Segment::left, -800.0)}) {
            const double radius = std::fabs(side.second - R);
            for (int k = 0; k < 3; ++k) {
                const std::vector<float>& pts = seg[k].*(side.first);
                for (size_t i = 0; i < pts.size(); i += 2) {
                    // The points are mirrored to negative y: the centre is (R, -C).
                    const double d = std::hypot(pts[i] - R, pts[i + 1] + C);
                    EXPECT_NEAR(d, radius, radius * 2e-6 + 0.05) << k << " " << i;
                }
                if (k > 0) {
                    const std::vector<float>& prev = seg[k - 1].*(side.first);
                    EXPECT_NEAR(pts[0], prev[prev.size() - 2], 0.05);
                    EXPECT_NEAR(pts[1], prev[prev.size() - 1], 0.05);
                }
            }
        }
        // The lines run behind the car and bend towards the turning centre.
        EXPECT_LT(seg[2].right.back(), -3000.0f);
        EXPECT_EQ(seg[2].right[seg[2].right.size() - 2] < 800.0f, R < 0.0) << R;
    }
}

TEST(ParkingGuide, PointBudgets)
{
    struct Case {
        int wanted, written, first, second, third;
    };
    const Case cases[] = {{100, 100, 19, 12, 18}, {99, 98, 19, 11, 18}, {2, 2, 0, 0, 0}, {3, 2, 0, 0, 0},
                          {4, 4, 0, 0, 1},        {8, 8, 1, 0, 2},      {12, 12, 2, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        KxPgsParam p = straightRecord();
        p.pointsPerStep = c.wanted;
        std::vector<float> out(2 * 100 + 2, 777.0f);
        ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
        EXPECT_EQ(p.pointsPerStep, c.written);
        EXPECT_EQ(p.lines[0].pointCount, 2 * c.first + 1);
        EXPECT_EQ(p.lines[1].pointCount, 2 * c.second + 1);
        EXPECT_EQ(p.lines[2].pointCount, 2 * c.third);
        for (int i = 0; i < 2 * c.written; ++i)
            EXPECT_TRUE(std::isfinite(out[i])) << i << ": a one-point segment must not divide by zero";
        EXPECT_EQ(out[2 * c.written], 777.0f) << "nothing beyond the points written";
    }
    // A one-point side sits at its segment's start.
    KxPgsParam p = straightRecord();
    p.pointsPerStep = 8;
    std::vector<float> out(16);
    ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
    EXPECT_EQ(out[0], 1250.0f);
    EXPECT_EQ(out[1], -2500.0f);
    p.steerAngle = 10;
    p.pointsPerStep = 8;
    ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(ParkingGuide, RefusedArguments)
{
    std::vector<float> out(2 * 120, 5.0f);
    EXPECT_EQ(kxGetPGSWorldPoints(nullptr, out.data()), -5);
    KxPgsParam p = straightRecord();
    EXPECT_EQ(kxGetPGSWorldPoints(&p, nullptr), -5);
    for (int wanted : {-5, 0, 1, 101, 1000000}) {
        KxPgsParam q = straightRecord();
        q.pointsPerStep = wanted;
        EXPECT_EQ(kxGetPGSWorldPoints(&q, out.data()), -1) << wanted;
        EXPECT_EQ(q.pointsPerStep, wanted);
        EXPECT_EQ(out[0], 5.0f);
    }
}

// A turn whose lines have no arc gives no points: a wheel base of 0 makes
// the turning radius 0 (before, point 0 came back as no number with code
// 0), and a radius at a guide line's own x (1000 mm at 45 degrees with a
// 2000 mm tread) starts that line's arc at an infinite angle. Nothing is
// written, in the output or the record; a straight step needs no radius.
TEST(ParkingGuide, TurnsWithoutAnArcAreRefused)
{
    struct Case {
        const char* what;
        int wheelBase, tread, steer;
    };
    const Case cases[] = {
        {"wheel base 0, 15 degrees", 0, 2500, 15},
        {"wheel base 0, -40 degrees", 0, 2500, -40},
        {"wheel base 0, 1 degree", 0, 2500, 1},
        {"radius at the left line", 1000, 2000, 45},
        {"radius at the right line", 1000, 2000, -45},
    };
    for (const Case& c : cases) {
        KxPgsParam p = straightRecord();
        p.wheelBase = c.wheelBase;
        p.tread = c.tread;
        p.steerAngle = c.steer;
        const KxPgsParam before = p;
        std::vector<float> out(200, 5.0f);
        EXPECT_EQ(kxGetPGSWorldPoints(&p, out.data()), -1) << c.what;
        EXPECT_EQ(std::memcmp(&before, &p, sizeof(p)), 0) << c.what;
        EXPECT_EQ(out, std::vector<float>(200, 5.0f)) << c.what;
    }
    KxPgsParam straight = straightRecord();
    straight.wheelBase = 0;
    std::vector<float> out(200, 5.0f);
    ASSERT_EQ(kxGetPGSWorldPoints(&straight, out.data()), 0);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(ParkingGuide, DistancesAreSigned)
{
    // A distance stored as 0xFFFFFC18 in a file reads -1000: the segment runs
    // forwards by 1 m, not 4 billion mm backwards.
    KxPgsParam p = straightRecord();
    p.lines[0].distance = -1000;
    std::vector<float> out(200);
    ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
    EXPECT_EQ(p.segEnd, 3000.0f);
    EXPECT_EQ(out[1], -2500.0f);
    EXPECT_EQ(out[2 * 18 + 1], -1500.0f);
    // Segment 1 starts where segment 0 ended.
    EXPECT_EQ(out[2 * 39 + 1], -1500.0f);
}

TEST(ParkingGuide, PackingMiddleStepOrAll)
{
    KxPgsParam p = straightRecord();
    p.steps = 3;
    p.pointsPerStep = 2;
    std::vector<float> world = {12.5f, -7.5f, -1, -1, 0.49f, -0.5f, 32767.4f, -32768.4f, 40000.0f, 1e30f};
    world.resize(12, 0.0f);
    world[10] = std::nanf("");
    std::vector<float> image(12, 3.0f);
    p.worldPoints = world.data();
    p.imagePoints = image.data();

    std::vector<uint8_t> dst(64, 0xCC);
    int length = -7;
    kxMakeBinPGS(&p, dst.data(), &length, 0, 0);
    ASSERT_EQ(length, 8);
    // Step 1: (0.49, -0.5) -> (0, -1); (32767.4, -32768.4) -> (32767, -32768).
    const uint8_t middle[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
    EXPECT_EQ(0, std::memcmp(dst.data(), middle, 8));
    EXPECT_EQ(dst[8], 0xCC);

    kxMakeBinPGS(&p, dst.data(), &length, 0, 1);
    ASSERT_EQ(length, 24);
    const uint8_t firstStep[8] = {13, 0, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(dst.data(), firstStep, 8));
    // 40000 keeps its low 16 bits (0x9C40); values beyond int32 and NaN become 0.
    const uint8_t lastStep[8] = {0x40, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(dst.data() + 16, lastStep, 8));

    kxMakeBinPGS(&p, dst.data(), nullptr, 1, 0);
    EXPECT_EQ(dst[0], 3);

    // Refusals write nothing and report 0 bytes.
    std::fill(dst.begin(), dst.end(), 0xCC);
    kxMakeBinPGS(nullptr, dst.data(), &length, 0, 0);
    EXPECT_EQ(length, 0);
    length = 9;
    kxMakeBinPGS(&p, nullptr, &length, 0, 0);
    EXPECT_EQ(length, 0);
    p.worldPoints = nullptr;
    kxMakeBinPGS(&p, dst.data(), &length, 0, 1);
    EXPECT_EQ(length, 0);
    p.worldPoints = world.data();
    p.steps = 0;
    kxMakeBinPGS(&p, dst.data(), &length, 0, 1);
    EXPECT_EQ(length, 0);
    p.steps = 3;
    p.pointsPerStep = 101;
    kxMakeBinPGS(&p, dst.data(), &length, 0, 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(dst[0], 0xCC);
}

TEST(ParkingGuide, PackingEightyOneSteps)
{
    KxPgsParam p = straightRecord();
    std::vector<float> world(81 * 100 * 2);
    p.worldPoints = world.data();
    for (int i = 0; i < 81; ++i) {
        p.steerAngle = i - 40;
        p.pointsPerStep = 100;
        ASSERT_EQ(kxGetPGSWorldPoints(&p, world.data() + 2 * 100 * i), 0);
    }
    std::vector<uint8_t> dst(81 * 400);
    int length = 0;
    kxMakeBinPGS(&p, dst.data(), &length, 0, 0);
    EXPECT_EQ(length, 400);
    // Step 40 is the straight one: its first point is (1250, -2500).
    EXPECT_EQ(dst[0] | dst[1] << 8, 1250);
    EXPECT_EQ(static_cast<int16_t>(dst[2] | dst[3] << 8), -2500);
    kxMakeBinPGS(&p, dst.data(), &length, 0, 1);
    EXPECT_EQ(length, 81 * 400);
}

TEST(ParkingGuide, ProjectionIntoTheRigsRearCamera)
{
    // The synthetic rig projects with its own double-precision model: its
    // ground frame has the car's rear at positive y, where the guide points
    // are turned back to.
    kxrig::Options options;
    options.supersample = 1;
    const kxrig::Rig rig = kxrig::makeRig(options);
    const kxrig::Camera& rear = rig.cameras[1];
    KxCameraParam camera = rear.param;

    for (int steer : {0, -25, 30}) {
        SCOPED_TRACE(steer);
        KxPgsParam p = straightRecord();
        p.tread = 1600;
        p.wheelBase = 2800;
        p.carLength = 4600;
        p.rearOverhang = 0;
        p.steerAngle = steer;
        std::vector<float> world(200), image(200, 0.0f);
        ASSERT_EQ(kxGetPGSWorldPoints(&p, world.data()), 0);
        const std::vector<float> before = world;
        ASSERT_EQ(kxGetPGSWorldToImage(&camera, world.data(), image.data(), p.pointsPerStep), 0);
        EXPECT_EQ(world, before) << "the world points are left as they were";
        int projected = 0;
        for (int i = 0; i < p.pointsPerStep; ++i) {
            const float wx = world[2 * i], wy = world[2 * i + 1];
            if (wx == -1.0f && wy == -1.0f) {
                EXPECT_EQ(image[2 * i], -1.0f);
                EXPECT_EQ(image[2 * i + 1], -1.0f);
                continue;
            }
            double x = 0, y = 0;
            ASSERT_TRUE(kxrig::projectGround(rear, wx, -wy, &x, &y)) << i;
            EXPECT_NEAR(image[2 * i], x, 0.05) << i;
            EXPECT_NEAR(image[2 * i + 1], y, 0.05) << i;
            EXPECT_TRUE(0.0 <= x && x < 1280.0 && 0.0 <= y && y < 720.0) << "the rear camera sees the lines";
            ++projected;
        }
        EXPECT_EQ(projected, 98);
    }
}

// A camera value or guide point that is not a finite number gives no
// pixels: -1, nothing written (before, NaN pixels came back with code 0).
TEST(ParkingGuide, ProjectionRefusesNumbersThatAreNotFinite)
{
    kxrig::Options options;
    options.supersample = 1;
    const kxrig::Rig rig = kxrig::makeRig(options);
    const KxCameraParam rear = rig.cameras[1].param;
    const float world[6] = {1250.0f, -2500.0f, -1.0f, -1.0f, -1250.0f, -3000.0f};
    struct Case {
        const char* what;
        void (*spoil)(KxCameraParam&, float*);
    };
    const Case cases[] = {
        {"mu NaN", [](KxCameraParam& c, float*) { c.mu = NAN; }},
        {"cx +infinity", [](KxCameraParam& c, float*) { c.cx = INFINITY; }},
        {"k[1] NaN", [](KxCameraParam& c, float*) { c.k[1] = NAN; }},
        {"CamHeight NaN", [](KxCameraParam& c, float*) { c.CamHeight = NAN; }},
        {"TiltAngle -infinity", [](KxCameraParam& c, float*) { c.TiltAngle = -INFINITY; }},
        {"worldOriginX NaN", [](KxCameraParam& c, float*) { c.worldOriginX = NAN; }},
        {"point x NaN", [](KxCameraParam&, float* w) { w[0] = NAN; }},
        {"point y +infinity", [](KxCameraParam&, float* w) { w[5] = INFINITY; }},
    };
    for (const Case& c : cases) {
        KxCameraParam camera = rear;
        float points[6];
        std::memcpy(points, world, sizeof(points));
        c.spoil(camera, points);
        float image[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(kxGetPGSWorldToImage(&camera, points, image, 3), -1) << c.what;
        for (float v : image)
            EXPECT_EQ(v, 7.0f) << c.what;
    }
    KxCameraParam camera = rear;
    float points[6];
    std::memcpy(points, world, sizeof(points));
    float image[6] = {};
    ASSERT_EQ(kxGetPGSWorldToImage(&camera, points, image, 3), 0);
    for (float v : image)
        EXPECT_TRUE(std::isfinite(v));
}

// Finite camera values whose pixels are not finite numbers give no pixels
// either: -1 and the caller's buffer as it was, also when only the last
// point of a long run has none (before, infinite pixels came back with code
// 0, and a long run wrote its points as it went).
TEST(ParkingGuide, ProjectionRefusesPixelsThatAreNotFinite)
{
    kxrig::Options options;
    options.supersample = 1;
    const kxrig::Rig rig = kxrig::makeRig(options);
    const KxCameraParam rear = rig.cameras[1].param;
    const float one[6] = {1250.0f, -2500.0f, -1.0f, -1.0f, -1250.0f, -3000.0f};
    struct Case {
        const char* what;
        int n;
        void (*spoil)(KxCameraParam&, std::vector<float>&);
    };
    const Case cases[] = {
        {"k[0] 3e38", 3, [](KxCameraParam& c, std::vector<float>&) { c.k[0] = 3e38f; }},
        // A point 250 mm from the camera's foot towards the car.
        {"mv 3e38", 3, [](KxCameraParam& c, std::vector<float>& w) {
             c.mv = 3e38f;
             w[4] = 0.0f;
             w[5] = -2100.0f;
         }},
        // The others' pixels are huge but finite numbers.
        {"mv 3e38, the last of 700 points near the camera's foot", 700, [](KxCameraParam& c, std::vector<float>& w) {
             c.mv = 3e38f;
             w[w.size() - 2] = 0.0f;
             w[w.size() - 1] = -2100.0f;
         }},
    };
    for (const Case& c : cases) {
        KxCameraParam camera = rear;
        std::vector<float> world(2 * static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i) {
            world[2 * i] = one[2 * (i % 3)];
            world[2 * i + 1] = one[2 * (i % 3) + 1];
        }
        c.spoil(camera, world);
        std::vector<float> image(world.size(), 7.0f);
        EXPECT_EQ(kxGetPGSWorldToImage(&camera, world.data(), image.data(), c.n), -1) << c.what;
        EXPECT_EQ(std::count(image.begin(), image.end(), 7.0f), static_cast<long>(image.size())) << c.what;
    }
}

TEST(ParkingGuide, ProjectionArguments)
{
    KxCameraParam camera{};
    float world[4] = {1250.0f, -2500.0f, -1.0f, -1.0f};
    float image[4] = {7, 7, 7, 7};
    EXPECT_EQ(kxGetPGSWorldToImage(nullptr, world, image, 2), -5);
    EXPECT_EQ(kxGetPGSWorldToImage(&camera, nullptr, image, 2), -5);
    EXPECT_EQ(kxGetPGSWorldToImage(&camera, world, nullptr, 2), -5);
    EXPECT_EQ(kxGetPGSWorldToImage(&camera, world, image, -1), -1);
    EXPECT_EQ(kxGetPGSWorldToImage(&camera, world, image, 0), 0);
    EXPECT_EQ(image[0], 7.0f);
}

// A long run of points is projected as its points one by one are, whatever
// count the caller gives: every point, separators included, lands in its own
// place (the run here is many times the largest steering position).
TEST(ParkingGuide, ALongRunProjectsEachPointInItsPlace)
{
    kxrig::Options options;
    options.supersample = 1;
    const kxrig::Rig rig = kxrig::makeRig(options);
    KxCameraParam camera = rig.cameras[1].param;
    const float one[6] = {1250.0f, -2500.0f, -1.0f, -1.0f, -1250.0f, -3000.0f};
    float expected[6] = {};
    ASSERT_EQ(kxGetPGSWorldToImage(&camera, one, expected, 3), 0);
    for (int n : {255, 256, 257, 1001}) {
        SCOPED_TRACE(n);
        std::vector<float> world(2 * static_cast<size_t>(n)), image(2 * static_cast<size_t>(n) + 2, 7.0f);
        for (int i = 0; i < n; ++i) {
            world[2 * i] = one[2 * (i % 3)];
            world[2 * i + 1] = one[2 * (i % 3) + 1];
        }
        ASSERT_EQ(kxGetPGSWorldToImage(&camera, world.data(), image.data(), n), 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(image[2 * i], expected[2 * (i % 3)]) << i;
            ASSERT_EQ(image[2 * i + 1], expected[2 * (i % 3) + 1]) << i;
        }
        EXPECT_EQ(image[2 * n], 7.0f) << "nothing past the last point";
        EXPECT_EQ(image[2 * n + 1], 7.0f);
    }
}
