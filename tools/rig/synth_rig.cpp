#include "synth_rig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <opencv2/core.hpp>

#include "file_io.h"
#include "little_endian.h"

namespace kxrig {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

/* Lens shared by the four cameras (only the principal points differ). */
/* The record stores floats: the rig's lens is exactly what the record says. */
constexpr double kLensK[4] = {double(1.1f), double(-0.035f), double(0.004f), double(-0.0006f)};
constexpr double kFocal = 1.1;
constexpr double kScale = 362.0;      /* px per mm: the image's side edge lies ~100 deg off axis */
constexpr double kMaxTheta = 2.2;     /* rad; beyond it the lens shows nothing (black) */
constexpr double kFitTheta = 1.85;    /* rad; range over which d inverts k */

constexpr double kMarkerSide = 600.0;

/* Marker centres and the direction of their first corner (degrees, in the
 * ground plane from +X towards +Y): front-left, front-right, rear-right,
 * rear-left. */
struct MarkerPlace {
    double x, y, orientation;
};
constexpr MarkerPlace kMarkerPlaces[kMarkers] = {
    {-1700.0, -2600.0, 18.0},
    {1700.0, -2600.0, 32.0},
    {1700.0, 2600.0, 82.0},
    {-1700.0, 2600.0, 93.0},
};

/* Which marker each camera sees in its left and right image half. */
constexpr int kSeen[kCameras][2] = {{0, 1}, {2, 3}, {3, 0}, {1, 2}};

/* Small principal-point offsets, so that no code may assume the image centre. */
constexpr double kPrincipal[kCameras][2] = {
    {641.5, 362.25}, {638.75, 358.5}, {640.25, 361.0}, {642.0, 359.25}};

double lensRho(double theta)
{
    const double t2 = theta * theta;
    return theta * (kLensK[0] + t2 * (kLensK[1] + t2 * (kLensK[2] + t2 * kLensK[3])));
}

double lensRhoSlope(double theta)
{
    const double t2 = theta * theta;
    return kLensK[0] + t2 * (3 * kLensK[1] + t2 * (5 * kLensK[2] + t2 * 7 * kLensK[3]));
}

/* Inverse of rho by Newton's method; false beyond the lens's range. */
bool lensTheta(double rho, double* theta)
{
    if (rho >= lensRho(kMaxTheta))
        return false;
    double t = rho / kLensK[0];
    for (int i = 0; i < 30; ++i) {
        const double step = (lensRho(t) - rho) / lensRhoSlope(t);
        t -= step;
        if (std::fabs(step) < 1e-13)
            break;
    }
    *theta = t;
    return t >= 0 && t < kMaxTheta;
}

/* d1..d8 (d0 = 0) so that d(rho(theta)) = theta, least squares. */
void fitInverse(float d[9])
{
    const int samples = 600;
    cv::Mat A(samples, 8, CV_64F), b(samples, 1, CV_64F);
    for (int i = 0; i < samples; ++i) {
        const double theta = kFitTheta * (i + 1) / samples;
        const double rho = lensRho(theta);
        double p = rho;
        for (int j = 0; j < 8; ++j, p *= rho)
            A.at<double>(i, j) = p;
        b.at<double>(i) = theta;
    }
    cv::Mat x;
    cv::solve(A, b, x, cv::DECOMP_SVD);
    d[0] = 0.0f;
    for (int j = 0; j < 8; ++j)
        d[j + 1] = static_cast<float>(x.at<double>(j));
}

/* Deterministic uniform numbers from a seeded Mersenne Twister (its output
 * sequence is fixed by the standard, unlike the distributions). */
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double uniform() { return (engine_() + 0.5) / 4294967296.0; }
    double symmetric(double amplitude) { return amplitude * (2.0 * uniform() - 1.0); }
    double gaussian()
    {
        const double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    std::mt19937 engine_;
};

uint32_t hash3(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

/* Smooth value noise in [-1, 1] on a lattice of `cell` millimetres. */
double valueNoise(double X, double Y, double cell, uint32_t seed)
{
    const double gx = X / cell, gy = Y / cell;
    const double fx = std::floor(gx), fy = std::floor(gy);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    double tx = gx - fx, ty = gy - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](int32_t a, int32_t b) { return hash3(a, b, seed) / 2147483647.5 - 1.0; };
    const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

struct Scene {
    const Rig* rig;
    const Options* options;
    uint32_t textureSeed;
    const Camera* camera;   /* the camera being rendered (its own squares) */
};

/* Light level of a square marker and of its dark cells. */
constexpr double kSquareLight = 205.0;
constexpr double kSquareDark = 35.0;

/* Colour of a square marker at (X, Y), or false when the point is outside. */
bool squareColour(const Scene& scene, double X, double Y, double out[3])
{
    for (const SquareMarker& sq : scene.camera->squares) {
        const auto& w = sq.world;
        const double ex[2] = {w[1][0] - w[0][0], w[1][1] - w[0][1]};
        const double ey[2] = {w[3][0] - w[0][0], w[3][1] - w[0][1]};
        const double px = X - w[0][0], py = Y - w[0][1];
        const double u = (px * ex[0] + py * ex[1]) / (ex[0] * ex[0] + ex[1] * ex[1]);
        const double v = (px * ey[0] + py * ey[1]) / (ey[0] * ey[0] + ey[1] * ey[1]);
        if (u < 0 || u >= 1 || v < 0 || v >= 1)
            continue;
        const int column = std::min(4, static_cast<int>(u * 5)), row = std::min(4, static_cast<int>(v * 5));
        const double level = scene.options->squarePattern[row][column] ? kSquareDark : kSquareLight;
        out[0] = level;
        out[1] = level + 2.0;
        out[2] = level - 2.0;
        return true;
    }
    return false;
}

/* Texture of the ground in [-1, 1], the grain of concrete over a gentle
 * variation of brightness; octaves finer than the pixel footprint fade out
 * instead of aliasing. */
double groundTexture(const Scene& scene, double X, double Y, double mmPerPixel)
{
    static const double cells[] = {2600.0, 700.0, 160.0, 45.0, 14.0};
    static const double weights[] = {0.05, 0.05, 0.1, 0.4, 0.5};
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double fade = std::clamp(1.5 - mmPerPixel / cells[i] * 1.5, 0.0, 1.0);
        if (fade > 0.0)
            sum += fade * weights[i] * valueNoise(X, Y, cells[i], scene.textureSeed + 17u * i);
    }
    return std::clamp(sum, -1.0, 1.0);
}

bool insideTriangle(const std::array<std::array<double, 2>, 3>& t, double X, double Y)
{
    bool positive = false, negative = false;
    for (int i = 0; i < 3; ++i) {
        const auto& a = t[i];
        const auto& b = t[(i + 1) % 3];
        const double c = (b[0] - a[0]) * (Y - a[1]) - (b[1] - a[1]) * (X - a[0]);
        positive |= c > 0;
        negative |= c < 0;
    }
    return !(positive && negative);
}

/* Colour (B, G, R as doubles) of the ground at (X, Y). */
void groundColour(const Scene& scene, double X, double Y, double mmPerPixel, double out[3])
{
    const double texture = groundTexture(scene, X, Y, mmPerPixel) * scene.options->textureAmplitude;
    if (scene.options->squareMarkers && squareColour(scene, X, Y, out)) {
        for (int k = 0; k < 3; ++k)
            out[k] += 0.25 * texture;
        return;
    }
    for (int m = 0; m < kMarkers; ++m) {
        if (scene.options->squareMarkers || !scene.options->markerPresent[m])
            continue;
        const auto& t = scene.rig->markerCorners[m];
        if (!insideTriangle(t, X, Y))
            continue;
        if (scene.options->markerHole[m]) {
            // A light triangle of half the size in the middle of the marker.
            const double cx = (t[0][0] + t[1][0] + t[2][0]) / 3, cy = (t[0][1] + t[1][1] + t[2][1]) / 3;
            std::array<std::array<double, 2>, 3> hole;
            for (int i = 0; i < 3; ++i)
                hole[i] = {cx + 0.5 * (t[i][0] - cx), cy + 0.5 * (t[i][1] - cy)};
            if (insideTriangle(hole, X, Y))
                break;
        }
        out[0] = 18.0 + 0.25 * texture;
        out[1] = 17.0 + 0.25 * texture;
        out[2] = 21.0 + 0.25 * texture;
        return;
    }
    out[0] = 62.0 + texture;
    out[1] = 68.0 + texture;
    out[2] = 74.0 + texture;
}

const double kSky[3] = {240.0, 228.0, 214.0};

struct Frame {
    std::array<double, 9> R;      /* ground -> camera */
    double C[3];
    double cx, cy, mu, mv;
};

Frame frameOf(const Camera& camera)
{
    Frame f;
    f.R = rotationOf(camera.pose);
    f.C[0] = camera.pose.x;
    f.C[1] = camera.pose.y;
    f.C[2] = camera.pose.z;
    f.cx = camera.param.cx;
    f.cy = camera.param.cy;
    f.mu = camera.param.mu;
    f.mv = camera.param.mv;
    return f;
}

/* Colour seen through image point (x, y). */
void sampleColour(const Scene& scene, const Frame& f, double x, double y, double out[3])
{
    const double a = (x - f.cx) / f.mu, b = (y - f.cy) / f.mv;
    const double rho = std::hypot(a, b);
    double theta = 0.0;
    if (!lensTheta(rho, &theta)) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    double dc[3];
    const double s = std::sin(theta);
    dc[0] = rho > 0 ? s * a / rho : 0.0;
    dc[1] = rho > 0 ? s * b / rho : 0.0;
    dc[2] = std::cos(theta);
    // Direction in the ground frame: R transposed.
    const auto& R = f.R;
    const double dx = R[0] * dc[0] + R[3] * dc[1] + R[6] * dc[2];
    const double dy = R[1] * dc[0] + R[4] * dc[1] + R[7] * dc[2];
    const double dz = R[2] * dc[0] + R[5] * dc[1] + R[8] * dc[2];
    if (dz <= 1e-3) {
        for (int i = 0; i < 3; ++i)
            out[i] = kSky[i];
        return;
    }
    const double t = -f.C[2] / dz;
    const double X = f.C[0] + t * dx, Y = f.C[1] + t * dy;
    // About 1/(k0 mu) radians per pixel, stretched by the grazing angle.
    const double mmPerPixel = t / (kLensK[0] * f.mu) / std::max(dz, 0.05);
    groundColour(scene, X, Y, mmPerPixel, out);
}

void renderCamera(const Scene& scene, Camera& camera, Random& noise)
{
    const Frame f = frameOf(camera);
    std::vector<double> acc(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            sampleColour(scene, f, x, y, &acc[(static_cast<size_t>(y) * kWidth + x) * 3]);

    // Supersample the pixels around each marker: their edges are what the
    // detector measures, so they get proper area coverage.
    const int n = std::max(1, scene.options->supersample);
    std::vector<std::vector<std::array<double, 2>>> outlines;
    if (scene.options->squareMarkers) {
        for (const SquareMarker& sq : camera.squares)
            outlines.emplace_back(sq.world.begin(), sq.world.end());
    } else {
        for (int m = 0; m < kMarkers; ++m)
            outlines.emplace_back(scene.rig->markerCorners[m].begin(), scene.rig->markerCorners[m].end());
    }
    for (const auto& t : outlines) {
        const int corners = static_cast<int>(t.size());
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        bool any = false;
        for (int e = 0; e < corners; ++e)
            for (int s = 0; s <= 64; ++s) {
                const double u = s / 64.0;
                const double X = t[e][0] + u * (t[(e + 1) % corners][0] - t[e][0]);
                const double Y = t[e][1] + u * (t[(e + 1) % corners][1] - t[e][1]);
                double px, py;
                if (!projectGround(camera, X, Y, &px, &py))
                    continue;
                any = true;
                x0 = std::min(x0, px), x1 = std::max(x1, px);
                y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
        if (!any)
            continue;
        const int xa = std::max(0, static_cast<int>(std::floor(x0)) - 3);
        const int xb = std::min(kWidth - 1, static_cast<int>(std::ceil(x1)) + 3);
        const int ya = std::max(0, static_cast<int>(std::floor(y0)) - 3);
        const int yb = std::min(kHeight - 1, static_cast<int>(std::ceil(y1)) + 3);
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x) {
                double sum[3] = {0, 0, 0};
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        double c[3];
                        sampleColour(scene, f, x - 0.5 + (i + 0.5) / n, y - 0.5 + (j + 0.5) / n, c);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += c[k];
                    }
                for (int k = 0; k < 3; ++k)
                    acc[(static_cast<size_t>(y) * kWidth + x) * 3 + k] = sum[k] / (n * n);
            }
    }

    camera.image.assign(acc.size(), 0);
    const double sigma = scene.options->noiseSigma;
    for (size_t i = 0; i < acc.size(); ++i) {
        double v = acc[i];
        if (sigma > 0)
            v += sigma * noise.gaussian();
        camera.image[i] = static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
    }
}

void fillRecord(Camera& camera, int id, const Rig& rig)
{
    KxCameraParam& p = camera.param;
    std::memset(&p, 0, sizeof(p));
    p.camIndex = id;
    p.f = static_cast<float>(kFocal);
    p.mu = static_cast<float>(kScale);
    p.mv = static_cast<float>(kScale);
    p.cx = static_cast<float>(kPrincipal[id][0]);
    p.cy = static_cast<float>(kPrincipal[id][1]);
    for (int i = 0; i < 4; ++i)
        p.k[i] = static_cast<float>(kLensK[i]);
    p.k[4] = 0.0f;
    fitInverse(p.d);
    p.ssize_width = kWidth;
    p.ssize_height = kHeight;
    p.CamTransX = static_cast<float>(camera.pose.x);
    p.CamTransY = static_cast<float>(camera.pose.y);
    p.CamHeight = static_cast<float>(camera.pose.z);
    p.TiltAngle = static_cast<float>(camera.pose.tilt);
    p.PanAngle = static_cast<float>(camera.pose.pan);
    p.RotateAngle = static_cast<float>(camera.pose.rotate);
    p.markerType = EQUILATERAL_TRIANGLE;
    p.markerLength = static_cast<int32_t>(rig.markerSide);
    p.pointCount = 6;
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 3; ++c) {
            p.imagePoints[h * 3 + c][0] = static_cast<float>(camera.corners[h][c][0]);
            p.imagePoints[h * 3 + c][1] = static_cast<float>(camera.corners[h][c][1]);
            p.worldPoints[h * 3 + c][0] = static_cast<float>(rig.markerCorners[camera.markers[h]][c][0]);
            p.worldPoints[h * 3 + c][1] = static_cast<float>(rig.markerCorners[camera.markers[h]][c][1]);
        }
    // Detection area: the lower part of the picture and a band either side of
    // the horizon, away from the middle column (the car's own nose or flank).
    p.validAngleH = 85.0f;
    p.validAngleUp = 40.0f;
    p.validAngleDown = 70.0f;
    p.sectorAngle = 30.0f;
    p.centerBandHalfWidth = 120.0f;
    p.marginTop = 40;
    p.marginBottom = 24;
    p.marginSide = 16;
    p.detectLimitA = 5000.0f;
    p.detectLimitB = 500.0f;
}

