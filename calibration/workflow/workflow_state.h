// What the calibration workflow has reached, in one place and without a
// window: the loaded vehicle configuration with its camera records and view
// objects (the Preview's state), the marker triangles of the four cameras,
// and the stage flags of the workflow.
//
// The main dialog's controller owns it; the Preview and the camera views
// show parts of it and report their edits, so no window has to be asked
// what the workflow holds.
#ifndef CALIBRATION_WORKFLOW_STATE_H
#define CALIBRATION_WORKFLOW_STATE_H

#include <array>
#include <vector>

#include "control_points.h"
#include "preview_state.h"

namespace calibtool {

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
