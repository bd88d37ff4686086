/*
 * view_engine.h - the record behind the Preview: the calibration object,
 * copies of the four camera images, the rig adjustment and the output buffers
 * of the one top view and the one single view bound to it. It calibrates the
 * rig, renders the bound view and carries out the Preview's nudges.
 *
 * Everything runs on the user-interface thread. The engine's own thread does
 * nothing; its exit flag (under the engine's lock) only makes every render
 * requested after a stop refuse. Every rendered frame is announced
 * synchronously through the owner's `frameRendered`, whose handling may call
 * back into the engine: the busy flag makes nudges and binding return at once
 * while a render runs.
 *
 * The engine keeps the camera set, the saved poses and the bound view records
 * by pointer; they belong to the Preview, which must unbind a view
 * (UnbindEngineViews) before it releases the view's object.
 */
#ifndef KX_VIEW_ENGINE_H
#define KX_VIEW_ENGINE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxcalib.h"
#include "kxview.h"

/* Bytes of each output buffer: a picture of the system's largest frame
 * (kxcore.h) of 3-byte pixels, its rows a multiple of 4 bytes as they are. */
constexpr int32_t KX_ENGINE_BUFFER_SIZE = KX_FRAME_MAX_PIXELS * 3;

/* Results of binding a view. */
enum : int {
    ENGINE_BOUND = 1,
    ENGINE_BUSY = 0,                /* a render is running: nothing changed */
    ENGINE_VIEW_REFUSED = -1,       /* no handle or record */
    ENGINE_VIEW_TOO_LARGE = -2      /* its output does not fit the buffers, or has no pixels */
};

/* What the engine tells its owner (the Preview). Every member may be empty. */
struct ViewEngineOwner {
    /* A frame was rendered; called from inside RenderView. */
    std::function<void()> frameRendered;
    /* A calibration failed and errors are to be shown: text and caption of
     * an error message owned by the owner's window. */
    std::function<void(const std::string& text, const std::string& caption)> calibrationError;
    /* A calibration of the rig ran (Apply AVM's or a tuning step's): the
     * library's answer, the camera records holding what it wrote. */
    std::function<void(int code)> calibrated;
    /* The bound view's object refused to be built from its record (the view
     * library's answer to Init): no frame is held for that view. Told once
     * for a refusal in a row of renders of the same view. */
    std::function<void(int code)> viewRefused;
    /* Debug output (the stop and refusal messages). */
    std::function<void(const char* text)> debugOutput;
};

/* State shared with the engine's thread, which may outlive a stop that timed out. */
struct EngineThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;
    bool finished = false;
};

struct ViewEngine {
    ViewEngineOwner owner;

    std::thread thread;
    std::shared_ptr<EngineThreadState> threadState;
    int exitFlag = 0;
    std::mutex lock;                /* guards exitFlag */

    /* Camera images in the order front, left, right, rear; each holds at
     * least every camera's stride x height bytes (zeros past the front
     * camera's), so no camera's size can lead a view past a copy. */
    std::vector<uint8_t> images[4];
    size_t imageLength = 0;         /* bytes taken from each caller image */

    std::vector<uint8_t> topBuffer;
    int32_t topBufferSize = 0;
    int32_t outputWidth = KX_FRAME_MAX_WIDTH;   /* the largest frame until a view is bound */
    int32_t outputHeight = KX_FRAME_MAX_HEIGHT;

    KxCameraParam* cameras = nullptr;           /* the Preview's camera set, cameras 0..3 used */
    const float (*savedPoses)[6] = nullptr;     /* the Config file's poses of cameras 0..3 */
    KxHandle* calibration = nullptr;
    KxCalibAdjust adjust{};

    KxHandle* topHandle = nullptr;
    KxMultiviewParam* topRecord = nullptr;

    std::vector<uint8_t> singleBuffer;
    KxHandle* singleHandle = nullptr;
    KxSingleviewParam* singleRecord = nullptr;
    int32_t singleWidth = 0;
    int32_t singleHeight = 0;

    int imagesSet = 0;
    int viewBound = 0;
    int busy = 0;
    int32_t vehicleLength = 0;

    /* The view whose frame each buffer holds and that frame's size: a frame
     * is only ever copied out for the view it was rendered for. */
    const KxHandle* topFrameView = nullptr;
    int32_t topFrameWidth = 0, topFrameHeight = 0;
    const KxHandle* singleFrameView = nullptr;
    int32_t singleFrameWidth = 0, singleFrameHeight = 0;

    /* The view whose last Init refused, already told to the owner. */
    const KxHandle* refusedView = nullptr;
};

