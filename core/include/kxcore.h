/*
 * kxcore.h - camera-geometry core shared by the marker-detection, calibration
 * and view-synthesis libraries.
 *
 * Every function declared with KX_API is exported, under the same name, by
 * each of the three shared libraries (each carries its own copy of the core).
 * Records are plain structures owned by the caller; the libraries read them
 * and write their results into them in place.
 */
#ifndef KXCORE_H
#define KXCORE_H

#include <stdint.h>

#ifdef __cplusplus
#define KX_EXTERN_C extern "C"
#else
#define KX_EXTERN_C
#endif

#define KX_API KX_EXTERN_C __attribute__((visibility("default")))

/* ---------------------------------------------------------------------------
 * Return codes common to the libraries.
 * ------------------------------------------------------------------------- */
enum {
    KX_OK = 0,
    /* Refused for the object or for a value: a null handle or one of another
     * family, an empty slot, an object without a context or not ready (no
     * Init has built it since Create or since a refused Init), a value the
     * call cannot work from (out of its range, or not a finite number), or
     * nothing found. */
    KX_ERR_HANDLE = -1,
    /* Refused for a size the call cannot hold (a view or picture size it
     * does not take, such as one a view's Init refuses, before anything is
     * allocated), or memory ran out. */
    KX_ERR_ALLOC = -2,
    KX_ERR_NULL = -5,       /* a required pointer (record, camera set, buffer) is null */
    KX_ERR_NOT_IMPL = -9    /* operation not available for this type */
};

/* ---------------------------------------------------------------------------
 * Camera record.
 * ------------------------------------------------------------------------- */
enum {
    CAMERA_FRONT = 0,
    CAMERA_REAR = 1,
    CAMERA_LEFT = 2,
    CAMERA_RIGHT = 3,
    CAMERA_VIRTUAL = 4
};

#define KX_CAMERA_COUNT 5       /* records in a camera set */
#define KX_MAX_POINTS 20        /* image / world points per camera */

/* The system's largest frame: the display unit shows nothing larger, and the
 * cameras deliver nothing larger. The record-driven marker detector's
 * working planes and the single view's mask code hold one byte per pixel of
 * it, and the calibration tool takes camera pictures of at most its pixel
 * count and renders into buffers of its 3-byte pixels. */
#define KX_FRAME_MAX_WIDTH 1280
#define KX_FRAME_MAX_HEIGHT 720
#define KX_FRAME_MAX_PIXELS (KX_FRAME_MAX_WIDTH * KX_FRAME_MAX_HEIGHT)

/* Calibration marker patterns (markerType). 5 is treated as 0. */
enum {
    EQUILATERAL_TRIANGLE = 0,
    RIGHT_TRIANGLE = 1,
    SQUARE = 2,
    GRID = 3,
    POINT_PAIRS = 4
};

/*
 * One fisheye camera. Image coordinates are pixels (origin top left, y down);
 * world coordinates are millimetres on the ground plane Z = 0, world = local +
 * worldOrigin; a camera above the ground has a negative CamHeight; angles are
 * degrees; the lens polynomials work in radians and millimetres on the sensor.
 */
