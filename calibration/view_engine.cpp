/*
 * Draws the surround (top) view and the single camera views into memory for the Preview. An owner
 * gives it cameras, four images and bound view records. Nudges change a record, or the running
 * adjustment followed by a new calibration, and then go through RenderView, which rebuilds the
 * view's tables and fills the top or single buffer; the copy functions hand that frame out.
 * Cameras must be set before images are stored, and images stored before anything is drawn. The
 * busy flag turns away calls made while a frame is in progress, and the exit flag set by
 * StopEngineThread stops drawing.
 */
#include "view_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace {

void debugOut(const ViewEngine* engine, const char* text)
{
    if (engine->owner.debugOutput)
        engine->owner.debugOutput(text);
}

// Read under the engine's lock because StopEngineThread sets the flag under the same lock.
bool exitRequested(ViewEngine* engine)
{
    std::lock_guard<std::mutex> guard(engine->lock);
    return engine->exitFlag != 0;
}

// Camera image a single view of this id looks at: 0 front, 1 left, 2 right,
// 3 rear (the engine's image order); -1 for none.
int sourceImageOf(int viewId)
{
    switch (viewId) {
    case VIEW_REAR:
    case VIEW_REAR_FULL:
    case VIEW_REAR_CORNER:
        return 3;
    case VIEW_LEFT:
    case VIEW_LEFT_FRONT:
    case VIEW_LEFT_REAR:
        return 1;
    case VIEW_RIGHT:
    case VIEW_RIGHT_FRONT:
    case VIEW_RIGHT_REAR:
        return 2;
    case VIEW_FRONT:
    case VIEW_FRONT_FULL:
    case VIEW_FRONT_CORNER:
        return 0;
    default:
        return -1;
    }
}

// Copies a frame with its rows in reverse order, so the buffer's first row becomes the
// destination's last. With width 5 and height 3 a row takes 16 bytes, and row 0 lands at offset
// 32. Returns 0 and writes nothing when the size is not positive or either side is too short for
// the whole frame.
int copyFrame(const std::vector<uint8_t>& buffer, int32_t width, int32_t height, uint8_t* destination,
              size_t length)
{
    const int64_t rowBytes = EngineFrameBytes(width, 1);
    const int64_t bytes = EngineFrameBytes(width, height);
    if (bytes <= 0 || static_cast<uint64_t>(bytes) > length || static_cast<uint64_t>(bytes) > buffer.size())
        return 0;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(destination + static_cast<size_t>(height - 1 - row) * rowBytes,
                    buffer.data() + static_cast<size_t>(row) * rowBytes, static_cast<size_t>(rowBytes));
    return 1;
}

// The calibration itself, from the Config file's poses with the whole
// adjustment; the library's code, told to the owner, or -1 without cameras
// (nothing ran).
int calibrateFromSavedPoses(ViewEngine* engine)
{
    if (!engine->cameras)
        return -1;
    // The adjustment holds the running total of all nudges, not the last step, so each run has to
    // start from the saved poses; starting from already adjusted ones would count earlier nudges
    // twice.
    RestoreSavedPoses(engine);
    const int code = kxMultiCalibApply(engine->calibration, engine->cameras, &engine->adjust, engine->vehicleLength);
    // The owner hears of failed runs too, with the library's code unchanged.
    if (engine->owner.calibrated)
        engine->owner.calibrated(code);
    return code;
}

}  // namespace

// Bytes of a frame with 3 bytes per pixel and each row padded to a multiple of 4: width 5 gives
// (15 + 3) / 4 * 4 = 16 bytes a row, width 4 gives 12. Returns -1 for a size that is not positive
// or is above 2^28 in either direction; that limit keeps the product below 2^58, well inside 64
// bits.
int64_t EngineFrameBytes(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > (int64_t(1) << 28) || height > (int64_t(1) << 28))
        return -1;
    return (width * 3 + 3) / 4 * 4 * height;
}

