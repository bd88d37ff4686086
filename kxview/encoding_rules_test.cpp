// Exact bytes of the picture and mask encodings and of the bicubic remap,
// against the formulas worked out by hand for pixels whose results have a
// fraction of one half or more (so that rounding and truncation differ).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kxcore.h"
#include "kxview.h"
#include "reference_camera.h"
#include "top_view_2d.h"

namespace {

// Bicubic weights at a fraction of 1/2: C1(1.5) = -3/32 and C0(0.5) = 19/32,
// exact in floats; a row fraction of 0 weights only row yi. The sums are
// rounded half away from zero and clamped.
TEST(BicubicBytes, RoundedFromTheKernelSum)
{
    struct Case {
        uint8_t a, b, c, d;  // the four columns xi - 1 .. xi + 2
        uint8_t expected;
    };
    const Case cases[] = {
        {0, 0, 101, 100, 51},   // 19/32 * 101 - 3/32 * 100 = 50.59375
        {0, 10, 20, 0, 18},     // 19/32 * 30 = 17.8125
        {0, 0, 100, 100, 50},   // 50 exactly
        {200, 0, 0, 0, 0},      // -18.75 clamps to 0
        {0, 255, 255, 0, 255},  // 302.8 clamps to 255
        {3, 7, 9, 1, 9},        // (-9 + 133 + 171 - 3) / 32 = 9.125
    };
    for (const Case& c : cases) {
        KxImage* src = kxCreateImage(3, 4, 4);
        KxImage* dst = kxCreateImage(3, 1, 1);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        const uint8_t columns[4] = {c.a, c.b, c.c, c.d};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 3; ++k)
                    src->rowData[y][3 * x + k] = y == 1 ? columns[x] : 77;  // other rows weigh 0
        float row[2] = {1.5f, 1.0f};
        float* lut[1] = {row};
        EXPECT_EQ(kxRemap(src, dst, lut, VIEW_FLAG_BICUBIC, nullptr), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dst->rowData[0][k], c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c) << " "
                                                      << int(c.d);
        kxReleaseImage(&src);
        kxReleaseImage(&dst);
    }
}

// 4:2:2 studio range (Cb, Y0, Cr, Y1), truncated; the chroma from the first
// pixel. First pixel (B, G, R) = (10, 200, 50), second (30, 10, 200):
//   Cb = 128 + 0.439*10 - 0.291*200 - 0.148*50 = 66.79
//   Y0 = 16 + 0.257*50 + 0.504*200 + 0.098*10 = 130.63
//   Cr = 128 + 0.439*50 - 0.368*200 - 0.071*10 = 75.64
//   Y1 = 16 + 0.257*200 + 0.504*10 + 0.098*30 = 75.38
TEST(PictureEncodings, StudioRangeUyvyBytes)
{
    const uint8_t src[6] = {10, 200, 50, 30, 10, 200};
    uint8_t dst[4] = {};
    kxRGB24toYUV_UY_VY(src, dst, 2, 1);
    EXPECT_EQ(dst[0], 66);
    EXPECT_EQ(dst[1], 130);
    EXPECT_EQ(dst[2], 75);
    EXPECT_EQ(dst[3], 75);
}

// 4:2:2 full range (U, Y0, V, Y1), truncated after clamping to 1..254.
// First pixel (B, G, R) = (70, 60, 50), second (30, 10, 200):
//   U  = 0.436*70 - 0.09991*50 - 0.33609*60 + 128 = 133.36
//   Y0 = 0.2126*50 + 0.7152*60 + 0.0722*70 = 58.60
//   V  = 0.615*50 - 0.55861*60 - 0.05639*70 + 128 = 121.29
//   Y1 = 0.2126*200 + 0.7152*10 + 0.0722*30 = 51.84
TEST(PictureEncodings, Yuv422BytesAreTruncated)
{
    const uint8_t src[8] = {70, 60, 50, 30, 10, 200, 0, 0};  // one row of two pixels, padded to 8
    uint8_t dst[4] = {};
    EXPECT_EQ(kxRGB24toYUV422(src, dst, 2, 1), 8);
    EXPECT_EQ(dst[0], 133);
    EXPECT_EQ(dst[1], 58);
    EXPECT_EQ(dst[2], 121);
    EXPECT_EQ(dst[3], 51);
}

