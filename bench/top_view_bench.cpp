// The 2-D top view at a 1280 x 720 output: Init (four per-camera tables and
// the masks) and one Apply (four remaps and the blend).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"

namespace {

struct Rig {
    KxCameraSet cameras;
    KxMultiviewParam view;
    Rig(uint32_t flags)
    {
        std::memset(cameras, 0, sizeof(cameras));
        // Four cameras around a car: front, rear, left, right (mm, degrees).
        const float poses[4][5] = {{0, -2350, -650, 52, 0},
                                   {0, 2350, -850, 48, 180},
                                   {-1000, -950, -1050, 28, -90},
                                   {1000, -950, -1050, 28, 90}};
        for (int id = 0; id < 4; ++id) {
            KxCameraParam cam = kxtest::realisticCamera();
            cam.CamTransX = poses[id][0];
            cam.CamTransY = poses[id][1];
            cam.CamHeight = poses[id][2];
            cam.TiltAngle = poses[id][3];
            cam.RotateAngle = poses[id][4];
            cameras[id] = cam;
        }
        std::memset(&view, 0, sizeof(view));
        view.flags = flags;
        view.carWidth = 1900;
        view.carLength = 4600;
        view.frontFov = 100;
        view.rearFov = 100;
        view.blendWidth = 20;
        view.lineColor = 0x00505A64;
        view.lineWidth = 3;
        view.maskType = MASK_BLEND_FOV;
        view.scale = 10;
        view.width = 1280;
        view.height = 720;
        view.carCenterX = 640;
        view.carCenterY = 360;
        view.cameras = cameras;
    }
};

void BM_TopviewInit(benchmark::State& state)
{
    Rig rig(VIEW_FLAG_BILINEAR);
    KxHandle* handle = kxMultiviewCreate(0);
    kxMultiviewInit(handle, &rig.view);
    for (auto _ : state)
        benchmark::DoNotOptimize(kxMultiviewInit(handle, &rig.view));
    kxMultiviewRelease(&handle);
}
BENCHMARK(BM_TopviewInit)->Unit(benchmark::kMillisecond);

void BM_TopviewApply(benchmark::State& state)
{
    Rig rig(static_cast<uint32_t>(state.range(0)));
    KxHandle* handle = kxMultiviewCreate(0);
    kxMultiviewInit(handle, &rig.view);
    std::vector<uint8_t> pictures[4];
    for (int c = 0; c < 4; ++c) {
        pictures[c].resize(1280 * 720 * 3);
        for (size_t i = 0; i < pictures[c].size(); ++i)
            pictures[c][i] = static_cast<uint8_t>(i * (c + 3) / 7);
    }
    std::vector<uint8_t> out(1280 * 720 * 3);
    for (auto _ : state) {
        kxMultiviewApply(handle, pictures[0].data(), pictures[1].data(), pictures[2].data(), pictures[3].data(),
                         out.data());
        benchmark::ClobberMemory();
    }
    kxMultiviewRelease(&handle);
}
BENCHMARK(BM_TopviewApply)->Arg(0)->Arg(VIEW_FLAG_BILINEAR)->Arg(VIEW_FLAG_BICUBIC)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