// Tells why a frame cannot be held, testing in an order that keeps the arithmetic valid: the
// height is known to be at least 1 before it divides.
EngineFrameCheck CheckEngineFrame(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return EngineFrameCheck::NoPixels;
    // Dividing the limit instead of multiplying the sides gives the same answer as width * height
    // > limit, without any overflow for huge sides.
    if (width > KX_FRAME_MAX_PIXELS / height)
        return EngineFrameCheck::TooManyPixels;
    // The byte test is still needed after the pixel test because of row padding: a frame 1 pixel
    // wide takes 4 bytes per row, not 3.
    const int64_t bytes = EngineFrameBytes(width, height);
    if (bytes <= 0 || bytes > KX_ENGINE_BUFFER_SIZE)
        return EngineFrameCheck::TooManyBytes;
    return EngineFrameCheck::Fits;
}

bool EngineFrameFits(int64_t width, int64_t height)
{
    return CheckEngineFrame(width, height) == EngineFrameCheck::Fits;
}

// Returns null only when the engine object itself cannot be allocated. RenderView also checks for
// an empty buffer, so an engine short of one buffer can still draw the other kind of view.
ViewEngine* CreateViewEngine(const ViewEngineOwner& owner)
{
    ViewEngine* engine = new (std::nothrow) ViewEngine();
    if (!engine)
        return nullptr;
    engine->owner = owner;
    // A buffer that cannot be had leaves the engine without it: copying then
    // does nothing.
    try {
        engine->topBuffer.assign(KX_ENGINE_BUFFER_SIZE, 0);
        engine->topBufferSize = KX_ENGINE_BUFFER_SIZE;
    } catch (const std::bad_alloc&) {
        engine->topBuffer.clear();
    }
    try {
        engine->singleBuffer.assign(KX_ENGINE_BUFFER_SIZE, 0);
    } catch (const std::bad_alloc&) {
        engine->singleBuffer.clear();
    }
    engine->calibration = kxMultiCalibCreate(0);
    return engine;
}

void DestroyViewEngine(ViewEngine* engine)
{
    if (!engine)
        return;
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined or
    // detached before the engine is deleted.
    if (engine->thread.joinable())
        StopEngineThread(engine);
    kxMultiCalibRelease(&engine->calibration);
    delete engine;
}

