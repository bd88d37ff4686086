// The bowl views (multi-view types 1 and 2) of the synthetic rig at a
// 1280 x 720 output: Init (mesh, four rasterised tables, the mask) and one
// Apply (four remaps and the compose).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kxview.h"
#include "synth_rig.h"

namespace {

// Times the setup and the per-frame step of the multi-view library on a synthetic four-camera rig.
// The rig is built once per process, on first use, and shared by both benchmarks, so its cost
// stays out of the timed loops. Each benchmark copies the camera records into its own BowlScene,
// creates a handle and initialises it before the loop starts. The scene is declared before the
// handle and outlives it.
const kxrig::Rig& rig()
{
    static const kxrig::Rig r = kxrig::makeRig();
    return r;
}

/* The rig's cameras and a virtual camera behind and above the car. */
struct BowlScene {
    KxCameraSet cameras;
    KxMultiviewParam view;
    explicit BowlScene(uint32_t flags)
    {
        std::memset(cameras, 0, sizeof(cameras));
        for (int c = 0; c < 4; ++c)
            cameras[c] = rig().cameras[c].param;
        KxCameraParam& v = cameras[CAMERA_VIRTUAL];
        v.mu = v.mv = 640.0f;
        v.cx = 640.0f;
        v.cy = 360.0f;
        v.CamTransY = 5200.0f;
        v.CamHeight = -4800.0f;
        v.TiltAngle = 38.0f;
        std::memset(&view, 0, sizeof(view));
        view.flags = flags;
        view.carWidth = 1800;
        view.carLength = 4300;
        view.frontFov = 190;
        view.rearFov = 190;
        view.blendWidth = 20;
        view.width = 1280;
        view.height = 720;
        view.carCenterX = 640;
        view.carCenterY = 360;
        view.bowl[0] = 2000;
        view.bowl[1] = 3000;
        view.bowl[2] = 2500;
        view.bowl[3] = 5000;
        // Points into this same object, so a copied BowlScene would still refer to the original's
        // camera array.
        view.cameras = cameras;
    }
};

void BM_BowlInit(benchmark::State& state)
{
    BowlScene scene(VIEW_FLAG_BILINEAR);
    KxHandle* handle = kxMultiviewCreate(static_cast<int32_t>(state.range(0)));
    // This untimed call makes the loop measure initialising a handle that has already been set up
    // once, not the first initialisation.
    kxMultiviewInit(handle, &scene.view);
    for (auto _ : state)
        benchmark::DoNotOptimize(kxMultiviewInit(handle, &scene.view));
    kxMultiviewRelease(&handle);
}
BENCHMARK(BM_BowlInit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BowlApply(benchmark::State& state)
{
    BowlScene scene(static_cast<uint32_t>(state.range(1)));
    KxHandle* handle = kxMultiviewCreate(static_cast<int32_t>(state.range(0)));
    kxMultiviewInit(handle, &scene.view);
    const auto& c = rig().cameras;
    std::vector<uint8_t> out(1280 * 720 * 3);
    for (auto _ : state) {
        // The images are passed in the order 0, 2, 3, 1, which is not the index order of the rig.
        kxMultiviewApply(handle, c[0].image.data(), c[2].image.data(), c[3].image.data(), c[1].image.data(),
                         out.data());
        benchmark::ClobberMemory();
    }
    kxMultiviewRelease(&handle);
}
BENCHMARK(BM_BowlApply)
    ->Args({1, 0})
    ->Args({1, VIEW_FLAG_BILINEAR})
    ->Args({2, VIEW_FLAG_BILINEAR})
    ->Args({1, VIEW_FLAG_BICUBIC})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
