// Calibration context, lens table and the internal steps of a calibration run
// (not exported).
#ifndef KX_CALIB_CONTEXT_H
#define KX_CALIB_CONTEXT_H

#include <cmath>
#include <limits>
#include <mutex>

#include "kxcalib.h"

enum { KX_CALIB_BLOCK_POINTS = 10, KX_CALIB_BLOCKS = 4 };

/* One row of a lens table: angle off the optical axis and distance from the
 * image centre on the sensor. */
typedef struct KxLensRow {
    float angle;    /* deg */
    float radius;   /* mm */
} KxLensRow;

/* Sensor radius to viewing angle, rows in increasing angle. */
typedef struct KxLensTable {
    int width;              /* image size, px */
    int height;
    float mmPerPixelX;      /* size of one pixel on the sensor, mm */
    float mmPerPixelY;
    int rowCount;
    KxLensRow* rows;
} KxLensTable;

/* One camera inside the calibration. Ground values are in the calibration
 * frame, whose y points the opposite way to the camera records' world y. */
typedef struct KxCalibBlock {
    float points[KX_CALIB_BLOCK_POINTS][2];   /* image points, px: two triangles, then a square */
    float rays[KX_CALIB_BLOCK_POINTS][3];     /* unit viewing rays; zero for an invalid point */
    float distance[KX_CALIB_BLOCK_POINTS][KX_CALIB_BLOCK_POINTS];  /* known ground distances, mm; -1 none */
    float x;                /* ground position, mm */
    float y;
    float height;           /* distance to the ground, mm */
    float tilt;             /* deg, ground up direction against the image plane */
    float yaw;              /* deg, about the vertical */
    float azimuth;          /* deg, ground up direction about the optical axis */
    const KxLensTable* lens;
    float cx;               /* principal point, px */
    float cy;
    float pixelScaleX;      /* divisors of pixel offsets; always 1 */
    float pixelScaleY;
    int count;              /* valid entries of points */
} KxCalibBlock;

struct KxCalibContext {
    KxCalibBlock block[KX_CALIB_BLOCKS];
    int userValue;
};

namespace kx {

/* Library-wide calibration state: the lens table shared by every context,
 * its cache entry and the copy of the last adjustment. Every export that
 * touches it holds `lock` for the whole call. */
struct CalibLibrary {
    std::mutex lock;
    KxLensTable* cachedTable = nullptr;
    char cachedName[32] = {};
    KxCalibAdjust adjust = {};
};
CalibLibrary& calibLibrary();

/* The library's one lens table ("WIDE25" until an Init with cameras
 * rewrites its rows). */
KxLensTable* sharedLensTable();

/* Puts the built-in rows and sizes back into the shared table. Only the
 * tests need this: the library itself never restores them. */
void restoreBuiltinLensTable();

/* Lens-table cache lookup by file name (drive and folders dropped, letter
 * case ignored); NULL when the name is not the cached one. */
const KxLensTable* findLensTable(const char* name);

/* Sensor radius (mm) to angle off the axis (rad); kLensLookupFailed when no
 * row pair brackets r or there is no table. */
extern const float kLensLookupFailed;
float lensTableAngle(const KxLensTable* table, float r);

/* Outcome of turning an image point into a viewing ray. */
enum class RayStatus {
    Valid,          /* a unit ray */
    NoPoint,        /* negative coordinates: the point was not found, zero ray */
    LookupFailed    /* no table or the radius is outside it: zero ray */
};

/* Image point to a unit viewing ray in camera coordinates (x right, y up in
 * the image, z out of the back of the lens). */
RayStatus imageToRay(const KxLensTable* table, float x, float y, float cx, float cy, float sx,
                     float sy, float ray[3]);

/* Sum of the squared edge-length errors of the two triangles (points 0..5)
 * cut out of the rays by the plane n . P = -d. */
float planeCost(const float (*rays)[3], int rayCount, const float n[3], float d,
                const float (*distance)[KX_CALIB_BLOCK_POINTS]);

/* Tilt and azimuth (radians) of the ground's up direction n in camera
 * coordinates. */
void planeAngles(const float n[3], float* tilt, float* azimuth);

/* Coordinate descent for the ground plane of one camera; *distance is the
 * start distance in and the found one out; angles in radians. Returns the
 * final cost (infinite when no finite cost was found). */
float searchGroundPlane(float* distance, float* tilt, float* azimuth, const float (*rays)[3],
                        const float (*table)[KX_CALIB_BLOCK_POINTS], int blockIndex, int rayCount);

/* Rays, plane and height, tilt, azimuth of one block. Returns the plane
 * error, -1 without a lens table, or infinity when a point of the two
 * triangles (points 0..5, the ones the cost uses) could not be looked up in
 * the lens table (the camera failed). */
float fitBlockPlane(KxCalibBlock* block, int blockIndex);

/* Ground point (x, y) of a ray in the camera's own ground frame (x to the
 * right of the camera, y ahead of it); (0, 0) and false for a zero ray or a
 * ray that misses the ground. */
bool rayToCameraGround(const KxCalibBlock* block, const float ray[3], float g[2]);

/* Ground point of a ray of this camera in the calibration frame; false when
 * the ray does not meet the ground (the point is then the camera's own). */
bool blockPointToGround(const KxCalibBlock* block, const float ray[3], float out[3]);

/* Joint placement of the four cameras; returns the placement error
 * (infinite when no finite placement exists). */
float placeRig(KxCalibContext* ctx);

/* Per-camera data of the joint placement. */
struct RigPlacementData {
    float g[6][2];  /* ground points of rays 0..5, camera's own frame */
    float c1[2];    /* centroid of the first triangle */
    float c2[2];    /* centroid of the second triangle */
    float length;   /* |c1 - c2| */
};
void computePlacementData(const KxCalibBlock* block, RigPlacementData* data);
float rigCost(float thetaDeg, KxCalibContext* ctx, const RigPlacementData data[4]);

/* Turns the rig by rotationDeg about the vertical and centres it. */
void centreRig(KxCalibContext* ctx, float rotationDeg);

/* The four plane searches, the side height offset and the joint placement:
 * 0 or -(worst camera + 1). */
int calibrateBlocks(KxCalibContext* ctx, float sideHeightOffset);

/* Fails a value that is not finite as worse than any finite one. */
inline float finiteOrWorst(float v)
{
    return std::isfinite(v) ? v : std::numeric_limits<float>::infinity();
}

}  // namespace kx

#endif
