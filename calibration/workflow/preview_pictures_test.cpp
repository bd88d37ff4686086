// The car and overlay picture commands without the Preview's window: the
// checks of a car picture read from a file (models 610, 830) in their order,
// the held forms and what the top views receive, the picture placed on a
// canvas and applied (the other models), the overlay picture and the overlay
// file written from it; after every refusal the held pictures are unchanged.
#include "preview_pictures.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <filesystem>
#include <limits>

#include "bmp_bytes.h"
#include "canvas_logic.h"
#include "canvas_test_util.h"
#include "device_files.h"
#include "draw_canvas.h"
#include "file_io.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace {

using calibtest::sampleConfig;
using calibtest::rigImage;

using canvastest::makeBmp;
using canvastest::pixelOf;
using kxtest::putLe32;

// The test pictures' rows top row first, each padded to 4 bytes.
std::vector<uint8_t> rowsOf(int width, int height)
{
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> rows(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixelOf(x, y, &rows[size_t(y) * stride + size_t(x) * 3]);
    return rows;
}

// An 8-bit picture with its 256-entry palette.
std::vector<uint8_t> makeBmp8(int width, int height)
{
    return kxtest::bmpBytes(width, height, 8, 7);
}

// A 24-bit picture with the 12-byte information header of the oldest form.
std::vector<uint8_t> makeCoreHeaderBmp(int width, int height)
{
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> b(26 + stride * height, 9);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b, 2, static_cast<uint32_t>(b.size()));
    putLe32(b, 10, 26);
    putLe32(b, 14, 12);
    putLe32(b, 18, static_cast<uint32_t>(width) | static_cast<uint32_t>(height) << 16);
    putLe32(b, 22, 1 | 24 << 16);
    return b;
}

// The top view as a fresh view object renders it from the rig's pictures,
// with a car picture of 3-byte rows laid in by the view itself (or none).
std::vector<uint8_t> renderTop(const KxMultiviewParam& view, const uint8_t* car, int width, int height)
{
    KxMultiviewParam record = view;
    KxHandle* h = kxMultiviewCreate(0);
    kxMultiviewInit(h, &record);
    if (car)
        kxMultiviewSetImage(h, &record, width, height, car, 0, 0, 0, 0, 0);
    kxMultiviewInit(h, &record);
    std::vector<uint8_t> out(size_t(EngineFrameBytes(record.width, record.height)));
    const auto& rig = calibtest::sampleRig();
    kxMultiviewApply(h, rig.cameras[CAMERA_FRONT].image.data(), rig.cameras[CAMERA_LEFT].image.data(),
                     rig.cameras[CAMERA_RIGHT].image.data(), rig.cameras[CAMERA_REAR].image.data(), out.data());
    kxMultiviewRelease(&h);
    return out;
}

class PicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxp::testApplication();
        state_.debugSink = [](const char*) {};
        ASSERT_EQ(state_.StartEngine(), 0);
    }
    void load(const KxVehicleConfig& config, int item = 0)
    {
        state_.TakeConfiguration(config);
        state_.CreateViews();
        ASSERT_EQ(calibtest::setRigImages(state_), 1);
        ASSERT_TRUE(state_.ChooseListItem(item));
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder_ / name).string();
        EXPECT_EQ(kxp::replaceFile(path, bytes), 0);
        return path;
    }
    // The engine's last frame of the bound top view.
    std::vector<uint8_t> topFrame() const
    {
        const ViewEngine& e = *state_.engine;
        const KxMultiviewParam& v = *e.topRecord;
        return std::vector<uint8_t>(e.topBuffer.begin(), e.topBuffer.begin() + EngineFrameBytes(v.width, v.height));
    }
    void expectMessage(size_t index, const std::string& text, bool topmost)
    {
        ASSERT_GT(hook_.messages().size(), index) << text;
        const kxp::MessageBoxRequest& m = hook_.messages()[index].request;
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
        EXPECT_EQ(m.topmost, topmost) << text;
    }

    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    kxtest::ScratchFolder folder_;
    PreviewState state_;
};

