/*
 * Keeps the given bitmap unchanged and paints a keyed copy, rebuilt whenever the bitmap or the
 * transparent colour is set.
 */
#include "picture_control.h"

#include <QPainter>

namespace kxp {

CPictureEx::CPictureEx(QWidget* parent) : QFrame(parent) {}

void CPictureEx::setBitmap(const QImage& bitmap)
{
    bitmap_ = bitmap;
    rebuild();
}

void CPictureEx::setTransparentColor(QRgb color)
{
    transparent_ = color & 0xFFFFFF;
    rebuild();
}

void CPictureEx::setSunken(bool sunken)
{
    setFrameStyle(sunken ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void CPictureEx::rebuild()
{
    // ARGB32 gives each pixel an alpha byte; matches ignore alpha and become 0, fully transparent,
    // so the background shows. A null bitmap has height 0 and skips the loop.
    keyed_ = bitmap_.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
        for (int x = 0; x < keyed_.width(); ++x)
            if ((line[x] & 0xFFFFFF) == transparent_)
                line[x] = 0;
    }
    update();
}

void CPictureEx::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), keyed_);
}

}  // namespace kxp
