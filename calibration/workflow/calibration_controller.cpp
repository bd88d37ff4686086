#include "calibration_controller.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "prepared_path.h"
#include "vehicle_models.h"

namespace calibtool {

const int kWorkflowButtons[5] = {IDC_CONFIG_LOAD, IDC_IMAGE_LOAD, IDC_APPLY_AVM, IDC_SAVE_LUT, IDC_EXIT};
const char* const kCalibrationTypeNames[3] = {"FULL_TOPVIEW", "FRONT_TOPVIEW", "REAR_TOPVIEW"};

namespace {

const ButtonFaces kConfigLoadedFaces = {163, 144, 145};
const ButtonFaces kImagesLoadedFaces = {164, 148, 149};
const ButtonFaces kAppliedFaces = {162, 141, 142};

// The cameras whose control-point file could not be read, with where it was
// looked for, one line each.
std::string UnreadControlPointsText(const std::vector<std::pair<int, std::string>>& unread)
{
    std::string text = "Could not read the control point file of these cameras:\n";
    for (const auto& [camera, path] : unread)
        text += std::string(kCameraMessageNames[camera]) + ": " + ShownPath(path) + "\n";
    text += "\nTheir default points are shown; move them onto the markers before Apply AVM.";
    return text;
}

// Save LUT's question while the last calibration left cameras without a
// pose: their files would carry it to the display unit as if calibrated.
std::string PosesNotFoundQuestion(const std::vector<int>& cameras)
{
    std::string names;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (i > 0)
            names += i + 1 == cameras.size() ? " and " : ", ";
        names += kCameraMessageNames[cameras[i]];
    }
    const bool one = cameras.size() == 1;
    return "The last calibration did not find the pose of the " + names + (one ? " camera" : " cameras") +
           ". The files saved now would hold " + (one ? "an uncalibrated pose for it" : "uncalibrated poses for them") +
           ".\nSave the files anyway?";
}

// The cameras a detection run did not search, and why: the detector could
// not be set up for the front camera's picture size, or their pictures are
// not of that size.
std::string UnsearchedCamerasText(const MarkerRunSummary& summary, const KxCameraParam& front)
{
    std::string names;
    for (size_t i = 0; i < summary.unsearched.size(); ++i) {
        if (i > 0)
            names += i + 1 == summary.unsearched.size() ? " and " : ", ";
        names += kCameraMessageNames[summary.unsearched[i]];
    }
    const bool one = summary.unsearched.size() == 1;
    const std::string size = std::to_string(front.ssize_width) + " x " + std::to_string(front.ssize_height);
    std::string why;
    if (summary.detectorType < 0)
        why = "No marker detector searches markers of this type.";
    else if (summary.setUpAnswer == 0)
        why = std::string(one ? "Its picture is" : "Their pictures are") +
              " not of the FRONT camera's size, " + size + " pixels, which the marker search reads.";
    else if (summary.setUpAnswer == KX_ERR_ALLOC)
        why = "The marker detector takes no pictures of " + size + " pixels, or memory ran out.";
    else if (summary.setUpAnswer == KX_ERR_HANDLE)
        why = "The marker detector could not be made for pictures of " + size + " pixels (memory ran out).";
    else
        why = "The marker detector could not be set up for pictures of " + size +
              " pixels (the marker detection library answered " + std::to_string(summary.setUpAnswer) + ").";
    return "The markers of the " + names + (one ? " camera were" : " cameras were") + " not searched. " + why +
           "\nMove " + (one ? "its" : "their") + " triangles onto the markers before Apply AVM.";
}

// Apply AVM's message when the calibration object could not be set up for
// the cameras' markers.
std::string CalibrationSetUpText(int answer)
{
    const std::string why = answer == KX_ERR_HANDLE
                                ? "the preview holds no calibration object (memory ran out when it was made) or no "
                                  "camera records"
                                : "the calibration library answered " + std::to_string(answer);
    return "The calibration could not be set up: " + why +
           ".\nNo camera was calibrated; the preview shows the cameras at the configuration's poses.";
}

bool PoseIsZero(const KxCameraParam& camera)
{
    return camera.CamTransX == 0.0f && camera.CamTransY == 0.0f && camera.CamHeight == 0.0f &&
           camera.TiltAngle == 0.0f && camera.RotateAngle == 0.0f && camera.PanAngle == 0.0f;
}

}  // namespace