typedef struct KxCameraParam {
    int32_t camIndex;           /* camera id 0..3 */
    float f;                    /* focal length, mm */
    float mu;                   /* horizontal sensor scale, px per mm */
    float mv;                   /* vertical sensor scale, px per mm */
    float cx;                   /* principal point x, px */
    float cy;                   /* principal point y, px */
    float k[5];                 /* rho(theta) = k0 t + k1 t^3 + k2 t^5 + k3 t^7 + k4 t^9 (mm) */
    float d[9];                 /* theta(r) = d0 + d1 r + ... + d8 r^8 (rad, r in mm) */
    int32_t ssize_width;        /* camera image width, px */
    int32_t ssize_height;       /* camera image height, px */
    int32_t offset_x;           /* carried from the configuration */
    int32_t offset_y;
    float CamTransX;            /* camera position in the local ground frame, mm */
    float CamTransY;
    float CamHeight;            /* negative above the ground */
    float TiltAngle;            /* deg */
    float RotateAngle;          /* deg, about the optical axis */
    float PanAngle;             /* deg */
    float worldOriginX;         /* local frame origin in the world frame, mm */
    float worldOriginY;
    int32_t markerType;         /* EQUILATERAL_TRIANGLE .. POINT_PAIRS */
    int32_t markerLength;       /* marker side (grid spacing for GRID), mm */
    int32_t pointCount;         /* valid entries of imagePoints / worldPoints, 0..20 */
    float imagePoints[KX_MAX_POINTS][2];   /* px; (-1, -1) = not found */
    float worldPoints[KX_MAX_POINTS][2];   /* mm, world frame */
    int32_t calibValid;         /* 1 if the point count fits the marker pattern */
    int32_t gridColumns;
    int32_t gridRows;
    /* Detection limits and status of the record-driven marker detector. */
    float validAngleH;          /* deg, [0, 90) */
    float validAngleUp;         /* deg, [0, 90) */
    float validAngleDown;       /* deg, [0, 90) */
    float sectorAngle;          /* deg, [0, 90) */
    float centerBandHalfWidth;  /* px, 0..640 when truncated */
    int32_t marginTop;          /* px, 0..360 */
    int32_t marginBottom;       /* px, non-zero */
    int32_t marginSide;         /* px, 0..320 */
    float detectLimitA;         /* at most 10000 */
    float detectLimitB;         /* at most 1000 */
    int32_t detectStatus;       /* 1 testing, 2 parameters hold, 17 they do not */
    int32_t cameraDetectState[4];  /* per camera id: 1 started, 2 both, 3 right only, 4 left only, 5 none */
} KxCameraParam;

/* Five camera records in id order; functions take a pointer to record 0. */
typedef KxCameraParam KxCameraSet[KX_CAMERA_COUNT];

/* ---------------------------------------------------------------------------
 * Library object handle (the object convention of all four families).
 * ------------------------------------------------------------------------- */
typedef struct KxHandle {
    const void* ops;            /* the operations table of the handle's type */
    void* context;              /* implementation record; null if it could not be made */
} KxHandle;

typedef struct KxRect {
    int32_t x, y, width, height;
} KxRect;

typedef struct KxMarkerRegions {
    KxRect region[2];
} KxMarkerRegions;

/* ---------------------------------------------------------------------------
 * Matrices: a row-pointer array of floats.
 * ------------------------------------------------------------------------- */
typedef struct KxMat {
    float** values;             /* rows pointers, each to cols floats */
    int32_t rows;
    int32_t cols;
} KxMat;

/* ---------------------------------------------------------------------------
 * Image record: one separately allocated row per image row.
 * ------------------------------------------------------------------------- */
typedef struct KxImage {
    int32_t headerSize;         /* 32 */
    int32_t channels;           /* 1, 3 (B, G, R) or 4 */
    int32_t width;
    int32_t height;
    int32_t stride;             /* width * channels rounded up to a multiple of 4 */
    int32_t imageSize;          /* stride * height */
    uint8_t** rowData;          /* height rows of stride bytes, top row first */
} KxImage;

/* ---------------------------------------------------------------------------
 * Single-view record (one camera's picture as the display unit shows it).
 * ------------------------------------------------------------------------- */
enum {
    VIEW_FRONT = 0,
    VIEW_FRONT_FULL = 1,
    VIEW_REAR = 2,
    VIEW_REAR_FULL = 3,
    VIEW_LEFT = 4,
    VIEW_LEFT_FRONT = 5,
    VIEW_LEFT_REAR = 6,
    VIEW_RIGHT = 7,
    VIEW_RIGHT_FRONT = 8,
    VIEW_RIGHT_REAR = 9,
    VIEW_FRONT_CORNER = 10,
    VIEW_REAR_CORNER = 11
};
#define KX_SINGLE_VIEW_COUNT 12

