#include "kxmarker.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

KxCameraParam filledRecord()
{
    KxCameraParam cam;
    std::memset(&cam, 0x5A, sizeof(cam));
    return cam;
}

bool sameBytes(const KxCameraParam& a, const KxCameraParam& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(MultiMarkerCreate, TypesOutsideTheFamilyGiveNull)
{
    for (int type : {-1, 4, 5, 1000, static_cast<int>(0x80000000u)})
        EXPECT_EQ(kxMultiMarkerCreate(type), nullptr) << type;
    for (int type = 0; type <= 3; ++type) {
        KxHandle* h = kxMultiMarkerCreate(type);
        ASSERT_NE(h, nullptr) << type;
        EXPECT_NE(h->context, nullptr);
        EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
        EXPECT_EQ(h, nullptr);
    }
}

// The handle rules, one table across the exports: a null handle, a handle
// whose table is null, a handle of another family (a table that merely looks
// like ours) and a released handle variable.
struct HandleCase {
    const char* name;
    std::function<KxHandle*()> make;
    int expectInit, expectApply, expectRelease;
};

int fakeInit(KxHandle*, int, int, int, int)
{
    ADD_FAILURE() << "a foreign table was dispatched";
    return 0;
}

int fakeApply(KxHandle*, const uint8_t*, const KxMarkerRegions*, KxCameraParam*, int)
{
    ADD_FAILURE() << "a foreign table was dispatched";
    return 0;
}

int fakeRelease(KxHandle**)
{
    ADD_FAILURE() << "a foreign table was dispatched";
    return 0;
}

const KxMultiMarkerOps kForeignOps = {nullptr, fakeInit, fakeApply, fakeRelease};
KxHandle foreignHandle = {&kForeignOps, nullptr};
KxHandle nullTableHandle = {nullptr, nullptr};

TEST(MultiMarkerHandles, BadHandlesAreRefusedByEveryExport)
{
    const HandleCase cases[] = {
        {"null handle", [] { return static_cast<KxHandle*>(nullptr); }, -1, -1, 0},
        {"null table", [] { return &nullTableHandle; }, -1, -1, -1},
        {"another family's handle", [] { return &foreignHandle; }, -1, -1, -1},
    };
    std::vector<uint8_t> image(64 * 64 * 3, 128);
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxCameraParam cam = filledRecord();
        const KxCameraParam before = cam;
        KxHandle* h = c.make();
        EXPECT_EQ(kxMultiMarkerInit(h, 64, 64, 0, 0), c.expectInit);
        EXPECT_EQ(kxMultiMarkerApply(h, image.data(), nullptr, &cam, 0), c.expectApply);
        EXPECT_TRUE(sameBytes(cam, before));
        KxHandle* variable = h;
        EXPECT_EQ(kxMultiMarkerRelease(&variable), c.expectRelease);
        EXPECT_EQ(variable, h);  // a refused release leaves the variable alone
    }
    EXPECT_EQ(kxMultiMarkerRelease(nullptr), 0);
}

TEST(MultiMarkerHandles, DoubleReleaseIsHarmless)
{
    for (int type = 0; type <= 3; ++type) {
        KxHandle* h = kxMultiMarkerCreate(type);
        ASSERT_EQ(kxMultiMarkerInit(h, 32, 16, 0, 0), 0);
        EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
        EXPECT_EQ(kxMultiMarkerInit(h, 32, 16, 0, 0), -1);
    }
}

// The grid type has no detector: it answers -9 and leaves the record alone.
// (The other types' Apply is checked beside their detectors.)
TEST(MultiMarkerApply, TypesWithoutDetectorLeaveTheRecordAlone)
{
    std::vector<uint8_t> image(1280 * 720 * 3, 200);
    KxMarkerRegions regions{};
    regions.region[0] = {0, 0, 100, 100};
    regions.region[1] = {200, 0, 100, 100};
    KxHandle* h = kxMultiMarkerCreate(MARKER_GRID);
    ASSERT_EQ(kxMultiMarkerInit(h, 1280, 720, 0, 0), 0);
    KxCameraParam cam = filledRecord();
    const KxCameraParam before = cam;
    EXPECT_EQ(kxMultiMarkerApply(h, image.data(), &regions, &cam, 0), -9);
    EXPECT_TRUE(sameBytes(cam, before));
    kxMultiMarkerRelease(&h);
}