bool operator==(const ButtonFaces& a, const ButtonFaces& b)
{
    return a.normal == b.normal && a.pressed == b.pressed && a.disabled == b.disabled;
}

std::vector<int> CamerasWithoutPose(int code, const KxCameraParam* cameras)
{
    if (code == 0)
        return {};
    if (code < -4 || code > -1)
        return {CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT};
    std::vector<int> list;
    for (int k = 0; k < 4; ++k) {
        if (k == -code - 1 || (cameras[k].calibValid && PoseIsZero(cameras[k])))
            list.push_back(k);
    }
    return list;
}

ButtonFaces StartFaces(int buttonId)
{
    switch (buttonId) {
    case IDC_CONFIG_LOAD: return {145, 144, 145};
    case IDC_IMAGE_LOAD: return {149, 148, 149};
    case IDC_APPLY_AVM: return {142, 141, 142};
    case IDC_SAVE_LUT: return {151, 150, 151};
    case IDC_EXIT: return {147, 146, 147};
    default: return {};
    }
}

CalibrationController::CalibrationController(CalibrationSurface& surface, PostToUi post,
                                             const MarkerLibrary& library)
    : surface_(surface), post_(std::move(post)),
      alive_(std::make_shared<CalibrationController*>(this))
{
    // The worker's callbacks run on its thread: they only post, and the
    // posted task finds out on the UI thread whether it still matters.
    std::weak_ptr<CalibrationController*> alive = alive_;
    worker_ = std::make_unique<MarkerWorker>(
        [this, alive](const CameraDetection& detection) {
            post_([alive, detection] {
                if (auto self = alive.lock())
                    (*self)->ApplyDetection(detection);
            });
        },
        [this, alive](const MarkerRunSummary& summary) {
            post_([alive, summary] {
                if (auto self = alive.lock())
                    (*self)->FinishRun(summary);
            });
        },
        library);
    // Every calibration of the rig, the tuning's too, decides whether Save
    // LUT asks first.
    preview_.calibrated = [this](int code) { posesNotFound_ = CamerasWithoutPose(code, cameras()); };
    ResetWorkflow();
}

CalibrationController::~CalibrationController()
{
    preview_.calibrated = nullptr;
    Shutdown();
    alive_.reset();
}

void CalibrationController::Shutdown()
{
    if (worker_)
        worker_->StopAndJoin();
    state_.workerRunning = false;
}

int CalibrationController::PreviewOpened()
{
    return preview_.StartEngine();
}

void CalibrationController::PreviewClosing()
{
    preview_.ReleaseViews();
    preview_.DestroyEngine();
}

void CalibrationController::Error(const std::string& text)
{
    ShowMessage(text, kxp::MsgIcon::Error, true, messageOwner_);
}

void CalibrationController::ResetWorkflow()
{
    state_.modelNumber = -1;
    state_.calibrationType = FULL_TOPVIEW;
    state_.configPath.clear();
    state_.rootPath.clear();
    state_.viewModeShown = 0;
    state_.viewModeChosen = 0;
    state_.ResetStages();
    posesNotFound_.clear();
    state_.imagePaths = {"image\\front.bmp", "image\\rear.bmp", "image\\left.bmp", "image\\right.bmp"};
    UpdateTitle();
}

void CalibrationController::UpdateTitle()
{
    char title[128];
    std::snprintf(title, sizeof title, "%s - Tarvik HD Calibration Tool v%hu.%hu.%hu", "Untitled", kVersionMajor,
                  kVersionMinor, kVersionBuild);
    titleText_ = title;
    surface_.SetTitle(titleText_);
}

