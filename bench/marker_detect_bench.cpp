// Marker detection of one 1280 x 720 camera image: the camera-record-driven
// triangle detector and the square-marker detector on the synthetic rig's
// front camera (0) and left camera (2), and the windowed triangle detector on
// the front and rear cameras (found on the first try), each with its own kind
// of marker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "kxmarker.h"
#include "synth_rig.h"

namespace {

/* Both detectors print the camera report on every call; this keeps it out of
 * the benchmark's output for as long as it lives. */
class SilencedReport {
public:
    SilencedReport()
    {
        std::fflush(stdout);
        saved_ = dup(1);
        ok_ = std::freopen("/dev/null", "w", stdout) != nullptr;
    }
    ~SilencedReport()
    {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

void BM_DetectCameraTriangles(benchmark::State& state)
{
    const kxrig::Rig rig = kxrig::makeRig();
    const int id = static_cast<int>(state.range(0));
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0);
    SilencedReport silenced;
    if (!silenced.ok())
        state.SkipWithError("cannot silence the report");
    int found = 0;
    for (auto _ : state) {
        KxCameraParam camera = rig.cameras[id].param;
        found += kxMultiMarkerApply(h, rig.cameras[id].image.data(), nullptr, &camera, id) == 0;
        benchmark::DoNotOptimize(camera.imagePoints);
    }
    kxMultiMarkerRelease(&h);
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

/* The same with a record the detector has not seen: the valid-area mask is
 * built on every call (the sector angle moves by a hair each time). */
void BM_DetectCameraTrianglesNewRecord(benchmark::State& state)
{
    const kxrig::Rig rig = kxrig::makeRig();
    const int id = static_cast<int>(state.range(0));
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0);
    SilencedReport silenced;
    if (!silenced.ok())
        state.SkipWithError("cannot silence the report");
    int found = 0;
    float sector = rig.cameras[id].param.sectorAngle;
    for (auto _ : state) {
        KxCameraParam camera = rig.cameras[id].param;
        sector = std::nextafter(sector, 90.0f);
        camera.sectorAngle = sector;
        found += kxMultiMarkerApply(h, rig.cameras[id].image.data(), nullptr, &camera, id) == 0;
        benchmark::DoNotOptimize(camera.imagePoints);
    }
    kxMultiMarkerRelease(&h);
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_DetectSquareMarker(benchmark::State& state)
{
    kxrig::Options options;
    options.squareMarkers = true;
    const kxrig::Rig rig = kxrig::makeRig(options);
    const int id = static_cast<int>(state.range(0));
    int found = 0;
    for (auto _ : state) {
        KxCameraParam camera = rig.cameras[id].param;
        found += kxDetectMarker(kxrig::kWidth, kxrig::kHeight, rig.cameras[id].image.data(), &camera, id) == 0;
        benchmark::DoNotOptimize(camera.imagePoints);
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_DetectRegionTriangles(benchmark::State& state)
{
    kxrig::Options options;
    options.markerHole = {true, true, true, true};
    options.rightTriangles = true;
    const kxrig::Rig rig = kxrig::makeRig(options);
    const int id = static_cast<int>(state.range(0));
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_REGION);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0);
    // The calibration tool's first try: the two lower image halves.
    KxMarkerRegions windows{};
    windows.region[0] = {0, kxrig::kHeight / 2, kxrig::kWidth / 2, kxrig::kHeight - kxrig::kHeight / 2};
    windows.region[1] = {kxrig::kWidth / 2, kxrig::kHeight / 2, kxrig::kWidth - kxrig::kWidth / 2,
                         kxrig::kHeight - kxrig::kHeight / 2};
    int found = 0;
    for (auto _ : state) {
        KxCameraParam camera = rig.cameras[id].param;
        found += kxMultiMarkerApply(h, rig.cameras[id].image.data(), &windows, &camera, id) == 0;
        benchmark::DoNotOptimize(camera.imagePoints);
    }
    kxMultiMarkerRelease(&h);
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_DetectCameraTriangles)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectCameraTrianglesNewRecord)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectSquareMarker)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectRegionTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
