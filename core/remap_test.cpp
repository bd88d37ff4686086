/*
 * Checks the remapping kernels by giving them small pictures and lookup tables whose right results
 * are known from elsewhere: OpenCV, a formula written out by hand, or grey values worked out
 * beforehand. A table holds one (x, y) source position for each destination pixel, and kxRemap,
 * kxRemapAlpha or kxRemapSpan turns picture and table into destination rows that are then
 * compared. Resizing is tested too, without a table from the caller. Tests that must hold for
 * every vector width repeat their body under a RemapWidthLimit, which stays in scope while the
 * remaps run. Random input comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kxcore.h"
#include "remap.h"
#include "remap_widths_test_util.h"

namespace {

struct Image {
    KxImage* img;
    Image(int channels, int width, int height) : img(kxCreateImage(channels, width, height)) {}
    ~Image() { kxReleaseImage(&img); }
    // Address of a pixel's first channel: rows are reached through their own pointers, and x is
    // scaled by the channel count. There is no range check, so x and y must lie inside the
    // picture.
    uint8_t* at(int x, int y) { return img->rowData[y] + x * img->channels; }
    KxImage* operator->() { return img; }
};

/* A lookup table of width x height entries, every entry (-1, -1). */
struct Table {
    int width, height;
    // The rows own the floats and `pointers` holds their addresses. Neither is resized after
    // construction, so the addresses stay valid and a later set() is seen through lut().
    std::vector<std::vector<float>> rows;
    std::vector<float*> pointers;
    Table(int w, int h) : width(w), height(h), rows(h, std::vector<float>(2 * w, -1.0f))
    {
        for (auto& r : rows)
            pointers.push_back(r.data());
    }
    // Positions are stored as x, y pairs, so column 3 occupies floats 6 and 7 of its row.
    void set(int col, int row, float x, float y)
    {
        rows[row][2 * col] = x;
        rows[row][2 * col + 1] = y;
    }
    float* const* lut() { return pointers.data(); }
};

/* Smooth test picture: every channel a different slow wave. */
void paintSmooth(KxImage* img)
{
    // The wave stays between 17.5 and 237.5, so the cast to a byte cannot wrap. The steepest
    // slope, 110 / 9 or about 12 levels per pixel, keeps small differences in position small in
    // grey level.
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            for (int k = 0; k < img->channels; ++k)
                img->rowData[y][x * img->channels + k] = static_cast<uint8_t>(
                    std::lround(127.5 + 110.0 * std::sin(x / (9.0 + 3 * k)) * std::cos(y / (11.0 + 2 * k))));
}

cv::Mat asMat(const KxImage* img)
{
    // The matrix has its own storage and copies only the pixel bytes of each row, so padding in
    // the source rows is left out and the result does not depend on the image's lifetime.
    cv::Mat m(img->height, img->width, CV_8UC(img->channels));
    for (int y = 0; y < img->height; ++y)
        std::memcpy(m.ptr(y), img->rowData[y], static_cast<size_t>(img->width * img->channels));
    return m;
}

TEST(RemapWeights, TablesHoldTheKernels)
{
    // Both tables are indexed by the fraction of a pixel times 1024, so entry 256 stands for 0.25.
    // Index 1024, a fraction of exactly 1, must exist too, because the mirrored lookups below
    // start there.
    const kx::BilinearWeight* bl = kx::kxInitBilinearTable();
    const kx::CubicWeight* cu = kx::kxInitBicubicTable();
    EXPECT_EQ(bl[0].u, 0.0f);
    EXPECT_EQ(bl[0].rest, 1.0f);
    EXPECT_EQ(bl[256].u, 0.25f);
    EXPECT_EQ(bl[1024].rest, 0.0f);
    // Cubic convolution with a = -0.75: weights of the four taps sum to 1,
    // C0(0) = 1, C1(1) = 0, C0(1) = 0, C1(2) = 0.
    EXPECT_FLOAT_EQ(cu[0].inner, 1.0f);
    EXPECT_NEAR(cu[0].outer, 0.0f, 1e-6f);
    EXPECT_NEAR(cu[1024].inner, 0.0f, 1e-6f);
    EXPECT_NEAR(cu[1024].outer, 0.0f, 1e-6f);
    for (int f : {0, 100, 512, 1000}) {
        // For a fraction f the four taps lie at distances 1+f, f, 1-f and 2-f. The two on the
        // right reuse the table mirrored at 1024 - f. At f = 512 this is 2 * (0.59375 - 0.09375) =
        // 1.
        const float sum = cu[f].outer + cu[f].inner + cu[1024 - f].inner + cu[1024 - f].outer;
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << f;
    }
    // C0(0.5) = 1.25/8 - 2.25/4 + 1; C1(1.5) = -0.75*3.375 + 3.75*2.25 - 9 + 3.
    EXPECT_FLOAT_EQ(cu[512].inner, 0.59375f);
    EXPECT_FLOAT_EQ(cu[512].outer, -0.09375f);
}