bool CalibrationController::ImagePathsOfModel(int32_t model, std::array<std::string, 4>* paths)
{
    const VehicleModel* row = FindVehicleModel(model);
    if (!row)
        return false;
    const std::string base = std::string(row->imageFolder) + "\\";
    *paths = {base + "front.bmp", base + "rear.bmp", base + "left.bmp", base + "right.bmp"};
    return true;
}

void CalibrationController::OnConfigLoad()
{
    surface_.HidePreview();
    if (!state_.configPath.empty())
        state_.configDialogPath = state_.configPath;
    std::string chosen = state_.configDialogPath;
    if (!surface_.RunConfigLoadDialog(&chosen))
        return;
    state_.configDialogPath = chosen;
    state_.configPath = chosen;

    // The file is read into a staging configuration: a file that is refused
    // leaves the loaded configuration, its views and the workflow as they were.
    auto staging = std::make_unique<KxVehicleConfig>();
    std::string refusal;
    if (ReadConfigFile(staging.get(), state_.configPath, &refusal) != 0) {
        Error(refusal.empty() ? std::string("Config File error!") : "Config File error!\n\n" + refusal);
        return;
    }
    // Views and cameras beyond what the Preview can show are refused before
    // any view object is built for them.
    const std::string beyondLimits = ConfigurationBeyondLimits(*staging);
    if (!beyondLimits.empty()) {
        Error("Config File error!\n\n" + beyondLimits);
        return;
    }
    // Results of a detection on the previous configuration's images are of
    // no use any more.
    Shutdown();
    preview_.TakeConfiguration(*staging);

    ResetWorkflow();
    ShowFirstStage();
    titleText_ = "Model: " + preview_.config.modelName;
    surface_.SetTitle(titleText_);
    state_.modelNumber = preview_.config.modelNumber;

    if (!ImagePathsOfModel(state_.modelNumber, &state_.imagePaths)) {
        ShowMessage("The model is not supported by Calibration Tool", kxp::MsgIcon::Information, false,
                    messageOwner_);
        return;
    }
    preview_.CreateViews();
    surface_.SetButtonFaces(IDC_CONFIG_LOAD, kConfigLoadedFaces);
    state_.configLoaded = true;
}

