#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kxview.h"
#include "comma_locale.h"
#include "display_mask_reader.h"
#include "reference_camera.h"
#include "scratch_folder.h"
#include "unwritable_targets.h"

namespace {

namespace fs = std::filesystem;

/* A caller's picture: 3-byte pixels, rows padded to 4 bytes. */
struct Picture {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Picture(int w, int h, uint8_t fill = 0)
        : width(w), height(h), stride((3 * w + 3) & ~3), bytes(static_cast<size_t>(stride) * h, fill)
    {
    }
    uint8_t* at(int x, int y) { return bytes.data() + y * stride + 3 * x; }
    void set(int x, int y, uint8_t b, uint8_t g, uint8_t r)
    {
        uint8_t* p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    bool is(int x, int y, uint8_t b, uint8_t g, uint8_t r)
    {
        const uint8_t* p = at(x, y);
        return p[0] == b && p[1] == g && p[2] == r;
    }
};

/* A small camera whose picture codes each pixel's position. */
struct Scene {
    KxCameraParam camera = kxtest::equidistantCamera();
    Picture image{64, 48};
    Scene()
    {
        camera.ssize_width = 64;
        camera.ssize_height = 48;
        camera.cx = 10.0f;
        camera.cy = 5.0f;
        camera.CamHeight = -1000.0f;  // above the ground, looking down
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                image.set(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(100 + x + y));
    }
};

KxSingleviewParam neutralView(KxCameraParam* camera, int width, int height, uint32_t flags = 0)
{
    KxSingleviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.flags = flags;
    view.scaleX = view.scaleY = 1.0f;
    view.width = width;
    view.height = height;
    view.camera = camera;
    return view;
}

struct View {
    KxHandle* h = kxSingleviewCreate(0);
    ~View() { kxSingleviewRelease(&h); }
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path scratchFolder(const char* name)
{
    const fs::path folder = fs::path(testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(SingleView, RendersThroughItsTableWithUnseenPixelsRed)
{
    Scene scene;
    KxSingleviewParam record = neutralView(&scene.camera, 60, 30);
    View v;
    Picture out(60, 30, 0x55);
    ASSERT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), out.bytes.data()), -1);
    EXPECT_TRUE(out.is(0, 0, 0x55, 0x55, 0x55));  // nothing before Init
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    ASSERT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), out.bytes.data()), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            if (x + 10 < 64)
                ASSERT_TRUE(out.is(x, y, x + 10, y + 5, 100 + x + y + 15)) << x << "," << y;
            else
                ASSERT_TRUE(out.is(x, y, 0, 0, 255)) << x << "," << y;
        }
    int32_t length = 0;
    kxSingleviewGetLUTLen(v.h, &length);
    EXPECT_EQ(length, 60 * 30 * 4);
}

// Init with a null record or camera is refused and clears the kept record:
// the object is not ready, hands out nothing, and no slot reads the old
// record.
TEST(SingleView, InitWithoutRecordForgetsTheOldOne)
{
    Scene scene;
    auto* record = new KxSingleviewParam(neutralView(&scene.camera, 20, 10, VIEW_FLAG_OVERLAY));
    View v;
    Picture ground(8, 8, 200);
    kxSingleviewSetImage(v.h, 8, 8, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, record), 0);
    Picture first(20, 10);
    kxSingleviewApply(v.h, scene.image.bytes.data(), first.bytes.data());

    KxSingleviewParam noCamera = *record;
    noCamera.camera = nullptr;
    EXPECT_EQ(kxSingleviewInit(v.h, &noCamera), KX_ERR_NULL);
    std::memset(record, 0xA5, sizeof(*record));  // a freed, reused record
    delete record;
    Picture changed = scene.image;
    std::memset(changed.bytes.data(), 9, changed.bytes.size());
    Picture again(20, 10, 0x77);
    EXPECT_EQ(kxSingleviewApply(v.h, changed.bytes.data(), again.bytes.data()), -1);
    EXPECT_EQ(again.bytes, Picture(20, 10, 0x77).bytes);
    float fh = -1.0f, fv = -1.0f;
    int32_t length = -1;
    EXPECT_EQ(kxSingleviewGetFOV(v.h, &fh, &fv), -1);
    EXPECT_EQ(fh, -1.0f);
    EXPECT_EQ(kxSingleviewGetMaskLen(v.h, &length, 800), -1);
    EXPECT_EQ(length, 0);
    const fs::path folder = scratchFolder("single_view_forget");
    EXPECT_EQ(kxSingleviewSaveImage(v.h, (folder / "overlay.bmp").c_str()), -1);
    EXPECT_FALSE(fs::exists(folder / "overlay.bmp"));
    EXPECT_EQ(kxSingleviewInit(v.h, nullptr), KX_ERR_NULL);
}

