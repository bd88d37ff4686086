#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "top_view_2d.h"

namespace {

using kx::KxTopview2DContext;

struct SeamCase {
    const char* what;
    int maskType;
    float frontFov, rearFov, blendWidth;
    kx::SeamParams expected;
};

const SeamCase kSeamCases[] = {
    {"auto", MASK_BLEND_AUTO, 100, 150, 10, {48, 44, 48, 44}},
    {"type 3 behaves as auto", 3, 100, 150, 10, {48, 44, 48, 44}},
    {"none behaves as auto", MASK_NONE, 100, 150, 10, {48, 44, 48, 44}},
    {"negative type behaves as auto", -1, 100, 150, 10, {48, 44, 48, 44}},
    {"fov: front 180 leaves no band", MASK_BLEND_FOV, 180, 100, 10, {0, 0, 40, 10}},
    {"fov: narrow front keeps the band below 88", MASK_BLEND_FOV, 10, 100, 20, {85, 3, 40, 20}},
    {"fov: blend 0 becomes 0.01", MASK_BLEND_FOV, 100, 100, 0, {40, 0.01f, 40, 0.01f}},
    {"fov: negative blend becomes 0.01", MASK_BLEND_FOV, 100, 100, -5, {40, 0.01f, 40, 0.01f}},
    {"fov: blend above 44, then limited by the seam", MASK_BLEND_FOV, 100, 150, 60, {40, 40, 15, 15}},
    {"fov: seam above 88 is held at 88", MASK_BLEND_FOV, -20, 100, 10, {88, 0, 40, 10}},
    {"line: hard join", MASK_LINE, 100, 150, 30, {40, 0.01f, 15, 0.01f}},
    {"line: front 180", MASK_LINE, 180, 150, 30, {0, 0, 15, 0.01f}},
};

TEST(TopviewSeams, SeamParameterTable)
{
    for (const SeamCase& c : kSeamCases) {
        const kx::SeamParams p = kx::seamParamsOf(c.maskType, c.frontFov, c.rearFov, c.blendWidth);
        EXPECT_FLOAT_EQ(p.frontSeam, c.expected.frontSeam) << c.what;
        EXPECT_FLOAT_EQ(p.frontHalf, c.expected.frontHalf) << c.what;
        EXPECT_FLOAT_EQ(p.rearSeam, c.expected.rearSeam) << c.what;
        EXPECT_FLOAT_EQ(p.rearHalf, c.expected.rearHalf) << c.what;
    }
}

TEST(TopviewSeams, CornerWeightTable)
{
    struct Case {
        const char* what;
        float a, b, seam, half;
        int expected;
    } cases[] = {
        // Points relative to the corner (100, 50).
        {"45 degrees, seam 48 half 44: h = -3", 110, 60, 48, 44, 136},
        {"on the seam", 100 + 10, 50 + 10, 45, 44, 128},
        {"sideways, outside the band", 130, 50.0001f, 48, 44, 255},
        {"straight ahead: h = 42", 100, 80, 48, 44, 128 - 121},
        {"level and outward: g = 0", 130, 50, 48, 44, 255},
        {"level and inward: g = 180", 70, 50, 48, 44, 0},
        {"past 180 wraps to the side camera", 70, 50, -10, 44, 255},
        {"no band: ahead of the seam", 110, 60, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::cornerWeight(c.a, c.b, 100, 50, c.seam, c.half), c.expected) << c.what;
}

TEST(TopviewCompose, BlendAndTintTable)
{
    struct Case {
        uint8_t p, s, r, expected;
    } blends[] = {{100, 200, 128, 150}, {100, 200, 1, 100}, {100, 200, 255, 199}, {200, 100, 128, 150},
                  {0, 255, 255, 254}, {255, 0, 1, 254}};
    for (const Case& c : blends)
        EXPECT_EQ(kx::blendChannel(c.p, c.s, c.r), c.expected) << int(c.p) << " " << int(c.s) << " " << int(c.r);
}

// A context of w x h working pixels whose four warped pictures are plain
// colours, with the final mask given pixel by pixel.
struct ComposeFixture {
    KxTopview2DContext ctx;
    ComposeFixture(int w, int h)
    {
        ctx.finalMask = kxCreateImage(3, w, h);
        const uint8_t colours[4][3] = {{10, 20, 30}, {110, 120, 130}, {50, 60, 100}, {200, 210, 220}};
        for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s) {
            ctx.warped[s] = kxCreateImage(3, w, h);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                    std::memcpy(ctx.warped[s]->rowData[i] + 3 * j, colours[s], 3);
        }
    }
    ~ComposeFixture()
    {
        kxReleaseImage(&ctx.finalMask);
        for (KxImage*& w : ctx.warped)
            kxReleaseImage(&w);
    }
    void mask(int j, uint8_t b, uint8_t g, uint8_t r)
    {
        uint8_t* px = ctx.finalMask->rowData[0] + 3 * j;
        px[0] = b;
        px[1] = g;
        px[2] = r;
    }
};

TEST(TopviewCompose, EveryCodeAndPlainColours)
{
    ComposeFixture f(10, 1);
    // front (10,20,30), left (110,120,130), right (50,60,100), rear (200,210,220)
    struct Case {
        uint8_t b, g, r;
        uint8_t out[3];
    } cases[] = {
        {0, 0, 0, {10, 20, 30}},              // front
        {255, 0, 0, {110, 120, 130}},         // left
        {0, 255, 0, {50, 60, 100}},           // right
        {255, 255, 0, {200, 210, 220}},       // rear
        {0, 0, 128, {60, 70, 80}},            // front with left
        {255, 0, 128, {155, 165, 175}},       // rear with left
        {0, 255, 128, {30, 40, 65}},          // front with right
        {255, 255, 128, {125, 135, 160}},     // rear with right
        {40, 50, 60, {40, 50, 60}},           // plain colour
        {1, 0, 255, {1, 0, 255}},             // blue 1 is a colour, not a code
    };
    for (int j = 0; j < 10; ++j)
        f.mask(j, cases[j].b, cases[j].g, cases[j].r);
    std::vector<uint8_t> out(32, 0xEE);
    kx::composeTopview(f.ctx, out.data(), 32);
    for (int j = 0; j < 10; ++j)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[3 * j + c], cases[j].out[c]) << "pixel " << j << " channel " << c;
    EXPECT_EQ(out[30], 0xEE);
}

