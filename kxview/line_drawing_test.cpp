#include <gtest/gtest.h>

#include <cstring>

#include "kxview.h"

namespace {

struct Picture {
    KxImage* img;
    Picture(int w, int h) : img(kxCreateImage(3, w, h)) {}
    ~Picture() { kxReleaseImage(&img); }
    const uint8_t* at(int x, int y) const { return img->rowData[y] + 3 * x; }
    int painted() const
    {
        int n = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                n += at(x, y)[0] || at(x, y)[1] || at(x, y)[2];
        return n;
    }
};

TEST(LineDrawing, ThinLineSetsOnePixelPerColumn)
{
    Picture p(12, 6);
    kxDrawLineBresenham(p.img, 0, 0, 9, 3, 0x00112233, 1);
    EXPECT_EQ(p.painted(), 10);
    const int rows[10] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    for (int x = 0; x < 10; ++x) {
        const uint8_t* px = p.at(x, rows[x]);
        EXPECT_EQ(px[0], 0x11) << x;  // blue from bits 16..23
        EXPECT_EQ(px[1], 0x22);
        EXPECT_EQ(px[2], 0x33);
    }
    Picture q(6, 12);
    kxDrawLineBresenham(q.img, 2, 11, 2, 1, 0xFFFFFF, 1);  // vertical, upwards
    EXPECT_EQ(q.painted(), 11);
}

// An error of exactly 0 takes the step across: from (0, 0) to (4, 2) the
// error runs 0, -4, 0, -4, so the line steps down at x = 1 and x = 3; the
// same turned for the mostly vertical walk.
TEST(LineDrawing, AnErrorOfZeroStepsAcross)
{
    Picture p(6, 6);
    kxDrawLineBresenham(p.img, 0, 0, 4, 2, 0xFFFFFF, 1);
    EXPECT_EQ(p.painted(), 5);
    const int rows[5] = {0, 1, 1, 2, 2};
    for (int x = 0; x < 5; ++x)
        EXPECT_NE(p.at(x, rows[x])[0], 0) << x;
    Picture q(6, 6);
    kxDrawLineBresenham(q.img, 0, 0, 2, 4, 0xFFFFFF, 1);
    EXPECT_EQ(q.painted(), 5);
    for (int y = 0; y < 5; ++y)
        EXPECT_NE(q.at(rows[y], y)[0], 0) << y;
}

// Both ends must lie inside in both directions: an end on row "height" or
// column "width" draws nothing, while the last row and column are inside.
TEST(LineDrawing, EndsOnTheLastRowAndColumnAreInside)
{
    struct Case {
        int x0, y0, x1, y1, painted;
    } cases[] = {
        {0, 0, 3, 10, 0}, {3, 10, 0, 0, 0}, {0, 0, 10, 3, 0}, {0, 0, 3, 9, 10}, {0, 9, 9, 0, 10},
    };
    for (const Case& c : cases) {
        Picture p(10, 10);
        kxDrawLineBresenham(p.img, c.x0, c.y0, c.x1, c.y1, 0xFFFFFF, 1);
        EXPECT_EQ(p.painted(), c.painted) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST(LineDrawing, EndsOutsideOrEqualDrawNothing)
{
    Picture p(10, 10);
    kxDrawLineBresenham(p.img, 0, 0, 10, 3, 0xFFFFFF, 1);
    kxDrawLineBresenham(p.img, -1, 0, 5, 3, 0xFFFFFF, 1);
    kxDrawLineBresenham(p.img, 4, 4, 4, 4, 0xFFFFFF, 3);
    EXPECT_EQ(p.painted(), 0);
    kxDrawLineBresenham(nullptr, 0, 0, 1, 1, 0xFFFFFF, 1);
}

// Squares hang right of and below their points and are clipped, never
// dropped or written past the picture; huge brushes are capped.
TEST(LineDrawing, SquaresAreClippedToThePicture)
{
    Picture p(40, 30);
    kxDrawLineBresenham(p.img, 36, 2, 39, 2, 0xFFFFFF, 16);
    // Columns 36..39, rows 2..17.
    EXPECT_EQ(p.painted(), 4 * 16);
    EXPECT_NE(p.at(39, 17)[0], 0);
    EXPECT_EQ(p.at(39, 18)[0], 0);
    EXPECT_EQ(p.at(35, 5)[0], 0);

    Picture q(20, 10);
    kxDrawLineBresenham(q.img, 0, 9, 19, 9, 0x0000FF, 0x7FFFFFFF);
    EXPECT_EQ(q.painted(), 20);  // only the last row lies below the line
    kxDrawLineBresenham(q.img, 0, 0, 19, 0, 0x0000FF, 0x7FFFFFFF);
    EXPECT_EQ(q.painted(), 200);
    Picture r(20, 10);
    kxDrawLineBresenham(r.img, 0, 0, 19, 0, 0x0000FF, -4);
    EXPECT_EQ(r.painted(), 0);
}

}  // namespace
