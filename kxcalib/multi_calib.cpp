// The multi-calib family: one type whose object owns a calibration context.
#include <cmath>
#include <mutex>

#include "calib_context.h"
#include "kx_object.h"

namespace {

KxHandle* createCalib(int type);
int initCalib(KxHandle* handle, int markerType, int markerLength, KxCameraParam* cams, int userValue);
int applyCalib(KxHandle* handle, KxCameraParam* cams, const KxCalibAdjust* adjust, int length);
int getMarker(KxHandle* handle);
int getImage2World(KxHandle* handle, const float* point, float* world, int camIndex);
int releaseCalib(KxHandle** address);

const KxMultiCalibOps kCalibOps = {createCalib, initCalib, applyCalib, getMarker, getImage2World,
                                   releaseCalib};
const KxMultiCalibOps* const kCalibTypes[] = {&kCalibOps};

KxCalibContext* contextOf(KxHandle* handle)
{
    return kx::contextOf<KxCalibContext>(handle);
}

KxHandle* createCalib(int)
{
    return kx::newHandle<KxCalibContext>(&kCalibOps);
}

int initCalib(KxHandle* handle, int markerType, int markerLength, KxCameraParam* cams, int userValue)
{
    KxCalibContext* ctx = contextOf(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    kxCalibInit(ctx, markerType, markerLength, cams);
    ctx->userValue = userValue;
    return KX_OK;
}

int applyCalib(KxHandle* handle, KxCameraParam* cams, const KxCalibAdjust* adjust, int length)
{
    KxCalibContext* ctx = contextOf(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    return kxCalibApply(ctx, cams, adjust, length);
}

int getMarker(KxHandle* handle)
{
    return contextOf(handle) == nullptr ? KX_ERR_HANDLE : KX_ERR_NOT_IMPL;
}

int getImage2World(KxHandle* handle, const float* point, float* world, int camIndex)
{
    KxCalibContext* ctx = contextOf(handle);
    if (ctx == nullptr || !(0 <= camIndex && camIndex < KX_CALIB_BLOCKS))
        return KX_ERR_HANDLE;
    if (point == nullptr || world == nullptr)
        return KX_ERR_NULL;
    kx::CalibLibrary& library = kx::calibLibrary();
    std::lock_guard<std::mutex> guard(library.lock);
    const KxCalibBlock& block = ctx->block[camIndex];
    if (block.lens == nullptr)
        return KX_OK;
    // A camera the calibration has not placed (height 0 after Init) stands
    // on the ground: every ray would meet it at the camera's own foot.
    if (!(block.height > 0.0f))
        return KX_ERR_HANDLE;
    float ray[3];
    // A point that was not found (a negative coordinate) or lies outside the
    // lens table has no viewing ray and so no ground point: nothing is
    // written.
    if (kx::imageToRay(block.lens, point[0], point[1], block.cx, block.cy, block.pixelScaleX,
                       block.pixelScaleY, ray) != kx::RayStatus::Valid)
        return KX_ERR_HANDLE;
    float ground[3];
    // Nor has a ray that passes above the horizon.
    if (!kx::blockPointToGround(&block, ray, ground))
        return KX_ERR_HANDLE;
    // A pose or lens whose products overflow gives no number: no ground
    // point either.
    if (!std::isfinite(ground[0]) || !std::isfinite(ground[1]))
        return KX_ERR_HANDLE;
    world[0] = ground[0];
    world[1] = ground[1];
    return KX_OK;
}

int releaseCalib(KxHandle** address)
{
    return kx::deleteHandle<KxCalibContext>(address);
}

}  // namespace

KX_API KxHandle* kxMultiCalibCreate(int type)
{
    return kx::familyCreate(type, kCalibTypes);
}

KX_API int kxMultiCalibInit(KxHandle* handle, int markerType, int markerLength, KxCameraParam* cams,
                            int userValue)
{
    return kx::familyCall(KX_ERR_HANDLE, handle, kCalibTypes, &KxMultiCalibOps::Init, markerType,
                          markerLength, cams, userValue);
}

KX_API int kxMultiCalibApply(KxHandle* handle, KxCameraParam* cams, const KxCalibAdjust* adjust, int length)
{
    return kx::familyCall(KX_ERR_HANDLE, handle, kCalibTypes, &KxMultiCalibOps::Apply, cams, adjust,
                          length);
}

KX_API int kxMultiCalibGetMarker(KxHandle* handle)
{
    return kx::familyCall(KX_ERR_HANDLE, handle, kCalibTypes, &KxMultiCalibOps::GetMarker);
}

KX_API int kxMultiCalibGetImage2World(KxHandle* handle, const float* point, float* world, int camIndex)
{
    return kx::familyCall(KX_ERR_HANDLE, handle, kCalibTypes, &KxMultiCalibOps::GetImage2World, point,
                          world, camIndex);
}

KX_API int kxMultiCalibRelease(KxHandle** handleAddress)
{
    return kx::familyRelease(handleAddress, kCalibTypes);
}
