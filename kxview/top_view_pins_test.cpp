// Rules of the 2-D top view that only particular records reach: cameras whose
// pictures differ in size, the front seam lines' angle factor and borders,
// and the limit of the front blending band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "matrix.h"
#include "top_view_2d.h"
#include "top_view_measure.h"

namespace {

using kx::KxTopview2DContext;

struct Topview {
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    ~Topview() { kx::topview2DRelease(&handle); }
    KxTopview2DContext& ctx() { return *static_cast<KxTopview2DContext*>(handle->context); }
};

constexpr int kSlotCamera[kx::TOPVIEW_SLOTS] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};

/* A picture of w x h (rows padded to 4) whose pixel (x, y) of x < 2048,
 * y < 1024 spells its own place and the slot: blue x & 255, green y & 255,
 * red (x >> 8) | (y >> 8) << 3 | slot << 5. */
std::vector<uint8_t> placePicture(int w, int h, int slot)
{
    const size_t stride = static_cast<size_t>(kx::pixelRowBytes(w));
    std::vector<uint8_t> picture(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &picture[stride * y + 3 * static_cast<size_t>(x)];
            px[0] = static_cast<uint8_t>(x & 255);
            px[1] = static_cast<uint8_t>(y & 255);
            px[2] = static_cast<uint8_t>((x >> 8) | (y >> 8) << 3 | slot << 5);
        }
    return picture;
}

// The four cameras are taken to deliver pictures of camera 0's size: every
// camera's table keeps the pixels inside camera 0's picture, whatever that
// camera's own record says, and Apply reads every picture with camera 0's
// rows. Here the front camera takes 1024 x 640, the left camera's record says
// 1920 x 1080, the right camera's 640 x 360 and the rear camera's 720 x 1280.
// So the left camera loses the ground it sees beyond column 1023 or row 639,
// the right camera keeps what it sees beyond column 639 or row 359 (and
// loses, as the others, what lies beyond camera 0's picture: red in the
// output), and all four pictures are passed at 1024 x 640.
TEST(TopviewPins, EveryCameraIsReadThroughCameraZerosPicture)
{
    KxCameraSet cams;
    kxtest::rigCameraSet(cams);
    const int sizes[4][2] = {{1024, 640}, {720, 1280}, {1920, 1080}, {640, 360}};  // by camera id
    for (int id = 0; id < 4; ++id) {
        cams[id].ssize_width = sizes[id][0];
        cams[id].ssize_height = sizes[id][1];
    }
    // Nearest-neighbour remapping, 40 mm per pixel: 8 x 10 m of ground.
    KxMultiviewParam record = kxtest::rigTopviewRecord(cams, 0);
    record.scale = 40.0f;
    record.width = 200;
    record.height = 250;
    record.carCenterX = 100.0f;
    record.carCenterY = 125.0f;
    Topview view;
    kx::topview2DInit(view.handle, &record);
    KxTopview2DContext& ctx = view.ctx();
    ASSERT_EQ(ctx.workWidth, 200);
    ASSERT_NE(ctx.cameraImage, nullptr);
    EXPECT_EQ(ctx.cameraImage->width, 1024);
    EXPECT_EQ(ctx.cameraImage->height, 640);

    // Each camera's projection without any picture bounds.
    float** raw = kxAllocFloat2D(2 * 200, 250);
    ASSERT_NE(raw, nullptr);
    for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s) {
        const KxCameraParam& cam = cams[kSlotCamera[s]];
        float P[3][4];
        float* rows[3] = {P[0], P[1], P[2]};
        KxMat projection{rows, 3, 4};
        kxGetProjection3x4(&projection, &cam);
        kx::fillCameraTable(raw, 200, 250, ctx.workCenterX, ctx.workCenterY, record.scale, P, cam, 1 << 20, 1 << 20);
        int kept = 0, ownSizeDiffers = 0;
        for (int i = 0; i < 250; ++i)
            for (int j = 0; j < 200; ++j) {
                const float x = raw[i][2 * j], y = raw[i][2 * j + 1];
                const bool inFront = 0.0f <= x && x < 1024.0f && 0.0f <= y && y < 640.0f;
                const bool inOwn = 0.0f <= x && x < static_cast<float>(cam.ssize_width) && 0.0f <= y &&
                                   y < static_cast<float>(cam.ssize_height);
                kept += inFront;
                ownSizeDiffers += inFront != inOwn;
                const float* entry = ctx.lut[s][i] + 2 * j;
                EXPECT_EQ(entry[0], inFront ? x : -1.0f) << "camera " << kSlotCamera[s] << " " << i << " " << j;
                EXPECT_EQ(entry[1], inFront ? y : -1.0f) << "camera " << kSlotCamera[s] << " " << i << " " << j;
            }
        EXPECT_GT(kept, 1000) << "camera " << kSlotCamera[s];
        if (kSlotCamera[s] != CAMERA_FRONT) {
            EXPECT_GT(ownSizeDiffers, 100) << "camera " << kSlotCamera[s] << " must see past a picture's edge";
        }
    }
    kx::freeFloat2D(raw, 250);

    // Pictures of camera 0's size: where the mask shows one camera alone,
    // the output pixel is that camera's picture at its table entry, read
    // with rows of 1024 pixels; where the entry is (-1, -1), the fill red.
    std::vector<uint8_t> pictures[4];
    for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s)
        pictures[s] = placePicture(1024, 640, s);
    const size_t stride = static_cast<size_t>(kx::pixelRowBytes(200));
    std::vector<uint8_t> out(stride * 250, 0xEE);
    kx::topview2DApply(view.handle, pictures[0].data(), pictures[1].data(), pictures[2].data(),
                       pictures[3].data(), out.data());
    int alone[4] = {}, filled = 0;
    for (int i = 0; i < 250; ++i)
        for (int j = 0; j < 200; ++j) {
            const uint8_t* m = ctx.finalMask->rowData[i] + 3 * j;
            if (m[2] != 0 || (m[0] != 0 && m[0] != 255) || (m[1] != 0 && m[1] != 255))
                continue;   // a blend or a plain colour
            const int s = m[1] == 0 ? (m[0] == 0 ? kx::SLOT_FRONT : kx::SLOT_LEFT)
                                    : (m[0] == 0 ? kx::SLOT_RIGHT : kx::SLOT_REAR);
            const float* entry = ctx.lut[s][i] + 2 * j;
            const uint8_t* px = &out[stride * i + 3 * static_cast<size_t>(j)];
            const long x = std::lround(entry[0]), y = std::lround(entry[1]);
            if (entry[0] < 0.0f || x >= 1024 || y >= 640) {
                EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 255) << i << " " << j;
                ++filled;
                continue;
            }
            const int gotX = px[0] | (px[2] & 7) << 8, gotY = px[1] | (px[2] >> 3 & 3) << 8;
            EXPECT_EQ(px[2] >> 5, s) << i << " " << j;
            EXPECT_EQ(gotX, x) << "camera " << kSlotCamera[s] << " " << i << " " << j;
            EXPECT_EQ(gotY, y) << "camera " << kSlotCamera[s] << " " << i << " " << j;
            ++alone[s];
        }
    for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s)
        EXPECT_GT(alone[s], 1000) << "camera " << kSlotCamera[s];
    EXPECT_GT(filled, 100);
}