void CalibrationController::OnImageLoad()
{
    if (!state_.configLoaded) {
        Error("First select a configure file.");
        return;
    }
    // Default points and the taking-part cameras are prepared on a copy and
    // taken over only when the four images are in: a cancelled or failed load
    // changes no record.
    KxCameraSet staged;
    std::copy(std::begin(cameras()), std::end(cameras()), std::begin(staged));
    SetDefaultPoints(staged);
    std::array<bool, 4> enabled{{true, true, true, true}};

    state_.imageChoice.markerType = staged[CAMERA_FRONT].markerType;
    state_.imageChoice.calibrationType = state_.calibrationType;
    if (!state_.rootPath.empty())
        state_.imageChoice.folder = state_.rootPath;
    ImageLoadChoice choice = state_.imageChoice;
    if (!surface_.RunImageLoadDialog(&choice))
        return;
    state_.imageChoice = choice;
    state_.rootPath = choice.folder;

    // The detector's limits on the picture size count only when it will
    // search them: saved control points need no search.
    const int detectorType = choice.loadControlPoints ? -1 : DetectorTypeOfMarker(choice.markerType);
    CameraImageSet loaded = ReadCameraImages(state_.rootPath, state_.imagePaths, staged, detectorType);
    if (!loaded.error.empty()) {
        Error(loaded.error);
        return;
    }
    // The Preview renders every view from the engine's copies: pictures it
    // refuses would leave every view black, so they are not loaded at all
    // (the engine keeps the pictures it held).
    std::string refusal;
    if (preview_.SetEngineImages(loaded.images[CAMERA_FRONT], loaded.images[CAMERA_LEFT],
                                 loaded.images[CAMERA_RIGHT], loaded.images[CAMERA_REAR], &refusal) < 0) {
        Error(refusal);
        return;
    }

    // A detection still running on earlier images must not land in the new
    // ones.
    Shutdown();
    for (int k = 0; k < 4; ++k) {
        surface_.SetCameraPicture(k, *loaded.pictures[k]);
        state_.triangles[k].clear();
    }
    surface_.SetButtonFaces(IDC_IMAGE_LOAD, kImagesLoadedFaces);
    surface_.SetButtonFaces(IDC_APPLY_AVM, StartFaces(IDC_APPLY_AVM));
    state_.imagesLoaded = true;
    // The calibration of earlier images is not the one of these: Save LUT
    // waits for their Apply AVM instead of writing the old poses.
    state_.applied = false;

    std::copy(std::begin(staged), std::end(staged), std::begin(cameras()));
    SetMarkerType(cameras(), choice.markerType);
    state_.calibrationType = choice.calibrationType;
    if (state_.calibrationType == FRONT_TOPVIEW)
        enabled[CAMERA_REAR] = false;
    else if (state_.calibrationType == REAR_TOPVIEW)
        enabled[CAMERA_FRONT] = false;
    state_.cameraEnabled = enabled;

    // The View Mode choice is kept: only a new configuration starts it over.
    for (int k = 0; k < 4; ++k)
        surface_.ShowCameraView(k, true);

    for (int k = 0; k < 4; ++k) {
        if (state_.cameraEnabled[k])
            ShowRecordTriangles(k);
        else
            SetCameraTriangles(k, {});
    }

    if (choice.loadControlPoints) {
        std::vector<std::pair<int, std::string>> unread;
        for (int k = 0; k < 4; ++k) {
            if (!state_.cameraEnabled[k])
                continue;
            const std::string file =
                PreparedFolderOf(state_.imagePaths[k]) + "\\" + kControlPointFileNames[k];
            const std::string path = FindPreparedPath(state_.rootPath, file);
            if (ReadControlPoints(k, path, cameras()) != 1) {
                unread.emplace_back(k, path);
                continue;
            }
            ShowRecordTriangles(k);
        }
        // Nothing searches these cameras' markers: without a word, Apply AVM
        // would calibrate them from the default points.
        if (!unread.empty())
            ShowMessage(UnreadControlPointsText(unread), kxp::MsgIcon::Warning, true, messageOwner_);
        return;
    }
    StartDetection(loaded.images);
}

void CalibrationController::OnApplyAvm()
{
    if (!state_.configLoaded) {
        Error("First select a configure file.");
        return;
    }
    if (!state_.imagesLoaded) {
        Error("There are no images to stitch!");
        return;
    }
    surface_.FocusButton(IDC_SAVE_LUT);
    surface_.SetButtonFaces(IDC_APPLY_AVM, kAppliedFaces);

    for (int k = 0; k < 4; ++k) {
        if (!state_.cameraEnabled[k]) {
            TrianglesToPoints(k, cameras(), nullptr, nullptr);
            continue;
        }
        // A camera has two triangles whenever the images are loaded; one
        // that has fewer gets no points rather than a read past its list.
        const std::vector<MarkerTriangle>& triangles = state_.triangles[k];
        if (triangles.size() >= 2)
            TrianglesToPoints(k, cameras(), &triangles[0], &triangles[1]);
        else
            TrianglesToPoints(k, cameras(), nullptr, nullptr);
    }
    const int setUp = preview_.InitCalibration();
    if (preview_.engine) {
        if (setUp == 0) {
            preview_.RunCalibration(true);
        } else {
            // A run would only fail, and its message would blame the FRONT
            // camera for the library's answer. The Preview shows the
            // configuration's poses, and Save LUT asks before it writes them.
            Error(CalibrationSetUpText(setUp));
            RestoreSavedPoses(preview_.engine);
            posesNotFound_ = {CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT};
        }
    }
    preview_.ComputeParkingGuidePoints();
    preview_.SelectFirstItemWhenNone();
    if (preview_.listIndex >= 0)
        preview_.SelectView(preview_.listIndex);
    preview_.UpdateViewControls();
    surface_.ShowPreview();
    state_.applied = true;
}