// 576 x 576 pixels make 995,328 bytes of rows: below the limit. Model 610
// holds them as 4-byte pixels (red, green, blue, then 255 where the pixel is
// not black); every top view is given the 3-byte rows and places them itself.
TEST_F(PicturesTest, Model610HoldsFourBytePixelsAndTheViewsGetThreeByteRows)
{
    KxVehicleConfig config = sampleConfig(610);
    // A second top view, so that "every top view" shows.
    config.topViews[1] = config.topViews[0];
    config.topViews[1].viewId = 1;
    config.topviewCount = 2;
    load(config);
    ASSERT_NE(state_.topHandles[1], nullptr);
    const std::vector<uint8_t> before = topFrame();

    hook_.chooseFile(write("car.bmp", makeBmp(576, 576)));
    ASSERT_EQ(LoadCarPictureFromFile(state_), 1);
    ASSERT_EQ(hook_.files().size(), 1u);
    const kxp::FileDialogRequest& request = hook_.files()[0].request;
    EXPECT_EQ(request.kind, kxp::FileDialogKind::Open);
    EXPECT_EQ(request.filter, "Car Image File(*.bmp)|*.bmp|All Files(*.*)|*.*||");
    EXPECT_EQ(request.defaultExt, ".BMP");
    EXPECT_TRUE(hook_.messages().empty());

    const KxPicture& car = state_.config.carPicture;
    EXPECT_EQ(car.loaded, 1);
    EXPECT_EQ(car.format, 2);
    EXPECT_EQ(car.keyColour, 0u);
    EXPECT_EQ(car.width, 576);
    EXPECT_EQ(car.height, 576);
    ASSERT_EQ(car.pixels.size(), size_t(4) * 576 * 576);
    for (int y : {0, 1, 300, 575})
        for (int x : {0, 5, 575}) {
            uint8_t bgr[3];
            pixelOf(x, y, bgr);
            const uint8_t* p = &car.pixels[(size_t(y) * 576 + x) * 4];
            EXPECT_EQ(p[0], bgr[2]) << x << "," << y;
            EXPECT_EQ(p[1], bgr[1]);
            EXPECT_EQ(p[2], bgr[0]);
            EXPECT_EQ(p[3], 255);
        }

    const std::vector<uint8_t> rows = rowsOf(576, 576);
    const std::vector<uint8_t> expected = renderTop(state_.config.topViews[0], rows.data(), 576, 576);
    EXPECT_NE(expected, renderTop(state_.config.topViews[0], nullptr, 0, 0));
    EXPECT_EQ(topFrame(), expected);
    EXPECT_NE(topFrame(), before);
    std::vector<uint8_t> second(expected.size());
    const auto& rig = calibtest::sampleRig();
    kxMultiviewApply(state_.topHandles[1], rig.cameras[CAMERA_FRONT].image.data(),
                     rig.cameras[CAMERA_LEFT].image.data(), rig.cameras[CAMERA_RIGHT].image.data(),
                     rig.cameras[CAMERA_REAR].image.data(), second.data());
    EXPECT_EQ(second, renderTop(state_.config.topViews[1], rows.data(), 576, 576));
}

TEST_F(PicturesTest, Model830HoldsTheThreeByteRows)
{
    load(sampleConfig(830));
    ASSERT_EQ(LoadCarPictureFile(state_, write("CAR.Bmp", makeBmp(40, 24))), 1);
    const KxPicture& car = state_.config.carPicture;
    EXPECT_EQ(car.format, 0);
    EXPECT_EQ(car.loaded, 1);
    EXPECT_EQ(car.pixels, rowsOf(40, 24));
    EXPECT_EQ(topFrame(), renderTop(state_.config.topViews[0], car.pixels.data(), 40, 24));
}

