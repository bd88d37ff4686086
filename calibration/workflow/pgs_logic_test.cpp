#include "pgs_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "float_to_int.h"
#include "pgs_sample_test_util.h"
#include "test_application.h"

namespace {

using pgstest::PgsSample;

uint32_t bgrAt(const QImage& picture, int x, int y)
{
    const QRgb c = picture.pixel(x, y);
    return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
}

class PgsLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxp::testApplication();
        m.pgsRecord = &s.pgs;
        m.rearCamera = &s.rear;
        m.TakeRecordValues();
        ASSERT_TRUE(m.SetRearPicture(s.rearPixels->data(), s.width, s.height, s.stride));
        m.Start();
    }
    PgsSample s;
    PgsGuideModel m;
};

TEST_F(PgsLogicTest, StartTakesTheRecordAndComputesEveryStep)
{
    // The sample's record carries its top view's vehicle.
    EXPECT_EQ(m.treadValue, 1600.0f);
    EXPECT_EQ(m.wheelBaseValue, 2800.0f);
    EXPECT_EQ(m.overallWidthValue, 1900);
    EXPECT_EQ(m.overallLengthValue, 4800);
    EXPECT_EQ(m.rearOverhangValue, 900);
    EXPECT_EQ(m.overallHeightValue, 1500);
    EXPECT_EQ(m.maxPointsValue, 100);
    EXPECT_EQ(m.sliderPos, 0);
    EXPECT_EQ(s.pgs.pointsPerStep, 100);
    EXPECT_EQ(s.pgs.steerAngle, 40) << "the last step is the last computed";
    EXPECT_EQ(s.pgs.lineCount, 3);

    // The straight step 40 by hand: the lines 800 mm either side, segment 0
    // from 2400 + 900 to 4300 mm behind the car's middle, then 1000 mm more
    // for each segment.
    struct Point {
        int j;
        float x, y;
    };
    const Point straight[] = {{0, 800, -3300}, {18, 800, -4300}, {19, -800, -4300}, {37, -800, -3300},
                              {38, -1, -1},    {39, 800, -4300}, {50, 800, -5300},  {62, -800, -4300},
                              {63, -1, -1},    {64, 800, -5300}, {81, 800, -6300},  {99, -800, -5300}};
    for (const Point& p : straight) {
        EXPECT_FLOAT_EQ(s.worldAt(40, p.j)[0], p.x) << p.j;
        EXPECT_FLOAT_EQ(s.worldAt(40, p.j)[1], p.y) << p.j;
    }
    // Step 0 turns (steering -40): not straight.
    EXPECT_NE(s.worldAt(0, 18)[0], 800.0f);

    // The image points against the rig's own projection of the same ground
    // points (its y grows towards the rear).
    const kxrig::Camera& rear = calibtest::sampleRig().cameras[CAMERA_REAR];
    for (int step : {0, 40, 80})
        for (int j : {0, 18, 50, 99}) {
            double x = 0, y = 0;
            ASSERT_TRUE(kxrig::projectGround(rear, s.worldAt(step, j)[0], -s.worldAt(step, j)[1], &x, &y));
            EXPECT_NEAR(s.imageAt(step, j)[0], x, 0.5) << step << " " << j;
            EXPECT_NEAR(s.imageAt(step, j)[1], y, 0.5) << step << " " << j;
        }
    EXPECT_EQ(s.imageAt(40, 38)[0], -1.0f) << "separators stay (-1, -1)";
    EXPECT_EQ(s.imageAt(40, 38)[1], -1.0f);
}

