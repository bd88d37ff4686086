/*
 * marker_worker.cpp - the marker-detection run and the thread that carries it.
 */
#include "marker_worker.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "kxmarker.h"

// Runs one marker search over the enabled cameras with a single detector sized from the front
// camera, and carries such runs on a thread. DetectMarkersWorker works on the job's copies and
// passes results out through a callback and its summary. Start, StopAndJoin and Join take the same
// lock and hold it while they wait for the thread, so a callback must not call them. The run
// shares stop_, running_ and current_ with its callers as atomics.
MarkerLibrary MarkerLibrary::Exports()
{
    return MarkerLibrary{kxMultiMarkerCreate, kxMultiMarkerInit, kxMultiMarkerApply, kxMultiMarkerRelease};
}

namespace {

bool stopRequested(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load();
}

/* Bytes of a camera image as the job holds it, or 0 for a size that cannot
 * be held. */
size_t imageBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Rows of less than 2^33 bytes, fewer than 2^31 of them: the product
    // fits 64 bits unsigned (not signed).
    const uint64_t rowBytes = (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    // A width of 66 uses 198 bytes a row, rounded up to 200, so 66 x 40 gives 8000.
    return static_cast<size_t>(rowBytes * static_cast<uint64_t>(height));
}

}  // namespace

MarkerRunSummary DetectMarkersWorker(const MarkerDetectionJob& job, uint64_t generation,
                                     const std::atomic<bool>* stop, const CameraDetectionSink& onCamera,
                                     const MarkerLibrary& library)
{
    const auto started = std::chrono::steady_clock::now();
    MarkerRunSummary summary;
    summary.generation = generation;

    const KxCameraParam& front = job.cameras[CAMERA_FRONT];
    const int width = front.ssize_width;
    const int height = front.ssize_height;
    const int detectorType = DetectorTypeOfMarker(front.markerType);
    summary.detectorType = detectorType;
    const size_t expectedBytes = imageBytes(width, height);

    KxHandle* marker = nullptr;
    // Stands as the answer when the type or size is refused or create returns null, since init
    // then never overwrites it.
    summary.setUpAnswer = KX_ERR_HANDLE;
    if (detectorType >= 0 && expectedBytes > 0) {
        marker = library.create(detectorType);
        if (marker != nullptr)
            summary.setUpAnswer = library.init(marker, width, height, 0, detectorType);
    }
    const bool usable = summary.setUpAnswer == 0;

    for (int k = 0; k < kViewCameras; ++k) {
        if (!job.cameraEnabled[k])
            continue;
        if (stopRequested(stop)) {
            summary.stopped = true;
            break;
        }
        CameraDetection outcome;
        outcome.generation = generation;
        outcome.camera = k;
        outcome.record = job.cameras[k];
        const std::vector<uint8_t>& image = job.images[k];
        // The library gets a bare pointer without a length, so the size has to match before the
        // call.
        if (usable && image.size() == expectedBytes) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (stopRequested(stop)) {
                    summary.stopped = true;
                    break;
                }
                const KxMarkerRegions windows = MarkerSearchWindows(width, height, attempt);
                // The library writes into the outcome's copy; a second try starts from what the
                // first left there.
                outcome.result = library.apply(marker, image.data(), &windows, &outcome.record, k);
                ++outcome.tries;
                if (outcome.result == 0)
                    break;
            }
            // The inner break left only the tries; this one ends the run, and the interrupted
            // camera is neither counted nor reported.
            if (summary.stopped)
                break;
            // A result of 0 ends the tries even with a wrong count: 3 points where 6 are due is
            // not found and not retried.
            outcome.found = outcome.result == 0 && outcome.record.pointCount == DetectorPointCount(detectorType);
            if (outcome.found) {
                KxCameraSet detected{};
                detected[k] = outcome.record;
                PointsToTriangles(k, detected, &outcome.first, &outcome.second);
            }
        } else {
            summary.unsearched.push_back(k);
        }
        // Unsearched cameras count too, so a failed set-up with four enabled cameras still gives
        // 4.
        ++summary.searched;
        summary.found += outcome.found ? 1 : 0;
        if (onCamera)
            onCamera(outcome);
    }

    // Also reached after a failed init or a stop.
    if (marker != nullptr)
        library.release(&marker);
    summary.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

MarkerWorker::MarkerWorker(CameraDetectionSink onCamera, MarkerRunSink onFinished, const MarkerLibrary& library)
    : onCamera_(std::move(onCamera)), onFinished_(std::move(onFinished)), library_(library)
{
}

MarkerWorker::~MarkerWorker()
{
    StopAndJoin();
}

void MarkerWorker::JoinThread()
{
    if (thread_.joinable())
        thread_.join();
    running_ = false;
}

uint64_t MarkerWorker::Start(MarkerDetectionJob job)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Raised until the old thread is joined, then lowered, or the new run would stop at once.
    stop_ = true;
    JoinThread();
    stop_ = false;
    const uint64_t generation = ++lastGeneration_;
    current_ = generation;
    // Set before the thread exists; set afterwards, it could overwrite the false of a run that had
    // already ended.
    running_ = true;
    try {
        thread_ = std::thread([this, generation, job = std::move(job)]() {
            const MarkerRunSummary summary = DetectMarkersWorker(job, generation, &stop_, onCamera_, library_);
            if (onFinished_)
                onFinished_(summary);
            running_ = false;
        });
    } catch (const std::system_error&) {
        running_ = false;
        current_ = 0;
        return 0;
    }
    return generation;
}

void MarkerWorker::StopAndJoin()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the wait, so results delivered meanwhile are already not current.
    current_ = 0;
    stop_ = true;
    JoinThread();
    stop_ = false;
}

void MarkerWorker::Join()
{
    std::lock_guard<std::mutex> guard(lock_);
    JoinThread();
}

bool MarkerWorker::Running() const
{
    return running_;
}

uint64_t MarkerWorker::CurrentGeneration() const
{
    return current_;
}

bool MarkerWorker::IsCurrent(uint64_t generation) const
{
    // current_ is 0 when no run is current, so 0 must not match it.
    return generation != 0 && generation == current_;
}