// Each refusal names its cause, in the order of the checks, and changes
// nothing: the held picture and what the view shows stay.
TEST_F(PicturesTest, CarPictureFromAFileIsCheckedInOrderAndRefusalsKeepTheOldOne)
{
    load(sampleConfig(610));
    ASSERT_EQ(LoadCarPictureFile(state_, write("old.bmp", makeBmp(16, 8))), 1);
    const KxPicture old = state_.config.carPicture;
    const std::vector<uint8_t> shown = topFrame();

    std::vector<uint8_t> shortRows = makeBmp(64, 64);
    shortRows.pop_back();
    const char* unreadable = "This mage can't be load !!";
    const char* format = "Image format is not correct. It must be 24 bit bitmap.";
    const char* size = "Image size is not correct. It must be below 1MB";
    const char* multiple = "Both the width and the height of image must each be a multiple of 4 !";
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* text;
        bool topmost;
    } cases[] = {
        {"core.bmp", makeCoreHeaderBmp(64, 64), unreadable, true},
        {"short.bmp", shortRows, unreadable, true},
        {"car.png", makeBmp(64, 64), unreadable, true},
        {"grey.bmp", makeBmp8(64, 64), format, true},
        {"large.bmp", makeBmp(580, 580), size, true},        // 1740 x 580 = 1,009,200 bytes
        {"large333.bmp", makeBmp(333, 1001), size, true},    // 1000 x 1001 bytes
        {"exact.bmp", makeBmp(333, 1000), multiple, false},  // exactly 1,000,000 bytes pass the size check
        {"wide.bmp", makeBmp(202, 100), multiple, false},
        {"tall.bmp", makeBmp(200, 202), multiple, false},
    };
    for (const auto& c : cases) {
        hook_.clear();
        EXPECT_EQ(LoadCarPictureFile(state_, write(c.name, c.file)), 0) << c.name;
        ASSERT_EQ(hook_.messages().size(), 1u) << c.name;
        expectMessage(0, c.text, c.topmost);
        const KxPicture& car = state_.config.carPicture;
        EXPECT_EQ(car.loaded, 1) << c.name;
        EXPECT_EQ(car.format, old.format) << c.name;
        EXPECT_EQ(car.width, old.width) << c.name;
        EXPECT_EQ(car.height, old.height) << c.name;
        EXPECT_EQ(car.pixels, old.pixels) << c.name;
        state_.RenderCurrentView();
        EXPECT_EQ(topFrame(), shown) << c.name;
    }
    // Cancelled: nothing asked, nothing changed.
    hook_.clear();
    hook_.cancelFile();
    EXPECT_EQ(LoadCarPictureFromFile(state_), 0);
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_EQ(state_.config.carPicture.pixels, old.pixels);
}

TEST(CarPictureTurn, CounterClockwiseFirst)
{
    EXPECT_EQ(CarPictureTurn(0x1), 0);
    EXPECT_EQ(CarPictureTurn(VIEW_FLAG_ROTATE_CW), 0x800);
    EXPECT_EQ(CarPictureTurn(VIEW_FLAG_ROTATE_CCW), 0x8000);
    EXPECT_EQ(CarPictureTurn(VIEW_FLAG_ROTATE_CW | VIEW_FLAG_ROTATE_CCW), 0x8000);
    EXPECT_TRUE(LoadsCarPictureFromFile(610));
    EXPECT_TRUE(LoadsCarPictureFromFile(830));
    EXPECT_FALSE(LoadsCarPictureFromFile(831));
}

