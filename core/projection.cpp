// Ground projection: projection matrices of a camera pose, ground points to
// pixels and back through the lens, and the intersection of a viewing ray
// with the ground.
#include "projection.h"

#include <cmath>

#include "kxcore.h"
#include "lens.h"
#include "matrix.h"

namespace kx {

namespace {

// The quotient is formed in double and rounded once to float.
const float kRadPerDeg = static_cast<float>(3.141592653589793 / 180.0);

// Guards the exports that take a matrix from the caller: the elements are indexed without further
// checks, so the size must match exactly.
bool isMat(const KxMat* m, int32_t rows, int32_t cols)
{
    return m != nullptr && m->values != nullptr && m->rows == rows && m->cols == cols;
}

// -R C of a camera centre C.
void translationOf(const float r[3][3], float cx, float cy, float cz, float t[3])
{
    for (int i = 0; i < 3; ++i)
        t[i] = -(r[i][0] * cx + r[i][1] * cy + r[i][2] * cz);
}

}  // namespace

CameraPose poseOf(const KxCameraParam* camera)
{
    // The braces fill CameraPose in its order of declaration, position first and then tilt, pan,
    // rotate. All six are floats, so reordering the struct would mix them up silently.
    return {camera->CamTransX, camera->CamTransY, camera->CamHeight,
            camera->TiltAngle, camera->PanAngle,  camera->RotateAngle};
}

void rotationOfAngles(float tiltDeg, float panDeg, float rotateDeg, float r[3][3])
{
    const float t = -tiltDeg * kRadPerDeg;
    const float p = -panDeg * kRadPerDeg;
    const float q = -rotateDeg * kRadPerDeg;
    const float ct = std::cos(t), st = std::sin(t);
    const float cp = std::cos(p), sp = std::sin(p);
    const float cr = std::cos(q), sr = std::sin(q);
    // The product of the three rotations is written out. For tilt 0, pan 0 and rotate 90, q is -90
    // degrees, cr = 0 and sr = -1, so the first column becomes (0, -1, 0): the ground x axis
    // points along the camera's -y.
    r[0][0] = cp * cr;
    r[0][1] = -cp * sr;
    r[0][2] = sp;
    r[1][0] = ct * sr + st * sp * cr;
    r[1][1] = ct * cr - st * sp * sr;
    r[1][2] = -st * cp;
    r[2][0] = st * sr - ct * sp * cr;
    r[2][1] = st * cr + ct * sp * sr;
    r[2][2] = ct * cp;
}

void groundProjection(const CameraPose& pose, float p[3][3])
{
    float r[3][3], t[3];
    rotationOfAngles(pose.tilt, pose.pan, pose.rotate, r);
    translationOf(r, pose.x, pose.y, pose.z, t);
    // Ground points have z = 0, so the third column of R drops out and -R C takes its place. With
    // zero angles and the camera at (0, 0, -1000), the ground point (100, 0) becomes (100, 0,
    // 1000), which is direction (0.1, 0).
    for (int i = 0; i < 3; ++i) {
        p[i][0] = r[i][0];
        p[i][1] = r[i][1];
        p[i][2] = t[i];
    }
}

KxMat* imageToGroundMatrix(const CameraPose& pose, float f)
{
    KxMat* projection = createMat(3, 3);
    KxMat* inverse = createMat(3, 3);
    // One allocation may have succeeded while the other failed, so both go through the release.
    if (projection == nullptr || inverse == nullptr) {
        kxReleaseMat(&projection);
        kxReleaseMat(&inverse);
        return nullptr;
    }
    float p[3][3];
    groundProjection(pose, p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            projection->values[i][j] = p[i][j];
    kxInverseMat(inverse, projection);
    kxReleaseMat(&projection);
    // Scaling the first two columns by 1/f turns ideal plane millimetres at
    // the focal length into the unit-distance directions P expects.
    const float invF = 1.0f / f;
    // The third column is not scaled because the third component of the plane point is 1, not a
    // length.
    for (int i = 0; i < 3; ++i) {
        inverse->values[i][0] *= invF;
        inverse->values[i][1] *= invF;
    }
    return inverse;
}

bool rayGroundPoint(KxPoint3f ray, float height, float tilt, float azimuth, KxPoint3f* ground)
{
    *ground = {0.0f, 0.0f, 0.0f};
    const float ca = std::cos(azimuth), sa = std::sin(azimuth);
    // Turns the ray by the azimuth about the z axis. w reverses the z sign, so the axis ray (0, 0,
    // -1) gets w = 1 and angle 0.
    const float u = ray.x * ca - ray.y * sa;
    const float v = ray.x * sa + ray.y * ca;
    const float w = -ray.z;
    // Written so that a NaN angle also counts as not reaching the ground.
    if (!(tilt - std::atan2(v, w) > 0.0f))
        return false;
    const float ct = std::cos(tilt), st = std::sin(tilt);
    // With a = atan2(v, w) this is the length of (v, w) times sin(a - tilt). It is negative while
    // tilt - a lies between 0 and 180 degrees, and s then has the sign of the height.
    const float denominator = ct * v - st * w;
    // A ray parallel to the ground never meets it.
    if (denominator == 0.0f)
        return false;
    // For the ray (0, 0, -1), height 1000 and tilt 45 degrees the denominator is -0.7071, so s =
    // 1414.2 and y = 1414.2 * 0.7071 = 1000.
    const float s = -height / denominator;
    *ground = {u * s, s * (st * v + ct * w), 0.0f};
    return true;
}

}  // namespace kx

KX_API void kxGetProjection3x3(KxMat* projection, const KxCameraParam* camera)
{
    if (camera == nullptr || !kx::isMat(projection, 3, 3))
        return;
    float p[3][3];
    kx::groundProjection(kx::poseOf(camera), p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            projection->values[i][j] = p[i][j];
}

// Keeps the third column of R, unlike the 3x3 form, so the matrix also applies to points off the
// ground plane.
KX_API void kxGetProjection3x4(KxMat* projection, const KxCameraParam* camera)
{
    if (camera == nullptr || !kx::isMat(projection, 3, 4))
        return;
    float r[3][3], t[3];
    kx::rotationOfAngles(camera->TiltAngle, camera->PanAngle, camera->RotateAngle, r);
    kx::translationOf(r, camera->CamTransX, camera->CamTransY, camera->CamHeight, t);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            projection->values[i][j] = r[i][j];
        projection->values[i][3] = t[i];
    }
}

KX_API void kxGetProjectionW3x4(KxMat* projection, const KxCameraParam* camera)
{
    if (camera == nullptr || !kx::isMat(projection, 3, 4))
        return;
    float r[3][3], t[3];
    kx::rotationOfAngles(camera->TiltAngle, camera->PanAngle, camera->RotateAngle, r);
    // The origin is subtracted from the camera position here, the opposite
    // of world = local + origin; this sign is the export's established
    // behaviour and is kept.
    kx::translationOf(r, camera->CamTransX - camera->worldOriginX, camera->CamTransY - camera->worldOriginY,
                      camera->CamHeight, t);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            projection->values[i][j] = r[i][j];
        projection->values[i][3] = t[i];
    }
}