// The seam lines leave the car's front corners at the slope tF = tan((90 -
// frontFov / 2) x 0.017453), the factor a little below pi / 180. A front line
// that meets the top border ends at x1 = xL - T / tF (left) and x3 = R + T / tF
// (right), truncated; with line width 1, xL = L.
// - Field of view 90: tF = tan(0.785385) = 0.9999737; car rows from 20,
//   columns 38..78: T / tF = 20.00053, ends 17 and 98. With pi / 180 (slope 1
//   or 1.0000001) the left line would end at 18.
// - Field of view 60: tF = tan(1.047180) = 1.7319803; car rows from 71,
//   columns 60..100: T / tF = 40.99354, ends 19 and 140. With 0.01745 (slope
//   1.7312605, T / tF = 41.01058) they would end at 18 and 141.
// - Field of view 180 with the car at the top border: tF = 0 and y1 = y3 =
//   T = 0, which is not below 0, so the lines run along row 0 to columns 0
//   and 199 (the border branch would divide 0 by 0 and draw nothing).
// The mask's top row shows each line's end.
TEST(TopviewPins, FrontSeamLinesTakeTheAngleFactor)
{
    struct Case {
        float fov, centerX, centerY;
        int top, left, right, x1, x3;
    } cases[] = {{90.0f, 58.0f, 50.0f, 20, 38, 78, 17, 98},
                 {60.0f, 80.0f, 101.0f, 71, 60, 100, 19, 140},
                 {180.0f, 58.0f, 20.0f, 0, 38, 78, 0, 199}};
    for (const Case& c : cases) {
        KxCameraSet cams;
        kxtest::rigCameraSet(cams);
        KxMultiviewParam record = kxtest::rigTopviewRecord(cams, 0);
        record.maskType = MASK_LINE;
        record.frontFov = c.fov;
        record.lineWidth = 1;
        record.lineColor = 0x00405060;
        record.scale = 10.0f;
        record.carWidth = 400;    // 40 pixels
        record.carLength = 600;   // 60 pixels
        record.width = 200;
        record.height = 200;
        record.carCenterX = c.centerX;
        record.carCenterY = c.centerY;
        Topview view;
        kx::topview2DInit(view.handle, &record);
        const KxTopview2DContext& ctx = view.ctx();
        ASSERT_EQ(ctx.rectTop, c.top) << c.fov;
        ASSERT_EQ(ctx.rectLeft, c.left) << c.fov;
        ASSERT_EQ(ctx.rectRight, c.right) << c.fov;
        kx::SeamLine lines[4];
        kx::seamLinesOf(ctx, lines);
        const kx::SeamLine want[2] = {{c.left, c.top, c.x1, 0}, {c.right - 1, c.top, c.x3, 0}};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(lines[k].x0, want[k].x0) << c.fov << " line " << k;
            EXPECT_EQ(lines[k].y0, want[k].y0) << c.fov << " line " << k;
            EXPECT_EQ(lines[k].x1, want[k].x1) << c.fov << " line " << k;
            EXPECT_EQ(lines[k].y1, want[k].y1) << c.fov << " line " << k;
        }
        const uint8_t colour[3] = {0x40, 0x50, 0x60};
        for (int column : {c.x1, c.x3})
            EXPECT_EQ(std::memcmp(ctx.finalMask->rowData[0] + 3 * column, colour, 3), 0) << c.fov << " " << column;
    }
}

