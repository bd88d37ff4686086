// The synthetic sample the calibration tool's tests load: the sample vehicle
// configuration (model 8.31, images under "wemd\image") and the synthetic
// rig's four camera images on a drive folder.
#ifndef CALIBRATION_SAMPLE_FIXTURE_TEST_UTIL_H
#define CALIBRATION_SAMPLE_FIXTURE_TEST_UTIL_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "camera_images.h"
#include "config_file.h"
#include "config_writer.h"
#include "flash_data.h"
#include "synth_rig.h"

namespace calibtest {

namespace fs = std::filesystem;

// One rig for the whole test program: rendering it takes a while.
inline const kxrig::Rig& sampleRig()
{
    static const kxrig::Rig rig = [] {
        kxrig::Options options;
        options.supersample = 2;
        return kxrig::makeRig(options);
    }();
    return rig;
}

// The sample configuration as the tool reads it.
inline KxVehicleConfig sampleConfig()
{
    KxVehicleConfig config;
    const std::vector<uint8_t> file = kxtools::WrapConfig(kxtools::SampleConfig().Payload());
    EXPECT_EQ(ReadConfigBytes(&config, file.data(), file.size()), 0);
    return config;
}

// The same with another model number.
inline KxVehicleConfig sampleConfig(int32_t model)
{
    KxVehicleConfig config = sampleConfig();
    config.modelNumber = model;
    return config;
}

// The sample configuration with the rig's true marker corners in whole
// pixels as the cameras' control points, as marker detection leaves them.
inline KxVehicleConfig sampleConfigWithRigCorners()
{
    KxVehicleConfig config = sampleConfig();
    for (int k = 0; k < 4; ++k) {
        const KxCameraParam& truth = sampleRig().cameras[k].param;
        KxCameraParam& camera = config.cameraSet[k];
        camera.pointCount = truth.pointCount;
        for (int i = 0; i < KX_MAX_POINTS; ++i)
            for (int axis = 0; axis < 2; ++axis)
                camera.imagePoints[i][axis] = std::round(truth.imagePoints[i][axis]);
    }
    return config;
}

// One of the rig's camera images as the tool holds a loaded picture.
inline CameraImage rigImage(int camera)
{
    CameraImage image;
    image.width = kxrig::kWidth;
    image.height = kxrig::kHeight;
    image.stride = kxrig::kWidth * 3;
    image.rows = sampleRig().cameras[camera].image;
    return image;
}

// Gives the Preview's engine (through its state or its window) the rig's four
// camera images; 1 when it took them.
template <class EngineOwner>
int setRigImages(EngineOwner& owner)
{
    return owner.SetEngineImages(rigImage(CAMERA_FRONT), rigImage(CAMERA_LEFT), rigImage(CAMERA_RIGHT),
                                 rigImage(CAMERA_REAR));
}

inline bool writeConfig(const fs::path& path, const kxtools::ConfigWriter& writer)
{
    const std::vector<uint8_t> file = kxtools::WrapConfig(writer.Payload());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

// The sample configuration with another model string.
inline kxtools::ConfigWriter configOfModel(const std::string& modelName)
{
    kxtools::ConfigWriter writer = kxtools::SampleConfig();
    writer.modelName = modelName;
    return writer;
}

// The four rig images as <drive>/<folder>/front.bmp ... right.bmp.
inline bool writeRigImages(const fs::path& drive, const std::string& folder = "wemd/image")
{
    static const char* const names[4] = {"front.bmp", "rear.bmp", "left.bmp", "right.bmp"};
    fs::create_directories(drive / folder);
    const kxrig::Rig& rig = sampleRig();
    for (int k = 0; k < 4; ++k) {
        if (!kxrig::writeBmp((drive / folder / names[k]).string(), kxrig::kWidth, kxrig::kHeight,
                             rig.cameras[k].image.data()))
            return false;
    }
    return true;
}

// How far calibrated cameras lie from the rig's true poses, in the frame the
// calibration defines: turned so that the front camera looks along -y and
// centred between the cameras.
struct PoseErrors {
    double position[4] = {};   // mm
    double angle[4] = {};      // degrees of the rotation between the two
};

inline PoseErrors compareWithRigTruth(const KxCameraParam* cams)
{
    const double pi = 3.14159265358979323846;
    const kxrig::Rig& rig = sampleRig();
    const auto r0 = kxrig::rotationOf(rig.cameras[0].pose);
    const double beta = -pi / 2 - std::atan2(r0[7], r0[6]);
    const double cb = std::cos(beta), sb = std::sin(beta);
    double centre[4][2];
    for (int i = 0; i < 4; ++i) {
        const kxrig::Pose& p = rig.cameras[i].pose;
        centre[i][0] = cb * p.x - sb * p.y;
        centre[i][1] = sb * p.x + cb * p.y;
    }
    const double mx = (centre[CAMERA_LEFT][0] + centre[CAMERA_RIGHT][0]) / 2;
    const double my = (centre[CAMERA_FRONT][1] + centre[CAMERA_REAR][1]) / 2;
    PoseErrors e;
    for (int i = 0; i < 4; ++i) {
        const kxrig::Pose& p = rig.cameras[i].pose;
        e.position[i] = std::sqrt(std::pow(cams[i].CamTransX - (centre[i][0] - mx), 2) +
                                  std::pow(cams[i].CamTransY - (centre[i][1] - my), 2) +
                                  std::pow(cams[i].CamHeight - p.z, 2));
        const auto r = kxrig::rotationOf(p);
        const double q[9] = {cb, -sb, 0, sb, cb, 0, 0, 0, 1};
        kxrig::Pose est;
        est.tilt = cams[i].TiltAngle;
        est.pan = cams[i].PanAngle;
        est.rotate = cams[i].RotateAngle;
        const auto s = kxrig::rotationOf(est);
        double trace = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                trace += s[a * 3 + b] * (r[a * 3] * q[b * 3] + r[a * 3 + 1] * q[b * 3 + 1] + r[a * 3 + 2] * q[b * 3 + 2]);
        e.angle[i] = std::acos(std::min(1.0, std::max(-1.0, (trace - 1) / 2))) * 180.0 / pi;
    }
    return e;
}

}  // namespace calibtest

#endif
