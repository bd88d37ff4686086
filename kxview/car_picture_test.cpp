#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "top_view_2d.h"

namespace {

using kx::KxTopview2DContext;

// A bare context whose layer and masks have the working size, driven through
// the SetImage slot.
struct LayerFixture {
    KxTopview2DContext ctx;
    KxHandle handle{nullptr, &ctx};
    LayerFixture(int w, int h)
    {
        ctx.workWidth = w;
        ctx.workHeight = h;
        ctx.carPicture = kxCreateImage(3, w, h);
        ctx.seamMask = kxCreateImage(3, w, h);
        ctx.finalMask = kxCreateImage(3, w, h);
    }
    ~LayerFixture()
    {
        kxReleaseImage(&ctx.carPicture);
        kxReleaseImage(&ctx.seamMask);
        kxReleaseImage(&ctx.finalMask);
    }
    int set(KxMultiviewParam& view, int width, int height, const std::vector<uint8_t>& pixels, int mode = 0,
            int x = 0, int y = 0, int w = 0, int h = 0)
    {
        return kx::topview2DSetImage(&handle, &view, width, height, pixels.data(), mode, x, y, w, h);
    }
    // Bounding box of the layer pixels that were written.
    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    };
    Box written() const
    {
        Box b;
        for (int i = 0; i < ctx.carPicture->height; ++i)
            for (int j = 0; j < ctx.carPicture->width; ++j) {
                const uint8_t* px = ctx.carPicture->rowData[i] + 3 * j;
                if (px[0] | px[1] | px[2]) {
                    b.left = std::min(b.left, j);
                    b.right = std::max(b.right, j);
                    b.top = std::min(b.top, i);
                    b.bottom = std::max(b.bottom, i);
                    ++b.count;
                }
            }
        return b;
    }
};

KxMultiviewParam carRecord(int width, int height, float cx, float cy, uint32_t flags = 0)
{
    KxMultiviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.width = width;
    view.height = height;
    view.carCenterX = cx;
    view.carCenterY = cy;
    view.flags = flags;
    view.scale = 10.0f;
    view.carWidth = 1880;    // 188 px
    view.carLength = 4000;   // 400 px
    return view;
}

// A picture whose middle row (and every other row) is black in the margins
// and grey in between.
std::vector<uint8_t> marginPicture(int width, int height, int left, int right, uint8_t grey = 100)
{
    const int stride = (3 * width + 3) & ~3;
    std::vector<uint8_t> p(size_t(stride) * height, 0);
    for (int i = 0; i < height; ++i)
        for (int j = left; j < width - right; ++j)
            std::memset(&p[size_t(i) * stride + 3 * j], grey, 3);
    return p;
}

TEST(CarPicture, AutomaticFitStretchesTheContentOverTheCar)
{
    // Picture 200 x 100, black in columns 0..19 and 180..199: margins 19 and
    // 19, content 162, factor 188 / 162, width round(232.1) = 232, shift 22.
    LayerFixture f(600, 800);
    KxMultiviewParam view = carRecord(600, 800, 300, 400);
    EXPECT_EQ(f.set(view, 200, 100, marginPicture(200, 100, 20, 20)), 0);
    EXPECT_EQ(view.carTop, 200);
    EXPECT_EQ(view.carLeft, 206);
    EXPECT_EQ(view.carRight, 394);
    EXPECT_EQ(view.carBottom, 600);
    // Target: left 206 - 22 = 184, top 200, 232 x 400; the outer pixel of the
    // target stays untouched and black source pixels are transparent.
    const LayerFixture::Box b = f.written();
    EXPECT_GE(b.left, 185);
    EXPECT_LE(b.right, 414);
    EXPECT_NEAR(b.left, 206, 2);
    EXPECT_NEAR(b.right, 394, 2);
    EXPECT_EQ(b.top, 201);
    EXPECT_EQ(b.bottom, 595);   // source row 99 never contributes
    // The final mask shows the car picture.
    EXPECT_EQ(f.ctx.finalMask->rowData[400][3 * 300], 100);
}

TEST(CarPicture, CarAtTheLeftBorderAlignsTheRightEdge)
{
    LayerFixture f(600, 800);
    KxMultiviewParam view = carRecord(600, 800, 50, 400);   // car from -44 to 144
    f.set(view, 200, 100, marginPicture(200, 100, 20, 20));
    EXPECT_EQ(view.carLeft, -44);                            // the record is not clipped
    const LayerFixture::Box b = f.written();
    EXPECT_NEAR(b.right, 144, 2);                            // content's right edge on the car's
}

TEST(CarPicture, LayerColoursStayOffTheCameraCodes)
{
    LayerFixture f(600, 800);
    KxMultiviewParam view = carRecord(600, 800, 300, 400);
    f.set(view, 200, 100, marginPicture(200, 100, 0, 0, 255));   // white, no margins
    const uint8_t* px = f.ctx.carPicture->rowData[400] + 3 * 300;
    EXPECT_EQ(px[0], 254);
    EXPECT_EQ(px[1], 254);
    EXPECT_EQ(px[2], 254);
}

