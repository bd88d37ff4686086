// One whole calibration (kxCalibApply through the multi-calib family) on the
// synthetic four-camera rig, with its exact marker corners and with the
// corners in whole pixels as the calibration tool hands them over.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "kxcalib.h"
#include "synth_rig.h"

namespace {

void BM_CalibApply(benchmark::State& state)
{
    const bool wholePixels = state.range(0) != 0;
    kxrig::Options options;
    options.supersample = 1;
    const kxrig::Rig rig = kxrig::makeRig(options);
    KxCameraParam cams[5];
    std::memset(cams, 0, sizeof(cams));
    for (int i = 0; i < 4; ++i)
        cams[i] = rig.cameras[i].param;
    if (wholePixels)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 6; ++k)
                for (int axis = 0; axis < 2; ++axis)
                    cams[i].imagePoints[k][axis] = std::floor(cams[i].imagePoints[k][axis] + 0.5f);

    KxHandle* handle = kxMultiCalibCreate(0);
    kxMultiCalibInit(handle, cams[0].markerType, cams[0].markerLength, cams, 0);
    KxCameraParam work[5];
    for (auto _ : state) {
        std::memcpy(work, cams, sizeof(work));
        benchmark::DoNotOptimize(kxMultiCalibApply(handle, work, nullptr, 4700));
        benchmark::ClobberMemory();
    }
    kxMultiCalibRelease(&handle);
}
BENCHMARK(BM_CalibApply)->Arg(0)->Arg(1)->ArgName("whole_pixels")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
