// The marker-detection worker: the run's rules against a scripted library,
// the thread's one-run-at-a-time and generation rules, and the real detector
// on the synthetic rig.
#include "marker_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxmarker.h"
#include "synth_rig.h"

namespace {

// A scripted stand-in for the marker library. Plain functions, so its state
// is global; one test at a time uses it.
struct FakeMarker {
    struct Call {
        int camera;
        KxMarkerRegions windows;
    };
    int createdType = -2;
    int initWidth = 0, initHeight = 0;
    int releases = 0;
    bool failCreate = false;
    int initResult = 0;
    // Per camera: the try (0 or 1) that succeeds (-1 none), and the point
    // count a successful try writes.
    int succeedOn[4] = {0, 0, 0, 0};
    int countWritten[4] = {6, 6, 6, 6};
    std::vector<Call> calls;
    // When set, Apply waits until `release` is set (or 5 s pass).
    bool block = false;
    bool unblock = false;
    int applying = 0;
    std::mutex lock;
    std::condition_variable changed;
    KxHandle handle{};
};
FakeMarker* fake = nullptr;

KxHandle* fakeCreate(int type)
{
    fake->createdType = type;
    return fake->failCreate ? nullptr : &fake->handle;
}

int fakeInit(KxHandle*, int width, int height, int, int)
{
    fake->initWidth = width;
    fake->initHeight = height;
    return fake->initResult;
}

int fakeApply(KxHandle*, const uint8_t* image, const KxMarkerRegions* regions, KxCameraParam* camera, int k)
{
    std::unique_lock<std::mutex> guard(fake->lock);
    const int attempt = static_cast<int>(std::count_if(fake->calls.begin(), fake->calls.end(),
                                                       [k](const FakeMarker::Call& c) { return c.camera == k; }));
    fake->calls.push_back({k, *regions});
    ++fake->applying;
    fake->changed.notify_all();
    if (fake->block)
        fake->changed.wait_for(guard, std::chrono::seconds(5), [] { return fake->unblock; });
    EXPECT_NE(image, nullptr);
    // The detector writes into the record whatever the outcome.
    camera->detectStatus = 2;
    camera->cameraDetectState[k] = 5;
    if (fake->succeedOn[k] != attempt)
        return -1;
    camera->cameraDetectState[k] = 2;
    camera->pointCount = fake->countWritten[k];
    for (int i = 0; i < camera->pointCount; ++i) {
        camera->imagePoints[i][0] = 100.0f * k + 10.0f * i + 0.25f;
        camera->imagePoints[i][1] = 50.0f + i;
    }
    return 0;
}

int fakeRelease(KxHandle** address)
{
    ++fake->releases;
    *address = nullptr;
    return 0;
}

const MarkerLibrary kFakeLibrary{fakeCreate, fakeInit, fakeApply, fakeRelease};

class MarkerWorkerTest : public testing::Test {
protected:
    void SetUp() override { fake = &state_; }
    void TearDown() override { fake = nullptr; }

    // A job of `width` x `height` images with every camera enabled.
    static MarkerDetectionJob job(int width = 64, int height = 40, int markerType = EQUILATERAL_TRIANGLE)
    {
        MarkerDetectionJob j;
        for (int k = 0; k < KX_CAMERA_COUNT; ++k) {
            j.cameras[k].camIndex = k;
            j.cameras[k].ssize_width = width;
            j.cameras[k].ssize_height = height;
            j.cameras[k].markerType = markerType;
        }
        SetDefaultPoints(j.cameras);
        SetMarkerType(j.cameras, markerType);
        const size_t bytes = static_cast<size_t>((3 * width + 3) & ~3) * height;
        for (auto& image : j.images)
            image.assign(bytes, 0x80);
        return j;
    }

    FakeMarker state_;
};

}  // namespace

