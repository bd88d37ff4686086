// Byte-exact record of the 2-D top view on the synthetic rig: the four
// camera tables and the masks that Init builds, and the pictures Apply
// renders with each kernel, turned and not, and across a sequence of calls
// in which cameras keep their last warped picture. Faster code must leave
// every one of these bytes as it is; a changed hash means changed output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "remap.h"
#include "remap_widths_test_util.h"
#include "synth_rig.h"
#include "top_view_2d.h"
#include "top_view_measure.h"

namespace {

using kx::KxTopview2DContext;

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

uint64_t fnv1a(uint64_t hash, const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

uint64_t imageHash(const KxImage* image)
{
    uint64_t h = kFnvStart;
    for (int y = 0; y < image->height; ++y)
        h = fnv1a(h, image->rowData[y], static_cast<size_t>(image->width) * image->channels);
    return h;
}

uint64_t tableHash(float** rows, int width, int height)
{
    uint64_t h = kFnvStart;
    for (int y = 0; y < height; ++y)
        h = fnv1a(h, rows[y], sizeof(float) * 2 * static_cast<size_t>(width));
    return h;
}

struct Topview {
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    ~Topview() { kx::topview2DRelease(&handle); }
    KxTopview2DContext& ctx() { return *static_cast<KxTopview2DContext*>(handle->context); }
};

class TopviewGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new kxrig::Rig(kxrig::makeRig()); }
    static void TearDownTestSuite()
    {
        delete rig_;
        rig_ = nullptr;
    }
    static void cameraSet(KxCameraSet& set)
    {
        std::memset(set, 0, sizeof(KxCameraSet));
        for (int c = 0; c < kxrig::kCameras; ++c)
            set[c] = rig_->cameras[c].param;
    }
    static const uint8_t* picture(int cam) { return rig_->cameras[cam].image.data(); }

    // Output of one Apply over a patterned buffer (padding bytes count too).
    static uint64_t applyHash(Topview& view, const uint8_t* front, const uint8_t* left, const uint8_t* right,
                              const uint8_t* rear)
    {
        const KxTopview2DContext& ctx = view.ctx();
        const int outW = kx::outputWidth(ctx.turn, ctx.workWidth, ctx.workHeight);
        const int outH = kx::outputHeight(ctx.turn, ctx.workWidth, ctx.workHeight);
        std::vector<uint8_t> out(static_cast<size_t>(kx::pixelRowBytes(outW)) * outH);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(i * 29 + 5);
        EXPECT_EQ(kx::topview2DApply(view.handle, front, left, right, rear, out.data()), 0);
        return fnv1a(kFnvStart, out.data(), out.size());
    }
    static uint64_t applyAll(Topview& view)
    {
        return applyHash(view, picture(CAMERA_FRONT), picture(CAMERA_LEFT), picture(CAMERA_RIGHT),
                         picture(CAMERA_REAR));
    }

    static kxrig::Rig* rig_;
};

kxrig::Rig* TopviewGolden::rig_ = nullptr;

struct ViewCase {
    const char* name;
    uint32_t flags;
    int maskType;
    uint64_t tables[4];   // front, left, right, rear slots
    uint64_t seamMask, finalMask, picture;
};

const ViewCase kViewCases[] = {
    {"nearest", 0, MASK_BLEND_AUTO,
     {0x424e1974a89f8d42ull, 0x628fd19aa1d1f3cfull, 0x2a05a8e75c59c789ull, 0x251dd9f0c26d94c1ull},
     0xacefd8b2fcd07660ull, 0xacefd8b2fcd07660ull, 0x2590d4cafe5606deull},
    {"bilinear", VIEW_FLAG_BILINEAR, MASK_BLEND_AUTO,
     {0x424e1974a89f8d42ull, 0x628fd19aa1d1f3cfull, 0x2a05a8e75c59c789ull, 0x251dd9f0c26d94c1ull},
     0xacefd8b2fcd07660ull, 0xacefd8b2fcd07660ull, 0x288439df8f694f24ull},
    {"bicubic", VIEW_FLAG_BICUBIC, MASK_BLEND_AUTO,
     {0x424e1974a89f8d42ull, 0x628fd19aa1d1f3cfull, 0x2a05a8e75c59c789ull, 0x251dd9f0c26d94c1ull},
     0xacefd8b2fcd07660ull, 0xacefd8b2fcd07660ull, 0xb068baef8d1bfc9full},
    {"bilinear fov", VIEW_FLAG_BILINEAR, MASK_BLEND_FOV,
     {0x424e1974a89f8d42ull, 0x628fd19aa1d1f3cfull, 0x2a05a8e75c59c789ull, 0x251dd9f0c26d94c1ull},
     0x7e3e8a8745589bb0ull, 0x7e3e8a8745589bb0ull, 0x67c5ea56c295c5a7ull},
    {"bilinear line cw tint", VIEW_FLAG_BILINEAR | VIEW_FLAG_ROTATE_CW | VIEW_FLAG_BLEND_TINT, MASK_LINE,
     {0x38464d41bc8dd988ull, 0xf265a0e6032bb14full, 0xf293afc326bceabbull, 0x4aba3c861b5e8b93ull},
     0x2071347101aa9ce5ull, 0x2071347101aa9ce5ull, 0x89aa9e4a4f2bb818ull},
    {"bicubic fov ccw", VIEW_FLAG_BICUBIC | VIEW_FLAG_ROTATE_CCW, MASK_BLEND_FOV,
     {0x38464d41bc8dd988ull, 0xf265a0e6032bb14full, 0xf293afc326bceabbull, 0x4aba3c861b5e8b93ull},
     0xf47e340bcfe70167ull, 0xf47e340bcfe70167ull, 0xc8ae3241c471c4a1ull},
    {"nearest line tint", VIEW_FLAG_BLEND_TINT, MASK_LINE,
     {0x424e1974a89f8d42ull, 0x628fd19aa1d1f3cfull, 0x2a05a8e75c59c789ull, 0x251dd9f0c26d94c1ull},
     0xfe8512090bd10b02ull, 0xfe8512090bd10b02ull, 0x786e369e24d476edull},
};