// The other models: the picture goes onto the canvas turned like the view,
// the operator moves it, and "Apply" hands the file's rows to the bound top
// view at the item's rectangle ("Manual Fitting" takes that rectangle).
TEST_F(PicturesTest, PlacedOnTheCanvasThenAppliedAtTheItemsRectangle)
{
    const struct {
        uint32_t turnFlag;
        int width, height;
    } cases[] = {{0, 80, 160}, {VIEW_FLAG_ROTATE_CW, 720, 480}, {VIEW_FLAG_ROTATE_CCW, 160, 80}};
    for (const auto& c : cases) {
        KxVehicleConfig config = sampleConfig(831);
        config.topViews[0].flags |= c.turnFlag | VIEW_FLAG_CAR_RECT;
        load(config);
        CDrawDlg canvas;
        canvas.resize(320, 480);
        const KxPicture configured = state_.config.carPicture;
        hook_.clear();
        hook_.chooseFile(write("placed.bmp", makeBmp(c.width, c.height)));
        ASSERT_EQ(LoadCarPictureOnCanvas(state_, canvas), 1) << c.turnFlag;
        EXPECT_EQ(hook_.files().at(0).request.filter, "BMP file (*.bmp)|*.bmp|All files(*.*)|*.*||");
        EXPECT_TRUE(hook_.messages().empty());
        EXPECT_TRUE(state_.controls.enabled[IDC_APPLY_PICTURE]);
        // Placed, not yet applied: the held picture is still the
        // configuration's, the view shows no car picture.
        EXPECT_EQ(state_.config.carPicture.pixels, configured.pixels);
        config = state_.config;
        EXPECT_EQ(topFrame(), renderTop(config.topViews[0], nullptr, 0, 0));
        ASSERT_EQ(canvas.itemCount(), 1);
        const bool turned = c.turnFlag != 0;
        const int itemW = turned ? c.height : c.width, itemH = turned ? c.width : c.height;
        EXPECT_EQ(canvas.items()[0].rect, (CanvasRect{0, 0, itemW, itemH}));
        QTest::keyClick(&canvas, Qt::Key_Right);
        QTest::keyClick(&canvas, Qt::Key_Down);

        ASSERT_EQ(ApplyCanvasCarPicture(state_, canvas), 1);
        const KxPicture& car = state_.config.carPicture;
        EXPECT_EQ(car.loaded, 1);
        EXPECT_EQ(car.format, 0);
        EXPECT_EQ(car.keyColour, 0u);
        EXPECT_EQ(car.width, c.width);
        EXPECT_EQ(car.height, c.height);
        EXPECT_EQ(car.pixels, rowsOf(c.width, c.height)) << c.turnFlag;
        // The grid steps of the arrow keys: 4 across, 2 down.
        const KxMultiviewParam& top = state_.config.topViews[0];
        EXPECT_EQ(top.carLeft, 4);
        EXPECT_EQ(top.carTop, 2);
        EXPECT_EQ(top.carRight, 4 + itemW);
        EXPECT_EQ(top.carBottom, 2 + itemH);
        EXPECT_EQ(canvas.itemCount(), 0);
        EXPECT_FALSE(state_.controls.enabled[IDC_APPLY_PICTURE]);
        EXPECT_NE(topFrame(), renderTop(config.topViews[0], nullptr, 0, 0));
        // Without a selected item nothing more happens.
        const std::vector<uint8_t> pixels = car.pixels;
        EXPECT_EQ(ApplyCanvasCarPicture(state_, canvas), 0);
        EXPECT_EQ(car.loaded, 1);
        EXPECT_EQ(car.pixels, pixels);
        EXPECT_TRUE(hook_.messages().empty());
    }
}

// A top view that cannot take the placed picture (its object was left
// without tables by a refused Init) keeps the picture on the canvas and the
// held picture as they were, and says so. Before, the canvas item was
// deleted and the picture held as applied, though the view never took it.
TEST_F(PicturesTest, APlacedPictureTheViewCannotTakeStaysOnTheCanvas)
{
    load(sampleConfig(831));
    CDrawDlg canvas;
    canvas.resize(320, 480);
    ASSERT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, write("held.bmp", makeBmp(40, 80))), 1);
    const KxPicture configured = state_.config.carPicture;
    ASSERT_NE(state_.engine->topHandle, nullptr);
    KxMultiviewParam unbuildable = *state_.engine->topRecord;
    unbuildable.scale = 0.5f;
    ASSERT_EQ(kxMultiviewInit(state_.engine->topHandle, &unbuildable), -1);
    hook_.clear();
    EXPECT_EQ(ApplyCanvasCarPicture(state_, canvas), 0);
    ASSERT_EQ(hook_.messages().size(), 1u);
    expectMessage(0,
                  "The car picture could not be laid into the top view: the view library could not build the view. "
                  "The picture stays on the canvas.",
                  true);
    EXPECT_EQ(canvas.itemCount(), 1);
    EXPECT_TRUE(state_.controls.enabled[IDC_APPLY_PICTURE]);
    EXPECT_EQ(state_.config.carPicture.pixels, configured.pixels);
    EXPECT_EQ(state_.config.carPicture.width, configured.width);
    EXPECT_EQ(state_.config.carPicture.loaded, configured.loaded);
}

