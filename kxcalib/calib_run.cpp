// One calibration run over the four cameras of a camera set.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "calib_context.h"
#include "homography.h"
#include "projection.h"

namespace {

constexpr int kTrianglePoints = 6;
// The library's code for missing input.
constexpr int kRefusedInput = -5;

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

// A homography needs four pairs, and points that do not all lie on one line
// in the image and on the ground. Marker corners reach the calibration in
// whole pixels, so image points within half a pixel of one line are as good
// as collinear; the ground takes the same margin in millimetres.
constexpr int kMinPairs = 4;
constexpr float kLineTolerance = 0.5f;

// True when some of the n points lie further than the tolerance from the
// line through their centroid along their principal axis.
bool spreadOverPlane(const float* points, int n)
{
    float mx = 0.0f, my = 0.0f;
    for (int k = 0; k < n; ++k) {
        mx += points[2 * k];
        my += points[2 * k + 1];
    }
    mx /= static_cast<float>(n);
    my /= static_cast<float>(n);
    float sxx = 0.0f, sxy = 0.0f, syy = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float dx = points[2 * k] - mx, dy = points[2 * k + 1] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const float axis = 0.5f * std::atan2(2.0f * sxy, sxx - syy);
    const float nx = -std::sin(axis), ny = std::cos(axis);
    for (int k = 0; k < n; ++k) {
        const float off = (points[2 * k] - mx) * nx + (points[2 * k + 1] - my) * ny;
        if (std::fabs(off) > kLineTolerance)
            return true;
    }
    return false;
}

// The pairs the pose is computed from can fix a pose.
bool pairsFixAPose(const KxCameraParam& cam)
{
    float image[2 * KX_MAX_POINTS], ground[2 * KX_MAX_POINTS];
    const int n = kx::kxGetPointPairs(&cam, image, ground);
    if (n < kMinPairs)
        return false;
    for (int k = 0; k < 2 * n; ++k)
        if (!std::isfinite(image[k]) || !std::isfinite(ground[k]))
            return false;
    return spreadOverPlane(image, n) && spreadOverPlane(ground, n);
}

bool poseIsFinite(const KxCameraParam& cam)
{
    return std::isfinite(cam.CamTransX) && std::isfinite(cam.CamTransY) && std::isfinite(cam.CamHeight) &&
           std::isfinite(cam.TiltAngle) && std::isfinite(cam.RotateAngle) && std::isfinite(cam.PanAngle);
}

bool worldPointsAreFinite(const KxCameraParam& cam)
{
    const int count = std::min(std::max(cam.pointCount, 0), static_cast<int>(KX_MAX_POINTS));
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(cam.worldPoints[k][0]) || !std::isfinite(cam.worldPoints[k][1]))
            return false;
    return true;
}

// A pose the caller can use: from pairs that fix it, finite, with finite
// world points.
bool resultIsSound(const KxCameraParam& cam)
{
    return pairsFixAPose(cam) && poseIsFinite(cam) && worldPointsAreFinite(cam);
}

// A camera whose pairs or pose came out unusable carries no pose, like a
// camera without usable points. Its calibValid keeps telling whether its
// point count fitted the pattern, and its image points stay for the caller.
void failCamera(KxCameraParam& cam)
{
    clearPose(cam);
}

bool adjustmentIsFinite(const KxCalibAdjust* adjust)
{
    return adjust == nullptr || (std::isfinite(adjust->offsetX) && std::isfinite(adjust->offsetY) &&
                                 std::isfinite(adjust->sideHeightOffset) && std::isfinite(adjust->rotation));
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
        // Worked on a copy: a camera whose grid cannot fix a pose keeps its
        // world points and point count, like a camera without usable points.
        KxCameraParam trial = cam;
        const int64_t length = cam.markerLength;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const float along = static_cast<float>(c * length);
                const float across = static_cast<float>(r * length);
                float* world = trial.worldPoints[r * columns + c];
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
        trial.pointCount = rows * columns;
        if (!pairsFixAPose(trial)) {
            failCamera(cam);
            code = -(i + 1);
            continue;
        }
        // Only the angles come from the grid; the position stays.
        kxGetCameraPos(&trial);
        kxAdjustCameraPanAngle(&trial);
        trial.CamTransX = cam.CamTransX;
        trial.CamTransY = cam.CamTransY;
        trial.CamHeight = cam.CamHeight;
        if (!resultIsSound(trial)) {
            failCamera(cam);
            code = -(i + 1);
            continue;
        }
        cam = trial;
    }
    if (code != KX_OK)
        return code;
    rotateCameraRecords(cams, -rotation);
    shiftRecords(cams, adjust);
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        KxCameraParam trial = cam;
        kxConvertImage2World(&trial, trial.imagePoints[0], trial.worldPoints[0], trial.pointCount);
        kxGetCameraPos(&trial);
        if (resultIsSound(trial)) {
            cam = trial;
        } else {
            failCamera(cam);
            code = -(i + 1);
        }
    }
    return code;
}

