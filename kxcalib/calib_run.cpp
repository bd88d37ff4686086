// One calibration run over the four cameras of a camera set.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "calib_context.h"

namespace {

constexpr int kTrianglePoints = 6;

enum class Substitution { None, FrontForRear, RearForFront };

bool triangleLike(int pattern)
{
    return pattern == EQUILATERAL_TRIANGLE || pattern == RIGHT_TRIANGLE || pattern == 5;
}

// A grid must fit into the record's point arrays.
bool gridFits(int rows, int columns)
{
    return rows >= 0 && columns >= 0 &&
           static_cast<int64_t>(rows) * static_cast<int64_t>(columns) <= KX_MAX_POINTS;
}

int usable(const KxCameraParam& cam, const KxCameraParam& gridOwner)
{
    switch (cam.markerType) {
    case EQUILATERAL_TRIANGLE:
    case RIGHT_TRIANGLE:
    case 5:
        return cam.pointCount == kTrianglePoints;
    case SQUARE:
        return cam.pointCount == 8 || cam.pointCount == 12;
    case GRID:
        return cam.pointCount > 5 && gridFits(gridOwner.gridRows, gridOwner.gridColumns);
    case POINT_PAIRS:
        return cam.pointCount > 3;
    default:
        return 0;
    }
}

void clearPose(KxCameraParam& cam)
{
    cam.CamTransX = cam.CamTransY = cam.CamHeight = 0.0f;
    cam.TiltAngle = cam.RotateAngle = cam.PanAngle = 0.0f;
}

// Turns every record's pose about the vertical by angleDeg.
void rotateCameraRecords(KxCameraParam* cams, float angleDeg)
{
    const float w = angleDeg * 0.017453f;
    const float c = std::cos(w), s = std::sin(w);
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        cam.RotateAngle += angleDeg;
        const float x = cam.CamTransX, y = cam.CamTransY;
        cam.CamTransX = c * x - s * y;
        cam.CamTransY = s * x + c * y;
    }
}

void shiftRecords(KxCameraParam* cams, const KxCalibAdjust* adjust)
{
    if (adjust == nullptr)
        return;
    // The records' y runs the opposite way to the calibration frame's.
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        cams[i].CamTransX += adjust->offsetX;
        cams[i].CamTransY -= adjust->offsetY;
    }
}

// Grid pattern: every camera's pose from its own grid of known points.
int gridRun(KxCameraParam* cams, const KxCalibAdjust* adjust, float rotation)
{
    const int rows = cams[CAMERA_RIGHT].gridRows;
    const int columns = cams[CAMERA_RIGHT].gridColumns;
    const bool fits = gridFits(rows, columns);
    int code = KX_OK;
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        if (!cam.calibValid || !fits) {
            cam.calibValid = 0;
            clearPose(cam);
            code = -(i + 1);
            continue;
        }
        const int64_t length = cam.markerLength;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const float along = static_cast<float>(c * length);
                const float across = static_cast<float>(r * length);
                float* world = cam.worldPoints[r * columns + c];
                switch (i) {
                case CAMERA_FRONT:
                    world[0] = along;
                    world[1] = across;
                    break;
                case CAMERA_REAR:
                    world[0] = -along;
                    world[1] = -across;
                    break;
                case CAMERA_LEFT:
                    world[0] = across;
                    world[1] = -along;
                    break;
                default:
                    world[0] = -across;
                    world[1] = along;
                    break;
                }
            }
        }
        cam.pointCount = rows * columns;
        // Only the angles come from the grid; the position stays.
        const float x = cam.CamTransX, y = cam.CamTransY, z = cam.CamHeight;
        kxGetCameraPos(&cam);
        kxAdjustCameraPanAngle(&cam);
        cam.CamTransX = x;
        cam.CamTransY = y;
        cam.CamHeight = z;
    }
    if (code != KX_OK)
        return code;
    rotateCameraRecords(cams, -rotation);
    shiftRecords(cams, adjust);
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        kxConvertImage2World(&cam, cam.imagePoints[0], cam.worldPoints[0], cam.pointCount);
        kxGetCameraPos(&cam);
    }
    return KX_OK;
}

// Point-pair pattern: every camera's pose from its own image and world points.
int pointPairRun(KxCameraParam* cams, const KxCalibAdjust* adjust, float rotation)
{
    int code = KX_OK;
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        if (cams[i].calibValid) {
            kxGetCameraPos(&cams[i]);
        } else {
            clearPose(cams[i]);
            code = -(i + 1);
        }
    }
    if (code != KX_OK)
        return code;
    rotateCameraRecords(cams, -rotation);
    shiftRecords(cams, adjust);
    return KX_OK;
}

void fillTriangleBlocks(KxCalibContext* ctx, const KxCameraParam* cams)
{
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCalibBlock& block = ctx->block[i];
        const int count = std::min(std::max(cams[i].pointCount, 0), static_cast<int>(KX_CALIB_BLOCK_POINTS));
        for (int k = 0; k < count; ++k) {
            block.points[k][0] = cams[i].imagePoints[k][0];
            block.points[k][1] = cams[i].imagePoints[k][1];
        }
        block.count = count;
    }
}

