// The vehicle model table against the rules the tool follows per model: the
// device files and folders each model's display unit reads, and what the
// Preview offers for it.
#include "vehicle_models.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "flash_data.h"
#include "picture.h"

namespace {

// One row per model as the device and the Preview expect it; overlays and
// "Manual Fitting" are what the Preview offers.
struct Expected {
    int32_t model;
    const char* folder;
    const char* imageFolder;
    const char* prefix;
    VehicleModel::Calib calib;
    uint16_t calibType;
    const char* carFile;
    uint16_t carType, overlayType;
    bool pgs, views, carFromFile;
    int32_t carFormat;
    bool guideEverywhere, lineMask, carBox, manualFitting, overlays;
};

// 610 alone writes the camera-info and parking-guide files and holds its
// car picture in 4-byte pixels; 610 and 830 read the car picture from a file
// and refuse "Line"; 830 alone keeps the car box inside its views and
// writes the older CI04 layout without an overlay.
const Expected kExpected[] = {
    {610, "trHD", "trHD\\image", "ux", VehicleModel::CamInfo, 0, "2dCarImg.bin", 0x3207, 0, true, true, true,
     PICTURE_FORMAT_RGBA, true, false, false, false, false},
    {800, "wemd", "wemd\\image", "ek", VehicleModel::CI05, 0x8004, "CarImg.bin", 0x8006, 0x800B, false, true, false,
     PICTURE_FORMAT_BGR, false, true, false, true, true},
    {830, "wemd", "wemd\\image", "qz", VehicleModel::CI04, 0x8304, "CarImg.bin", 0x8306, 0, false, true, true,
     PICTURE_FORMAT_BGR, false, false, true, false, false},
    {831, "wemd", "wemd\\image", "qz", VehicleModel::CI05, 0x8304, "CarImg.bin", 0x8306, 0x830B, false, true, false,
     PICTURE_FORMAT_BGR, false, true, false, true, true},
    {832, "wemd", "wemd\\image", "qz", VehicleModel::CI05, 0x8304, "CarImg.bin", 0x8306, 0x830B, false, true, false,
     PICTURE_FORMAT_BGR, false, true, false, true, true},
    {840, "wemd", "wemd\\image", "jc", VehicleModel::CI05, 0x8404, "CarImg.bin", 0x8406, 0x8410, false, true, false,
     PICTURE_FORMAT_BGR, false, true, false, true, true},
    {841, "wemd", "wemd\\image", "jc", VehicleModel::CI05, 0x8404, "CarImg.bin", 0x8406, 0x8410, false, true, false,
     PICTURE_FORMAT_BGR, false, true, false, true, true},
};

TEST(VehicleModels, EachRowHoldsItsModelsRules)
{
    ASSERT_EQ(kVehicleModelCount, static_cast<int>(std::size(kExpected)));
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.model);
        const VehicleModel* m = FindVehicleModel(e.model);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->model, e.model);
        EXPECT_STREQ(m->folder, e.folder);
        EXPECT_STREQ(m->imageFolder, e.imageFolder);
        EXPECT_STREQ(m->prefix, e.prefix);
        EXPECT_EQ(m->calib, e.calib);
        EXPECT_EQ(m->calibFileType, e.calibType);
        EXPECT_STREQ(m->carFileName, e.carFile);
        EXPECT_EQ(m->carFileType, e.carType);
        EXPECT_EQ(m->overlayFileType, e.overlayType);
        EXPECT_EQ(m->pgsFiles, e.pgs);
        EXPECT_EQ(m->hasViews, e.views);
        EXPECT_EQ(m->carPictureFromFile, e.carFromFile);
        EXPECT_EQ(m->carPictureFormat, e.carFormat);
        EXPECT_EQ(m->parkingGuideOnEveryView, e.guideEverywhere);
        EXPECT_EQ(m->lineMask, e.lineMask);
        EXPECT_EQ(m->carBoxCheck, e.carBox);
        EXPECT_EQ(m->OffersManualFitting(), e.manualFitting);
        EXPECT_EQ(m->OffersOverlayPicture(), e.overlays);
    }
}

TEST(VehicleModels, TheFileTypesAreTheContainersOwn)
{
    EXPECT_EQ(FindVehicleModel(610)->carFileType, FILE_TYPE_CARIMG_610);
    EXPECT_EQ(FindVehicleModel(800)->calibFileType, FILE_TYPE_CALIBINFO_800);
    EXPECT_EQ(FindVehicleModel(831)->overlayFileType, FILE_TYPE_OVLIMG_830);
    EXPECT_EQ(FindVehicleModel(841)->carFileType, FILE_TYPE_CARIMG_840);
}

TEST(VehicleModels, EveryModelHasOneRow)
{
    std::set<int32_t> seen;
    for (int i = 0; i < kVehicleModelCount; ++i) {
        EXPECT_TRUE(seen.insert(kVehicleModels[i].model).second) << kVehicleModels[i].model;
        EXPECT_EQ(FindVehicleModel(kVehicleModels[i].model), &kVehicleModels[i]);
        // The images lie in the model folder's "image" folder.
        EXPECT_EQ(std::string(kVehicleModels[i].imageFolder), std::string(kVehicleModels[i].folder) + "\\image");
    }
}

// The camera-info and parking-guide files are the 6.10 unit's alone: their
// writers take the 6.10 row's prefix, whichever model is loaded.
TEST(VehicleModels, The610FilesTakeThe610RowsPrefix)
{
    EXPECT_STREQ(Model610FilePrefix(), "ux");
    EXPECT_EQ(Model610FilePrefix(), FindVehicleModel(610)->prefix);
}

TEST(VehicleModels, OtherModelsHaveNoRow)
{
    for (int32_t model : {700, 600, 611, 801, 833, 842, 0, -1})
        EXPECT_EQ(FindVehicleModel(model), nullptr) << model;
}

}  // namespace