/* Bytes of a width x height picture of 3-byte pixels with rows padded to 4
 * bytes; -1 when a side is not positive or the size overflows. */
int64_t EngineFrameBytes(int64_t width, int64_t height);
/* Whether a view's width x height output fits the output buffers, and if
 * not, which check refuses it: a side below 1; more pixels than the largest
 * frame's KX_FRAME_MAX_PIXELS; or, within those pixels, more than
 * KX_ENGINE_BUFFER_SIZE bytes of EngineFrameBytes (rows padded to 4 bytes
 * take more than 3 bytes a pixel: 450 x 2048 has the frame's pixels, and
 * 3,072 bytes more). A view of more pixels never fits the bytes either, so
 * the pixel check refuses no view the byte check would take; it says the
 * bound in the operator's unit where it applies. */
enum class EngineFrameCheck { Fits, NoPixels, TooManyPixels, TooManyBytes };
EngineFrameCheck CheckEngineFrame(int64_t width, int64_t height);
/* CheckEngineFrame gives Fits. Binding and rendering refuse any other view,
 * and the Preview takes no other. */
bool EngineFrameFits(int64_t width, int64_t height);

/* Makes an engine: both output buffers, the calibration object (type 0), no
 * images, no views, adjustment 0, no thread. Null when memory runs out. */
ViewEngine* CreateViewEngine(const ViewEngineOwner& owner);
/* Stops the thread when it still runs, frees the images, the buffers and the
 * calibration object. Null is ignored. */
void DestroyViewEngine(ViewEngine* engine);

/* 0 running, -1 failed. */
int StartEngineThread(ViewEngine* engine);
/* Sets the exit flag under the lock and waits at most 100 ms; always 0. */
int StopEngineThread(ViewEngine* engine);

/* Points the engine at a (new) configuration's camera set and saved poses,
 * clears the rig adjustment and restores the saved poses. */
void SetEngineCameras(ViewEngine* engine, KxCameraParam* cameras, const float (*savedPoses)[6]);
/* Puts the rig adjustment back to 0. */
void ResetEngineAdjustment(ViewEngine* engine);

/* Copies the four camera images (front, left, right, rear pixel rows of the
 * front camera's stride x height bytes each). 1 copied; 0 refused: an image
 * missing or shorter than its length says, no camera set, or no usable size. */
int StoreEngineImages(ViewEngine* engine, const uint8_t* const images[4], const size_t lengths[4]);

/* Forgets the camera images: a new configuration's cameras may have other
 * sizes than the pictures held. Nothing renders until images are stored. */
void ClearEngineImages(ViewEngine* engine);

void RestoreSavedPoses(ViewEngine* engine);

/* kxMultiCalibInit of the engine's calibration object with the front
 * camera's marker pattern and length and the camera set; nothing while busy
 * or without cameras. Returns the library's code, or -1 when not run. */
int InitEngineCalibration(ViewEngine* engine);

/* The message of a failed calibration run (code < 0). */
std::string CalibrationErrorText(int code);
constexpr const char* CALIBRATION_ERROR_CAPTION = "Calibration Error";

/* Calibrates from the saved poses with the whole adjustment; 1 success, 0 failure. */
int RunCalibration(ViewEngine* engine, bool showErrors);

/* kind > 0 the top view, else the single view. */
int NudgeOffset(ViewEngine* engine, int kind, float dx, float dy, int viewId);
int NudgeZoom(ViewEngine* engine, int kind, float step, int viewId);
int NudgeRotation(ViewEngine* engine, int kind, float step, int viewId);

/* 1 rendered (and announced), 0 refused. */
int RenderView(ViewEngine* engine, int kind, int viewId);

/* Binding. A view is refused while busy (ENGINE_BUSY) and when its output
 * does not fit the buffers (ENGINE_VIEW_TOO_LARGE). */
int BindEngineTopView(ViewEngine* engine, KxHandle* handle, KxMultiviewParam* record);
int BindEngineSingleView(ViewEngine* engine, KxHandle* handle, KxSingleviewParam* record);
/* Forgets both bound views and their frames, also while busy: the Preview
 * calls it before it releases the view objects. */
void UnbindEngineViews(ViewEngine* engine);

/* Copies the last frame rendered for `view` into `destination` bottom row
 * first (the row order of a device-independent bitmap). 0: no destination,
 * no frame of that view, or fewer than the frame's bytes of room (nothing is
 * copied). 1: copied, or busy or without buffer (nothing copied). */
int CopyTopViewOutput(ViewEngine* engine, const KxHandle* view, uint8_t* destination, size_t length);
int CopySingleViewOutput(ViewEngine* engine, const KxHandle* view, uint8_t* destination, size_t length);

#endif
