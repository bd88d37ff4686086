// The synthetic sample the calibration tool's tests load: the sample vehicle
// configuration (model 8.31, images under "wemd\image") and the synthetic
// rig's four camera images on a drive folder.
#ifndef CALIBRATION_SAMPLE_FIXTURE_TEST_UTIL_H
#define CALIBRATION_SAMPLE_FIXTURE_TEST_UTIL_H

#include <filesystem>
#include <string>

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

}  // namespace calibtest

#endif
