// The Preview's view engine on the synthetic four-camera rig, whose true
// poses and marker places are known, with the views of the sample vehicle
// configuration: calibration against the truth, rendered markers where they
// lie on the ground, the nudges, binding, copying and the stop rules.
#include "view_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config_file.h"
#include "config_writer.h"
#include "float_to_int.h"
#include "kxmarker.h"
#include "synth_rig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const kxrig::Rig& rig()
{
    static const kxrig::Rig* made = new kxrig::Rig(kxrig::makeRig());
    return *made;
}

// Everything the Preview would hold for the engine: the sample configuration
// with the rig's cameras (lens, image size, marker points) in its camera set.
struct Preview {
    KxVehicleConfig config;
    float savedPoses[4][6] = {};
    KxHandle* top = nullptr;
    KxHandle* rear = nullptr;
    std::vector<std::string> debug;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<int> refusals;
    int frames = 0;
    std::function<void()> duringFrame;
    ViewEngine* engine = nullptr;

    Preview()
    {
        const std::vector<uint8_t> file = kxtools::WrapConfig(kxtools::SampleConfig().Payload());
        EXPECT_EQ(ReadConfigBytes(&config, file.data(), file.size()), 0);
        for (int i = 0; i < 4; ++i) {
            // The Config file's poses stay; the rig's lens and points come in.
            const KxCameraParam loaded = config.cameraSet[i];
            config.cameraSet[i] = rig().cameras[i].param;
            const KxCameraParam& c = loaded;
            const float pose[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
            std::memcpy(savedPoses[i], pose, sizeof(pose));
        }
        top = kxMultiviewCreate(0);
        rear = kxSingleviewCreate(0);
        ViewEngineOwner owner;
        owner.frameRendered = [this]() {
            ++frames;
            if (duringFrame)
                duringFrame();
        };
        owner.calibrationError = [this](const std::string& text, const std::string& caption) {
            errors.emplace_back(text, caption);
        };
        owner.viewRefused = [this](int answer) { refusals.push_back(answer); };
        owner.debugOutput = [this](const char* text) { debug.emplace_back(text); };
        engine = CreateViewEngine(owner);
        SetEngineCameras(engine, config.cameraSet, savedPoses);
    }
    ~Preview()
    {
        UnbindEngineViews(engine);
        kxMultiviewRelease(&top);
        kxSingleviewRelease(&rear);
        StopEngineThread(engine);
        DestroyViewEngine(engine);
    }

    KxMultiviewParam& topView() { return config.topViews[0]; }
    KxSingleviewParam& rearView() { return config.singleViews[1]; }

    void storeRigImages()
    {
        const kxrig::Rig& r = rig();
        const uint8_t* images[4] = {r.cameras[CAMERA_FRONT].image.data(), r.cameras[CAMERA_LEFT].image.data(),
                                    r.cameras[CAMERA_RIGHT].image.data(), r.cameras[CAMERA_REAR].image.data()};
        const size_t lengths[4] = {r.cameras[0].image.size(), r.cameras[2].image.size(),
                                   r.cameras[3].image.size(), r.cameras[1].image.size()};
        ASSERT_EQ(StoreEngineImages(engine, images, lengths), 1);
    }
    std::array<float, 24> poses() const
    {
        std::array<float, 24> p;
        for (int i = 0; i < 4; ++i) {
            const KxCameraParam& c = config.cameraSet[i];
            const float v[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
            std::copy(v, v + 6, p.begin() + 6 * i);
        }
        return p;
    }
};

// The record-driven triangle detector on each camera's image, its corners
// handed on in whole pixels as the calibration tool does.
void detectCorners(KxCameraParam* cams)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    ASSERT_NE(h, nullptr);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, MARKER_TRIANGLE_CAMERA);
    for (int i = 0; i < 4; ++i) {
        cams[i].pointCount = 0;
        testing::internal::CaptureStdout();  // the detector reports its parameters
        const int found = kxMultiMarkerApply(h, rig().cameras[i].image.data(), nullptr, &cams[i], i);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(found, 0) << "camera " << i;
        ASSERT_EQ(cams[i].pointCount, 6) << "camera " << i;
        for (auto& point : cams[i].imagePoints)
            for (float& v : point)
                v = static_cast<float>(kx::truncOr(v + 0.5f, -1));
    }
    kxMultiMarkerRelease(&h);
}