/* View flags (flags of single views; the multi views share the low bits). */
#define VIEW_FLAG_BILINEAR       0x1u
#define VIEW_FLAG_BICUBIC        0x2u
#define VIEW_FLAG_LENS           0x20u
#define VIEW_FLAG_ANGLE_MAP      0x40u
#define VIEW_FLAG_MIRROR_Y       0x100u
#define VIEW_FLAG_MIRROR_X       0x200u
#define VIEW_FLAG_CAR_RECT       0x400u
#define VIEW_FLAG_ROTATE_CW      0x800u
#define VIEW_FLAG_SPLIT          0x1000u
#define VIEW_FLAG_PGS            0x2000u
#define VIEW_FLAG_OVERLAY        0x4000u
#define VIEW_FLAG_ROTATE_CCW     0x8000u
#define VIEW_FLAG_SPLIT_CENTER   0x10000u
#define VIEW_FLAG_SPLIT_VERTICAL 0x20000u
#define VIEW_FLAG_BLEND_TINT     0x40000u

typedef struct KxSingleviewParam {
    int32_t viewId;
    uint32_t flags;
    float projectionAngle;      /* rad */
    float perspectiveX;         /* deg */
    float perspectiveY;         /* deg */
    float offsetX;              /* px */
    float offsetY;              /* px */
    float rotation;             /* deg */
    float scaleX;
    float scaleY;
    float shearX;
    float shearY;
    float splitGap;             /* px */
    float overlayScale;         /* mm per overlay pixel; not in files */
    int32_t spare1;
    int32_t tread;              /* mm, used by the calibration tool only */
    int32_t carLength;          /* mm */
    int32_t rearOverhang;       /* mm */
    int32_t spare2;
    int32_t spare3;
    int32_t width;              /* view size, px */
    int32_t height;
    float centerX;              /* view centre, px */
    float centerY;
    char name[20];
    int32_t valid;
    KxCameraParam* camera;      /* the camera the view looks through */
} KxSingleviewParam;

/* ---------------------------------------------------------------------------
 * Fisheye lens model. A null pointer argument writes nothing (and gives an
 * angle of 0).
 * ------------------------------------------------------------------------- */

/* Incidence angle (degrees) of pixel (x, y). */
KX_API void kxGetFOV(const KxCameraParam* camera, float x, float y, float* angleDeg);

/* Pixel (pixel[0], pixel[1]) to the ideal plane at distance f; returns the
 * incidence angle in degrees. */
KX_API float kxFeatureUndistortion(const float* pixel, float* ideal, const KxCameraParam* camera);

/* Ideal plane point to pixel. */
KX_API void kxFeatureDistortion(const float* ideal, float* pixel, const KxCameraParam* camera);

/* ---------------------------------------------------------------------------
 * Matrix library. Dimension errors are printed to standard output and the
 * output is left unchanged. A null matrix, row array or argument pointer
 * makes an operation return without doing anything.
 * ------------------------------------------------------------------------- */

/* A 2-D array (see "2-D byte arrays" below) of `rows` rows of `cols` floats
 * (undefined); null when a count is negative, the array would exceed its
 * bound or memory runs out. Released by free() of the returned pointer alone
 * (its rows share that allocation), or by kxReleaseMat with the matrix that
 * holds it. */
