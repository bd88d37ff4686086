// The bowl views (multi-view types 1 and 2): the surroundings of the car as
// a virtual pinhole camera (camera record 4) sees them, with the four camera
// pictures laid onto a bowl of a flat floor rising into an elliptic wall.
// Internal to the view library.
#ifndef KXVIEW_BOWL_VIEW_H
#define KXVIEW_BOWL_VIEW_H

#include <array>
#include <cstdint>
#include <vector>

#include "kxview.h"
#include "top_view_2d.h"

namespace kx {

/* Rings 0..50 of 61 points (point 60 repeats point 0): rings 0..30 the wall
 * from the rim down to the floor's ellipse, 31..50 the floor shrinking to
 * its centre. */
constexpr int kBowlRings = 51;
constexpr int kBowlRingPoints = 61;
constexpr int kBowlVertices = kBowlRings * kBowlRingPoints;

/* A mesh vertex: ground point (z negative above the ground), its pinhole
 * position in the real camera being rasterised, and in the virtual camera. */
struct BowlVertex {
    float x, y, z;
    float realU, realV;
    float virtualU, virtualV;
};

/* Tables, weights and pictures are held in the slot order of the 2-D top
 * view: front, left, right, rear. */
struct KxBowlContext {
    int type = 1;
    // True after an Init that built the view; Apply, every reader of the
    // tables or mask, SetImage and AdjustCameraPose refuse until then, and
    // after a refused Init.
    bool ready = false;
    float** weight[TOPVIEW_SLOTS] = {};   // height rows of width floats: 0..1, -1 unseen
    float** lut[TOPVIEW_SLOTS] = {};      // height rows of 2 * width floats
    KxImage* carLayer = nullptr;
    KxImage* mask = nullptr;
    KxImage* warped[TOPVIEW_SLOTS] = {};
    KxImage* cameraImage = nullptr;       // camera record 0's size at Init: the size of every camera picture
    uint32_t flags = 0;
    float meshCenterX = 0.0f;
    float meshCenterY = 0.0f;
    int carWidth = 0;
    int carLength = 0;
    std::vector<BowlVertex> mesh;
    float bowl[4] = {};
    float frontFov = 0.0f;
    float rearFov = 0.0f;
    float blendWidth = 0.0f;
    int width = 0;                        // output size (that of the mask)
    int height = 0;
};

/* The bowl's ground points around (centerX, centerY), pinhole positions 0. */
void buildBowlMesh(std::vector<BowlVertex>& mesh, float centerX, float centerY, const float (&bowl)[4]);

/* Pose matrix [R | R t] of a camera record (angles negated, radians). */
struct PinholePose {
    float m[3][4];
    float mu, mv, cx, cy;
};
PinholePose pinholePoseOf(const KxCameraParam& camera);

/* Camera-frame depth and pinhole position of ground point (x, y, z). */
float pinholeDepth(const PinholePose& pose, float x, float y, float z);
void pinholePosition(const PinholePose& pose, float x, float y, float z, float* u, float* v);

/* Fills one camera's table and field-of-view weights (width x height) by
 * rasterising the mesh's quads seen by the real camera and the virtual one.
 * fovLimit and band in radians; imageWidth x imageHeight bounds the camera
 * positions. */
void rasteriseBowlTable(std::vector<BowlVertex>& mesh, const KxCameraParam& real, const KxCameraParam& virtualCamera,
                        float fovLimit, float band, int imageWidth, int imageHeight, float** lut, float** weight,
                        int width, int height);

/* Mask construction at the end of Init, by type (bowl_mask.cpp). */
struct CarCorners {
    int ax, ay, bx, by, cx, cy, dx, dy;
};
CarCorners carCornersOf(const KxBowlContext& ctx, const KxCameraParam& virtualCamera);
void buildBowlMask(KxBowlContext& ctx, const CarCorners& car);
void layCarLayer(KxBowlContext& ctx);

/* Slots of types 1 and 2 (kBowlView1Ops, kBowlView2Ops). */
KxHandle* bowlCreate(int type);
int bowlInit(KxHandle* handle, KxMultiviewParam* view);
int bowlApply(KxHandle* handle, const uint8_t* front, const uint8_t* left, const uint8_t* right, const uint8_t* rear,
              uint8_t* out);
int bowlGetLUTLen(KxHandle* handle, int* length);
int bowlGetLUT(KxHandle* handle, uint8_t* dst, int length, int cameraId);
int bowlSaveLUT(KxHandle* handle, const char* path, int cameraId);
int bowlGetMaskLen(KxHandle* handle, int* length, int format);
int bowlGetMask(KxHandle* handle, uint8_t* dst, int length, int format);
int bowlSetImage(KxHandle* handle, KxMultiviewParam* view, int width, int height, const uint8_t* pixels, int mode,
                 int x, int y, int rectWidth, int rectHeight);
int bowlSaveImage(KxHandle* handle, const char* path);
int bowlAdjustCameraPose(KxHandle* handle, KxMultiviewParam* view, const float delta[6], int cameraId);
int bowlRelease(KxHandle** handle);

}  // namespace kx

#endif
