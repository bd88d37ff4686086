#include "corner_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kx_internal.h"
#include "marker_image.h"
#include "synth_rig.h"

namespace {

/* Grey image of w x h with a light quadrant (x > cx, y > cy) on a dark
 * ground, its edges anti-aliased by exact area coverage. */
std::vector<uint8_t> quadrantImage(int w, int h, double cx, double cy)
{
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    auto cover = [](double edge, int pixel) { return std::min(1.0, std::max(0.0, pixel + 0.5 - edge)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(std::lround(40.0 + 160.0 * cover(cx, x) * cover(cy, y)));
    return grey;
}

/* Row pointers into a block. */
std::vector<uint8_t*> rowsOf(std::vector<uint8_t>& block, int w, int h)
{
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<size_t>(y)] = block.data() + static_cast<size_t>(y) * w;
    return rows;
}

// Both variants move a nearby estimate onto an anti-aliased corner.
TEST(RefineCorners, BothVariantsFindAQuadrantCorner)
{
    const int w = 64, h = 48;
    std::vector<uint8_t> grey = quadrantImage(w, h, 30.3, 20.6);
    std::vector<uint8_t*> rows = rowsOf(grey, w, h);
    float square[4][2] = {{31.5f, 19.4f}, {29.2f, 21.9f}, {30.3f, 22.0f}, {28.9f, 19.5f}};
    kx::RefineSquareCorners(w, h, rows.data(), square, 7, kx::kMarkerCriteria);
    for (auto& c : square) {
        EXPECT_NEAR(c[0], 30.3, 0.2);
        EXPECT_NEAR(c[1], 20.6, 0.2);
    }
    float tri[3][2] = {{31.5f, 19.4f}, {29.2f, 21.9f}, {28.9f, 19.5f}};
    kx::RefineTriangleCorners(w, h, grey.data(), tri, 3, 3, -1, -1, kx::kMarkerCriteria);
    for (auto& c : tri) {
        EXPECT_NEAR(c[0], 30.3, 0.2);
        EXPECT_NEAR(c[1], 20.6, 0.2);
    }
}

// A flat window gives a singular system: the corner stays where it was.
TEST(RefineCorners, UniformAreaLeavesTheCorner)
{
    const int w = 40, h = 40;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 128);
    std::vector<uint8_t*> rows = rowsOf(grey, w, h);
    float square[4][2] = {{10.25f, 12.5f}, {20.0f, 20.0f}, {30.75f, 8.0f}, {15.0f, 30.0f}};
    float tri[3][2] = {{10.25f, 12.5f}, {20.0f, 20.0f}, {30.75f, 8.0f}};
    kx::RefineSquareCorners(w, h, rows.data(), square, 5, kx::kMarkerCriteria);
    kx::RefineTriangleCorners(w, h, grey.data(), tri, 3, 3, -1, -1, kx::kMarkerCriteria);
    EXPECT_EQ(square[0][0], 10.25f);
    EXPECT_EQ(square[2][0], 30.75f);
    EXPECT_EQ(tri[0][1], 12.5f);
    EXPECT_EQ(tri[2][0], 30.75f);
}

// The return limit is h + 1 for the square variant (3 for a 5 x 5 window):
// an estimate 2.6 px from the corner reaches it; one 3.4 px away would have
// to move farther than the limit and is given back.
TEST(RefineCorners, SquareVariantGivesBackALongMove)
{
    const int w = 64, h = 48;
    std::vector<uint8_t> grey = quadrantImage(w, h, 30.0, 24.0);
    std::vector<uint8_t*> rows = rowsOf(grey, w, h);
    float near[4][2] = {{32.6f, 24.2f}, {32.6f, 24.2f}, {32.6f, 24.2f}, {32.6f, 24.2f}};
    kx::RefineSquareCorners(w, h, rows.data(), near, 5, kx::kMarkerCriteria);
    EXPECT_NEAR(near[0][0], 30.0, 0.3);
    float far[4][2] = {{33.4f, 24.2f}, {33.4f, 24.2f}, {33.4f, 24.2f}, {33.4f, 24.2f}};
    kx::RefineSquareCorners(w, h, rows.data(), far, 5, {1, 100, 0.0});
    EXPECT_EQ(far[0][0], 33.4f);
    EXPECT_EQ(far[0][1], 24.2f);
    // With a 7 x 7 window (limit 4) the same start reaches the corner.
    kx::RefineSquareCorners(w, h, rows.data(), far, 7, {1, 100, 0.0});
    EXPECT_NEAR(far[0][0], 30.0, 0.3);
}

// Corners outside the image are left alone by the square variant; a corner
// whose patch would leave the image stops at its current estimate; an image
// too small in either dimension is not touched by the triangle variant.
// Nothing reads outside the image (the sanitizer run checks the reads).
TEST(RefineCorners, NothingReadsOutsideTheImage)
{
    const int w = 24, h = 20;
    std::vector<uint8_t> grey = quadrantImage(w, h, 2.2, 10.4);
    std::vector<uint8_t*> rows = rowsOf(grey, w, h);
    float square[4][2] = {{static_cast<float>(w + 1), 10.0f}, {-0.5f, 10.0f}, {4.6f, 10.8f}, {3.0f, 10.0f}};
    kx::RefineSquareCorners(w, h, rows.data(), square, 7, kx::kMarkerCriteria);
    EXPECT_EQ(square[0][0], static_cast<float>(w + 1));
    EXPECT_EQ(square[1][0], -0.5f);
    for (int k = 2; k < 4; ++k) {
        EXPECT_TRUE(std::isfinite(square[k][0]) && std::isfinite(square[k][1]));
        EXPECT_GE(square[k][0], 0.0f);
        EXPECT_LT(square[k][0], static_cast<float>(w));
    }
    EXPECT_EQ(square[3][0], 3.0f);  // its first patch would already leave the image

    // A 7 x 7 window needs at least 11 pixels each way. In a 24 x 10 image a
    // 9 x 9 patch still fits around y = 4.5, so only the size test keeps the
    // corner from moving onto the edge crossing at (8.3, 4.2); likewise 10 x 24.
    for (bool wide : {true, false}) {
        const int iw = wide ? 24 : 10, ih = wide ? 10 : 24;
        std::vector<uint8_t> small = wide ? quadrantImage(iw, ih, 8.3, 4.2) : quadrantImage(iw, ih, 4.2, 8.3);
        float tri[3][2] = {{8.8f, 4.5f}, {8.8f, 4.5f}, {8.8f, 4.5f}};
        if (!wide)
            for (auto& c : tri)
                std::swap(c[0], c[1]);
        kx::RefineTriangleCorners(iw, ih, small.data(), tri, 3, 3, -1, -1, kx::kMarkerCriteria);
        EXPECT_EQ(tri[0][0], wide ? 8.8f : 4.5f) << iw << " x " << ih;
        EXPECT_EQ(tri[0][1], wide ? 4.5f : 8.8f) << iw << " x " << ih;
    }
}

TEST(SampleSubPixPatch, BilinearRunningFormAndBounds)
{
    const int w = 8, h = 6;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(10 * x + 3 * y);
    std::vector<uint8_t*> rows = rowsOf(grey, w, h);
    float patch[9];
    ASSERT_TRUE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, 3.25f, 2.5f));
    // A linear image is reproduced exactly: value at (2.25 + j, 1.5 + r).
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(patch[r * 3 + j], 10.0 * (2.25 + j) + 3.0 * (1.5 + r), 1e-3);
    uint8_t bytes[9];
    ASSERT_TRUE(kx::SampleSubPixPatch(w, h, rows.data(), 3, 3, bytes, 3.25f, 2.5f));
    EXPECT_EQ(bytes[0], 27);  // 22.5 + 4.5 = 27.0
    EXPECT_EQ(bytes[1], 37);
    // Needs ix + pw < width and iy + ph < height.
    EXPECT_TRUE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, 5.9f, 3.9f));
    EXPECT_FALSE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, 6.0f, 2.0f));
    EXPECT_FALSE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, 2.0f, 4.0f));
    EXPECT_FALSE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, 0.9f, 2.0f));
    EXPECT_FALSE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, patch, NAN, 2.0f));
}