// Save LUT, the last workflow step: the control-point files of the enabled
// cameras when asked, and every device file of the vehicle model under the
// drive the operator picks.

DeviceFileJob MakeDeviceFileJob(PreviewState& preview)
{
    DeviceFileJob job;
    job.config = &preview.config;
    for (int k = 0; k < KX_TOP_VIEW_COUNT; ++k)
        job.topViewPresent[k] = preview.topHandles[k] != nullptr;
    for (int k = 0; k < KX_SINGLE_VIEW_COUNT; ++k)
        job.singleViewPresent[k] = preview.singleHandles[k] != nullptr;
    job.pgsLinesShown = preview.pgsLinesShown;
    job.pgsWorldPointsCurrent = preview.pgsPointsCurrent.world;
    job.pgsImagePointsCurrent = preview.pgsPointsCurrent.image;
    job.lutMajor = preview.config.lutMajor;
    job.lutMinor = preview.config.lutMinor;
    return job;
}

void CalibrationController::OnSaveLut()
{
    if (!state_.applied) {
        Error("First click the \"Apply AVM\" button! ");
        return;
    }
    const KxVehicleConfig& config = preview_.config;
    // The header keeps each part of the version in two decimal digits.
    if (!DataVersionAccepted(config.lutMajor, config.lutMinor)) {
        kxp::messageBox(kVersionIncorrectText, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, true,
                        messageOwner_);
        return;
    }
    // Asked before any folder or file is touched: No leaves the drive as it
    // was.
    if (!posesNotFound_.empty() &&
        kxp::messageBox(PosesNotFoundQuestion(posesNotFound_), kCaption, kxp::MsgIcon::Warning,
                        kxp::MsgButtons::YesNo, true, messageOwner_) != kxp::Answer::Yes)
        return;
    ImageLoadChoice choice = state_.imageChoice;
    choice.folder = state_.rootPath;
    const bool ok = surface_.RunSaveLutDialog(&choice);
    // The check box is shared by both uses of the dialog and kept whatever the answer.
    state_.imageChoice.loadControlPoints = choice.loadControlPoints;
    if (!ok)
        return;
    state_.rootPath = choice.folder;
    savedFiles_.clear();
    unsavedFiles_.clear();
    surface_.ShowProgress(true);

    if (choice.loadControlPoints) {
        for (int k = 0; k < 4; ++k) {
            if (!state_.cameraEnabled[k])
                continue;
            // The image folder on the chosen drive, made when the drive has
            // none yet (saving onto another drive than the images came from).
            const std::string folder = DeviceFolderPath(state_.rootPath, PreparedFolderOf(state_.imagePaths[k]));
            std::error_code ec;
            if (!folder.empty())
                std::filesystem::create_directories(folder, ec);
            const std::string path = JoinPath(folder, kControlPointFileNames[k]);
            std::string error;
            if (WriteControlPoints(path, cameras()[k], &error))
                savedFiles_.push_back(path);
            else if (!error.empty())
                unsavedFiles_.push_back(path);
        }
    }

    surface_.SetProgressPos(20);
    DeviceFileJob job = MakeDeviceFileJob(preview_);
    job.progress.setText = [this](const std::string& text) { surface_.SetProgressText(text); };
    job.progress.setPos = [this](int position) { surface_.SetProgressPos(position); };
    job.progress.message = [this](const std::string& text, DeviceMessageKind kind) {
        if (kind == DeviceMessageKind::Application)
            kxp::messageBox(text, kxp::applicationCaption(), kxp::MsgIcon::Warning, kxp::MsgButtons::Ok, false,
                            messageOwner_);
        else
            kxp::messageBox(text, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, false, messageOwner_);
    };
    SaveOutputFiles(job, state_.rootPath);
    savedFiles_.insert(savedFiles_.end(), job.written.begin(), job.written.end());
    unsavedFiles_.insert(unsavedFiles_.end(), job.failed.begin(), job.failed.end());
    surface_.SetProgressPos(100);
    surface_.ShowProgress(false);

    if (unsavedFiles_.empty())
        kxp::messageBox(kSavedText, kCaption, kxp::MsgIcon::Information, kxp::MsgButtons::Ok, true, messageOwner_);
    else
        Error(SaveResultText(unsavedFiles_));
}