// Pairs the flags given to kxRemap with the OpenCV mode that should give the same picture; `name`
// becomes the suffix of the test's name.
struct InterpolationCase {
    const char* name;
    uint32_t flags;
    int cvInterpolation;
    int channels;
};

class RemapAgainstOpenCV : public ::testing::TestWithParam<InterpolationCase> {};

// OpenCV quantises its weights to 1/32 pixel, ours to 1/1024: on a smooth
// picture the two stay within one grey level at every interior position.
TEST_P(RemapAgainstOpenCV, InteriorPositionsAgree)
{
    const InterpolationCase& c = GetParam();
    Image src(c.channels, 97, 61);
    paintSmooth(src.img);
    const int w = 80, h = 50;
    Image dst(c.channels, w, h);
    Table table(w, h);
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    std::mt19937 rng(7);
    // The ranges keep all sixteen bicubic taps inside the 97 x 61 picture: a position just under
    // 93 reads columns 91 to 94, one just under 57 reads rows 55 to 58. Border handling therefore
    // plays no part in the comparison.
    std::uniform_real_distribution<float> ux(1.0f, 93.0f), uy(1.0f, 57.0f);
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            float x = ux(rng), y = uy(rng);
            // Nearest gets whole positions only. With fractions, a tie rounded differently by the
            // two libraries would pick another pixel, and the exact match demanded below would not
            // hold.
            if (c.flags == 0) {
                x = std::floor(x);
                y = std::floor(y);
            }
            table.set(col, r, x, y);
            mapX.at<float>(r, col) = x;
            mapY.at<float>(r, col) = y;
        }
    ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), c.flags, nullptr), 0);
    cv::Mat expected;
    cv::remap(asMat(src.img), expected, mapX, mapY, c.cvInterpolation, cv::BORDER_CONSTANT);
    const cv::Mat got = asMat(dst.img);
    int worst = 0;
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * c.channels; ++i)
            worst = std::max(worst, std::abs(int(got.ptr(r)[i]) - int(expected.ptr(r)[i])));
    // Nearest copies pixels and must match exactly; the interpolating kernels may differ by one
    // level because of the different weight steps.
    EXPECT_LE(worst, c.flags == 0 ? 0 : 1);
}

// GoogleTest needs the names returned by the lambda to be unique and made of letters, digits or
// underscores. bicubic3 sets both interpolation flags and expects the cubic result, which fixes
// that bicubic wins over bilinear.
INSTANTIATE_TEST_SUITE_P(Kernels, RemapAgainstOpenCV,
                         ::testing::Values(InterpolationCase{"nearest3", 0, cv::INTER_NEAREST, 3},
                                           InterpolationCase{"nearest1", 0, cv::INTER_NEAREST, 1},
                                           InterpolationCase{"bilinear3", VIEW_FLAG_BILINEAR, cv::INTER_LINEAR, 3},
                                           InterpolationCase{"bilinear4", VIEW_FLAG_BILINEAR, cv::INTER_LINEAR, 4},
                                           InterpolationCase{"bilinear1", VIEW_FLAG_BILINEAR, cv::INTER_LINEAR, 1},
                                           InterpolationCase{"bicubic3", VIEW_FLAG_BICUBIC | VIEW_FLAG_BILINEAR,
                                                             cv::INTER_CUBIC, 3},
                                           InterpolationCase{"bicubic1", VIEW_FLAG_BICUBIC, cv::INTER_CUBIC, 1}),
                         [](const ::testing::TestParamInfo<InterpolationCase>& info) { return info.param.name; });

/* The bilinear formula written out directly, in the same single-precision
 * order, from the 1/1024 position. */
