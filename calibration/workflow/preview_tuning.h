// The Preview's tuning controls, apart from its window: the move, zoom and
// turn buttons, Enter in the vehicle and view edits (the view edits apply the
// surround-view properties of preview_state.h), the view-flag check boxes
// and the LUT version edits. Each acts
// on the PreviewState's records (or, through the view engine, on the camera
// rig) with the control values as they stand in PreviewState::controls: the
// window reads its controls into them first, and shows them again when told
// (PreviewWindow::ControlsChanged).
#ifndef CALIBRATION_PREVIEW_TUNING_H
#define CALIBRATION_PREVIEW_TUNING_H

#include <cstdint>
#include <string>

#include "preview_state.h"

// What one move, zoom or turn button asks of the engine.
struct NudgeRequest {
    enum Kind { Move, Zoom, Turn, None } op = None;
    float dx = 0, dy = 0;   // Move
    float step = 0;         // Zoom, Turn
};
// The request of button `buttonId` (1029..1036) for a single view
// (topView false) or for a top view drawn at `scale` mm per pixel, turned
// when `turned` (VIEW_FLAG_ROTATE_CCW): a turned view's "UP" moves the rig
// along x. None for any other id.
NudgeRequest NudgeRequestFor(int buttonId, bool topView, float scale, bool turned);

// A move, zoom or turn button. Nothing without an engine (0); otherwise the
// engine's nudge of the current view, and after a move or turn of a top
// view (which recalibrates the rig) the guide points over the rear camera
// are computed anew from its new pose. Returns the engine's answer.
int NudgePreview(PreviewState& state, int buttonId);

// Whether Enter in this control does anything: edits 1039, 1046, 1047,
// 1048, 1104, 1106, 1119, 1128 and the mask type list 1124.
bool EnterActsOn(int controlId);
// Enter in `controlId`; anything else is ignored. Never closes anything.
void PreviewEnterKey(PreviewState& state, int controlId);

// Edit 1039: the marker length of cameras 0..3, the calibration object set
// up again with it (not while busy), the rig recalibrated, the view rendered.
void TakeMarkerLength(PreviewState& state);
// Edits 1046 (width) and 1047 (length), with a top view current: every top
// view takes the new value; for a model with the car box check (830) the car
// box must stay inside each view, and the first that it leaves stops the loop with a message (views
// before it keep the new value, the edit shows that view's value again).
void TakeCarSize(PreviewState& state, bool width);
// Edit 1048, with a top view current: the car's centre "x, y" in pixels.
void TakeVehiclePosition(PreviewState& state);
// "x, y" (blanks before each number) or "x" alone (y = 0): the whole numbers
// before and after the first comma. False when a part holds no number.
bool ParseVehiclePosition(const std::string& text, int32_t* x, int32_t* y);

// Check boxes 1049, 1050, 1051, 1052: the current view's flag as checked.
void ViewFlagChecked(PreviewState& state, int checkId);

// A LUT version edit's text (1115 the major, 1042 the minor number): a
// whole number (0..4294967295) becomes the version the device files carry;
// a text that is none keeps the value. Each edit gives only its own number,
// so showing one edit never takes the other's stale text.
void TakeLutVersion(PreviewState& state, int editId, const std::string& text);

#endif
