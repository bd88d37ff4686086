/*
 * kxmarker.h - exports of the kxmarker library beyond the camera-geometry core
 * (kxcore.h), which it also exports.
 */
#ifndef KXMARKER_H
#define KXMARKER_H

#include "kxcore.h"

/* ---------------------------------------------------------------------------
 * Multi-marker family: one object per detector type.
 *
 * kxMultiMarkerCreate(type) gives a handle for one of the detector types below
 * (null for any other number); Init stores the image size; Apply searches one
 * camera image and writes the marker points into the camera record; Release
 * frees the object and clears the caller's handle variable.
 *
 * Images given to Apply: 3 bytes per pixel (blue, green, red), top row first,
 * each row padded to a multiple of 4 bytes, sized as given to Init. The
 * camera-record-driven type reads rows of exactly 3 * width bytes (the same
 * layout when the width is a multiple of 4) and at most KX_FRAME_MAX_PIXELS
 * pixels (kxcore.h).
 *
 * Return codes: 0 the type's markers were found; -1 bad handle, empty slot,
 * missing context or nothing found; -2 allocation failure; -5 a required
 * pointer is null; -9 the type has no detector.
 *
 * Threads: Init and Apply on one object, of any type, may come from several
 * threads; each call waits until the object's previous one has finished.
 * Calls on distinct objects run side by side. Release must not overlap any
 * other call on the same object: it frees what that call would read.
 * ------------------------------------------------------------------------- */
enum {
    MARKER_TRIANGLE_REGION = 0,     /* right triangles in two caller-given windows */
    MARKER_SQUARE = 1,              /* square markers */
    MARKER_GRID = 2,                /* no detector */
    MARKER_TRIANGLE_CAMERA = 3      /* equilateral triangles, search area from the camera record */
};

typedef struct KxMultiMarkerOps {
    KxHandle* (*Create)(int type);
    int (*Init)(KxHandle* h, int width, int height, int reserved, int type);
    int (*Apply)(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions, KxCameraParam* camera,
                 int camIndex);
    int (*Release)(KxHandle** handleAddress);
} KxMultiMarkerOps;

/* A handle of the given detector type; null for a type outside 0..3 or when
 * the handle cannot be allocated (a handle whose context could not be made
 * answers -1 to Init and Apply). */
KX_API KxHandle* kxMultiMarkerCreate(int type);

/* Stores the image size; `reserved` and `type` are ignored. 0, or -2 when the
 * buffers of MARKER_TRIANGLE_REGION cannot be allocated, and for every type
 * when width or height is not positive or the padded image would exceed
 * INT32_MAX bytes (the object then has no size and its Apply answers -1). */
KX_API int kxMultiMarkerInit(KxHandle* h, int width, int height, int reserved, int type);

/* Searches one camera image (camIndex: 0 front, 1 rear, 2 left, 3 right) and
 * writes the marker points into the camera record. `regions` is used by
 * MARKER_TRIANGLE_REGION only. MARKER_SQUARE is kxDetectMarker with the size
 * given to Init and camIndex as its camType. MARKER_TRIANGLE_CAMERA prints the camera's
 * parameters to standard output, writes its status words (detectStatus,
 * cameraDetectState) and, when both of the camera's markers are found, six
 * image points (left-half marker first); one such detection runs at a time in
 * the process, concurrent calls wait. */
KX_API int kxMultiMarkerApply(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions,
                              KxCameraParam* camera, int camIndex);

/* Frees the object *handleAddress and sets *handleAddress to null. 0 (also
 * for a null address or a null handle), -1 for a handle of another family. */
KX_API int kxMultiMarkerRelease(KxHandle** handleAddress);

/* ---------------------------------------------------------------------------
 * Square-marker detector (also multi-marker type MARKER_SQUARE).
 *
 * Finds light square markers carrying the dark cell pattern in fixed regions
 * of a camera image (rows 100 to the bottom) chosen by camType:
 *   0, 1 (front, rear): the left and the right image half;
 *   2, 3 (left, right): columns 0..249, the last 250 columns and, third, the
 *         middle 300 columns;
 *   any other value: no region.
 * A region that does not lie wholly inside the image finds nothing. The
 * marker found in region r (1, 2, 3) is written as four corners (top-left,
 * top-right, bottom-right, bottom-left, refined to sub-pixel precision) into
 * imagePoints 4(r - 1) .. 4(r - 1) + 3, and pointCount becomes 4r; points of a
 * region without a marker stay 0 (imagePoints 0 to 9 are cleared first).
 *
 * image: 3 bytes per pixel (blue, green, red), top row first, rows padded to a
 * multiple of 4 bytes, width x height. The camera record must carry the lens
 * model. Returns 0 when the first two regions hold a marker each (the third
 * never changes the result), -1 otherwise, -2 when memory runs out or the
 * width or height is not positive or the padded image would exceed
 * INT32_MAX bytes (record unchanged), -5 for a null image or camera.
 * ------------------------------------------------------------------------- */
KX_API int kxDetectMarker(int width, int height, const uint8_t* image, KxCameraParam* camera, int camType);

#endif /* KXMARKER_H */