uint8_t bilinearByHand(const KxImage* src, float x, float y, int k)
{
    // The position is rounded to 1/1024 pixel before it is split, so a fraction close to 1 can
    // carry into the next pixel. For x = 2.3, 2355.2 rounds to 2355, giving xi = 2 and u = 307 /
    // 1024.
    const float fxp = std::round(x * 1024.0f), fyp = std::round(y * 1024.0f);
    const int xi = static_cast<int>(std::floor(fxp / 1024.0f)), yi = static_cast<int>(std::floor(fyp / 1024.0f));
    const float u = (fxp - xi * 1024.0f) / 1024.0f, v = (fyp - yi * 1024.0f) / 1024.0f;
    const int cn = src->channels;
    // Reads one of the four neighbours without a range check: callers must keep xi + 1 and yi + 1
    // inside the picture.
    auto p = [&](int dx, int dy) { return static_cast<float>(src->rowData[yi + dy][(xi + dx) * cn + k]); };
    const float value = ((1.0f - u) * p(0, 0) + u * p(1, 0)) * (1.0f - v) + ((1.0f - u) * p(0, 1) + u * p(1, 1)) * v;
    // Adding 0.5 and truncating rounds to the nearest level. The weights are never negative and
    // sum to 1, so the value stays within 0 to 255 and needs no clamp.
    return static_cast<uint8_t>(value + 0.5f);
}

// Every code path of the bilinear kernel (wide vectors, baseline vectors,
// single pixels near the edges and at row ends) gives the formula's bytes.
TEST(Remap, BilinearBytesFollowTheFormulaExactly)
{
    for (kx::RemapVectors width : kxtest::kRemapWidths) {
        const kxtest::RemapWidthLimit limit(width);
        for (int channels : {1, 3, 4}) {
            Image src(channels, 33, 21);
            std::mt19937 rng(channels);
            for (int y = 0; y < 21; ++y)
                for (int i = 0; i < 33 * channels; ++i)
                    src->rowData[y][i] = static_cast<uint8_t>(rng());
            // 43 is not a multiple of 4, 8 or 16, so every row ends with pixels left over after
            // whole blocks.
            const int w = 43, h = 30;
            Table table(w, h);
            // The upper limits keep the right and lower neighbours inside: 31.99 reads columns 31
            // and 32, the last of 33, and 19.99 reads rows 19 and 20, the last of 21. No entry is
            // outside, so the remap can go without a fill colour.
            std::uniform_real_distribution<float> ux(0.0f, 31.99f), uy(0.0f, 19.99f);
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col)
                    table.set(col, r, ux(rng), uy(rng));
            Image dst(channels, w, h);
            ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), VIEW_FLAG_BILINEAR, nullptr), 0);
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col)
                    for (int k = 0; k < channels; ++k)
                        ASSERT_EQ(dst.at(col, r)[k], bilinearByHand(src.img, table.rows[r][2 * col],
                                                                     table.rows[r][2 * col + 1], k))
                            << channels << " channels at " << col << "," << r << " " << kxtest::remapWidthName(width);
        }
    }
}

/* A picture whose rows lie one stride apart in one buffer, as a caller's
 * picture does, copied from `from`. */
struct EvenPicture {
    // `image` takes over the header of `from` but points at `rows`, which in turn points into
    // `bytes`. The vectors own the memory, so this image is not handed to kxReleaseImage.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t*> rows;
    KxImage image;
    explicit EvenPicture(const KxImage* from)
        : bytes(static_cast<size_t>(from->stride) * from->height), rows(static_cast<size_t>(from->height)),
          image(*from)
    {
        for (int y = 0; y < from->height; ++y) {
            rows[y] = bytes.data() + static_cast<size_t>(y) * from->stride;
            // Copies the whole stride, padding included, so the source rows must be readable for
            // that many bytes.
            std::memcpy(rows[y], from->rowData[y], static_cast<size_t>(from->stride));
        }
        image.rowData = rows.data();
    }
};

TEST(Remap, RowsEvenlySpacedOnlyWhenEveryRowIsOneStrideOnAndOffsetsFitAnInt)
{
    Image separate(3, 5, 4);  // rows of their own
    EvenPicture even(separate.img);
    EXPECT_TRUE(kx::remapRowsEvenlySpaced(&even.image));
    // Both rows are still in the same buffer, but their order breaks the spacing. The second swap
    // puts them back, because the headers copied below share this row array.
    std::swap(even.rows[1], even.rows[2]);
    EXPECT_FALSE(kx::remapRowsEvenlySpaced(&even.image));
    std::swap(even.rows[1], even.rows[2]);
    KxImage empty = even.image;
    empty.height = 0;
    EXPECT_FALSE(kx::remapRowsEvenlySpaced(&empty));
    // Rows that would span more than 2^31 bytes: the row pointers are only compared.
    KxImage huge = even.image;
    // Two rows of 2^30 bytes make 2^31, one more than the largest 32-bit int, so the answer is no
    // although the rows are one stride apart.
    huge.stride = 1 << 30;
    huge.height = 2;
    uint8_t* far[2] = {even.bytes.data(), even.bytes.data() + (size_t(1) << 30)};
    huge.rowData = far;
    EXPECT_FALSE(kx::remapRowsEvenlySpaced(&huge));
    // One byte less per row gives 2^31 - 2 in total, which fits. The second row pointer has to
    // move with the stride, or the spacing would fail instead of the size being tested.
    huge.stride = (1 << 30) - 1;
    far[1] = even.bytes.data() + huge.stride;
    EXPECT_TRUE(kx::remapRowsEvenlySpaced(&huge));
}

