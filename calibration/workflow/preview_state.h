// What the Preview does, apart from its window: the records of the loaded
// vehicle configuration, one view object per usable view record, the view
// engine that calibrates the rig and renders the current view, the view
// list, the values its controls show, the display pictures and the parking
// guide lines drawn over rear views.
//
// CAVMViewDlg shows this state and forwards its controls here; the main
// dialog's controller and the tests drive it directly, without a window.
#ifndef CALIBRATION_PREVIEW_STATE_H
#define CALIBRATION_PREVIEW_STATE_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camera_images.h"
#include "config_file.h"
#include "pgs_logic.h"
#include "picture.h"
#include "view_engine.h"

class QWidget;

// Models whose views the tool builds; any other configuration gets no view
// objects.
bool ModelHasViews(int32_t modelNumber);

// Why the Preview cannot take a configuration, naming the first record at
// fault; empty when it can. Every view object of a configuration is built
// at Config Load and each holds its output and a copy of a camera picture,
// so sizes beyond what the tool can show make it run out of time and memory
// before anything could be shown, and an empty one can never be shown:
// - a camera whose pictures are of a size the tool does not take
//   (CameraPictureFits: every view over it would refuse it), or whose lens
//   or pose holds a value that is not a finite number (every projection of
//   the camera is computed with them);
// - cameras whose pictures are not all of one size: the views, the engine
//   and the marker search take all four at the FRONT camera's size;
// - a view CreateViews would build with a side below 1, whose output does
//   not fit the engine's buffers (EngineFrameFits), with a side beyond
//   KX_VIEW_MAX_SIDE (the view library refuses it), or whose geometry holds
//   a value that is not a finite number.
// Records the Preview builds nothing for (a model without views, a top view
// below 1 mm per pixel) are left to the view library, which refuses them
// without allocating.
std::string ConfigurationBeyondLimits(const KxVehicleConfig& config);

// Controls of the Preview (dialog 171).
enum : int {
    IDC_PREVIEW_UP = 1029,
    IDC_PREVIEW_DOWN = 1030,
    IDC_PREVIEW_LEFT = 1031,
    IDC_PREVIEW_RIGHT = 1032,
    IDC_PREVIEW_ZOOM_IN = 1033,
    IDC_PREVIEW_ZOOM_OUT = 1034,
    IDC_PREVIEW_ROTATE_PLUS = 1035,
    IDC_PREVIEW_ROTATE_MINUS = 1036,
    IDC_MARKER_LENGTH = 1039,
    IDC_PARKING_ASSIST = 1041,
    IDC_LUT_MAJOR = 1115,
    IDC_LUT_MINOR = 1042,
    IDC_LOAD_CAR_IMAGE = 1043,
    IDC_LOAD_OVERLAY_IMAGE = 1044,
    IDC_APPLY_PICTURE = 1045,
    IDC_CAR_WIDTH = 1046,
    IDC_CAR_LENGTH = 1047,
    IDC_VEHICLE_POSITION = 1048,
    IDC_SHOW_OVERLAY_BLEND = 1049,
    IDC_MANUAL_FITTING = 1050,
    IDC_PARKING_LINES = 1051,
    IDC_GUIDE_LINES = 1052,
    IDC_FRONT_FOV = 1104,
    IDC_REAR_FOV = 1106,
    IDC_BLEND_WIDTH = 1128,
    IDC_LINE_WIDTH = 1119,
    IDC_LINE_COLOR = 1121,
    IDC_MASK_TYPE = 1124,
    IDC_VIEW_LIST = 1125,
    IDC_PREVIEW_CANVAS = 129
};

// Points of the parking-guide buffers: 81 steering steps of at most 100.
constexpr int PGS_BUFFER_POINTS = PGS_MAX_STEPS * PGS_MAX_POINTS;

// The eight move, zoom and turn buttons, in the order of PreviewLayout::buttons.
extern const int kPreviewIconButtons[8];

// Where the canvas and the eight buttons go for a view of a x b pixels (all
// in client pixels), and the area the dialog then needs. `panelRight` and
// `panelTop` are the right edge (exclusive) and top of the "Vehicle
// Dimensions" group; `windowWidth` the dialog window's width.
struct PreviewLayout {
    int canvasLeft = 0, canvasTop = 0, canvasWidth = 0, canvasHeight = 0;
    // x, y of the 50 x 50 buttons UP, DOWN, <--, -->, zoom+, zoom-, rotate+, rotate-.
    int buttons[8][2] = {};
    int scrollWidth = 0, scrollHeight = 0;
};
PreviewLayout ComputePreviewLayout(int panelRight, int panelTop, int windowWidth, int a, int b);