TEST_F(MarkerWorkerTest, DetectorTypeAndImageSizeFromTheFrontCamera)
{
    struct Case {
        int markerType;
        int detectorType;
    };
    for (const Case c : {Case{EQUILATERAL_TRIANGLE, MARKER_TRIANGLE_CAMERA}, Case{RIGHT_TRIANGLE, MARKER_TRIANGLE_REGION},
                         Case{SQUARE, MARKER_SQUARE}}) {
        state_.createdType = -2;
        state_.releases = 0;
        state_.calls.clear();
        MarkerDetectionJob j = job(64, 40, c.markerType);
        j.cameras[CAMERA_REAR].ssize_width = 999;     // only the front camera's size counts
        const MarkerRunSummary s = DetectMarkersWorker(j, 7, nullptr, nullptr, kFakeLibrary);
        EXPECT_EQ(state_.createdType, c.detectorType);
        EXPECT_EQ(s.detectorType, c.detectorType);
        EXPECT_EQ(state_.initWidth, 64);
        EXPECT_EQ(state_.initHeight, 40);
        EXPECT_EQ(state_.releases, 1);
        EXPECT_EQ(s.generation, 7u);
        EXPECT_EQ(s.searched, 4);
    }
    // A marker type without a detector: no object, nothing found, every
    // camera still reported.
    state_.createdType = -2;
    state_.calls.clear();
    std::vector<CameraDetection> got;
    const MarkerRunSummary s =
        DetectMarkersWorker(job(64, 40, GRID), 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); },
                            kFakeLibrary);
    EXPECT_EQ(state_.createdType, -2);
    EXPECT_TRUE(state_.calls.empty());
    EXPECT_EQ(s.found, 0);
    ASSERT_EQ(got.size(), 4u);
    for (const CameraDetection& d : got) {
        EXPECT_FALSE(d.found);
        EXPECT_EQ(d.tries, 0);
    }
}

TEST_F(MarkerWorkerTest, TwoTriesWithTheWindowsMovedUpByAQuarter)
{
    // front found at once, rear on the second try, left never, right with a
    // wrong point count.
    state_.succeedOn[CAMERA_FRONT] = 0;
    state_.succeedOn[CAMERA_REAR] = 1;
    state_.succeedOn[CAMERA_LEFT] = -1;
    state_.succeedOn[CAMERA_RIGHT] = 0;
    state_.countWritten[CAMERA_RIGHT] = 3;
    std::vector<CameraDetection> got;
    const MarkerDetectionJob j = job(1280, 720);
    const MarkerRunSummary s = DetectMarkersWorker(
        j, 3, nullptr, [&](const CameraDetection& d) { got.push_back(d); }, kFakeLibrary);

    ASSERT_EQ(state_.calls.size(), 6u);
    const int cameraOfCall[] = {0, 1, 1, 2, 2, 3};
    const int yOfCall[] = {360, 360, 180, 360, 180, 360};
    for (size_t i = 0; i < state_.calls.size(); ++i) {
        SCOPED_TRACE(i);
        const FakeMarker::Call& call = state_.calls[i];
        EXPECT_EQ(call.camera, cameraOfCall[i]);
        for (int w = 0; w < 2; ++w) {
            EXPECT_EQ(call.windows.region[w].x, w * 640);
            EXPECT_EQ(call.windows.region[w].y, yOfCall[i]);
            EXPECT_EQ(call.windows.region[w].width, 640);
            EXPECT_EQ(call.windows.region[w].height, 360);
        }
    }

    ASSERT_EQ(got.size(), 4u);
    const bool found[] = {true, true, false, false};
    const int tries[] = {1, 2, 2, 1};
    const int results[] = {0, 0, -1, 0};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].camera, k);
        EXPECT_EQ(got[k].generation, 3u);
        EXPECT_EQ(got[k].found, found[k]);
        EXPECT_EQ(got[k].tries, tries[k]);
        EXPECT_EQ(got[k].result, results[k]);
        EXPECT_EQ(got[k].record.cameraDetectState[k], found[k] || k == 3 ? 2 : 5);   // what the detector left
    }
    // Found: the triangles are the new points, plus 0.5 and truncated.
    EXPECT_EQ(got[1].first, (MarkerTriangle{100, 50, 110, 51, 120, 52}));
    EXPECT_EQ(got[1].second, (MarkerTriangle{130, 53, 140, 54, 150, 55}));
    EXPECT_EQ(got[1].record.pointCount, 6);
    // Not found: no triangles; the job's own records are untouched.
    EXPECT_EQ(got[2].first, MarkerTriangle());
    EXPECT_EQ(got[3].second, MarkerTriangle());
    EXPECT_EQ(j.cameras[CAMERA_REAR].imagePoints[0][0], 200.0f);
    EXPECT_EQ(j.cameras[CAMERA_REAR].detectStatus, 0);
    EXPECT_EQ(s.found, 2);
    EXPECT_EQ(s.searched, 4);
    EXPECT_FALSE(s.stopped);
}