// What "Apply" could not hold is refused before the canvas takes it; the
// rows, not the header's size field, decide the 2 MB limit. The item on the
// canvas and the held picture stay.
TEST_F(PicturesTest, APlacedPictureIsCheckedOnItsRows)
{
    load(sampleConfig(831));
    CDrawDlg canvas;
    canvas.resize(320, 480);
    // 960 x 960 pixels: 2,764,800 bytes of rows, within 2,768,896.
    ASSERT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, write("limit.bmp", makeBmp(960, 960))), 1);
    ASSERT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, write("held.bmp", makeBmp(40, 80))), 1);
    const KxPicture configured = state_.config.carPicture;

    std::vector<uint8_t> shortRows = makeBmp(64, 64);
    shortRows.resize(shortRows.size() - 3);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* text;
        bool topmost;
    } cases[] = {
        {"grey.bmp", makeBmp8(64, 64), "Image format is not correct. It must be 24 bit bitmap.", true},
        // 964 x 960: 2,776,320 bytes of rows behind a size field of 0.
        {"large.bmp", makeBmp(964, 960), "Image size is not correct. It must be below 2MB", false},
        {"short.bmp", shortRows, "This mage can't be load !!", true},
        {"core.bmp", makeCoreHeaderBmp(64, 64), "This mage can't be load !!", true},
        {"wide.bmp", makeBmp(202, 100), "Both the width and the height of image must each be a multiple of 4 !",
         false},
    };
    for (const auto& c : cases) {
        hook_.clear();
        EXPECT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, write(c.name, c.file)), 0) << c.name;
        ASSERT_EQ(hook_.messages().size(), 1u) << c.name;
        expectMessage(0, c.text, c.topmost);
        ASSERT_EQ(canvas.itemCount(), 1) << c.name;
        EXPECT_EQ(canvas.items()[0].rect, (CanvasRect{0, 0, 40, 80})) << c.name;
        EXPECT_EQ(state_.config.carPicture.pixels, configured.pixels) << c.name;
        EXPECT_EQ(state_.config.carPicture.loaded, 1) << c.name;
    }
    // The held item is still the one "Apply" takes.
    ASSERT_EQ(ApplyCanvasCarPicture(state_, canvas), 1);
    EXPECT_EQ(state_.config.carPicture.width, 40);

    // Only with a top view current.
    ASSERT_TRUE(state_.ChooseListItem(1));
    hook_.clear();
    EXPECT_EQ(LoadCarPictureOnCanvas(state_, canvas), 0);
    EXPECT_TRUE(hook_.files().empty());
}