// Where the Preview's window opens on a screen whose available area (the
// desktop less the window manager's panels) is areaWidth x areaHeight at
// (areaLeft, areaTop): the whole window, frame included, 1280 x 900 pixels
// or as much of that as the area holds, centred on the area. `frame` holds
// the widths of the window frame's left, top, right and bottom edges.
struct PreviewWindowPlace {
    int frameLeft = 0, frameTop = 0;        // the frame's top-left corner
    int clientWidth = 0, clientHeight = 0;  // inside the frame
};
PreviewWindowPlace PlacePreviewWindow(int areaLeft, int areaTop, int areaWidth, int areaHeight,
                                      const int frame[4]);

// What the controls of the Preview show, and which of them are enabled.
struct PreviewControls {
    int maskTypeIndex = -1;
    int32_t carWidthValue = 0, carLengthValue = 0;
    int32_t frontFovValue = 0, rearFovValue = 0;
    int32_t lineWidthValue = 0, blendWidthValue = 0;
    int32_t markerLengthValue = 0;
    bool showOverlayBlendCheck = false, parkingLinesCheck = false, guideLinesCheck = false,
         manualFittingCheck = false;
    uint32_t lineColor = 0x010101;      // 0x00BBGGRR
    std::string vehiclePositionText;
    // Controls whose enabled state has been set; the others keep theirs.
    std::map<int, bool> enabled;
};

// What the window of the Preview is told; every member may be left as is.
class PreviewWindow {
public:
    virtual ~PreviewWindow() = default;
    // The names of the view list or its selection changed.
    virtual void ViewListChanged() {}
    // The engine made a frame: repaint (without erasing) to take it.
    virtual void FrameRendered() {}
    // A view became current: lay the canvas out for its output size.
    virtual void ViewLaidOut(int /*width*/, int /*height*/) {}
    // The control values or their enabled states changed: show them.
    virtual void ControlsChanged() {}
    // Whether a picture placed on the canvas waits for "Apply".
    virtual bool PicturePlaced() const { return false; }
};

// One item of the view list: a view record with a view object.
struct ViewListEntry {
    int kind = 0;       // 1 top view, 0 single view
    int index = 0;      // index of the record within its kind
};

class PreviewState {
public:
    PreviewState();
    // Releases the views, stops the engine's thread and destroys the engine.
    ~PreviewState();
    PreviewState(const PreviewState&) = delete;
    PreviewState& operator=(const PreviewState&) = delete;

    // --- the loaded configuration ------------------------------------------
    // The view objects keep their records by pointer, so the records stay in
    // this object, in place, from CreateViews to ReleaseViews.
    KxVehicleConfig config;
    KxHandle* topHandles[KX_TOP_VIEW_COUNT] = {};
    KxHandle* singleHandles[KX_SINGLE_VIEW_COUNT] = {};
    float savedPoses[4][6] = {};
    float pgsWorldPoints[PGS_BUFFER_POINTS][2] = {};
    float pgsImagePoints[PGS_BUFFER_POINTS][2] = {};
    int32_t overlayViewCount = 0;
    int32_t pgsLinesShown = 0;
    // Which guide-point buffers hold the points of the guide record and the
    // rear camera as they are; only those are drawn and saved.
    PgsPointsCurrent pgsPointsCurrent;

    // --- the view list and the current view ----------------------------------
    std::vector<std::string> viewNames;
    std::vector<ViewListEntry> listEntries;   // one per name
    int32_t listIndex = -1;
    int32_t displayStale = 0;
    int32_t currentKind = -1;       // 1 top view, 0 single view, -1 none
    int32_t currentIndex = -1;
    int32_t currentViewId = -1;
    KxMultiviewParam* currentTop = nullptr;
    KxSingleviewParam* currentSingle = nullptr;
    DibImage topViewDisplay;
    DibImage singleViewDisplay;
    // Counts the changes of what the display shows (a new picture, a frame).
    uint64_t displayGeneration = 0;

    PreviewControls controls;

    // --- the engine --------------------------------------------------------
    ViewEngine* engine = nullptr;
    // The window the messages are shown over and the window told of changes.
    QWidget* messageOwner = nullptr;
    PreviewWindow* window = nullptr;
    // Where the engine's debug output goes (standard error when empty).
    std::function<void(const char*)> debugSink;
    // Told the answer of every calibration of the rig the engine runs (Apply
    // AVM's and the tuning's), once the camera records hold its result.
    std::function<void(int code)> calibrated;

    // Makes the engine (once) and starts its thread; on failure shows
    // "Thread creation failed!" and carries on. 0 started, -1 not.
    int StartEngine();
    // Stops the engine's thread and destroys the engine (after the views are
    // released). Also done by the destructor.
    void DestroyEngine();

