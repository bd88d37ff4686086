/*
 * marker_worker.h - the marker-detection worker: finds the two markers of
 * every taking-part camera with the marker-detection library, on a thread of
 * its own.
 *
 * The worker never touches the tool's records or views: it runs on copies of
 * the camera records and images taken when it starts, and hands each camera's
 * result to a callback of the caller (which posts it to the user-interface
 * thread). One run at a time: starting a run stops and joins the one before,
 * and every run carries a generation number so that results of an older run
 * that are still on their way can be told apart and dropped.
 */
#ifndef KX_MARKER_WORKER_H
#define KX_MARKER_WORKER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "control_points.h"
#include "kxcore.h"

/* What one detection run works on, copied from the tool's state. */
struct MarkerDetectionJob {
    KxCameraSet cameras{};      /* the camera records; the front camera's image size and
                                   marker type drive the run */
    std::array<bool, kViewCameras> cameraEnabled{{true, true, true, true}};
    /* Camera images in camera id order: rows top first, (3 x width + 3) & ~3
     * bytes each, the front camera's width x height. An image of another
     * length is not searched (that camera is not found). */
    std::array<std::vector<uint8_t>, kViewCameras> images;
};

/* The outcome for one camera that takes part. */
struct CameraDetection {
    uint64_t generation = 0;    /* the run it belongs to */
    int camera = 0;             /* camera id 0..3 */
    bool found = false;         /* both markers found with the detector type's point count */
    int tries = 0;              /* Apply calls made, 0..2 */
    int result = -1;            /* result of the last Apply; -1 when none was made */
    KxCameraParam record{};     /* the camera record as the detector left it */
    MarkerTriangle first;       /* the two triangles of the found points (zero when not found) */
    MarkerTriangle second;
};

/* The end of a run. */
struct MarkerRunSummary {
    uint64_t generation = 0;
    bool stopped = false;       /* stopped before every camera was searched */
    int detectorType = -1;
    int searched = 0;           /* cameras whose search ran to its end */
    int found = 0;
    /* The detector's set-up: 0 when it took the front camera's picture size;
     * otherwise Init's answer, or KX_ERR_HANDLE when no detector could be
     * made (none is for a marker type without a detector). */
    int setUpAnswer = 0;
    /* Cameras taking part whose markers were not searched at all: every one
     * when the set-up failed, otherwise those whose picture is not of the
     * front camera's size, which the search reads. */
    std::vector<int> unsearched;
    double milliseconds = 0;    /* from the start of the run to its end */
};

/* The library functions a run calls; the exports of kxmarker700 unless a
 * test gives others. */
struct MarkerLibrary {
    KxHandle* (*create)(int type);
    int (*init)(KxHandle* h, int width, int height, int reserved, int type);
    int (*apply)(KxHandle* h, const uint8_t* image, const KxMarkerRegions* regions, KxCameraParam* camera,
                 int camIndex);
    int (*release)(KxHandle** handleAddress);

    static MarkerLibrary Exports();
};

using CameraDetectionSink = std::function<void(const CameraDetection&)>;
using MarkerRunSink = std::function<void(const MarkerRunSummary&)>;

/* One detection run on the calling thread (the worker's thread procedure):
 * the detector type of the front camera's marker type is created and
 * initialised with the front camera's image size; every enabled camera gets
 * at most two tries (the second with the search windows moved up by a quarter
 * of the image height) and is found when a try returns 0 and its pointCount
 * is the detector type's count. `onCamera` gets each enabled camera's
 * outcome as soon as it is known; `stop` (may be null) is looked at before
 * each try. Library failures (no object, a failed Init, an error result)
 * count as not found; the summary names the cameras that were not searched
 * and why. Returns the summary (its generation is `generation`). */
MarkerRunSummary DetectMarkersWorker(const MarkerDetectionJob& job, uint64_t generation,
                                     const std::atomic<bool>* stop, const CameraDetectionSink& onCamera,
                                     const MarkerLibrary& library = MarkerLibrary::Exports());

/*
 * The worker thread. The callbacks run on the worker's thread; a caller with
 * a user interface posts what they get to its own thread and there drops
 * results whose generation is no longer IsCurrent.
 */
class MarkerWorker {
public:
    explicit MarkerWorker(CameraDetectionSink onCamera, MarkerRunSink onFinished = nullptr,
                          const MarkerLibrary& library = MarkerLibrary::Exports());
    ~MarkerWorker();    /* stops and joins a running run */
    MarkerWorker(const MarkerWorker&) = delete;
    MarkerWorker& operator=(const MarkerWorker&) = delete;

    /* Stops and joins the running run, if any, then starts `job` on a new
     * thread. The new run's generation (at least 1); 0 when the thread
     * could not be created (nothing runs then, and results of older runs
     * are no longer current). */
    uint64_t Start(MarkerDetectionJob job);

    /* Asks the running run to stop (it ends after the library call in hand)
     * and waits for its thread. Its later results are not current any more.
     * For closing the window. */
    void StopAndJoin();

    /* Waits until the running run has ended on its own. */
    void Join();

    /* True from Start until the run's thread has delivered its summary. */
    bool Running() const;

    /* The generation of the latest Start (0 before any, or after StopAndJoin
     * and a failed Start: no run is current then). */
    uint64_t CurrentGeneration() const;

    /* Whether results of `generation` belong to the latest run. */
    bool IsCurrent(uint64_t generation) const;

private:
    void JoinThread();

    CameraDetectionSink onCamera_;
    MarkerRunSink onFinished_;
    MarkerLibrary library_;
    std::mutex lock_;               /* Start, StopAndJoin and Join one at a time */
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> current_{0};
    uint64_t lastGeneration_ = 0;
};

#endif
