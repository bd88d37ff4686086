/*
 * kxcalib.h - exports of the kxcalib library beyond the camera-geometry core
 * (kxcore.h), which it also exports.
 *
 * The calibration finds the pose of the four rig cameras (front, rear, left,
 * right) from the marker points found in their images and the known marker
 * size. Its one object family, the multi-calib family, has a single type (0).
 * The library keeps one lens table and one copy of the caller's adjustment
 * for the whole process: an Init with cameras on one object changes the lens
 * table every other calibration object uses.
 */
#ifndef KXCALIB_H
#define KXCALIB_H

#include "kxcore.h"

/* Return code of kxCalibApply when too few cameras have usable points
 * (triangle patterns). A failing camera i gives -(i + 1). */
#define KX_CALIB_NOT_ENOUGH_CAMERAS (-5)

/* Adjustment the caller may pass to an Apply (owned by the caller). */
typedef struct KxCalibAdjust {
    float offsetX;          /* mm added to every camera's ground x after calibration */
    float offsetY;          /* mm added to every camera's ground y (calibration frame) */
    float sideHeightOffset; /* mm added to the left and right cameras' heights before placement */
    float reserved1;        /* not read */
    float rotation;         /* deg the whole rig is turned about the vertical after calibration */
    float reserved2;        /* not read */
} KxCalibAdjust;

/* The calibration object's private record (four per-camera blocks). */
typedef struct KxCalibContext KxCalibContext;

/* Operations table of the multi-calib family (one table, type 0). */
typedef struct KxMultiCalibOps {
    KxHandle* (*Create)(int type);
    int (*Init)(KxHandle* handle, int markerType, int markerLength, KxCameraParam* cams,
                int userValue);
    int (*Apply)(KxHandle* handle, KxCameraParam* cams, const KxCalibAdjust* adjust, int length);
    int (*GetMarker)(KxHandle* handle);
    int (*GetImage2World)(KxHandle* handle, const float* point, float* world, int camIndex);
    int (*Release)(KxHandle** handleAddress);
} KxMultiCalibOps;

/* ---------------------------------------------------------------------------
 * Multi-calib family. Every export but Create and Release answers -1 for a
 * null handle, a handle of another family or a handle without context.
 *
 * Threads: the calls on one object may come from several threads; each waits
 * until the object's previous call has finished. Calls that touch the
 * library's lens table and adjustment copy (Init, Apply, GetImage2World) also
 * wait for those on every other object. Release must not overlap any other
 * call on the same object: it frees what that call would read.
 * ------------------------------------------------------------------------- */

/* Type 0 only (any other value, negative ones included, gives NULL). */
KX_API KxHandle* kxMultiCalibCreate(int type);

/* kxCalibInit on the object's context; userValue is kept and never read.
 * 0, or -1 for a bad handle. */
KX_API int kxMultiCalibInit(KxHandle* handle, int markerType, int markerLength, KxCameraParam* cams,
                            int userValue);

/* kxCalibApply on the object's context; -1 for a bad handle. */
KX_API int kxMultiCalibApply(KxHandle* handle, KxCameraParam* cams, const KxCalibAdjust* adjust,
                             int length);

/* Not available: -9 (-1 for a bad handle). */
KX_API int kxMultiCalibGetMarker(KxHandle* handle);

/* Image point (x, y pixels) of camera camIndex (0..3) to the ground point
 * world[0..1] of the calibration frame (whose y is the negative of the camera
 * records' world y). Before any Init: 0 and no output. 0; -1 for a bad
 * handle, a camera index outside 0..3, a camera no calibration has placed
 * yet, a point without a viewing ray (a negative coordinate such as the
 * not-found point (-1, -1), or a point outside the lens), a ray that does not
 * reach the ground or a ground point that is not a finite number (no
 * output); -5 for a null point or output. */
KX_API int kxMultiCalibGetImage2World(KxHandle* handle, const float* point, float* world,
                                      int camIndex);

/* Frees the object and sets *handleAddress to NULL. 0 for a null address or
 * handle, -1 for a handle of another family. */
KX_API int kxMultiCalibRelease(KxHandle** handleAddress);

/* ---------------------------------------------------------------------------
 * Calibration on a context.
 * ------------------------------------------------------------------------- */

/* Resets the context's four blocks and distance tables for the marker
 * pattern and length and clears the library's adjustment copy. With cameras
 * (records 0..3 of a camera set) it also rebuilds the library's lens table
 * from camera 0's lens and writes markerType and markerLength into all four
 * records. Returns 0. */
KX_API int kxCalibInit(KxCalibContext* ctx, int markerType, int markerLength, KxCameraParam* cams);

/* Calibrates the four cameras of the set from their marker points and writes
 * calibValid, world points and pose into the records. adjust may be NULL;
 * length is the vehicle length (mm), used when the front or rear camera
 * stands in for the other. Returns 0; -1 when camera 3's pattern is unknown
 * or a marker pattern that needs the lens table meets a context that was
 * never initialised; KX_CALIB_NOT_ENOUGH_CAMERAS; -(i + 1) for the failing
 * camera i (its results and the others' are still written); -5 for a null
 * context or camera set, and, before anything is written, for a marker
 * length (or grid spacing) that is not positive or an adjustment value that
 * is not finite. A camera fails with its own code when fewer than 4 of its
 * pairs are usable, when its image or ground points all lie on one line
 * (within half a pixel or millimetre) or when its pose or world points come
 * out non-finite; its pose is then zero (for the triangle and square
 * patterns its world points too), its image points and calibValid stay.
 * For those patterns a point without a viewing ray (not found, or outside
 * the lens) gets the camera's ground position as its world point and is
 * left out of the camera's pose. */
KX_API int kxCalibApply(KxCalibContext* ctx, KxCameraParam* cams, const KxCalibAdjust* adjust,
                        int length);

/* ---------------------------------------------------------------------------
 * Device pose convention.
 * ------------------------------------------------------------------------- */

/* Converts a record's pose in place into the display unit's convention:
 * CamTransY and CamHeight change sign, the three angles are re-expressed.
 * Not its own inverse: apply it once, to a copy. */
KX_API void kxGetOVLCoordinate(KxCameraParam* camera);

#endif /* KXCALIB_H */