// 0 or the errno value of the failed write.
int writeText(const std::string& path, const std::string& text)
{
    return kxp::replaceFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The same for a BMP file; EINVAL for a picture without pixels.
int writeBmpFile(const std::string& path, int width, int height, const uint8_t* bgrTopFirst)
{
    if (width <= 0 || height <= 0 || bgrTopFirst == nullptr)
        return EINVAL;
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> file(54 + static_cast<size_t>(imageSize), 0);
    file[0] = 'B';
    file[1] = 'M';
    kxp::writeLe32(&file[2], static_cast<uint32_t>(file.size()));
    kxp::writeLe32(&file[10], 54);
    kxp::writeLe32(&file[14], 40);
    kxp::writeLe32(&file[18], static_cast<uint32_t>(width));
    kxp::writeLe32(&file[22], static_cast<uint32_t>(height));
    kxp::writeLe16(&file[26], 1);
    kxp::writeLe16(&file[28], 24);
    kxp::writeLe32(&file[34], imageSize);
    kxp::writeLe32(&file[38], 2835);
    kxp::writeLe32(&file[42], 2835);
    for (int y = 0; y < height; ++y)
        std::memcpy(&file[54 + static_cast<size_t>(height - 1 - y) * stride],
                    bgrTopFirst + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
    return writeText(path, std::string(file.begin(), file.end()));
}

void appendf(std::string& s, const char* format, double a, double b = 0, double c = 0)
{
    char line[256];
    std::snprintf(line, sizeof(line), format, a, b, c);
    s += line;
}

/* Image anchors (centre of the square) and sides of a camera's squares, in
 * the order of the square detector's regions. The side cameras' outer
 * columns look far along the car at a grazing angle, so their squares are
 * larger on the ground and show tall and narrow; they sit high in the
 * picture, where the image rows bend least: placed lower, the squares show
 * as skewed quadrilaterals whose sharp corner the detector's corner finder
 * misses by several pixels. */
struct SquarePlace {
    double x, y, side;
};

std::vector<SquarePlace> squarePlaces(int id, bool middle)
{
    if (id < 2)
        return {{320.0, 520.0, 400.0}, {960.0, 520.0, 400.0}};
    std::vector<SquarePlace> places = {{150.0, 420.0, 1200.0}, {1130.0, 420.0, 1200.0}};
    if (middle)
        places.push_back({640.0, 560.0, 300.0});
    return places;
}

}  // namespace

SquarePattern markerSquarePattern()
{
    SquarePattern p{};
    p[1][0] = p[1][1] = p[3][3] = p[4][1] = true;
    return p;
}

void placeSquares(Camera& camera, int id, bool middle)
{
    // Placed from the nominal pose, so that a jittered camera sees the same
    // squares from elsewhere.
    Camera nominal = camera;
    nominal.pose = nominalPose(id);
    camera.squares.clear();
    for (const SquarePlace& place : squarePlaces(id, middle)) {
        double X, Y, X1, Y1;
        if (!groundOfPixel(nominal, place.x, place.y, &X, &Y) ||
            !groundOfPixel(nominal, place.x + 4.0, place.y, &X1, &Y1))
            continue;
        // ex follows the image rows; ey is its ground normal, towards the
        // camera's image bottom.
        double ex[2] = {X1 - X, Y1 - Y};
        const double length = std::hypot(ex[0], ex[1]);
        ex[0] /= length;
        ex[1] /= length;
        double ey[2] = {-ex[1], ex[0]};
        double X2, Y2;
        if (groundOfPixel(nominal, place.x, place.y + 4.0, &X2, &Y2) &&
            (X2 - X) * ey[0] + (Y2 - Y) * ey[1] < 0) {
            ey[0] = -ey[0];
            ey[1] = -ey[1];
        }
        const double h = place.side / 2;
        SquareMarker sq;
        const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k) {
            sq.world[k] = {X + h * (signs[k][0] * ex[0] + signs[k][1] * ey[0]),
                           Y + h * (signs[k][0] * ex[1] + signs[k][1] * ey[1])};
            double x = -1, y = -1;
            projectGround(camera, sq.world[k][0], sq.world[k][1], &x, &y);
            sq.image[k] = {x, y};
        }
        camera.squares.push_back(sq);
    }
}