// Samples addressed from the first row give the bytes of samples looked up
// row by row, on every code path (blocks inside, blocks across the edges,
// single pixels at the row's end) and for whole remaps and spans.
TEST(Remap, BilinearOnEvenlySpacedRowsGivesTheSameBytes)
{
    for (kx::RemapVectors width : kxtest::kRemapWidths) {
        const kxtest::RemapWidthLimit limit(width);
        for (int channels : {3, 4}) {
            Image src(channels, 37, 23);
            std::mt19937 rng(40 + channels);
            for (int y = 0; y < 23; ++y)
                for (int i = 0; i < src->stride; ++i)
                    src->rowData[y][i] = static_cast<uint8_t>(rng());
            EvenPicture even(src.img);
            ASSERT_TRUE(kx::remapRowsEvenlySpaced(&even.image));
            const int w = 61, h = 17;
            Table table(w, h);
            // Reaches 1.5 pixels before the first and beyond the last valid column and row, so the
            // odd rows mix inside and outside entries within one block. The even rows are
            // overwritten below.
            std::uniform_real_distribution<float> ux(-1.5f, 37.5f), uy(-1.5f, 23.5f);
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col)
                    table.set(col, r, ux(rng), uy(rng));
            // Rows wholly inside, to reach the eight- and sixteen-pixel blocks.
            for (int r = 0; r < h; r += 2)
                for (int col = 0; col < w; ++col)
                    table.set(col, r, std::uniform_real_distribution<float>(0.0f, 35.99f)(rng),
                              std::uniform_real_distribution<float>(0.0f, 21.99f)(rng));
            const uint8_t fill[4] = {9, 8, 7, 6};
            // Three routes to the same picture: separately looked-up rows as the reference, evenly
            // spaced rows in one call, and evenly spaced rows in pieces.
            Image byRows(channels, w, h), fromFirst(channels, w, h), spans(channels, w, h);
            ASSERT_EQ(kxRemap(src.img, byRows.img, table.lut(), VIEW_FLAG_BILINEAR, fill), 0);
            ASSERT_EQ(kxRemap(&even.image, fromFirst.img, table.lut(), VIEW_FLAG_BILINEAR, fill), 0);
            // Spans shorter than, longer than and as long as the widest block.
            const int lengths[] = {13, 29, 16};
            // Each row is cut at 0, 13, 42 and 58, giving spans of 13, 29, 16 and a last one
            // shortened to 3 by the minimum. The table advances two floats per pixel and the
            // destination `channels` bytes.
            for (int r = 0; r < h; ++r)
                for (int first = 0, k = 0; first < w; first += lengths[k % 3], ++k)
                    kx::kxRemapSpan(&even.image, VIEW_FLAG_BILINEAR, table.rows[r].data() + 2 * first,
                                    spans->rowData[r] + channels * first, std::min(lengths[k % 3], w - first), fill,
                                    true);
            // Only the pixel bytes are compared; whatever lies in the destination's row padding
            // does not matter.
            for (int r = 0; r < h; ++r) {
                ASSERT_EQ(std::memcmp(byRows->rowData[r], fromFirst->rowData[r], size_t(w) * channels), 0)
                    << channels << " channels, row " << r << " " << kxtest::remapWidthName(width);
                ASSERT_EQ(std::memcmp(byRows->rowData[r], spans->rowData[r], size_t(w) * channels), 0)
                    << channels << " channels, row " << r << " " << kxtest::remapWidthName(width);
            }
        }
    }
}