TEST(CarPicture, ManualFittingInATurnedView)
{
    // Output 400 x 600 turned counter-clockwise: working 600 x 400. The
    // rectangle x 10, y 20, w 100, h 200 becomes (380, 10, 200, 100).
    LayerFixture f(600, 400);
    KxMultiviewParam view = carRecord(400, 600, 200, 300, VIEW_FLAG_ROTATE_CCW | VIEW_FLAG_CAR_RECT);
    f.set(view, 64, 64, marginPicture(64, 64, 0, 0, 77), 0, 10, 20, 100, 200);
    EXPECT_EQ(view.carTop, 20);
    EXPECT_EQ(view.carLeft, 10);
    EXPECT_EQ(view.carRight, 110);
    EXPECT_EQ(view.carBottom, 220);
    const LayerFixture::Box b = f.written();
    EXPECT_EQ(b.left, 381);
    EXPECT_EQ(b.top, 11);
    EXPECT_LE(b.right, 578);
    EXPECT_GE(b.right, 574);
    EXPECT_LE(b.bottom, 108);
    EXPECT_GE(b.bottom, 105);
}

TEST(CarPicture, WritesStayInsideTheLayerWhateverTheRecord)
{
    // The layer was made for a 100 x 80 view; the record now asks for a far
    // larger one and a rectangle reaching past the layer on every side.
    LayerFixture f(100, 80);
    KxMultiviewParam view = carRecord(600, 800, 300, 400, VIEW_FLAG_CAR_RECT);
    f.set(view, 64, 64, marginPicture(64, 64, 0, 0, 90), 0, -50, -40, 400, 300);
    LayerFixture::Box b = f.written();
    // Clipped at the layer; the loop keeps its one-pixel border inside it.
    EXPECT_EQ(b.left, 1);
    EXPECT_EQ(b.top, 1);
    EXPECT_EQ(b.right, 98);
    EXPECT_EQ(b.bottom, 78);

    // The automatic fit of a big car likewise.
    LayerFixture g(100, 80);
    KxMultiviewParam big = carRecord(600, 800, 50, 40);   // target (-44, -160, 188, 400)
    g.set(big, 200, 100, marginPicture(200, 100, 0, 0, 90));
    b = g.written();
    EXPECT_GT(b.count, 0);
    EXPECT_LE(b.right, 98);
    EXPECT_LE(b.bottom, 78);
}

TEST(CarPicture, RefusedInputChangesNothing)
{
    LayerFixture f(100, 80);
    const std::vector<uint8_t> picture = marginPicture(8, 8, 0, 0, 90);
    for (float scale : {0.5f, 0.0f, -3.0f, NAN}) {
        KxMultiviewParam view = carRecord(100, 80, 50, 40);
        view.scale = scale;
        view.carTop = 7;
        EXPECT_EQ(f.set(view, 8, 8, picture), 0);
        EXPECT_EQ(view.carTop, 7) << scale;
    }
    KxMultiviewParam view = carRecord(100, 80, 50, 40);
    view.carTop = 7;
    EXPECT_EQ(kx::topview2DSetImage(&f.handle, &view, 8, 8, nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(f.set(view, 0, 8, picture), 0);
    EXPECT_EQ(f.set(view, 8, -8, picture), 0);
    EXPECT_EQ(view.carTop, 7);
    EXPECT_EQ(f.written().count, 0);

    KxHandle empty{nullptr, nullptr};
    EXPECT_EQ(kx::topview2DSetImage(&empty, &view, 8, 8, picture.data(), 0, 0, 0, 0, 0), -1);
}

TEST(CarPicture, ModeFiveClearsTheLayerAndShowsTheSeamMaskAgain)
{
    LayerFixture f(100, 80);
    std::memset(f.ctx.seamMask->rowData[40] + 150, 0x42, 3);
    KxMultiviewParam view = carRecord(100, 80, 50, 40, VIEW_FLAG_CAR_RECT);
    f.set(view, 16, 16, marginPicture(16, 16, 0, 0, 90), 0, 20, 20, 60, 40);
    ASSERT_GT(f.written().count, 0);
    EXPECT_EQ(f.ctx.finalMask->rowData[40][150], 90);
    // Mode 5 reads nothing but the handle.
    EXPECT_EQ(kx::topview2DSetImage(&f.handle, nullptr, 0, 0, nullptr, 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(f.written().count, 0);
    EXPECT_EQ(f.ctx.finalMask->rowData[40][150], 0x42);
}

TEST(CarRescaler, BilinearPositionsAndTheBlackLastRowAndColumn)
{
    // A 4 x 4 picture with value 10 x column + row in every channel.
    const int stride = 12;
    std::vector<uint8_t> p(stride * 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            std::memset(&p[i * stride + 3 * j], 10 * j + i, 3);
    uint8_t px[3];
    // 1:1: x = 2 + (j - 2) = j exactly.
    kx::rescalePixel(p.data(), 4, 4, 4, 4, 1, 2, px);
    EXPECT_EQ(px[0], 21);
    kx::rescalePixel(p.data(), 4, 4, 4, 4, 1, 3, px);   // last column never contributes
    EXPECT_EQ(px[0], 0);
    kx::rescalePixel(p.data(), 4, 4, 4, 4, 3, 1, px);   // nor the last row
    EXPECT_EQ(px[0], 0);
    // 2x: x = 2 + 0.5 (j - 4); column 3 is x 1.5, between 10 and 20.
    kx::rescalePixel(p.data(), 4, 4, 8, 8, 4, 3, px);   // y = 2
    EXPECT_EQ(px[0], 17);                               // 15 + 2
    kx::rescalePixel(p.data(), 4, 4, 8, 8, 3, 3, px);   // y = 1.5
    EXPECT_EQ(px[0], 17);                               // 16.5 rounds up
    kx::rescalePixel(p.data(), 4, 4, 8, 8, 0, 0, px);   // x = 0, y = 0
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
}

}  // namespace
