// What the calibration tool's main dialog does, apart from its widgets: the
// workflow state (WorkflowState, owned here: configuration, camera records,
// view objects, marker triangles, stages), the Config Load, Image Load,
// Apply AVM and Save LUT commands, the camera images and marker triangles
// handed to the views, the marker-detection worker and the View Mode choice.
//
// The dialog implements CalibrationSurface (its windows) and forwards its
// buttons here; tests drive the controller with a surface of their own.
#ifndef CALIBRATION_CONTROLLER_H
#define CALIBRATION_CONTROLLER_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_images.h"
#include "control_points.h"
#include "device_files.h"
#include "marker_worker.h"
#include "messages.h"
#include "modal.h"
#include "workflow_state.h"

class DibImage;

namespace calibtool {

// The program's own version, shown in the title.
constexpr unsigned short kVersionMajor = 2, kVersionMinor = 0, kVersionBuild = 0;

// Button ids of the main dialog.
enum : int {
    IDC_CONFIG_LOAD = 1000,
    IDC_IMAGE_LOAD = 1005,
    IDC_APPLY_AVM = 1006,
    IDC_SAVE_LUT = 1007,
    IDC_EXIT = 1008,
};
extern const int kWorkflowButtons[5];

// View Mode menu commands: Front, Rear, Left, Right.
enum : int { ID_VIEW_FRONT = 32771, ID_VIEW_REAR = 32772, ID_VIEW_LEFT = 32773, ID_VIEW_RIGHT = 32774 };

// Pictures of the buttons by stage (normal, pressed, disabled), as numbered
// in the tool's picture set.
struct ButtonFaces {
    int normal = 0, pressed = 0, disabled = 0;
};
bool operator==(const ButtonFaces& a, const ButtonFaces& b);
// Start pictures of a workflow button.
ButtonFaces StartFaces(int buttonId);

extern const char* const kCalibrationTypeNames[3];

// The main dialog's windows as the workflow uses them.
class CalibrationSurface {
public:
    virtual ~CalibrationSurface() = default;
    // Runs the Config Load dialog with `path` preset; true on OK with the
    // chosen file in `path`.
    virtual bool RunConfigLoadDialog(std::string* path) = 0;
    // Runs the Image Load dialog; true on OK.
    virtual bool RunImageLoadDialog(ImageLoadChoice* choice) = 0;
    virtual void HidePreview() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetButtonFaces(int buttonId, const ButtonFaces& faces) = 0;
    // A checked picture for camera `camera`'s view; its triangles go.
    virtual void SetCameraPicture(int camera, const DibImage& picture) = 0;
    // Camera `camera`'s view shows the triangles the workflow keeps for it;
    // it reports the operator's edits back (OnTrianglesEdited).
    virtual void ClearTriangles(int camera) = 0;
    virtual void AddTriangle(int camera, const MarkerTriangle& triangle) = 0;
    virtual void ShowCameraView(int camera, bool show) = 0;
    // The four camera views as before any Image Load: hidden, without a
    // picture, triangles, selection or magnifier, none enlarged.
    virtual void ClearCameraViews() = 0;
    // Hides the view's magnifier and forgets its selected vertex.
    virtual void ReleaseCameraView(int camera) = 0;
    // Runs the Image Load dialog in its Save LUT form (parent folder, "Save
    // control points", no marker or calibration type); true on OK.
    virtual bool RunSaveLutDialog(ImageLoadChoice* choice) = 0;
    // The progress window.
    virtual void ShowProgress(bool show) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void ShowPreview() = 0;
    // Moves the keyboard focus to a workflow button.
    virtual void FocusButton(int buttonId) = 0;
};

// What the device file writers take from the Preview: its configuration
// (calibrated cameras, guide-point buffers), which view slots have objects,
// whether the guide-line table is shown, and the data version.
DeviceFileJob MakeDeviceFileJob(PreviewState& preview);

// The cameras (0..3) whose pose a calibration of the rig did not find, from
// its answer `code` and the camera records it wrote: none when it answered
// 0; the camera an answer of -(i + 1) names, and any other camera that took
// part but was left with a zero pose (the library's mark of a pose it could
// not find); all four for any other answer, which finds no pose at all.
std::vector<int> CamerasWithoutPose(int code, const KxCameraParam* cameras);

// How the worker's results reach the user-interface thread: the function is
// called on the worker's thread and must run the task on the UI thread later.
using PostToUi = std::function<void(std::function<void()> task)>;

class CalibrationController {
public:
    explicit CalibrationController(CalibrationSurface& surface, PostToUi post,
                                   const MarkerLibrary& library = MarkerLibrary::Exports());
    ~CalibrationController();
    CalibrationController(const CalibrationController&) = delete;
    CalibrationController& operator=(const CalibrationController&) = delete;

