// The multi-marker family: one operations table per detector type.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "camera_triangle_detector.h"
#include "kx_object.h"
#include "kxmarker.h"
#include "marker_image.h"
#include "region_triangle.h"
#include "square_marker.h"

namespace {

/* Context of the square, grid and camera-triangle types. */
struct KxMarkerSize {
    int32_t width;
    int32_t height;
};

using kx::KxTriangleRegionContext;

// Declared ahead of the tables because each needs the other: a table names its create function,
// and that function stores the table's address in the new handle.
KxHandle* createRegion(int type);
KxHandle* createSquare(int type);
KxHandle* createGrid(int type);
KxHandle* createCamera(int type);

int initRegion(KxHandle* h, int width, int height, int, int)
{
    auto* c = kx::contextOf<KxTriangleRegionContext>(h);
    if (c == nullptr)
        return -1;
    // The old buffers go before the size is checked, so a refused or failed Init leaves both
    // pointers null. DetectTriangleRegions tests for that and answers -1. A first Init passes null
    // here, which free accepts.
    std::free(c->grey);
    std::free(c->work);
    c->grey = c->work = nullptr;
    c->width = width;
    c->height = height;
    // The buffers hold whole images: a size that is not positive, or whose
    // padded camera image overflows an int32 byte count, is refused.
    if (!kx::markerImageFits(width, height))
        return -2;
    // One byte per pixel. Both factors are widened first, so the product is not formed in int.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    c->grey = static_cast<uint8_t*>(std::malloc(size));
    if (c->grey == nullptr)
        return -2;
    c->work = static_cast<uint8_t*>(std::malloc(size));
    if (c->work == nullptr) {
        // Apply needs both buffers, so the first is given back when the second cannot be had.
        std::free(c->grey);
        c->grey = nullptr;
        return -2;
    }
    return 0;
}

int releaseRegion(KxHandle** address)
{
    auto* c = kx::contextOf<KxTriangleRegionContext>(*address);
    // A handle may lack its context. It then has no buffers to free, but deleteHandle must still
    // run to release the handle itself.
    if (c != nullptr) {
        std::free(c->grey);
        std::free(c->work);
        c->grey = c->work = nullptr;
        c->width = c->height = 0;
    }
    return kx::deleteHandle<KxTriangleRegionContext>(address);
}

int initSize(KxHandle* h, int width, int height, int, int)
{
    auto* c = kx::contextOf<KxMarkerSize>(h);
    if (c == nullptr)
        return -1;
    // Refused as the windowed type refuses it: no image of that size can be
    // held. The object is left without a size, so Apply finds nothing.
    if (!kx::markerImageFits(width, height)) {
        c->width = c->height = 0;
        return -2;
    }
    c->width = width;
    c->height = height;
    return 0;
}

int releaseSize(KxHandle** address)
{
    return kx::deleteHandle<KxMarkerSize>(address);
}

int applyGrid(KxHandle* h, const uint8_t*, const KxMarkerRegions*, KxCameraParam*, int)
{
    // A live object answers -9, since this type has no detector. Neither the image nor the record
    // is touched.
    return kx::contextOf<KxMarkerSize>(h) == nullptr ? -1 : -9;
}

int applyCamera(KxHandle* h, const uint8_t* image, const KxMarkerRegions*, KxCameraParam* camera, int camIndex)
{
    const auto* c = kx::contextOf<KxMarkerSize>(h);
    if (c == nullptr)
        return -1;
    // Any exception becomes the code -2 here, so none leaves through the exported Apply.
    try {
        return kx::detectCameraTriangles(c->width, c->height, image, camera, camIndex);
    } catch (...) {
        return -2;
    }
}

int applyRegion(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions, KxCameraParam* camera,
                int camIndex)
{
    auto* c = kx::contextOf<KxTriangleRegionContext>(h);
    if (c == nullptr)
        return -1;
    try {
        return kx::DetectTriangleRegions(c, image, regions, camera, camIndex);
    } catch (...) {
        return -2;
    }
}

int applySquare(KxHandle* h, const uint8_t* image, const KxMarkerRegions*, KxCameraParam* camera, int camIndex)
{
    const auto* c = kx::contextOf<KxMarkerSize>(h);
    // A refused Init left the size at 0 x 0. Testing it here makes Apply answer -1, where
    // kxDetectMarker would answer -2 for such a size.
    if (c == nullptr || c->width <= 0 || c->height <= 0)
        return -1;
    return kxDetectMarker(c->width, c->height, image, camera, camIndex);
}

const KxMultiMarkerOps kRegionOps = {createRegion, initRegion, applyRegion, releaseRegion};
const KxMultiMarkerOps kSquareOps = {createSquare, initSize, applySquare, releaseSize};
const KxMultiMarkerOps kGridOps = {createGrid, initSize, applyGrid, releaseSize};
const KxMultiMarkerOps kCameraOps = {createCamera, initSize, applyCamera, releaseSize};

// The position is the type number that kxMultiMarkerCreate takes: 0 region, 1 square, 2 grid, 3
// camera. Reordering the entries would change what callers get.
const KxMultiMarkerOps* const kTypes[] = {&kRegionOps, &kSquareOps, &kGridOps, &kCameraOps};

// The type number is ignored, because being called through this table already settles the type.
KxHandle* createRegion(int)
{
    return kx::newHandle<KxTriangleRegionContext>(&kRegionOps);
}

KxHandle* createSquare(int)
{
    return kx::newHandle<KxMarkerSize>(&kSquareOps);
}

KxHandle* createGrid(int)
{
    return kx::newHandle<KxMarkerSize>(&kGridOps);
}

KxHandle* createCamera(int)
{
    return kx::newHandle<KxMarkerSize>(&kCameraOps);
}

}  // namespace

KX_API KxHandle* kxMultiMarkerCreate(int type)
{
    return kx::familyCreate(type, kTypes);
}

// The handle's own table chooses the Init that runs. The type argument is only passed on, and
// neither initRegion nor initSize reads it, so a differing number changes nothing.
KX_API int kxMultiMarkerInit(KxHandle* h, int width, int height, int reserved, int type)
{
    return kx::familyCall(-1, h, kTypes, &KxMultiMarkerOps::Init, width, height, reserved, type);
}

KX_API int kxMultiMarkerApply(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions,
                              KxCameraParam* camera, int camIndex)
{
    return kx::familyCall(-1, h, kTypes, &KxMultiMarkerOps::Apply, image, regions, camera, camIndex);
}

// A null address, or a variable that already holds null, answers 0. A successful release sets the
// caller's variable to null, which makes a second release harmless.
KX_API int kxMultiMarkerRelease(KxHandle** handleAddress)
{
    return kx::familyRelease(handleAddress, kTypes);
}