KX_API float** kxAllocFloat2D(int32_t cols, int32_t rows);
/* Frees the matrix *mat points to; the caller's pointer is left as it was. */
KX_API void kxReleaseMat(KxMat** mat);
KX_API void kxSetIdentityMat(KxMat* mat, float value);
/* C = A * B (result in the middle). */
KX_API void kxMultiplyMat(const KxMat* a, KxMat* c, const KxMat* b);
KX_API void kxTransposeMat(KxMat* result, const KxMat* source);
KX_API void kxInverseMat(KxMat* result, const KxMat* source);
/* Crout LU decomposition with scaled partial pivoting of the n x n rows a into lu. */
KX_API void kxDecomposeLU(float** lu, float* const* a, int32_t n, int32_t* pivot, float* sign);
/* Solves A x = b in place with a decomposition from kxDecomposeLU. */
KX_API void kxSolveLU(float* b, float* const* lu, int32_t n, const int32_t* pivot);

/* ---------------------------------------------------------------------------
 * Images, 2-D byte arrays and BMP output.
 *
 * A 2-D array (an image's rowData included) is one allocation: its row
 * pointers, then the rows one after the other. It has at most
 * KX_FRAME_MAX_PIXELS rows (a frame's pixels in one column, the tallest
 * picture of the system) and takes at most INT32_MAX bytes, the row pointers
 * counted: a picture of one column and many rows is mostly row pointers.
 * ------------------------------------------------------------------------- */
KX_API KxImage* kxInitImageHeader(KxImage* image, int32_t channels, int32_t width, int32_t height);
/* A zeroed image, or null when a side is not positive, the padded rows would
 * exceed INT32_MAX bytes, its 2-D array would exceed its bound or memory runs
 * out. */
KX_API KxImage* kxCreateImage(int32_t channels, int32_t width, int32_t height);
/* Frees an image from kxCreateImage, its rows with it. */
KX_API void kxReleaseImage(KxImage** image);
/* A 2-D array of `rows` rows of `rowBytes` bytes (undefined); null when a
 * count is negative, the array would exceed its bound or memory runs out. */
KX_API uint8_t** kxAlloc2D(int32_t rowBytes, int32_t rows);
KX_API void kxCopy2D(int32_t rows, uint8_t* const* src, uint8_t** dst, int32_t rowBytes);
KX_API void kxClear2D(int32_t rowBytes, int32_t rows, uint8_t** data);
/* Frees an array from kxAlloc2D, its rows with it (they share its
 * allocation). A row table put together by the caller is the caller's to
 * free. */
KX_API void kxFree2D(int32_t rows, uint8_t** data);
/* Complete BMP file in a buffer the caller frees with free(); size in *size.
 * Null for a picture without a column or a row. */
KX_API uint8_t* kxImageToBmp(const KxImage* image, int32_t* size);

/* ---------------------------------------------------------------------------
 * Ground projection.
 *
 * The pose fields place the camera in the local ground frame (world = local +
 * worldOrigin). The rotation from that frame to the camera frame (x right, y
 * down in the image, z along the optical axis) is Rx(-Tilt) Ry(-Pan)
 * Rz(-Rotate). None of the matrices contains the lens.
 * A point of (-1, -1) marks a point that was not found; it comes out of every
 * projection as (-1, -1).
 * ------------------------------------------------------------------------- */
typedef struct KxPoint2f {
    float x, y;
} KxPoint2f;

typedef struct KxPoint3f {
    float x, y, z;
} KxPoint3f;

/* Ground projection P (3 x 3): rotation columns 0 and 1, translation -R C.
 * Maps a local ground point (X, Y, 1) to the camera frame. Does nothing unless
 * the matrix is 3 x 3. */
KX_API void kxGetProjection3x3(KxMat* projection, const KxCameraParam* camera);
/* Full projection [R | -R C] (3 x 4); does nothing unless the matrix is 3 x 4. */
KX_API void kxGetProjection3x4(KxMat* projection, const KxCameraParam* camera);
/* [R | -R (CamTransX - worldOriginX, CamTransY - worldOriginY, CamHeight)];
 * does nothing unless the matrix is 3 x 4. */
KX_API void kxGetProjectionW3x4(KxMat* projection, const KxCameraParam* camera);
/* Ground point (world frame, z = 0) seen at pixel (x, y). imageToGround is
 * P^-1 diag(1/f, 1/f, 1), mapping ideal plane points to the local ground.
 * A missing camera or a matrix that is not 3 x 3 gives (-1, -1, 0). */