// The calibration's ground frame relative to the rig's: turned so that the
// front camera looks along -y, centred between the cameras.
struct CalibrationFrame {
    double cb = 1, sb = 0, mx = 0, my = 0;
    explicit CalibrationFrame(bool identity)
    {
        if (identity)
            return;
        const auto r0 = kxrig::rotationOf(rig().cameras[0].pose);
        const double beta = -kPi / 2 - std::atan2(r0[7], r0[6]);
        cb = std::cos(beta), sb = std::sin(beta);
        double c[4][2];
        for (int i = 0; i < 4; ++i)
            map0(rig().cameras[i].pose.x, rig().cameras[i].pose.y, c[i]);
        mx = (c[CAMERA_LEFT][0] + c[CAMERA_RIGHT][0]) / 2;
        my = (c[CAMERA_FRONT][1] + c[CAMERA_REAR][1]) / 2;
    }
    void map0(double x, double y, double out[2]) const
    {
        out[0] = cb * x - sb * y;
        out[1] = sb * x + cb * y;
    }
    void map(double x, double y, double out[2]) const
    {
        map0(x, y, out);
        out[0] -= mx;
        out[1] -= my;
    }
};

struct PoseErrors {
    double position[4];
    double angle[4];
};

PoseErrors compareWithTruth(const KxCameraParam* cams)
{
    const CalibrationFrame frame(false);
    PoseErrors e;
    for (int i = 0; i < 4; ++i) {
        const kxrig::Pose& p = rig().cameras[i].pose;
        double centre[2];
        frame.map(p.x, p.y, centre);
        e.position[i] = std::sqrt(std::pow(cams[i].CamTransX - centre[0], 2) +
                                  std::pow(cams[i].CamTransY - centre[1], 2) + std::pow(cams[i].CamHeight - p.z, 2));
        const auto r = kxrig::rotationOf(p);
        const double q[9] = {frame.cb, -frame.sb, 0, frame.sb, frame.cb, 0, 0, 0, 1};
        kxrig::Pose est;
        est.tilt = cams[i].TiltAngle;
        est.pan = cams[i].PanAngle;
        est.rotate = cams[i].RotateAngle;
        const auto s = kxrig::rotationOf(est);
        double trace = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const double truth = r[a * 3] * q[b * 3] + r[a * 3 + 1] * q[b * 3 + 1] + r[a * 3 + 2] * q[b * 3 + 2];
                trace += s[a * 3 + b] * truth;
            }
        e.angle[i] = std::acos(std::min(1.0, std::max(-1.0, (trace - 1) / 2))) * 180.0 / kPi;
    }
    return e;
}

// ---------------------------------------------------------------------------
// Calibration.

struct CalibrationCase {
    const char* name;
    bool detected;
    double positionMm;   // largest camera position error allowed
    double angleDeg;     // largest rotation error allowed
};

class ViewEngineCalibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(ViewEngineCalibration, PosesMatchTheTruth)
{
    const CalibrationCase& c = GetParam();
    Preview p;
    KxCameraParam* cams = p.config.cameraSet;
    if (c.detected)
        detectCorners(cams);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), ENGINE_BOUND);
    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    ASSERT_EQ(RunCalibration(p.engine, true), 1);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.engine->vehicleLength, 4800);
    const PoseErrors e = compareWithTruth(cams);
    for (int i = 0; i < 4; ++i) {
        std::printf("%-8s camera %d: %6.2f mm %6.3f deg\n", c.name, i, e.position[i], e.angle[i]);
        EXPECT_LE(e.position[i], c.positionMm) << c.name << " camera " << i;
        EXPECT_LE(e.angle[i], c.angleDeg) << c.name << " camera " << i;
    }
}