KX_API KxPoint2f kxImageToWorldXY(const float* pixel, const KxCameraParam* camera, const KxMat* imageToGround)
{
    // The marker is returned without the world origin being added, so callers can still recognise
    // it with isNotFound.
    if (pixel == nullptr || camera == nullptr || !kx::isMat(imageToGround, 3, 3) ||
        kx::isNotFound(pixel[0], pixel[1]))
        return {-1.0f, -1.0f};
    float ideal[2];
    kxFeatureUndistortion(pixel, ideal, camera);
    float* const* m = imageToGround->values;
    const float gx = m[0][0] * ideal[0] + m[0][1] * ideal[1] + m[0][2];
    const float gy = m[1][0] * ideal[0] + m[1][1] * ideal[1] + m[1][2];
    float w = m[2][0] * ideal[0] + m[2][1] * ideal[1] + m[2][2];
    // Only an exact 0 is replaced, which avoids the division by zero; the result is then the
    // undivided gx and gy.
    if (w == 0.0f)
        w = 1.0f;
    // The matrix yields local ground coordinates. The origin has to be added after the division,
    // or it would be scaled by 1 / w.
    return {gx / w + camera->worldOriginX, gy / w + camera->worldOriginY};
}

KX_API KxPoint3f kxImageToWorld(float x, float y, const KxCameraParam* camera, const KxMat* imageToGround)
{
    const float pixel[2] = {x, y};
    const KxPoint2f g = kxImageToWorldXY(pixel, camera, imageToGround);
    return {g.x, g.y, 0.0f};
}

