// The single-view and multi-view families: their type tables and one typed
// forwarder per export. A handle is served only by the exports of its own
// family; anything else answers as a missing handle.
#include "view_families.h"

#include "kx_object.h"

namespace {

// Forms the public entry points of both view families and keeps no state of its own. Create picks
// a table by type number, and the handle carries that table from then on. Each later call gives
// familyCall the family's table list and the slot wanted; the implementation runs if the handle
// belongs to the family, otherwise the first argument is the answer. Callers go from Create
// through Init to Apply and the readers, and end with Release. A table's place in its list is its
// public type number.
const KxSingleviewOps* const kSingleviewTypes[] = {
    &kSingleCameraViewOps,  // 0: single-camera view
};

// The order is part of the interface: moving an entry changes what existing type numbers create,
// so a new type belongs at the end.
const KxMultiviewOps* const kMultiviewTypes[] = {
    &kTopview2DOps,  // 0: 2-D top view
    &kBowlView1Ops,  // 1: bowl view
    &kBowlView2Ops,  // 2: bowl view
};

// The views also answer -1 when they have no context or are not ready, so a caller cannot tell
// these cases from a missing handle by the result.
constexpr int32_t kMissing = -1;

}  // namespace

using kx::familyCall;

// Answers null for a number outside the list, which here is anything but 0.
KX_API KxHandle* kxSingleviewCreate(int32_t type)
{
    return kx::familyCreate(type, kSingleviewTypes);
}

// The record goes on unchecked; the view's own Init refuses a null one. After a refused Init the
// object is not ready, even if an earlier Init had succeeded.
KX_API int32_t kxSingleviewInit(KxHandle* h, KxSingleviewParam* view)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::Init, view);
}

// Neither buffer comes with a length, so both must fit the sizes given to Init.
KX_API int32_t kxSingleviewApply(KxHandle* h, const uint8_t* cameraPixels, uint8_t* outPixels)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::Apply, cameraPixels, outPixels);
}

// A missing handle leaves the length untouched, while an object that is not ready sets it to 0, so
// that a caller sizing a buffer by it gets none to fill.
KX_API int32_t kxSingleviewGetLUTLen(KxHandle* h, int32_t* length)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::GetLUTLen, length);
}

KX_API int32_t kxSingleviewGetLUT(KxHandle* h, uint8_t* dst, int32_t length)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::GetLUT, dst, length);
}

KX_API int32_t kxSingleviewSaveLUT(KxHandle* h, const char* path)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::SaveLUT, path);
}

KX_API int32_t kxSingleviewGetFOV(KxHandle* h, float* horizontal, float* vertical)
{
    // The one export that answers 0 (and writes nothing) when the call
    // reaches no single view: a null handle, one of another family, an
    // empty slot. A single view answers for itself: -1 without a context,
    // when it is not ready (no lookup table built), or for a lens that gives
    // no angle.
    return familyCall(0, h, kSingleviewTypes, &KxSingleviewOps::GetFOV, horizontal, vertical);
}

KX_API int32_t kxSingleviewGetMaskLen(KxHandle* h, int32_t* length, int32_t displayWidth)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::GetMaskLen, length, displayWidth);
}

KX_API int32_t kxSingleviewGetMask(KxHandle* h, uint8_t* dst, int32_t length)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::GetMask, dst, length);
}

KX_API int32_t kxSingleviewSetImage(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels, int32_t clear)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::SetImage, width, height, pixels, clear);
}

KX_API int32_t kxSingleviewSetOverlay(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::SetOverlay, width, height, pixels);
}

KX_API int32_t kxSingleviewSaveImage(KxHandle* h, const char* path)
{
    return familyCall(kMissing, h, kSingleviewTypes, &KxSingleviewOps::SaveImage, path);
}

// Takes the address of the handle so that the caller's pointer can be set to null, which makes a
// second call harmless: a null handle answers 0. A handle of the other family answers -1 and stays
// as it is.
KX_API int32_t kxSingleviewRelease(KxHandle** handleAddress)
{
    return kx::familyRelease(handleAddress, kSingleviewTypes);
}

KX_API KxHandle* kxMultiviewCreate(int32_t type)
{
    return kx::familyCreate(type, kMultiviewTypes);
}

KX_API int32_t kxMultiviewInit(KxHandle* h, KxMultiviewParam* view)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::Init, view);
}

// The pictures go front, left, right, rear. All four have the same type, so the compiler does not
// notice a swapped pair.
KX_API int32_t kxMultiviewApply(KxHandle* h, const uint8_t* front, const uint8_t* left, const uint8_t* right,
                                const uint8_t* rear, uint8_t* out)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::Apply, front, left, right, rear, out);
}

KX_API int32_t kxMultiviewGetLUTLen(KxHandle* h, int32_t* length)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::GetLUTLen, length);
}

// Unlike its single-view counterpart this takes a camera number, since a multi view has a table
// for each camera.
KX_API int32_t kxMultiviewGetLUT(KxHandle* h, uint8_t* dst, int32_t length, int32_t cameraId)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::GetLUT, dst, length, cameraId);
}

KX_API int32_t kxMultiviewSaveLUT(KxHandle* h, const char* path, int32_t cameraId)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::SaveLUT, path, cameraId);
}

KX_API int32_t kxMultiviewGetMaskLen(KxHandle* h, int32_t* length, int32_t format)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::GetMaskLen, length, format);
}

KX_API int32_t kxMultiviewGetMask(KxHandle* h, uint8_t* dst, int32_t length, int32_t format)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::GetMask, dst, length, format);
}

// The position and the rectangle size are plain integers in a row; their order here must match the
// slot's, as a mix-up would still compile.
KX_API int32_t kxMultiviewSetImage(KxHandle* h, KxMultiviewParam* view, int32_t width, int32_t height,
                                   const uint8_t* pixels, int32_t mode, int32_t x, int32_t y, int32_t rectWidth,
                                   int32_t rectHeight)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::SetImage, view, width, height, pixels, mode, x, y,
                      rectWidth, rectHeight);
}

KX_API int32_t kxMultiviewSaveImage(KxHandle* h, const char* path)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::SaveImage, path);
}

// The array parameter is really a pointer, so its length is not checked and the caller must supply
// six floats.
KX_API int32_t kxMultiviewAdjustCameraPose(KxHandle* h, KxMultiviewParam* view, const float delta[6], int32_t cameraId)
{
    return familyCall(kMissing, h, kMultiviewTypes, &KxMultiviewOps::AdjustCameraPose, view, delta, cameraId);
}

// Follows the same rules as kxSingleviewRelease, with the multi-view list deciding which handles
// are accepted.
KX_API int32_t kxMultiviewRelease(KxHandle** handleAddress)
{
    return kx::familyRelease(handleAddress, kMultiviewTypes);
}