TEST(MultiMarkerApply, MissingContextAnswersMinusOne)
{
    // A handle whose context could not be made: built by hand from a real
    // handle's table.
    for (int type = 0; type <= 3; ++type) {
        KxHandle* real = kxMultiMarkerCreate(type);
        KxHandle* bare = new KxHandle{real->ops, nullptr};
        KxCameraParam cam = filledRecord();
        uint8_t pixel[3] = {0, 0, 0};
        EXPECT_EQ(kxMultiMarkerInit(bare, 1, 1, 0, 0), -1);
        EXPECT_EQ(kxMultiMarkerApply(bare, pixel, nullptr, &cam, 0), -1);
        EXPECT_EQ(kxMultiMarkerRelease(&bare), 0);  // frees the bare handle
        EXPECT_EQ(bare, nullptr);
        kxMultiMarkerRelease(&real);
    }
}

TEST(MultiMarkerInit, WindowedTypeRefusesNegativeSizes)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_REGION);
    EXPECT_EQ(kxMultiMarkerInit(h, -4, 10, 0, 0), -2);
    // Sizes that are not positive, or whose pixel count overflows, too.
    EXPECT_EQ(kxMultiMarkerInit(h, 0, 10, 0, 0), -2);
    EXPECT_EQ(kxMultiMarkerInit(h, 10, 0, 0, 0), -2);
    EXPECT_EQ(kxMultiMarkerInit(h, 65536, 65536, 0, 0), -2);
    EXPECT_EQ(kxMultiMarkerInit(h, 640, 480, 0, 0), 0);
    EXPECT_EQ(kxMultiMarkerInit(h, 320, 240, 0, 0), 0);  // a second Init replaces the buffers
    EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
}

// Every entry that takes an image size refuses one that no image can have,
// before it reads the image or writes the record: negative sizes and sizes
// whose padded image would exceed an int32 byte count (a width of INT_MIN
// once put the side regions near column 2^31), and 0, which is no image
// (Init leaves the object without a size). The image given is a small one,
// so any read at the refused size goes past it (the sanitizer run catches
// that).
TEST(MultiMarkerInit, EveryEntryRefusesSizesNoImageCanHave)
{
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    for (int bad : {INT_MIN, -1, 0, INT_MAX}) {
        sizes.push_back({bad, 480});
        sizes.push_back({640, bad});
    }
    sizes.push_back({50000, 50000});    // 7.5e9 bytes
    sizes.push_back({715827883, 1});    // one padded row of 2147483652 bytes
    std::vector<uint8_t> image(640 * 480 * 3, 77);
    KxMarkerRegions regions{};
    regions.region[0] = {0, 0, 320, 480};
    regions.region[1] = {320, 0, 320, 480};
    for (const Size& s : sizes) {
        const std::string size = std::to_string(s.w) + " x " + std::to_string(s.h);
        for (int camType = 0; camType <= 3; ++camType) {
            KxCameraParam cam = filledRecord();
            const KxCameraParam before = cam;
            const int result = kxDetectMarker(s.w, s.h, image.data(), &cam, camType);
            EXPECT_EQ(result, -2) << "kxDetectMarker " << size << " camType " << camType;
            EXPECT_TRUE(sameBytes(cam, before)) << "kxDetectMarker " << size << " camType " << camType;
        }
        for (int type = 0; type <= 3; ++type) {
            KxHandle* h = kxMultiMarkerCreate(type);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(kxMultiMarkerInit(h, s.w, s.h, 0, 0), -2) << "Init type " << type << " " << size;
            KxCameraParam cam = filledRecord();
            const KxCameraParam before = cam;
            testing::internal::CaptureStdout();  // type 3 reports the camera first
            const int result = kxMultiMarkerApply(h, image.data(), &regions, &cam, 2);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, type == MARKER_GRID ? -9 : -1) << "Apply type " << type << " " << size;
            EXPECT_TRUE(sameBytes(cam, before)) << "Apply type " << type << " " << size;
            EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
        }
    }
}

}  // namespace