KX_API KxPoint2f kxWorldToImage(const KxCameraParam* camera, float x, float y, float depthOffset,
                                const KxMat* groundToPlane)
{
    if (camera == nullptr || !kx::isMat(groundToPlane, 3, 3) || kx::isNotFound(x, y))
        return {-1.0f, -1.0f};
    // The matrix must lead to plane coordinates at the focal length, diag(f, f, 1) P, because
    // kxFeatureDistortion starts from those. x and y are local: no world origin is subtracted.
    float* const* q = groundToPlane->values;
    const float px = q[0][0] * x + q[0][1] * y + q[0][2];
    const float py = q[1][0] * x + q[1][1] * y + q[1][2];
    float w = q[2][0] * x + q[2][1] * y + q[2][2];
    w += depthOffset;
    if (w == 0.0f)
        w = 1.0f;
    const float ideal[2] = {px / w, py / w};
    KxPoint2f pixel;
    kxFeatureDistortion(ideal, &pixel.x, camera);
    return pixel;
}

KX_API void kxWorldToImage2D(const KxCameraParam* camera, const float* ground, float* pixels, int32_t n)
{
    if (camera == nullptr || ground == nullptr || pixels == nullptr)
        return;
    float p[3][3];
    kx::groundProjection(kx::poseOf(camera), p);
    // ground and pixels each hold n pairs in the same order. The ground points are local, and an n
    // of 0 or less writes nothing.
    for (int32_t i = 0; i < n; ++i) {
        const float x = ground[2 * i];
        const float y = ground[2 * i + 1];
        if (kx::isNotFound(x, y)) {
            pixels[2 * i] = -1.0f;
            pixels[2 * i + 1] = -1.0f;
            // The marker keeps its slot, so pixel i still belongs to ground point i.
            continue;
        }
        const float xc = p[0][0] * x + p[0][1] * y + p[0][2];
        const float yc = p[1][0] * x + p[1][1] * y + p[1][2];
        float zc = p[2][0] * x + p[2][1] * y + p[2][2];
        if (zc == 0.0f)
            zc = 1.0f;
        // The lens function takes the direction at unit distance, so the focal length does not
        // enter here.
        kx::lensDirectionToPixel(camera, xc / zc, yc / zc, &pixels[2 * i], &pixels[2 * i + 1]);
    }
}

KX_API void kxConvertImage2World(KxCameraParam* camera, const float* unusedImagePoints,
                                 const float* unusedWorldPoints, int32_t n)
{
    (void)unusedImagePoints;
    (void)unusedWorldPoints;
    if (camera == nullptr)
        return;
    // The caller's n decides how many points are converted, not the record's own count. The bound
    // keeps the loop inside the record's arrays.
    n = kx::boundedPointCount(n);
    if (n == 0)
        return;
    KxMat* m = kx::imageToGroundMatrix(kx::poseOf(camera), camera->f);
    if (m == nullptr)
        return;
    for (int32_t i = 0; i < n; ++i) {
        // An image point that was not found stores (-1, -1) as its world point.
        const KxPoint2f g = kxImageToWorldXY(camera->imagePoints[i], camera, m);
        camera->worldPoints[i][0] = g.x;
        camera->worldPoints[i][1] = g.y;
    }
    kxReleaseMat(&m);
}

KX_API KxPoint3f kxRayToGround(KxPoint3f ray, float height, float tilt, float azimuth)
{
    KxPoint3f ground;
    // The result flag can be ignored because ground is set to (0, 0, 0) before the ray is tested.
    kx::rayGroundPoint(ray, height, tilt, azimuth, &ground);
    return ground;
}
