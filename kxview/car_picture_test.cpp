#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reference_camera.h"
#include "synth_rig.h"
#include "top_view_2d.h"
#include "top_view_measure.h"

namespace {

using kx::KxTopview2DContext;

// A bare context whose layer and masks have the working size and turn, as
// Init leaves them, driven through the SetImage slot.
struct LayerFixture {
    KxTopview2DContext ctx;
    KxHandle handle{nullptr, &ctx};
    LayerFixture(int w, int h, uint32_t turn = 0)
    {
        ctx.ready = true;
        ctx.turn = static_cast<int>(turn);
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
    LayerFixture f(600, 400, VIEW_FLAG_ROTATE_CCW);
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
    // A size whose byte count does not fit even 64 bits is refused before
    // the picture is read.
    EXPECT_EQ(f.set(view, 0x7FFFFFFF, 0x7FFFFFFF, picture), 0);
    EXPECT_EQ(view.carTop, 7);
    EXPECT_EQ(f.written().count, 0);

    KxHandle empty{nullptr, nullptr};
    EXPECT_EQ(kx::topview2DSetImage(&empty, &view, 8, 8, picture.data(), 0, 0, 0, 0, 0), -1);
}

// A car centre that is no number places the car nowhere: nothing is
// written, in the layer or the record (before, it was taken as 0 and the
// car placed at the corner).
TEST(CarPicture, ACarCentreThatIsNoNumberIsRefused)
{
    const std::vector<uint8_t> picture = marginPicture(8, 8, 0, 0, 90);
    const float centres[][2] = {{NAN, 40}, {50, NAN}, {INFINITY, 40}, {50, -INFINITY}};
    for (const auto& centre : centres) {
        LayerFixture f(100, 80);
        KxMultiviewParam view = carRecord(100, 80, centre[0], centre[1]);
        view.carTop = view.carLeft = view.carRight = view.carBottom = 7;
        EXPECT_EQ(f.set(view, 8, 8, picture), 0);
        EXPECT_EQ(view.carTop, 7) << centre[0] << ", " << centre[1];
        EXPECT_EQ(view.carLeft, 7) << centre[0] << ", " << centre[1];
        EXPECT_EQ(f.written().count, 0) << centre[0] << ", " << centre[1];
    }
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

// A picture whose every pixel differs: (10 + row, 20 + column, 30 + row +
// column), far from black and from 0 and 255.
std::vector<uint8_t> numberedPicture(int width, int height)
{
    const int stride = (3 * width + 3) & ~3;
    std::vector<uint8_t> p(size_t(stride) * height, 0);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            uint8_t* px = &p[size_t(i) * stride + 3 * j];
            px[0] = uint8_t(10 + i);
            px[1] = uint8_t(20 + j);
            px[2] = uint8_t(30 + i + j);
        }
    return p;
}

TEST(CarPicture, ManualFittingAtOneToOneInEveryTurn)
{
    // Working frame 64 x 40; the operator's rectangle x 5, y 10, 8 x 8 in
    // output pixels. Unturned it is the target; turned counter-clockwise
    // (output 40 x 64) it is (64 - 10 - 8, 5) = (46, 5); clockwise
    // (40 - 5 - 8 = 27) it is (10, 27). At 1:1 the rescaler takes source
    // column j for target column j, the target's one-pixel border stays as
    // it was and source row and column 7 never contribute: exactly the
    // picture's pixels 1..6 x 1..6 land, unchanged.
    struct Case {
        uint32_t turn;
        int outWidth, outHeight, left, top;
    } cases[] = {{0, 64, 40, 5, 10}, {VIEW_FLAG_ROTATE_CCW, 40, 64, 46, 5}, {VIEW_FLAG_ROTATE_CW, 40, 64, 10, 27}};
    const std::vector<uint8_t> picture = numberedPicture(8, 8);
    for (const Case& c : cases) {
        LayerFixture f(64, 40, c.turn);
        KxMultiviewParam view =
            carRecord(c.outWidth, c.outHeight, c.outWidth / 2, c.outHeight / 2, c.turn | VIEW_FLAG_CAR_RECT);
        f.set(view, 8, 8, picture, 0, 5, 10, 8, 8);
        EXPECT_EQ(view.carLeft, 5);
        EXPECT_EQ(view.carTop, 10);
        EXPECT_EQ(view.carRight, 13);
        EXPECT_EQ(view.carBottom, 18);
        const LayerFixture::Box b = f.written();
        EXPECT_EQ(b.count, 36) << c.turn;
        EXPECT_EQ(b.left, c.left + 1) << c.turn;
        EXPECT_EQ(b.top, c.top + 1) << c.turn;
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= 6; ++j) {
                const uint8_t* px = f.ctx.carPicture->rowData[c.top + i] + 3 * (c.left + j);
                ASSERT_EQ(px[0], 10 + i) << c.turn;
                ASSERT_EQ(px[1], 20 + j) << c.turn;
                ASSERT_EQ(px[2], 30 + i + j) << c.turn;
            }
    }
}

TEST(CarPicture, AutomaticFitOfTheMarginPictureByHand)
{
    // The 200 x 100 picture with black columns 0..19 and 180..199 on a car of
    // 188 x 400 pixels centred at (300, 400): target left 184, top 200,
    // 232 x 400. Target column j reads source x = 100 + (200 / 232)(j - 116):
    // j = 22 gives 18.97 (pixels 18 and 19, both black), j = 23 gives 19.83
    // (19 and 20: grey shows), j = 208 gives 179.31 (grey), j = 209 gives
    // 180.17 (black). Target row i reads y = 50 + (i - 200) / 4: row 396
    // reaches source row 99, which never contributes. So the layer is
    // written in columns 184 + 23 .. 184 + 208 and rows 201 .. 595.
    LayerFixture f(600, 800);
    KxMultiviewParam view = carRecord(600, 800, 300, 400);
    f.set(view, 200, 100, marginPicture(200, 100, 20, 20));
    const LayerFixture::Box b = f.written();
    EXPECT_EQ(b.left, 207);
    EXPECT_EQ(b.right, 392);
    EXPECT_EQ(b.top, 201);
    EXPECT_EQ(b.bottom, 595);
    EXPECT_EQ(b.count, (392 - 207 + 1) * (595 - 201 + 1));
    EXPECT_EQ(f.ctx.carPicture->rowData[201][3 * 208], 100);
    EXPECT_EQ(f.ctx.carPicture->rowData[595][3 * 391], 100);
}

TEST(CarPicture, TheBordersDecideWhichEdgesOfTheContentAlign)
{
    // The margin picture of the test above (content in target columns
    // 23 .. 208 and rows 1 .. 395 of a 232 x 400 target) on cars that reach
    // past the working picture.
    struct Case {
        const char* what;
        int workW, workH;
        float cx, cy;
        int left, right, top, bottom;   // written layer pixels
    } cases[] = {
        // Car -44 .. 144 touches the left border: the content's right edge
        // goes on the car's, target left 144 - 22 - 188 = -66: columns up to
        // -66 + 208 = 142.
        {"left border", 600, 800, 50, 400, 1, 142, 201, 595},
        // Car 456 .. 644 past the right border: the content's left edge on
        // the car's, target left 456 - 22 = 434 (column 457 on), cut at the
        // layer's one-pixel border.
        {"right border", 600, 800, 550, 400, 457, 598, 201, 595},
        // Car -19 .. 169 wider than the 150 columns: the content's right edge
        // on the last column, target left 149 - 22 - 188 = -61: columns up to
        // -61 + 208 = 147.
        {"both sides", 150, 800, 75, 400, 1, 147, 201, 595},
        // Car -50 .. 350 longer than the 300 rows: the picture's bottom on
        // the last row, target top 299 - 400 = -101; row 395 of the target
        // is row 294.
        {"top and bottom", 600, 300, 300, 150, 207, 392, 1, 294},
    };
    for (const Case& c : cases) {
        LayerFixture f(c.workW, c.workH);
        KxMultiviewParam view = carRecord(c.workW, c.workH, c.cx, c.cy);
        f.set(view, 200, 100, marginPicture(200, 100, 20, 20));
        const LayerFixture::Box b = f.written();
        EXPECT_EQ(b.left, c.left) << c.what;
        EXPECT_EQ(b.right, c.right) << c.what;
        EXPECT_EQ(b.top, c.top) << c.what;
        EXPECT_EQ(b.bottom, c.bottom) << c.what;
    }
}

TEST(CarPicture, AMiddleRowWithoutMarginsStretchesTheWholePicture)
{
    // No black margin on the middle row, or a middle row black throughout:
    // both margins 0, factor 188 / 50, target 188 x 400 at (206, 200).
    // Target column j reads x = 25 + (50 / 188)(j - 94): column 1 reads 0.27
    // and column 184 reads 48.94, column 185 reaches the last source column.
    std::vector<uint8_t> plain = marginPicture(50, 20, 0, 0);
    std::vector<uint8_t> blackMiddle = plain;
    const int stride = (3 * 50 + 3) & ~3;
    std::memset(&blackMiddle[size_t(10) * stride], 0, 3 * 50);
    for (const std::vector<uint8_t>* picture : {&plain, &blackMiddle}) {
        LayerFixture f(600, 800);
        KxMultiviewParam view = carRecord(600, 800, 300, 400);
        f.set(view, 50, 20, *picture);
        const LayerFixture::Box b = f.written();
        EXPECT_EQ(b.left, 207);
        EXPECT_EQ(b.right, 206 + 184);
        EXPECT_EQ(b.top, 201);
    }
}

// Both fits report the car rectangle in output pixels: the rectangle an
// automatic fit reports, handed back as the operator's rectangle, places
// the picture on the very same pixels, turned or not.
TEST(CarPicture, BothFitsReportTheRectangleInOutputPixels)
{
    // Output 150 x 110, car 40 x 80 pixels (400 x 800 mm at 10 mm) centred at
    // output (70, 50). Unturned: (50, 10) .. (90, 90). Turned, the car lies
    // across the output: (30, 30) .. (110, 70) either way. Counter-clockwise
    // the working frame is 110 x 150 with the car at (40, 30) .. (80, 110);
    // clockwise at (30, 40) .. (70, 120).
    struct Case {
        uint32_t turn;
        int top, left, right, bottom;
    } cases[] = {{0, 10, 50, 90, 90},
                 {VIEW_FLAG_ROTATE_CCW, 30, 30, 110, 70},
                 {VIEW_FLAG_ROTATE_CW, 30, 30, 110, 70}};
    KxCameraSet cameras;
    kxtest::rigCameraSet(cameras);
    // 20 x 40 grey without margins: stretched to exactly 40 x 80.
    const std::vector<uint8_t> car = marginPicture(20, 40, 0, 0, 100);
    const int outW = 150, outH = 110;
    for (const Case& c : cases) {
        KxMultiviewParam record = carRecord(outW, outH, 70, 50, c.turn);
        record.carWidth = 400;
        record.carLength = 800;
        record.lineColor = 0;   // the car rectangle reads as the front camera, which shows nothing
        record.cameras = cameras;
        KxHandle* h = kxMultiviewCreate(0);
        ASSERT_EQ(kxMultiviewInit(h, &record), 0);
        ASSERT_EQ(kxMultiviewSetImage(h, &record, 20, 40, car.data(), 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(record.carTop, c.top) << c.turn;
        EXPECT_EQ(record.carLeft, c.left) << c.turn;
        EXPECT_EQ(record.carRight, c.right) << c.turn;
        EXPECT_EQ(record.carBottom, c.bottom) << c.turn;
        const size_t bytes = size_t(kx::pixelRowBytes(outW)) * outH;
        std::vector<uint8_t> automatic(bytes, 0xEE), manual(bytes, 0xEE);
        ASSERT_EQ(kxMultiviewApply(h, nullptr, nullptr, nullptr, nullptr, automatic.data()), 0);
        // The picture shows inside the reported rectangle and nowhere else.
        int shown = 0;
        for (int r = 0; r < outH; ++r)
            for (int col = 0; col < outW; ++col) {
                const uint8_t* px = &automatic[size_t(r) * kx::pixelRowBytes(outW) + 3 * col];
                if (px[1] != 100)
                    continue;
                ++shown;
                ASSERT_TRUE(col >= c.left && col < c.right && r >= c.top && r < c.bottom)
                    << c.turn << ": (" << col << ", " << r << ")";
            }
        EXPECT_GT(shown, (c.right - c.left - 4) * (c.bottom - c.top - 4)) << c.turn;

        ASSERT_EQ(kxMultiviewSetImage(h, nullptr, 0, 0, nullptr, 5, 0, 0, 0, 0), 0);
        record.flags |= VIEW_FLAG_CAR_RECT;
        ASSERT_EQ(kxMultiviewSetImage(h, &record, 20, 40, car.data(), 0, record.carLeft, record.carTop,
                                      record.carRight - record.carLeft, record.carBottom - record.carTop),
                  0);
        EXPECT_EQ(record.carTop, c.top) << c.turn;
        EXPECT_EQ(record.carLeft, c.left) << c.turn;
        ASSERT_EQ(kxMultiviewApply(h, nullptr, nullptr, nullptr, nullptr, manual.data()), 0);
        EXPECT_TRUE(manual == automatic) << c.turn;
        kxMultiviewRelease(&h);
    }
}

// One size per object, the one Init took: a record resized after Init
// places the car picture, and reports its rectangle, exactly as the record
// of Init's size does, for both fits, in every turn, with the car in the
// middle and at the view's left edge (where the fit aligns the car's right
// edge, clipped to the view). Before, the record's new size decided the
// working frame: the car centre of a turned view, the clipping and the
// reported rectangle moved with it.
TEST(CarPicture, PlacedAtTheSizeInitTookWhateverSizeTheRecordAsksFor)
{
    struct Placement {
        int top, left, right, bottom;
        std::vector<uint8_t> frame;
    };
    KxCameraSet cameras;
    kxtest::rigCameraSet(cameras);
    const std::vector<uint8_t> car = marginPicture(20, 40, 2, 3, 100);
    const int outW = 150, outH = 110;
    const auto place = [&](uint32_t flags, float cx, float cy, int width, int height) {
        KxMultiviewParam record = carRecord(outW, outH, cx, cy, flags);
        record.carWidth = 400;
        record.carLength = 800;
        record.lineColor = 0;
        record.cameras = cameras;
        KxHandle* h = kxMultiviewCreate(0);
        EXPECT_EQ(kxMultiviewInit(h, &record), 0);
        record.width = width;
        record.height = height;
        EXPECT_EQ(kxMultiviewSetImage(h, &record, 20, 40, car.data(), 0, 12, 9, 44, 70), 0);
        Placement p{record.carTop, record.carLeft, record.carRight, record.carBottom,
                    std::vector<uint8_t>(size_t(kx::pixelRowBytes(outW)) * outH, 0xEE)};
        EXPECT_EQ(kxMultiviewApply(h, nullptr, nullptr, nullptr, nullptr, p.frame.data()), 0);
        kxMultiviewRelease(&h);
        return p;
    };
    const struct {
        int width, height;
    } sizes[] = {{300, 220}, {20, 20}, {150, 111}, {149, 110}};
    for (const uint32_t turn : {0u, VIEW_FLAG_ROTATE_CCW, VIEW_FLAG_ROTATE_CW})
        for (const uint32_t fit : {0u, VIEW_FLAG_CAR_RECT})
            for (const float cx : {70.0f, 15.0f}) {
                const Placement atInit = place(turn | fit, cx, 50, outW, outH);
                ASSERT_NE(std::count(atInit.frame.begin(), atInit.frame.end(), 100), 0);   // the picture shows
                for (const auto& size : sizes) {
                    const Placement resized = place(turn | fit, cx, 50, size.width, size.height);
                    const std::string where = "turn " + std::to_string(turn) + ", fit " + std::to_string(fit) +
                                              ", car at x " + std::to_string(cx) + ", record " +
                                              std::to_string(size.width) + " x " + std::to_string(size.height);
                    EXPECT_EQ(resized.top, atInit.top) << where;
                    EXPECT_EQ(resized.left, atInit.left) << where;
                    EXPECT_EQ(resized.right, atInit.right) << where;
                    EXPECT_EQ(resized.bottom, atInit.bottom) << where;
                    EXPECT_TRUE(resized.frame == atInit.frame) << where;
                }
            }
}

// The automatic fit's margins, content, scaled width and shift, one rule a
// row. The picture is 200 x 8, numbered (never black) except its middle row
// 4, which holds the black runs listed; the car is cw x 8 pixels (scale 1)
// centred at (300, 50) of a 600 x 100 working picture, so carLeft is
// 300 - cw / 2 and the target's rows are 46 .. 53. Where cw equals the
// content the factor is exactly 1 and the picture lands 1:1 at carLeft -
// left margin. The layer is written from one pixel inside the target's left
// edge to two inside its right edge (the last source column is black), rows
// 47 .. 52.
TEST(CarPicture, MarginsContentAndScaledWidthByHand)
{
    struct Run {
        int first, last;
    };
    struct Case {
        const char* what;
        std::vector<Run> black;   // black runs of the middle row
        int cw;
        int left, right;          // written layer columns
    } cases[] = {
        // Margins 78 and 78 (the last black pixel of each run), content 44:
        // target 200 wide at 278 - 78 = 200.
        {"margins end at the black run's last pixel", {{0, 78}, {121, 199}}, 44, 201, 398},
        // The first change from black counts on each side: 40 and 40, content
        // 120; target at 240 - 40 = 200.
        {"first change from black wins", {{0, 40}, {51, 90}, {109, 148}, {159, 199}}, 120, 201, 398},
        // The left margin may reach width / 2 - 1 = 99; right margin 1 (pixel
        // 199 black, 197 not); content 100; target at 250 - 99 = 151.
        {"left margin up to half the width", {{0, 99}, {198, 199}}, 100, 152, 349},
        // Pixel 0 black and pixel 2 not: left margin 1; right margin 3
        // (i = 196); content 196; target at 202 - 1 = 201.
        {"one black pixel at column 0", {{0, 0}, {196, 199}}, 196, 202, 399},
        // Only pixel 0 is not black: no i >= 2 has a non-black left
        // neighbour, so both margins are 0 and the content is the width.
        {"right search stops at 2", {{1, 199}}, 200, 201, 398},
        // Black 2 .. 3: left margin 3, right margin 197 (i = 2), content 0:
        // factor 1 and the picture's own width; shift 3; car 100 at 250.
        {"content 0 keeps the picture's width", {{2, 3}}, 100, 248, 445},
        // Black 3: margins 4 and 197, content -1: likewise, shift 4.
        {"content below 0 likewise", {{3, 3}}, 100, 247, 444},
        // No left margin, right margin 79 (black from 120: i = 120), content
        // 121, car 116: 200 x 116 / 121 = 191.74 rounds to 192, a multiple
        // of 4 (truncated it would be 191, cut to 188). Target at 242.
        {"scaled width rounds before the cut to 4", {{120, 199}}, 116, 243, 432},
        // Content 121, car 132: 218.18 rounds to 218, cut to 216. Target at 234.
        {"scaled width cut to a multiple of 4", {{120, 199}}, 132, 235, 448},
        // Left margin 5, content 195, car 100: factor 0.5128, width
        // round(102.56) = 103, cut to 100; shift trunc(2.56) = 2. Target at
        // 250 - 2 = 248, 100 wide (source column 2 t).
        {"shift truncates", {{0, 5}}, 100, 249, 346},
    };
    const int W = 200, H = 8;
    const int stride = (3 * W + 3) & ~3;
    for (const Case& c : cases) {
        std::vector<uint8_t> picture(size_t(stride) * H, 0);
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) {
                uint8_t* px = &picture[size_t(i) * stride + 3 * j];
                px[0] = uint8_t(10 + i);
                px[1] = uint8_t(20 + j);
                px[2] = 30;
            }
        for (const Run& r : c.black)
            for (int j = r.first; j <= r.last; ++j)
                std::memset(&picture[size_t(4) * stride + 3 * j], 0, 3);
        LayerFixture f(600, 100);
        KxMultiviewParam view = carRecord(600, 100, 300, 50);
        view.scale = 1.0f;
        view.carWidth = c.cw;
        view.carLength = H;
        f.set(view, W, H, picture);
        EXPECT_EQ(view.carLeft, 300 - c.cw / 2) << c.what;
        const LayerFixture::Box b = f.written();
        EXPECT_EQ(b.left, c.left) << c.what;
        EXPECT_EQ(b.right, c.right) << c.what;
        EXPECT_EQ(b.top, 47) << c.what;
        EXPECT_EQ(b.bottom, 52) << c.what;
    }
}

// A byte 0 of a pixel that is not black is written as 1: a layer byte 0
// would mark the pixel empty.
TEST(CarPicture, AZeroByteOfAColouredPixelBecomesOne)
{
    std::vector<uint8_t> picture = numberedPicture(8, 8);
    const int stride = (3 * 8 + 3) & ~3;
    uint8_t* px = &picture[size_t(2) * stride + 3 * 3];
    px[0] = 0;
    px[1] = 50;
    px[2] = 60;
    LayerFixture f(64, 40);
    KxMultiviewParam view = carRecord(64, 40, 32, 20, VIEW_FLAG_CAR_RECT);
    f.set(view, 8, 8, picture, 0, 5, 10, 8, 8);   // 1:1, source (2, 3) at layer (12, 8)
    const uint8_t* q = f.ctx.carPicture->rowData[12] + 3 * 8;
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 50);
    EXPECT_EQ(q[2], 60);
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

// Source positions go to 1/1024 of a pixel rounded half away from zero.
// A 2 x 2 picture, 0 in its first column (row) and 255 in its second,
// rescaled to 9 columns (rows): destination column 2 reads x = 1 + (2 / 9)
// (2 - 4) = 0.5556, 1024 x = 568.9 rounds to 569, and 255 x 569 / 1024 =
// 141.7 gives 142 (568 would give 141.4, so 141).
TEST(CarRescaler, SourcePositionsRoundToAThousandTwentyFourth)
{
    // Rows of 8 bytes: two pixels and two bytes of padding.
    std::vector<uint8_t> across(16, 0), down(16, 0);
    for (int i = 0; i < 2; ++i)
        std::memset(&across[size_t(i) * 8 + 3], 255, 3);
    std::memset(&down[8], 255, 6);
    uint8_t px[3];
    kx::rescalePixel(across.data(), 2, 2, 9, 2, 0, 2, px);
    EXPECT_EQ(px[0], 142);
    kx::rescalePixel(down.data(), 2, 2, 2, 9, 2, 0, px);
    EXPECT_EQ(px[0], 142);

    // A position left of the first column is black even when it would round
    // onto it: 6 columns to 42, column 0 reads x = 3 + (6 / 42)(0 - 21),
    // which is -2.4e-7 in single precision (6 / 42 rounds up), 1024 x rounds
    // to 0.
    std::vector<uint8_t> grey(size_t(20) * 2, 90);   // 6 x 2, rows of 20 bytes
    kx::rescalePixel(grey.data(), 6, 2, 42, 2, 0, 0, px);
    EXPECT_EQ(px[0], 0);
    kx::rescalePixel(grey.data(), 6, 2, 42, 2, 0, 1, px);   // x = 0.14: inside
    EXPECT_EQ(px[0], 90);

    // The centres are sw >> 1 and sh >> 1: a 3 x 3 picture at 1:1 reads
    // pixel (0, 0) itself at (0, 0), not the mean of four (1.5 would give
    // x = y = 0.5).
    std::vector<uint8_t> odd(size_t(12) * 3, 0);
    const uint8_t values[2][2] = {{20, 40}, {60, 80}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            std::memset(&odd[size_t(i) * 12 + 3 * j], values[i][j], 3);
    kx::rescalePixel(odd.data(), 3, 3, 3, 3, 0, 0, px);
    EXPECT_EQ(px[0], 20);
}

}  // namespace