Pose nominalPose(int id)
{
    Pose p;
    switch (id) {
    case 0:
        p = {0.0, -2350.0, -650.0, 52.0, 0.0, 0.0};
        break;
    case 1:
        p = {0.0, 2350.0, -850.0, 48.0, 0.0, 180.0};
        break;
    case 2:
        p = {-1000.0, -400.0, -1050.0, 28.0, 0.0, -90.0};
        break;
    default:
        p = {1000.0, -400.0, -1050.0, 28.0, 0.0, 90.0};
        break;
    }
    return p;
}

std::array<double, 9> rotationOf(const Pose& pose)
{
    const double t = -pose.tilt * kDeg, p = -pose.pan * kDeg, r = -pose.rotate * kDeg;
    const double ct = std::cos(t), st = std::sin(t), cp = std::cos(p), sp = std::sin(p);
    const double cr = std::cos(r), sr = std::sin(r);
    return {cp * cr, -cp * sr, sp,
            ct * sr + st * sp * cr, ct * cr - st * sp * sr, -st * cp,
            st * sr - ct * sp * cr, st * cr + ct * sp * sr, ct * cp};
}

bool projectGround(const Camera& camera, double X, double Y, double* x, double* y)
{
    const auto R = rotationOf(camera.pose);
    const double g[3] = {X - camera.pose.x, Y - camera.pose.y, -camera.pose.z};
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = R[i * 3] * g[0] + R[i * 3 + 1] * g[1] + R[i * 3 + 2] * g[2];
    const double lateral = std::hypot(c[0], c[1]);
    const double theta = std::atan2(lateral, c[2]);
    if (theta >= kMaxTheta)
        return false;
    const double rho = lensRho(theta);
    if (lateral == 0.0) {
        *x = camera.param.cx;
        *y = camera.param.cy;
    } else {
        *x = camera.param.cx + rho * c[0] / lateral * camera.param.mu;
        *y = camera.param.cy + rho * c[1] / lateral * camera.param.mv;
    }
    return true;
}