    // --- operations of the workflow ----------------------------------------
    // Releases every view object (the engine first forgets them) and the
    // pixels of the car and overlay pictures.
    void ReleaseViews();
    // Every record, the list and the current view to their defaults.
    void ResetViewState();
    // Releases the views, resets, and takes `loaded` as the configuration (a
    // copy, so the views' camera pointers lead into this object's camera
    // set). The engine drops the previous configuration's camera pictures and
    // rig adjustment.
    void TakeConfiguration(const KxVehicleConfig& loaded);
    // One view object per usable view record of a model with views (a record
    // the file held, within the tables, a top view of at least 1 mm per
    // pixel), listed top views first; each initialised with its record, the
    // car picture given to the top views, the engine pointed at the camera
    // set and its saved poses. Returns the number of objects made.
    int CreateViews();
    int ViewObjectCount() const;
    // The four camera pictures to the engine: 1 taken; 0 without an engine;
    // -1 refused, the engine keeping the pictures it held, with the reason
    // in `refusal` (when not null): a picture missing or not of the FRONT
    // camera's size, at which the views read all four, or the engine's own
    // refusal.
    int SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                        const CameraImage& rear, std::string* refusal = nullptr);
    bool EngineHasImages() const { return engine && engine->imagesSet; }

    // Calibration for Apply AVM: the engine's calibration object initialised
    // with the front camera's marker pattern and length (not while busy),
    // then the calibration run with its error message. InitCalibration
    // answers 0 when the object was set up (or, while busy, keeps its last
    // set-up), otherwise the library's answer (-1 also without an engine or
    // camera records): a calibration run then finds nothing.
    int InitCalibration();
    int RunCalibration(bool showErrors);
    // Guide points of every steering step on the ground and in the rear
    // camera's picture: 1. When the view library refuses a step, the
    // buffers it would have filled keep their points and are no longer
    // current (the guide lines are not drawn over rear views, and Save LUT
    // writes no guide-point file of them), the operator is told once until
    // a computation succeeds, and the answer is 0.
    int ComputeParkingGuidePoints();
    // -1: every view object initialised with its record. >= 0: list item
    // `index` becomes current, is bound to the engine and rendered. An index
    // past the list is refused (0) and changes nothing; so is a view larger
    // than the engine renders (0, after its message), and the list goes back
    // to the view still shown (-1 when none is). Otherwise 1.
    int SelectView(int index);
    // Whether list item `item` is a view the engine can render.
    bool ListItemFits(int item) const;
    // The list item of the current view; -1 when no view is current.
    int32_t ListItemOfCurrentView() const;
    // Loads the current record into the control values and sets which
    // controls are enabled; a top view's surround-view properties then go
    // back into its record and it is rendered (ApplySurroundViewProperties).
    void UpdateViewControls();
    // The engine's render of the current view; 0 without an engine.
    int RenderCurrentView();
    // List item `item` chosen: when it differs from the current one it
    // becomes current and the controls follow. Returns whether it changed
    // (a view refused by SelectView leaves the current one).
    bool ChooseListItem(int item);
    // "Parking Line Assistance", before the dialog runs: the vehicle values
    // of the current view copied into the guide-line record (a single view
    // with VIEW_FLAG_PGS: length, tread and rear overhang; a top view: width,
    // length, height, tread, wheel base and rear overhang). False without a
    // current view.
    bool PrepareParkingGuide();
    // After the dialog's OK: every view with an object takes the edited
    // vehicle values, and the guide lines are shown over rear views from now
    // on.
    void TakeParkingGuide();
    // The rear camera's picture as the engine holds it (rows of the rear
    // camera's width padded to 4 bytes, at least its height of them); null
    // when the engine holds no pictures.
    const uint8_t* EngineRearPicture() const;
    // For Apply AVM: without a list selection the first item is selected.
    void SelectFirstItemWhenNone();

    // --- display -------------------------------------------------------------
    // The display picture of the current view, the engine's last frame of
    // that view copied in when one is waiting; null when there is nothing to
    // show.
    DibImage* TakeDisplayFrame();
    // The guide-line points to draw over the current view (view pixels,
    // separators (-1, -1), not finite where the view cannot show a point);
    // empty unless a rear single view with VIEW_FLAG_PGS is current, the
    // lines are shown and the rear camera's guide points are current.
    std::vector<std::array<float, 2>> GuideLinePoints() const;

private:
    void ReleaseViewObjects();
    void LinkPgsBuffers();
    void ShowEngineMessage(const std::string& text, const std::string& caption);
    void OnFrameRendered();
    void OnViewRefused(int answer);

    // The guide-point refusal last told, until a computation succeeds.
    std::string pgsRefusalTold_;
};

// The surround-view properties, which the control refresh above and Enter
// in the view edits (preview_tuning.h) both apply: the mask type's settings
// enabled, and (with a top view selected) its
// settings taken into the top-view record; the view rendered. False, after
// its message, when the mask type "Line" is chosen on a model without it
// (610, 830): then nothing changes.
bool ApplySurroundViewProperties(PreviewState& state);
// The line colour as a top view keeps it: channels of 0 become 1 and of
// 255 become 254 (the display unit takes 0 and 255 for keys).
uint32_t SurroundLineColour(uint32_t colour);

#endif
