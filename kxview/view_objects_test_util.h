// View objects under test: caller's buffers that show whether a byte was
// written, scenes of a single view and of the multi views on the synthetic
// rig, and what an object that Init did not build answers to every call.
#ifndef KXVIEW_VIEW_OBJECTS_TEST_UTIL_H
#define KXVIEW_VIEW_OBJECTS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"
#include "scratch_folder.h"
#include "top_view_measure.h"

namespace kxtest {

/* Bytes of a caller's picture of a record's size; 0 for a size that is not
 * positive, INT64_MAX for one whose bytes do not fit 64 bits. */
inline int64_t pictureBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const int64_t row = (3 * int64_t(width) + 3) & ~int64_t(3);
    return height > INT64_MAX / row ? INT64_MAX : row * height;
}

/* A caller's buffer of exactly the bytes it asks for (an empty block for 0,
 * so that any byte written or read is past its end, which the sanitizer
 * build reports), filled with a sentinel. A size no test can allocate gets
 * a small block. */
class Block {
public:
    explicit Block(int64_t bytes)
        : size_(bytes >= 0 && bytes <= (int64_t(64) << 20) ? size_t(bytes) : 16), bytes_(new uint8_t[size_])
    {
        std::memset(bytes_.get(), kSentinel, size_);
    }
    uint8_t* data() { return bytes_.get(); }
    bool untouched() const
    {
        for (size_t i = 0; i < size_; ++i)
            if (bytes_[i] != kSentinel)
                return false;
        return true;
    }

private:
    static constexpr uint8_t kSentinel = 0xEE;
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

/* Four camera pictures of one size, each of its own colour. */
struct CameraPictures {
    std::vector<uint8_t> p[4];
    CameraPictures(int width, int height)
    {
        for (int c = 0; c < 4; ++c)
            p[c].assign(size_t(pictureBytes(width, height)), uint8_t(40 + 50 * c));
    }
};

/* Four rig cameras (1280 x 720) and a virtual camera behind and above the car. */
struct MultiScene {
    KxCameraSet cameras;
    KxMultiviewParam view;
    explicit MultiScene(int type)
    {
        rigCameraSet(cameras);
        view = rigTopviewRecord(cameras);
        view.scale = 100.0f;
        if (type == 0)
            return;
        KxCameraParam& v = cameras[CAMERA_VIRTUAL];
        v = realisticCamera();
        v.camIndex = CAMERA_VIRTUAL;
        v.f = 1.0f;
        v.mu = v.mv = 420.0f;
        v.CamTransY = 5200.0f;
        v.CamHeight = -4800.0f;
        v.TiltAngle = 38.0f;
        view.bowl[0] = 2000.0f;
        view.bowl[1] = 3000.0f;
        view.bowl[2] = 2500.0f;
        view.bowl[3] = 5000.0f;
    }
    void size(int w, int h)
    {
        view.width = w;
        view.height = h;
        view.carCenterX = float(w / 2);
        view.carCenterY = float(h / 2);
    }
    void cameraSize(int w, int h)
    {
        for (int c = 0; c < 4; ++c) {
            cameras[c].ssize_width = w;
            cameras[c].ssize_height = h;
        }
    }
};

inline int multiLutLength(KxHandle* h)
{
    int32_t length = -1;
    kxMultiviewGetLUTLen(h, &length);
    return length;
}

inline std::vector<uint8_t> multiTable(KxHandle* h)
{
    std::vector<uint8_t> table(size_t(multiLutLength(h)), 0xA5);
    kxMultiviewGetLUT(h, table.data(), int32_t(table.size()), CAMERA_FRONT);
    return table;
}

inline std::vector<uint8_t> renderMulti(KxHandle* h, const CameraPictures& pictures, int w, int height)
{
    std::vector<uint8_t> out(size_t(pictureBytes(w, height)), 0xEE);
    EXPECT_EQ(kxMultiviewApply(h, pictures.p[0].data(), pictures.p[1].data(), pictures.p[2].data(),
                               pictures.p[3].data(), out.data()),
              0);
    return out;
}

/* A multi view that Init did not build: Apply into buffers of the record's
 * sizes, every reader of its tables and mask, the car picture and the pose
 * adjustment answer -1 and write nothing, in the caller's buffers, files or
 * record. */
inline void expectMultiNotReady(KxHandle* h, KxMultiviewParam& view, const std::string& what)
{
    SCOPED_TRACE(what);
    const KxCameraParam& camera = view.cameras[0];
    Block out(pictureBytes(view.width, view.height));
    Block pictures[4] = {Block(pictureBytes(camera.ssize_width, camera.ssize_height)),
                         Block(pictureBytes(camera.ssize_width, camera.ssize_height)),
                         Block(pictureBytes(camera.ssize_width, camera.ssize_height)),
                         Block(pictureBytes(camera.ssize_width, camera.ssize_height))};
    EXPECT_EQ(kxMultiviewApply(h, pictures[0].data(), pictures[1].data(), pictures[2].data(), pictures[3].data(),
                               out.data()),
              -1);
    EXPECT_TRUE(out.untouched());
    int32_t length = 77;
    EXPECT_EQ(kxMultiviewGetLUTLen(h, &length), -1);
    EXPECT_EQ(length, 0);
    // Buffers and lengths of the 64 x 48 view the object had before.
    const int32_t pixels = 64 * 48;
    Block table(4 * pixels);
    EXPECT_EQ(kxMultiviewGetLUT(h, table.data(), 4 * pixels, CAMERA_FRONT), -1);
    EXPECT_TRUE(table.untouched());
    length = 77;
    EXPECT_EQ(kxMultiviewGetMaskLen(h, &length, 1), -1);
    EXPECT_EQ(length, 0);
    Block mask(4 * pixels);
    EXPECT_EQ(kxMultiviewGetMask(h, mask.data(), 4 * pixels, 1), -1);
    EXPECT_TRUE(mask.untouched());
    const KxMultiviewParam recordBefore = view;
    std::vector<uint8_t> car(pictureBytes(4, 4), 100);
    EXPECT_EQ(kxMultiviewSetImage(h, &view, 4, 4, car.data(), 0, 1, 1, 6, 4), -1);
    EXPECT_EQ(std::memcmp(&recordBefore, &view, sizeof(view)), 0);
    const ScratchFolder folder;
    EXPECT_EQ(kxMultiviewSaveLUT(h, (folder / "front.txt").c_str(), CAMERA_FRONT), -1);
    EXPECT_EQ(kxMultiviewSaveImage(h, (folder / "mask.bmp").c_str()), -1);
    EXPECT_TRUE(folder.names().empty());
    KxCameraParam& left = view.cameras[CAMERA_LEFT];
    const KxCameraParam leftBefore = left;
    const float none[6] = {};
    EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &view, none, CAMERA_LEFT), -1);
    EXPECT_EQ(std::memcmp(&leftBefore, &left, sizeof(left)), 0);
}