bool groundOfPixel(const Camera& camera, double x, double y, double* X, double* Y)
{
    const double a = (x - camera.param.cx) / camera.param.mu, b = (y - camera.param.cy) / camera.param.mv;
    const double rho = std::hypot(a, b);
    double theta = 0.0;
    if (!lensTheta(rho, &theta))
        return false;
    const double s = std::sin(theta);
    const double dc[3] = {rho > 0 ? s * a / rho : 0.0, rho > 0 ? s * b / rho : 0.0, std::cos(theta)};
    const auto R = rotationOf(camera.pose);
    const double dz = R[2] * dc[0] + R[5] * dc[1] + R[8] * dc[2];
    if (dz <= 1e-3)
        return false;
    const double dx = R[0] * dc[0] + R[3] * dc[1] + R[6] * dc[2];
    const double dy = R[1] * dc[0] + R[4] * dc[1] + R[7] * dc[2];
    const double t = -camera.pose.z / dz;
    *X = camera.pose.x + t * dx;
    *Y = camera.pose.y + t * dy;
    return true;
}

Rig makeRig(const Options& options)
{
    Rig rig;
    rig.markerSide = kMarkerSide;
    const double circumradius = kMarkerSide / std::sqrt(3.0);
    for (int m = 0; m < kMarkers; ++m) {
        const MarkerPlace& place = kMarkerPlaces[m];
        if (options.rightTriangles) {
            // Legs along the orientation and a quarter turn from it, the
            // centroid on the marker's place: right angle, first leg's end,
            // second leg's end.
            // Turned half a turn from the first corner of the equilateral
            // marker: so no camera sees the triangle edge-on as a sliver.
            const double a = (place.orientation + 180.0) * kDeg;
            const double u[2] = {std::cos(a), std::sin(a)}, v[2] = {-std::sin(a), std::cos(a)};
            const double s = kMarkerSide, x0 = place.x - s / 3 * (u[0] + v[0]), y0 = place.y - s / 3 * (u[1] + v[1]);
            rig.markerCorners[m][0] = {x0, y0};
            rig.markerCorners[m][1] = {x0 + s * u[0], y0 + s * u[1]};
            rig.markerCorners[m][2] = {x0 + s * v[0], y0 + s * v[1]};
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const double a = (place.orientation + 120.0 * c) * kDeg;
            rig.markerCorners[m][c] = {place.x + circumradius * std::cos(a), place.y + circumradius * std::sin(a)};
        }
    }

    Random jitter(options.seed);
    for (int id = 0; id < kCameras; ++id) {
        Camera& camera = rig.cameras[id];
        Pose p = nominalPose(id);
        if (options.jitterMm > 0 || options.jitterDeg > 0) {
            p.x += jitter.symmetric(options.jitterMm);
            p.y += jitter.symmetric(options.jitterMm);
            p.z += jitter.symmetric(options.jitterMm);
            p.tilt += jitter.symmetric(options.jitterDeg);
            p.pan += jitter.symmetric(options.jitterDeg);
            p.rotate += jitter.symmetric(options.jitterDeg);
        }
        // The record holds floats: the truth is what the record says.
        p.x = static_cast<float>(p.x);
        p.y = static_cast<float>(p.y);
        p.z = static_cast<float>(p.z);
        p.tilt = static_cast<float>(p.tilt);
        p.pan = static_cast<float>(p.pan);
        p.rotate = static_cast<float>(p.rotate);
        camera.pose = p;
        camera.param.cx = static_cast<float>(kPrincipal[id][0]);
        camera.param.cy = static_cast<float>(kPrincipal[id][1]);
        camera.param.mu = static_cast<float>(kScale);
        camera.param.mv = static_cast<float>(kScale);
        camera.markers = {kSeen[id][0], kSeen[id][1]};
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c) {
                const auto& w = rig.markerCorners[camera.markers[h]][c];
                double x = -1, y = -1;
                projectGround(camera, w[0], w[1], &x, &y);
                camera.corners[h][c] = {x, y};
            }
        fillRecord(camera, id, rig);
    }

    if (options.squareMarkers)
        for (int id = 0; id < kCameras; ++id)
            placeSquares(rig.cameras[id], id, options.squareMiddle);
    for (int id = 0; id < kCameras; ++id) {
        const Scene scene{&rig, &options, options.seed * 7919u + 13u, &rig.cameras[id]};
        // Each camera has its own noise, so a camera's image does not depend
        // on which others are rendered.
        Random noise(options.seed ^ 0x5bd1e995u ^ (static_cast<uint32_t>(id) * 0x9e3779b9u));
        if (options.render[id])
            renderCamera(scene, rig.cameras[id], noise);
    }
    return rig;
}