// A caller's picture may have rows of exactly its pixels' bytes, in one
// buffer: the wide kernels' whole-block reads must stay inside each row even
// for pictures narrower than a block read (2 pixels for bilinear, 4 for
// bicubic). The bytes agree with the same picture in roomy rows.
TEST(Remap, TightRowsOfNarrowPicturesAreReadWithinTheRows)
{
    struct Case {
        uint32_t flags;
        int width;
        int stride;
        float x0, x1;   // positions inside the kernel's reach
    };
    // With three channels, 6 and 12 bytes are exactly the pixels of a row; the other strides leave
    // one to three spare bytes. The x ranges hold the base column fixed: bilinear reads columns 0
    // and 1, bicubic columns 0 to 3, which is the whole width.
    const Case cases[] = {{VIEW_FLAG_BILINEAR, 2, 6, 0.0f, 0.99f},
                          {VIEW_FLAG_BILINEAR, 2, 7, 0.0f, 0.99f},
                          {VIEW_FLAG_BICUBIC, 4, 12, 1.0f, 1.99f},
                          {VIEW_FLAG_BICUBIC, 4, 14, 1.0f, 1.99f},
                          {VIEW_FLAG_BICUBIC, 4, 15, 1.0f, 1.99f}};
    const int height = 6, w = 40;
    for (kx::RemapVectors width : kxtest::kRemapWidths) {
        const kxtest::RemapWidthLimit limit(width);
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes(static_cast<size_t>(c.stride) * height);  // nothing past the last row
            std::vector<uint8_t*> rows(height);
            // Allocated 32 pixels wide and narrowed in its header below, so it describes the same
            // narrow picture while its rows have plenty of readable bytes behind the pixels.
            Image roomy(3, 32, height);
            for (int y = 0; y < height; ++y) {
                rows[y] = bytes.data() + static_cast<size_t>(y) * c.stride;
                for (int i = 0; i < c.stride; ++i)
                    rows[y][i] = roomy->rowData[y][i] = static_cast<uint8_t>(37 * y + 11 * i + 5);
            }
            // Starts from the roomy header to take over the channel count, then replaces every
            // field that describes size and storage. The rows belong to the vectors above.
            KxImage tight = *roomy.img;
            tight.width = roomy->width = c.width;
            tight.stride = c.stride;
            tight.imageSize = static_cast<int32_t>(bytes.size());
            tight.rowData = rows.data();
            ASSERT_TRUE(kx::remapRowsEvenlySpaced(&tight));
            Table table(w, 1);
            // Down to the last row the kernel reaches, which ends the buffer.
            const float yLast = c.flags == VIEW_FLAG_BICUBIC ? height - 2.75f : height - 1.75f;
            for (int col = 0; col < w; ++col)
                table.set(col, 0, c.x0 + (c.x1 - c.x0) * static_cast<float>(col) / static_cast<float>(w - 1),
                          yLast - static_cast<float>(col % 3));
            Image fromTight(3, w, 1), fromRoomy(3, w, 1);
            ASSERT_EQ(kxRemap(&tight, fromTight.img, table.lut(), c.flags, nullptr), 0);
            ASSERT_EQ(kxRemap(roomy.img, fromRoomy.img, table.lut(), c.flags, nullptr), 0);
            EXPECT_EQ(std::memcmp(fromTight->rowData[0], fromRoomy->rowData[0], 3 * w), 0)
                << "stride " << c.stride << ", flags " << c.flags << ", " << kxtest::remapWidthName(width);
        }
    }
}

TEST(Remap, OutsideGetsTheFillColourOrKeepsThePixel)
{
    Image src(3, 8, 8);
    paintSmooth(src.img);
    Table table(2, 1);  // both entries (-1, -1)
    const uint8_t fill[3] = {1, 2, 3};
    for (uint32_t flags : {0u, VIEW_FLAG_BILINEAR, VIEW_FLAG_BICUBIC}) {
        Image dst(3, 2, 1);
        // The marker shows whether a pixel was written: without a fill colour 77 must survive, and
        // the second call on the same destination must replace it.
        std::memset(dst->rowData[0], 77, 6);
        ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), flags, nullptr), 0);
        EXPECT_EQ(dst.at(0, 0)[0], 77) << flags;
        ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), flags, fill), 0);
        EXPECT_EQ(dst.at(1, 0)[0], 1) << flags;
        EXPECT_EQ(dst.at(1, 0)[2], 3) << flags;
    }
}