// What the calibration library achieves on this rig (its own tests hold the
// same bounds): exact corners within millimetres and a fifth of a degree,
// detected corners in whole pixels within centimetres and a degree and a half.
INSTANTIATE_TEST_SUITE_P(Corners, ViewEngineCalibration,
                         ::testing::Values(CalibrationCase{"exact", false, 7.0, 0.20},
                                           CalibrationCase{"detected", true, 84.0, 1.55}),
                         [](const ::testing::TestParamInfo<CalibrationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ViewEngine, EveryCalibrationStartsFromTheSavedPoses)
{
    Preview p;
    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    ASSERT_EQ(RunCalibration(p.engine, false), 1);
    const auto first = p.poses();
    for (int i = 0; i < 4; ++i) {
        p.config.cameraSet[i].CamHeight = -3000.0f;
        p.config.cameraSet[i].TiltAngle = 5.0f;
    }
    ASSERT_EQ(RunCalibration(p.engine, false), 1);
    EXPECT_EQ(p.poses(), first);
    // Without points the run fails.
    for (int i = 0; i < 4; ++i)
        p.config.cameraSet[i].pointCount = 0;
    EXPECT_EQ(RunCalibration(p.engine, false), 0);
}

TEST(ViewEngine, CalibrationErrorNamesTheCamera)
{
    const std::pair<int, const char*> words[] = {{-1, "FRONT"}, {-2, "REAR"}, {-3, "LEFT"},
                                                 {-4, "RIGHT"}, {-5, "ALL"},  {-7, "ALL"}};
    for (const auto& w : words)
        EXPECT_EQ(CalibrationErrorText(w.first), std::string("Appropriate answer is not found (") + w.second +
                                                     " camera). Confirm the config file and pointing.")
            << w.first;

    // Two vertices of the left camera swapped, one from each marker: the run
    // names that camera, and only when errors are to be shown.
    Preview p;
    std::swap(p.config.cameraSet[CAMERA_LEFT].imagePoints[0], p.config.cameraSet[CAMERA_LEFT].imagePoints[3]);
    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    EXPECT_EQ(RunCalibration(p.engine, false), 0);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(RunCalibration(p.engine, true), 0);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].first, CalibrationErrorText(-3));
    EXPECT_EQ(p.errors[0].second, "Calibration Error");
}

// ---------------------------------------------------------------------------
// Rendering.

// Grey level of a top-first frame at (x, y).
double greyAt(const std::vector<uint8_t>& frame, int width, int x, int y)
{
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const uint8_t* p = frame.data() + size_t(y) * stride + size_t(x) * 3;
    return (p[0] + p[1] + p[2]) / 3.0;
}

// Frame of a view copied out bottom-up, turned back to top row first.
std::vector<uint8_t> topFirst(const std::vector<uint8_t>& bottomUp, int width, int height)
{
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * stride, bottomUp.data() + size_t(height - 1 - y) * stride, stride);
    return out;
}

// Where each marker shows in a top view: the centre of the dark pixels
// around the place its ground centre should take, against that place, in
// millimetres; and the dark area against the marker's.
struct MarkerPlacement {
    double worstMm = 0;
    double worstAreaRatio = 1;
};

MarkerPlacement placeMarkers(const std::vector<uint8_t>& frame, const KxMultiviewParam& view,
                             const CalibrationFrame& ground, const char* label)
{
    MarkerPlacement m;
    const double scale = view.scale;
    const int window = static_cast<int>(std::ceil(500.0 / scale));
    for (int marker = 0; marker < kxrig::kMarkers; ++marker) {
        const auto& corners = rig().markerCorners[marker];
        double world[2];
        ground.map((corners[0][0] + corners[1][0] + corners[2][0]) / 3,
                   (corners[0][1] + corners[1][1] + corners[2][1]) / 3, world);
        const double ex = world[0] / scale + view.carCenterX, ey = world[1] / scale + view.carCenterY;
        double sx = 0, sy = 0;
        int dark = 0;
        for (int y = int(ey) - window; y <= int(ey) + window; ++y)
            for (int x = int(ex) - window; x <= int(ex) + window; ++x) {
                if (!(0 <= x && x < view.width && 0 <= y && y < view.height)) {
                    ADD_FAILURE() << label << ": marker " << marker << " window leaves the view";
                    return m;
                }
                if (greyAt(frame, view.width, x, y) < 40.0) {
                    sx += x, sy += y;
                    ++dark;
                }
            }
        if (dark == 0) {
            ADD_FAILURE() << label << ": marker " << marker << " not seen";
            return m;
        }
        // Pixel centres sit at whole coordinates.
        const double error = std::hypot(sx / dark - ex, sy / dark - ey) * scale;
        const double area = dark * scale * scale / (std::sqrt(3.0) / 4 * rig().markerSide * rig().markerSide);
        std::printf("%s: marker %d shows %.1f mm from its ground place, %.2f of its area\n", label, marker, error,
                    area);
        m.worstMm = std::max(m.worstMm, error);
        if (std::abs(area - 1) > std::abs(m.worstAreaRatio - 1))
            m.worstAreaRatio = area;
    }
    return m;
}