KX_API KxPoint3f kxImageToWorld(float x, float y, const KxCameraParam* camera, const KxMat* imageToGround);
/* The same for pixel (pixel[0], pixel[1]), as a pair. */
KX_API KxPoint2f kxImageToWorldXY(const float* pixel, const KxCameraParam* camera, const KxMat* imageToGround);
/* Pixel of ground point (x, y); groundToPlane (3 x 3) maps (x, y, 1) to ideal
 * plane millimetres, e.g. diag(f, f, 1) P; depthOffset is added to its third
 * component. A missing camera or a matrix that is not 3 x 3 gives (-1, -1). */
KX_API KxPoint2f kxWorldToImage(const KxCameraParam* camera, float x, float y, float depthOffset,
                                const KxMat* groundToPlane);
/* Projects n local ground points (x, y pairs) into n pixels. */
KX_API void kxWorldToImage2D(const KxCameraParam* camera, const float* ground, float* pixels, int32_t n);
/* Recomputes the camera's first n (at most 20) worldPoints from its
 * imagePoints through its pose. The two point arguments are not used. */
KX_API void kxConvertImage2World(KxCameraParam* camera, const float* unusedImagePoints,
                                 const float* unusedWorldPoints, int32_t n);
/* Ground point of a viewing ray (a, b, c) of a camera at `height`, tilted by
 * `tilt` and turned by `azimuth` (both radians); (0, 0, 0) when the ray does
 * not reach the ground. */
KX_API KxPoint3f kxRayToGround(KxPoint3f ray, float height, float tilt, float azimuth);


/* ---------------------------------------------------------------------------
 * Homographies. A homography is a 3 x 3 matrix acting on homogeneous points;
 * point lists are arrays of (x, y) float pairs.
 * ------------------------------------------------------------------------- */

/* H (3 x 3) mapping each of the n source points to its destination point,
 * by the normalised direct linear transformation (least squares for n > 4).
 * With fewer than 4 pairs or a missing array H is left untouched. */
KX_API void kxGetHomography2D(const float* src, const float* dst, int32_t n, KxMat* homography);
/* dst = H applied to src; a zero third component counts as 1. */
KX_API void kxHomographyTransform(const float* src, float* dst, const KxMat* homography);
/* Homography between the camera's undistorted image points (ideal plane, mm)
 * and its ground points in the local frame: image to ground when `toGround`
 * is non-zero, ground to image when it is 0. Uses the first pointCount (at
 * most 20) pairs, leaving out image points that were not found; with fewer
 * than 4 such pairs H is left untouched. */
KX_API void kxGetHomography(KxMat* homography, const KxCameraParam* camera, int32_t toGround);
/* Affine map (third row 0, 0, 1) from the n source to the n destination
 * points; needs n >= 3, else H is left untouched. */
KX_API void kxGetHomography2D3P(const float* src, const float* dst, int32_t n, KxMat* homography);


/* ---------------------------------------------------------------------------
 * Camera pose from a homography.
 * ------------------------------------------------------------------------- */

/* Computes the camera's pose (CamTransX, CamTransY, CamHeight, TiltAngle,
 * PanAngle, RotateAngle, local frame) from its own marker points. With fewer
 * than 4 usable pairs no homography is formed and the pose is left as it was. */
KX_API void kxGetCameraPos(KxCameraParam* camera);
/* Pose from a homography H (ground to ideal plane) and focal length f: camera
 * centre x, y, z (mm, z negative above the ground) and tilt, pan, rotate
 * (degrees; pan before rotate). A null pointer leaves that value unwritten. */
KX_API void kxGetCameraPosition(const KxMat* homography, float f, float* x, float* y, float* z, float* tilt,
                                float* pan, float* rotate);


