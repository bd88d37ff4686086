// The 2-D top view at a 1280 x 720 output and the remap kernels it uses,
// side by side with OpenCV on one thread in the same run:
// - Init (four per-camera tables and the masks) against four
//   cv::fisheye::initUndistortRectifyMap of the same size, each through the
//   ground homography of one camera;
// - Apply (four remaps and the blend) with each kernel, and kxRemap bilinear
//   and bicubic of one 1280 x 720 picture, against cv::remap of the same
//   picture through the same in-range float maps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kxview.h"
#include "reference_camera.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

/* The widest vectors the library's bilinear kernel picks on this
 * processor: its figures differ between them. */
const char* bilinearVectors()
{
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vbmi"))
        return "AVX-512";
    return __builtin_cpu_supports("avx2") ? "AVX2" : "SSE2";
}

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
        view.width = kWidth;
        view.height = kHeight;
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

/* Working pixel -> normalised camera coordinates of one camera of the rig:
 * the camera's projection of the ground plane after the pixel-to-ground
 * step, which is what Init evaluates per pixel before the lens. */
cv::Matx33d groundHomography(const Rig& rig, int id)
{
    float p[3][4];
    float* rows[3] = {p[0], p[1], p[2]};
    KxMat projection{rows, 3, 4};
    kxGetProjection3x4(&projection, &rig.cameras[id]);
    const double s = rig.view.scale;
    const cv::Matx33d toGround(s, 0, -rig.view.carCenterX * s, 0, s, -rig.view.carCenterY * s, 0, 0, 1);
    const cv::Matx33d ground(p[0][0], p[0][1], p[0][3], p[1][0], p[1][1], p[1][3], p[2][0], p[2][1], p[2][3]);
    return ground * toGround;
}

void BM_OpenCVFourFisheyeTables(benchmark::State& state)
{
    cv::setNumThreads(1);
    Rig rig(VIEW_FLAG_BILINEAR);
    const cv::Matx33d K = kxtest::opencvK(rig.cameras[0]);
    const cv::Vec4d D = kxtest::opencvD(rig.cameras[0]);
    // OpenCV maps output pixel q through (P R)^-1 q: with R = I and P the
    // inverse homography, that is the homography itself.
    cv::Matx33d inverse[4];
    for (int id = 0; id < 4; ++id)
        inverse[id] = groundHomography(rig, id).inv();
    cv::Mat mapX[4], mapY[4];
    for (auto _ : state) {
        for (int id = 0; id < 4; ++id)
            cv::fisheye::initUndistortRectifyMap(K, D, cv::Matx33d::eye(), inverse[id], cv::Size(kWidth, kHeight),
                                                 CV_32FC1, mapX[id], mapY[id]);
        benchmark::DoNotOptimize(mapX[3].data);
    }
}

void BM_TopviewApply(benchmark::State& state)
{
    Rig rig(static_cast<uint32_t>(state.range(0)));
    KxHandle* handle = kxMultiviewCreate(0);
    kxMultiviewInit(handle, &rig.view);
    std::vector<uint8_t> pictures[4];
    for (int c = 0; c < 4; ++c) {
        pictures[c].resize(kWidth * kHeight * 3);
        for (size_t i = 0; i < pictures[c].size(); ++i)
            pictures[c][i] = static_cast<uint8_t>(i * (c + 3) / 7);
    }
    std::vector<uint8_t> out(kWidth * kHeight * 3);
    state.SetLabel(bilinearVectors());
    for (auto _ : state) {
        kxMultiviewApply(handle, pictures[0].data(), pictures[1].data(), pictures[2].data(), pictures[3].data(),
                         out.data());
        benchmark::ClobberMemory();
    }
    kxMultiviewRelease(&handle);
}

/* A smooth in-range warp of a 1280 x 720 picture onto itself (every
 * position inside the source for both kernels), and a textured picture. */
struct RemapSetup {
    KxImage* src = kxCreateImage(3, kWidth, kHeight);
    KxImage* dst = kxCreateImage(3, kWidth, kHeight);
    float** lut = kxAllocFloat2D(2 * kWidth, kHeight);
    cv::Mat srcMat = cv::Mat(kHeight, kWidth, CV_8UC3);
    cv::Mat dstMat = cv::Mat(kHeight, kWidth, CV_8UC3);
    cv::Mat mapX = cv::Mat(kHeight, kWidth, CV_32F);
    cv::Mat mapY = cv::Mat(kHeight, kWidth, CV_32F);
    RemapSetup()
    {
        cv::RNG rng(3);
        rng.fill(srcMat, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(srcMat, srcMat, cv::Size(7, 7), 2.0);
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(src->rowData[y], srcMat.ptr(y), kWidth * 3);
            for (int x = 0; x < kWidth; ++x) {
                const float mx = 8.0f + 0.985f * x + 3.0f * std::sin(y / 50.0f);
                const float my = 6.0f + 0.975f * y + 3.0f * std::cos(x / 60.0f);
                lut[y][2 * x] = mx;
                lut[y][2 * x + 1] = my;
                mapX.at<float>(y, x) = mx;
                mapY.at<float>(y, x) = my;
            }
        }
    }
    ~RemapSetup()
    {
        kxReleaseImage(&src);
        kxReleaseImage(&dst);
        std::free(lut);   // the rows share the table's allocation
    }
};

void BM_KxRemap(benchmark::State& state)
{
    RemapSetup s;
    const uint8_t fill[3] = {0, 0, 255};
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    state.SetLabel(bilinearVectors());
    for (auto _ : state) {
        kxRemap(s.src, s.dst, s.lut, flags, fill);
        benchmark::DoNotOptimize(s.dst->rowData[kHeight / 2][kWidth]);
    }
}

void BM_OpenCVRemap(benchmark::State& state)
{
    cv::setNumThreads(1);
    RemapSetup s;
    const int interpolation = static_cast<int>(state.range(0));
    for (auto _ : state) {
        cv::remap(s.srcMat, s.dstMat, s.mapX, s.mapY, interpolation, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 255));
        benchmark::DoNotOptimize(s.dstMat.data);
    }
}

/* The machine is shared: besides the median, the fastest repetition shows
 * what each one costs with the least interference. */
double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK(BM_TopviewInit)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OpenCVFourFisheyeTables)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_TopviewApply)->ArgName("flags")->Arg(0)->Arg(VIEW_FLAG_BILINEAR)->Arg(VIEW_FLAG_BICUBIC)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_KxRemap)->ArgName("flags")->Arg(VIEW_FLAG_BILINEAR)->Arg(VIEW_FLAG_BICUBIC)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OpenCVRemap)->ArgName("interpolation")->Arg(cv::INTER_LINEAR)->Arg(cv::INTER_CUBIC)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

BENCHMARK_MAIN();
