// The Save LUT command of the main dialog: the last workflow step. It writes
// the control-point files of the enabled cameras when asked and every device
// file of the vehicle model under the drive the operator picks.
#include "calibration_controller.h"

#include <filesystem>
#include <system_error>

#include "control_points.h"
#include "device_files.h"
#include "prepared_path.h"

namespace calibtool {

DeviceFileJob MakeDeviceFileJob(PreviewState& preview)
{
    DeviceFileJob job;
    job.config = &preview.config;
    for (int k = 0; k < KX_TOP_VIEW_COUNT; ++k)
        job.topViewPresent[k] = preview.topHandles[k] != nullptr;
    for (int k = 0; k < KX_SINGLE_VIEW_COUNT; ++k)
        job.singleViewPresent[k] = preview.singleHandles[k] != nullptr;
    job.pgsLinesShown = preview.pgsLinesShown;
    job.lutMajor = preview.config.lutMajor;
    job.lutMinor = preview.config.lutMinor;
    return job;
}

void CalibrationController::OnSaveLut()
{
    if (!applied) {
        Error("First click the \"Apply AVM\" button! ");
        return;
    }
    const KxVehicleConfig& config = preview_.config;
    // The header keeps each part of the version in two decimal digits.
    if (!DataVersionAccepted(config.lutMajor, config.lutMinor)) {
        kxp::messageBox(kVersionIncorrectText, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, true,
                        messageOwner);
        return;
    }
    ImageLoadChoice choice = imageChoice;
    choice.folder = rootPath;
    const bool ok = surface_.RunSaveLutDialog(&choice);
    // The check box is shared by both uses of the dialog and kept whatever the answer.
    imageChoice.loadControlPoints = choice.loadControlPoints;
    if (!ok)
        return;
    rootPath = choice.folder;
    savedFiles.clear();
    unsavedFiles.clear();
    surface_.ShowProgress(true);

    if (choice.loadControlPoints) {
        for (int k = 0; k < 4; ++k) {
            if (!cameraEnabled[k])
                continue;
            // The image folder on the chosen drive, made when the drive has
            // none yet (saving onto another drive than the images came from).
            const std::string folder = DeviceFolderPath(rootPath, PreparedFolderOf(imagePaths[k]));
            std::error_code ec;
            if (!folder.empty())
                std::filesystem::create_directories(folder, ec);
            const std::string path = (folder.empty() ? std::string() : folder + "/") + kControlPointFileNames[k];
            std::string error;
            if (WriteControlPoints(path, cameras()[k], &error))
                savedFiles.push_back(path);
            else if (!error.empty())
                unsavedFiles.push_back(path);
        }
    }

    surface_.SetProgressPos(20);
    DeviceFileJob job = MakeDeviceFileJob(preview_);
    job.progress.setText = [this](const std::string& text) { surface_.SetProgressText(text); };
    job.progress.setPos = [this](int position) { surface_.SetProgressPos(position); };
    job.progress.message = [this](const std::string& text, DeviceMessageKind kind) {
        if (kind == DeviceMessageKind::Application)
            kxp::messageBox(text, kxp::applicationCaption(), kxp::MsgIcon::Warning, kxp::MsgButtons::Ok, false,
                            messageOwner);
        else
            kxp::messageBox(text, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, false, messageOwner);
    };
    SaveOutputFiles(job, rootPath);
    savedFiles.insert(savedFiles.end(), job.written.begin(), job.written.end());
    unsavedFiles.insert(unsavedFiles.end(), job.failed.begin(), job.failed.end());
    surface_.SetProgressPos(100);
    surface_.ShowProgress(false);

    if (unsavedFiles.empty())
        kxp::messageBox(kSavedText, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, true, messageOwner);
    else
        Error(SaveResultText(unsavedFiles));
}

}  // namespace calibtool
