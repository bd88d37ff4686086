/*
 * device_files.h - the device files of a vehicle model: the camera-info or
 * calibration-information file with the calibrated poses and view records,
 * the parking-guide point files and the car and overlay picture files, each
 * in a FlashData container, under the model's folder on the chosen drive.
 *
 * Plain C++: the inputs come in a DeviceFileJob (the configuration with the
 * calibrated camera set, which view slots have objects, the data version, the
 * clock) and what the operator is told goes out through callbacks, so the
 * Save LUT command and tests drive the same code.
 */
#ifndef KX_DEVICE_FILES_H
#define KX_DEVICE_FILES_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config_file.h"
#include "flash_data.h"
#include "vehicle_models.h"

/* Record types of the device payloads beyond the configuration's. */
enum : uint32_t {
    TLV_POSE_FRONT = 16,
    TLV_POSE_REAR = 17,
    TLV_POSE_LEFT = 18,
    TLV_POSE_RIGHT = 19,
    TLV_CAR_BOX = 20,
    TLV_PGS_HEADER = 16,
    TLV_PGS_POINTS = 17
};

/* Sizes of the device layouts. */
constexpr uint32_t CAMINFO_PAYLOAD_BYTES = 160;
constexpr uint32_t CALIBINFO_HEADER_BYTES = 1024;
constexpr uint32_t CALIBINFO_CI04_MAX_BYTES = 4172;
constexpr uint32_t CALIBINFO_CI05_MAX_BYTES = 4252;
constexpr uint32_t CALIBINFO_TOPVIEW_CI04_BYTES = 88;
constexpr uint32_t CALIBINFO_TOPVIEW_CI05_BYTES = 104;
constexpr uint32_t CALIBINFO_SINGLEVIEW_BYTES = 92;
constexpr uint32_t CALIBINFO_POINT_SLOTS = 10;
constexpr uint32_t PGS_FILE_HEADER_BYTES = 84;
/* Overlay views a CI05 file may carry. */
constexpr int CALIBINFO_MAX_OVERLAYS = 5;

/* Messages of the writers, as the operator sees them. */
extern const char* const kModelNotSupportedText;   /* "The model is not supported by Calibration Tool" */
extern const char* const kTooManyOverlaysText;     /* "Please make sure you select 5 or fewer overlays !!!" */
extern const char* const kFileSizeErrorText;       /* "File size ERROR !!" */
extern const char* const kSavedText;               /* "Output file saved successfully." */
extern const char* const kVersionIncorrectText;    /* "FlashData Version is incorrect. Please check this" */

/* How a writer's message is to be shown. */
enum class DeviceMessageKind {
    Application,    /* a plain application message box: OK, default caption and icon */
    Information     /* the tool's caption, the information icon, not topmost */
};

/* Where a writer reports its progress and messages. Every member may be empty. */
struct DeviceFileProgress {
    std::function<void(const std::string& text)> setText;
    std::function<void(int position)> setPos;    /* 0..100 */
    std::function<void(const std::string& text, DeviceMessageKind kind)> message;
};

/* Everything the writers read. The configuration is the Preview's: its camera
 * set calibrated, its guide-point buffers (pgs.worldPoints) filled; writing
 * the guide-line record sets its pgsMode to 0. */
struct DeviceFileJob {
    KxVehicleConfig* config = nullptr;
    /* Slots whose view object exists; only those views are written. */
    std::array<bool, KX_TOP_VIEW_COUNT> topViewPresent{};
    std::array<bool, KX_SINGLE_VIEW_COUNT> singleViewPresent{};
    int32_t pgsLinesShown = 0;
    /* Whether the guide record's world and image point buffers hold its
     * points (the last computation of every steering step succeeded); a
     * guide-point file is written only from current points. */
    bool pgsWorldPointsCurrent = false;
    bool pgsImagePointsCurrent = false;
    uint32_t lutMajor = 1;
    uint32_t lutMinor = 0;
    FlashDataClock clock = LocalFlashDataDate;
    DeviceFileProgress progress;

    /* Filled by the writers: full paths of the files written, and of those
     * that should have been written but were not (not created, not
     * replaced, or refused by their writer). */
    std::vector<std::string> written;
    std::vector<std::string> failed;
};

/* Whether the data version can be stored: not 0.0, each part 0..99 (two BCD
 * digits). */
bool DataVersionAccepted(uint32_t major, uint32_t minor);

/* The folder `relative` ('/' or '\' separated) under `root` as it is to be
 * written: each component that exists in another letter case is reused. */
std::string DeviceFolderPath(const std::string& root, const std::string& relative);

/* Writes every file of the configuration's model under `driveRoot`: 1, or 0
 * (with the model message) for a model the tool does not support. A writer's
 * failure does not stop the others; job.written and job.failed list them. */
int SaveOutputFiles(DeviceFileJob& job, const std::string& driveRoot);

/* The writers, each given the model folder; 1 when the file was written. */
int SaveCamInfoFile(DeviceFileJob& job, const std::string& modelFolder);
int SaveCalibInfoCI04(DeviceFileJob& job, const std::string& modelFolder, const std::string& prefix,
                      uint16_t fileType);
int SaveCalibInfoCI05(DeviceFileJob& job, const std::string& modelFolder, const std::string& prefix,
                      uint16_t fileType);
int SavePgsFile(DeviceFileJob& job, const std::string& modelFolder, int dynamic, int pointSpace);
/* 0 without writing anything when the picture has no pixels. */
int SaveImageDataFile(DeviceFileJob& job, const std::string& modelFolder, const KxPicture& picture,
                      const std::string& prefix, const std::string& fileName, uint16_t fileType);

/* Payload builders (no file). False when the inputs cannot make a payload. */
std::vector<uint8_t> BuildCamInfoPayload(const KxVehicleConfig& config);
/* The camera block of camera k as the calibration information carries it:
 * at most 10 points, world points moved to the local frame, the pose
 * recomputed from those points when at least 4 of them were found (else the
 * record's own pose is kept). */
std::vector<uint8_t> BuildCalibCameraBlock(const KxCameraParam& camera);
/* The final message of Save LUT: kSavedText when nothing failed, else the
 * files that were not written. */
std::string SaveResultText(const std::vector<std::string>& failed);

#endif