// Sizes that are zero, negative or too large for the device table leave the
// object not ready and allocate nothing.
TEST(SingleView, UnusableSizesLeaveTheObjectNotReady)
{
    Scene scene;
    struct SizeCase {
        int viewW, viewH, camW, camH;
    } cases[] = {{0, 10, 64, 48}, {20, -3, 64, 48}, {20, 10, 0, 48}, {20, 10, 64, -1},
                 {100000, 100000, 64, 48}, {20, 10, 2000000000, 2},
                 // byte counts that do not fit even 64 bits
                 {0x7FFFFFFF, 0x7FFFFFFF, 64, 48}, {20, 10, 0x7FFFFFFF, 0x7FFFFFFF}};
    for (const SizeCase& c : cases) {
        KxCameraParam camera = scene.camera;
        camera.ssize_width = c.camW;
        camera.ssize_height = c.camH;
        KxSingleviewParam record = neutralView(&camera, c.viewW, c.viewH);
        View v;
        EXPECT_EQ(kxSingleviewInit(v.h, &record), KX_ERR_ALLOC);
        int32_t length = -1;
        EXPECT_EQ(kxSingleviewGetLUTLen(v.h, &length), -1);
        EXPECT_EQ(length, 0) << c.viewW << "x" << c.viewH;
        Picture out(4, 4, 0x33);
        EXPECT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), out.bytes.data()), -1);
        EXPECT_TRUE(out.is(0, 0, 0x33, 0x33, 0x33));
    }
}

TEST(SingleView, ApplyChecksItsBuffers)
{
    Scene scene;
    KxSingleviewParam record = neutralView(&scene.camera, 20, 10);
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    Picture out(20, 10, 0x44);
    EXPECT_EQ(kxSingleviewApply(v.h, nullptr, out.bytes.data()), 0);
    EXPECT_TRUE(out.is(3, 3, 0, 0, 0));  // the (still black) last frame
    EXPECT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), nullptr), 0);
    EXPECT_EQ(kxSingleviewApply(v.h, nullptr, out.bytes.data()), 0);
    EXPECT_TRUE(out.is(3, 3, 13, 8, 100 + 21));  // rendered by the call before
}

TEST(SingleView, SplitBarsAtTheTruncatedGap)
{
    KxCameraParam camera = kxtest::equidistantCamera();
    Picture image(1280, 720, 180);
    KxSingleviewParam record = neutralView(&camera, 64, 480, VIEW_FLAG_SPLIT | VIEW_FLAG_SPLIT_VERTICAL);
    record.centerX = 32.0f;
    record.centerY = 240.7f;
    record.splitGap = 10.3f;
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    Picture out(64, 480);
    ASSERT_EQ(kxSingleviewApply(v.h, image.bytes.data(), out.bytes.data()), 0);
    auto black = [&](int y) {
        for (int x = 0; x < 64; ++x)
            if (!out.is(x, y, 0, 0, 0))
                return false;
        return true;
    };
    for (int y = 220; y < 275; ++y) {
        const bool bar = (229 <= y && y < 229 + 16) || (250 <= y && y < 250 + 16);
        EXPECT_EQ(black(y), bar) << y;
    }
    // The bars follow the record's flags at the time of Apply.
    record.flags = VIEW_FLAG_SPLIT_CENTER | VIEW_FLAG_SPLIT_VERTICAL;
    ASSERT_EQ(kxSingleviewApply(v.h, image.bytes.data(), out.bytes.data()), 0);
    EXPECT_FALSE(black(229));
    EXPECT_FALSE(black(239));
    EXPECT_TRUE(black(240));
    EXPECT_TRUE(black(255));
    EXPECT_FALSE(black(256));
    EXPECT_TRUE(out.is(10, 240, 0, 0, 0));
}

TEST(SingleView, DeviceTableOnlyForTheExactLength)
{
    Scene scene;
    KxSingleviewParam record = neutralView(&scene.camera, 60, 7, VIEW_FLAG_BILINEAR);
    record.scaleX = 0.75f;
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    std::vector<uint8_t> dst(60 * 7 * 4 + 4, 0xEE);
    EXPECT_EQ(kxSingleviewGetLUT(v.h, dst.data(), 60 * 7 * 4 - 4), 0);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(kxSingleviewGetLUT(v.h, dst.data(), 60 * 7 * 4), 0);
    // The same bytes as the encoder gives for the camera table in mode 1.
    std::vector<float> table(60 * 7 * 2);
    std::vector<float*> rows;
    for (int r = 0; r < 7; ++r)
        rows.push_back(table.data() + r * 120);
    kxGetviewModeLUT(64, 48, rows.data(), &record);
    std::vector<uint8_t> expected(60 * 7 * 4);
    kxMakeBinView(60, 7, table.data(), expected.data(), nullptr, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.begin()));
    EXPECT_EQ(dst[60 * 7 * 4], 0xEE);
}

