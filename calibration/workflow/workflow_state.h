// What the calibration workflow has reached, in one place and without a
// window: the loaded vehicle configuration with its camera records and view
// objects (the Preview's state), the marker triangles of the four cameras,
// the files and choices of the loads, and the stage flags of the workflow.
//
// The main dialog's controller owns it; the Preview and the camera views
// show parts of it and report their edits, so no window has to be asked
// what the workflow holds.
#ifndef CALIBRATION_WORKFLOW_STATE_H
#define CALIBRATION_WORKFLOW_STATE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control_points.h"
#include "preview_state.h"

namespace calibtool {

enum CalibrationType : int { FULL_TOPVIEW = 0, FRONT_TOPVIEW = 1, REAR_TOPVIEW = 2 };

// What the Image Load dialog is given and gives back.
struct ImageLoadChoice {
    std::string folder;         // drive root; empty: the current folder
    int markerType = 0;         // 0..2
    int calibrationType = 0;    // 0..2
    bool loadControlPoints = false;  // kept between uses
};

class WorkflowState {
public:
    WorkflowState() = default;
    WorkflowState(const WorkflowState&) = delete;
    WorkflowState& operator=(const WorkflowState&) = delete;

    // The configuration, its camera records and view objects, the view
    // engine and what the Preview shows.
    PreviewState preview;

    // The marker triangles of each camera (front, rear, left, right) as Apply
    // AVM takes them: what the views showed last, with the operator's edits.
    std::array<std::vector<MarkerTriangle>, kViewCameras> triangles;

    // Where the workflow reads and writes: the configuration file chosen at
    // Config Load, the folder (a drive's root) chosen at Image Load, and the
    // model's picture paths below it as the configuration names them.
    std::string configPath;
    std::string rootPath;
    std::array<std::string, kViewCameras> imagePaths;
    // The Config Load dialog's file and the Image Load dialog's choices,
    // kept between uses as the dialogs keep them.
    std::string configDialogPath;
    ImageLoadChoice imageChoice;
    // The loaded configuration's model (-1 before a load).
    int32_t modelNumber = -1;
    // The calibration type chosen at Image Load and the cameras taking part
    // in it.
    int calibrationType = FULL_TOPVIEW;
    std::array<bool, kViewCameras> cameraEnabled{{true, true, true, true}};
    // The camera views: the one shown and the one picked in the View Mode
    // menu.
    int viewModeShown = 0;
    int viewModeChosen = 0;

    // Stages of the workflow.
    bool workerRunning = false;
    bool configLoaded = false;
    bool imagesLoaded = false;
    bool applied = false;

    KxCameraSet& cameras() { return preview.config.cameraSet; }
    const KxCameraSet& cameras() const { return preview.config.cameraSet; }

    // Back to the first stage: nothing loaded, nothing running, nothing
    // applied. The records and triangles stay.
    void ResetStages();
    // Camera `camera`'s triangles become `list`; a camera outside 0..3 is
    // ignored.
    void SetTriangles(int camera, const std::vector<MarkerTriangle>& list);
};

}  // namespace calibtool

#endif
