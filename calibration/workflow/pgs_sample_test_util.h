// The parking guide dialog's sample: the sample configuration's guide-line
// record with the Preview's 81 x 100 point buffers, and the synthetic rig's
// rear camera record and picture.
#ifndef CALIBRATION_PGS_SAMPLE_TEST_UTIL_H
#define CALIBRATION_PGS_SAMPLE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <vector>

#include "config_file.h"
#include "config_writer.h"
#include "sample_fixture_test_util.h"

namespace pgstest {

struct PgsSample {
    KxPgsParam pgs{};
    KxCameraParam rear{};
    std::vector<float> world = std::vector<float>(2 * PGS_MAX_STEPS * PGS_MAX_POINTS, 0.0f);
    std::vector<float> image = std::vector<float>(2 * PGS_MAX_STEPS * PGS_MAX_POINTS, 0.0f);
    const std::vector<uint8_t>* rearPixels = nullptr;
    int width = kxrig::kWidth, height = kxrig::kHeight, stride = 3 * kxrig::kWidth;

    PgsSample()
    {
        KxVehicleConfig config;
        const std::vector<uint8_t> file = kxtools::WrapConfig(kxtools::SampleConfig().Payload());
        EXPECT_EQ(ReadConfigBytes(&config, file.data(), file.size()), 0);
        EXPECT_EQ(config.pgsTablePresent, 1);
        pgs = config.pgs;
        pgs.worldPoints = world.data();
        pgs.imagePoints = image.data();
        const kxrig::Camera& camera = calibtest::sampleRig().cameras[CAMERA_REAR];
        rear = camera.param;
        rearPixels = &camera.image;
    }
    PgsSample(const PgsSample&) = delete;
    PgsSample& operator=(const PgsSample&) = delete;

    // Point j of step s, world or image.
    const float* worldAt(int step, int j) const { return &world[2 * (size_t(step) * pgs.pointsPerStep + j)]; }
    const float* imageAt(int step, int j) const { return &image[2 * (size_t(step) * pgs.pointsPerStep + j)]; }
};

}  // namespace pgstest

#endif