TEST_F(PgsLogicTest, RecomputeWritesTheFieldsAndKeepsPointsPerStepWithin16To100)
{
    m.treadValue = 1800.9f;
    m.wheelBaseValue = -2700.7f;
    m.rearOverhangValue = 900;
    m.overallWidthValue = 1900;
    m.overallLengthValue = 4800;
    m.overallHeightValue = 1234;
    s.pgs.startOffset = 77;
    m.RecomputeGuide();
    EXPECT_EQ(s.pgs.tread, 1800) << "cut toward zero";
    EXPECT_EQ(s.pgs.wheelBase, -2700);
    EXPECT_EQ(s.pgs.rearOverhang, 900);
    EXPECT_EQ(s.pgs.carWidth, 1900);
    EXPECT_EQ(s.pgs.carLength, 4800);
    EXPECT_EQ(s.pgs.carHeight, 1500) << "the height is not written";
    EXPECT_EQ(m.overallHeightValue, 1234);
    EXPECT_EQ(s.pgs.startOffset, 0);

    struct Case {
        int32_t wanted;
        int32_t written;     // what the steps hold afterwards
    };
    const Case cases[] = {{150, 100}, {100, 100}, {99, 98}, {16, 16}, {15, 16}, {5, 16}, {0, 16}, {-3, 16}};
    for (const Case& c : cases) {
        m.maxPointsValue = c.wanted;
        m.RecomputeGuide();
        EXPECT_EQ(s.pgs.pointsPerStep, c.written) << c.wanted;
        // Every segment has at least two points a side: a spacing exists.
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(s.pgs.lines[k].pointCount, 4) << c.wanted << " line " << k;
        // The last step sits where the points per step put it.
        KxPgsParam alone = s.pgs;
        alone.steerAngle = 40;
        std::vector<float> out(200);
        ASSERT_EQ(kxGetPGSWorldPoints(&alone, out.data()), 0);
        const int last = c.written - 1;
        EXPECT_EQ(std::memcmp(s.worldAt(80, 0), out.data(), sizeof(float) * 2 * c.written), 0) << c.wanted;
        EXPECT_NE(s.worldAt(80, last)[1], 0.0f);
        EXPECT_FLOAT_EQ(s.worldAt(40, 0)[0], 900.0f) << c.wanted;
        EXPECT_FLOAT_EQ(s.worldAt(40, 0)[1], -(2400.0f + 900.0f)) << c.wanted;
    }
}

const char* const kWheelBaseRule =
    "Wheel base must be from 1 to 2147483520 mm or from -2147483648 to -1 mm: at 0 mm the turning guide lines "
    "have no arc.";