// Point-pair pattern: every camera's pose from its own image and world points.
int pointPairRun(KxCameraParam* cams, const KxCalibAdjust* adjust, float rotation)
{
    int code = KX_OK;
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        KxCameraParam& cam = cams[i];
        if (!cam.calibValid || !pairsFixAPose(cam)) {
            failCamera(cam);
            code = -(i + 1);
            continue;
        }
        KxCameraParam trial = cam;
        kxGetCameraPos(&trial);
        if (!poseIsFinite(trial)) {
            failCamera(cam);
            code = -(i + 1);
            continue;
        }
        cam = trial;
    }
    if (code != KX_OK)
        return code;
    rotateCameraRecords(cams, -rotation);
    shiftRecords(cams, adjust);
    // Turning and moving finite poses by a finite adjustment can still
    // overflow for poses far out.
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        if (!poseIsFinite(cams[i])) {
            failCamera(cams[i]);
            code = -(i + 1);
        }
    }
    return code;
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

// Returns -(i + 1) for the highest camera whose result is unusable, else 0.
int writeCameraResults(KxCalibContext* ctx, KxCameraParam* cams)
{
    int code = KX_OK;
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
        // A point without a viewing ray (not found, or outside the lens) or
        // whose ray passes above the horizon has no ground point, and the
        // pose is fitted without it. A point that was not found keeps the
        // not-found point as its ground point; the others get the camera's
        // own ground position.
        const int count = std::min(std::max(cam.pointCount, 0), static_cast<int>(KX_MAX_POINTS));
        bool rayless[KX_MAX_POINTS] = {};
        for (int k = 0; k < count; ++k) {
            if (kx::isNotFound(cam.imagePoints[k][0], cam.imagePoints[k][1])) {
                rayless[k] = true;
                cam.worldPoints[k][0] = -1.0f;
                cam.worldPoints[k][1] = -1.0f;
                continue;
            }
            float ray[3];
            rayless[k] = kx::imageToRay(block.lens, cam.imagePoints[k][0], cam.imagePoints[k][1], block.cx,
                                        block.cy, block.pixelScaleX, block.pixelScaleY,
                                        ray) != kx::RayStatus::Valid;
            float ground[3];
            if (!kx::blockPointToGround(&block, ray, ground))
                rayless[k] = true;
            cam.worldPoints[k][0] = ground[0];
            cam.worldPoints[k][1] = -ground[1];
        }
        KxCameraParam fit = cam;
        for (int k = 0; k < count; ++k) {
            if (rayless[k]) {
                fit.imagePoints[k][0] = -1.0f;
                fit.imagePoints[k][1] = -1.0f;
            }
        }
        const bool fixed = pairsFixAPose(fit);
        if (fixed) {
            kxGetCameraPos(&fit);
            cam.CamTransX = fit.CamTransX;
            cam.CamTransY = fit.CamTransY;
            cam.CamHeight = fit.CamHeight;
            cam.TiltAngle = fit.TiltAngle;
            cam.RotateAngle = fit.RotateAngle;
            cam.PanAngle = fit.PanAngle;
        }
        if (!fixed || !poseIsFinite(cam) || !worldPointsAreFinite(cam)) {
            // The world points came from this run and mean nothing now.
            failCamera(cam);
            std::memset(cam.worldPoints, 0, sizeof(cam.worldPoints));
            code = -(i + 1);
        }
    }
    return code;
}

// The marker geometry the run builds on: the known distances for the
// patterns that search the ground plane, each camera's grid spacing for the
// grid. A zero or negative size has no ground plane and no grid.
bool markerGeometryIsSound(const KxCalibContext* ctx, const KxCameraParam* cams, int pattern)
{
    if (triangleLike(pattern) || pattern == SQUARE) {
        for (const KxCalibBlock& block : ctx->block)
            if (!(block.distance[0][1] > 0.0f) || !std::isfinite(block.distance[0][1]))
                return false;
        return true;
    }
    if (pattern == GRID) {
        for (int i = 0; i < KX_CALIB_BLOCKS; ++i)
            if (usable(cams[i], cams[CAMERA_RIGHT]) && cams[i].markerLength <= 0)
                return false;
    }
    return true;
}

}  // namespace

KX_API int kxCalibApply(KxCalibContext* ctx, KxCameraParam* cams, const KxCalibAdjust* adjust, int length)
{
    if (ctx == nullptr || cams == nullptr)
        return KX_ERR_NULL;
    kx::CalibLibrary& library = kx::calibLibrary();
    std::lock_guard<std::mutex> guard(library.lock);

    const int pattern = cams[CAMERA_RIGHT].markerType;
    const bool searched = triangleLike(pattern) || pattern == SQUARE;
    // Refused before anything is written: every pose would be built on these.
    // (A context that was never initialised has no geometry yet; it is
    // refused below, as before.)
    if (!adjustmentIsFinite(adjust))
        return kRefusedInput;
    if ((!searched || ctx->block[0].lens != nullptr) && !markerGeometryIsSound(ctx, cams, pattern))
        return kRefusedInput;

    const float rotation = adjust != nullptr ? adjust->rotation : 0.0f;
    if (adjust != nullptr)
        library.adjust = *adjust;

    for (int i = 0; i < KX_CALIB_BLOCKS; ++i)
        cams[i].calibValid = usable(cams[i], cams[CAMERA_RIGHT]);

    // The plane searches need the lens table that only an Init provides;
    // without it every pose would come out of nothing.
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

    // A camera whose own result is unusable is named before the placement's
    // worst plane: that is the camera to look at.
    const int failed = writeCameraResults(ctx, cams);
    return failed != KX_OK ? failed : code;
}