TEST(TopviewCompose, TintReddensEveryPixelWithAPartialWeight)
{
    ComposeFixture f(4, 1);
    f.ctx.flags = VIEW_FLAG_BLEND_TINT;
    f.mask(0, 0, 0, 128);     // front with left: blended red, then averaged with 128
    f.mask(1, 0, 255, 255);   // front with right at the full weight: not tinted
    f.mask(2, 0, 255, 0);     // right alone
    f.mask(3, 40, 50, 60);    // a plain colour: its red is its R, so tinting keeps it
    std::vector<uint8_t> out(12, 0);
    kx::composeTopview(f.ctx, out.data(), 12);
    EXPECT_EQ(out[2], (kx::blendChannel(30, 130, 128) + 128) >> 1);
    EXPECT_EQ(out[5], kx::blendChannel(30, 100, 255));
    EXPECT_EQ(out[8], 100);
    EXPECT_EQ(out[11], 60);

    // The worked value: composed red 100 with R 128 gives 114.
    ComposeFixture g(1, 1);
    g.ctx.flags = VIEW_FLAG_BLEND_TINT;
    g.mask(0, 0, 255, 128);
    for (KxImage* w : {g.ctx.warped[kx::SLOT_FRONT], g.ctx.warped[kx::SLOT_RIGHT]})
        w->rowData[0][2] = 100;
    uint8_t px[4] = {};
    kx::composeTopview(g.ctx, px, 4);
    EXPECT_EQ(px[2], 114);
}