    WorkflowState& state() { return state_; }
    const WorkflowState& state() const { return state_; }
    PreviewState& preview() { return state_.preview; }
    KxCameraSet& cameras() { return state_.cameras(); }

    // --- the Preview's window ------------------------------------------------
    // The view engine runs while a Preview window shows preview(). Opened:
    // once the window has bound itself to the state (it then takes the
    // frames, and "Thread creation failed!" shows over it), the engine is
    // made and its thread started; 0 when the thread runs, -1 when not.
    // Closing: before the window goes, the views are released and the
    // engine's thread stopped and the engine destroyed. A window may come
    // and go more than once.
    int PreviewOpened();
    void PreviewClosing();

    // --- commands ------------------------------------------------------------
    void ResetWorkflow();
    void UpdateTitle();
    void OnConfigLoad();
    void OnImageLoad();
    // Save LUT: the control-point files when asked, then every device file
    // of the model under the chosen drive.
    void OnSaveLut();
    // Turns the cameras' triangles into camera points, calibrates the rig,
    // computes the guide points and shows the selected view in the Preview.
    void OnApplyAvm();
    // The operator moved a vertex in camera `camera`'s view, which now shows
    // `triangles`: Apply AVM takes them from here.
    void OnTrianglesEdited(int camera, const std::vector<MarkerTriangle>& triangles);
    // The View Mode menu's choice (camera 0..3).
    void OnViewMode(int camera);
    // Whether a right click may open the View Mode menu.
    bool ViewModeMenuAvailable() const { return state_.imagesLoaded; }
    // Stops and joins the worker; its later results are dropped. For closing.
    void Shutdown();
    MarkerWorker& worker() { return *worker_; }
    // The window the workflow's messages are shown over (none: the screen's
    // middle).
    void SetMessageOwner(QWidget* owner) { messageOwner_ = owner; }

    // --- what the last runs left ---------------------------------------------
    // The last finished detection run.
    const MarkerRunSummary& lastRun() const { return lastRun_; }
    // Increases whenever a detection result was put into a view.
    int detectionsApplied() const { return detectionsApplied_; }
    // The files the last Save LUT wrote, and those it could not write.
    const std::vector<std::string>& savedFiles() const { return savedFiles_; }
    const std::vector<std::string>& unsavedFiles() const { return unsavedFiles_; }
    // The cameras whose pose the last calibration of the rig did not find,
    // whichever ran last: Apply AVM's or one of the Preview's tuning steps.
    // Empty when it found every pose or none ran since the last Config Load.
    // While it is not empty, Save LUT asks before it writes anything.
    const std::vector<int>& posesNotFound() const { return posesNotFound_; }

    // The image paths of a model (relative to the drive root); false for a
    // model the tool does not support.
    static bool ImagePathsOfModel(int32_t model, std::array<std::string, 4>* paths);

private:
    void ShowCameraView();
    // The screen as the first stage shows it: no camera pictures, and Image
    // Load and Apply AVM with their start faces.
    void ShowFirstStage();
    // Camera `camera`'s triangles become `triangles`, in the state and in
    // its view.
    void SetCameraTriangles(int camera, const std::vector<MarkerTriangle>& triangles);
    // ... become the two triangles of the points in its camera record.
    void ShowRecordTriangles(int camera);
    void StartDetection(const std::array<CameraImage, 4>& images);
    void ApplyDetection(const CameraDetection& detection);
    void FinishRun(const MarkerRunSummary& summary);
    void Error(const std::string& text);

    CalibrationSurface& surface_;
    WorkflowState state_;
    std::string titleText_;
    QWidget* messageOwner_ = nullptr;
    MarkerRunSummary lastRun_;
    int detectionsApplied_ = 0;
    std::vector<std::string> savedFiles_;
    std::vector<std::string> unsavedFiles_;
    std::vector<int> posesNotFound_;
    PreviewState& preview_ = state_.preview;   // the state's Preview part, for short
    PostToUi post_;
    // Lets tasks posted by the worker see whether the controller still lives.
    std::shared_ptr<CalibrationController*> alive_;
    std::unique_ptr<MarkerWorker> worker_;
};

}  // namespace calibtool

#endif