std::vector<uint8_t> renderTop(Preview& p)
{
    EXPECT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), ENGINE_BOUND);
    const int frames = p.frames;
    EXPECT_EQ(RenderView(p.engine, 1, p.topView().viewId), 1);
    EXPECT_EQ(p.frames, frames + 1);
    const int w = p.topView().width, h = p.topView().height;
    std::vector<uint8_t> out(size_t(EngineFrameBytes(w, h)));
    EXPECT_EQ(CopyTopViewOutput(p.engine, p.top, out.data(), out.size()), 1);
    return topFirst(out, w, h);
}

TEST(ViewEngineRender, TopViewWithTruePosesShowsMarkersOnTheirGroundPlaces)
{
    Preview p;
    // The rig's true poses as the Config file's: a render without calibration.
    for (int i = 0; i < 4; ++i) {
        const KxCameraParam& c = rig().cameras[i].param;
        const float pose[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
        std::memcpy(p.savedPoses[i], pose, sizeof(pose));
    }
    RestoreSavedPoses(p.engine);
    p.storeRigImages();
    const std::vector<uint8_t> frame = renderTop(p);
    const MarkerPlacement m = placeMarkers(frame, p.topView(), CalibrationFrame(true), "true poses");
    EXPECT_LT(m.worstMm, 12.0);
    EXPECT_NEAR(m.worstAreaRatio, 1.0, 0.12);
}

TEST(ViewEngineRender, TopViewWithPosesCalibratedFromDetectedCorners)
{
    Preview p;
    detectCorners(p.config.cameraSet);
    if (HasFatalFailure())
        return;
    p.storeRigImages();
    ASSERT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), ENGINE_BOUND);
    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    ASSERT_EQ(RunCalibration(p.engine, true), 1);
    const std::vector<uint8_t> frame = renderTop(p);
    const MarkerPlacement m = placeMarkers(frame, p.topView(), CalibrationFrame(false), "calibrated poses");
    // As far off as the calibrated cameras themselves (up to 77 mm here).
    EXPECT_LT(m.worstMm, 90.0);
    EXPECT_NEAR(m.worstAreaRatio, 1.0, 0.10);
    kxrig::writeBmp("view_engine_top_view.bmp", p.topView().width, p.topView().height, frame.data());
}

TEST(ViewEngineRender, RearSingleViewShowsTheRearCameraMarkers)
{
    Preview p;
    p.storeRigImages();
    KxSingleviewParam& view = p.rearView();
    // Zoomed out far enough to hold both rear markers.
    view.scaleX = view.scaleY = 0.6f;
    ASSERT_EQ(view.viewId, VIEW_REAR);
    ASSERT_EQ(view.camera, &p.config.cameraSet[CAMERA_REAR]);
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &view), ENGINE_BOUND);
    ASSERT_EQ(RenderView(p.engine, 0, view.viewId), 1);
    const int w = view.width, h = view.height;
    std::vector<uint8_t> out(size_t(EngineFrameBytes(w, h)));
    ASSERT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 1);
    const std::vector<uint8_t> frame = topFirst(out, w, h);
    kxrig::writeBmp("view_engine_rear_view.bmp", w, h, frame.data());

    // The same view applied to the rear image directly, and to the front one.
    std::vector<uint8_t> rearDirect(out.size()), frontDirect(out.size());
    kxSingleviewApply(p.rear, rig().cameras[CAMERA_REAR].image.data(), rearDirect.data());
    kxSingleviewApply(p.rear, rig().cameras[CAMERA_FRONT].image.data(), frontDirect.data());
    EXPECT_EQ(frame, rearDirect);
    EXPECT_NE(frame, frontDirect);

    // Each marker the rear camera sees is dark where its true image centre
    // maps into the view, on lighter ground 400 mm beyond its far corner.
    const kxrig::Camera& camera = rig().cameras[CAMERA_REAR];
    for (int half = 0; half < 2; ++half) {
        const auto& corners = rig().markerCorners[camera.markers[half]];
        const double gx = (corners[0][0] + corners[1][0] + corners[2][0]) / 3;
        const double gy = (corners[0][1] + corners[1][1] + corners[2][1]) / 3;
        double ix, iy;
        ASSERT_TRUE(kxrig::projectGround(camera, gx, gy, &ix, &iy));
        const float cameraPoint[2] = {float(ix), float(iy)};
        float viewPoint[2] = {-1, -1};
        kxGetViewModePoint(cameraPoint, viewPoint, &view);
        const int vx = kx::roundOr(viewPoint[0], -1), vy = kx::roundOr(viewPoint[1], -1);
        ASSERT_TRUE(0 <= vx && vx < w && 0 <= vy && vy < h) << half << ": " << vx << ", " << vy;
        const double marker = greyAt(frame, w, vx, vy);
        ASSERT_TRUE(kxrig::projectGround(camera, gx, gy + 750.0, &ix, &iy));
        const float beyondPoint[2] = {float(ix), float(iy)};
        kxGetViewModePoint(beyondPoint, viewPoint, &view);
        const int bx = kx::roundOr(viewPoint[0], -1), by = kx::roundOr(viewPoint[1], -1);
        ASSERT_TRUE(0 <= bx && bx < w && 0 <= by && by < h) << half;
        const double ground = greyAt(frame, w, bx, by);
        std::printf("rear view: marker %d at (%d, %d) grey %.0f, ground at (%d, %d) grey %.0f\n",
                    camera.markers[half], vx, vy, marker, bx, by, ground);
        EXPECT_LT(marker, 30.0) << half;
        EXPECT_GT(ground, 50.0) << half;
    }
}

