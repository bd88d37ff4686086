#include "camera_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bmp_bytes.h"
#include "control_points.h"
#include "kxmarker.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// A BMP of the given size and depth; pixel (x, y) of a 24-bit picture is
// (x, y, 7) so rows can be told apart.
void writeBmp(const fs::path& path, int width, int height, int bits)
{
    std::vector<uint8_t> out = kxtest::bmpBytes(width, height, bits);
    for (int y = 0; y < height && bits == 24; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = kxtest::bmpPixel(out, x, y);
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 7;
        }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// The 54 header bytes of a 24-bit BMP of the given size, the file then made
// `length` bytes long by resizing, which leaves a hole: no row is on the disk.
void writeBmpHeaders(const fs::path& path, uint32_t width, uint32_t height, uintmax_t length)
{
    const std::vector<uint8_t> out = kxtest::bmpHeaders(static_cast<int>(width), static_cast<int>(height), 24);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
    fs::resize_file(path, length);
}

const std::array<std::string, 4> kPaths = {"wemd\\image\\front.bmp", "wemd\\image\\rear.bmp",
                                           "wemd\\image\\left.bmp", "wemd\\image\\right.bmp"};
const char* const kFiles[4] = {"front.bmp", "rear.bmp", "left.bmp", "right.bmp"};

class CameraImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (KxCameraParam& camera : cameras_) {
            std::memset(&camera, 0, sizeof camera);
            camera.ssize_width = 64;
            camera.ssize_height = 48;
        }
        for (const char* name : kFiles)
            writeBmp(folder_ / "wemd/image" / name, 64, 48, 24);
    }
    CameraImageSet read(int detectorType = MARKER_TRIANGLE_CAMERA)
    {
        return ReadCameraImages(folder_.path().string(), kPaths, cameras_, detectorType);
    }

    kxtest::ScratchFolder folder_;
    KxCameraSet cameras_;
};

TEST_F(CameraImagesTest, ReadsAllFourTopRowFirst)
{
    const CameraImageSet set = read();
    ASSERT_EQ(set.error, "");
    for (int k = 0; k < 4; ++k) {
        const CameraImage& image = set.images[k];
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 48);
        EXPECT_EQ(image.stride, 192);
        ASSERT_EQ(image.rows.size(), 192u * 48u);
        // Row 0 is the top row: green holds the row number.
        EXPECT_EQ(image.rows[1], 0);
        EXPECT_EQ(image.rows[192 * 47 + 3 * 5 + 1], 47);
        EXPECT_EQ(image.rows[192 * 47 + 3 * 5], 5);
        ASSERT_TRUE(set.pictures[k]);
        EXPECT_EQ(set.pictures[k]->width, 64);
    }
}

TEST_F(CameraImagesTest, FindsFoldersAndFilesWrittenInAnotherCase)
{
    fs::rename(folder_ / "wemd/image", folder_ / "wemd/Image");
    fs::rename(folder_ / "wemd", folder_ / "WEMD");
    fs::rename(folder_ / "WEMD/Image/left.bmp", folder_ / "WEMD/Image/LEFT.BMP");
    const CameraImageSet set = read();
    ASSERT_EQ(set.error, "");
    EXPECT_EQ(set.paths[CAMERA_LEFT], folder_.path().string() + "/WEMD/Image/LEFT.BMP");
}

TEST_F(CameraImagesTest, TheFirstMissingFileInCameraOrderIsNamedBeforeAnyIsRead)
{
    // A bad front picture is not looked at while a file is missing.
    writeBmp(folder_ / "wemd/image/front.bmp", 64, 48, 8);
    fs::remove(folder_ / "wemd/image/right.bmp");
    fs::remove(folder_ / "wemd/image/left.bmp");
    const CameraImageSet set = read();
    EXPECT_EQ(set.error, "Could not read LEFT image file.\n" + folder_.path().string() + "/wemd/image/left.bmp");
    EXPECT_EQ(set.failedCamera, CAMERA_LEFT);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(set.images[k].empty() && !set.pictures[k]);
}