// Pictures whose headers the commands refuse are refused by them, before a
// byte of their rows is read or room for them is made. Each file holds the
// headers alone or, where the rows would be gigabytes, is made that long as a
// sparse file (no row is on the disk). A picture the headers pass is then
// read, and missing rows make it unreadable: so the header checks refuse no
// more than the rules do. Sizes of 4 GiB of rows or more, or of a side below
// 1, are pictures the reader never takes.
TEST_F(PicturesTest, PicturesAreRefusedByTheirHeadersBeforeTheirRowsAreRead)
{
    const int32_t most = std::numeric_limits<int32_t>::max();
    auto headers = [&](const std::string& name, int32_t width, int32_t height, int bits, bool full = false) {
        const std::string path = write(name, kxtest::bmpHeaders(width, height, bits));
        if (full)
            std::filesystem::resize_file(
                path, kxtest::bmpPixelOffset(bits) + kxtest::bmpStride(width, bits) * uintmax_t(height));
        return path;
    };
    const char* unreadable = "This mage can't be load !!";
    const char* format = "Image format is not correct. It must be 24 bit bitmap.";
    struct Case {
        std::string path;
        const char* text;
        bool topmost;
    };

    // Models 610 and 830: at most 1,000,000 bytes of rows.
    load(sampleConfig(610));
    ASSERT_EQ(LoadCarPictureFile(state_, write("old.bmp", makeBmp(16, 8))), 1);
    const std::vector<uint8_t> car = state_.config.carPicture.pixels;
    const char* carSize = "Image size is not correct. It must be below 1MB";
    const Case carCases[] = {
        {headers("sparse.bmp", 30000, 30000, 24, true), carSize, true},   // 2,700,000,000 bytes of rows
        {headers("huge.bmp", 30000, 30000, 24), carSize, true},
        {headers("grey.bmp", 30000, 30000, 8), format, true},
        {headers("column.bmp", 1, 250001, 24), carSize, true},            // 1,000,004 bytes
        {headers("row.bmp", 333334, 1, 24), carSize, true},               // 1,000,004 bytes
        {headers("exact.bmp", 333, 1000, 24), unreadable, true},          // 1,000,000 bytes pass
        {headers("one.bmp", 1, 1, 24), unreadable, true},
        {headers("none.bmp", 0, 4, 24), unreadable, true},
        {headers("pixels31.bmp", 65536, 32768, 24), unreadable, true},    // 2^31 pixels
        {headers("pixels32.bmp", 65536, 65536, 24), unreadable, true},    // 2^32 pixels
        {headers("widest.bmp", most, 1, 24), unreadable, true},
        {headers("largest.bmp", most, most, 24), unreadable, true},
    };
    for (const Case& c : carCases) {
        SCOPED_TRACE(c.path);
        hook_.clear();
        EXPECT_EQ(LoadCarPictureFile(state_, c.path), 0);
        ASSERT_EQ(hook_.messages().size(), 1u);
        expectMessage(0, c.text, c.topmost);
        EXPECT_EQ(state_.config.carPicture.pixels, car);
    }

    // The other models' canvas: at most 2,768,896 bytes of rows, any name.
    load(sampleConfig(831));
    CDrawDlg canvas;
    canvas.resize(320, 480);
    ASSERT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, write("held.dat", makeBmp(40, 80))), 1);
    const char* placedSize = "Image size is not correct. It must be below 2MB";
    const Case placedCases[] = {
        {headers("sparse.bmp", 30000, 30000, 24, true), placedSize, false},
        {headers("grey.bmp", 30000, 30000, 8), format, true},
        {headers("large.bmp", 964, 960, 24), placedSize, false},          // 2,776,320 bytes
        {headers("over.bmp", 1, 692225, 24), placedSize, false},          // 2,768,900 bytes
        {headers("limit.bmp", 1, 692224, 24), unreadable, true},          // 2,768,896 bytes pass
        {headers("pixels32.bmp", 65536, 65536, 24), unreadable, true},
        {headers("largest.bmp", most, most, 24), unreadable, true},
    };
    for (const Case& c : placedCases) {
        SCOPED_TRACE(c.path);
        hook_.clear();
        EXPECT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, c.path), 0);
        ASSERT_EQ(hook_.messages().size(), 1u);
        expectMessage(0, c.text, c.topmost);
        ASSERT_EQ(canvas.itemCount(), 1);
        EXPECT_EQ(canvas.items()[0].rect, (CanvasRect{0, 0, 40, 80}));
    }

    // The overlay has no size limit: only its depth is refused by the headers.
    KxVehicleConfig config = sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    load(config, 1);
    const Case overlayCases[] = {
        {headers("grey.bmp", 30000, 30000, 8), "This image format is not supported.", true},
        {headers("huge.bmp", 30000, 30000, 24), unreadable, true},
    };
    for (const Case& c : overlayCases) {
        SCOPED_TRACE(c.path);
        hook_.clear();
        EXPECT_EQ(LoadOverlayPictureFile(state_, c.path), 0);
        ASSERT_EQ(hook_.messages().size(), 1u);
        expectMessage(0, c.text, c.topmost);
        EXPECT_EQ(state_.config.overlayPicture.loaded, 0);
    }
}

// A reader of the overlay file written from scratch: the container's header,
// its payload with a check byte after every 131071 bytes, the two records.
struct OverlayFile {
    uint32_t format = 0, width = 0, height = 0, key = 0;
    std::vector<uint8_t> pixels;
};
bool readOverlayFile(const std::string& path, OverlayFile* out)
{
    std::vector<uint8_t> file;
    if (kxp::readWholeFile(path, file) != 0 || file.size() < 32)
        return false;
    auto u16 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8; };
    const uint32_t payloadSize = u16(8) << 16 | u16(10);
    std::vector<uint8_t> payload;
    for (size_t at = 32; payload.size() < payloadSize; ++at) {
        if (at >= file.size())
            return false;
        payload.push_back(file[at]);
        if (payload.size() % 131071 == 0)
            ++at;   // the block's check byte
    }
    auto u32 = [&](size_t at) {
        return uint32_t(payload[at]) | uint32_t(payload[at + 1]) << 8 | uint32_t(payload[at + 2]) << 16 |
               uint32_t(payload[at + 3]) << 24;
    };
    if (payload.size() < 24 + 8 || u32(0) != 16 || u32(4) != 16)
        return false;
    out->format = u32(8);
    out->width = u32(12);
    out->height = u32(16);
    out->key = u32(20);
    if (u32(24) != 17 || u32(28) != payload.size() - 32)
        return false;
    out->pixels.assign(payload.begin() + 32, payload.end());
    return true;
}