void printCase(const ViewCase& c, const uint64_t tables[4], uint64_t seam, uint64_t final, uint64_t picture)
{
    std::printf("    {\"%s\", ..., {0x%llxull, 0x%llxull, 0x%llxull, 0x%llxull}, 0x%llxull, 0x%llxull, 0x%llxull},\n",
                c.name, (unsigned long long)tables[0], (unsigned long long)tables[1], (unsigned long long)tables[2],
                (unsigned long long)tables[3], (unsigned long long)seam, (unsigned long long)final,
                (unsigned long long)picture);
}

TEST_F(TopviewGolden, InitTablesMasksAndApplyKeepTheirBytes)
{
    // The processor's wider remap vectors and the baseline ones agree.
    for (kx::RemapVectors width : kxtest::kRemapWidths) {
        for (const ViewCase& c : kViewCases) {
            std::optional<kxtest::RemapWidthLimit> limit(std::in_place, width);
            KxCameraSet set;
            cameraSet(set);
            KxMultiviewParam record = kxtest::rigTopviewRecord(set, c.flags);
            record.maskType = c.maskType;
            record.rearFov = 130.0f;
            Topview view;
            ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
            const KxTopview2DContext& ctx = view.ctx();
            ASSERT_GT(ctx.workWidth, 0) << c.name;
            uint64_t tables[4];
            for (int s = 0; s < 4; ++s)
                tables[s] = tableHash(ctx.lut[s], ctx.workWidth, ctx.workHeight);
            const uint64_t seam = imageHash(ctx.seamMask);
            const uint64_t final = imageHash(ctx.finalMask);
            const uint64_t picture = applyAll(view);
            limit.reset();
            const std::string kernels = std::string(" (") + kxtest::remapWidthName(width) + ")";
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(tables[s], c.tables[s]) << c.name << kernels << ": table of slot " << s;
            EXPECT_EQ(seam, c.seamMask) << c.name << kernels << ": seam mask";
            EXPECT_EQ(final, c.finalMask) << c.name << kernels << ": final mask";
            EXPECT_EQ(picture, c.picture) << c.name << kernels << ": picture";
            if (::testing::Test::HasFailure())
                printCase(c, tables, seam, final, picture);
        }
    }
}

// A camera without a picture keeps its last warped picture, also where the
// mask of that time did not show it: under a car picture laid over the seam
// mask, and in the blending bands of a later Init.
TEST_F(TopviewGolden, CamerasKeepTheirWarpedPicturesAcrossMaskChanges)
{
    for (uint32_t kernel : {0u, static_cast<uint32_t>(VIEW_FLAG_BILINEAR), static_cast<uint32_t>(VIEW_FLAG_BICUBIC)}) {
        KxCameraSet set;
        cameraSet(set);
        KxMultiviewParam record = kxtest::rigTopviewRecord(set, kernel | VIEW_FLAG_CAR_RECT);
        // Hard seams first, so that each camera shows little of what it sees.
        record.maskType = MASK_LINE;
        Topview view;
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        // A plain car picture over the front-left corner and the car's front.
        std::vector<uint8_t> car(static_cast<size_t>(kx::pixelRowBytes(40)) * 30);
        for (size_t i = 0; i < car.size(); ++i)
            car[i] = static_cast<uint8_t>(60 + i % 97);
        ASSERT_EQ(kx::topview2DSetImage(view.handle, &record, 40, 30, car.data(), 0, 0, 0, 400, 260), 0);
        uint64_t hashes[4];
        hashes[0] = applyAll(view);
        ASSERT_EQ(kx::topview2DSetImage(view.handle, &record, 0, 0, nullptr, 5, 0, 0, 0, 0), 0);
        // Each camera sees another's picture now, so that nothing left from
        // an earlier Apply passes for this one's.
        hashes[1] = applyHash(view, nullptr, nullptr, picture(CAMERA_REAR), picture(CAMERA_RIGHT));
        // Wide blending bands at the same size, which show much of what the
        // last Apply of a camera did not: the tables are rebuilt from changed
        // poses, the warped pictures stay.
        record.maskType = MASK_BLEND_AUTO;
        set[CAMERA_LEFT].RotateAngle += 2.0f;
        ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
        hashes[2] = applyHash(view, picture(CAMERA_FRONT), nullptr, nullptr, nullptr);
        // The rear camera's picture handed in as the left one's.
        hashes[3] = applyHash(view, nullptr, picture(CAMERA_REAR), nullptr, nullptr);
        const uint64_t expected[3][4] = {
            {0x211042788c0133b8ull, 0xefc9625ed3326ef6ull, 0xc3542d3f64bc3a5eull, 0x512de94367234ff6ull},
            {0xc1f8379c3b1c15ccull, 0xe3fb31cd821a093ull, 0x1b1cae5e13fea081ull, 0xbd4526e0baa93419ull},
            {0xcf36d0060778d4a6ull, 0x212eba8a91049250ull, 0x3265350f2188f9c6ull, 0x2a34e85543d1240ull},
        };
        const int k = kernel == 0 ? 0 : (kernel == VIEW_FLAG_BILINEAR ? 1 : 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(hashes[i], expected[k][i]) << "kernel " << kernel << ", step " << i << ": 0x" << std::hex
                                                 << hashes[i];
    }
}

}  // namespace
