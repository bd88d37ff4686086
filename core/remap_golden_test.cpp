// Byte-exact record of what kxRemap makes of a synthetic rig picture through
// a fisheye view table with outside entries: every kernel, with and without a
// fill colour, for one, three and four channels. Faster kernels must leave
// every one of these bytes as it is; a changed hash means changed output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kxcore.h"
#include "matrix.h"
#include "remap.h"
#include "remap_widths_test_util.h"
#include "synth_rig.h"

namespace {

uint64_t fnv1a(uint64_t hash, const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

uint64_t imageHash(const KxImage* image)
{
    uint64_t h = kFnvStart;
    for (int y = 0; y < image->height; ++y)
        h = fnv1a(h, image->rowData[y], static_cast<size_t>(image->width) * image->channels);
    return h;
}

struct OwnedImage {
    KxImage* image;
    OwnedImage(int channels, int width, int height) : image(kxCreateImage(channels, width, height)) {}
    ~OwnedImage() { kxReleaseImage(&image); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
};

// The rig's front camera picture, and a fisheye-correcting view of it wide
// enough that the view's corners fall outside the picture.
class RemapGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kxrig::Options options;
        options.render = {true, false, false, false};
        const kxrig::Rig rig = kxrig::makeRig(options);
        const kxrig::Camera& front = rig.cameras[CAMERA_FRONT];
        camera_ = new KxCameraParam(front.param);
        for (int channels : {1, 3, 4}) {
            KxImage* picture = kxCreateImage(channels, kxrig::kWidth, kxrig::kHeight);
            for (int y = 0; y < kxrig::kHeight; ++y)
                for (int x = 0; x < kxrig::kWidth; ++x) {
                    const uint8_t* bgr = &front.image[(size_t(y) * kxrig::kWidth + x) * 3];
                    uint8_t* px = picture->rowData[y] + x * channels;
                    if (channels == 1) {
                        px[0] = bgr[1];
                    } else {
                        std::memcpy(px, bgr, 3);
                        if (channels == 4)
                            px[3] = static_cast<uint8_t>(bgr[0] ^ (bgr[2] * 7));
                    }
                }
            sources_[channels] = picture;
        }

        KxSingleviewParam view;
        std::memset(&view, 0, sizeof(view));
        view.flags = VIEW_FLAG_LENS | VIEW_FLAG_BILINEAR;
        view.width = kWidth;
        view.height = kHeight;
        view.centerX = kWidth / 2.0f;
        view.centerY = kHeight / 2.0f;
        view.scaleX = view.scaleY = 200.0f / camera_->f;
        view.camera = camera_;
        lut_ = kxAllocFloat2D(2 * kWidth, kHeight);
        kxGetviewModeLUT(kxrig::kWidth, kxrig::kHeight, lut_, &view);
        plantEdgeEntries();
    }
    static void TearDownTestSuite()
    {
        for (KxImage*& s : sources_)
            kxReleaseImage(&s);
        kx::freeFloat2D(lut_, kHeight);
        delete camera_;
    }

    // Positions at the kernels' boundaries and in their rounding ties, and
    // entries that are not numbers, in the first rows of the table.
    static void plantEdgeEntries()
    {
        const float w = static_cast<float>(kxrig::kWidth), h = static_cast<float>(kxrig::kHeight);
        const float tie = 1.0f / 2048.0f;
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float xs[] = {-1.0f, -0.5f, -0.4999f, 0.0f, tie, 0.5f, 1.0f, 1.0f - tie, 2.5f, 3.5f + tie, 100.25f,
                            w - 3.0f, w - 2.5f, w - 2.0f, w - 1.5f, w - 1.0f - tie, w - 1.0f, w - 0.5f, w, 1e10f,
                            -1e10f, inf, -inf, nan};
        const float ys[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.0f - tie, 200.5f + tie, 360.75f, h - 3.0f,
                            h - 2.5f, h - 2.0f, h - 1.5f, h - 1.0f, h - 0.5f, h, nan};
        int n = 0;
        for (float y : ys)
            for (float x : xs) {
                float* entry = lut_[n / kWidth] + 2 * (n % kWidth);
                entry[0] = x;
                entry[1] = y;
                n += 3;   // spread over blocks that also hold ordinary entries
            }
    }

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static KxCameraParam* camera_;
    static KxImage* sources_[5];
    static float** lut_;
};

KxCameraParam* RemapGolden::camera_ = nullptr;
KxImage* RemapGolden::sources_[5] = {};
float** RemapGolden::lut_ = nullptr;

TEST_F(RemapGolden, TableHasEntriesInsideAndOutside)
{
    long outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            outside += lut_[y][2 * x] < 0.0f ? 1 : 0;
    EXPECT_GT(outside, kWidth * kHeight / 20);
    EXPECT_LT(outside, kWidth * kHeight / 2);
}

struct RemapCase {
    int channels;
    int width;       // destination width; the table rows are wider
    uint32_t flags;
    bool fill;
    uint64_t hash;
};

// Destination pixels start as a pattern, so pixels left unchanged count too.
const RemapCase kCases[] = {
    {1, 1280, 0, true, 0x575cf63dbfef9e46ull},
    {1, 1280, 0, false, 0x1ddd1056114f450aull},
    {1, 1280, VIEW_FLAG_BILINEAR, true, 0x17a1cb090782b768ull},
    {1, 1280, VIEW_FLAG_BILINEAR, false, 0xa8897c3f90ca0851ull},
    {1, 1280, VIEW_FLAG_BICUBIC, true, 0x234fafd3c6f8cae1ull},
    {1, 1280, VIEW_FLAG_BICUBIC, false, 0xf0b70c4466c34007ull},
    {3, 1280, 0, true, 0x42e71f4bf6bbe738ull},
    {3, 1280, 0, false, 0x54477f7485e4f76cull},
    {3, 1280, VIEW_FLAG_BILINEAR, true, 0x98800c375eb163dfull},
    {3, 1280, VIEW_FLAG_BILINEAR, false, 0x592fdc5f1c25a090ull},
    {3, 1280, VIEW_FLAG_BICUBIC, true, 0x8bf137a8dfbcf881ull},
    {3, 1280, VIEW_FLAG_BICUBIC, false, 0xd864605ba55e1c25ull},
    {4, 1280, 0, true, 0xc66eb907b7d00768ull},
    {4, 1280, 0, false, 0xbd400b6d131f3f6cull},
    {4, 1280, VIEW_FLAG_BILINEAR, true, 0xa95f844d4616b282ull},
    {4, 1280, VIEW_FLAG_BILINEAR, false, 0x4fcd8a88c0c62ebaull},
    {4, 1280, VIEW_FLAG_BICUBIC, true, 0xce28830f0d3749b5ull},
    {4, 1280, VIEW_FLAG_BICUBIC, false, 0x8e454e11fd35bef5ull},
    // A width that is no multiple of the vector blocks.
    {3, 1275, 0, true, 0x5f03120e25717ca9ull},
    {3, 1275, VIEW_FLAG_BILINEAR, true, 0x54428801c060e7ull},
    {3, 1275, VIEW_FLAG_BICUBIC, true, 0x1e58862e2fe6403eull},
    {4, 1277, VIEW_FLAG_BILINEAR, false, 0x9115f74520676334ull},
    {4, 1277, VIEW_FLAG_BICUBIC, false, 0xb35d8c670371d1c2ull},
};

uint64_t remapHash(const KxImage* source, const RemapCase& c, float** lut, int height)
{
    OwnedImage dst(c.channels, c.width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < c.width * c.channels; ++x)
            dst.image->rowData[y][x] = static_cast<uint8_t>(x * 13 + y * 7);
    const uint8_t fill[4] = {0, 0, 255, 77};
    EXPECT_EQ(kxRemap(source, dst.image, lut, c.flags, c.fill ? fill : nullptr), 0);
    return imageHash(dst.image);
}

TEST_F(RemapGolden, EveryKernelKeepsItsBytes)
{
    for (const RemapCase& c : kCases) {
        // The processor's wider vectors and the baseline ones agree.
        for (kx::RemapVectors width : kxtest::kRemapWidths) {
            const kxtest::RemapWidthLimit limit(width);
            const uint64_t h = remapHash(sources_[c.channels], c, lut_, kHeight);
            EXPECT_EQ(h, c.hash) << c.channels << " channels, width " << c.width << ", flags " << c.flags
                                 << (c.fill ? ", fill" : ", no fill") << ", " << kxtest::remapWidthName(width)
                                 << ": 0x" << std::hex << h;
        }
    }
}

}  // namespace
