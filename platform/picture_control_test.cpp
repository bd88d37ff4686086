/*
 * Renders the control into an image and reads pixels back to check which colours are painted and
 * which let the background through.
 */
#include "picture_control.h"

#include <gtest/gtest.h>

#include <QPalette>

#include "test_application.h"

namespace kxp {
namespace {

TEST(CPictureEx, LeavesTransparentPixelsToTheBackground)
{
    testApplication();
    // RGB888 has no alpha, so the transparency seen below must come from the control's own
    // conversion.
    QImage bitmap(4, 2, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    bitmap.setPixel(1, 0, qRgb(200, 10, 10));
    bitmap.setPixel(2, 1, qRgb(0, 0, 0));

    CPictureEx picture;
    QPalette palette = picture.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 10));
    picture.setPalette(palette);
    picture.setAutoFillBackground(true);
    picture.setBitmap(bitmap);
    picture.resize(10, 6);

    const QImage shown = picture.grab().toImage();
    EXPECT_EQ(shown.pixel(1, 0) & 0xFFFFFF, qRgb(200, 10, 10) & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(2, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, qRgb(10, 200, 10) & 0xFFFFFF) << "white is undrawn";

    // The roles swap without setting the bitmap again: the black pixel now shows green and the
    // white ones are painted.
    picture.setTransparentColor(0x000000);
    const QImage black = picture.grab().toImage();
    EXPECT_EQ(black.pixel(2, 1) & 0xFFFFFF, qRgb(10, 200, 10) & 0xFFFFFF);
    EXPECT_EQ(black.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace kxp