// A width of 402 pixels makes rows of 1206 bytes, held padded to 1208: the
// overlay file carries rows of exactly 1206 bytes, so every pixel of it
// lies where the picture had it.
TEST_F(PicturesTest, OverlayOfAWidthThatIsNoMultipleOf4IsWrittenUnskewed)
{
    KxVehicleConfig config = sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    load(config, 1);
    hook_.chooseFile(write("overlay.bmp", makeBmp(402, 300)));
    ASSERT_EQ(LoadOverlayPicture(state_), 1);
    const kxp::FileDialogRequest& request = hook_.files().at(0).request;
    EXPECT_EQ(request.filter, "bmp Files (*.bmp)|*.bmp|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExt, ".bmp");
    EXPECT_TRUE(request.fileMustExist);
    const KxPicture& overlay = state_.config.overlayPicture;
    EXPECT_EQ(overlay.loaded, 1);
    EXPECT_EQ(overlay.format, 0);
    EXPECT_EQ(overlay.keyColour, 0x00FF00FFu);
    EXPECT_EQ(overlay.width, 402);
    EXPECT_EQ(overlay.height, 300);
    EXPECT_EQ(overlay.pixels, rowsOf(402, 300));

    DeviceFileJob job;
    job.config = &state_.config;
    ASSERT_EQ(SaveImageDataFile(job, folder_.path().string(), overlay, "qz", "OvlImg.bin", 0x830B), 1);
    OverlayFile written;
    ASSERT_TRUE(readOverlayFile((folder_ / "data/qzOvlImg.bin").string(), &written));
    EXPECT_EQ(written.format, 0u);
    EXPECT_EQ(written.width, 402u);
    EXPECT_EQ(written.height, 300u);
    EXPECT_EQ(written.key, 0x00FF00FFu);
    ASSERT_EQ(written.pixels.size(), size_t(402) * 3 * 300);
    int misplaced = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 402; ++x) {
            uint8_t bgr[3];
            pixelOf(x, y, bgr);
            misplaced += std::memcmp(&written.pixels[(size_t(y) * 402 + x) * 3], bgr, 3) != 0;
        }
    EXPECT_EQ(misplaced, 0);
}

TEST_F(PicturesTest, OverlayRefusalsKeepTheOldOneAndOtherViewsAskNothing)
{
    KxVehicleConfig config = sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    load(config, 2);
    // A view that composes no overlay: nothing is asked, nothing happens.
    EXPECT_EQ(LoadOverlayPicture(state_), 0);
    EXPECT_EQ(LoadOverlayPictureFile(state_, write("any.bmp", makeBmp(8, 8))), 0);
    EXPECT_TRUE(hook_.files().empty());
    EXPECT_EQ(state_.config.overlayPicture.loaded, 0);

    ASSERT_TRUE(state_.ChooseListItem(1));
    ASSERT_EQ(LoadOverlayPictureFile(state_, write("old.bmp", makeBmp(30, 10))), 1);
    const KxPicture old = state_.config.overlayPicture;
    std::vector<uint8_t> shortRows = makeBmp(30, 10);
    shortRows.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* text;
    } cases[] = {
        {"grey.bmp", makeBmp8(30, 10), "This image format is not supported."},
        {"short.bmp", shortRows, "This mage can't be load !!"},
        {"core.bmp", makeCoreHeaderBmp(30, 10), "This mage can't be load !!"},
    };
    for (const auto& c : cases) {
        hook_.clear();
        EXPECT_EQ(LoadOverlayPictureFile(state_, write(c.name, c.file)), 0) << c.name;
        ASSERT_EQ(hook_.messages().size(), 1u) << c.name;
        expectMessage(0, c.text, true);
        const KxPicture& overlay = state_.config.overlayPicture;
        EXPECT_EQ(overlay.loaded, 1) << c.name;
        EXPECT_EQ(overlay.width, 30) << c.name;
        EXPECT_EQ(overlay.pixels, old.pixels) << c.name;
    }
    // Any size is taken, odd ones too.
    EXPECT_EQ(LoadOverlayPictureFile(state_, write("odd.bmp", makeBmp(3, 1))), 1);
    EXPECT_EQ(state_.config.overlayPicture.pixels, rowsOf(3, 1));
}

}  // namespace

