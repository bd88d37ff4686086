/*
 * Checks the 2-D top view first through its internal routines, on a context the tests can look
 * into, and then through the exported kxMultiview calls for type 0. A test typically fills a rig
 * of four cameras, makes a record that points at them and runs Init, which builds tables and masks
 * in the context; it then renders, reads tables or masks back, or tunes a camera pose. The record
 * refers to the cameras instead of holding them, so pose tuning writes its ground points into the
 * test's own rig. Expected results come from another route, such as OpenCV rotations, numbers
 * worked out by hand or a second view. Many buffers start filled with a marker value, so that a
 * refused call shows as untouched memory even where its return code is 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "mask_encoding.h"
#include "reference_camera.h"
#include "scratch_folder.h"
#include "synth_rig.h"
#include "top_view_2d.h"
#include "top_view_measure.h"
#include "unwritable_targets.h"

namespace {

using kx::KxTopview2DContext;

// Owns a handle with a fresh context on which Init has not run yet. The destructor releases it
// through the library's own routine, so an object must not be copied: both copies would release
// the same handle.
struct Topview {
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    ~Topview() { kx::topview2DRelease(&handle); }
    KxTopview2DContext& ctx() { return *static_cast<KxTopview2DContext*>(handle->context); }
};

// Four cameras of the rig's layout with the reference lens.
struct Cameras {
    // Must outlive every record made from it, since smallRecord stores just the pointer.
    KxCameraSet set;
    Cameras() { kxtest::rigCameraSet(set); }
};

// With the defaults the car centre is the middle pixel of the view (columns 0 to 80, rows 0 to
// 100). By the rule of carPixels the car is 20 x 48 pixels: 1900 / 100 = 19, rounded up to 20, and
// 4600 / 100 = 46, rounded up to 48. The tests pick their pixels ahead of, behind and beside the
// car with this size in mind.
KxMultiviewParam smallRecord(KxCameraParam* cameras, int width = 81, int height = 101, float cx = 40,
                             float cy = 50, uint32_t flags = 0)
{
    KxMultiviewParam view;
    // Fields not assigned below, the car rectangle among them, have to be zero and not
    // indeterminate.
    std::memset(&view, 0, sizeof(view));
    view.flags = flags;
    view.carWidth = 1900;
    view.carLength = 4600;
    view.frontFov = 100.0f;
    view.rearFov = 110.0f;
    view.blendWidth = 20.0f;
    // Three different bytes, so that a swapped channel shows in the line mask test.
    view.lineColor = 0x00405060;
    view.lineWidth = 2;
    view.maskType = MASK_BLEND_FOV;
    view.scale = 100.0f;
    view.width = width;
    view.height = height;
    view.carCenterX = cx;
    view.carCenterY = cy;
    view.cameras = cameras;
    return view;
}

// A 1280 x 720 camera picture: a plain colour, or a pattern that differs
// from pixel to pixel.
std::vector<uint8_t> cameraPicture(uint8_t b, uint8_t g, uint8_t r, bool pattern = false)
{
    // A row of 1280 pixels takes 3840 bytes, already a multiple of 4, so these pictures have no
    // padding.
    std::vector<uint8_t> p(1280 * 720 * 3);
    for (int i = 0; i < 720; ++i)
        for (int j = 0; j < 1280; ++j) {
            uint8_t* px = &p[(size_t(i) * 1280 + j) * 3];
            // The casts wrap at 256: blue repeats every 256 columns and green every 256 rows,
            // while red depends on both. A pixel taken from a neighbouring row or column therefore
            // differs in at least one channel.
            px[0] = pattern ? uint8_t(b + j) : b;
            px[1] = pattern ? uint8_t(g + i) : g;
            px[2] = pattern ? uint8_t(r + i * j) : r;
        }
    return p;
}

// Includes the row padding: 81 pixels are 243 bytes, padded to 244, so an 81 x 101 output takes
// 244 * 101 = 24644 bytes.
size_t outputBytes(int width, int height)
{
    return size_t(kx::pixelRowBytes(width)) * height;
}

// Rotates an output-layout picture (rows padded to 4) by 90 degrees with
// OpenCV, giving the same layout.
std::vector<uint8_t> rotated(const std::vector<uint8_t>& picture, int width, int height, int code)
{
    // The Mat wraps the caller's bytes without a copy, and the explicit step makes it skip the row
    // padding. The const_cast is needed because the constructor takes a plain pointer; cv::rotate
    // just reads its source.
    cv::Mat in(height, width, CV_8UC3, const_cast<uint8_t*>(picture.data()), size_t(kx::pixelRowBytes(width)));
    cv::Mat out;
    cv::rotate(in, out, code);
    // After the turn the sizes are exchanged, so the row length and its padding are computed anew.
    // The padding is left at 0, which takes part in the comparisons of whole buffers.
    std::vector<uint8_t> bytes(outputBytes(out.cols, out.rows), 0);
    // Row by row and without the padding, because the rows of the OpenCV result need not lie at
    // the 4-byte stride of the output layout.
    for (int i = 0; i < out.rows; ++i)
        std::memcpy(&bytes[size_t(i) * kx::pixelRowBytes(out.cols)], out.ptr(i), size_t(3 * out.cols));
    return bytes;
}

// The pictures are in the order front, left, right, rear, and a null entry is passed on as a
// missing picture. The return code is dropped: a refused Apply is recognised by a buffer still
// full of 0xEE.
std::vector<uint8_t> render(Topview& view, int width, int height, const std::vector<uint8_t>* pictures[4])
{
    std::vector<uint8_t> out(outputBytes(width, height), 0xEE);
    kx::topview2DApply(view.handle, pictures[0] ? pictures[0]->data() : nullptr,
                       pictures[1] ? pictures[1]->data() : nullptr, pictures[2] ? pictures[2]->data() : nullptr,
                       pictures[3] ? pictures[3]->data() : nullptr, out.data());
    return out;
}

// Asks for the length first, as a caller would, and hands over exactly that length. The buffer is
// eight bytes longer; the first of them is checked for a write past the end, then all eight are
// cut off so that results compare by size and content.
std::vector<uint8_t> mask(Topview& view, int format)
{
    int length = 0;
    kx::topview2DGetMaskLen(view.handle, &length, format);
    std::vector<uint8_t> out(size_t(length) + 8, 0xEE);
    kx::topview2DGetMask(view.handle, out.data(), length, format);
    EXPECT_EQ(out[size_t(length)], 0xEE) << "written past the mask";
    out.resize(size_t(length));
    return out;
}

// The process id keeps test processes that run at the same time apart. It stands behind the
// extension ("plain.bmp" becomes something like "plain.bmp123"), which cv::imread accepts because
// it recognises the format by the content. Repeated calls with one name give the same path.
std::string tempPath(const char* name)
{
    return ::testing::TempDir() + "/" + name + std::to_string(::getpid());
}

// Builds one unturned view and two turned ones that share its working frame, then rotates each
// unturned result with OpenCV and asks for byte equality: picture, masks, device tables and saved
// image. The rotation in workingPixelOf is thus checked against code that does not use it.
TEST(Topview2D, TurnedOutputsAreTheUnturnedOutputTurned)
{
    Cameras cams;
    // Patterned pictures with a different base colour per camera, so that both a shifted pixel and
    // an exchanged camera change the output.
    const std::vector<uint8_t> front = cameraPicture(10, 20, 30, true), left = cameraPicture(60, 70, 80, true),
                               right = cameraPicture(110, 120, 130, true), rear = cameraPicture(160, 170, 180, true);
    const std::vector<uint8_t>* pictures[4] = {&front, &left, &right, &rear};

    // Working frame 81 x 101 with the car centre at (40, 50) in all three.
    KxMultiviewParam plainRecord = smallRecord(cams.set, 81, 101, 40, 50, VIEW_FLAG_BILINEAR);
    Topview plain;
    kx::topview2DInit(plain.handle, &plainRecord);
    const std::vector<uint8_t> plainOut = render(plain, 81, 101, pictures);
    const std::vector<uint8_t> plainMask = mask(plain, 3);
    const std::string plainBmp = tempPath("plain.bmp");
    kx::topview2DSaveImage(plain.handle, plainBmp.c_str());
    const cv::Mat plainImage = cv::imread(plainBmp);
    // An unreadable file gives an empty Mat; stopping here keeps it from becoming the expected
    // image of both turned cases.
    ASSERT_EQ(plainImage.cols, 81);

    // The record gives size and centre in the turned output, here 101 x 81. The expected working
    // centre (40, 50) fits 81 - 41 = 40 for the counter-clockwise case and 101 - 51 = 50 for the
    // clockwise one; the coordinate along the axis that is not mirrored carries over as it is.
    struct Case {
        const char* what;
        uint32_t flag;
        float cx, cy;
        int code;
    } cases[] = {{"counter-clockwise", VIEW_FLAG_ROTATE_CCW, 50, 41, cv::ROTATE_90_COUNTERCLOCKWISE},
                 {"clockwise", VIEW_FLAG_ROTATE_CW, 51, 40, cv::ROTATE_90_CLOCKWISE}};
    for (const Case& c : cases) {
        KxMultiviewParam record = smallRecord(cams.set, 101, 81, c.cx, c.cy, VIEW_FLAG_BILINEAR | c.flag);
        Topview turned;
        kx::topview2DInit(turned.handle, &record);
        // Without the same working frame the comparisons below would fail throughout and say
        // nothing about the turn itself.
        ASSERT_EQ(turned.ctx().workWidth, 81) << c.what;
        ASSERT_EQ(turned.ctx().workCenterX, 40) << c.what;
        ASSERT_EQ(turned.ctx().workCenterY, 50) << c.what;
        // A row of 101 pixels is 303 bytes plus one of padding. The expected padding is 0 and
        // render starts from 0xEE, so this also demands that Apply writes the padding.
        EXPECT_EQ(render(turned, 101, 81, pictures), rotated(plainOut, 81, 101, c.code)) << c.what;

        const std::vector<uint8_t> turnedMask = rotated(plainMask, 81, 101, c.code);
        EXPECT_EQ(mask(turned, 3), turnedMask) << c.what;
        // The word formats encode the turned picture: 101 words per row.
        for (int format : {0, 1, 2}) {
            const std::vector<uint8_t> words = mask(turned, format);
            std::vector<uint8_t> expected(words.size());
            // The input is the turned format 3 mask with its padded rows of 304 bytes, so turning
            // comes first and encoding second. A failure of the format 3 comparison above will
            // usually repeat here.
            kx::encodeMask(format, 101, 81, turnedMask.data(), expected.data());
            EXPECT_EQ(words, expected) << c.what << " format " << format;
        }

        // Device lookup tables describe the turned output: the unturned table
        // turned, then encoded.
        for (int cam = 0; cam < 4; ++cam) {
            // Camera ids and table slots are numbered differently (the right camera has the last
            // id, the rear one the last slot), so the id has to be translated before it indexes
            // the tables.
            float** table = plain.ctx().lut[kx::topviewSlotOfCamera(cam)];
            cv::Mat work(101, 81, CV_32FC2);
            // The table is an array of row pointers while cv::rotate needs one picture. Each (x,
            // y) pair becomes a two-channel pixel, so the turn moves whole entries and leaves
            // their values, which are positions in the camera picture, alone.
            for (int i = 0; i < 101; ++i)
                std::memcpy(work.ptr<float>(i), table[i], sizeof(float) * 2 * 81);
            cv::Mat turnedTable;
            cv::rotate(work, turnedTable, c.code);
            // A device table has 4 bytes per output pixel, 32724 here; the four extra bytes of the
            // received one catch a write past its end.
            std::vector<uint8_t> expected(4 * 101 * 81), got(4 * 101 * 81 + 4, 0xEE);
            // Reading the whole table from the pointer to row 0 works because cv::rotate allocates
            // its result in one continuous block.
            kxMakeBinView(101, 81, turnedTable.ptr<float>(0), expected.data(), nullptr, 1);
            EXPECT_EQ(kx::topview2DGetLUT(turned.handle, got.data(), 4 * 101 * 81, cam), 0);
            EXPECT_EQ(got[4 * 101 * 81], 0xEE);
            got.resize(expected.size());
            EXPECT_EQ(got, expected) << c.what << " camera " << cam;
        }

        const std::string bmp = tempPath("turned.bmp");
        kx::topview2DSaveImage(turned.handle, bmp.c_str());
        const cv::Mat image = cv::imread(bmp);
        cv::Mat expected;
        cv::rotate(plainImage, expected, c.code);
        // cv::norm throws on pictures of different size, so the size must be settled first. An
        // infinity norm of 0 means that no channel of any pixel differs.
        ASSERT_EQ(image.size(), expected.size()) << c.what;
        EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0) << c.what;
        std::remove(bmp.c_str());
    }
    std::remove(plainBmp.c_str());
}

TEST(Topview2D, TheTurnedDeviceMaskHasTheOutputLayout)
{
    // Working 5 x 1 (rows of 16 bytes) turned into an output 1 x 5 (five rows
    // of 4 bytes): the copy needs 20 bytes, more than the working picture.
    Cameras cams;
    // The record describes the turned output, hence width 1 and height 5 for a working picture of
    // 5 x 1.
    KxMultiviewParam record = smallRecord(cams.set, 1, 5, 0, 2, VIEW_FLAG_ROTATE_CCW);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    ASSERT_EQ(view.ctx().workWidth, 5);
    ASSERT_EQ(view.ctx().workHeight, 1);
    const std::vector<uint8_t> m = mask(view, 3);
    ASSERT_EQ(m.size(), 20u);
    // Counter-clockwise, output row r comes from working column 4 - r: row 0 shows column 4, at
    // bytes 12 to 14 of the working row. Output rows start every 4 bytes, and the fourth is
    // padding that is not compared.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m[4 * r + c], view.ctx().finalMask->rowData[0][3 * (4 - r) + c]) << r;
}

TEST(Topview2D, MaskLengthsAndShortBuffers)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set, 101, 7, 50, 3);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    // The first four entries must stay in the order of their formats, because the checks below use
    // cases[format]. Format 3 counts padded rows, 303 bytes rounded up to 304; the formats the
    // view does not know report length 0 and still return 0.
    struct Case {
        int format, length;
    } cases[] = {{0, 2 * 101 * 7}, {1, 4 * 101 * 7}, {2, 2 * 101 * 7}, {3, 304 * 7}, {4, 0}, {-1, 0}};
    for (const Case& c : cases) {
        int length = -1;
        EXPECT_EQ(kx::topview2DGetMaskLen(view.handle, &length, c.format), 0);
        EXPECT_EQ(length, c.length) << c.format;
    }
    EXPECT_EQ(kx::topview2DGetMaskLen(view.handle, nullptr, 0), 0);

    // A length short of the mask: nothing is written.
    std::vector<uint8_t> dst(4 * 101 * 7, 0xEE);
    // One byte short is enough for a refusal, and the code is 0 all the same, so just the buffer
    // tells. It holds 2828 bytes, the longest of the four masks, which keeps even a wrongly
    // performed write inside it.
    for (int format : {0, 1, 2, 3}) {
        EXPECT_EQ(kx::topview2DGetMask(view.handle, dst.data(), cases[format].length - 1, format), 0);
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xEE)) << format;
    }
    // An unknown format writes nothing, however long the buffer is.
    EXPECT_EQ(kx::topview2DGetMask(view.handle, dst.data(), int(dst.size()), 7), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xEE));
    // The counterpart with the exact length does write, which shows that the untouched buffers
    // above come from the refusals.
    EXPECT_EQ(kx::topview2DGetMask(view.handle, dst.data(), cases[0].length, 0), 0);
    EXPECT_NE(dst, std::vector<uint8_t>(dst.size(), 0xEE));

    int lutLength = -1;
    kx::topview2DGetLUTLen(view.handle, &lutLength);
    EXPECT_EQ(lutLength, 4 * 101 * 7);
    // A table length off by 4, or a camera id outside 0..3: nothing written.
    std::vector<uint8_t> table(size_t(lutLength) + 4, 0xEE);
    // Table lengths must match exactly: 4 bytes too many are refused like 4 too few. The vector
    // has room for the longer request.
    EXPECT_EQ(kx::topview2DGetLUT(view.handle, table.data(), lutLength - 4, CAMERA_FRONT), 0);
    EXPECT_EQ(kx::topview2DGetLUT(view.handle, table.data(), lutLength + 4, CAMERA_FRONT), 0);
    EXPECT_EQ(kx::topview2DGetLUT(view.handle, table.data(), lutLength, 4), 0);
    EXPECT_EQ(kx::topview2DGetLUT(view.handle, table.data(), lutLength, -1), 0);
    EXPECT_EQ(table, std::vector<uint8_t>(table.size(), 0xEE));
    EXPECT_EQ(kx::topview2DGetLUT(view.handle, table.data(), lutLength, CAMERA_REAR), 0);
    EXPECT_NE(table, std::vector<uint8_t>(table.size(), 0xEE));
    // The byte behind the table keeps its marker after a successful read.
    EXPECT_EQ(table[size_t(lutLength)], 0xEE);
}

TEST(Topview2D, InitRefusesUnusableRecords)
{
    Cameras cams;
    Topview view;
    // All cases run on one view, so a refusal must also leave the context fit for the next Init. A
    // scale below 1 cannot be used because carPixels divides by its integer part, which is 0 for
    // 0.5. In the last case the picture would still fit an int (3 * 30000 * 20000 = 1.8e9), but
    // the device table of 4 bytes per pixel would not (2.4e9 against a limit of about 2.1e9).
    struct Case {
        const char* what;
        float scale;
        int width, height;
        int code;
    } cases[] = {{"scale below 1", 0.5f, 81, 101, KX_ERR_HANDLE},
                 {"scale 0", 0.0f, 81, 101, KX_ERR_HANDLE},
                 {"scale NaN", NAN, 81, 101, KX_ERR_HANDLE},
                 {"zero width", 100, 0, 101, KX_ERR_ALLOC},
                 {"negative height", 100, 81, -5, KX_ERR_ALLOC},
                 {"too large", 100, 40000, 40000, KX_ERR_ALLOC},
                 {"device table too large", 100, 30000, 20000, KX_ERR_ALLOC}};
    for (const Case& c : cases) {
        KxMultiviewParam record = smallRecord(cams.set, c.width, c.height);
        record.scale = c.scale;
        EXPECT_EQ(kx::topview2DInit(view.handle, &record), c.code) << c.what;
        // Starts at -1 to show that a refused query still sets the length to 0, so a caller who
        // ignores the code allocates nothing.
        int length = -1;
        EXPECT_EQ(kx::topview2DGetLUTLen(view.handle, &length), -1) << c.what;
        EXPECT_EQ(length, 0) << c.what;
        // The refusal comes before the masks are allocated, or takes them back.
        EXPECT_EQ(view.ctx().seamMask, nullptr) << c.what;
    }
    EXPECT_EQ(kx::topview2DInit(view.handle, nullptr), KX_ERR_NULL);
    KxMultiviewParam noCameras = smallRecord(nullptr);
    EXPECT_EQ(kx::topview2DInit(view.handle, &noCameras), KX_ERR_NULL);
    EXPECT_EQ(view.ctx().seamMask, nullptr);

    // A handle without a context. The null arguments show that the context is checked first: with
    // a good context a null length or a null path returns 0, here it returns -1.
    KxHandle empty{nullptr, nullptr};
    KxMultiviewParam good = smallRecord(cams.set);
    EXPECT_EQ(kx::topview2DInit(&empty, &good), -1);
    EXPECT_EQ(kx::topview2DApply(&empty, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(kx::topview2DGetLUTLen(&empty, nullptr), -1);
    EXPECT_EQ(kx::topview2DGetMaskLen(&empty, nullptr, 0), -1);
    EXPECT_EQ(kx::topview2DGetMask(&empty, nullptr, 0, 0), -1);
    EXPECT_EQ(kx::topview2DSaveImage(&empty, nullptr), -1);
    EXPECT_EQ(kx::topview2DAdjustCameraPose(&empty, &good, nullptr, 0), -1);
}

// Init on a context that already has buffers of the right size must still notice a single missing
// one and make it.
TEST(Topview2D, AMissingBufferIsMadeAgainAtTheNextInit)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    // As after an allocation that failed part-way.
    kxReleaseImage(&view.ctx().warped[kx::SLOT_RIGHT]);
    const std::vector<uint8_t> right = cameraPicture(110, 120, 130);
    const std::vector<uint8_t>* pictures[4] = {nullptr, nullptr, &right, nullptr};
    // With one warped picture missing, Apply has to refuse as a whole; composing the other three
    // would already change the marker bytes.
    const std::vector<uint8_t> before = render(view, 81, 101, pictures);
    EXPECT_EQ(before, std::vector<uint8_t>(before.size(), 0xEE));   // nothing rendered, nothing read
    kx::topview2DInit(view.handle, &record);
    ASSERT_NE(view.ctx().warped[kx::SLOT_RIGHT], nullptr);
    const std::vector<uint8_t> after = render(view, 81, 101, pictures);
    // Row 50, last column: 30 pixels beyond the right edge of the car, where the right camera is
    // alone. Its picture has one colour, so the expected value does not depend on which picture
    // pixel the table names.
    const uint8_t* px = &after[size_t(50) * kx::pixelRowBytes(81) + 3 * 80];   // right of the car
    EXPECT_EQ(px[0], 110);
    EXPECT_EQ(px[1], 120);
    EXPECT_EQ(px[2], 130);
}

// The warped pictures stay in the context between calls, so a camera that delivers no picture
// shows its last one, or black if it never delivered any.
TEST(Topview2D, MissingPicturesKeepTheirLastWarpedPicture)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    const std::vector<uint8_t> front = cameraPicture(10, 20, 30), rear = cameraPicture(160, 170, 180);
    // The stride is that of the padded 81 pixel row, 244 bytes. Both sampled rows lie clear of the
    // car, which covers about rows 26 to 74.
    const auto pixel = [](const std::vector<uint8_t>& out, int row, int col) {
        const uint8_t* p = &out[size_t(row) * kx::pixelRowBytes(81) + 3 * col];
        return cv::Vec3b(p[0], p[1], p[2]);
    };
    const std::vector<uint8_t>* frontOnly[4] = {&front, nullptr, nullptr, nullptr};
    std::vector<uint8_t> out = render(view, 81, 101, frontOnly);
    EXPECT_EQ(pixel(out, 10, 40), cv::Vec3b(10, 20, 30));   // ahead of the car
    EXPECT_EQ(pixel(out, 95, 40), cv::Vec3b(0, 0, 0));      // behind it: a rear picture never came
    const std::vector<uint8_t>* rearOnly[4] = {nullptr, nullptr, nullptr, &rear};
    // The front picture is absent from this call, yet its colour must still be there, now beside
    // the rear one.
    out = render(view, 81, 101, rearOnly);
    EXPECT_EQ(pixel(out, 10, 40), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(pixel(out, 95, 40), cv::Vec3b(160, 170, 180));
    // No output buffer: nothing to write, nothing read.
    EXPECT_EQ(kx::topview2DApply(view.handle, front.data(), nullptr, nullptr, nullptr, nullptr), 0);

    // Init has not run on this view, so Apply must leave the output alone although a picture and a
    // buffer are given.
    Topview fresh;
    EXPECT_EQ(render(fresh, 81, 101, frontOnly), std::vector<uint8_t>(outputBytes(81, 101), 0xEE));
}

TEST(Topview2D, LineMaskDrawsTheSeamLines)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set);
    record.maskType = MASK_LINE;
    Topview view;
    kx::topview2DInit(view.handle, &record);
    // Takes the end points from the routine that Init's drawing is based on, so the test holds for
    // other sizes and fields of view without new coordinates.
    kx::SeamLine lines[4];
    kx::seamLinesOf(view.ctx(), lines);
    for (const kx::SeamLine& l : lines) {
        // A line that starts left of the mask would put the pointer below in front of the row.
        ASSERT_GE(l.x0, 0);
        const uint8_t* px = view.ctx().seamMask->rowData[l.y0] + 3 * l.x0;
        // The colour 0x00405060 goes into the mask from its high byte down: 0x40, 0x50, 0x60.
        EXPECT_EQ(px[0], 0x40);
        EXPECT_EQ(px[1], 0x50);
        EXPECT_EQ(px[2], 0x60);
    }
}

// The car picture is a layer of its own below the final mask. Init with the same size rebuilds the
// masks and lays the kept layer over them again; a new size starts with an empty layer.
TEST(Topview2D, TheCarPictureSurvivesInitOfTheSameSize)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set, 81, 101, 40, 50, VIEW_FLAG_CAR_RECT);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    // One grey value throughout, so that the rescale from 16 x 16 to 20 x 40 cannot change it in
    // the inside of the car.
    std::vector<uint8_t> car(16 * 16 * 3, 90);
    kx::topview2DSetImage(view.handle, &record, 16, 16, car.data(), 0, 30, 30, 20, 40);
    // The rectangle starts at (30, 30) and is 20 x 40, so column 40, row 50 lies well inside it.
    EXPECT_EQ(view.ctx().finalMask->rowData[50][3 * 40], 90);
    kx::topview2DInit(view.handle, &record);
    EXPECT_EQ(view.ctx().finalMask->rowData[50][3 * 40], 90);
    // Four columns wider, with the same car centre, so the same pixel still lies within the car.
    KxMultiviewParam larger = smallRecord(cams.set, 85, 101, 40, 50);
    kx::topview2DInit(view.handle, &larger);
    EXPECT_NE(view.ctx().finalMask->rowData[50][3 * 40], 90);
}

TEST(Topview2D, SaveImageWritesOnlyWhereItCan)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    // Before Init there is no mask to save: the call fails, and the next line makes sure that no
    // image was left behind.
    EXPECT_EQ(kx::topview2DSaveImage(view.handle, tempPath("early.bmp").c_str()), -1);   // before Init
    EXPECT_FALSE(cv::imread(tempPath("early.bmp")).data);
    kx::topview2DInit(view.handle, &record);
    // A null path counts as nothing to save and succeeds, unlike a path whose folder does not
    // exist.
    EXPECT_EQ(kx::topview2DSaveImage(view.handle, nullptr), 0);
    EXPECT_EQ(kx::topview2DSaveImage(view.handle, "/nonexistent-folder/mask.bmp"), -1);
    const std::string path = tempPath("mask.bmp");
    EXPECT_EQ(kx::topview2DSaveImage(view.handle, path.c_str()), 0);
    const cv::Mat image = cv::imread(path);
    ASSERT_EQ(image.cols, 81);
    ASSERT_EQ(image.rows, 101);
    // BMP stores the pixels without loss, so exact equality is right. ASSERT stops at the first
    // difference; a wrong mask could otherwise print up to 24543 messages.
    for (int i = 0; i < 101; ++i)
        for (int j = 0; j < 81; ++j)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(image.at<cv::Vec3b>(i, j)[c], view.ctx().finalMask->rowData[i][3 * j + c]);
    std::remove(path.c_str());
}

TEST(Topview2D, AdjustCameraPoseMovesTheGroundPointsOfOneCamera)
{
    // Tunes the left camera twice, with no change and then with a shift, and compares the ground
    // points of the two calls. The absolute positions are not judged here; the tests with
    // hand-made rays do that.
    Cameras cams;
    KxCameraParam& left = cams.set[CAMERA_LEFT];
    left.pointCount = 3;
    const float image[3][2] = {{300, 500}, {640, 600}, {1000, 450}};
    std::memcpy(left.imagePoints, image, sizeof(image));
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    // A copy of row 50, 81 pairs or 162 floats, since the call below rebuilds the tables in place.
    const std::vector<float> tableBefore(view.ctx().lut[kx::SLOT_LEFT][50], view.ctx().lut[kx::SLOT_LEFT][50] + 162);

    const float none[6] = {0, 0, 0, 0, 0, 0};
    kx::topview2DAdjustCameraPose(view.handle, &record, none, CAMERA_LEFT);
    float base[3][2];
    std::memcpy(base, left.worldPoints, sizeof(base));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(base[k][0]) && std::isfinite(base[k][1])) << k;
    // The tables are rebuilt from unchanged poses, which must give the same floats to the last
    // bit.
    EXPECT_EQ(std::vector<float>(view.ctx().lut[kx::SLOT_LEFT][50], view.ctx().lut[kx::SLOT_LEFT][50] + 162),
              tableBefore);

    // Moving the camera moves every point with it, in the record's ground frame.
    const float shift[6] = {100, 50, 0, 0, 0, 0};
    kx::topview2DAdjustCameraPose(view.handle, &record, shift, CAMERA_LEFT);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(left.worldPoints[k][0], base[k][0] + 100, 0.01) << k;
        EXPECT_NEAR(left.worldPoints[k][1], base[k][1] + 50, 0.01) << k;
    }
    // The delta serves the ground points and is not added to the stored pose. A later call
    // therefore starts from the same pose, and shifts do not add up.
    EXPECT_EQ(left.CamTransX, float(kxrig::nominalPose(CAMERA_LEFT).x));   // the pose itself stays

    // Ids outside the four cameras, and a missing delta, are refused and
    // change nothing.
    KxCameraSet copy;
    // A byte copy of all four cameras, so that the memcmp below catches a change in any field and
    // not just in the points.
    std::memcpy(copy, cams.set, sizeof(copy));
    for (int id : {-1, 4, 5, 1000})
        EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, shift, id), -1) << id;
    EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, nullptr, CAMERA_LEFT), -1);
    EXPECT_EQ(std::memcmp(copy, cams.set, sizeof(copy)), 0);

    // A point count past the record's twenty points stops at twenty (all
    // twenty on the ground: a point above the horizon would be refused).
    for (int k = 3; k < KX_MAX_POINTS; ++k)
        std::memcpy(left.imagePoints[k], image[k % 3], sizeof(image[0]));
    left.pointCount = 25;
    EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, none, CAMERA_LEFT), 0);
}

// A delta, lens, pose or image point value that is not a finite number, or
// finite values whose sums overflow, give no ground points: -1, and the
// points and tables stay as they were (before, the points came back as no
// numbers with code 0). The tables are rebuilt from all four cameras and the
// record's scale as they stand at the call, so another camera or a scale
// that has become unusable since Init is refused the same way (before, the
// points were written with 0 and the tables built from NaN, or left at
// another scale).
TEST(Topview2D, AdjustCameraPoseRefusesNumbersThatAreNotFinite)
{
    // A case spoils either the tuned camera and its delta, or something else in the record; the
    // hook it does not use is null. The hooks are plain function pointers, so the lambdas in the
    // table cannot capture anything.
    struct Case {
        const char* what;
        void (*spoil)(float (&delta)[6], KxCameraParam& camera);
        void (*spoilRecord)(KxMultiviewParam& record) = nullptr;
    };
    const Case cases[] = {
        {"delta x NaN", [](float (&d)[6], KxCameraParam&) { d[0] = NAN; }},
        {"delta height +infinity", [](float (&d)[6], KxCameraParam&) { d[2] = INFINITY; }},
        {"delta tilt NaN", [](float (&d)[6], KxCameraParam&) { d[3] = NAN; }},
        {"delta pan -infinity", [](float (&d)[6], KxCameraParam&) { d[5] = -INFINITY; }},
        {"mu NaN", [](float (&)[6], KxCameraParam& c) { c.mu = NAN; }},
        {"mv +infinity", [](float (&)[6], KxCameraParam& c) { c.mv = INFINITY; }},
        {"cx NaN", [](float (&)[6], KxCameraParam& c) { c.cx = NAN; }},
        {"cy -infinity", [](float (&)[6], KxCameraParam& c) { c.cy = -INFINITY; }},
        {"d[0] NaN", [](float (&)[6], KxCameraParam& c) { c.d[0] = NAN; }},
        {"d[1] -infinity", [](float (&)[6], KxCameraParam& c) { c.d[1] = -INFINITY; }},
        {"d[8] NaN", [](float (&)[6], KxCameraParam& c) { c.d[8] = NAN; }},
        {"k[2] NaN", [](float (&)[6], KxCameraParam& c) { c.k[2] = NAN; }},
        {"CamTransX NaN", [](float (&)[6], KxCameraParam& c) { c.CamTransX = NAN; }},
        {"CamHeight +infinity", [](float (&)[6], KxCameraParam& c) { c.CamHeight = INFINITY; }},
        {"TiltAngle NaN", [](float (&)[6], KxCameraParam& c) { c.TiltAngle = NAN; }},
        {"RotateAngle NaN", [](float (&)[6], KxCameraParam& c) { c.RotateAngle = NAN; }},
        {"PanAngle +infinity", [](float (&)[6], KxCameraParam& c) { c.PanAngle = INFINITY; }},
        {"worldOriginY NaN", [](float (&)[6], KxCameraParam& c) { c.worldOriginY = NAN; }},
        {"image point NaN", [](float (&)[6], KxCameraParam& c) { c.imagePoints[1][0] = NAN; }},
        {"position that overflows", [](float (&d)[6], KxCameraParam& c) {
             // Each value fits a float, whose limit is about 3.4e38, but their sum of 6.0e38 does
             // not and becomes infinite. Checking just the inputs would let this case through.
             c.CamTransX = 3.0e38f;
             d[0] = 3.0e38f;
         }},
        {"front TiltAngle NaN", nullptr, [](KxMultiviewParam& r) { r.cameras[CAMERA_FRONT].TiltAngle = NAN; }},
        {"rear k[0] +infinity", nullptr, [](KxMultiviewParam& r) { r.cameras[CAMERA_REAR].k[0] = INFINITY; }},
        {"right CamHeight -infinity", nullptr,
         [](KxMultiviewParam& r) { r.cameras[CAMERA_RIGHT].CamHeight = -INFINITY; }},
        {"scale 0.5", nullptr, [](KxMultiviewParam& r) { r.scale = 0.5f; }},
        {"scale NaN", nullptr, [](KxMultiviewParam& r) { r.scale = NAN; }},
    };
    for (const Case& c : cases) {
        // Rig, record and view are new for each case, because the spoiled numbers stay in the rig
        // and would make the next case fail for the wrong reason.
        Cameras cams;
        KxCameraParam& left = cams.set[CAMERA_LEFT];
        left.pointCount = 3;
        const float image[3][2] = {{300, 500}, {640, 600}, {1000, 450}};
        std::memcpy(left.imagePoints, image, sizeof(image));
        KxMultiviewParam record = smallRecord(cams.set);
        Topview view;
        // Init comes before the spoiling: the view must hold good tables that a refused call could
        // damage.
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        // Row 50 of every camera's table.
        const auto tableRows = [&view] {
            // Joins the rows of all four slots, 4 * 162 floats, because pose tuning rebuilds every
            // camera's table and not just the tuned one.
            std::vector<float> rows;
            for (int s = 0; s < kx::TOPVIEW_SLOTS; ++s)
                rows.insert(rows.end(), view.ctx().lut[s][50], view.ctx().lut[s][50] + 162);
            return rows;
        };
        const std::vector<float> tables = tableRows();
        // Usable by itself, so a refusal can come just from the number that the case spoils.
        float delta[6] = {10, 20, 0, 1, 1, 0};
        if (c.spoil != nullptr)
            c.spoil(delta, left);
        if (c.spoilRecord != nullptr)
            c.spoilRecord(record);
        // A marker that no result would plausibly equal. The points must keep it, which shows that
        // everything is checked before the first one is written.
        for (auto& point : left.worldPoints)
            point[0] = point[1] = 12345.0f;
        EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, delta, CAMERA_LEFT), -1) << c.what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(left.worldPoints[k][0], 12345.0f) << c.what << " " << k;
            EXPECT_EQ(left.worldPoints[k][1], 12345.0f) << c.what << " " << k;
        }
        // NaN is not equal to itself, so this comparison would also fail on a table that had
        // picked up a NaN.
        EXPECT_EQ(tableRows(), tables) << c.what;
    }
}

// Ground points of single rays worked out by hand from the pose convention
// (Z down, the camera above the ground; rotation about the vertical, tilt
// towards the horizon, pan) and an equidistant lens whose D(0) is 0, as every
// real lens's is: theta = r, the image height in millimetres.
TEST(Topview2D, PoseTuningRaysMeetTheGroundWhereThePoseSaysTheyDo)
{
    const double pi = 3.141592653589793;
    struct Case {
        const char* what;
        float rotate, tilt, pan;
        float dx, dy;               // pixel offset from the principal point
        float originX, originY;
        double groundX, groundY;    // expected offset from the camera's foot point
    };
    // mu 300 and mv 250: the pixel offset (60, 50) is the sensor offset
    // (0.2, 0.2) mm, on the diagonal, at theta = 0.2 sqrt(2).
    const double along = 1000.0 * std::tan(0.2 * std::sqrt(2.0)) / std::sqrt(2.0);
    // A quarter turn takes the offset (a, a) to (-a, a), a half turn to (-a, -a). The tilted and
    // panned cases use the principal point itself, so the optical axis alone decides: 1000 *
    // tan(45 degrees) = 1000 towards negative y, and 1000 * tan(30 degrees) = 577.4 along x. The
    // last case looks straight down, which leaves just the world origin as the offset.
    const Case cases[] = {
        {"straight down", 0, 0, 0, 60, 50, 0, 0, along, along},
        {"turned right", 90, 0, 0, 60, 50, 0, 0, -along, along},
        {"turned back", 180, 0, 0, 60, 50, 0, 0, -along, -along},
        {"tilted 45 degrees", 0, 45, 0, 0, 0, 0, 0, 0, -1000},
        {"panned 30 degrees", 0, 0, 30, 0, 0, 0, 0, 1000 * std::tan(pi / 6), 0},
        {"world origin", 0, 0, 0, 0, 0, 500, -200, 500, -200},
    };
    for (const Case& c : cases) {
        Cameras cams;
        KxCameraParam& cam = cams.set[CAMERA_RIGHT];
        // Replaces the whole camera, pose and points included, so it has to come before the
        // assignments below.
        cam = kxtest::equidistantCamera(1.0f, 300.0f, 250.0f);
        ASSERT_EQ(cam.d[0], 0.0f);
        cam.CamTransX = 100.0f;
        cam.CamTransY = -200.0f;
        // Z points down, so a camera above the ground has a negative height.
        cam.CamHeight = -1000.0f;
        cam.RotateAngle = c.rotate;
        cam.TiltAngle = c.tilt;
        cam.PanAngle = c.pan;
        cam.worldOriginX = c.originX;
        cam.worldOriginY = c.originY;
        cam.pointCount = 1;
        // Given relative to the principal point, so the hand-made numbers do not depend on where
        // that point lies in the picture.
        cam.imagePoints[0][0] = cam.cx + c.dx;
        cam.imagePoints[0][1] = cam.cy + c.dy;
        KxMultiviewParam record = smallRecord(cams.set);
        Topview view;
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        const float none[6] = {0, 0, 0, 0, 0, 0};
        EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, none, CAMERA_RIGHT), 0);
        // The offset is added to the foot point (100, -200); with the world origin case the point
        // is expected at (600, -400).
        EXPECT_NEAR(cam.worldPoints[0][0], 100.0 + c.groundX, 0.05) << c.what;
        EXPECT_NEAR(cam.worldPoints[0][1], -200.0 + c.groundY, 0.05) << c.what;
    }
}

// A point the detector did not find keeps the not-found point (-1, -1) as its
// ground point, as the core's kxConvertImage2World keeps it; the other points
// are those they are with it found (before, it got the camera's own ground
// position).
TEST(Topview2D, AdjustCameraPoseKeepsAPointThatWasNotFound)
{
    const float found[3][2] = {{300, 500}, {640, 600}, {1000, 450}};
    const float delta[6] = {10, 20, 0, 1, 1, 0};
    // Filled by a first run in which all three points are found. The block gives that run its own
    // rig and view, so nothing of it can reach the second one.
    float expected[3][2];
    {
        Cameras cams;
        KxCameraParam& left = cams.set[CAMERA_LEFT];
        left.pointCount = 3;
        std::memcpy(left.imagePoints, found, sizeof(found));
        KxMultiviewParam record = smallRecord(cams.set);
        Topview view;
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        ASSERT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, delta, CAMERA_LEFT), 0);
        std::memcpy(expected, left.worldPoints, sizeof(expected));
    }
    Cameras cams;
    KxCameraParam& left = cams.set[CAMERA_LEFT];
    left.pointCount = 3;
    std::memcpy(left.imagePoints, found, sizeof(found));
    // Both coordinates are -1, the mark of a point that was not found. It is the middle one, so
    // that a loop which stops there would lose the point after it.
    left.imagePoints[1][0] = left.imagePoints[1][1] = -1.0f;
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
    ASSERT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, delta, CAMERA_LEFT), 0);
    for (int k = 0; k < 3; ++k) {
        // Exact equality on purpose: the marker must pass through unchanged, and the other points
        // must not depend on their neighbour at all.
        EXPECT_EQ(left.worldPoints[k][0], k == 1 ? -1.0f : expected[k][0]) << k;
        EXPECT_EQ(left.worldPoints[k][1], k == 1 ? -1.0f : expected[k][1]) << k;
    }
}

// A camera without rays (a sensor scale of 0), one standing on the ground and
// a point whose ray passes above the horizon give no ground points: -1, the
// points and tables stay as they were (before, each such point became the
// camera's own ground position, with code 0).
TEST(Topview2D, AdjustCameraPoseRefusesPointsWithoutAGroundPoint)
{
    // The hook runs between Init and the tuning call. What it changes are finite numbers, so a
    // check for NaN or infinity alone would not refuse these cases.
    struct Case {
        const char* what;
        void (*spoil)(KxCameraParam& camera);
    };
    const Case cases[] = {
        {"mu 0", [](KxCameraParam& c) { c.mu = 0.0f; }},
        {"mv 0", [](KxCameraParam& c) { c.mv = 0.0f; }},
        {"mu and mv 0", [](KxCameraParam& c) { c.mu = c.mv = 0.0f; }},
        {"camera on the ground", [](KxCameraParam& c) { c.CamHeight = 0.0f; }},
        {"optical axis 10 degrees above the horizon", [](KxCameraParam& c) {
             // A tilt of 90 degrees looks at the horizon. The stored 99 and the delta's 1 make
             // 100, and an image point on the principal point follows the optical axis, which then
             // does not meet the ground in front of the camera.
             c.TiltAngle = 99.0f;   // the delta adds 1
             c.imagePoints[1][0] = c.cx;
             c.imagePoints[1][1] = c.cy;
         }},
    };
    for (const Case& c : cases) {
        Cameras cams;
        KxCameraParam& left = cams.set[CAMERA_LEFT];
        left.pointCount = 3;
        const float image[3][2] = {{300, 500}, {640, 600}, {1000, 450}};
        std::memcpy(left.imagePoints, image, sizeof(image));
        KxMultiviewParam record = smallRecord(cams.set);
        Topview view;
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        // Taken while the camera is still usable, to be compared once the call has been refused.
        const std::vector<float> table(view.ctx().lut[kx::SLOT_LEFT][50], view.ctx().lut[kx::SLOT_LEFT][50] + 162);
        const float delta[6] = {10, 20, 0, 1, 1, 0};
        // Has to follow Init, which needs the unspoiled cameras for its tables.
        c.spoil(left);
        for (auto& point : left.worldPoints)
            point[0] = point[1] = 12345.0f;
        EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, delta, CAMERA_LEFT), -1) << c.what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(left.worldPoints[k][0], 12345.0f) << c.what << " " << k;
            EXPECT_EQ(left.worldPoints[k][1], 12345.0f) << c.what << " " << k;
        }
        // The tables must survive a refusal just as the points do.
        EXPECT_EQ(std::vector<float>(view.ctx().lut[kx::SLOT_LEFT][50], view.ctx().lut[kx::SLOT_LEFT][50] + 162),
                  table)
            << c.what;
    }
}

// Each image point keeps its own ray: a real lens's points do not collapse.
TEST(Topview2D, PoseTuningKeepsThePointsOfARealLensApart)
{
    Cameras cams;
    KxCameraParam& front = cams.set[CAMERA_FRONT];
    // The hand-made rays above assume a lens with this property; here it is confirmed for the
    // rig's own lens.
    ASSERT_EQ(front.d[0], 0.0f);
    front.pointCount = 3;
    const float image[3][2] = {{300, 500}, {640, 600}, {1000, 450}};
    std::memcpy(front.imagePoints, image, sizeof(image));
    KxMultiviewParam record = smallRecord(cams.set);
    Topview view;
    ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
    const float none[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, none, CAMERA_FRONT), 0);
    // A copy, so that the conversion writes its points there and the tuned ones in front stay for
    // the comparison. It works on the stored pose, which matches the tuning because the delta is
    // zero.
    KxCameraParam reference = front;
    kxConvertImage2World(&reference, reference.imagePoints[0], reference.worldPoints[0], 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(front.worldPoints[k][0], reference.worldPoints[k][0], 0.5) << k;
        EXPECT_NEAR(front.worldPoints[k][1], reference.worldPoints[k][1], 0.5) << k;
    }
    // Agreement with the reference would not notice if both had put all points in one place; a
    // distance of more than 500 between the first two rules that out.
    EXPECT_GT(std::hypot(front.worldPoints[1][0] - front.worldPoints[0][0],
                         front.worldPoints[1][1] - front.worldPoints[0][1]),
              500.0);
}

// Release takes the address of the caller's pointer so that it can set it to null. That makes a
// second release harmless, and a null address or a handle without a context is accepted too.
TEST(Topview2D, ReleaseClearsTheCallersHandle)
{
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set);
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    kx::topview2DInit(handle, &record);
    EXPECT_EQ(kx::topview2DRelease(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(kx::topview2DRelease(&handle), 0);
    EXPECT_EQ(kx::topview2DRelease(nullptr), 0);
    KxHandle* empty = new KxHandle{nullptr, nullptr};
    EXPECT_EQ(kx::topview2DRelease(&empty), 0);
    EXPECT_EQ(empty, nullptr);
}

}  // namespace

namespace {

TEST(Topview2D, TheTwoCarRectangleRulesStayApart)
{
    // The view object divides by the scale's integer part; the device layout
    // rounds the float quotient. At 10.9 mm per pixel a 1850 mm car is 188
    // pixels wide for the one (1850 / 10 = 185, up to 188) and 172 for the
    // other (1850 / 10.9 = 169.7, rounded to 170, up to 172).
    Cameras cams;
    KxMultiviewParam record = smallRecord(cams.set, 400, 600, 200, 300);
    // Integer part 10 against the full 10.9: far enough apart that the rounding to multiples of 4
    // cannot hide the difference.
    record.scale = 10.9f;
    record.carWidth = 1850;
    record.carLength = 4500;
    Topview view;
    kx::topview2DInit(view.handle, &record);
    EXPECT_EQ(view.ctx().carWidthPx, 188);
    // Half the width to either side of the centre. Both edges are inclusive, so the rectangle runs
    // from column 106 to 294 and covers 189 columns, one more than carWidthPx.
    EXPECT_EQ(view.ctx().rectLeft, 200 - 94);
    EXPECT_EQ(view.ctx().rectRight, 200 + 94);
    int top, left, right, bottom;
    kxGetMaskCarPos(&record, &top, &left, &right, &bottom);
    // The device layout goes by the quotient 169.7, so its edges are 16 pixels closer together
    // than the view's for the same record.
    EXPECT_EQ(right - left, 172);
}

}  // namespace

namespace {

// Opens in binary mode so that "\r\n" arrives unchanged. A file that does not exist gives an empty
// text, which the callers use to see that nothing was written.
std::string readText(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        // fread returns fewer bytes than asked for on the last block and 0 after it, so exactly n
        // bytes are appended.
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Goes through the exported calls alone and touches each operation once, to show that type 0 is
// wired up. The small view, 9 x 7 and turned clockwise, also tells the output layout from the
// working frame of 7 x 9.
TEST(Topview2DFamily, TheExportsReachEverySlotOfTypeZero)
{
    Cameras cams;
    KxHandle* h = kxMultiviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->context, nullptr);
    KxMultiviewParam record = smallRecord(cams.set, 9, 7, 4, 3, VIEW_FLAG_ROTATE_CW | VIEW_FLAG_CAR_RECT);
    EXPECT_EQ(kxMultiviewInit(h, &record), 0);
    int length = 0;
    EXPECT_EQ(kxMultiviewGetLUTLen(h, &length), 0);
    // Format 1 of the mask also takes 4 bytes per pixel, so both lengths are 252.
    EXPECT_EQ(length, 4 * 9 * 7);
    std::vector<uint8_t> table(static_cast<size_t>(length));
    EXPECT_EQ(kxMultiviewGetLUT(h, table.data(), length, CAMERA_FRONT), 0);
    EXPECT_EQ(kxMultiviewGetMaskLen(h, &length, 1), 0);
    EXPECT_EQ(length, 4 * 9 * 7);
    std::vector<uint8_t> maskBytes(static_cast<size_t>(length));
    EXPECT_EQ(kxMultiviewGetMask(h, maskBytes.data(), length, 1), 0);
    std::vector<uint8_t> car(4 * 4 * 3, 100);
    EXPECT_EQ(kxMultiviewSetImage(h, &record, 4, 4, car.data(), 0, 1, 1, 6, 4), 0);
    // SetImage writes the placed rectangle back into the caller's record: left edge 1 plus width 6
    // gives 7.
    EXPECT_EQ(record.carRight, 7);
    std::vector<uint8_t> out(outputBytes(9, 7));
    const std::vector<uint8_t> picture = cameraPicture(1, 2, 3);
    EXPECT_EQ(kxMultiviewApply(h, picture.data(), nullptr, nullptr, nullptr, out.data()), 0);
    const float none[6] = {};
    EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &record, none, CAMERA_RIGHT), 0);

    // The text table is the working frame's: 7 wide and 9 high here.
    const std::string lut = tempPath("front.txt");
    EXPECT_EQ(kxMultiviewSaveLUT(h, lut.c_str(), CAMERA_FRONT), 0);
    const std::string text = readText(lut);
    // One line for each table entry, 63 in all, with the last one ended like the others.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9 * 7);
    EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0);
    std::remove(lut.c_str());
    // An id outside the four cameras returns 0 and makes no file. The earlier table was removed
    // just before, so an empty text cannot be confused with old content.
    EXPECT_EQ(kxMultiviewSaveLUT(h, lut.c_str(), 7), 0);
    EXPECT_TRUE(readText(lut).empty());

    const std::string bmp = tempPath("family.bmp");
    EXPECT_EQ(kxMultiviewSaveImage(h, bmp.c_str()), 0);
    const cv::Mat image = cv::imread(bmp);
    // The saved image is in the output layout, 9 x 7, although the text table above keeps to the
    // working frame.
    EXPECT_EQ(image.cols, 9);
    EXPECT_EQ(image.rows, 7);
    std::remove(bmp.c_str());

    EXPECT_EQ(kxMultiviewRelease(&h), 0);
    EXPECT_EQ(h, nullptr);
    // The first release has set h to null, and the exported call accepts that as well.
    EXPECT_EQ(kxMultiviewRelease(&h), 0);
}

// A table or mask file that could not be written is reported, and what
// stood at the target stays.
TEST(Topview2DFamily, FilesThatCannotBeWrittenAreReported)
{
    Cameras cams;
    KxHandle* h = kxMultiviewCreate(0);
    ASSERT_NE(h, nullptr);
    KxMultiviewParam record = smallRecord(cams.set, 9, 7, 4, 3);
    ASSERT_EQ(kxMultiviewInit(h, &record), 0);
    kxtest::ScratchFolder folder;
    for (const kxtest::UnwritableTarget& target : kxtest::unwritableTargets(folder.path())) {
        // Listed anew for each target, before either write, so that a temporary file left behind
        // by a failed save shows up as an extra name.
        const auto before = kxtest::ScratchFolder::namesIn(target.path.parent_path());
        EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxMultiviewSaveLUT(h, path, CAMERA_REAR); }),
                  -1)
            << target.what;
        EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxMultiviewSaveImage(h, path); }), -1)
            << target.what;
        EXPECT_EQ(kxtest::ScratchFolder::namesIn(target.path.parent_path()), before) << target.what;
        EXPECT_TRUE(kxtest::standsAsBefore(target)) << target.what;
        // Where the disk is full the target could be opened, so its old content is read back as
        // well, to show that it was not cut short or overwritten.
        if (target.diskFull) {
            EXPECT_EQ(readText(target.path), kxtest::kOlderFile);
        }
    }
    // Nothing to write is no failure.
    EXPECT_EQ(kxMultiviewSaveLUT(h, nullptr, CAMERA_REAR), 0);
    EXPECT_EQ(kxMultiviewSaveLUT(h, (folder / "none.txt").c_str(), 7), 0);
    EXPECT_EQ(kxMultiviewSaveImage(h, nullptr), 0);
    EXPECT_EQ(kxMultiviewRelease(&h), 0);
}

}  // namespace