// ---------------------------------------------------------------------------
// Nudges.

TEST(ViewEngineNudge, RotatingTheRigAccumulatesAndRecalibratesFromTheSavedPoses)
{
    Preview p;
    p.storeRigImages();
    ASSERT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), ENGINE_BOUND);
    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    ASSERT_EQ(RunCalibration(p.engine, false), 1);
    const auto unturned = p.poses();
    EXPECT_EQ(NudgeRotation(p.engine, 1, 1.0f, 0), 1);
    EXPECT_EQ(NudgeRotation(p.engine, 1, 1.0f, 0), 1);
    EXPECT_EQ(p.engine->adjust.rotation, -2.0f);
    const auto turned = p.poses();
    EXPECT_NE(turned, unturned);

    // The same as one calibration with the whole turn.
    Preview q;
    ASSERT_EQ(InitEngineCalibration(q.engine), 0);
    q.engine->adjust.rotation = -2.0f;
    ASSERT_EQ(RunCalibration(q.engine, false), 1);
    EXPECT_EQ(q.poses(), turned);
    // Every camera turned by the same 2 degrees about the vertical.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::remainder(turned[6 * i + 4] - unturned[6 * i + 4], 360.0f), 2.0f, 0.001f) << i;
    // The rig turns without any top view bound, and renders nothing then.
    UnbindEngineViews(p.engine);
    const int frames = p.frames;
    EXPECT_EQ(NudgeRotation(p.engine, 1, -2.0f, 0), 1);
    EXPECT_EQ(p.engine->adjust.rotation, 0.0f);
    EXPECT_EQ(p.poses(), unturned);
    EXPECT_EQ(p.frames, frames + 1);

    // A new configuration starts without the operator's adjustment.
    p.engine->adjust.offsetX = 30.0f;
    p.engine->adjust.rotation = 4.0f;
    SetEngineCameras(p.engine, p.config.cameraSet, p.savedPoses);
    EXPECT_EQ(p.engine->adjust.offsetX, 0.0f);
    EXPECT_EQ(p.engine->adjust.rotation, 0.0f);
}

TEST(ViewEngineNudge, OffsetsMoveTheSingleViewOrShiftTheRig)
{
    Preview p;
    // Nothing bound, then no images: refused.
    EXPECT_EQ(NudgeOffset(p.engine, 0, 1.0f, 1.0f, VIEW_REAR), 0);
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &p.rearView()), ENGINE_BOUND);
    EXPECT_EQ(NudgeOffset(p.engine, 0, 1.0f, 1.0f, VIEW_REAR), 0);
    EXPECT_EQ(p.rearView().offsetX, 0.0f);
    p.storeRigImages();
    EXPECT_EQ(NudgeOffset(p.engine, 0, 3.0f, 2.0f, VIEW_REAR), 1);
    EXPECT_EQ(p.rearView().offsetX, 3.0f);
    EXPECT_EQ(p.rearView().offsetY, -2.0f);

    ASSERT_EQ(InitEngineCalibration(p.engine), 0);
    ASSERT_EQ(RunCalibration(p.engine, false), 1);
    const auto before = p.poses();
    EXPECT_EQ(NudgeOffset(p.engine, 1, 10.0f, -20.0f, 0), 1);
    EXPECT_EQ(p.engine->adjust.offsetX, 10.0f);
    EXPECT_EQ(p.engine->adjust.offsetY, -20.0f);
    const auto after = p.poses();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(after[6 * i] - before[6 * i], 10.0f, 0.01f) << i;
}