// The triangle variant is the window scheme of OpenCV's cornerSubPix: on the
// rendered corners of the synthetic rig's square markers (the plain grey
// image), with a 3 x 3 half-window (7 x 7), no zero zone, 15 iterations and
// epsilon 0.1, both land within 0.01 px of each other.
TEST(RefineCorners, TriangleVariantAgreesWithOpenCv)
{
    kxrig::Options o;
    o.squareMarkers = true;
    o.noiseSigma = 1.5;
    o.render = {true, false, true, false};
    const kxrig::Rig rig = kxrig::makeRig(o);
    const float offsets[3][2] = {{0.7f, -0.9f}, {-1.2f, 0.4f}, {0.3f, 1.1f}};
    double worstGap = 0.0;
    int compared = 0;
    for (int id : {0, 2}) {
        const kxrig::Camera& cam = rig.cameras[id];
        // Rig rows are exactly 3 * width bytes, which the padded layout
        // matches for a width that is a multiple of 4.
        std::vector<uint8_t> grey(static_cast<size_t>(kxrig::kWidth) * kxrig::kHeight);
        kx::GreyFromBgr(cam.image.data(), kxrig::kWidth, kxrig::kHeight, kx::GreyBlock{grey.data(), kxrig::kWidth});
        const cv::Mat image(kxrig::kHeight, kxrig::kWidth, CV_8UC1, grey.data());
        for (const kxrig::SquareMarker& sq : cam.squares)
            for (int k = 0; k < 4; ++k) {
                float ours[3][2];
                std::vector<cv::Point2f> theirs;
                for (int i = 0; i < 3; ++i) {
                    ours[i][0] = static_cast<float>(sq.image[k][0]) + offsets[i][0];
                    ours[i][1] = static_cast<float>(sq.image[k][1]) + offsets[i][1];
                    theirs.emplace_back(ours[i][0], ours[i][1]);
                }
                kx::RefineTriangleCorners(kxrig::kWidth, kxrig::kHeight, grey.data(), ours, 3, 3, -1, -1,
                                          kx::kMarkerCriteria);
                cv::cornerSubPix(image, theirs, cv::Size(3, 3), cv::Size(-1, -1),
                                 cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 15, 0.1));
                for (int i = 0; i < 3; ++i) {
                    const double gap = std::hypot(ours[i][0] - theirs[static_cast<size_t>(i)].x,
                                                  ours[i][1] - theirs[static_cast<size_t>(i)].y);
                    EXPECT_LT(gap, 0.01) << "camera " << id << " corner " << k << " start " << i;
                    worstGap = std::max(worstGap, gap);
                    ++compared;
                }
            }
    }
    EXPECT_EQ(compared, 2 * 2 * 4 * 3);
    std::printf("[ figures  ] cornerSubPix comparison: %d corners, largest gap %.5f px\n", compared, worstGap);
}

}  // namespace
