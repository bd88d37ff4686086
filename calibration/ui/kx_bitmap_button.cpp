/*
 * Draws a push button from one of three numbered pictures, picked from its state at each paint;
 * the setters only store a value and request that paint.
 */
#include "kx_bitmap_button.h"

#include <QPainter>

#include "stage_pictures.h"

namespace calibtool {

CkxBitmapButton::CkxBitmapButton(const QString& caption, QWidget* parent) : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void CkxBitmapButton::LoadBitmaps(const ButtonFaces& faces)
{
    faces_ = faces;
    update();
}

void CkxBitmapButton::SetHighlight(bool on)
{
    if (highlighted_ == on)
        return;
    highlighted_ = on;
    update();
}

int CkxBitmapButton::ShownPicture() const
{
    // Tested first, so a highlighted button shows the pressed picture even while disabled.
    if (isDown() || highlighted_)
        return faces_.pressed;
    if (!isEnabled())
        return faces_.disabled;
    return faces_.normal;
}

void CkxBitmapButton::paintEvent(QPaintEvent*)
{
    const QImage face = ButtonFacePicture(ShownPicture(), size());
    if (face.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), face);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::DotLine));
        // Leaves four pixels outside on each side: a width of 100 puts the outline at 4 and 95.
        painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }
}

}  // namespace calibtool