TEST(ViewEngineNudge, ZoomStepsAndTheTopViewScaleFloor)
{
    Preview p;
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &p.rearView()), ENGINE_BOUND);
    ASSERT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), ENGINE_BOUND);
    EXPECT_EQ(NudgeZoom(p.engine, 0, 1.0f, VIEW_REAR), 1);
    EXPECT_FLOAT_EQ(p.rearView().scaleX, 1.1f);
    EXPECT_FLOAT_EQ(p.rearView().scaleY, 1.1f);

    struct Step {
        float scale, step, expected;
    };
    // Millimetres per pixel go down by the step, never below 1.
    const Step steps[] = {{20.0f, 1.0f, 19.0f}, {20.0f, -1.0f, 21.0f}, {2.0f, 1.0f, 1.0f},
                          {1.5f, 1.0f, 1.0f},   {1.0f, 1.0f, 1.0f},    {1.0f, -1.0f, 2.0f}};
    for (const Step& s : steps) {
        p.topView().scale = s.scale;
        EXPECT_EQ(NudgeZoom(p.engine, 1, s.step, 0), 1);
        EXPECT_EQ(p.topView().scale, s.expected) << s.scale << " " << s.step;
    }
}

// ---------------------------------------------------------------------------
// Binding, copying, the busy flag and stopping.

TEST(ViewEngineBinding, ViewsLargerThanTheBuffersAreRefused)
{
    Preview p;
    struct Size {
        int width, height, result;
    };
    // Rows padded to 4 bytes: 1280 x 720 fills the buffer exactly.
    const Size sizes[] = {{1280, 720, ENGINE_BOUND},          {1281, 720, ENGINE_VIEW_TOO_LARGE},
                          {1280, 721, ENGINE_VIEW_TOO_LARGE}, {921, 1000, ENGINE_BOUND},
                          {922, 1000, ENGINE_VIEW_TOO_LARGE}, {2048, 450, ENGINE_BOUND},
                          {2048, 451, ENGINE_VIEW_TOO_LARGE}, {0, 480, ENGINE_VIEW_TOO_LARGE},
                          {640, -1, ENGINE_VIEW_TOO_LARGE},   {1 << 30, 1 << 30, ENGINE_VIEW_TOO_LARGE}};
    for (const Size& s : sizes) {
        UnbindEngineViews(p.engine);
        p.topView().width = p.rearView().width = s.width;
        p.topView().height = p.rearView().height = s.height;
        EXPECT_EQ(BindEngineTopView(p.engine, p.top, &p.topView()), s.result) << s.width << " x " << s.height;
        EXPECT_EQ(BindEngineSingleView(p.engine, p.rear, &p.rearView()), s.result) << s.width << " x " << s.height;
        EXPECT_EQ(p.engine->viewBound, s.result == ENGINE_BOUND ? 1 : 0);
    }
    EXPECT_EQ(BindEngineTopView(p.engine, nullptr, &p.topView()), ENGINE_VIEW_REFUSED);
    EXPECT_EQ(BindEngineSingleView(p.engine, p.rear, nullptr), ENGINE_VIEW_REFUSED);
}

TEST(ViewEngineBinding, ARecordThatGrewAfterBindingIsNotRendered)
{
    Preview p;
    p.storeRigImages();
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &p.rearView()), ENGINE_BOUND);
    p.rearView().width = 1600;
    p.rearView().height = 900;
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    std::vector<uint8_t> out(size_t(EngineFrameBytes(1600, 900)));
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 0);
}