TEST(Remap, InsideAreaOfEachKernel)
{
    const int w = 10, h = 8;
    Image src(1, w, h);
    // The value tells where it came from: 31 is column 3, row 1. The largest is 97, so a fill of
    // 255 cannot be mistaken for a pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *src.at(x, y) = static_cast<uint8_t>(10 * x + y);
    const uint8_t fill[1] = {255};
    struct Probe {
        uint32_t flags;
        float x, y;
        int expected;  // -1: fill
    };
    // A position is inside only if every tap exists, even one with weight 0. Bilinear therefore
    // ends at column 8 of 10, since 9 would need column 10. Bicubic runs from 1 to just under 8:
    // at 7 it reads columns 6 to 9, while 0.99 would need column -1.
    const Probe probes[] = {
        {0, 2.5f, 1.0f, 31},          // nearest rounds half away from zero
        {0, 2.49f, 1.0f, 21},
        {0, -0.5f, 1.0f, -1},         // rounds to -1: outside
        {0, -0.49f, 1.0f, 1},
        {0, 9.0f, 7.0f, 97},          // last pixel is inside for nearest
        {0, 9.5f, 7.0f, -1},
        {VIEW_FLAG_BILINEAR, 8.0f, 6.0f, 86},
        {VIEW_FLAG_BILINEAR, 9.0f, 3.0f, -1},   // last column: outside
        {VIEW_FLAG_BILINEAR, 3.0f, 7.0f, -1},   // last row: outside
        {VIEW_FLAG_BILINEAR, 8.9996f, 3.0f, -1}, // rounds to 9 at 1/1024 px
        {VIEW_FLAG_BILINEAR, -0.0004f, 3.0f, 3}, // rounds to 0
        {VIEW_FLAG_BILINEAR, -0.0005f, 3.0f, -1},
        {VIEW_FLAG_BICUBIC, 1.0f, 1.0f, 11},
        {VIEW_FLAG_BICUBIC, 7.0f, 5.0f, 75},
        {VIEW_FLAG_BICUBIC, 0.99f, 3.0f, -1},
        {VIEW_FLAG_BICUBIC, 8.0f, 3.0f, -1},
        {VIEW_FLAG_BICUBIC, 3.0f, 6.0f, -1},
    };
    for (const Probe& p : probes) {
        Table table(1, 1);
        table.set(0, 0, p.x, p.y);
        Image dst(1, 1, 1);
        ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), p.flags, fill), 0);
        EXPECT_EQ(*dst.at(0, 0), p.expected < 0 ? 255 : p.expected) << p.flags << " at " << p.x << "," << p.y;
    }
}

TEST(Remap, TinySourcesHaveNoInterpolationInside)
{
    // Bicubic at (1, 1) needs columns and rows 0 to 3, and a 3 x 3 picture has no index 3, so even
    // its centre counts as outside.
    Image src(1, 3, 3);
    const uint8_t fill[1] = {200};
    Table table(1, 1);
    table.set(0, 0, 1.0f, 1.0f);
    Image dst(1, 1, 1);
    ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), VIEW_FLAG_BICUBIC, fill), 0);
    EXPECT_EQ(*dst.at(0, 0), 200);
    // One column wide: bilinear needs a right-hand neighbour, so no x can be inside, however tall
    // the picture is.
    Image one(1, 1, 5);
    table.set(0, 0, 0.0f, 1.0f);
    ASSERT_EQ(kxRemap(one.img, dst.img, table.lut(), VIEW_FLAG_BILINEAR, fill), 0);
    EXPECT_EQ(*dst.at(0, 0), 200);
}

TEST(Remap, BicubicOvershootIsClamped)
{
    // A black-white step: the cubic kernel rings below 0 on the dark side and
    // above 255 on the bright side.
    Image src(1, 12, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            *src.at(x, y) = x < 6 ? 0 : 255;
    Table table(2, 1);
    // Taps on columns 3 to 6 see 0, 0, 0, 255, and the outer weight gives -0.09375 * 255, about
    // -24, which must become 0 and not wrap to a bright byte.
    table.set(0, 0, 4.5f, 2.0f);
    // Taps on columns 5 to 8 see 0, 255, 255, 255, which makes 1.09375 * 255, about 279, to be
    // held at 255.
    table.set(1, 0, 6.5f, 2.0f);
    Image dst(1, 2, 1);
    ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), VIEW_FLAG_BICUBIC, nullptr), 0);
    EXPECT_EQ(*dst.at(0, 0), 0);
    EXPECT_EQ(*dst.at(1, 0), 255);
}

// Non-finite and far-off entries never reach an integer conversion: they
// count as outside for every kernel.
TEST(Remap, UnusableTableEntriesCountAsOutside)
{
    Image src(3, 16, 16);
    paintSmooth(src.img);
    // 2.1e6 would still fit a 32-bit int as a pixel position, but times 1024 it is about 2.15e9
    // and no longer does, so the range has to be checked with the scaling in mind.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e9f, -3e9f, 2.1e6f, 1e30f};
    const uint8_t fill[3] = {9, 8, 7};
    for (uint32_t flags : {0u, VIEW_FLAG_BILINEAR, VIEW_FLAG_BICUBIC}) {
        Table table(2 * 7, 1);
        // Each value is tried once as x and once as y, beside a 5 that is inside for every kernel,
        // so the bad coordinate alone decides the result.
        for (int i = 0; i < 7; ++i) {
            table.set(2 * i, 0, bad[i], 5.0f);
            table.set(2 * i + 1, 0, 5.0f, bad[i]);
        }
        Image dst(3, 14, 1);
        ASSERT_EQ(kxRemap(src.img, dst.img, table.lut(), flags, fill), 0);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(dst.at(i, 0)[0], 9) << flags << " entry " << i;
        // The mask lets only the bilinear flag through, so the bicubic round runs this call with
        // no flags.
        ASSERT_EQ(kxRemapAlpha(src.img, dst.img, table.lut(), flags & VIEW_FLAG_BILINEAR, fill), 0);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(dst.at(i, 0)[2], 7) << flags << " entry " << i;
    }
}

