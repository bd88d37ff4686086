// The multi-calib family on the shared object convention.
#include <gtest/gtest.h>

#include <memory>

#include "calib_context.h"
#include "kxcalib.h"

namespace {

// Release takes the handle's address and clears that variable; here it clears only the parameter
// copy, which is enough because unique_ptr drops its own pointer.
struct HandleCloser {
    void operator()(KxHandle* h) const { kxMultiCalibRelease(&h); }
};
using CalibHandle = std::unique_ptr<KxHandle, HandleCloser>;

// Reads the context without the family and null checks of the exports, so pass it only live
// handles from kxMultiCalibCreate.
KxCalibContext* contextOf(KxHandle* h)
{
    return static_cast<KxCalibContext*>(h->context);
}

TEST(MultiCalibFamily, CreateAcceptsTypeZeroOnly)
{
    // The family has one table, at index 0, so negative and large values must be refused before
    // they index it.
    for (int type : {1, -1, 2, 1 << 30}) {
        EXPECT_EQ(kxMultiCalibCreate(type), nullptr) << type;
    }
    CalibHandle h(kxMultiCalibCreate(0));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->context, nullptr);
    // KX_ERR_NOT_IMPL rather than -1 shows that the handle passed the family and context checks.
    EXPECT_EQ(kxMultiCalibGetMarker(h.get()), KX_ERR_NOT_IMPL);
}

TEST(MultiCalibFamily, BadHandlesAnswerMinusOne)
{
    float point[2] = {100.0f, 100.0f}, world[2] = {0.0f, 0.0f};
    KxCameraParam cams[5] = {};
    EXPECT_EQ(kxMultiCalibInit(nullptr, 0, 600, nullptr, 0), -1);
    EXPECT_EQ(kxMultiCalibApply(nullptr, cams, nullptr, 4000), -1);
    EXPECT_EQ(kxMultiCalibGetMarker(nullptr), -1);
    EXPECT_EQ(kxMultiCalibGetImage2World(nullptr, point, world, 0), -1);

    // A handle of another family (a foreign table) is refused.
    const int foreignTable[6] = {};
    // This handle lives on the stack and its table is all zeros, so the refusal must come before
    // any call through the table or any freeing.
    KxHandle foreign = {foreignTable, nullptr};
    EXPECT_EQ(kxMultiCalibGetMarker(&foreign), -1);
    KxHandle* foreignAddress = &foreign;
    EXPECT_EQ(kxMultiCalibRelease(&foreignAddress), -1);

    // A handle whose context could not be made.
    CalibHandle h(kxMultiCalibCreate(0));
    void* context = h->context;
    h->context = nullptr;
    EXPECT_EQ(kxMultiCalibInit(h.get(), 0, 600, nullptr, 0), -1);
    EXPECT_EQ(kxMultiCalibApply(h.get(), cams, nullptr, 4000), -1);
    EXPECT_EQ(kxMultiCalibGetMarker(h.get()), -1);
    EXPECT_EQ(kxMultiCalibGetImage2World(h.get(), point, world, 0), -1);
    // Put back before h goes out of scope, so that the closer's release gets the context it has to
    // free.
    h->context = context;
}

TEST(MultiCalibFamily, ReleaseClearsTheVariableAndIsSafeTwice)
{
    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kxMultiCalibRelease(&h), 0);
    EXPECT_EQ(h, nullptr);
    // The first call left h null, so this one takes the null-handle path and frees nothing.
    EXPECT_EQ(kxMultiCalibRelease(&h), 0);
    EXPECT_EQ(kxMultiCalibRelease(nullptr), 0);
}

TEST(MultiCalibFamily, InitKeepsTheUserValue)
{
    CalibHandle h(kxMultiCalibCreate(0));
    EXPECT_EQ(kxMultiCalibInit(h.get(), 0, 600, nullptr, 1234), 0);
    EXPECT_EQ(contextOf(h.get())->userValue, 1234);
}

TEST(MultiCalibFamily, ImageToWorldNeedsAnInitAndAValidCamera)
{
    // No Init follows, so every block's lens is still null; the query then returns 0 before it
    // writes, and world keeps 7 and 8.
    CalibHandle h(kxMultiCalibCreate(0));
    const float point[2] = {360.0f, 400.0f};
    float world[2] = {7.0f, 8.0f};
    EXPECT_EQ(kxMultiCalibGetImage2World(h.get(), point, world, 0), 0);
    EXPECT_EQ(world[0], 7.0f);
    EXPECT_EQ(world[1], 8.0f);
    // The index is checked before the lens, so 4, one past the last camera, gives -1 even without
    // an Init.
    EXPECT_EQ(kxMultiCalibGetImage2World(h.get(), point, world, 4), -1);
    EXPECT_EQ(kxMultiCalibGetImage2World(h.get(), point, world, -1), -1);
}

}  // namespace