// A tread or wheel base that leaves a steering step without guide points
// (the view library refuses a turn whose radius is 0 or half the tread), or
// that the record cannot hold, is refused: the field takes the record's
// value again, the record and both point buffers stay as they were, and the
// operator is told the field and the values it takes. Before, the record
// took the value, the steps stopped at the first refused one, and every
// later step kept the previous value's points.
TEST_F(PgsLogicTest, AnEntryThatLeavesATurnWithoutPointsIsRefused)
{
    // A tread of 2179 mm is twice the turning radius of a 354 mm wheel base
    // at 18 degrees (1089.5 mm, exactly, in single precision).
    const struct {
        const char* what;
        float tread, wheelBase;       // the record's before the entry
        int field;
        float entered;
        const char* message;
    } rows[] = {
        {"wheel base 0", 1600, 2800, IDC_PGS_WHEEL_BASE, 0.0f, kWheelBaseRule},
        {"wheel base 0.9, cut to 0", 1600, 2800, IDC_PGS_WHEEL_BASE, 0.9f, kWheelBaseRule},
        {"wheel base -0.5, cut to 0", 1600, 2800, IDC_PGS_WHEEL_BASE, -0.5f, kWheelBaseRule},
        {"wheel base beyond the record", 1600, 2800, IDC_PGS_WHEEL_BASE, 2147483648.0f,
         "Wheel base must be from 1 to 2147483520 mm or from -2147483648 to -1 mm."},
        {"tread beyond the record", 1600, 2800, IDC_PGS_TREAD, -3e9f,
         "Tread must be from -2147483648 to 2147483520 mm."},
        {"tread at twice the radius", 2000, 354, IDC_PGS_TREAD, 2179.0f,
         "Tread must not be twice a turning radius: with a tread of 2179 mm and a wheel base of 354 mm, the "
         "turning radius at a steering angle of -18 degrees is half the tread and a guide line has no arc."},
        {"wheel base at half the tread", 2179, 2800, IDC_PGS_WHEEL_BASE, 354.0f,
         "Wheel base must not make a turning radius half the tread: with a tread of 2179 mm and a wheel base of "
         "354 mm, the turning radius at a steering angle of -18 degrees is half the tread and a guide line has "
         "no arc."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m.treadValue = row.tread;
        m.wheelBaseValue = row.wheelBase;
        ASSERT_TRUE(m.RecomputeGuide().message.empty());
        ASSERT_TRUE(m.current.world && m.current.image);
        const KxPgsParam before = s.pgs;
        const std::vector<float> world = s.world, image = s.image;

        m.rearOverhangValue = 700;      // typed without Enter: taken all the same
        (row.field == IDC_PGS_TREAD ? m.treadValue : m.wheelBaseValue) = row.entered;
        const PgsRecompute done = m.RecomputeGuide();
        EXPECT_EQ(done.refusedField, row.field);
        EXPECT_EQ(done.message, row.message);
        EXPECT_FALSE(done.refused) << "the record's own values are computed";
        EXPECT_EQ(m.treadValue, row.tread) << "the field shows the record's value";
        EXPECT_EQ(m.wheelBaseValue, row.wheelBase);
        EXPECT_EQ(s.pgs.tread, before.tread);
        EXPECT_EQ(s.pgs.wheelBase, before.wheelBase);
        EXPECT_EQ(s.pgs.rearOverhang, 700);
        EXPECT_TRUE(m.current.world && m.current.image);
        // Every step's points are those of the values kept.
        KxPgsParam alone = s.pgs;
        for (int step : {0, 22, 40, 58, 80}) {
            alone.steerAngle = step - 40;
            std::vector<float> out(200);
            ASSERT_EQ(kxGetPGSWorldPoints(&alone, out.data()), 0);
            EXPECT_EQ(std::memcmp(s.worldAt(step, 0), out.data(), sizeof(float) * 200), 0) << step;
        }
        m.rearOverhangValue = before.rearOverhang;
        m.RecomputeGuide();
        EXPECT_EQ(s.world, world);
        EXPECT_EQ(s.image, image);
    }
}

// A record whose own values leave a step without points (a wheel base of 0
// from the configuration): no points are made or drawn, the operator is
// told, and a good wheel base makes them.
TEST_F(PgsLogicTest, ARecordWithoutATurnDrawsNoLinesUntilItHasOne)
{
    const std::vector<float> world = s.world, image = s.image;
    s.pgs.wheelBase = 0;
    m.TakeRecordValues();
    m.Start();
    EXPECT_TRUE(m.recomputed.refused);
    EXPECT_EQ(m.recomputed.refusedField, 0);
    EXPECT_EQ(m.recomputed.message, kWheelBaseRule);
    EXPECT_FALSE(m.recomputed.toldBefore);
    EXPECT_FALSE(m.current.world);
    EXPECT_FALSE(m.current.image);
    EXPECT_EQ(s.world, world);
    EXPECT_EQ(s.image, image);
    for (int mode : {0, 1})
        for (int position : {-40, 0, 40})
            EXPECT_EQ(m.GuideStrokes(mode, position).size(), mode == 0 ? 4u : 0u) << "only the car's outline";
    // Told once: the same refusal again is no news.
    m.OnFieldEntered();
    EXPECT_TRUE(m.recomputed.toldBefore);

    m.wheelBaseValue = 2800.0f;
    m.OnFieldEntered();
    EXPECT_FALSE(m.recomputed.refused);
    EXPECT_TRUE(m.recomputed.message.empty());
    EXPECT_TRUE(m.current.world && m.current.image);
    EXPECT_EQ(s.pgs.wheelBase, 2800);
    EXPECT_EQ(m.GuideStrokes(0, 0).size(), 99u);
    EXPECT_EQ(s.world, world) << "the sample's own points again";
}

// A rear camera record that does not place the points in its picture: the
// ground points are made and drawn, the picture points stay and are not.
TEST_F(PgsLogicTest, PointsTheRearCameraCannotPlaceAreNotDrawnOverItsPicture)
{
    const std::vector<float> image = s.image;
    s.rear.mu = std::numeric_limits<float>::quiet_NaN();
    m.treadValue = 1700.0f;
    m.OnFieldEntered();
    EXPECT_FALSE(m.recomputed.refused);
    EXPECT_TRUE(m.recomputed.message.empty()) << "no entry is at fault";
    EXPECT_TRUE(m.current.world);
    EXPECT_FALSE(m.current.image);
    EXPECT_EQ(s.pgs.tread, 1700);
    EXPECT_FLOAT_EQ(s.worldAt(40, 0)[0], 850.0f);
    EXPECT_EQ(s.image, image);
    EXPECT_EQ(m.GuideStrokes(1, 0).size(), 0u);
    EXPECT_EQ(m.GuideStrokes(0, 0).size(), 99u);
}

// The field's lengths are those the record's int32 takes when cut: the
// bounds the message states are the float conversion's.
TEST(PgsFields, LengthsAreThoseTheRecordHolds)
{
    const float values[] = {0.0f,
                            PGS_LENGTH_MIN_MM,
                            std::nextafter(PGS_LENGTH_MIN_MM, -INFINITY),
                            PGS_LENGTH_MAX_MM,
                            std::nextafter(PGS_LENGTH_MAX_MM, INFINITY),
                            -1e10f,
                            INFINITY,
                            std::numeric_limits<float>::quiet_NaN()};
    for (float v : values)
        EXPECT_EQ(PgsLengthFits(v), kx::fitsInt32(v)) << v;
    EXPECT_TRUE(PgsLengthFits(PGS_LENGTH_MAX_MM));
    EXPECT_FALSE(PgsLengthFits(2147483648.0f));
    // Wheel bases whose turn has a radius.
    for (int32_t wb : {INT32_MIN, -1, 1, 2800, INT32_MAX})
        EXPECT_TRUE(PgsWheelBaseTurns(wb)) << wb;
    EXPECT_FALSE(PgsWheelBaseTurns(0));
}

TEST_F(PgsLogicTest, WorldGridSpansTheCarAndSevenMetresWithLinesEvery500)
{
    // Overall length 5000: range 2500 + 7000 mm.
    m.overallLengthValue = 5000;
    m.OnWorldMode();
    EXPECT_EQ(m.grid.gridRange, 9500.0f);
    EXPECT_EQ(m.grid.gridStep, 500.0f);
    EXPECT_EQ(m.grid.originX, 640);
    EXPECT_EQ(m.grid.originY, 10);
    const float k = 720.0f / 9500.0f;
    EXPECT_EQ(m.grid.pixelsPerMm, k);

    const std::vector<PgsStroke> grid = m.GridStrokes();
    ASSERT_EQ(grid.size(), 2u * 39 + 2) << "39 lines each way, then the two axes";
    const int reach = int(9500.0f * k);
    for (int i = 0; i < 39; ++i) {
        const float a = -9500.0f + 500.0f * float(i);
        const int across = int(a * k);
        EXPECT_EQ(grid[2 * i], (PgsStroke{-reach + 640, 10 - across, reach + 640, 10 - across, 0x646464, 1})) << a;
        EXPECT_EQ(grid[2 * i + 1], (PgsStroke{across + 640, 10 + reach, across + 640, 10 - reach, 0x646464, 1})) << a;
    }
    EXPECT_EQ(grid[78], (PgsStroke{640, 10 + reach, 640, 10 - reach, 0xFFFFFF, 1}));
    EXPECT_EQ(grid[79], (PgsStroke{-reach + 640, 10, reach + 640, 10, 0xFFFFFF, 1}));
}

TEST_F(PgsLogicTest, WorldModeDrawsThreeColouredPolylinesAndTheCar)
{
    const float k = m.grid.pixelsPerMm;
    const std::vector<PgsStroke> strokes = m.GuideStrokes(0, 0);
    // 100 points: 36 + 24 + 38 points joined, then the car's four sides
    // (1600 mm tread, 4800 x 1900 mm car, 900 mm rear overhang).
    ASSERT_EQ(strokes.size(), 35u + 23u + 37u + 4u);
    auto X = [&](int mm) { return int(float(mm) * k) + 640; };
    auto Y = [&](int mm) { return 10 - int(float(mm) * k); };
    // Walked from the last point: segment 2 (green) first.
    EXPECT_EQ(strokes[0].x0, X(-800));
    EXPECT_EQ(strokes[0].y0, Y(-5300));
    for (size_t i = 0; i < 95; ++i) {
        const uint32_t colour = i < 35 ? 0x00FF00u : i < 58 ? 0x00FFFFu : 0x0000FFu;
        EXPECT_EQ(strokes[i].colour, colour) << i;
        EXPECT_EQ(strokes[i].width, 4);
    }
    // After a separator the next line starts afresh: no stroke crosses
    // from one segment's left side to the next one's right side.
    EXPECT_EQ(strokes[35].x0, X(-800));
    EXPECT_EQ(strokes[35].y0, Y(-4300));
    EXPECT_EQ(strokes[94].x1, X(800));
    EXPECT_EQ(strokes[94].y1, Y(-3300));
    // The car about the origin, white, 2 pixels.
    EXPECT_EQ(strokes[95], (PgsStroke{X(-950), Y(-2400), X(950), Y(-2400), 0xFFFFFF, 2}));
    EXPECT_EQ(strokes[98], (PgsStroke{X(-950), Y(2400), X(-950), Y(-2400), 0xFFFFFF, 2}));

    // And in the picture.
    const QImage& p = m.picture;
    struct Pixel {
        int x, y;
        uint32_t colour;
    };
    // Grid lines run down at -9400 + 500 i mm (..., 100, 600, ...).
    const Pixel pixels[] = {{X(800), (Y(-3300) + Y(-4300)) / 2, 0x0000FF},
                            {X(-800), (Y(-4300) + Y(-5300)) / 2, 0x00FFFF},
                            {X(800), (Y(-5300) + Y(-6300)) / 2, 0x00FF00},
                            {X(950), Y(-1200), 0xFFFFFF},
                            {640, 600, 0xFFFFFF},
                            {X(600), 600, 0x646464},
                            {X(350), 600, 0x000000}};
    for (const Pixel& px : pixels)
        EXPECT_EQ(bgrAt(p, px.x, px.y), px.colour) << px.x << ", " << px.y;
}

TEST_F(PgsLogicTest, SliderPositionsPickTheStepsAndNothingBeyond)
{
    const float k = m.grid.pixelsPerMm;
    struct Case {
        int position;
        int step;        // -1: nothing drawn
    };
    const Case cases[] = {{-41, -1}, {-40, 0}, {0, 40}, {40, 80}, {41, -1}};
    for (const Case& c : cases) {
        const std::vector<PgsStroke> strokes = m.GuideStrokes(0, c.position);
        if (c.step < 0) {
            EXPECT_TRUE(strokes.empty()) << c.position;
            continue;
        }
        ASSERT_FALSE(strokes.empty()) << c.position;
        const float* last = s.worldAt(c.step, s.pgs.pointsPerStep - 1);
        EXPECT_EQ(strokes[0].x0, int(float(int(last[0])) * k) + 640) << c.position;
        EXPECT_EQ(strokes[0].y0, 10 - int(float(int(last[1])) * k)) << c.position;
    }
    // Outside the steps the picture is left as it was.
    m.picture.fill(Qt::blue);
    m.OnSliderMoved(41);
    EXPECT_EQ(m.sliderPos, 41);
    EXPECT_EQ(bgrAt(m.picture, 5, 5), 0xFF0000u);
}

TEST_F(PgsLogicTest, RearImageModeShowsTheMirroredPictureWithTheLines)
{
    m.OnRearImageMode();
    EXPECT_EQ(m.displayMode, 1);
    EXPECT_EQ(m.grid.originX, 0);
    EXPECT_EQ(m.grid.originY, 0);
    EXPECT_EQ(m.grid.gridStep, 50.0f);
    EXPECT_EQ(m.grid.gridRange, 1280.0f);
    EXPECT_EQ(m.grid.pixelsPerMm, 720.0f / 1280.0f);

    const std::vector<uint8_t>& rear = *s.rearPixels;
    auto rearAt = [&](int x, int y) {
        const uint8_t* p = &rear[size_t(y) * 3840 + size_t(x) * 3];
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    };
    for (int y : {0, 100, 300})
        for (int x : {0, 100, 1279})
            EXPECT_EQ(bgrAt(m.picture, x, y), rearAt(1279 - x, y)) << x << ", " << y;

    // A guide point lands where the mirrored camera picture shows it.
    const float* p = s.imageAt(40, 5);
    const int X = int(640.0f - (p[0] - s.rear.cx));
    const int Y = int((p[1] - s.rear.cy) + 360.0f);
    EXPECT_EQ(bgrAt(m.picture, X, Y), 0x0000FFu);
    const std::vector<PgsStroke> strokes = m.GuideStrokes(1, 0);
    ASSERT_EQ(strokes.size(), 95u) << "no car outline over the camera picture";

    // Back to the world: the grid again, from the current length.
    m.overallLengthValue = 3000;
    m.OnWorldMode();
    EXPECT_EQ(m.grid.gridRange, 8500.0f);
    EXPECT_EQ(bgrAt(m.picture, 640, 600), 0xFFFFFFu);
}

TEST_F(PgsLogicTest, RearPictureIsMirroredWithTheSizeItHas)
{
    // A 5 x 3 picture with padded rows while the record says 1280 x 720.
    const int w = 5, h = 3, stride = 16;
    std::vector<uint8_t> small(size_t(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &small[size_t(y) * stride + size_t(x) * 3];
            q[0] = uint8_t(10 * x);
            q[1] = uint8_t(10 * y);
            q[2] = 200;
        }
    ASSERT_TRUE(m.SetRearPicture(small.data(), w, h, stride));
    EXPECT_EQ(m.mirroredWidth, 5);
    EXPECT_EQ(m.mirroredHeight, 3);
    EXPECT_EQ(m.mirroredStride, 16);
    EXPECT_EQ(m.picture.size(), QSize(5, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(std::memcmp(&m.mirroredRear[size_t(y) * 16 + size_t(x) * 3],
                                  &small[size_t(y) * stride + size_t(4 - x) * 3], 3),
                      0)
                << x << ", " << y;
    m.OnRearImageMode();
    EXPECT_EQ(bgrAt(m.picture, 0, 2), uint32_t(200) | uint32_t(20) << 8 | uint32_t(40) << 16);

    // Pictures that cannot be one are not taken; the preview then has the
    // camera's image size and shows the grid only.
    struct Bad {
        const uint8_t* pixels;
        int width, height, stride;
        QSize picture;
    };
    const Bad bad[] = {{nullptr, 1280, 720, 3840, QSize(1280, 720)},
                       {small.data(), 5, 3, 14, QSize(5, 3)},
                       {small.data(), 0, 3, 16, QSize(1280, 720)},
                       {small.data(), 9000, 3, 27000, QSize(1280, 720)}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(m.SetRearPicture(b.pixels, b.width, b.height, b.stride)) << b.width << " " << b.stride;
        EXPECT_TRUE(m.mirroredRear.empty());
        EXPECT_EQ(m.picture.size(), b.picture) << b.width << " " << b.stride;
    }
    s.rear.ssize_width = 0;
    m.SetRearPicture(nullptr, 0, 0, 0);
    EXPECT_EQ(m.picture.size(), QSize(640, 480));
}

// 3 bytes a pixel padded to 4: 715827881 pixels make 2147483644 bytes, the
// last row an int counts; a pixel more makes 2^31.
TEST(PgsRearPicture, StrideOfAnyCameraWidth)
{
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t width;
        int stride;
    } cases[] = {{1, 4},         {2, 8},          {3, 12},        {4, 12},   {5, 16},         {1280, 3840},
                 {715827881, 2147483644}, {715827882, 0}, {most, 0}, {0, 0}, {-1, 0}, {least, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RearPictureStride(c.width), c.stride) << c.width;
}

TEST_F(PgsLogicTest, LineEditsChangeTheTableAndOnlyDistancesRecompute)
{
    std::string width, distance;
    uint32_t colour = 0;
    ASSERT_TRUE(m.OnLineChosen(1, &width, &distance, &colour));
    EXPECT_EQ(width, "4");
    EXPECT_EQ(distance, "2000");
    EXPECT_EQ(colour, 0x00FFFFu);

    const std::vector<float> before = s.world;
    EXPECT_TRUE(m.OnLineWidthText("9"));
    EXPECT_EQ(s.pgs.lines[1].width, 9);
    EXPECT_EQ(s.world, before) << "a width changes the drawing, not the points";
    const std::vector<PgsStroke> strokes = m.GuideStrokes(0, 0);
    EXPECT_EQ(strokes[40].width, 9);

    EXPECT_TRUE(m.OnDistanceText("2500"));
    EXPECT_EQ(s.pgs.lines[1].distance, 2500);
    EXPECT_FLOAT_EQ(s.worldAt(40, 50)[1], -5800.0f) << "segment 1 now ends 2500 mm behind the start";

    EXPECT_EQ(m.OnColourChosen(0xFF123456), 1);
    EXPECT_EQ(s.pgs.lines[1].colour, 0x123456u);

    // Without a valid line nothing changes.
    for (int index : {-1, 3}) {
        EXPECT_FALSE(m.OnLineChosen(index, &width, &distance, &colour)) << index;
        EXPECT_FALSE(m.OnLineWidthText("1"));
        EXPECT_FALSE(m.OnDistanceText("1"));
        EXPECT_EQ(m.OnColourChosen(0), 0);
    }
    s.pgs.lineCount = 2;
    EXPECT_FALSE(m.OnLineChosen(2, &width, &distance, &colour)) << "beyond the record's lines";
    EXPECT_EQ(s.pgs.lines[1].width, 9);
    EXPECT_EQ(s.pgs.lines[1].distance, 2500);
}

TEST(PgsFields, TextsAndNumbers)
{
    PgsGuideModel m;
    struct Case {
        int id;
        const char* text;
        bool taken;
        const char* shown;       // FieldText afterwards
    };
    m.treadValue = 2500.0f;
    m.overallLengthValue = 5000;
    const Case cases[] = {{IDC_PGS_TREAD, " 1234.5 ", true, "1234.5"},
                          {IDC_PGS_TREAD, "1e3", true, "1000"},
                          {IDC_PGS_TREAD, "abc", false, "1000"},
                          {IDC_PGS_TREAD, "", false, "1000"},
                          {IDC_PGS_TREAD, "nan", false, "1000"},
                          {IDC_PGS_TREAD, "1e99", false, "1000"},
                          {IDC_PGS_OVERALL_LENGTH, "+4700", true, "4700"},
                          {IDC_PGS_OVERALL_LENGTH, "12x", false, "4700"},
                          {IDC_PGS_OVERALL_LENGTH, "1.5", false, "4700"},
                          {IDC_PGS_OVERALL_LENGTH, "99999999999", false, "4700"},
                          {IDC_PGS_OVERALL_LENGTH, "-20", true, "-20"}};
    for (const Case& c : cases) {
        EXPECT_EQ(m.TakeField(c.id, c.text), c.taken) << c.text;
        EXPECT_EQ(m.FieldText(c.id), c.shown) << c.text;
    }
    EXPECT_EQ(PgsGuideModel::FieldIds().size(), 8u);
}

TEST(PgsFields, DecimalValueReadsLikeTypedNumbers)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"12", 12},       {" -5", -5},        {"7abc", 7},
                          {"", 0},          {"abc", 0},         {"+3", 3},
                          {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
}

TEST(PgsPolylines, WalkedFromTheEndWithOneLinePerSeparator)
{
    KxPgsLine lines[3] = {{1, 0xA, 0, 0}, {2, 0xB, 0, 0}, {3, 0xC, 0, 0}};
    auto pt = [](int x, int y) {
        PgsPixel p;
        p.x = x;
        p.y = y;
        return p;
    };
    PgsPixel sep;
    sep.separator = true;
    PgsPixel lost = pt(0, 0);
    lost.valid = false;
    const std::vector<PgsPixel> points = {pt(0, 0), pt(1, 0), sep, pt(2, 0), pt(3, 0), sep, pt(4, 0), lost, pt(6, 0),
                                          pt(7, 0)};
    const std::vector<PgsStroke> expected = {{7, 0, 6, 0, 0xC, 3}, {3, 0, 2, 0, 0xB, 2}, {1, 0, 0, 0, 0xA, 1}};
    EXPECT_EQ(GuidePolylineStrokes(points, lines, 3), expected) << "a point that cannot be placed breaks the line";
    // With two lines the pens go round: the last polyline takes line 1.
    const std::vector<PgsStroke> two = GuidePolylineStrokes(points, lines, 2);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].colour, 0xBu);
    EXPECT_EQ(two[1].colour, 0xAu);
    EXPECT_EQ(two[2].colour, 0xBu);
    for (int count : {0, 4, -1})
        EXPECT_TRUE(GuidePolylineStrokes(points, lines, count).empty()) << count;
    EXPECT_TRUE(GuidePolylineStrokes({sep, sep}, lines, 3).empty());
}

TEST(PgsShow, ScrollBarsForPicturesLargerThanTheView)
{
    struct Case {
        int picture, view;
        bool shown;
        int maximum;
    };
    // The page is the view less 20; the bar goes to picture - page + 1.
    const Case cases[] = {{1280, 600, true, 701}, {720, 500, true, 241}, {595, 600, true, 16},
                          {590, 600, false, 0},   {100, 600, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ShowScrollBarShown(c.picture, c.view), c.shown) << c.picture << " " << c.view;
        EXPECT_EQ(ShowScrollMaximum(c.picture, c.view), c.maximum) << c.picture << " " << c.view;
    }
}

}  // namespace