TEST(SingleView, TextTableFileHasWindowsLinesAndCLocaleNumbers)
{
    // Mirrored 2 x 1 view: column 0 sees camera x 13.5 (outside a 13 px wide
    // camera), column 1 sees (12.5, 3).
    KxCameraParam camera = kxtest::equidistantCamera();
    camera.ssize_width = 13;
    camera.ssize_height = 8;
    camera.cx = 13.0f;
    camera.cy = 3.0f;
    KxSingleviewParam record = neutralView(&camera, 2, 1, VIEW_FLAG_MIRROR_X);
    record.centerX = 0.5f;
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    const fs::path folder = scratchFolder("single_view_lut");
    const fs::path path = folder / "view.txt";
    {
        std::ofstream old(path);
        old << "an older table\n";
    }
    {
        kxtest::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "no locale with a decimal comma on this machine";
        EXPECT_EQ(kxSingleviewSaveLUT(v.h, path.c_str()), 0);
    }
    EXPECT_EQ(readAll(path), "0 0 36245.000000 36245.000000\r\n1 0 12.500000 3.000000\r\n");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);  // no temporary left behind
    // A folder that does not exist: nothing is written, the failure is told.
    EXPECT_EQ(kxSingleviewSaveLUT(v.h, (folder / "missing" / "view.txt").c_str()), -1);
    EXPECT_EQ(kxSingleviewSaveLUT(v.h, nullptr), 0);
}

TEST(SingleView, OverlayColoursAddUpAndBlackIsTransparent)
{
    Scene scene;
    KxSingleviewParam record = neutralView(&scene.camera, 8, 4, VIEW_FLAG_OVERLAY);
    View v;
    Picture colours(8, 4);
    colours.set(1, 1, 0, 0, 255);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, 8, 4, colours.bytes.data()), 0);
    Picture more(8, 4);
    more.set(2, 1, 10, 20, 30);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, 8, 4, more.bytes.data()), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    Picture out(8, 4);
    ASSERT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), out.bytes.data()), 0);
    EXPECT_TRUE(out.is(1, 1, 1, 1, 254));
    EXPECT_TRUE(out.is(2, 1, 10, 20, 30));
    EXPECT_TRUE(out.is(3, 1, 13, 6, 100 + 19));

    // Pictures that do not fit are clipped to the view, bad ones ignored.
    Picture large(30, 20);
    large.set(3, 2, 40, 50, 60);
    large.set(25, 15, 40, 50, 60);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, 30, 20, large.bytes.data()), 0);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, 30, 20, nullptr), 0);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, 0, 20, large.bytes.data()), 0);
    EXPECT_EQ(kxSingleviewSetOverlay(v.h, -30, -20, large.bytes.data()), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    ASSERT_EQ(kxSingleviewApply(v.h, scene.image.bytes.data(), out.bytes.data()), 0);
    EXPECT_TRUE(out.is(3, 2, 40, 50, 60));
}

/* A camera 1 m above the ground looking straight down (camera x along ground
 * X, camera y along ground Y). */
KxCameraParam downwardCamera()
{
    KxCameraParam cam = kxtest::equidistantCamera(1.0f, 300.0f, 300.0f);
    cam.CamHeight = -1000.0f;
    return cam;
}

/* A lens view that sees +-1.6 m of ground across its 64 pixels. */
KxSingleviewParam groundView(KxCameraParam* cam, int width, int height)
{
    KxSingleviewParam view = neutralView(cam, width, height, VIEW_FLAG_LENS | VIEW_FLAG_OVERLAY);
    view.scaleX = view.scaleY = 20.0f * width / 64.0f;
    view.centerX = width / 2.0f;
    view.centerY = height / 2.0f;
    return view;
}

TEST(SingleView, GroundOverlayIsReprojectedAndClearable)
{
    KxCameraParam cam = downwardCamera();
    Picture image(1280, 720, 90);
    KxSingleviewParam record = groundView(&cam, 64, 48);
    View v;
    // A 400 x 400 ground picture at 10 mm per pixel with one bright square
    // around ground point (500, 0) mm: view column 32 + 500 / 50 = 42.
    Picture ground(400, 400);
    for (int y = 195; y < 205; ++y)
        for (int x = 245; x < 255; ++x)
            ground.set(x, y, 0, 200, 0);
    ASSERT_EQ(kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0), 0);
    Picture colours(64, 48);
    colours.set(5, 5, 7, 7, 7);
    kxSingleviewSetOverlay(v.h, 64, 48, colours.bytes.data());
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    Picture out(64, 48);
    ASSERT_EQ(kxSingleviewApply(v.h, image.bytes.data(), out.bytes.data()), 0);
    EXPECT_TRUE(out.is(42, 24, 0, 200, 0));
    EXPECT_TRUE(out.is(30, 24, 90, 90, 90));
    EXPECT_TRUE(out.is(5, 5, 7, 7, 7));

    // Clearing keeps the picture's size and blackens it; only the colours stay.
    ASSERT_EQ(kxSingleviewSetImage(v.h, 0, 1000, nullptr, 1), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    ASSERT_EQ(kxSingleviewApply(v.h, image.bytes.data(), out.bytes.data()), 0);
    EXPECT_TRUE(out.is(42, 24, 90, 90, 90));
    EXPECT_TRUE(out.is(5, 5, 7, 7, 7));
    // Bad pictures are ignored.
    EXPECT_EQ(kxSingleviewSetImage(v.h, 400, 400, nullptr, 0), 0);
    EXPECT_EQ(kxSingleviewSetImage(v.h, -4, 400, ground.bytes.data(), 0), 0);
}

