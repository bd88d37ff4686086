#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kxview.h"

namespace {

struct Binary {
    int width, height;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::vector<int32_t>> labels, contours;
    std::vector<uint8_t*> pixelRows;
    std::vector<int32_t*> labelRows, contourRows;
    Binary(int w, int h)
        : width(w), height(h), pixels(h, std::vector<uint8_t>(w, 255)), labels(h, std::vector<int32_t>(w, 77)),
          contours(h, std::vector<int32_t>(w, 77))
    {
        for (int r = 0; r < h; ++r) {
            pixelRows.push_back(pixels[r].data());
            labelRows.push_back(labels[r].data());
            contourRows.push_back(contours[r].data());
        }
    }
    void set(int x, int y) { pixels[y][x] = 0; }
    int32_t run(bool withContours = true)
    {
        int32_t count = -99;
        const int32_t n = kxCCL(width, height, pixelRows.data(), labelRows.data(),
                                withContours ? contourRows.data() : nullptr, &count);
        EXPECT_EQ(n, count);
        return n;
    }
};

TEST(Labelling, IsolatedPixelMarksSevenNeighbours)
{
    Binary b(5, 5);
    b.set(2, 2);
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.labels[2][2], 1);
    EXPECT_EQ(b.contours[2][2], 1);
    // Direction 7 (up and to the right) is the one the tracer never tries.
    EXPECT_EQ(b.labels[1][3], 0);
    for (auto [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}})
        EXPECT_EQ(b.labels[2 + dy][2 + dx], -1) << dx << "," << dy;
}

TEST(Labelling, RingKeepsOneLabelAndItsHoleStaysUnexamined)
{
    Binary b(9, 9);
    for (int i = 1; i <= 7; ++i) {
        b.set(i, 1);
        b.set(i, 7);
        b.set(1, i);
        b.set(7, i);
    }
    EXPECT_EQ(b.run(), 1);
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(b.labels[1][i], 1);
        EXPECT_EQ(b.labels[7][i], 1);
        EXPECT_EQ(b.contours[i][1], 1);
    }
    // The hole's border is traced (inner contour, -1 marks), its interior not.
    EXPECT_EQ(b.labels[2][2], -1);
    EXPECT_EQ(b.labels[4][4], 0);
    EXPECT_EQ(b.contours[4][4], 0);
}

TEST(Labelling, CornerContactJoinsRegions)
{
    Binary b(6, 6);
    b.set(1, 1);
    b.set(2, 2);
    b.set(4, 1);
    EXPECT_EQ(b.run(false), 2);
    EXPECT_EQ(b.labels[1][1], 1);
    EXPECT_EQ(b.labels[2][2], 1);
    EXPECT_EQ(b.labels[1][4], 2);
    EXPECT_EQ(b.contours[0][0], 77);  // no contour map given: untouched
}

// A diamond of four pixels round a one-pixel hole, traced by hand. The outer
// contour runs (1,2) (2,3) (3,2) (2,1) and back, turning two directions back
// at each point: its examined background ring becomes -1 (the picture's
// corners are never examined). At (2,2) the scan meets the hole after a run:
// the inner contour starts from (2,1) in direction 1 (down-right), finds
// (3,2) at once and goes round without ever examining (2,2), which stays 0.
TEST(Labelling, DiamondRoundAOnePixelHoleByHand)
{
    Binary b(5, 5);
    b.set(2, 1);
    b.set(1, 2);
    b.set(3, 2);
    b.set(2, 3);
    EXPECT_EQ(b.run(), 1);
    const std::vector<std::vector<int32_t>> labels = {
        {0, -1, -1, -1, 0},
        {-1, -1, 1, -1, -1},
        {-1, 1, 0, 1, -1},
        {-1, -1, 1, -1, -1},
        {0, -1, -1, -1, 0},
    };
    EXPECT_EQ(b.labels, labels);
    const std::vector<std::vector<int32_t>> contours = {
        {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0},
    };
    EXPECT_EQ(b.contours, contours);
}

// Random pictures with a background border: the regions are exactly OpenCV's
// 8-connected components (its numbering follows its own merge order, so the
// labels are compared through a one-to-one map).
TEST(Labelling, MatchesOpenCVOnRandomPictures)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 12; ++round) {
        const int w = 20 + round * 7, h = 15 + round * 5;
        const int density = 25 + 3 * round;  // percent object pixels: islands to one region with holes
        Binary b(w, h);
        cv::Mat objects(h, w, CV_8U, cv::Scalar(0));
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (static_cast<int>(rng() % 100) < density) {
                    b.set(x, y);
                    objects.at<uint8_t>(y, x) = 1;
                }
        const int32_t n = b.run();
        cv::Mat expected;
        const int components = cv::connectedComponents(objects, expected, 8, CV_32S);
        EXPECT_EQ(n, components - 1) << round;
        EXPECT_GE(n, 1) << round;
        std::map<int, int> ours2cv, cv2ours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int theirs = expected.at<int>(y, x);
                const int ours = b.labels[y][x];
                if (theirs == 0) {
                    ASSERT_LE(ours, 0) << round << " at " << x << "," << y;
                    continue;
                }
                ASSERT_GT(ours, 0) << round << " at " << x << "," << y;
                ASSERT_EQ(ours2cv.emplace(ours, theirs).first->second, theirs) << round << " at " << x << "," << y;
                ASSERT_EQ(cv2ours.emplace(theirs, ours).first->second, ours) << round << " at " << x << "," << y;
            }
    }
}

// Object pixels on the picture's edge are never reached: the tracer would
// otherwise step outside the picture.
TEST(Labelling, EdgePixelsAreNeverReadOrWrittenOutside)
{
    Binary b(7, 5);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y)
            b.set(x, y);  // everything object, edge included
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.labels[0][0], -1);
    EXPECT_EQ(b.labels[2][3], 1);
    Binary tiny(2, 2);
    tiny.set(0, 0);
    EXPECT_EQ(tiny.run(), 0);
    EXPECT_EQ(tiny.labels[0][0], 0);
    EXPECT_EQ(kxCCL(3, 3, nullptr, b.labelRows.data(), nullptr, nullptr), KX_ERR_NULL);
}

}  // namespace