void CalibrationController::OnTrianglesEdited(int camera, const std::vector<MarkerTriangle>& triangles)
{
    state_.SetTriangles(camera, triangles);
}

void CalibrationController::SetCameraTriangles(int camera, const std::vector<MarkerTriangle>& triangles)
{
    state_.SetTriangles(camera, triangles);
    surface_.ClearTriangles(camera);
    for (const MarkerTriangle& triangle : triangles)
        surface_.AddTriangle(camera, triangle);
}

void CalibrationController::ShowRecordTriangles(int camera)
{
    MarkerTriangle first, second;
    PointsToTriangles(camera, cameras(), &first, &second);
    SetCameraTriangles(camera, {first, second});
}

void CalibrationController::StartDetection(const std::array<CameraImage, 4>& images)
{
    MarkerDetectionJob job;
    std::copy(std::begin(cameras()), std::end(cameras()), std::begin(job.cameras));
    job.cameraEnabled = state_.cameraEnabled;
    for (int k = 0; k < 4; ++k)
        job.images[k] = images[k].rows;
    state_.workerRunning = true;
    if (worker_->Start(std::move(job)) == 0) {
        state_.workerRunning = false;
        Error("Thread creation failed.\n\nWait till threads are complete before main continues.");
    }
}

void CalibrationController::ApplyDetection(const CameraDetection& detection)
{
    if (!worker_->IsCurrent(detection.generation) || !detection.found)
        return;
    const int k = detection.camera;
    if (k < 0 || k >= 4 || !state_.cameraEnabled[k])
        return;
    CopyDetectorOutput(detection.record, &cameras()[k]);
    SetCameraTriangles(k, {detection.first, detection.second});
    ++detectionsApplied_;
}

void CalibrationController::FinishRun(const MarkerRunSummary& summary)
{
    if (!worker_->IsCurrent(summary.generation))
        return;
    lastRun_ = summary;
    state_.workerRunning = false;
    // Cameras the search never looked at keep their default triangles: once
    // a run, the operator is told which and why.
    if (!summary.unsearched.empty())
        ShowMessage(UnsearchedCamerasText(summary, cameras()[CAMERA_FRONT]), kxp::MsgIcon::Warning, true,
                    messageOwner_);
}

void CalibrationController::OnViewMode(int camera)
{
    if (camera < 0 || camera >= 4)
        return;
    state_.viewModeChosen = camera;
    ShowCameraView();
}

void CalibrationController::ShowFirstStage()
{
    surface_.ClearCameraViews();
    for (std::vector<MarkerTriangle>& triangles : state_.triangles)
        triangles.clear();
    for (int id : {IDC_IMAGE_LOAD, IDC_APPLY_AVM})
        surface_.SetButtonFaces(id, StartFaces(id));
}

void CalibrationController::ShowCameraView()
{
    if (state_.viewModeChosen == state_.viewModeShown)
        return;
    surface_.ShowCameraView(state_.viewModeShown, false);
    surface_.ReleaseCameraView(state_.viewModeShown);
    surface_.ShowCameraView(state_.viewModeChosen, true);
    state_.viewModeShown = state_.viewModeChosen;
}

}  // namespace calibtool