TEST_F(MarkerWorkerTest, SquareMarkersNeedEightPoints)
{
    state_.countWritten[CAMERA_FRONT] = 8;
    state_.countWritten[CAMERA_REAR] = 6;
    state_.countWritten[CAMERA_LEFT] = 12;
    state_.countWritten[CAMERA_RIGHT] = 8;
    std::vector<CameraDetection> got;
    DetectMarkersWorker(job(64, 40, SQUARE), 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); },
                        kFakeLibrary);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0].found);
    EXPECT_FALSE(got[1].found);
    EXPECT_FALSE(got[2].found);
    EXPECT_TRUE(got[3].found);
    // Square layout: triangle 1 is points 2, 3, 1.
    EXPECT_EQ(got[3].first, (MarkerTriangle{320, 52, 330, 53, 310, 51}));
}

TEST_F(MarkerWorkerTest, DisabledCamerasAndLibraryFailures)
{
    {
        // FRONT_TOPVIEW: the rear camera takes no part.
        MarkerDetectionJob j = job();
        j.cameraEnabled[CAMERA_REAR] = false;
        std::vector<int> cameras;
        const MarkerRunSummary summary = DetectMarkersWorker(
            j, 1, nullptr, [&](const CameraDetection& d) { cameras.push_back(d.camera); }, kFakeLibrary);
        EXPECT_EQ(cameras, (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(summary.setUpAnswer, 0);
        EXPECT_TRUE(summary.unsearched.empty());
        for (const FakeMarker::Call& call : state_.calls)
            EXPECT_NE(call.camera, CAMERA_REAR);
    }
    {
        // No object, a failed Init, an image of the wrong size: not found.
        state_.failCreate = true;
        state_.calls.clear();
        state_.releases = 0;
        // The summary names the cameras not searched and the set-up's answer.
        std::vector<CameraDetection> got;
        MarkerRunSummary summary =
            DetectMarkersWorker(job(), 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); }, kFakeLibrary);
        EXPECT_TRUE(state_.calls.empty());
        ASSERT_EQ(got.size(), 4u);
        EXPECT_FALSE(got[0].found);
        EXPECT_EQ(state_.releases, 0);
        EXPECT_EQ(summary.setUpAnswer, KX_ERR_HANDLE);
        EXPECT_EQ(summary.unsearched, (std::vector<int>{0, 1, 2, 3}));

        state_.failCreate = false;
        state_.initResult = -2;
        got.clear();
        summary =
            DetectMarkersWorker(job(), 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); }, kFakeLibrary);
        EXPECT_TRUE(state_.calls.empty());
        EXPECT_EQ(state_.releases, 1);
        EXPECT_FALSE(got[3].found);
        EXPECT_EQ(summary.setUpAnswer, -2);
        EXPECT_EQ(summary.unsearched, (std::vector<int>{0, 1, 2, 3}));

        state_.initResult = 0;
        MarkerDetectionJob j = job(66, 40);     // rows of 200 bytes, 198 used
        j.images[CAMERA_LEFT].resize(j.images[CAMERA_LEFT].size() - 1);
        j.images[CAMERA_RIGHT].clear();
        got.clear();
        summary = DetectMarkersWorker(j, 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); }, kFakeLibrary);
        EXPECT_EQ(summary.setUpAnswer, 0);
        EXPECT_EQ(summary.unsearched, (std::vector<int>{CAMERA_LEFT, CAMERA_RIGHT}));
        ASSERT_EQ(got.size(), 4u);
        EXPECT_TRUE(got[0].found);
        EXPECT_TRUE(got[1].found);
        EXPECT_FALSE(got[2].found);
        EXPECT_EQ(got[2].tries, 0);
        EXPECT_FALSE(got[3].found);
        EXPECT_EQ(state_.calls.size(), 2u);
    }
}