TEST(SingleView, MaskOfAnAllBlackOverlay)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 640, 480);
    record.centerX = 300.0f;  // the operator's centre, kept as it is
    const float scaleX = record.scaleX;
    View v;
    Picture ground(50, 50);  // black
    kxSingleviewSetImage(v.h, 50, 50, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    int32_t length = -1;
    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 800), 0);
    // 576 x 480 black pixels: runs of 256 of palette entry 255.
    EXPECT_EQ(length, 2160);
    std::vector<uint8_t> code(2160, 0);
    EXPECT_EQ(kxSingleviewGetMask(v.h, code.data(), 2159), 0);
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(kxSingleviewGetMask(v.h, code.data(), 2160), 0);
    for (uint8_t b : code)
        ASSERT_EQ(b, 0xFF);
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.scaleX, scaleX);
    EXPECT_EQ(record.centerX, 300.0f);
    EXPECT_EQ(record.overlayScale, 0.0f);

    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, nullptr, 720), 0);  // keeps the view width
    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 720), 0);
    EXPECT_EQ(length, 2400);
    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 0), 0);
    EXPECT_EQ(length, 0);
}

// Two objects on one record build their masks at the same time: each renders
// at its own display width, as it does alone.
TEST(SingleView, MasksOfTwoObjectsOnOneRecordOnTwoThreads)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 640, 360);
    record.centerX = 300.0f;
    Picture ground(400, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if ((x / 20 + y / 20) % 2 == 0)
                ground.set(x, y, 0, 0, 255);
    const int32_t displayWidths[2] = {900, 200};
    View views[2];
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        kxSingleviewSetImage(views[i].h, 400, 400, ground.bytes.data(), 0);
        ASSERT_EQ(kxSingleviewInit(views[i].h, &record), 0);
        int32_t length = 0;
        ASSERT_EQ(kxSingleviewGetMaskLen(views[i].h, &length, displayWidths[i]), 0);
        ASSERT_GT(length, 0);
        alone[i].resize(static_cast<size_t>(length));
        kxSingleviewGetMask(views[i].h, alone[i].data(), length);
    }
    ASSERT_NE(alone[0], alone[1]);

    std::vector<uint8_t> together[2][6];
    auto build = [&](int i) {
        for (std::vector<uint8_t>& code : together[i]) {
            int32_t length = 0;
            kxSingleviewGetMaskLen(views[i].h, &length, displayWidths[i]);
            code.assign(static_cast<size_t>(std::max(length, 0)), 0);
            kxSingleviewGetMask(views[i].h, code.data(), length);
        }
    };
    std::thread first(build, 0);
    std::thread second(build, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i)
        for (const std::vector<uint8_t>& code : together[i])
            EXPECT_EQ(code, alone[i]) << "display width " << displayWidths[i];
    // What the caller sees of the record afterwards.
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.scaleX, 200.0f);
    EXPECT_EQ(record.centerX, 300.0f);
    EXPECT_EQ(record.overlayScale, 0.0f);
}

// A display width whose squeezed view has more pixels than the mask code can
// cover (460800 words of at most 256 pixels) is refused at once: no mask, and
// the display scale of the object stays as it was.
TEST(SingleView, MaskRefusesDisplayWidthsTheCodeCannotCover)
{
    KxCameraParam cam = downwardCamera();
    const fs::path folder = scratchFolder("single_view_refused_width");
    struct Case {
        int width, height;
        int32_t displayWidth;
    } cases[] = {
        {640, 360, 1},   // 460800 x 360 pixels
        {640, 257, 1},   // 460800 x 257: just past 117964800 pixels
        {6, 360, -5},
        {640, 360, 0},   // no display scale at all
    };
    for (const Case& c : cases) {
        KxSingleviewParam record = groundView(&cam, c.width, c.height);
        View v;
        Picture ground(40, 40, 120);
        kxSingleviewSetImage(v.h, 40, 40, ground.bytes.data(), 0);
        ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
        int32_t length = -1;
        ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 720), 0);
        ASSERT_GT(length, 0);
        EXPECT_EQ(kxSingleviewGetMaskLen(v.h, &length, c.displayWidth), 0);
        EXPECT_EQ(length, 0) << c.width << " x " << c.height;
        // SaveImage still renders at the display width 720 of the last mask.
        const fs::path bmp = folder / "overlay.bmp";
        ASSERT_EQ(kxSingleviewSaveImage(v.h, bmp.c_str()), 0);
        EXPECT_EQ(readAll(bmp).size(), 54u + size_t((3 * c.width + 3) & ~3) * c.height)
            << c.width << " x " << c.height;
    }
}

// The work is bounded, not only the code: a squeezed view of more pixels than
// the unit's largest frame (1280 x 720) is refused at once, however well its
// runs would code. For a 640 x 480 view the squeezed width 640 x 720 / d may
// reach 1920 (d = 240); at d = 239 it is 1928 and at d = 2 it is 230400.
// Ordinary display widths code as before.
TEST(SingleView, MaskRefusesRenderingsLargerThanAnyFrameOfTheUnit)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 640, 480);
    View v;
    Picture ground(50, 50);  // black: one palette index throughout
    kxSingleviewSetImage(v.h, 50, 50, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    struct Case {
        int32_t displayWidth;
        int32_t length;  // two bytes per run of up to 256 pixels
    } cases[] = {
        {800, 2 * 576 * 480 / 256},
        {720, 2 * 640 * 480 / 256},
        {240, 2 * 1920 * 480 / 256},  // 921600 pixels: the largest frame
        {239, 0},
        {2, 0},
    };
    for (const Case& c : cases) {
        int32_t length = -1;
        EXPECT_EQ(kxSingleviewGetMaskLen(v.h, &length, c.displayWidth), 0);
        EXPECT_EQ(length, c.length) << "display width " << c.displayWidth;
    }
}

