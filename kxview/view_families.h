// Operations tables of the two view families (internal to the library).
// Every slot but Create and Release takes the handle first; the exports in
// view_families.cpp forward to them by slot.
#ifndef KX_VIEW_FAMILIES_H
#define KX_VIEW_FAMILIES_H

#include <cstdint>

#include "kxcore.h"
#include "kxview.h"

struct KxSingleviewOps {
    KxHandle* (*Create)(int32_t type);
    int32_t (*Init)(KxHandle* h, KxSingleviewParam* view);
    int32_t (*Apply)(KxHandle* h, const uint8_t* cameraPixels, uint8_t* outPixels);
    int32_t (*GetLUTLen)(KxHandle* h, int32_t* length);
    int32_t (*GetLUT)(KxHandle* h, uint8_t* dst, int32_t length);
    int32_t (*SaveLUT)(KxHandle* h, const char* path);
    int32_t (*GetFOV)(KxHandle* h, float* horizontal, float* vertical);
    int32_t (*GetMaskLen)(KxHandle* h, int32_t* length, int32_t displayWidth);
    int32_t (*GetMask)(KxHandle* h, uint8_t* dst, int32_t length);
    int32_t (*SetImage)(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels, int32_t clear);
    int32_t (*SetOverlay)(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels);
    int32_t (*SaveImage)(KxHandle* h, const char* path);
    int32_t (*Release)(KxHandle** handleAddress);
};

struct KxMultiviewOps {
    KxHandle* (*Create)(int32_t type);
    int32_t (*Init)(KxHandle* h, KxMultiviewParam* view);
    int32_t (*Apply)(KxHandle* h, const uint8_t* front, const uint8_t* left, const uint8_t* right, const uint8_t* rear,
                     uint8_t* out);
    int32_t (*GetLUTLen)(KxHandle* h, int32_t* length);
    int32_t (*GetLUT)(KxHandle* h, uint8_t* dst, int32_t length, int32_t cameraId);
    int32_t (*SaveLUT)(KxHandle* h, const char* path, int32_t cameraId);
    int32_t (*GetMaskLen)(KxHandle* h, int32_t* length, int32_t format);
    int32_t (*GetMask)(KxHandle* h, uint8_t* dst, int32_t length, int32_t format);
    int32_t (*SetImage)(KxHandle* h, KxMultiviewParam* view, int32_t width, int32_t height, const uint8_t* pixels,
                        int32_t mode, int32_t x, int32_t y, int32_t rectWidth, int32_t rectHeight);
    int32_t (*SaveImage)(KxHandle* h, const char* path);
    int32_t (*AdjustCameraPose)(KxHandle* h, KxMultiviewParam* view, const float delta[6], int32_t cameraId);
    int32_t (*Release)(KxHandle** handleAddress);
};

/* A view or camera picture size every view family's Init takes (kxview.h):
 * each side 1 to KX_VIEW_MAX_SIDE, so no table, picture or row count can
 * grow past what that side allows, whatever the other side. */
inline bool viewSizeAccepted(int32_t width, int32_t height)
{
    return width >= 1 && width <= KX_VIEW_MAX_SIDE && height >= 1 && height <= KX_VIEW_MAX_SIDE;
}

/* Type 0 of the single-view family: the single-camera view (single_view.cpp). */
extern const KxSingleviewOps kSingleCameraViewOps;

/* Type 0 of the multi-view family: the 2-D top view (top_view_2d.cpp). */
extern const KxMultiviewOps kTopview2DOps;

/* Types 1 and 2: the bowl views (bowl_view.cpp); one table each, the same
 * slots, so that a handle names its type. */
extern const KxMultiviewOps kBowlView1Ops;
extern const KxMultiviewOps kBowlView2Ops;

#endif
