#include "vehicle_models.h"

#include "flash_data.h"
#include "picture.h"

namespace {

constexpr VehicleModel::Calib CamInfo = VehicleModel::CamInfo;
constexpr VehicleModel::Calib CI04 = VehicleModel::CI04;
constexpr VehicleModel::Calib CI05 = VehicleModel::CI05;
constexpr int32_t RGBA = PICTURE_FORMAT_RGBA;
constexpr int32_t BGR = PICTURE_FORMAT_BGR;

}  // namespace

// Each row: model, folder, image folder; prefix, calibration file and its
// type, car file and its type, overlay file type, PGS files; views, car
// picture from a file and its format, guide over every view, mask type
// "Line", car box check.
const VehicleModel kVehicleModels[] = {
    {610, "trHD", "trHD\\image", "ux", CamInfo, 0, "2dCarImg.bin", FILE_TYPE_CARIMG_610,
     0, true, true, true, RGBA, true, false, false},
    {800, "wemd", "wemd\\image", "ek", CI05, FILE_TYPE_CALIBINFO_800, "CarImg.bin", FILE_TYPE_CARIMG_800,
     FILE_TYPE_OVLIMG_800, false, true, false, BGR, false, true, false},
    {830, "wemd", "wemd\\image", "qz", CI04, FILE_TYPE_CALIBINFO_830, "CarImg.bin", FILE_TYPE_CARIMG_830,
     0, false, true, true, BGR, false, false, true},
    {831, "wemd", "wemd\\image", "qz", CI05, FILE_TYPE_CALIBINFO_830, "CarImg.bin", FILE_TYPE_CARIMG_830,
     FILE_TYPE_OVLIMG_830, false, true, false, BGR, false, true, false},
    {832, "wemd", "wemd\\image", "qz", CI05, FILE_TYPE_CALIBINFO_830, "CarImg.bin", FILE_TYPE_CARIMG_830,
     FILE_TYPE_OVLIMG_830, false, true, false, BGR, false, true, false},
    {840, "wemd", "wemd\\image", "jc", CI05, FILE_TYPE_CALIBINFO_840, "CarImg.bin", FILE_TYPE_CARIMG_840,
     FILE_TYPE_OVLIMG_840, false, true, false, BGR, false, true, false},
    {841, "wemd", "wemd\\image", "jc", CI05, FILE_TYPE_CALIBINFO_840, "CarImg.bin", FILE_TYPE_CARIMG_840,
     FILE_TYPE_OVLIMG_840, false, true, false, BGR, false, true, false},
};

const int kVehicleModelCount = static_cast<int>(sizeof kVehicleModels / sizeof kVehicleModels[0]);

const VehicleModel* FindVehicleModel(int32_t model)
{
    for (const VehicleModel& m : kVehicleModels) {
        if (m.model == model)
            return &m;
    }
    return nullptr;
}

const char* Model610FilePrefix()
{
    const VehicleModel* row = FindVehicleModel(610);
    return row ? row->prefix : "";
}