TEST(SingleView, MaskPaletteIndicesAndRuns)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 64, 48);
    struct ColourCase {
        uint8_t b, g, r;
        uint8_t index;
    } cases[] = {{0, 0, 255, 35}, {255, 255, 255, 0}, {0, 0, 0, 255}, {250, 250, 250, 0}, {0, 0, 0xEE, 215},
                 // Red and green 17: as near to the red, green and grey
                 // ramps' last entries 224, 234 and 254; the lowest wins.
                 {0, 17, 17, 224}};
    for (const ColourCase& c : cases) {
        View v;
        Picture ground(400, 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                ground.set(x, y, c.b, c.g, c.r);
        kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
        ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
        int32_t length = 0;
        ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 720), 0);
        // 64 x 48 = 3072 equal indices: 12 runs of 256.
        ASSERT_EQ(length, 24);
        std::vector<uint8_t> code(24);
        kxSingleviewGetMask(v.h, code.data(), 24);
        for (int w = 0; w < 12; ++w) {
            EXPECT_EQ(code[2 * w], c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
            EXPECT_EQ(code[2 * w + 1], 255);
        }
    }
}

TEST(SingleView, SaveImageWritesTheDisplayScaledOverlay)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 640, 480);
    View v;
    const fs::path folder = scratchFolder("single_view_bmp");
    const fs::path path = folder / "overlay.bmp";
    EXPECT_EQ(kxSingleviewSaveImage(v.h, path.c_str()), -1);  // not initialised yet
    EXPECT_FALSE(fs::exists(path));
    Picture ground(400, 400, 120);
    kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    EXPECT_EQ(kxSingleviewSaveImage(v.h, path.c_str()), 0);
    const std::string bmp = readAll(path);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    auto le32 = [&](size_t o) {
        return uint32_t(uint8_t(bmp[o])) | uint32_t(uint8_t(bmp[o + 1])) << 8 | uint32_t(uint8_t(bmp[o + 2])) << 16 |
               uint32_t(uint8_t(bmp[o + 3])) << 24;
    };
    EXPECT_EQ(le32(18), 576u);
    EXPECT_EQ(le32(22), 480u);
    EXPECT_EQ(bmp.size(), 54u + 576 * 3 * 480);
    EXPECT_EQ(kxSingleviewSaveImage(v.h, (folder / "no" / "such.bmp").c_str()), -1);
}

// A table or overlay file that could not be written is reported, and what
// stood at the target stays.
TEST(SingleView, FilesThatCannotBeWrittenAreReported)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 64, 48);
    View v;
    Picture ground(40, 40, 120);
    kxSingleviewSetImage(v.h, 40, 40, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    kxtest::ScratchFolder folder;
    for (const kxtest::UnwritableTarget& target : kxtest::unwritableTargets(folder.path())) {
        const auto before = kxtest::ScratchFolder::namesIn(target.path.parent_path());
        EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxSingleviewSaveLUT(v.h, path); }), -1)
            << target.what;
        EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxSingleviewSaveImage(v.h, path); }), -1)
            << target.what;
        EXPECT_EQ(kxtest::ScratchFolder::namesIn(target.path.parent_path()), before) << target.what;
        EXPECT_TRUE(kxtest::standsAsBefore(target)) << target.what;
        if (target.diskFull) {
            EXPECT_EQ(readAll(target.path), kxtest::kOlderFile);
        }
    }
}

/* ---- The overlay mask as the display unit reads it ----------------------
 * The mask is read with the unit's palette and run words
 * (display_mask_reader.h) and compared with the BMP that SaveImage writes of
 * the same display-scale rendering. */

using kxtest::decodeMask;
using kxtest::DecodedMask;
using kxtest::runsOf;
using kxtest::unitPalette;

/* A 24-bit BMP file read back as top-first rows of (blue, green, red). */
struct BmpPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;  // 3 x width bytes per row, no padding
};

BmpPicture readBmp(const fs::path& path)
{
    const std::string file = readAll(path);
    BmpPicture picture;
    if (file.size() < 54 || file.compare(0, 2, "BM") != 0)
        return picture;
    auto le32 = [&](size_t o) {
        return int32_t(uint32_t(uint8_t(file[o])) | uint32_t(uint8_t(file[o + 1])) << 8 |
                       uint32_t(uint8_t(file[o + 2])) << 16 | uint32_t(uint8_t(file[o + 3])) << 24);
    };
    const int32_t offset = le32(10), width = le32(18), height = le32(22);
    const int bits = uint8_t(file[28]) | uint8_t(file[29]) << 8;
    const size_t stride = (3 * size_t(width) + 3) & ~size_t(3);
    if (bits != 24 || width <= 0 || height == 0 || file.size() < size_t(offset) + stride * std::abs(height))
        return picture;
    picture.width = width;
    picture.height = std::abs(height);
    picture.bgr.resize(3 * size_t(width) * picture.height);
    for (int r = 0; r < picture.height; ++r) {
        const int fileRow = height > 0 ? picture.height - 1 - r : r;  // positive height: bottom row first
        std::memcpy(&picture.bgr[3 * size_t(width) * r], file.data() + offset + stride * fileRow, 3 * size_t(width));
    }
    return picture;
}