// A working frame of 40 x 60 with the car rectangle 8 x 12 around (20, 30).
struct MaskFixture {
    KxTopview2DContext ctx;
    MaskFixture(int maskType = MASK_BLEND_AUTO)
    {
        ctx.workWidth = 40;
        ctx.workHeight = 60;
        ctx.workCenterX = 20;
        ctx.workCenterY = 30;
        ctx.carWidthPx = 8;
        ctx.carLengthPx = 12;
        ctx.rectLeft = 16;
        ctx.rectRight = 24;
        ctx.rectTop = 24;
        ctx.rectBottom = 36;
        ctx.maskType = maskType;
        ctx.frontFov = 100;
        ctx.rearFov = 120;
        ctx.blendWidth = 10;
        ctx.lineColor = 0x00332211;  // red 0x11, green 0x22, blue 0x33
        ctx.lineWidth = 1;
        ctx.seamMask = kxCreateImage(3, 40, 60);
        ctx.finalMask = kxCreateImage(3, 40, 60);
        ctx.carPicture = kxCreateImage(3, 40, 60);
    }
    ~MaskFixture()
    {
        kxReleaseImage(&ctx.seamMask);
        kxReleaseImage(&ctx.finalMask);
        kxReleaseImage(&ctx.carPicture);
    }
    const uint8_t* at(const KxImage* image, int row, int col) const { return image->rowData[row] + 3 * col; }
};

testing::AssertionResult pixelIs(const uint8_t* px, int b, int g, int r)
{
    if (px[0] == b && px[1] == g && px[2] == r)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2])
                                       << ") instead of (" << b << ", " << g << ", " << r << ")";
}

TEST(TopviewSeams, RegionsCarryTheirCameraCodes)
{
    // Front seam 40, rear seam 30, both bands 10 degrees either side.
    MaskFixture f(MASK_BLEND_FOV);
    kx::buildSeamWeights(f.ctx);
    const KxImage* m = f.ctx.seamMask;
    EXPECT_TRUE(pixelIs(f.at(m, 0, 20), 0, 0, 0));        // ahead: front
    EXPECT_TRUE(pixelIs(f.at(m, 59, 20), 255, 255, 0));   // behind: rear
    EXPECT_TRUE(pixelIs(f.at(m, 30, 0), 255, 0, 0));      // left
    EXPECT_TRUE(pixelIs(f.at(m, 30, 39), 0, 255, 0));     // right
    EXPECT_TRUE(pixelIs(f.at(m, 30, 20), 0x33, 0x22, 0x11));  // the car in lineColor
    EXPECT_TRUE(pixelIs(f.at(m, 24, 16), 0x33, 0x22, 0x11)); // the rectangle is inclusive
    EXPECT_TRUE(pixelIs(f.at(m, 36, 24), 0x33, 0x22, 0x11));

    // Corners: weight 0 is the pure front or rear code, a weight pairs the
    // front or rear camera with the side camera.
    const uint8_t* frontLeftFar = f.at(m, 0, 15);   // almost straight ahead of the corner
    EXPECT_TRUE(pixelIs(frontLeftFar, 0, 0, 0));
    const uint8_t* frontRightDiag = f.at(m, 10, 38);
    EXPECT_EQ(frontRightDiag[0], 0);
    EXPECT_EQ(frontRightDiag[1], frontRightDiag[2] != 0 ? 255 : 0);
    const uint8_t* rearLeftAhead = f.at(m, 59, 15);
    EXPECT_TRUE(pixelIs(rearLeftAhead, 255, 255, 0));
    const uint8_t* rearRight = f.at(m, 50, 38);
    EXPECT_EQ(rearRight[0], 255);
    EXPECT_EQ(rearRight[1], 255);

    // The view is symmetric left to right about the car's centre line.
    for (int i = 0; i < 60; ++i)
        for (int d = 5; d <= 19; ++d)
            EXPECT_EQ(f.at(m, i, 20 - d)[2], f.at(m, i, 20 + d)[2]) << i << " " << d;
    // The corner weight at one front-left pixel, by hand.
    const float hw = 4, hl = 6;
    EXPECT_EQ(f.at(m, 10, 5)[2], kx::cornerWeight(15, 20, hw, hl, 40, 10));
    EXPECT_EQ(f.at(m, 10, 38)[2], 128 - 63);  // 45 degrees: h = 5
}

