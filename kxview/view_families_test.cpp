/*
 * Pins down what the exports answer when they reach no usable view: an unknown type, a null
 * handle, a handle of another family, or one without a context. Output variables start with
 * recognisable values and are compared afterwards, which shows that a refused call wrote nothing.
 * No view is successfully initialised here, so the tests need no camera data.
 */
#include <gtest/gtest.h>

#include "kxview.h"
#include "view_families.h"

namespace {

TEST(ViewFamilies, CreateKnowsOnlyItsTypes)
{
    // 1 and 3 are the first numbers past the end of the two type lists; adding a type means
    // raising them.
    EXPECT_EQ(kxSingleviewCreate(1), nullptr);
    EXPECT_EQ(kxSingleviewCreate(-1), nullptr);
    EXPECT_EQ(kxMultiviewCreate(3), nullptr);
    EXPECT_EQ(kxMultiviewCreate(-1), nullptr);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    // The ops pointer is how the exports later recognise the handle's family.
    EXPECT_EQ(h->ops, &kSingleCameraViewOps);
    EXPECT_NE(h->context, nullptr);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST(ViewFamilies, NullHandleAnswersMinusOneExceptFovAndRelease)
{
    int32_t length = 5;
    float fh = 7.0f, fv = 8.0f;
    uint8_t byte = 0;
    float delta[6] = {};
    EXPECT_EQ(kxSingleviewInit(nullptr, nullptr), -1);
    EXPECT_EQ(kxSingleviewApply(nullptr, &byte, &byte), -1);
    EXPECT_EQ(kxSingleviewGetLUTLen(nullptr, &length), -1);
    EXPECT_EQ(kxSingleviewGetLUT(nullptr, &byte, 1), -1);
    EXPECT_EQ(kxSingleviewSaveLUT(nullptr, "x"), -1);
    // The exception among these calls: 0 is the answer although no view was reached, so only the
    // unchanged 7 and 8 show that no angles were delivered.
    EXPECT_EQ(kxSingleviewGetFOV(nullptr, &fh, &fv), 0);
    EXPECT_EQ(fh, 7.0f);
    EXPECT_EQ(fv, 8.0f);
    EXPECT_EQ(kxSingleviewGetMaskLen(nullptr, &length, 800), -1);
    EXPECT_EQ(kxSingleviewGetMask(nullptr, &byte, 1), -1);
    EXPECT_EQ(kxSingleviewSetImage(nullptr, 1, 1, &byte, 0), -1);
    EXPECT_EQ(kxSingleviewSetOverlay(nullptr, 1, 1, &byte), -1);
    EXPECT_EQ(kxSingleviewSaveImage(nullptr, "x"), -1);
    EXPECT_EQ(kxMultiviewInit(nullptr, nullptr), -1);
    EXPECT_EQ(kxMultiviewApply(nullptr, &byte, &byte, &byte, &byte, &byte), -1);
    EXPECT_EQ(kxMultiviewGetLUTLen(nullptr, &length), -1);
    EXPECT_EQ(kxMultiviewGetLUT(nullptr, &byte, 1, 0), -1);
    EXPECT_EQ(kxMultiviewSaveLUT(nullptr, "x", 0), -1);
    EXPECT_EQ(kxMultiviewGetMaskLen(nullptr, &length, 0), -1);
    EXPECT_EQ(kxMultiviewGetMask(nullptr, &byte, 1, 0), -1);
    EXPECT_EQ(kxMultiviewSetImage(nullptr, nullptr, 1, 1, &byte, 0, 0, 0, 1, 1), -1);
    EXPECT_EQ(kxMultiviewSaveImage(nullptr, "x"), -1);
    EXPECT_EQ(kxMultiviewAdjustCameraPose(nullptr, nullptr, delta, 0), -1);
    EXPECT_EQ(length, 5);
    KxHandle* none = nullptr;
    // Both forms of nothing to release count as success: the address of a null handle, and no
    // address at all.
    EXPECT_EQ(kxSingleviewRelease(&none), 0);
    EXPECT_EQ(kxSingleviewRelease(nullptr), 0);
    EXPECT_EQ(kxMultiviewRelease(&none), 0);
    EXPECT_EQ(kxMultiviewRelease(nullptr), 0);
}

// A handle is served only by its own family's exports.
TEST(ViewFamilies, ForeignHandlesAreRefused)
{
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    int32_t length = 5;
    EXPECT_EQ(kxMultiviewGetLUTLen(h, &length), -1);
    EXPECT_EQ(kxMultiviewInit(h, nullptr), -1);
    EXPECT_EQ(length, 5);
    // A refused release must leave the handle whole, because the owning family still has to free
    // it below.
    EXPECT_EQ(kxMultiviewRelease(&h), -1);
    EXPECT_NE(h, nullptr);
    // Its ops pointer leads to an int, not to a table. The exports must therefore refuse it by
    // comparing the pointer, without reading a slot through it.
    KxHandle stranger{&length, nullptr};
    EXPECT_EQ(kxSingleviewGetLUTLen(&stranger, &length), -1);
    EXPECT_EQ(kxSingleviewGetFOV(&stranger, nullptr, nullptr), 0);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);  // second call finds null
}

// A handle whose working record could not be made: every slot answers -1
// (GetFOV's slot included), Release frees the handle.
TEST(ViewFamilies, HandleWithoutContext)
{
    // Built by hand with a valid table, so the calls pass the family check and the view itself has
    // to refuse them. It comes from new because Release frees it.
    KxHandle* h = new KxHandle{&kSingleCameraViewOps, nullptr};
    int32_t length = 5;
    float fh = 1.0f, fv = 2.0f;
    uint8_t byte = 0;
    KxSingleviewParam view{};
    EXPECT_EQ(kxSingleviewInit(h, &view), -1);
    EXPECT_EQ(kxSingleviewApply(h, &byte, &byte), -1);
    EXPECT_EQ(kxSingleviewGetLUTLen(h, &length), -1);
    EXPECT_EQ(kxSingleviewGetLUT(h, &byte, 0), -1);
    EXPECT_EQ(kxSingleviewSaveLUT(h, "x"), -1);
    // Here the answer is -1, not 0, because the call did reach a single view.
    EXPECT_EQ(kxSingleviewGetFOV(h, &fh, &fv), -1);
    EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, 800), -1);
    EXPECT_EQ(kxSingleviewGetMask(h, &byte, 0), -1);
    EXPECT_EQ(kxSingleviewSetImage(h, 1, 1, &byte, 0), -1);
    EXPECT_EQ(kxSingleviewSetOverlay(h, 1, 1, &byte), -1);
    EXPECT_EQ(kxSingleviewSaveImage(h, "x"), -1);
    // The length query writes its 0 only for an object that has a context, so the 5 survives.
    EXPECT_EQ(length, 5);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