std::vector<uint8_t> paletteIndicesOf(const BmpPicture& picture)
{
    std::vector<uint8_t> indices;
    for (size_t p = 0; p + 2 < picture.bgr.size(); p += 3)
        indices.push_back(unitPalette().nearest(picture.bgr[p + 2], picture.bgr[p + 1], picture.bgr[p]));
    return indices;
}

/* The mask of a view object, fetched as a caller does: length, then bytes. */
std::vector<uint8_t> fetchMask(KxHandle* h, int32_t displayWidth)
{
    int32_t length = -1;
    EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, displayWidth), 0);
    std::vector<uint8_t> code(static_cast<size_t>(std::max(length, 0)));
    EXPECT_EQ(kxSingleviewGetMask(h, code.data(), length), 0);
    return code;
}

TEST(SingleViewMask, CodeIsTheDisplayScaleRenderingInPaletteRuns)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 64, 48);
    // Diagonal bands of colours that map to different entries, and black.
    const uint8_t bands[5][3] = {{0, 0, 255}, {255, 255, 255}, {30, 200, 10}, {0x77, 0x77, 0x77}, {0, 0, 0}};
    Picture ground(400, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint8_t* c = bands[((x + 2 * y) / 37) % 5];
            ground.set(x, y, c[0], c[1], c[2]);
        }
    View v;
    kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    const fs::path folder = scratchFolder("single_view_mask_code");
    // The view's 64 pixels squeezed by 720 / display width, rounded half
    // away from zero: 57.6 gives 58, 22.5 gives 23.
    const struct {
        int32_t displayWidth;
        int width;
    } scales[] = {{800, 58}, {720, 64}, {1024, 45}, {2048, 23}};
    for (const auto& scale : scales) {
        const int32_t displayWidth = scale.displayWidth;
        const std::vector<uint8_t> code = fetchMask(v.h, displayWidth);
        ASSERT_EQ(kxSingleviewSaveImage(v.h, (folder / "rendered.bmp").c_str()), 0);
        const BmpPicture rendered = readBmp(folder / "rendered.bmp");
        ASSERT_EQ(rendered.width, scale.width) << displayWidth;
        ASSERT_EQ(rendered.height, 48);
        const DecodedMask mask = decodeMask(code);
        const std::vector<uint8_t> expected = paletteIndicesOf(rendered);
        EXPECT_EQ(mask.indices, expected) << displayWidth;
        EXPECT_TRUE(mask.maximalRuns) << displayWidth;
        EXPECT_TRUE(mask.wholeWords) << displayWidth;
        EXPECT_EQ(mask.words, runsOf(expected)) << displayWidth;
        // Every band shows: red 35, white 0, grey 250 (0x77), black 255 and
        // the green's nearest entry.
        std::vector<bool> seen(256, false);
        for (uint8_t i : mask.indices)
            seen[i] = true;
        EXPECT_TRUE(seen[35] && seen[0] && seen[250] && seen[255]) << displayWidth;
        EXPECT_TRUE(seen[unitPalette().nearest(10, 200, 30)]) << displayWidth;
    }
}

TEST(SingleViewMask, ThreeHundredEqualPixelsAreTwoWords)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 300, 1);
    Picture ground(400, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            ground.set(x, y, 0, 0, 255);
    View v;
    kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    // Display width 720 keeps the 300 pixels: (35, 255) then (35, 43).
    EXPECT_EQ(fetchMask(v.h, 720), (std::vector<uint8_t>{35, 255, 35, 43}));
}