TEST(TopviewSeams, SeamLineEndPoints)
{
    MaskFixture f(MASK_LINE);
    f.ctx.workWidth = 100;
    f.ctx.workHeight = 200;
    f.ctx.rectTop = 50;
    f.ctx.rectLeft = 40;
    f.ctx.rectRight = 60;
    f.ctx.rectBottom = 150;
    f.ctx.frontFov = 90;   // slope tan(45 x 0.017453) = 0.99998
    f.ctx.rearFov = 90;
    kx::SeamLine lines[4];
    kx::seamLinesOf(f.ctx, lines);
    const kx::SeamLine expected[4] = {
        {40, 50, 0, 10},      // y1 = 50 - 40 x 0.99998 = 10.0008
        {59, 50, 99, 11},     // y3 = 50 - 39 x 0.99998 = 11.0007
        {59, 150, 99, 188},   // y4 = 150 + 39 x 0.99998 = 188.999
        {40, 150, 0, 189},    // y2 = 150 + 40 x 0.99998 = 189.999
    };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lines[k].x0, expected[k].x0) << k;
        EXPECT_EQ(lines[k].y0, expected[k].y0) << k;
        EXPECT_EQ(lines[k].x1, expected[k].x1) << k;
        EXPECT_EQ(lines[k].y1, expected[k].y1) << k;
    }

    // A steep front seam meets the top border: x1 = (tF xL - T) / tF.
    f.ctx.frontFov = 20;
    f.ctx.rearFov = 20;
    f.ctx.lineWidth = 3;  // xL = 38, yB = 148
    kx::seamLinesOf(f.ctx, lines);
    EXPECT_EQ(lines[0].x0, 38);
    EXPECT_EQ(lines[0].y1, 0);
    EXPECT_EQ(lines[0].x1, 29);   // 38 - 50 / 5.6711
    EXPECT_EQ(lines[3].y1, 199);  // rear left meets the bottom border
    EXPECT_EQ(lines[3].x1, 29);   // 38 - 51 / 5.6711

    // Field of view 180: both front lines run along row T to the borders.
    f.ctx.frontFov = 180;
    kx::seamLinesOf(f.ctx, lines);
    EXPECT_EQ(lines[0].y1, 50);
    EXPECT_EQ(lines[0].x1, 0);
    EXPECT_EQ(lines[1].y1, 50);
    EXPECT_EQ(lines[1].x1, 99);
}

TEST(TopviewSeams, FinalMaskTakesOnlyLayerColours)
{
    MaskFixture f;
    kx::buildSeamWeights(f.ctx);
    const auto put = [&](int row, int col, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* px = f.ctx.carPicture->rowData[row] + 3 * col;
        px[0] = b;
        px[1] = g;
        px[2] = r;
    };
    put(30, 20, 10, 20, 30);
    put(30, 21, 0, 20, 30);
    put(30, 22, 10, 255, 30);
    put(0, 0, 254, 1, 254);
    kx::buildFinalMask(f.ctx);
    const KxImage* m = f.ctx.finalMask;
    EXPECT_TRUE(pixelIs(f.at(m, 30, 20), 10, 20, 30));
    EXPECT_TRUE(pixelIs(f.at(m, 30, 21), 0x33, 0x22, 0x11));
    EXPECT_TRUE(pixelIs(f.at(m, 30, 22), 0x33, 0x22, 0x11));
    EXPECT_TRUE(pixelIs(f.at(m, 0, 0), 254, 1, 254));
    EXPECT_TRUE(pixelIs(f.at(m, 59, 20), 255, 255, 0));

    // A layer of another size leaves the final mask alone.
    kxReleaseImage(&f.ctx.carPicture);
    f.ctx.carPicture = kxCreateImage(3, 10, 10);
    kxClear2D(m->stride, m->height, f.ctx.finalMask->rowData);
    kx::buildFinalMask(f.ctx);
    EXPECT_TRUE(pixelIs(f.at(m, 59, 20), 0, 0, 0));
}

}  // namespace
