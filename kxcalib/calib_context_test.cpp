// The calibration context's initialisation and the library's lens table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calib_context.h"
#include "kxcalib.h"
#include "lens.h"
#include "reference_camera.h"

namespace {

// Runs kxCalibInit for all six patterns on one context, so each call must overwrite the distances
// that the previous pattern left there.
TEST(CalibInit, DistanceTablesFollowThePattern)
{
    KxCalibContext ctx = {};
    // With a side of 600, q is about 848.5: the long side of a right-angled triangle with two 600
    // legs, and the diagonal of a 600 square.
    const float s = 600.0f, q = 600.0f * std::sqrt(2.0f);
    struct Case {
        int pattern;
        float hypotenuse;  // [1][2] and [4][5]
    } cases[] = {{0, s}, {5, s}, {1, q}, {2, q}, {3, q}, {4, q}};
    for (const Case& c : cases) {
        kxCalibInit(&ctx, c.pattern, 600, nullptr);
        for (const KxCalibBlock& b : ctx.block) {
            // Points 0 to 2 and 3 to 5 are the two triangles; first is the index of each one's
            // leading corner, and both index orders are checked because the table is symmetric
            // there.
            for (int first : {0, 3}) {
                EXPECT_EQ(b.distance[first][first + 1], s) << c.pattern;
                EXPECT_EQ(b.distance[first + 1][first], s) << c.pattern;
                EXPECT_EQ(b.distance[first][first + 2], s) << c.pattern;
                EXPECT_EQ(b.distance[first + 1][first + 2], c.hypotenuse) << c.pattern;
                EXPECT_EQ(b.distance[first + 2][first + 1], c.hypotenuse) << c.pattern;
            }
            // Points 6 to 9 form a square whatever the pattern: 6-7 and 9-6 are sides, 6-8 and 9-7
            // diagonals.
            EXPECT_EQ(b.distance[6][7], s);
            EXPECT_EQ(b.distance[9][6], s);
            EXPECT_EQ(b.distance[6][8], q);
            EXPECT_EQ(b.distance[9][7], q);
            // -1 marks a pair with no known length: corners of different markers, or a point
            // paired with itself.
            EXPECT_EQ(b.distance[0][3], -1.0f);
            EXPECT_EQ(b.distance[2][2], -1.0f);
            EXPECT_EQ(b.distance[5][6], -1.0f);
        }
    }
}

TEST(CalibInit, WithoutCamerasTheBlocksUseTheBuiltInTable)
{
    // The table is shared by the whole process, so an earlier test that passed cameras could have
    // replaced it.
    kx::restoreBuiltinLensTable();
    KxCalibContext ctx = {};
    ctx.block[1].count = 7;
    EXPECT_EQ(kxCalibInit(&ctx, 0, 600, nullptr), 0);
    for (const KxCalibBlock& b : ctx.block) {
        ASSERT_EQ(b.lens, kx::sharedLensTable());
        EXPECT_EQ(b.lens->width, 720);
        EXPECT_EQ(b.lens->height, 480);
        EXPECT_EQ(b.lens->mmPerPixelX, 0.00443f);
        EXPECT_EQ(b.lens->mmPerPixelY, 0.004868f);
        EXPECT_EQ(b.cx, 360.0f);
        EXPECT_EQ(b.cy, 240.0f);
        EXPECT_EQ(b.pixelScaleX, 1.0f);
        EXPECT_EQ(b.points[0][0], 150.0f);
        EXPECT_EQ(b.points[5][1], 190.0f);
        EXPECT_EQ(b.points[9][0], -1.0f);
        EXPECT_EQ(b.rays[3][2], 0.0f);
    }
    EXPECT_EQ(ctx.block[1].count, 7);  // not Init's to set
}

TEST(CalibInit, BuiltInTableHoldsItsMeasuredRowsAndPeaksAt104)
{
    kx::restoreBuiltinLensTable();
    const KxLensTable* t = kx::sharedLensTable();
    // An assertion, because the loops below index rows up to 112.
    ASSERT_EQ(t->rowCount, 113);
    const struct {
        int angle;
        float radius;
    } measured[] = {{0, 0.0f},          {1, 0.013991f},   {10, 0.140592f}, {30, 0.438183f},
                    {60, 0.978254f},    {90, 1.579721f},  {100, 1.700239f}, {104, 1.715635f},
                    {105, 1.715477f},   {112, 1.657243f}};
    for (const auto& m : measured)
        EXPECT_EQ(t->rows[m.angle].radius, m.radius) << m.angle;
    for (int i = 0; i < 113; ++i)
        EXPECT_EQ(t->rows[i].angle, static_cast<float>(i));
    // The radius climbs strictly to row 104 and falls after it, so a radius near the peak belongs
    // to two angles: 1.700239 at 100 degrees is passed again between rows 105 and 112.
    for (int i = 0; i < 104; ++i)
        EXPECT_LT(t->rows[i].radius, t->rows[i + 1].radius) << i;
    for (int i = 104; i < 112; ++i)
        EXPECT_GT(t->rows[i].radius, t->rows[i + 1].radius) << i;
}

TEST(CalibInit, CamerasRebuildTheSharedTableFromCameraZero)
{
    KxCameraParam cams[5];
    std::memset(cams, 0, sizeof(cams));
    for (int i = 0; i < 5; ++i)
        cams[i] = kxtest::realisticCamera();
    // The cameras are made to differ so that a value taken from the wrong one shows: the lens must
    // come from camera 0, each block's centre from its own camera.
    cams[1].k[0] = 2.0f;  // only camera 0's lens counts
    cams[2].cx = 600.0f;
    cams[3].cy = 350.0f;
    cams[2].markerType = 3;
    cams[4].markerType = 9;

    KxCalibContext ctx = {};
    EXPECT_EQ(kxCalibInit(&ctx, 1, 450, cams), 0);
    const KxLensTable* t = kx::sharedLensTable();
    EXPECT_EQ(t->width, 1280);
    EXPECT_EQ(t->height, 720);
    EXPECT_EQ(t->mmPerPixelX, 1.0f / cams[0].mu);
    EXPECT_EQ(t->mmPerPixelY, 1.0f / cams[0].mv);
    EXPECT_EQ(t->rowCount, 113);
    // Computed in float in this order because the next check demands bit equality; the one after
    // it, with a differently rounded angle, needs a tolerance.
    const float t30 = 30.0f * 3.14159265f / 180.0f;
    EXPECT_EQ(t->rows[30].radius, kx::lensHeightOfAngle(&cams[0], t30));
    EXPECT_NEAR(t->rows[30].radius, kx::lensHeightOfAngle(&cams[0], float(M_PI / 6)), 1e-6f);
    // Init also writes to the caller's records: pattern 1 and length 450 replace the marker type
    // and length of the first four.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cams[i].markerType, 1);
        EXPECT_EQ(cams[i].markerLength, 450);
        EXPECT_EQ(ctx.block[i].cx, cams[i].cx);
        EXPECT_EQ(ctx.block[i].cy, cams[i].cy);
        EXPECT_EQ(ctx.block[i].lens, t);
    }
    EXPECT_EQ(cams[4].markerType, 9);  // the virtual camera is not the calibration's