bool writeBmp(const std::string& path, int width, int height, const uint8_t* bgrTopFirst)
{
    return writeBmpFile(path, width, height, bgrTopFirst) == 0;
}

bool writeRig(const Rig& rig, const std::string& folder, std::string* failure)
{
    bool ok = true;
    // Every file is tried; the first that fails is the one said.
    auto written = [&](const std::string& path, int error) {
        if (error != 0 && ok && failure)
            *failure = kxp::saveErrorText(path, error);
        return error == 0;
    };
    std::string markers = "# marker corners on the ground, mm (X right, Y rear)\n";
    for (int m = 0; m < kMarkers; ++m)
        for (int c = 0; c < 3; ++c) {
            char line[128];
            std::snprintf(line, sizeof(line), "marker %d corner %d: %.3f %.3f\n", m, c,
                          rig.markerCorners[m][c][0], rig.markerCorners[m][c][1]);
            markers += line;
        }
    ok &= written(folder + "/markers.txt", writeText(folder + "/markers.txt", markers));
    for (int id = 0; id < kCameras; ++id) {
        const Camera& cam = rig.cameras[id];
        const KxCameraParam& p = cam.param;
        const std::string base = folder + "/camera" + std::to_string(id);
        ok &= written(base + ".bmp", writeBmpFile(base + ".bmp", kWidth, kHeight, cam.image.data()));
        std::string s;
        appendf(s, "camIndex = %.0f\n", p.camIndex);
        appendf(s, "f = %.9g\nmu = %.9g\nmv = %.9g\n", p.f, p.mu, p.mv);
        appendf(s, "cx = %.9g\ncy = %.9g\n", p.cx, p.cy);
        for (int i = 0; i < 5; ++i)
            appendf(s, "k[%.0f] = %.9g\n", i, p.k[i]);
        for (int i = 0; i < 9; ++i)
            appendf(s, "d[%.0f] = %.9g\n", i, p.d[i]);
        appendf(s, "ssize = %.0f x %.0f\n", p.ssize_width, p.ssize_height);
        appendf(s, "CamTransX = %.9g\nCamTransY = %.9g\nCamHeight = %.9g\n", cam.pose.x, cam.pose.y,
                cam.pose.z);
        appendf(s, "TiltAngle = %.9g\nPanAngle = %.9g\nRotateAngle = %.9g\n", cam.pose.tilt, cam.pose.pan,
                cam.pose.rotate);
        appendf(s, "validAngleH = %g\nvalidAngleUp = %g\nvalidAngleDown = %g\n", p.validAngleH,
                p.validAngleUp, p.validAngleDown);
        appendf(s, "sectorAngle = %g\ncenterBandHalfWidth = %g\n", p.sectorAngle, p.centerBandHalfWidth);
        appendf(s, "marginTop = %.0f\nmarginBottom = %.0f\nmarginSide = %.0f\n", p.marginTop,
                p.marginBottom, p.marginSide);
        appendf(s, "detectLimitA = %g\ndetectLimitB = %g\n", p.detectLimitA, p.detectLimitB);
        appendf(s, "markerLength = %.0f\n", p.markerLength);
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c) {
                char line[160];
                std::snprintf(line, sizeof(line), "%s half, marker %d corner %d: image %.3f %.3f  world %.3f %.3f\n",
                              h == 0 ? "left" : "right", cam.markers[h], c, cam.corners[h][c][0],
                              cam.corners[h][c][1], rig.markerCorners[cam.markers[h]][c][0],
                              rig.markerCorners[cam.markers[h]][c][1]);
                s += line;
            }
        ok &= written(base + ".txt", writeText(base + ".txt", s));
    }
    return ok;
}

}  // namespace kxrig
