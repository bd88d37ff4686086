/*
 * synth_rig.h - a synthetic four-camera surround-view rig with known truth.
 *
 * Renders what four fisheye cameras on a car see of four dark equilateral
 * triangle markers lying on light, textured ground, and gives everything a
 * test needs to check detection and calibration against: the camera records,
 * the true poses, the world corners of every marker and their true image
 * positions.
 *
 * The generator is deliberately independent of the libraries: it projects and
 * renders with its own double-precision lens and pose code and never calls a
 * core function. It only shares the camera record's layout (kxcore.h), which
 * is what it fills in.
 *
 * Frames and conventions
 * ----------------------
 * Ground frame (millimetres), the local frame of the camera record, with the
 * world origin fields at 0 so that world = local:
 *   - origin: the middle of the car on the ground;
 *   - X to the car's right, Y towards the car's rear, Z down (into the ground),
 *     so the ground is Z = 0 and a camera above it has a negative Z
 *     (CamHeight < 0). Seen from above with X to the right, the car's front
 *     points up, like a top view.
 * Camera frame: x to the right in the image, y downwards, z along the optical
 *   axis.
 * Pose (the record's convention): position (CamTransX, CamTransY, CamHeight)
 *   and angles TiltAngle, PanAngle, RotateAngle in degrees. With
 *   t = -Tilt, p = -Pan, r = -Rotate the rotation from the ground frame to the
 *   camera frame is R = Rx(t) * Ry(p) * Rz(r), i.e.
 *     row 0: cos p cos r,                    -cos p sin r,                    sin p
 *     row 1: cos t sin r + sin t sin p cos r, cos t cos r - sin t sin p sin r, -sin t cos p
 *     row 2: sin t sin r - cos t sin p cos r, sin t cos r + cos t sin p sin r,  cos t cos p
 *   and a ground point G is seen at R * (G - C). All angles 0 looks straight
 *   down with the image x along X and the image y along Y. Tilt raises the
 *   optical axis towards the horizon (90 = horizontal), Rotate turns the
 *   camera about the vertical: front 0, rear 180, left -90, right 90
 *   (compare rotations modulo 360: 180 and -180 are the same pose).
 * Lens: rho(theta) = k0 t + k1 t^3 + k2 t^5 + k3 t^7 (mm on the sensor,
 *   k4 = 0, i.e. OpenCV's fisheye model with fx = k0 mu, fy = k0 mv,
 *   D = (k1/k0, k2/k0, k3/k0, 0)); d is fitted so that d(rho(theta)) = theta.
 *   Pixel centres are at integer coordinates.
 *
 * Layout: markers 0..3 (600 mm sides) lie near the front-left, front-right,
 * rear-right and rear-left corners of the car. Each camera sees two of them,
 * one in each image half (camera: left half, right half): front: 0, 1;
 * rear: 2, 3; left: 3, 0; right: 1, 2. Their places and turns are chosen so
 * that every marker lies below the horizon, outside the centre band and in
 * its half, and passes the triangle detector's shape tests in both views with
 * a margin of several degrees of turn.
 *
 * Scene: dark grey textured ground (asphalt-like) under a bright sky, which
 * is the brightest thing in every view. The ground must stay dark relative to
 * the brightest pixel: the triangle detector scales the image by its
 * brightest pixel, and the side cameras' filter saturates ground brighter than
 * about a third of it, which would cut off the thin tips of far markers. The
 * texture is fine grain over a gentle large-scale variation; a smooth ground
 * with only a gradient makes threshold artefacts no real ground has.
 *
 * Images are 1280 x 720, 3 bytes per pixel in the order blue, green, red, top
 * row first, rows of exactly 3 * 1280 bytes; anti-aliased by supersampling.
 * Everything is deterministic for a given set of options.
 */
#ifndef KX_SYNTH_RIG_H
#define KX_SYNTH_RIG_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kxcore.h"