// A bound record the view library will not build from (one side past the
// library's limit, though its bytes fit the buffers): no frame is held for
// the view, not even the one rendered before, and the owner hears of it once
// for a row of such renders, then again after a good render.
TEST(ViewEngineBinding, AViewTheLibraryRefusesHoldsNoFrameAndIsToldOnce)
{
    Preview p;
    p.storeRigImages();
    KxSingleviewParam& view = p.rearView();
    const KxSingleviewParam good = view;
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &view), ENGINE_BOUND);
    ASSERT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    std::vector<uint8_t> out(size_t(EngineFrameBytes(good.width, good.height)));
    ASSERT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 1);

    view.width = KX_VIEW_MAX_SIDE + 1;
    view.height = 1;
    ASSERT_TRUE(EngineFrameFits(view.width, view.height));
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    EXPECT_EQ(NudgeOffset(p.engine, 0, 1, 0, VIEW_REAR), 1);
    EXPECT_EQ(p.refusals, std::vector<int>{KX_ERR_ALLOC});
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 0);

    view = good;
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 1);
    view.camera = nullptr;
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    EXPECT_EQ(p.refusals, (std::vector<int>{KX_ERR_ALLOC, KX_ERR_NULL}));
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 0);
    view = good;

    // The top view alike: a scale below 1 mm per pixel is refused.
    KxMultiviewParam& top = p.topView();
    ASSERT_EQ(BindEngineTopView(p.engine, p.top, &top), ENGINE_BOUND);
    top.scale = 0.5f;
    EXPECT_EQ(RenderView(p.engine, 1, top.viewId), 1);
    EXPECT_EQ(p.refusals.back(), KX_ERR_HANDLE);
    EXPECT_EQ(p.refusals.size(), 3u);
    std::vector<uint8_t> topOut(size_t(EngineFrameBytes(top.width, top.height)));
    EXPECT_EQ(CopyTopViewOutput(p.engine, p.top, topOut.data(), topOut.size()), 0);
}

TEST(ViewEngineBinding, CopyingTakesOnlyTheCurrentViewsFrameAndStaysInsideTheDestination)
{
    Preview p;
    p.storeRigImages();
    KxSingleviewParam& view = p.rearView();
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &view), ENGINE_BOUND);
    const size_t bytes = size_t(EngineFrameBytes(view.width, view.height));
    std::vector<uint8_t> out(bytes + 16, 0xA5);
    // Nothing rendered yet.
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), bytes), 0);
    ASSERT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    // One byte short: nothing is written.
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), bytes - 1), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(CopySingleViewOutput(p.engine, nullptr, out.data(), out.size()), 0);
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, nullptr, out.size()), 0);
    // The right room: the frame bottom row first, nothing past it.
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 1);
    EXPECT_TRUE(std::all_of(out.begin() + bytes, out.end(), [](uint8_t b) { return b == 0xA5; }));
    std::vector<uint8_t> direct(bytes);
    kxSingleviewApply(p.rear, rig().cameras[CAMERA_REAR].image.data(), direct.data());
    const size_t stride = bytes / view.height;
    EXPECT_EQ(0, std::memcmp(out.data(), direct.data() + (view.height - 1) * stride, stride));
    EXPECT_EQ(0, std::memcmp(out.data() + (view.height - 1) * stride, direct.data(), stride));

    // Another view object of another size: the frame held belongs to the
    // rear view, so it is not copied for the other view.
    KxHandle* other = kxSingleviewCreate(0);
    KxSingleviewParam small = view;
    small.width = 64;
    small.height = 48;
    EXPECT_EQ(CopySingleViewOutput(p.engine, other, out.data(), out.size()), 0);
    ASSERT_EQ(BindEngineSingleView(p.engine, other, &small), ENGINE_BOUND);
    EXPECT_EQ(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()), 0);
    EXPECT_EQ(CopySingleViewOutput(p.engine, other, out.data(), out.size()), 0);

    // Released views: the engine is unbound first and renders nothing
    // through them (the sanitizer run would see a freed object used).
    UnbindEngineViews(p.engine);
    kxSingleviewRelease(&other);
    kxSingleviewRelease(&p.rear);
    const int frames = p.frames;
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    EXPECT_EQ(p.frames, frames + 1);
    EXPECT_EQ(CopySingleViewOutput(p.engine, other, out.data(), out.size()), 0);
    EXPECT_EQ(NudgeOffset(p.engine, 0, 1, 1, VIEW_REAR), 0);
}