    // The table is the library's: a later Init without cameras keeps it.
    KxCalibContext other = {};
    kxCalibInit(&other, 0, 600, nullptr);
    EXPECT_EQ(other.block[0].lens->width, 1280);
    // Puts the 720-wide table back for later tests; the checks above are all EXPECTs, so a failed
    // one does not skip this.
    kx::restoreBuiltinLensTable();
}

TEST(CalibInit, LensTableLookupByFileNameIgnoresFoldersAndCase)
{
    KxCalibContext ctx = {};
    kxCalibInit(&ctx, 0, 600, nullptr);
    const KxLensTable* t = kx::sharedLensTable();
    EXPECT_EQ(kx::findLensTable("WIDE25"), t);
    EXPECT_EQ(kx::findLensTable("wide25"), t);
    // Both kinds of slash separate folders, and only the part after the last one is compared.
    EXPECT_EQ(kx::findLensTable("C:\\lens\\Wide25"), t);
    EXPECT_EQ(kx::findLensTable("/usr/share/lens/wide25"), t);
    // The rest must match whole: an extension, a shortened name or an empty name after a trailing
    // slash finds nothing.
    EXPECT_EQ(kx::findLensTable("WIDE25.tbl"), nullptr);
    EXPECT_EQ(kx::findLensTable("WIDE2"), nullptr);
    EXPECT_EQ(kx::findLensTable("WIDE25/"), nullptr);
    EXPECT_EQ(kx::findLensTable(nullptr), nullptr);
}

TEST(CalibInit, NullContextIsRefused)
{
    // A null camera array is accepted, as the tests above show, so it is the null context that is
    // refused here.
    EXPECT_EQ(kxCalibInit(nullptr, 0, 600, nullptr), KX_ERR_NULL);
    EXPECT_EQ(kxCalibApply(nullptr, nullptr, nullptr, 0), KX_ERR_NULL);
}

}  // namespace