TEST(Remap, RefusesMismatchedOrMissingImages)
{
    Image src(3, 8, 8), dst1(1, 4, 4), dst3(3, 4, 4);
    paintSmooth(src.img);
    Table table(4, 4);
    // One entry is inside and the others are outside. If a mismatched pair were processed after
    // all, pixel 0 would change through sampling and pixel 3 through the fill, which is why both
    // are checked for 42.
    table.set(0, 0, 1.0f, 1.0f);
    const uint8_t fill[3] = {5, 5, 5};
    std::memset(dst1->rowData[0], 42, 4);
    EXPECT_NE(kxRemap(src.img, dst1.img, table.lut(), 0, fill), 0);
    EXPECT_NE(kxRemap(src.img, dst1.img, table.lut(), VIEW_FLAG_BILINEAR, fill), 0);
    EXPECT_NE(kxRemapAlpha(src.img, dst1.img, table.lut(), VIEW_FLAG_BILINEAR, fill), 0);
    EXPECT_EQ(dst1.at(0, 0)[0], 42);
    EXPECT_EQ(dst1.at(3, 0)[0], 42);
    EXPECT_EQ(kxRemap(nullptr, dst3.img, table.lut(), 0, fill), KX_ERR_NULL);
    EXPECT_EQ(kxRemap(src.img, nullptr, table.lut(), 0, fill), KX_ERR_NULL);
    EXPECT_EQ(kxRemap(src.img, dst3.img, nullptr, 0, fill), KX_ERR_NULL);
    EXPECT_EQ(kxResizeKxImage(nullptr, dst3.img, 0), KX_ERR_NULL);
    // The key is required only by the key-aware bilinear; null is refused,
    // never read.
    std::memset(dst3->rowData[0], 42, 12);
    EXPECT_EQ(kxRemapAlpha(src.img, dst3.img, table.lut(), VIEW_FLAG_BILINEAR, nullptr), KX_ERR_NULL);
    EXPECT_EQ(dst3.at(0, 0)[0], 42);
    // Without the bilinear flag a null key is accepted and means no fill: the inside entry copies
    // source pixel (1, 1) and the outside ones keep 42.
    EXPECT_EQ(kxRemapAlpha(src.img, dst3.img, table.lut(), 0, nullptr), 0);
    EXPECT_EQ(dst3.at(0, 0)[0], src.at(1, 1)[0]);
    EXPECT_EQ(dst3.at(1, 0)[0], 42);  // outside, no fill: unchanged
}