// BT.709 values are limited to 1..254. A red pixel followed by a black one:
//   U  = 128 - 0.09991*255 = 102.52 -> 102
//   Y0 = 0.2126*255 = 54.21 -> 54
//   V  = 128 + 0.615*255 = 284.8 -> limited to 254
//   Y1 = 0 -> limited to 1
TEST(PictureEncodings, Yuv422BytesAreLimitedTo1Through254)
{
    const uint8_t src[8] = {0, 0, 255, 0, 0, 0, 0, 0};  // B, G, R of red, then black; padded to 8
    uint8_t dst[4] = {};
    EXPECT_EQ(kxRGB24toYUV422(src, dst, 2, 1), 8);
    EXPECT_EQ(dst[0], 102);
    EXPECT_EQ(dst[1], 54);
    EXPECT_EQ(dst[2], 254);
    EXPECT_EQ(dst[3], 1);
}

// A literal colour in the YCbCr mask: word = (((C & 0xFC) << 6) | (Y & 0xFE) |
// 2) << 2. Pixel (B, G, R) = (10, 200, 100):
//   Y  = 16 + 0.257*100 + 0.504*200 + 0.098*10 = 143.48 -> 143, & 0xFE = 142
//   Cb = 128 - 0.148*100 - 0.291*200 + 0.439*10 = 59.39 -> 59, & 0xFC = 56
//   word = ((56 << 6) | 142 | 2) << 2 = 3726 << 2 = 0x3A38
// The odd pixel (20, 100, 30) takes Cr of the even one:
//   Cr = 128 + 0.439*100 - 0.368*200 - 0.071*10 = 97.59 -> 97, & 0xFC = 96
//   Y  = 16 + 0.257*30 + 0.504*100 + 0.098*20 = 76.07 -> 76, & 0xFE = 76
//   word = ((96 << 6) | 76 | 2) << 2 = 6222 << 2 = 0x6138
TEST(MaskEncodings, YCbCrLiteralWords)
{
    const uint8_t mask[8] = {10, 200, 100, 20, 100, 30, 0, 0};
    uint8_t dst[4] = {};
    int length = 0;
    kxMakeBinMaskYCbCr(2, 1, mask, dst, &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(dst[0] | dst[1] << 8, 0x3A38);
    EXPECT_EQ(dst[2] | dst[3] << 8, 0x6138);
}

// The blend tint averages the composed red with the weight, rounding down:
// red 100 (both pictures) with weight 127 gives (100 + 127) >> 1 = 113, with
// weight 129 (100 + 129) >> 1 = 114.
TEST(TopviewTint, AverageOfRedAndWeightRoundsDown)
{
    for (const auto& c : {std::pair<uint8_t, uint8_t>{127, 113}, std::pair<uint8_t, uint8_t>{129, 114},
                          std::pair<uint8_t, uint8_t>{1, 50}}) {
        kx::KxTopview2DContext ctx;
        ctx.flags = VIEW_FLAG_BLEND_TINT;
        ctx.finalMask = kxCreateImage(3, 1, 1);
        for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s) {
            ctx.warped[s] = kxCreateImage(3, 1, 1);
            const uint8_t colour[3] = {40, 50, 100};
            std::memcpy(ctx.warped[s]->rowData[0], colour, 3);
        }
        const uint8_t code[3] = {0, 255, c.first};  // front with right at this weight
        std::memcpy(ctx.finalMask->rowData[0], code, 3);
        uint8_t px[4] = {};
        kx::composeTopview(ctx, px, 4);
        EXPECT_EQ(px[2], c.second) << int(c.first);
        kxReleaseImage(&ctx.finalMask);
        for (KxImage*& w : ctx.warped)
            kxReleaseImage(&w);
    }
}

}  // namespace