TEST_F(CameraImagesTest, PicturesThatCannotBeTakenAreRefusedWithTheCameraAndReason)
{
    struct Case {
        const char* what;
        int camera;
        int width, height, bits;
        int detectorType;
        const char* error;
    } cases[] = {
        {"8 bits", CAMERA_REAR, 64, 48, 8, MARKER_TRIANGLE_CAMERA,
         "The REAR image file has 8 bits per pixel; the cameras' pictures have 24."},
        {"other size", CAMERA_RIGHT, 64, 40, 24, MARKER_TRIANGLE_CAMERA,
         "The RIGHT image file is 64 x 40 pixels; the configuration's RIGHT camera takes 64 x 48."},
        {"not a BMP", CAMERA_FRONT, 0, 0, 0, MARKER_TRIANGLE_CAMERA, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        const fs::path file = folder_ / "wemd/image" / kFiles[c.camera];
        if (c.bits)
            writeBmp(file, c.width, c.height, c.bits);
        else
            std::ofstream(file) << "GIF89a";
        const CameraImageSet set = read(c.detectorType);
        EXPECT_EQ(set.failedCamera, c.camera) << c.what;
        if (c.error)
            EXPECT_EQ(set.error, c.error) << c.what;
        else
            EXPECT_EQ(set.error, "The FRONT image file is not a BMP picture this tool reads:\n" + file.string());
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(set.images[k].empty() && !set.pictures[k]) << c.what;
    }
}

TEST_F(CameraImagesTest, APictureOfAnotherSizeIsRefusedByItsHeaderBeforeItsRowsAreRead)
{
    // 37000 x 38000 pixels in rows of 111000 bytes: 4,218,000,054 bytes in
    // all, below the reader's 4 GiB. As a sparse file of its full length
    // and as its headers alone, the refusal is the size's, from the header:
    // the rows are neither read nor made room for.
    const uintmax_t full = 54 + uintmax_t(111000) * 38000;
    const char* const refusal =
        "The REAR image file is 37000 x 38000 pixels; the configuration's REAR camera takes 64 x 48.";
    for (const uintmax_t length : {full, uintmax_t(54)}) {
        SCOPED_TRACE(length);
        const fs::path rear = folder_ / "wemd/image/rear.bmp";
        writeBmpHeaders(rear, 37000, 38000, length);
        BmpFields header;
        ASSERT_TRUE(DibImage::ReadBmpFileHeader(rear.string(), &header));
        EXPECT_EQ(header.width, 37000);
        EXPECT_EQ(header.height, 38000);
        EXPECT_EQ(header.bitCount, 24);
        const CameraImageSet set = read();
        EXPECT_EQ(set.error, refusal);
        EXPECT_EQ(set.failedCamera, CAMERA_REAR);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(set.images[k].empty() && !set.pictures[k]);
    }
    // A picture of the camera's size whose rows are missing is still refused
    // when it is read.
    writeBmp(folder_ / "wemd/image/rear.bmp", 64, 48, 24);
    writeBmpHeaders(folder_ / "wemd/image/left.bmp", 64, 48, 54 + 192 * 47);
    EXPECT_EQ(read().error, "The LEFT image file is not a BMP picture this tool reads:\n" +
                                (folder_ / "wemd/image/left.bmp").string());
}

// Looked for relative to the folder the tool was started in (no drive
// chosen), a file that is not a picture this tool reads is named by its
// absolute path, as a missing one is: refused by its headers, by its rows,
// and missing.
TEST_F(CameraImagesTest, AFileItCannotReadIsNamedByItsAbsolutePath)
{
    std::ofstream(folder_ / "wemd/image/rear.bmp") << "GIF89a";
    writeBmpHeaders(folder_ / "wemd/image/left.bmp", 64, 48, 54 + 192 * 47);
    const fs::path previous = fs::current_path();
    fs::current_path(folder_.path());
    const std::string here = fs::current_path().string();
    const std::string byHeaders = ReadCameraImages("", kPaths, cameras_, MARKER_TRIANGLE_CAMERA).error;
    writeBmp("wemd/image/rear.bmp", 64, 48, 24);
    const std::string byRows = ReadCameraImages("", kPaths, cameras_, MARKER_TRIANGLE_CAMERA).error;
    fs::remove("wemd/image/right.bmp");
    const std::string missing = ReadCameraImages("", kPaths, cameras_, MARKER_TRIANGLE_CAMERA).error;
    fs::current_path(previous);
    EXPECT_EQ(byHeaders, "The REAR image file is not a BMP picture this tool reads:\n" + here + "/wemd/image/rear.bmp");
    EXPECT_EQ(byRows, "The LEFT image file is not a BMP picture this tool reads:\n" + here + "/wemd/image/left.bmp");
    EXPECT_EQ(missing, "Could not read RIGHT image file.\n" + here + "/wemd/image/right.bmp");
}

TEST_F(CameraImagesTest, AWidthTheDetectorCannotSearchIsRefusedForItsMarkerTypeOnly)
{
    // The equilateral-triangle detector reads packed rows: 66 pixels make
    // rows of 198 bytes in the file (padded to 200).
    for (KxCameraParam& camera : cameras_)
        camera.ssize_width = 66;
    for (const char* name : kFiles)
        writeBmp(folder_ / "wemd/image" / name, 66, 48, 24);
    const CameraImageSet refused = read(MARKER_TRIANGLE_CAMERA);
    EXPECT_EQ(refused.error, "The FRONT image file is 66 x 48 pixels, which the marker detector of this "
                             "marker type cannot search.\n"
                             "It needs a width that is a multiple of 4 and at most 921,600 pixels in all.\n"
                             "Tick \"Load control points\" to use saved control points instead, or choose "
                             "another \"Marker Type\".");
    const CameraImageSet taken = read(MARKER_SQUARE);
    EXPECT_EQ(taken.error, "");
    EXPECT_EQ(taken.images[CAMERA_LEFT].stride, 200);
    // Nothing to detect (control points are loaded instead): no detector's
    // limits.
    const CameraImageSet undetected = read(-1);
    EXPECT_EQ(undetected.error, "");
    EXPECT_EQ(undetected.images[CAMERA_RIGHT].width, 66);

    // A picture too narrow for any use: neither another marker type nor
    // saved points would take it.
    for (KxCameraParam& camera : cameras_)
        camera.ssize_width = 1;
    for (const char* name : kFiles)
        writeBmp(folder_ / "wemd/image" / name, 1, 48, 24);
    for (int detectorType : {int(MARKER_TRIANGLE_CAMERA), int(MARKER_SQUARE), -1})
        EXPECT_EQ(read(detectorType).error, "The FRONT image file is 1 x 48 pixels, which the marker detector of "
                                            "this marker type cannot search.\n"
                                            "It needs at least 2 x 2 pixels.")
            << detectorType;
}

}  // namespace