// Square markers: two corners of each of the first two squares make the
// right-angled triangles; the side cameras' third square fills points 6..9.
void fillSquareBlocks(KxCalibContext* ctx, const KxCameraParam* cams)
{
    static const int kTriangleCorners[6] = {2, 3, 1, 7, 4, 6};
    static const int kLeftSquare[4] = {10, 11, 9, 8};
    static const int kRightSquare[4] = {11, 8, 10, 9};
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCalibBlock& block = ctx->block[i];
        const KxCameraParam& cam = cams[i];
        for (int k = 0; k < 6; ++k) {
            block.points[k][0] = cam.imagePoints[kTriangleCorners[k]][0];
            block.points[k][1] = cam.imagePoints[kTriangleCorners[k]][1];
        }
        block.count = 6;
        if ((i == CAMERA_LEFT || i == CAMERA_RIGHT) && cam.pointCount == 12) {
            const int* square = i == CAMERA_LEFT ? kLeftSquare : kRightSquare;
            for (int k = 0; k < 4; ++k) {
                block.points[6 + k][0] = cam.imagePoints[square[k]][0];
                block.points[6 + k][1] = cam.imagePoints[square[k]][1];
            }
            block.count = 10;
        }
    }
}

void writeCameraResults(KxCalibContext* ctx, KxCameraParam* cams)
{
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        const KxCalibBlock& block = ctx->block[i];
        if (!cam.calibValid) {
            cam.pointCount = 0;
            std::memset(cam.imagePoints, 0, sizeof(cam.imagePoints));
            std::memset(cam.worldPoints, 0, sizeof(cam.worldPoints));
            clearPose(cam);
            continue;
        }
        const int count = std::min(std::max(cam.pointCount, 0), static_cast<int>(KX_MAX_POINTS));
        for (int k = 0; k < count; ++k) {
            float ray[3];
            kx::imageToRay(block.lens, cam.imagePoints[k][0], cam.imagePoints[k][1], block.cx, block.cy,
                           block.pixelScaleX, block.pixelScaleY, ray);
            float ground[3];
            kx::blockPointToGround(&block, ray, ground);
            cam.worldPoints[k][0] = ground[0];
            cam.worldPoints[k][1] = -ground[1];
        }
        kxGetCameraPos(&cam);
    }
}

}  // namespace

KX_API int kxCalibApply(KxCalibContext* ctx, KxCameraParam* cams, const KxCalibAdjust* adjust, int length)
{
    if (ctx == nullptr || cams == nullptr)
        return KX_ERR_NULL;
    kx::CalibLibrary& library = kx::calibLibrary();
    std::lock_guard<std::mutex> guard(library.lock);

    const float rotation = adjust != nullptr ? adjust->rotation : 0.0f;
    if (adjust != nullptr)
        library.adjust = *adjust;

    for (int i = 0; i < KX_CALIB_BLOCKS; ++i)
        cams[i].calibValid = usable(cams[i], cams[CAMERA_RIGHT]);
    const int pattern = cams[CAMERA_RIGHT].markerType;

    // The plane searches need the lens table that only an Init provides;
    // without it every pose would come out of nothing.
    const bool searched = triangleLike(pattern) || pattern == SQUARE;
    if (searched && ctx->block[0].lens == nullptr)
        return KX_ERR_HANDLE;

    Substitution substitution = Substitution::None;
    if (triangleLike(pattern)) {
        const bool front = cams[CAMERA_FRONT].calibValid, rear = cams[CAMERA_REAR].calibValid;
        const bool sides = cams[CAMERA_LEFT].calibValid && cams[CAMERA_RIGHT].calibValid;
        if (front && rear && sides) {
            substitution = Substitution::None;
        } else if (front && !rear && sides) {
            // The missing camera's whole record, its index included, becomes
            // a copy of the opposite camera's; the placement then puts the
            // copy at the missing camera's end of the vehicle.
            cams[CAMERA_REAR] = cams[CAMERA_FRONT];
            substitution = Substitution::FrontForRear;
        } else if (!front && rear && sides) {
            cams[CAMERA_FRONT] = cams[CAMERA_REAR];
            substitution = Substitution::RearForFront;
        } else {
            return KX_CALIB_NOT_ENOUGH_CAMERAS;
        }
    }

    switch (pattern) {
    case EQUILATERAL_TRIANGLE:
    case RIGHT_TRIANGLE:
    case 5:
        fillTriangleBlocks(ctx, cams);
        break;
    case SQUARE:
        fillSquareBlocks(ctx, cams);
        break;
    case GRID:
        return gridRun(cams, adjust, rotation);
    case POINT_PAIRS:
        return pointPairRun(cams, adjust, rotation);
    default:
        return KX_ERR_HANDLE;
    }

    const int code = kx::calibrateBlocks(ctx, library.adjust.sideHeightOffset);
    kx::centreRig(ctx, rotation);

    const float halfLength = static_cast<float>(length) * 0.5f;
    float shift = 0.0f;
    if (substitution == Substitution::FrontForRear)
        shift = halfLength - ctx->block[CAMERA_FRONT].y;
    else if (substitution == Substitution::RearForFront)
        shift = -(halfLength + ctx->block[CAMERA_REAR].y);
    for (KxCalibBlock& block : ctx->block) {
        block.y += shift;
        if (adjust != nullptr) {
            block.x += adjust->offsetX;
            block.y += adjust->offsetY;
        }
    }

    writeCameraResults(ctx, cams);
    return code;
}