namespace {

int16_t wordAt(const std::vector<uint8_t>& bytes, size_t entry, int half)
{
    const size_t at = 4 * entry + 2 * static_cast<size_t>(half);
    return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The half-width encoder drops an entry only when both x and y are negative;
// one negative coordinate is encoded as it is. Mode 0: X = rnd(x / 2) * 64,
// Y = rnd(y / 2) * 64.
TEST(HalfWidthTable, OnlyBothNegativeIsInvalid)
{
    const float table[8] = {-2.0f, 5.0f, 4.0f, -3.0f, -1.0f, -1.0f, -0.5f, -0.25f};
    std::vector<uint8_t> dst(16, 0xEE);
    int32_t length = 0;
    kxMakeBinViewHalf(4, 1, table, dst.data(), &length, 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(wordAt(dst, 0, 0), -64);   // rnd(-1) * 64
    EXPECT_EQ(wordAt(dst, 0, 1), 192);   // rnd(2.5) * 64
    EXPECT_EQ(wordAt(dst, 1, 0), 128);   // rnd(2) * 64
    EXPECT_EQ(wordAt(dst, 1, 1), -128);  // rnd(-1.5) * 64
    EXPECT_EQ(wordAt(dst, 2, 0), -1);    // (-1, -1): 0xFFFF, 0xFFFF
    EXPECT_EQ(wordAt(dst, 2, 1), -1);
    EXPECT_EQ(wordAt(dst, 3, 0), -1);    // both below 0
    EXPECT_EQ(wordAt(dst, 3, 1), -1);
}

// Only bilinear views get the sub-pixel device table; bicubic and nearest
// views get whole pixels. A neutral view of a camera with its centre at
// (10, 5) takes output pixel (0, 0) from (10, 5): whole pixels give
// X = 10 * 64 = 640 and Y = rnd(2.5) * 64 = 192; sub-pixel on an even row
// Y = rnd(64 * (2 + (5 - 5 + 1) / 2)) = 160.
TEST(SingleViewTable, SubPixelOnlyForBilinearViews)
{
    struct Case {
        const char* name;
        uint32_t flags;
        int16_t y;
    };
    const Case cases[] = {
        {"nearest", 0, 192},
        {"bicubic", VIEW_FLAG_BICUBIC, 192},
        {"bilinear", VIEW_FLAG_BILINEAR, 160},
    };
    for (const Case& c : cases) {
        KxCameraParam camera = kxtest::equidistantCamera();
        camera.ssize_width = 64;
        camera.ssize_height = 48;
        camera.cx = 10.0f;
        camera.cy = 5.0f;
        camera.CamHeight = -1000.0f;
        KxSingleviewParam view;
        std::memset(&view, 0, sizeof(view));
        view.flags = c.flags;
        view.scaleX = view.scaleY = 1.0f;
        view.width = 6;
        view.height = 4;
        view.camera = &camera;
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_EQ(kxSingleviewInit(h, &view), 0);
        std::vector<uint8_t> dst(6 * 4 * 4, 0xEE);
        EXPECT_EQ(kxSingleviewGetLUT(h, dst.data(), 6 * 4 * 4), 0);
        EXPECT_EQ(wordAt(dst, 0, 0), 640) << c.name;
        EXPECT_EQ(wordAt(dst, 0, 1), c.y) << c.name;
        kxSingleviewRelease(&h);
    }
}

// The top view's device tables follow the same rule: sub-pixel only with the
// bilinear flag. Entry (10.5, 20.25) on row 0: whole pixels X 704, Y 640;
// sub-pixel X 672, Y 648.
TEST(TopviewDeviceTable, SubPixelOnlyForBilinearViews)
{
    struct Case {
        uint32_t flags;
        int16_t x, y;
    };
    const Case cases[] = {{0, 704, 640}, {VIEW_FLAG_BICUBIC, 704, 640}, {VIEW_FLAG_BILINEAR, 672, 648}};
    for (const Case& c : cases) {
        kx::KxTopview2DContext ctx;
        float row[4] = {10.5f, 20.25f, -1.0f, -1.0f};
        float* rows[1] = {row};
        ctx.ready = true;   // as Init leaves it
        ctx.flags = c.flags;
        ctx.workWidth = 2;
        ctx.workHeight = 1;
        const int slot = kx::topviewSlotOfCamera(CAMERA_FRONT);
        ctx.lut[slot] = rows;
        KxHandle handle{nullptr, &ctx};
        std::vector<uint8_t> dst(8, 0xEE);
        EXPECT_EQ(kx::topview2DGetLUT(&handle, dst.data(), 8, CAMERA_FRONT), 0);
        EXPECT_EQ(wordAt(dst, 0, 0), c.x) << c.flags;
        EXPECT_EQ(wordAt(dst, 0, 1), c.y) << c.flags;
        EXPECT_EQ(wordAt(dst, 1, 0), -1) << c.flags;
        ctx.lut[slot] = nullptr;
    }
}

}  // namespace