// The front camera's size comes from the configuration: no size makes the
// worker overflow, none without a pixel gets a detector, and images of
// another size are not searched.
TEST_F(MarkerWorkerTest, AnyFrontCameraSizeIsTakenWithoutOverflow)
{
    const int most = std::numeric_limits<int>::max();
    const struct {
        int width, height;
        bool detector;
    } cases[] = {{0, 40, false},   {64, 0, false},     {-1, -1, false},  {std::numeric_limits<int>::min(), -1, false},
                 {1, 1, true},     {most, 1, true},    {1, most, true},  {65536, 65536, true},
                 {most, most, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        state_.createdType = -2;
        state_.calls.clear();
        MarkerDetectionJob j = job();
        j.cameras[CAMERA_FRONT].ssize_width = c.width;
        j.cameras[CAMERA_FRONT].ssize_height = c.height;
        std::vector<CameraDetection> got;
        DetectMarkersWorker(j, 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); }, kFakeLibrary);
        EXPECT_EQ(state_.createdType, c.detector ? MARKER_TRIANGLE_CAMERA : -2);
        EXPECT_TRUE(state_.calls.empty());
        ASSERT_EQ(got.size(), 4u);
        for (const CameraDetection& d : got)
            EXPECT_FALSE(d.found);
    }
}

TEST_F(MarkerWorkerTest, ThreadDeliversTaggedResults)
{
    std::mutex lock;
    std::vector<CameraDetection> got;
    std::vector<MarkerRunSummary> ends;
    MarkerWorker worker(
        [&](const CameraDetection& d) {
            std::lock_guard<std::mutex> guard(lock);
            got.push_back(d);
        },
        [&](const MarkerRunSummary& s) {
            std::lock_guard<std::mutex> guard(lock);
            ends.push_back(s);
        },
        kFakeLibrary);
    EXPECT_EQ(worker.CurrentGeneration(), 0u);
    EXPECT_FALSE(worker.IsCurrent(0));
    const uint64_t generation = worker.Start(job());
    EXPECT_EQ(generation, 1u);
    EXPECT_TRUE(worker.IsCurrent(generation));
    worker.Join();
    EXPECT_FALSE(worker.Running());
    ASSERT_EQ(got.size(), 4u);
    for (const CameraDetection& d : got)
        EXPECT_EQ(d.generation, generation);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].found, 4);
    EXPECT_TRUE(worker.IsCurrent(generation));     // still the latest run after it ended
}

TEST_F(MarkerWorkerTest, NewRunStopsTheOldAndItsResultsAreDropped)
{
    state_.block = true;
    std::mutex lock;
    std::vector<CameraDetection> queue;     // what a window would find posted
    std::vector<MarkerRunSummary> ends;
    MarkerWorker worker(
        [&](const CameraDetection& d) {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(d);
        },
        [&](const MarkerRunSummary& s) {
            std::lock_guard<std::mutex> guard(lock);
            ends.push_back(s);
        },
        kFakeLibrary);
    const uint64_t first = worker.Start(job());
    {
        // Wait until the first run is inside the library.
        std::unique_lock<std::mutex> guard(state_.lock);
        ASSERT_TRUE(state_.changed.wait_for(guard, std::chrono::seconds(5), [&] { return state_.applying == 1; }));
    }
    EXPECT_TRUE(worker.Running());
    // Let the library call in hand finish while the second Start waits.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> guard(state_.lock);
        state_.unblock = true;
        state_.changed.notify_all();
    });
    const uint64_t second = worker.Start(job());
    releaser.join();
    EXPECT_EQ(second, first + 1);
    EXPECT_FALSE(worker.IsCurrent(first));
    EXPECT_TRUE(worker.IsCurrent(second));
    worker.Join();

    // The first run ended after its first camera's call; never two at once.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].generation, first);
    EXPECT_TRUE(ends[0].stopped);
    EXPECT_EQ(ends[0].searched, 1);
    EXPECT_EQ(ends[1].generation, second);
    EXPECT_FALSE(ends[1].stopped);
    // What the window applies: only the current run's four cameras.
    std::vector<int> applied;
    for (const CameraDetection& d : queue)
        if (worker.IsCurrent(d.generation))
            applied.push_back(d.camera);
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.size(), 5u);
}

