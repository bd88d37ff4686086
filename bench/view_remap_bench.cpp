// Single-view rendering speed, side by side with OpenCV on one thread:
// bilinear remap of a 1280 x 720 BGR frame through a fisheye view table, and
// building that 1280 x 720 table, against cv::remap (float maps) and
// cv::fisheye::initUndistortRectifyMap for the same view.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kxcore.h"
#include "reference_camera.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

/* An undistorting view of the realistic camera: lens model on, zoom 330 so
 * the view sees about 120 degrees across. */
KxSingleviewParam undistortingView(KxCameraParam* camera)
{
    KxSingleviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.flags = VIEW_FLAG_BILINEAR | VIEW_FLAG_LENS;
    view.scaleX = 330.0f;
    view.scaleY = 330.0f;
    view.width = kWidth;
    view.height = kHeight;
    view.centerX = kWidth / 2.0f;
    view.centerY = kHeight / 2.0f;
    view.camera = camera;
    return view;
}

/* The same view as OpenCV sees it: new camera matrix with focal length
 * scale * f in view pixels per unit direction. */
cv::Matx33d opencvViewMatrix(const KxSingleviewParam& view)
{
    const double f = view.camera->f;
    return cv::Matx33d(view.scaleX * f, 0, view.centerX, 0, view.scaleY * f, view.centerY, 0, 0, 1);
}

struct Frame {
    KxImage* src = kxCreateImage(3, kWidth, kHeight);
    KxImage* dst = kxCreateImage(3, kWidth, kHeight);
    cv::Mat srcMat = cv::Mat(kHeight, kWidth, CV_8UC3);
    Frame()
    {
        cv::RNG rng(3);
        rng.fill(srcMat, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(srcMat, srcMat, cv::Size(7, 7), 2.0);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(src->rowData[y], srcMat.ptr(y), kWidth * 3);
    }
    ~Frame()
    {
        kxReleaseImage(&src);
        kxReleaseImage(&dst);
    }
};

struct ViewTable {
    KxCameraParam camera = kxtest::realisticCamera();
    KxSingleviewParam view = undistortingView(&camera);
    float** lut = kxAllocFloat2D(2 * kWidth, kHeight);
    ~ViewTable() { std::free(lut); }   // the rows share the table's allocation
};

void BM_KxRemapBilinear(benchmark::State& state)
{
    Frame frame;
    ViewTable table;
    kxGetviewModeLUT(kWidth, kHeight, table.lut, &table.view);
    const uint8_t fill[3] = {0, 0, 255};
    for (auto _ : state) {
        kxRemap(frame.src, frame.dst, table.lut, VIEW_FLAG_BILINEAR, fill);
        benchmark::DoNotOptimize(frame.dst->rowData[kHeight / 2][kWidth]);
    }
}

void BM_OpenCVRemapBilinear(benchmark::State& state)
{
    cv::setNumThreads(1);
    Frame frame;
    ViewTable table;
    kxGetviewModeLUT(kWidth, kHeight, table.lut, &table.view);
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            mapX.at<float>(y, x) = table.lut[y][2 * x];
            mapY.at<float>(y, x) = table.lut[y][2 * x + 1];
        }
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    for (auto _ : state) {
        cv::remap(frame.srcMat, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 255));
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_KxViewTable(benchmark::State& state)
{
    ViewTable table;
    for (auto _ : state) {
        kxGetviewModeLUT(kWidth, kHeight, table.lut, &table.view);
        benchmark::DoNotOptimize(table.lut[kHeight / 2][kWidth]);
    }
}

void BM_OpenCVFisheyeTable(benchmark::State& state)
{
    cv::setNumThreads(1);
    ViewTable table;
    const cv::Matx33d K = kxtest::opencvK(table.camera);
    const cv::Vec4d D = kxtest::opencvD(table.camera);
    const cv::Matx33d P = opencvViewMatrix(table.view);
    cv::Mat mapX, mapY;
    for (auto _ : state) {
        cv::fisheye::initUndistortRectifyMap(K, D, cv::Matx33d::eye(), P, cv::Size(kWidth, kHeight), CV_32FC1,
                                             mapX, mapY);
        benchmark::DoNotOptimize(mapX.data);
    }
}

}  // namespace

BENCHMARK(BM_KxRemapBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVRemapBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KxViewTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVFisheyeTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