TEST(RemapAlpha, KeyColourNeverBleeds)
{
    const uint8_t key[3] = {255, 0, 255};
    Image src(3, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = src.at(x, y);
            p[0] = 100;
            p[1] = 60;
            p[2] = 20;
        }
    std::memcpy(src.at(1, 1), key, 3);  // one key pixel
    Table table(3, 1);
    // The four samples are (1,1), (2,1), (1,2) and (2,2). A key value at the top left decides the
    // result on its own, so the pixel becomes the key and is not mixed.
    table.set(0, 0, 1.5f, 1.5f);    // top-left sample is the key
    table.set(1, 0, 0.5f, 0.5f);    // key at the bottom-right sample
    table.set(2, 0, 3.0f, 1.0f);    // last column: outside
    Image dst(3, 3, 1);
    // The key also serves as the fill colour, so the outside entry in column 2 comes out as the
    // key.
    ASSERT_EQ(kxRemapAlpha(src.img, dst.img, table.lut(), VIEW_FLAG_BILINEAR, key), 0);
    EXPECT_EQ(dst.at(0, 0)[0], 255);
    EXPECT_EQ(dst.at(0, 0)[1], 0);
    EXPECT_EQ(dst.at(0, 0)[2], 255);
    // The bottom-right sample matches the key in every channel, so each
    // channel takes the top-left sample's value in its place.
    EXPECT_EQ(dst.at(1, 0)[0], 100);
    EXPECT_EQ(dst.at(1, 0)[1], 60);
    EXPECT_EQ(dst.at(1, 0)[2], 20);
    EXPECT_EQ(dst.at(2, 0)[0], 255);
    EXPECT_EQ(dst.at(2, 0)[1], 0);

    // The test is per channel: a sample equal to the key in one channel only
    // is replaced in that channel only.
    uint8_t* p = src.at(1, 1);
    // Only channel 0 still equals the key (255); 200 differs from the key's 0 and 255, so channels
    // 1 and 2 are interpolated normally.
    p[0] = 255;
    p[1] = 200;
    p[2] = 200;
    ASSERT_EQ(kxRemapAlpha(src.img, dst.img, table.lut(), VIEW_FLAG_BILINEAR, key), 0);
    EXPECT_EQ(dst.at(0, 0)[0], 255);                 // top-left channel 0 is key
    EXPECT_EQ(dst.at(0, 0)[1], (200 + 60 * 3 + 2) / 4);  // 95: (200+60+60+60)/4
    // The bottom-right 255 matches the key in this channel and is replaced by the top-left 100, so
    // the mean of four equal values is 100. Channel 1 has no match and mixes 200 with three 60s.
    EXPECT_EQ(dst.at(1, 0)[0], 100);
    EXPECT_EQ(dst.at(1, 0)[1], 95);
}

TEST(Resize, HalvingTakesEverySecondPixel)
{
    Image src(3, 640, 480);
    paintSmooth(src.img);
    Image dst(3, 320, 240);
    // With flags 0 destination x reads source 2x exactly, so no rounding is involved. The odd
    // steps of the loops below visit both even and odd destination coordinates.
    ASSERT_EQ(kxResizeKxImage(src.img, dst.img, 0), 0);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(dst.at(x, y)[k], src.at(2 * x, 2 * y)[k]) << x << "," << y;
}

TEST(Resize, SameSizeCopiesOnlyMatchingLayouts)
{
    Image src(3, 6, 4);
    paintSmooth(src.img);
    Image same(3, 6, 4), other(1, 6, 4);
    // Equal sizes and channels give a plain copy even with the bilinear flag: all four full rows
    // must match, including the last row and column that interpolation would treat as outside.
    ASSERT_EQ(kxResizeKxImage(src.img, same.img, VIEW_FLAG_BILINEAR), 0);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(same->rowData[y], src->rowData[y], 18), 0);
    std::memset(other->rowData[2], 31, 6);
    // A different channel count at equal size still returns 0 but leaves the destination alone, so
    // the marker 31 stays.
    ASSERT_EQ(kxResizeKxImage(src.img, other.img, 0), 0);
    EXPECT_EQ(other.at(5, 2)[0], 31);
}

TEST(Resize, EnlargingLeavesTheUnreachableBorderBlack)
{
    Image src(3, 20, 10);
    for (int y = 0; y < 10; ++y)
        std::memset(src->rowData[y], 180, 60);
    Image dst(3, 40, 20);
    // The marker 99 tells a border that was set to black from one that was merely left alone.
    for (int y = 0; y < 20; ++y)
        std::memset(dst->rowData[y], 99, 120);
    ASSERT_EQ(kxResizeKxImage(src.img, dst.img, VIEW_FLAG_BILINEAR), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Positions are halved: x = 37 reads 18.5, between columns 18 and 19, but x = 38 reads
            // 19.0, the last column, which bilinear counts as outside. Likewise y = 18 reads row 9
            // of 10.
            const bool edge = x >= 38 || y >= 18;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(dst.at(x, y)[k], edge ? 0 : 180) << x << "," << y;
        }
    // Bicubic reaches one pixel less on each side.
    ASSERT_EQ(kxResizeKxImage(src.img, dst.img, VIEW_FLAG_BICUBIC), 0);
    // Column 1 maps to 0.5, which lacks a tap on the left, and column 2 to 1.0, the first inside.
    // Column 35 maps to 17.5 and reads columns 16 to 19; 36 maps to 18.0 and would need column 20.
    // The black pixels held 180 after the bilinear pass, so they were written anew.
    EXPECT_EQ(dst.at(0, 5)[0], 0);
    EXPECT_EQ(dst.at(1, 5)[0], 0);
    EXPECT_EQ(dst.at(2, 5)[0], 180);
    EXPECT_EQ(dst.at(35, 5)[0], 180);
    EXPECT_EQ(dst.at(36, 5)[0], 0);
}

}  // namespace