/* A small camera whose picture codes each pixel's position, under a view. */
struct SingleScene {
    KxCameraParam camera = equidistantCamera();
    KxSingleviewParam view{};
    std::vector<uint8_t> picture;
    SingleScene() : picture(size_t(pictureBytes(64, 48)))
    {
        camera.ssize_width = 64;
        camera.ssize_height = 48;
        camera.cx = 32.0f;
        camera.cy = 24.0f;
        camera.CamHeight = -1000.0f;
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t(i * 7);
        view.scaleX = view.scaleY = 1.0f;
        view.camera = &camera;
    }
    void size(int w, int h)
    {
        view.width = w;
        view.height = h;
        view.centerX = float(w / 2);
        view.centerY = float(h / 2);
    }
};

inline int singleLutLength(KxHandle* h)
{
    int32_t length = -1;
    kxSingleviewGetLUTLen(h, &length);
    return length;
}

inline std::vector<uint8_t> singleTable(KxHandle* h)
{
    std::vector<uint8_t> table(size_t(singleLutLength(h)), 0xA5);
    kxSingleviewGetLUT(h, table.data(), int32_t(table.size()));
    return table;
}

/* A single view that Init did not build: Apply into buffers of the record's
 * sizes and every reader of its table and mask answer -1 and write nothing. */
inline void expectSingleNotReady(KxHandle* h, const KxSingleviewParam& view, int lastWidth, int lastHeight,
                          const std::string& what)
{
    SCOPED_TRACE(what);
    const KxCameraParam* camera = view.camera;
    Block out(pictureBytes(view.width, view.height));
    Block picture(camera == nullptr ? 0 : pictureBytes(camera->ssize_width, camera->ssize_height));
    EXPECT_EQ(kxSingleviewApply(h, picture.data(), out.data()), -1);
    EXPECT_TRUE(out.untouched());
    int32_t length = 77;
    EXPECT_EQ(kxSingleviewGetLUTLen(h, &length), -1);
    EXPECT_EQ(length, 0);
    const int32_t tableBytes = 4 * lastWidth * lastHeight;
    Block table(tableBytes);
    EXPECT_EQ(kxSingleviewGetLUT(h, table.data(), tableBytes), -1);
    EXPECT_TRUE(table.untouched());
    float angles[2] = {-7.0f, -7.0f};
    EXPECT_EQ(kxSingleviewGetFOV(h, &angles[0], &angles[1]), -1);
    EXPECT_EQ(angles[0], -7.0f);
    EXPECT_EQ(angles[1], -7.0f);
    length = 77;
    EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, 800), -1);
    EXPECT_EQ(length, 0);
    Block mask(16);
    EXPECT_EQ(kxSingleviewGetMask(h, mask.data(), 16), -1);
    EXPECT_TRUE(mask.untouched());
    const ScratchFolder folder;
    EXPECT_EQ(kxSingleviewSaveLUT(h, (folder / "view.txt").c_str()), -1);
    EXPECT_EQ(kxSingleviewSaveImage(h, (folder / "overlay.bmp").c_str()), -1);
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace kxtest

#endif