// The code is held in 921600 bytes. A rendering of at most 460800 pixels
// always fits; a larger one whose runs need more words leaves no mask at
// all rather than writing past the code or handing out a cut one.
TEST(SingleViewMask, CodeNeverOutgrowsItsBuffer)
{
    KxCameraParam cam = downwardCamera();
    // Ground noise of 64 colours at 10 mm a pixel, seen at about 18 mm a
    // view pixel: neighbouring pixels rarely share an index.
    Picture ground(1400, 1400);
    uint32_t state = 1;
    for (int y = 0; y < 1400; ++y)
        for (int x = 0; x < 1400; ++x) {
            state = state * 1103515245u + 12345u;
            const uint32_t e = (state >> 16) % 64;
            ground.set(x, y, static_cast<uint8_t>(0x33 * (e % 4)), static_cast<uint8_t>(0x33 * ((e / 4) % 4)),
                       static_cast<uint8_t>(0x33 * (e / 16)));
        }
    const fs::path folder = scratchFolder("single_view_mask_capacity");
    struct Case {
        int height;
        bool fits;
    } cases[] = {{640, true}, {700, false}};
    for (const Case& c : cases) {
        KxSingleviewParam record = groundView(&cam, 720, c.height);
        record.scaleX = record.scaleY = record.scaleX / 4.0f;
        View v;
        kxSingleviewSetImage(v.h, 1400, 1400, ground.bytes.data(), 0);
        ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
        int32_t length = -1;
        ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 720), 0);
        ASSERT_EQ(kxSingleviewSaveImage(v.h, (folder / "rendered.bmp").c_str()), 0);
        const BmpPicture rendered = readBmp(folder / "rendered.bmp");
        ASSERT_EQ(rendered.width, 720);
        const size_t runs = runsOf(paletteIndicesOf(rendered));
        std::printf("720 x %d: %zu runs, code of %d bytes\n", c.height, runs, length);
        if (c.fits) {
            EXPECT_EQ(size_t(length), 2 * runs);
            EXPECT_GT(runs, 400000u);  // the buffer is nearly full
            std::vector<uint8_t> code(static_cast<size_t>(length));
            kxSingleviewGetMask(v.h, code.data(), length);
            EXPECT_EQ(decodeMask(code).indices.size(), 720u * 640u);
        } else {
            EXPECT_GT(runs, 460800u);  // more words than the buffer holds
            EXPECT_EQ(length, 0);
        }
    }
}

TEST(SingleViewMask, GetMaskWritesOnlyAWholeCodeIntoARealBuffer)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 64, 48);
    View v;
    int32_t length = -1;
    // No overlay yet: no code, and asking for 0 bytes copies nothing.
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 800), 0);
    EXPECT_EQ(length, 0);
    std::vector<uint8_t> buffer(64, 0xAB);
    EXPECT_EQ(kxSingleviewGetMask(v.h, buffer.data(), 0), 0);
    EXPECT_EQ(kxSingleviewGetMask(v.h, nullptr, 0), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));

    Picture ground(400, 400, 200);
    kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, 720), 0);
    ASSERT_GT(length, 0);
    buffer.assign(static_cast<size_t>(length) + 8, 0xAB);
    const std::vector<uint8_t> untouched = buffer;
    for (int32_t wrong : {length - 1, length + 1, -1, -length, 0}) {
        EXPECT_EQ(kxSingleviewGetMask(v.h, buffer.data(), wrong), 0);
        EXPECT_EQ(buffer, untouched) << wrong;
    }
    EXPECT_EQ(kxSingleviewGetMask(v.h, nullptr, length), 0);  // no destination: nothing happens
    EXPECT_EQ(kxSingleviewGetMask(v.h, buffer.data(), length), 0);
    EXPECT_NE(buffer[0], 0xAB);
    for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xAB) << "past the code at " << i;
}

// The rendering squeezes the view, but on a copy: the caller's record keeps
// every field, the operator's centre and the overlay scale among them,
// whether the mask is made, refused or written as a BMP.
TEST(SingleViewMask, TheRecordKeepsEveryField)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 640, 480);
    record.centerX = 301.25f;
    record.centerY = 233.5f;
    record.overlayScale = 7.5f;
    record.scaleX = 187.3f;
    Picture ground(400, 400, 120);
    View v;
    kxSingleviewSetImage(v.h, 400, 400, ground.bytes.data(), 0);
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    const KxSingleviewParam before = record;
    const fs::path folder = scratchFolder("single_view_mask_record");
    for (int32_t displayWidth : {800, 720, 1, 0, -800}) {
        int32_t length = -1;
        ASSERT_EQ(kxSingleviewGetMaskLen(v.h, &length, displayWidth), 0);
        ASSERT_EQ(kxSingleviewSaveImage(v.h, (folder / "overlay.bmp").c_str()), 0);
        EXPECT_EQ(record.width, before.width) << displayWidth;
        EXPECT_EQ(record.height, before.height) << displayWidth;
        EXPECT_EQ(record.centerX, before.centerX) << displayWidth;
        EXPECT_EQ(record.centerY, before.centerY) << displayWidth;
        EXPECT_EQ(record.scaleX, before.scaleX) << displayWidth;
        EXPECT_EQ(record.scaleY, before.scaleY) << displayWidth;
        EXPECT_EQ(record.overlayScale, before.overlayScale) << displayWidth;
        EXPECT_EQ(record.flags, before.flags) << displayWidth;
        EXPECT_EQ(std::memcmp(record.name, before.name, sizeof(record.name)), 0) << displayWidth;
    }
}