namespace {

// A configuration may bring its car picture in any of the image block's
// formats; the top views read 3-byte rows only, so only such a picture is
// given to them. The picture itself is kept for the device files.
TEST_F(PicturesTest, AConfiguredCarPictureOfAnotherFormatIsNotGivenToTheViews)
{
    const struct {
        int32_t format;
        size_t bytesPerPixel;
    } cases[] = {{1, 2}, {2, 4}};
    for (const auto& c : cases) {
        KxVehicleConfig config = sampleConfig(831);
        KxPicture& car = config.carPicture;
        car.format = c.format;
        car.width = 64;
        car.height = 32;
        car.loaded = 1;
        car.pixels.assign(c.bytesPerPixel * 64 * 32, 0x55);
        load(config);
        EXPECT_EQ(state_.config.carPicture.pixels.size(), c.bytesPerPixel * 64 * 32);
        EXPECT_EQ(topFrame(), renderTop(state_.config.topViews[0], nullptr, 0, 0)) << c.format;
    }
}

}  // namespace

namespace {

// A canvas without a window: what the picture commands ask of it.
class RecordingCanvas : public PictureCanvas {
public:
    int LoadPictureFile(const std::string& path, int turn) override
    {
        loaded.push_back({path, turn});
        return loadAnswer;
    }
    bool GetPicturePlacement(int turn, int* x, int* y, int* w, int* h, int* pictureWidth,
                             int* pictureHeight) const override
    {
        placementTurns.push_back(turn);
        *x = 12;
        *y = 20;
        *w = 40;
        *h = 24;
        *pictureWidth = 8;
        *pictureHeight = 4;
        return true;
    }
    int GetPicturePixels(uint8_t* buffer, size_t length, int turn) const override
    {
        pixelRequests.push_back({length, turn});
        for (size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<uint8_t>(i);
        return 1;
    }
    void DeleteSelectedItem() override { ++deleted; }

    int loadAnswer = 1;
    std::vector<std::pair<std::string, int>> loaded;
    mutable std::vector<int> placementTurns;
    mutable std::vector<std::pair<size_t, int>> pixelRequests;
    int deleted = 0;
};

// The commands need nothing of the canvas's window: the file and the view's
// turn go to the canvas, "Apply" takes the placement and the rows it gives
// for that turn and then has the placed picture deleted.
TEST_F(PicturesTest, TheCommandsUseOnlyThePictureCanvas)
{
    KxVehicleConfig config = sampleConfig(831);
    config.topViews[0].flags |= VIEW_FLAG_ROTATE_CW | VIEW_FLAG_CAR_RECT;
    load(config);
    RecordingCanvas canvas;
    const std::string path = write("placed.bmp", makeBmp(8, 4));

    // A canvas that does not take the picture: nothing changes.
    canvas.loadAnswer = 0;
    EXPECT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, path), 0);
    EXPECT_FALSE(state_.controls.enabled[IDC_APPLY_PICTURE]);
    canvas.loadAnswer = 1;
    ASSERT_EQ(LoadCarPictureFileOnCanvas(state_, canvas, path), 1);
    const std::vector<std::pair<std::string, int>> loaded = {{path, PICTURE_TURN_CW}, {path, PICTURE_TURN_CW}};
    EXPECT_EQ(canvas.loaded, loaded);
    EXPECT_TRUE(state_.controls.enabled[IDC_APPLY_PICTURE]);
    EXPECT_EQ(canvas.deleted, 0);

    ASSERT_EQ(ApplyCanvasCarPicture(state_, canvas), 1);
    EXPECT_EQ(canvas.placementTurns, std::vector<int>{PICTURE_TURN_CW});
    const size_t rowBytes = size_t(EngineFrameBytes(8, 4));
    const std::vector<std::pair<size_t, int>> requests = {{rowBytes, PICTURE_TURN_CW}};
    EXPECT_EQ(canvas.pixelRequests, requests);
    EXPECT_EQ(canvas.deleted, 1);
    const KxPicture& car = state_.config.carPicture;
    EXPECT_EQ(car.width, 8);
    EXPECT_EQ(car.height, 4);
    ASSERT_EQ(car.pixels.size(), rowBytes);
    EXPECT_EQ(car.pixels[5], 5);
    const KxMultiviewParam& top = state_.config.topViews[0];
    EXPECT_EQ(top.carLeft, 12);
    EXPECT_EQ(top.carTop, 20);
    EXPECT_EQ(top.carRight, 52);
    EXPECT_EQ(top.carBottom, 44);
    EXPECT_FALSE(state_.controls.enabled[IDC_APPLY_PICTURE]);
    EXPECT_TRUE(hook_.messages().empty());
}

}  // namespace