TEST_F(MarkerWorkerTest, StopAndJoinForClosing)
{
    state_.block = true;
    std::atomic<int> delivered{0};
    auto worker = std::make_unique<MarkerWorker>([&](const CameraDetection&) { ++delivered; }, nullptr,
                                                 kFakeLibrary);
    // Lets the library call in hand finish shortly after the stop was asked.
    auto unblockSoon = [&] {
        return std::thread([&] {
            {
                std::unique_lock<std::mutex> guard(state_.lock);
                state_.changed.wait_for(guard, std::chrono::seconds(5), [&] { return state_.applying >= 1; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> guard(state_.lock);
            state_.unblock = true;
            state_.changed.notify_all();
        });
    };
    const uint64_t generation = worker->Start(job());
    std::thread helper = unblockSoon();
    {
        std::unique_lock<std::mutex> guard(state_.lock);
        ASSERT_TRUE(state_.changed.wait_for(guard, std::chrono::seconds(5), [&] { return state_.applying == 1; }));
    }
    worker->StopAndJoin();
    helper.join();
    EXPECT_FALSE(worker->Running());
    EXPECT_FALSE(worker->IsCurrent(generation));
    EXPECT_EQ(worker->CurrentGeneration(), 0u);
    EXPECT_EQ(delivered.load(), 1);     // the camera in hand, then nothing more
    EXPECT_EQ(state_.applying, 1);
    EXPECT_EQ(state_.releases, 1);

    // A worker that goes with a run in hand stops and joins it.
    state_.unblock = false;
    state_.applying = 0;
    state_.calls.clear();
    worker->Start(job());
    helper = unblockSoon();
    {
        std::unique_lock<std::mutex> guard(state_.lock);
        ASSERT_TRUE(state_.changed.wait_for(guard, std::chrono::seconds(5), [&] { return state_.applying == 1; }));
    }
    worker.reset();
    helper.join();
    EXPECT_EQ(state_.applying, 1);
    EXPECT_EQ(state_.releases, 2);
}

// The real detector on the synthetic rig's four images, as Image Load gives
// them: every camera found, the triangles on the true corners.
TEST(MarkerWorkerRig, FindsTheRigMarkersInAllFourCameras)
{
    const kxrig::Rig rig = kxrig::makeRig();
    MarkerDetectionJob job;
    for (int k = 0; k < 4; ++k) {
        job.cameras[k] = rig.cameras[k].param;
        job.images[k] = rig.cameras[k].image;   // 1280 wide: rows need no padding
    }
    SetDefaultPoints(job.cameras);
    std::vector<CameraDetection> got;
    testing::internal::CaptureStdout();     // the detector's parameter report
    const MarkerRunSummary s =
        DetectMarkersWorker(job, 1, nullptr, [&](const CameraDetection& d) { got.push_back(d); });
    testing::internal::GetCapturedStdout();
    std::printf("detection of the four rig images: %.0f ms\n", s.milliseconds);
    EXPECT_LT(s.milliseconds, 30000.0);
    EXPECT_GT(s.milliseconds, 0.0);
    EXPECT_EQ(s.detectorType, MARKER_TRIANGLE_CAMERA);
    ASSERT_EQ(got.size(), 4u);
    for (const CameraDetection& d : got) {
        SCOPED_TRACE(d.camera);
        EXPECT_TRUE(d.found);
        EXPECT_EQ(d.tries, 1);
        EXPECT_EQ(d.record.pointCount, 6);
        // Every vertex lies within 4.5 pixels (the detector's own bound
        // plus the rounding to whole pixels) of a true corner of the marker
        // in its image half (left half first).
        const MarkerTriangle* triangles[2] = {&d.first, &d.second};
        const kxrig::Camera& truth = rig.cameras[d.camera];
        for (int half = 0; half < 2; ++half)
            for (int v = 0; v < 3; ++v) {
                double nearest = 1e9;
                for (int c = 0; c < 3; ++c)
                    nearest = std::min(nearest, std::hypot(triangles[half]->X(v) - truth.corners[half][c][0],
                                                           triangles[half]->Y(v) - truth.corners[half][c][1]));
                EXPECT_LT(nearest, 4.5) << "half " << half << " vertex " << v;
            }
    }

    // The marker types whose detectors are not built find nothing and
    // leave the triangles to the operator.
    for (int type : {RIGHT_TRIANGLE, SQUARE}) {
        SetMarkerType(job.cameras, type);
        got.clear();
        const MarkerRunSummary other =
            DetectMarkersWorker(job, 2, nullptr, [&](const CameraDetection& d) { got.push_back(d); });
        EXPECT_EQ(other.found, 0) << type;
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].tries, 2);
        EXPECT_FALSE(got[0].found);
    }
}