// Overlay rows are padded to 4 bytes: a picture 401 pixels wide has rows of
// 1204 bytes, and a vertical stripe in it stays vertical in the view and in
// the mask.
TEST(SingleViewMask, OverlayWidthsOffTheFourByteGridAreNotSkewed)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam record = groundView(&cam, 64, 48);
    for (int width : {401, 402, 403}) {
        Picture ground(width, 400);
        ASSERT_EQ(ground.stride, (3 * width + 3) & ~3);
        // Ground x 500 mm: picture column width / 2 + 50, view column 42.
        for (int y = 0; y < 400; ++y)
            for (int x = width / 2 + 48; x <= width / 2 + 52; ++x)
                ground.set(x, y, 0, 200, 0);
        View v;
        kxSingleviewSetImage(v.h, width, 400, ground.bytes.data(), 0);
        ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
        Picture camera(1280, 720, 90);
        Picture out(64, 48);
        ASSERT_EQ(kxSingleviewApply(v.h, camera.bytes.data(), out.bytes.data()), 0);
        for (int row : {0, 24, 47}) {
            EXPECT_TRUE(out.is(42, row, 0, 200, 0)) << width << " row " << row;
            EXPECT_TRUE(out.is(36, row, 90, 90, 90)) << width << " row " << row;
            EXPECT_TRUE(out.is(48, row, 90, 90, 90)) << width << " row " << row;
        }
        const DecodedMask mask = decodeMask(fetchMask(v.h, 720));
        ASSERT_EQ(mask.indices.size(), 64u * 48u);
        const uint8_t green = unitPalette().nearest(0, 200, 0);
        for (int row = 0; row < 48; ++row) {
            std::vector<int> columns;
            for (int col = 0; col < 64; ++col)
                if (mask.indices[size_t(row) * 64 + col] == green)
                    columns.push_back(col);
            ASSERT_FALSE(columns.empty()) << width << " row " << row;
            EXPECT_LE(columns.front(), 42) << width << " row " << row;
            EXPECT_GE(columns.back(), 42) << width << " row " << row;
            EXPECT_LE(columns.back() - columns.front(), 2) << width << " row " << row;
        }
    }
}

TEST(SingleView, FieldOfViewFromTheTableEnds)
{
    KxCameraParam cam = kxtest::equidistantCamera(1.0f, 300.0f, 300.0f);  // 1280 x 720
    KxSingleviewParam record = neutralView(&cam, 101, 61, VIEW_FLAG_LENS);
    record.scaleX = record.scaleY = 50.0f;
    record.centerX = 50.0f;
    record.centerY = 30.0f;
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    float fh = 0.0f, fv = 0.0f;
    ASSERT_EQ(kxSingleviewGetFOV(v.h, &fh, &fv), 0);
    const double deg = 180.0 / M_PI;
    EXPECT_NEAR(fh, 2.0 * std::atan(50.0 / 50.0) * deg, 0.02);
    EXPECT_NEAR(fv, 2.0 * std::atan(30.0 / 50.0) * deg, 0.02);

    // A view beside the camera: every scan ends on its far entry (-1, -1).
    record.flags = 0;
    record.offsetX = 100000.0f;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    float unseen;
    kxGetFOV(&cam, -1.0f, -1.0f, &unseen);
    ASSERT_EQ(kxSingleviewGetFOV(v.h, &fh, &fv), 0);
    EXPECT_FLOAT_EQ(fh, std::fabs(2.0f * unseen));
    EXPECT_EQ(kxSingleviewGetFOV(v.h, nullptr, &fv), 0);
}

// A lens value that is not a finite number, or a lens that gives no angle
// (sensor scales of 0), gives no field of view: -1, both outputs as they
// were (before, d[1] = -infinity gave infinite angles with code 0).
TEST(SingleView, FieldOfViewRefusesLensesThatGiveNoAngle)
{
    KxCameraParam cam = kxtest::equidistantCamera(1.0f, 300.0f, 300.0f);
    KxSingleviewParam record = neutralView(&cam, 101, 61, VIEW_FLAG_LENS);
    record.scaleX = record.scaleY = 50.0f;
    record.centerX = 50.0f;
    record.centerY = 30.0f;
    View v;
    ASSERT_EQ(kxSingleviewInit(v.h, &record), 0);
    float fh = 0.0f, fv = 0.0f;
    ASSERT_EQ(kxSingleviewGetFOV(v.h, &fh, &fv), 0);
    const KxCameraParam lens = cam;
    struct Case {
        const char* what;
        void (*spoil)(KxCameraParam&);
    };
    const Case cases[] = {
        {"d[1] -infinity", [](KxCameraParam& c) { c.d[1] = -INFINITY; }},
        {"d[0] NaN", [](KxCameraParam& c) { c.d[0] = NAN; }},
        {"mu NaN", [](KxCameraParam& c) { c.mu = NAN; }},
        {"cx +infinity", [](KxCameraParam& c) { c.cx = INFINITY; }},
        {"mv 0", [](KxCameraParam& c) { c.mv = 0.0f; }},
    };
    for (const Case& c : cases) {
        cam = lens;
        c.spoil(cam);
        float h = -7.0f, w = -7.0f;
        EXPECT_EQ(kxSingleviewGetFOV(v.h, &h, &w), -1) << c.what;
        EXPECT_EQ(h, -7.0f) << c.what;
        EXPECT_EQ(w, -7.0f) << c.what;
    }
    cam = lens;
    float h = 0.0f, w = 0.0f;
    ASSERT_EQ(kxSingleviewGetFOV(v.h, &h, &w), 0);
    EXPECT_EQ(h, fh);
    EXPECT_EQ(w, fv);
}

}  // namespace
