/*
 * Turns button presses, the Enter key, check boxes and edited texts of the preview into changes of
 * the shared PreviewState, then has the current view rendered again where the change calls for it.
 * Values travel from state.controls into state.config or the current view's parameters, while
 * nudges and marker lengths go on to the calibration engine. When an entry is refused with a
 * message, the stored value is written back into state.controls and the window is notified, so the
 * control shows what is in force. Handlers test the current view's kind and pointers first and do
 * nothing when these don't fit.
 */
#include "preview_tuning.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "car_box.h"
#include "float_to_int.h"
#include "messages.h"
#include "modal.h"
#include "vehicle_models.h"

namespace {

void tell(const PreviewState& state, const char* text, kxp::MsgIcon icon, bool topmost = false)
{
    calibtool::ShowMessage(text, icon, topmost, state.messageOwner);
}

// Call this after changing state.controls from code; the window, when there is one, learns of the
// new values only through this notice.
void showControls(PreviewState& state)
{
    if (state.window)
        state.window->ControlsChanged();
}

std::string positionText(const KxMultiviewParam& view)
{
    // Two 32-bit numbers take at most 11 characters each, so with the separator and the terminator
    // 25 bytes suffice.
    char text[48];
    std::snprintf(text, sizeof text, "%d, %d", kx::truncOr(view.carCenterX, 0), kx::truncOr(view.carCenterY, 0));
    return text;
}

// The whole number at the start of [p, end) after blanks; false without one
// or when it does not fit 32 bits.
bool leadingInteger(const char* p, const char* end, int32_t* value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // The cast matters: isdigit is undefined for negative char values, which bytes above 127 can
    // be.
    if (p == end || !std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t v = 0;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // The limit is one above the largest int32 so that -2147483648 can still be read. Testing
        // after each digit also keeps v far from overflowing 64 bits, however long the text is.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    v = negative ? -v : v;
    // Catches 2147483648 without a minus sign, which the limit in the loop lets through.
    if (v > std::numeric_limits<int32_t>::max())
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// An unknown model number counts as unchecked, so car sizes and positions are then accepted
// without a box test.
bool carBoxChecked(const PreviewState& state)
{
    const VehicleModel* model = FindVehicleModel(state.config.modelNumber);
    return model && model->carBoxCheck;
}

bool setFlag(uint32_t* flags, uint32_t flag, bool on)
{
    const uint32_t before = *flags;
    *flags = on ? before | flag : before & ~flag;
    return *flags != before;
}

}  // namespace

// Maps a button to a request without touching any state. An unknown button returns the default
// request, which callers must be ready to ignore. Zoom and turn steps are plain +1 or -1 and don't
// depend on the scale.
NudgeRequest NudgeRequestFor(int buttonId, bool topView, float scale, bool turned)
{
    NudgeRequest r;
    // A top view moves the rig by one output pixel's millimetres; turned
    // counter-clockwise, the view's up is the rig's x.
    const float s = topView ? scale : 1.0f;
    float dx = 0, dy = 0;
    switch (buttonId) {
    case IDC_PREVIEW_UP: dy = s; break;
    case IDC_PREVIEW_DOWN: dy = -s; break;
    case IDC_PREVIEW_LEFT: dx = -s; break;
    case IDC_PREVIEW_RIGHT: dx = s; break;
    case IDC_PREVIEW_ZOOM_IN: r.op = NudgeRequest::Zoom, r.step = 1; return r;
    case IDC_PREVIEW_ZOOM_OUT: r.op = NudgeRequest::Zoom, r.step = -1; return r;
    case IDC_PREVIEW_ROTATE_PLUS: r.op = NudgeRequest::Turn, r.step = 1; return r;
    case IDC_PREVIEW_ROTATE_MINUS: r.op = NudgeRequest::Turn, r.step = -1; return r;
    default: return r;
    }
    r.op = NudgeRequest::Move;
    // With a scale of 2.5, Up gives dx 0 and dy 2.5, which becomes a move of 2.5 along the rig's
    // x; Right gives dx 2.5, which becomes -2.5 along its y.
    if (topView && turned) {
        r.dx = dy;
        r.dy = -dx;
    } else {
        r.dx = dx;
        r.dy = dy;
    }
    return r;
}

int NudgePreview(PreviewState& state, int buttonId)
{
    ViewEngine* engine = state.engine;
    if (!engine)
        return 0;
    // The pointer is tested together with the kind, so the scale and flags below are read only
    // when a top view is really there.
    const bool top = state.currentKind > 0 && state.currentTop;
    const NudgeRequest r = NudgeRequestFor(buttonId, top, top ? state.currentTop->scale : 0.0f,
                                           top && (state.currentTop->flags & VIEW_FLAG_ROTATE_CCW));
    // Read before the nudge, because the engine call may change busy; the guide points depend on
    // the state the nudge started from.
    const bool idle = !engine->busy;
    int result = 0;
    switch (r.op) {
    case NudgeRequest::Move:
        result = NudgeOffset(engine, state.currentKind, r.dx, r.dy, state.currentViewId);
        break;
    case NudgeRequest::Zoom: result = NudgeZoom(engine, state.currentKind, r.step, state.currentViewId); break;
    case NudgeRequest::Turn:
        result = NudgeRotation(engine, state.currentKind, r.step, state.currentViewId);
        break;
    case NudgeRequest::None: return 0;
    }
    // The rig was recalibrated: the rear camera sits elsewhere now, and the
    // guide lines drawn over its views must be seen from there.
    if (top && idle && r.op != NudgeRequest::Zoom)
        state.ComputeParkingGuidePoints();
    return result;
}

// Must list the same controls as PreviewEnterKey: an id added to only one of them is either
// claimed without effect or handled without being claimed.
bool EnterActsOn(int controlId)
{
    switch (controlId) {
    case IDC_MARKER_LENGTH:
    case IDC_CAR_WIDTH:
    case IDC_CAR_LENGTH:
    case IDC_VEHICLE_POSITION:
    case IDC_FRONT_FOV:
    case IDC_REAR_FOV:
    case IDC_LINE_WIDTH:
    case IDC_MASK_TYPE:
    case IDC_BLEND_WIDTH: return true;
    default: return false;
    }
}

void PreviewEnterKey(PreviewState& state, int controlId)
{
    switch (controlId) {
    case IDC_MARKER_LENGTH: TakeMarkerLength(state); break;
    case IDC_CAR_WIDTH: TakeCarSize(state, true); break;
    case IDC_CAR_LENGTH: TakeCarSize(state, false); break;
    case IDC_VEHICLE_POSITION: TakeVehiclePosition(state); break;
    case IDC_FRONT_FOV:
    case IDC_REAR_FOV:
    case IDC_LINE_WIDTH:
    case IDC_MASK_TYPE:
    case IDC_BLEND_WIDTH: ApplySurroundViewProperties(state); break;
    default: break;
    }
}

void TakeMarkerLength(PreviewState& state)
{
    for (int k = 0; k < 4; ++k)
        state.config.cameraSet[k].markerLength = state.controls.markerLengthValue;
    // Without an engine the new length is still stored for the four cameras and the view is
    // rendered.
    if (ViewEngine* engine = state.engine) {
        if (!engine->busy)
            InitEngineCalibration(engine);
        RunCalibration(engine, false);
        state.ComputeParkingGuidePoints();
    }
    state.RenderCurrentView();
}

// Applies one dimension to each top view that has a handle; the flag selects width or length both
// for the control read and for the field written.
void TakeCarSize(PreviewState& state, bool width)
{
    if (state.currentKind != 1)
        return;
    PreviewControls& c = state.controls;
    const int32_t value = width ? c.carWidthValue : c.carLengthValue;
    for (int i = 0; i < KX_TOP_VIEW_COUNT; ++i) {
        if (!state.topHandles[i])
            continue;
        KxMultiviewParam& view = state.config.topViews[i];
        int32_t& field = width ? view.carWidth : view.carLength;
        // The box is tested with the new value for one dimension and the view's own value for the
        // other, before the field is written. A nonzero result means refusal.
        if (carBoxChecked(state) &&
            CheckCarBox(&view, kx::truncOr(view.carCenterY, 0), kx::truncOr(view.carCenterX, 0),
                        width ? value : view.carWidth, width ? view.carLength : value)) {
            tell(state, "CarBox must be within the view area !! ", kxp::MsgIcon::Information);
            (width ? c.carWidthValue : c.carLengthValue) = field;
            showControls(state);
            return;
        }
        field = value;
    }
    state.SelectView(-1);
    state.RenderCurrentView();
}

// Reads "320, 240" as 320 and 240, and a lone "320" as 320 and 0. With a comma both sides need a
// number, so "320," fails. Text after a number is ignored, and the outputs stay untouched on
// failure.
bool ParseVehiclePosition(const std::string& text, int32_t* x, int32_t* y)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const size_t comma = text.find(',');
    int32_t px = 0, py = 0;
    if (comma == std::string::npos) {
        if (!leadingInteger(begin, end, &px))
            return false;
    } else if (!leadingInteger(begin, begin + comma, &px) || !leadingInteger(begin + comma + 1, end, &py)) {
        return false;
    }
    *x = px;
    *y = py;
    return true;
}

void TakeVehiclePosition(PreviewState& state)
{
    if (state.currentKind != 1 || !state.currentTop)
        return;
    KxMultiviewParam& view = *state.currentTop;
    PreviewControls& c = state.controls;
    int32_t x = 0, y = 0;
    const char* refusal = nullptr;
    // A text without numbers would put the car at the corner: it is refused
    // and the edit shows where the car is.
    if (!ParseVehiclePosition(c.vehiclePositionText, &x, &y))
        refusal = "Please enter the vehicle position as x, y (pixels).";
    else if (carBoxChecked(state) && CheckCarBox(&view, y, x, view.carWidth, view.carLength))
        refusal = "CarBox must be within the viewing area !! ";
    if (refusal) {
        tell(state, refusal, kxp::MsgIcon::Information);
        c.vehiclePositionText = positionText(view);
        showControls(state);
        return;
    }
    view.carCenterX = static_cast<float>(x);
    view.carCenterY = static_cast<float>(y);
    state.RenderCurrentView();
}

void ViewFlagChecked(PreviewState& state, int checkId)
{
    PreviewControls& c = state.controls;
    const bool top = state.currentKind == 1 && state.currentTop;
    // Stays null unless a single view is current, its index is in range and its handle exists, so
    // the cases below can use the handle array without testing again.
    KxSingleviewParam* single = state.currentKind == 0 && state.currentSingle && state.currentIndex >= 0 &&
                                        state.currentIndex < KX_SINGLE_VIEW_COUNT &&
                                        state.singleHandles[state.currentIndex]
                                    ? state.currentSingle
                                    : nullptr;
    switch (checkId) {
    case IDC_SHOW_OVERLAY_BLEND:
        if (!top)
            return;
        setFlag(&state.currentTop->flags, VIEW_FLAG_BLEND_TINT, c.showOverlayBlendCheck);
        state.RenderCurrentView();
        return;
    case IDC_MANUAL_FITTING:
        // Takes effect with the next car picture.
        if (top)
            setFlag(&state.currentTop->flags, VIEW_FLAG_CAR_RECT, c.manualFittingCheck);
        return;
    case IDC_PARKING_LINES:
        if (!single)
            return;
        setFlag(&single->flags, VIEW_FLAG_PGS, c.parkingLinesCheck);
        state.RenderCurrentView();
        return;
    case IDC_GUIDE_LINES: {
        if (!single)
            return;
        // The count moves only when the flag really changes. Ticking an already flagged view again
        // neither counts it twice nor runs into the limit.
        const bool flagged = (single->flags & VIEW_FLAG_OVERLAY) != 0;
        if (!c.guideLinesCheck) {
            if (flagged) {
                single->flags &= ~VIEW_FLAG_OVERLAY;
                --state.overlayViewCount;
            }
        } else if (!flagged && state.overlayViewCount >= 5) {
            // The display unit composes the overlay over five views at most.
            tell(state, "Please make sure you select 5 or fewer overlays !", kxp::MsgIcon::Warning);
            // The sixth view keeps its flag clear; the tick is taken back here and shown by
            // showControls below.
            c.guideLinesCheck = false;
        } else if (!flagged) {
            single->flags |= VIEW_FLAG_OVERLAY;
            ++state.overlayViewCount;
            const KxPicture& overlay = state.config.overlayPicture;
            // The picture is handed over only when it is loaded and has pixels; the flag and the
            // count are set either way.
            if (overlay.loaded == 1 && !overlay.pixels.empty())
                kxSingleviewSetImage(state.singleHandles[state.currentIndex], overlay.width, overlay.height,
                                     overlay.pixels.data(), 0);
        }
        state.RenderCurrentView();
        showControls(state);
        return;
    }
    default: return;
    }
}

// Accepts decimal digits with optional blanks around them. Anything else, such as "1 2", "-1" or
// an empty text, leaves the stored version as it was, without a message.
void TakeLutVersion(PreviewState& state, int editId, const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return;
    uint64_t value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9')
            return;
        value = value * 10 + uint64_t(ch - '0');
        // 4294967295 is the largest number taken. Leaving at the first excess keeps the 64-bit
        // value from wrapping on long input.
        if (value > std::numeric_limits<uint32_t>::max())
            return;
    }
    if (editId == IDC_LUT_MAJOR)
        state.config.lutMajor = static_cast<uint32_t>(value);
    else if (editId == IDC_LUT_MINOR)
        state.config.lutMinor = static_cast<uint32_t>(value);
}
