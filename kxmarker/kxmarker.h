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
 * layout when the width is a multiple of 4) and at most 1280 x 720 pixels.
 *
 * Return codes: 0 the type's markers were found; -1 bad handle, empty slot,
 * missing context or nothing found; -2 allocation failure; -5 a required
 * pointer is null; -9 the type has no detector.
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
 * buffers of MARKER_TRIANGLE_REGION cannot be allocated. */
KX_API int kxMultiMarkerInit(KxHandle* h, int width, int height, int reserved, int type);

/* Searches one camera image (camIndex: 0 front, 1 rear, 2 left, 3 right) and
 * writes the marker points into the camera record. `regions` is used by
 * MARKER_TRIANGLE_REGION only. MARKER_TRIANGLE_CAMERA prints the camera's
 * parameters to standard output, writes its status words (detectStatus,
 * cameraDetectState) and, when both of the camera's markers are found, six
 * image points (left-half marker first); one such detection runs at a time in
 * the process, concurrent calls wait. */
KX_API int kxMultiMarkerApply(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions,
                              KxCameraParam* camera, int camIndex);

/* Frees the object *handleAddress and sets *handleAddress to null. 0 (also
 * for a null address or a null handle), -1 for a handle of another family. */
KX_API int kxMultiMarkerRelease(KxHandle** handleAddress);

#endif /* KXMARKER_H */