// The front band is narrowed only when seam + half-width passes 88. At a
// front field of view of 20 the seam is 80; a blending width of 8.0000029
// (three floats after 8) makes 80 + 8.0000029, which rounds to 88 exactly,
// so the half-width stays 8.0000029 instead of becoming 88 - 80 = 8. The two
// give different weights to the few front corner pixels whose 127 h / half
// lies just above an integer: a front-left corner region of 1400 x 1400
// pixels holds some, and the mask has the weights of 8.0000029.
TEST(TopviewPins, FrontBandReachingEightyEightExactlyKeepsItsWidth)
{
    const float half = std::nextafter(std::nextafter(std::nextafter(8.0f, 9.0f), 9.0f), 9.0f);
    ASSERT_EQ(80.0f + half, 88.0f);
    const kx::SeamParams seams = kx::seamParamsOf(MASK_BLEND_FOV, 20.0f, 100.0f, half);
    EXPECT_EQ(seams.frontSeam, 80.0f);
    EXPECT_EQ(seams.frontHalf, half);

    KxTopview2DContext ctx;
    ctx.maskType = MASK_BLEND_FOV;
    ctx.frontFov = 20.0f;
    ctx.rearFov = 100.0f;
    ctx.blendWidth = half;
    ctx.workWidth = ctx.workHeight = 1600;
    ctx.workCenterX = ctx.workCenterY = 1500;
    ctx.carWidthPx = ctx.carLengthPx = 200;
    ctx.rectLeft = ctx.rectTop = 1400;
    ctx.rectRight = ctx.rectBottom = 1599;
    ctx.seamMask = kxCreateImage(3, 1600, 1600);
    ASSERT_NE(ctx.seamMask, nullptr);
    kx::buildSeamWeights(ctx);
    int differing = 0;
    for (int i = 0; i < 1400; ++i)
        for (int j = 0; j < 1400; ++j) {
            const float dx = static_cast<float>(j - 1500), dy = static_cast<float>(i - 1500);
            const uint8_t kept = kx::cornerWeight(-dx, -dy, 100.0f, 100.0f, 80.0f, half);
            if (kept == kx::cornerWeight(-dx, -dy, 100.0f, 100.0f, 80.0f, 8.0f))
                continue;
            ++differing;
            EXPECT_EQ(ctx.seamMask->rowData[i][3 * j + 2], kept) << i << " " << j;
        }
    EXPECT_GT(differing, 0);
    std::printf("[ figures  ] %d corner pixels tell the two half-widths apart\n", differing);
    kxReleaseImage(&ctx.seamMask);
}

}  // namespace