// Returns 0 once the thread is let go, and -1 for a null engine, a failed thread start or a thread
// not yet stopped. A std::thread stays joinable after its function has returned, so a second start
// needs StopEngineThread first.
int StartEngineThread(ViewEngine* engine)
{
    if (!engine || engine->thread.joinable())
        return -1;
    // The thread is made held back (suspended) and only let go once it is
    // known to be alive; it ends at once.
    auto state = std::make_shared<EngineThreadState>();
    try {
        // The lambda holds its own reference to the state, not to the engine, so the state lives
        // as long as the thread even when that is detached and the engine deleted.
        engine->thread = std::thread([state]() {
            std::unique_lock<std::mutex> hold(state->mutex);
            state->changed.wait(hold, [&state]() { return state->resumed; });
            state->finished = true;
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return -1;
    }
    engine->threadState = state;
    bool alive;
    {
        // The flag is changed under the mutex the thread waits with, so the wake-up cannot be
        // lost; if the thread starts waiting later, it finds resumed already set.
        std::lock_guard<std::mutex> guard(state->mutex);
        alive = !state->finished;
        state->resumed = true;
    }
    state->changed.notify_all();
    if (!alive) {
        StopEngineThread(engine);
        return -1;
    }
    return 0;
}

// Afterwards the engine has no joinable thread, whether it was joined or detached. Returns 0 in
// each case, also when there was nothing to stop.
int StopEngineThread(ViewEngine* engine)
{
    if (!engine || !engine->thread.joinable())
        return 0;
    debugOut(engine, "EndThread \n");
    {
        std::lock_guard<std::mutex> guard(engine->lock);
        engine->exitFlag = 1;
    }
    std::shared_ptr<EngineThreadState> state = engine->threadState;
    bool ended;
    {
        std::unique_lock<std::mutex> hold(state->mutex);
        // The predicate is tested before waiting, so a thread that has already finished costs no
        // delay; otherwise the wait is at most 100 ms.
        ended = state->changed.wait_for(hold, std::chrono::milliseconds(100),
                                        [&state]() { return state->finished; });
    }
    if (ended) {
        debugOut(engine, "EndThread - WAIT_OBJECT_0 \n");
        engine->thread.join();
    } else {
        // The thread touches only its shared state, so it may end on its own.
        debugOut(engine, "EndThread - WAIT_TIMEOUT \n");
        engine->thread.detach();
    }
    engine->threadState.reset();
    return 0;
}

// The engine keeps both pointers without copying, so the arrays must outlive their use here. The
// cameras are also written to: each restore overwrites their poses with the saved ones.
void SetEngineCameras(ViewEngine* engine, KxCameraParam* cameras, const float (*savedPoses)[6])
{
    if (!engine)
        return;
    engine->cameras = cameras;
    engine->savedPoses = savedPoses;
    // The operator's rig offsets and turn belonged to the previous
    // configuration's cameras.
    ResetEngineAdjustment(engine);
    RestoreSavedPoses(engine);
}

// Only clears the accumulated offsets and turn; the poses and the picture change at the next
// calibration and render.
void ResetEngineAdjustment(ViewEngine* engine)
{
    if (engine)
        engine->adjust = KxCalibAdjust{};
}

// Copies the four images, so the caller's buffers are free afterwards. All checks come before the
// first change, so a refusal (0) leaves the images stored earlier in place.
int StoreEngineImages(ViewEngine* engine, const uint8_t* const images[4], const size_t lengths[4])
{
    if (!engine || !images || !lengths || !engine->cameras)
        return 0;
    for (int i = 0; i < 4; ++i)
        if (!images[i])
            return 0;
    const KxCameraParam* cams = engine->cameras;
    // The front camera's size decides how many bytes are taken from each image, and every image
    // must have at least that many.
    const int64_t length = EngineFrameBytes(cams[CAMERA_FRONT].ssize_width, cams[CAMERA_FRONT].ssize_height);
    if (length <= 0)
        return 0;
    for (int i = 0; i < 4; ++i)
        if (lengths[i] < static_cast<uint64_t>(length))
            return 0;
    // The view objects read each camera's image at that camera's own size.
    int64_t room = length;
    // Each copy gets room for the largest camera size, zero-filled past the copied bytes. With a
    // 1280 x 720 front (2764800 bytes) and a 1920 x 1080 rear (6220800 bytes), all four get
    // 6220800. A camera size without a valid byte count yields -1 and does not affect the maximum.
    for (int i = 0; i < 4; ++i)
        room = std::max(room, EngineFrameBytes(cams[i].ssize_width, cams[i].ssize_height));
    for (int i = 0; i < 4; ++i) {
        // The old memory is given back first, so that old and new copies of an image need not fit
        // side by side.
        engine->images[i].clear();
        engine->images[i].shrink_to_fit();
        try {
            engine->images[i].assign(static_cast<size_t>(room), 0);
            std::memcpy(engine->images[i].data(), images[i], static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            // An image that finds no memory stays empty while the call still returns 1; RenderView
            // then skips the views that need it.
            engine->images[i].clear();
        }
    }
    engine->imageLength = static_cast<size_t>(length);
    engine->imagesSet = 1;
    return 1;
}

void ClearEngineImages(ViewEngine* engine)
{
    if (!engine)
        return;
    for (std::vector<uint8_t>& image : engine->images) {
        image.clear();
        image.shrink_to_fit();
    }
    engine->imageLength = 0;
    engine->imagesSet = 0;
}

// The order of the six saved values is fixed by the assignments below. Without saved poses the
// cameras keep the poses they have.
void RestoreSavedPoses(ViewEngine* engine)
{
    if (!engine || !engine->cameras || !engine->savedPoses)
        return;
    for (int k = 0; k < 4; ++k) {
        KxCameraParam& c = engine->cameras[k];
        const float* p = engine->savedPoses[k];
        c.CamTransX = p[0];
        c.CamTransY = p[1];
        c.CamHeight = p[2];
        c.TiltAngle = p[3];
        c.RotateAngle = p[4];
        c.PanAngle = p[5];
    }
}

// The front camera's marker type and length are used for the whole rig. Returns -1 without running
// while a frame is being made or no cameras are set.
int InitEngineCalibration(ViewEngine* engine)
{
    if (!engine || engine->busy || !engine->cameras)
        return -1;
    const KxCameraParam& front = engine->cameras[CAMERA_FRONT];
    return kxMultiCalibInit(engine->calibration, front.markerType, front.markerLength, engine->cameras, 0);
}

// Codes -1 to -4 name one camera, in the order front, rear, left, right, which differs from the
// image order in sourceImageOf; other codes give "ALL". Code -3, for example, reports the LEFT
// camera.
std::string CalibrationErrorText(int code)
{
    const char* word = "ALL";
    switch (code) {
    case -1: word = "FRONT"; break;
    case -2: word = "REAR"; break;
    case -3: word = "LEFT"; break;
    case -4: word = "RIGHT"; break;
    default: break;
    }
    char text[160];
    std::snprintf(text, sizeof(text),
                  "Appropriate answer is not found (%s camera). Confirm the config file and pointing.", word);
    return text;
}

// Turns the library's code into 1 for success (code 0) and 0 for everything else. The error text
// is sent only for negative codes, and only when asked for.
int RunCalibration(ViewEngine* engine, bool showErrors)
{
    if (!engine)
        return 0;
    const int code = calibrateFromSavedPoses(engine);
    if (code < 0 && showErrors && engine->owner.calibrationError)
        engine->owner.calibrationError(CalibrationErrorText(code), CALIBRATION_ERROR_CAPTION);
    return code == 0 ? 1 : 0;
}

// A kind of 0 or less moves the single view's record; a positive kind shifts the rig and
// calibrates again. A call made while busy is dropped but answered with 1.
int NudgeOffset(ViewEngine* engine, int kind, float dx, float dy, int viewId)
{
    if (!engine || !engine->viewBound || !engine->imagesSet)
        return 0;
    if (engine->busy)
        return 1;
    if (kind <= 0) {
        if (engine->singleRecord) {
            engine->singleRecord->offsetX += dx;
            // The vertical step is subtracted here but added for the top view below, so the two
            // kinds take dy with opposite signs.
            engine->singleRecord->offsetY -= dy;
        }
    } else {
        engine->adjust.offsetX += dx;
        engine->adjust.offsetY += dy;
        // Errors are kept quiet so that a row of nudges does not raise a message each time; the
        // view is drawn again whatever the result.
        RunCalibration(engine, false);
    }
    RenderView(engine, kind, viewId);
    return 1;
}

// No calibration is needed, since the scale lives in the view's record and RenderView rebuilds the
// tables from it. For a single view a step of 1 adds 0.1 to both scales.
int NudgeZoom(ViewEngine* engine, int kind, float step, int viewId)
{
    if (!engine)
        return 0;
    if (engine->busy)
        return 1;
    if (kind <= 0) {
        if (engine->singleRecord) {
            engine->singleRecord->scaleX += step / 10.0f;
            engine->singleRecord->scaleY += step / 10.0f;
        }
    } else if (engine->topRecord && std::isfinite(step)) {
        // A top view is drawn at `scale` millimetres per pixel; below 1 its
        // tables would outgrow what the display unit takes.
        const float scale = engine->topRecord->scale - step;
        // A positive step zooms in: scale 10 with step 2 becomes 8, while 1.5 with step 1 would
        // give 0.5 and is held at 1.
        engine->topRecord->scale = scale >= 1.0f ? scale : 1.0f;
    }
    RenderView(engine, kind, viewId);
    return 1;
}

int NudgeRotation(ViewEngine* engine, int kind, float step, int viewId)
{
    if (!engine)
        return 0;
    if (engine->busy)
        return 1;
    if (kind <= 0) {
        if (engine->singleRecord)
            engine->singleRecord->rotation += step;
    } else {
        engine->adjust.rotation -= step;
        calibrateFromSavedPoses(engine);
    }
    RenderView(engine, kind, viewId);
    return 1;
}

// Takes the answer of a bound view's Init. A refusal leaves the object
// without tables: the frame held for the view is dropped, so that the
// Preview never shows an older picture as the view's, and the owner is told,
// once for refusals in a row.
static bool viewBuilt(ViewEngine* engine, const KxHandle* handle, int answer, const KxHandle** frameView)
{
    // Forgetting the refusal once the view builds again lets a later one be reported anew.
    if (answer == 0) {
        if (engine->refusedView == handle)
            engine->refusedView = nullptr;
        return true;
    }
    *frameView = nullptr;
    if (engine->refusedView != handle) {
        engine->refusedView = handle;
        if (engine->owner.viewRefused)
            engine->owner.viewRefused(answer);
    }
    return false;
}

// Returns 1 whenever drawing was attempted, even if no frame came out; 0 means no images or a
// requested exit. The viewId matters only for single views, where it picks the camera image.
int RenderView(ViewEngine* engine, int kind, int viewId)
{
    if (!engine || !engine->imagesSet)
        return 0;
    if (exitRequested(engine)) {
        debugOut(engine, "bExit = TRUE \n");
        return 0;
    }
    engine->busy = 1;
    const uint8_t* image[4];
    for (int i = 0; i < 4; ++i)
        image[i] = engine->images[i].empty() ? nullptr : engine->images[i].data();
    if (kind > 0) {
        KxMultiviewParam* record = engine->topRecord;
        // The record may have changed since it was bound: a frame that would
        // not fit the buffer is not made.
        if (engine->topHandle && record && !engine->topBuffer.empty() &&
            EngineFrameFits(record->width, record->height)) {
            // Init runs for every frame because nudges edit the record in place, and its tables
            // must follow.
            const int built = kxMultiviewInit(engine->topHandle, record);
            if (viewBuilt(engine, engine->topHandle, built, &engine->topFrameView) && image[0] && image[1] &&
                image[2] && image[3] &&
                kxMultiviewApply(engine->topHandle, image[0], image[1], image[2], image[3],
                                 engine->topBuffer.data()) == 0) {
                engine->outputWidth = record->width;
                engine->outputHeight = record->height;
                // The frame's view and size are noted only after a successful Apply, so the copy
                // functions use the size the buffer was really drawn at, even if the record is
                // resized later.
                engine->topFrameView = engine->topHandle;
                engine->topFrameWidth = record->width;
                engine->topFrameHeight = record->height;
            }
        }
    } else if (viewId < KX_SINGLE_VIEW_COUNT) {
        const int source = sourceImageOf(viewId);
        KxSingleviewParam* record = engine->singleRecord;
        if (engine->singleHandle && record && !engine->singleBuffer.empty() &&
            EngineFrameFits(record->width, record->height)) {
            const int built = kxSingleviewInit(engine->singleHandle, record);
            if (viewBuilt(engine, engine->singleHandle, built, &engine->singleFrameView) && source >= 0 &&
                image[source] &&
                kxSingleviewApply(engine->singleHandle, image[source], engine->singleBuffer.data()) == 0) {
                engine->singleWidth = record->width;
                engine->singleHeight = record->height;
                engine->singleFrameView = engine->singleHandle;
                engine->singleFrameWidth = record->width;
                engine->singleFrameHeight = record->height;
            }
        }
    }
    // The owner is told while busy is still set, so a copy, bind or nudge made directly inside
    // this callback does nothing; the frame can be fetched after RenderView returns.
    if (engine->owner.frameRendered)
        engine->owner.frameRendered();
    engine->busy = 0;
    return 1;
}

// ENGINE_BOUND when the view can be bound now, otherwise why not (ENGINE_BUSY
// is 0, so the answer is compared, not tested for truth).
template <typename Record>
static int bindVerdict(const ViewEngine* engine, const KxHandle* handle, const Record* record)
{
    if (!engine)
        return ENGINE_VIEW_REFUSED;
    // Busy is tested ahead of the arguments, so a caller can take ENGINE_BUSY as "try again later"
    // whatever it passed.
    if (engine->busy)
        return ENGINE_BUSY;
    if (!handle || !record)
        return ENGINE_VIEW_REFUSED;
    if (!EngineFrameFits(record->width, record->height))
        return ENGINE_VIEW_TOO_LARGE;
    return ENGINE_BOUND;
}

// Keeps the handle and record by pointer, so both must stay alive until another bind or
// UnbindEngineViews. A refusal leaves the earlier binding as it was. Binding draws nothing: a
// newly bound handle has no frame to copy until RenderView succeeds.
int BindEngineTopView(ViewEngine* engine, KxHandle* handle, KxMultiviewParam* record)
{
    if (const int verdict = bindVerdict(engine, handle, record); verdict != ENGINE_BOUND)
        return verdict;
    engine->topHandle = handle;
    engine->topRecord = record;
    engine->outputWidth = record->width;
    engine->outputHeight = record->height;
    // Calibration uses this copy of the length, so a later change to the record's carLength takes
    // effect only after binding again.
    engine->vehicleLength = record->carLength;
    engine->viewBound = 1;
    return ENGINE_BOUND;
}

int BindEngineSingleView(ViewEngine* engine, KxHandle* handle, KxSingleviewParam* record)
{
    if (const int verdict = bindVerdict(engine, handle, record); verdict != ENGINE_BOUND)
        return verdict;
    engine->singleHandle = handle;
    engine->singleRecord = record;
    engine->singleWidth = record->width;
    engine->singleHeight = record->height;
    engine->viewBound = 1;
    return ENGINE_BOUND;
}

// To be called before bound handles or records are freed. The buffers keep their bytes, but with
// no frame view set the copy functions refuse them.
void UnbindEngineViews(ViewEngine* engine)
{
    if (!engine)
        return;
    engine->topHandle = nullptr;
    engine->topRecord = nullptr;
    engine->singleHandle = nullptr;
    engine->singleRecord = nullptr;
    engine->topFrameView = nullptr;
    engine->singleFrameView = nullptr;
    // A new view may be created at the old one's address; clearing this makes its first refusal
    // count as new.
    engine->refusedView = nullptr;
    engine->viewBound = 0;
}

// Returns 1 with the destination untouched while busy or without a buffer, so 1 alone does not
// prove that pixels were written.
int CopyTopViewOutput(ViewEngine* engine, const KxHandle* view, uint8_t* destination, size_t length)
{
    if (!engine || !destination)
        return 0;
    if (engine->busy || engine->topBuffer.empty())
        return 1;
    // The view must be both the one drawn last and the one bound now. If A was drawn and B then
    // bound, neither can be copied until B is drawn, which keeps A's picture from appearing as
    // B's.
    if (!view || view != engine->topFrameView || view != engine->topHandle)
        return 0;
    return copyFrame(engine->topBuffer, engine->topFrameWidth, engine->topFrameHeight, destination, length);
}

int CopySingleViewOutput(ViewEngine* engine, const KxHandle* view, uint8_t* destination, size_t length)
{
    if (!engine || !destination)
        return 0;
    if (engine->busy || engine->singleBuffer.empty())
        return 1;
    if (!view || view != engine->singleFrameView || view != engine->singleHandle)
        return 0;
    return copyFrame(engine->singleBuffer, engine->singleFrameWidth, engine->singleFrameHeight, destination,
                     length);
}