namespace kxrig {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kCameras = 4;
constexpr int kMarkers = 4;

struct Pose {
    double x = 0, y = 0, z = 0;              /* camera centre, mm (z < 0 above ground) */
    double tilt = 0, pan = 0, rotate = 0;    /* degrees, record convention */
};

/* Cells of a square marker's 5 x 5 pattern, [row][column], true = dark. Row
 * 0 runs along the marker's top side as its own camera sees it. */
using SquarePattern = std::array<std::array<bool, 5>, 5>;

/* The pattern the square detector accepts, chosen so that turning it by a
 * quarter or a half turn, or mirroring it top to bottom or about a diagonal,
 * makes a pattern it refuses: dark (1, 0), (1, 1), (3, 3) and (4, 1). */
SquarePattern markerSquarePattern();

struct Options {
    uint32_t seed = 1;            /* drives jitter, texture and noise */
    double jitterDeg = 0.0;       /* each pose angle moves by up to +-this */
    double jitterMm = 0.0;        /* each camera coordinate moves by up to +-this */
    double noiseSigma = 0.0;      /* Gaussian pixel noise, grey levels */
    int supersample = 4;          /* samples per pixel and axis at marker edges */
    double textureAmplitude = 8.0;  /* grey levels of the ground's texture */
    std::array<bool, kMarkers> markerPresent{{true, true, true, true}};
    std::array<bool, kMarkers> markerHole{{false, false, false, false}};  /* a light hole in the middle */
    /* Right isosceles triangles (legs of the marker side) in place of the
     * equilateral ones, at the same places: the windowed detector's markers
     * when they carry the hole. */
    bool rightTriangles = false;
    std::array<bool, kCameras> render{{true, true, true, true}};  /* cameras whose image is made */
    /* Square markers in place of the triangles: each camera gets its own
     * light squares with the dark cell pattern, one in each search region of
     * the square detector (front and rear: the left and the right image
     * half; sides: the first and the last 250 columns), placed and turned
     * from the camera's nominal pose so that their top side runs along the
     * image rows. A camera shows only its own squares, so a square meant for
     * one camera never stands in another camera's region. */
    bool squareMarkers = false;
    bool squareMiddle = false;    /* side cameras also get one in their middle 300 columns */
    SquarePattern squarePattern = markerSquarePattern();
};

/* One square marker: corners top-left, top-right, bottom-right, bottom-left
 * as its camera sees them. */
struct SquareMarker {
    std::array<std::array<double, 2>, 4> world{};   /* mm */
    std::array<std::array<double, 2>, 4> image{};   /* true image positions, px */
};

/* One camera of the rig. */
struct Camera {
    KxCameraParam param{};        /* record: intrinsics, lens, limits, true pose; image and world
                                     points hold the truth: 0..2 left-half marker, 3..5 right-half */
    Pose pose;                    /* the true pose in double precision (same values as the record) */
    std::array<int, 2> markers{{-1, -1}};  /* marker id in the left and in the right image half */
    /* true image positions of the corners of markers[half], in the marker's world corner order */
    std::array<std::array<std::array<double, 2>, 3>, 2> corners{};
    std::vector<uint8_t> image;   /* kWidth * kHeight * 3 bytes, B G R, top row first */
    std::vector<SquareMarker> squares;  /* square mode: in the order of the detector's regions */
};

struct Rig {
    double markerSide = 0;        /* mm */
    std::array<std::array<std::array<double, 2>, 3>, kMarkers> markerCorners{};  /* world, mm */
    std::array<Camera, kCameras> cameras;
};

/* The nominal pose of camera `id` (0 front, 1 rear, 2 left, 3 right). */
Pose nominalPose(int id);

/* Builds and renders a rig. */
Rig makeRig(const Options& options = Options());

/* Rotation ground -> camera of a pose, row-major. */
std::array<double, 9> rotationOf(const Pose& pose);

/* Projects a ground point (X, Y, 0) into a camera's image with the rig's own
 * double-precision model. False when the point lies behind the camera. */
bool projectGround(const Camera& camera, double X, double Y, double* x, double* y);

/* Places a camera's square markers (square mode of makeRig). */
void placeSquares(Camera& camera, int id, bool middle);

/* The ground point seen through image point (x, y); false when the ray does
 * not meet the ground or lies outside the lens's range. */
bool groundOfPixel(const Camera& camera, double x, double y, double* X, double* Y);

/* 24-bit BMP of a B, G, R image given top row first (rows of 3 * width bytes);
 * written to a temporary file and renamed over the target. */
bool writeBmp(const std::string& path, int width, int height, const uint8_t* bgrTopFirst);

/* Writes the rig into a folder: camera0.bmp .. camera3.bmp, camera0.txt ..
 * camera3.txt (record fields, true pose, corners) and markers.txt. False
 * when a file could not be written; `failure`, when given, then says why
 * the first of them was not (as kxp::saveErrorText). */
bool writeRig(const Rig& rig, const std::string& folder, std::string* failure = nullptr);

}  // namespace kxrig

#endif