TEST(ViewEngineBinding, NudgesAndBindingWaitForTheRunningRender)
{
    Preview p;
    p.storeRigImages();
    KxSingleviewParam& view = p.rearView();
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &view), ENGINE_BOUND);
    std::vector<int> results;
    std::vector<uint8_t> out(size_t(EngineFrameBytes(view.width, view.height)), 0xA5);
    p.duringFrame = [&]() {
        results.push_back(NudgeOffset(p.engine, 0, 5.0f, 5.0f, VIEW_REAR));
        results.push_back(NudgeZoom(p.engine, 0, 1.0f, VIEW_REAR));
        results.push_back(NudgeRotation(p.engine, 0, 1.0f, VIEW_REAR));
        results.push_back(BindEngineTopView(p.engine, p.top, &p.topView()));
        results.push_back(CopySingleViewOutput(p.engine, p.rear, out.data(), out.size()));
    };
    ASSERT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, ENGINE_BUSY, 1}));
    EXPECT_EQ(view.offsetX, 0.0f);
    EXPECT_EQ(view.scaleX, 1.0f);
    EXPECT_EQ(view.rotation, 0.0f);
    EXPECT_EQ(p.engine->topHandle, nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(p.frames, 1);
}

TEST(ViewEngineThread, StartsAndStopsAndThenRefusesToRender)
{
    Preview p;
    EXPECT_EQ(StopEngineThread(p.engine), 0);   // no thread: nothing to say
    EXPECT_TRUE(p.debug.empty());
    ASSERT_EQ(StartEngineThread(p.engine), 0);
    p.storeRigImages();
    ASSERT_EQ(BindEngineSingleView(p.engine, p.rear, &p.rearView()), ENGINE_BOUND);
    ASSERT_EQ(RenderView(p.engine, 0, VIEW_REAR), 1);
    const std::vector<uint8_t> before = p.engine->singleBuffer;

    // The thread ends at once; on a loaded machine it may take longer than
    // the stop's 100 ms to be scheduled, so let it end first.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> guard(p.engine->threadState->mutex);
            if (p.engine->threadState->finished)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(StopEngineThread(p.engine), 0);
    EXPECT_EQ(p.debug, (std::vector<std::string>{"EndThread \n", "EndThread - WAIT_OBJECT_0 \n"}));
    EXPECT_EQ(p.engine->exitFlag, 1);
    const int frames = p.frames;
    p.rearView().offsetX = 40.0f;
    EXPECT_EQ(RenderView(p.engine, 0, VIEW_REAR), 0);
    EXPECT_EQ(NudgeZoom(p.engine, 0, 1.0f, VIEW_REAR), 1);
    EXPECT_EQ(p.frames, frames);
    EXPECT_EQ(p.debug.back(), "bExit = TRUE \n");
    EXPECT_EQ(p.engine->singleBuffer, before);
}

TEST(ViewEngineImages, MissingOrShortImagesAreRefused)
{
    Preview p;
    const std::vector<uint8_t> full(size_t(kxrig::kWidth) * kxrig::kHeight * 3, 7);
    const uint8_t* images[4] = {full.data(), full.data(), full.data(), full.data()};
    size_t lengths[4] = {full.size(), full.size(), full.size(), full.size()};
    EXPECT_EQ(StoreEngineImages(p.engine, images, lengths), 1);
    EXPECT_EQ(p.engine->imageLength, full.size());
    lengths[3] = full.size() - 1;
    EXPECT_EQ(StoreEngineImages(p.engine, images, lengths), 0);
    lengths[3] = full.size();
    images[2] = nullptr;
    EXPECT_EQ(StoreEngineImages(p.engine, images, lengths), 0);

    // A camera record larger than the front one: its copy has room for its
    // size, so a view through that camera never reads past it.
    images[2] = full.data();
    p.config.cameraSet[CAMERA_REAR].ssize_height = 800;
    EXPECT_EQ(StoreEngineImages(p.engine, images, lengths), 1);
    EXPECT_EQ(p.engine->images[3].size(), size_t(kxrig::kWidth) * 800 * 3);
    EXPECT_EQ(p.engine->images[3][full.size()], 0);

    SetEngineCameras(p.engine, nullptr, nullptr);
    EXPECT_EQ(StoreEngineImages(p.engine, images, lengths), 0);
}

}  // namespace