/* ---------------------------------------------------------------------------
 * Camera pose adjustment. Coordinate searches that keep a step only while it
 * lowers the shape error between the camera's image points projected to the
 * ground and its world points (both centred on their means, so a horizontal
 * shift of the camera does not change it). Each writes its result into the
 * record and returns the final error; a record without pairs has error 0.
 * ------------------------------------------------------------------------- */

/* Searches CamTransX, CamTransY and CamHeight in 1 mm steps. */
KX_API float kxAdjustCameraPosition(KxCameraParam* camera);
/* Searches PanAngle in steps of 1, 0.1 and 0.01 degrees. */
KX_API float kxAdjustCameraPanAngle(KxCameraParam* camera);
/* The same search as kxAdjustCameraPanAngle; TiltAngle and RotateAngle are
 * written back unchanged. */
KX_API float kxAdjustCameraAngle(KxCameraParam* camera);


/* ---------------------------------------------------------------------------
 * View-mode lookup tables.
 *
 * A table is `height` row pointers of the view, each to 2 * `width` floats
 * (allocated by the caller); entry (row, col) is the source position (x, y)
 * of that view pixel, or (-1, -1) when there is none.
 * ------------------------------------------------------------------------- */

/* Fills the view's table with positions in the camera image of
 * camWidth x camHeight pixels (every view flag applies). Nothing happens
 * without a table, a view or its camera. */
KX_API void kxGetviewModeLUT(int32_t camWidth, int32_t camHeight, float** lut, const KxSingleviewParam* view);

/* Fills the view's table with positions in an overlay picture of
 * overlayWidth x overlayHeight pixels: the ground point each view pixel sees
 * (local ground frame, `overlayScale` mm per overlay pixel, ground (0, 0) at
 * the picture's centre); (-1, -1) where the ray misses the ground or the
 * picture. */
KX_API void kxGetOverlayLUT(int32_t overlayWidth, int32_t overlayHeight, float** lut, const KxSingleviewParam* view);

/* Maps camera pixel cameraPoint[0..1] into the view (viewPoint[0..1]):
 * the inverse of the camera table for views without split flags. */
KX_API void kxGetViewModePoint(const float* cameraPoint, float* viewPoint, const KxSingleviewParam* view);


/* ---------------------------------------------------------------------------
 * Remapping and resizing.
 *
 * `lut` has one row of 2 * dst->width floats per destination row; entry
 * (row, col) is the source position (x, y) of that pixel, any position outside
 * the source (such as (-1, -1)) for none. Interpolation: VIEW_FLAG_BICUBIC,
 * else VIEW_FLAG_BILINEAR, else nearest; other flag bits are ignored. Source
 * and destination must have the same channel count.
 * Results: 0; -5 for a missing image, rows or table; -1 when the channel
 * counts differ (nothing is written); -2 when a work table cannot be had.
 * ------------------------------------------------------------------------- */

/* Fills dst through lut. `fill` (one byte per channel, may be null) goes to
 * pixels whose position is outside the source; without it they keep their
 * bytes. */
KX_API int32_t kxRemap(const KxImage* src, KxImage* dst, float* const* lut, uint32_t flags,
                       const uint8_t* fill);

/* With VIEW_FLAG_BILINEAR: bilinear that keeps the key colour (one byte per
 * channel, required) from bleeding into its neighbours, key outside.
 * Otherwise nearest with the key as fill colour (may then be null). */
KX_API int32_t kxRemapAlpha(const KxImage* src, KxImage* dst, float* const* lut, uint32_t flags,
                            const uint8_t* key);

/* Scales src onto dst about the centres; positions outside the kernel's reach
 * stay 0. Same size: a copy when the layouts agree, otherwise nothing; a
 * dst without columns or rows: nothing (0). */
KX_API int32_t kxResizeKxImage(const KxImage* src, KxImage* dst, uint32_t flags);


#endif /* KXCORE_H */
