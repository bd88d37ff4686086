// What the view objects of both families have in common: when an object
// answers its calls, and the rules its Init and Apply share. Internal to the
// view library.
#ifndef KXVIEW_VIEW_OBJECT_H
#define KXVIEW_VIEW_OBJECT_H

#include <cstdint>

#include "kx_object.h"
#include "kxcore.h"
#include "kxview.h"
#include "view_families.h"

namespace kx {

/* The context of an object that Init has built; null for a handle without
 * one or an object that is not ready (since Create, or since a refused
 * Init), which Apply and every reader of its tables or mask refuse (-1,
 * nothing written). The context has a `ready` flag that Init sets last. */
template <class Context>
Context* readyContext(KxHandle* h)
{
    Context* ctx = h == nullptr ? nullptr : contextOf<Context>(h);
    return ctx != nullptr && ctx->ready ? ctx : nullptr;
}

/* The camera whose picture size a view takes: the single view's own, camera
 * record 0 of a multi view's set; null when there is none. */
inline const KxCameraParam* sizingCamera(const KxSingleviewParam& view)
{
    return view.camera;
}
inline const KxCameraParam* sizingCamera(const KxMultiviewParam& view)
{
    return view.cameras;
}

/* The sizes an Init takes: its view's and its camera pictures'. */
struct InitSizes {
    int32_t viewWidth = 0, viewHeight = 0;
    int32_t cameraWidth = 0, cameraHeight = 0;
};

/* How the Init of every family opens, on an object that has a context: the
 * object is not ready from here until this Init succeeds, whatever it
 * refuses. KX_ERR_NULL without a record or its camera (set); KX_ERR_ALLOC
 * for a view or camera picture size Init does not take (viewSizeAccepted),
 * before anything is allocated; otherwise KX_OK with the sizes, each read
 * once from the record. */
template <class Context, class Record>
int32_t openInit(Context& ctx, const Record* view, InitSizes* sizes)
{
    ctx.ready = false;
    if (view == nullptr || sizingCamera(*view) == nullptr)
        return KX_ERR_NULL;
    const KxCameraParam& camera = *sizingCamera(*view);
    sizes->viewWidth = view->width;
    sizes->viewHeight = view->height;
    sizes->cameraWidth = camera.ssize_width;
    sizes->cameraHeight = camera.ssize_height;
    if (!viewSizeAccepted(sizes->viewWidth, sizes->viewHeight) ||
        !viewSizeAccepted(sizes->cameraWidth, sizes->cameraHeight))
        return KX_ERR_ALLOC;
    return KX_OK;
}

/* A length query (GetLUTLen, GetMaskLen) that readyContext refused: -1, and
 * a length of 0 for an object that is not ready, so that a caller who sizes
 * its buffer from it gets none to fill; without a context nothing is
 * written. */
inline int32_t refusedLength(const KxHandle* h, int32_t* length)
{
    if (h != nullptr && h->context != nullptr && length != nullptr)
        *length = 0;
    return KX_ERR_HANDLE;
}

/* Keeps *picture a 3-channel picture of width x height: one of that size
 * keeps its content, any other is replaced by a new, zeroed one. False when
 * it cannot be made (no picture is held then). */
inline bool ensurePicture(KxImage** picture, int32_t width, int32_t height)
{
    if (*picture != nullptr && (*picture)->width == width && (*picture)->height == height)
        return true;
    kxReleaseImage(picture);
    *picture = kxCreateImage(3, width, height);
    return *picture != nullptr;
}

/* Is a camera record's picture size the one Init took, that of the object's
 * camera picture? Pictures of another size would not fit the tables Apply
 * reads them through; Init takes a new size. */
inline bool cameraSizeOfInit(const KxImage& cameraImage, const KxCameraParam& camera)
{
    return camera.ssize_width == cameraImage.width && camera.ssize_height == cameraImage.height;
}

}  // namespace kx

#endif
