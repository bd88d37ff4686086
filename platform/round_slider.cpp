/*
 * Draws a dial and turns mouse and key input into an integer position. angleOf maps a position to
 * degrees clockwise from 12 o'clock and positionAt does the reverse; both use the range, zero_ and
 * inverted_, so a change to one must be matched in the other. User input goes through moveByUser,
 * which clamps, repaints and notifies, while setPos and setRange change the position without
 * calling moved_.
 */
#include "round_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kxp {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CRoundSliderCtrl::CRoundSliderCtrl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CRoundSliderCtrl::setRange(int minimum, int maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    min_ = minimum;
    max_ = maximum;
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void CRoundSliderCtrl::setPos(int position)
{
    pos_ = std::clamp(position, min_, max_);
    update();
}

void CRoundSliderCtrl::setZero(int degrees)
{
    // C++ remainders keep the sign, so 360 is added before the second one: -90 stays -90, then
    // becomes 270.
    zero_ = ((degrees % 360) + 360) % 360;
    update();
}

void CRoundSliderCtrl::setInverted(bool inverted)
{
    inverted_ = inverted;
    update();
}

void CRoundSliderCtrl::setTextFormat(const std::string& format)
{
    format_ = format;
    update();
}

std::string CRoundSliderCtrl::shownText() const
{
    std::string text = format_;
    const std::string value = std::to_string(pos_);
    // The search resumes after the inserted digits. Replacing by hand, rather than passing the
    // format to printf, leaves other % sequences as plain text.
    for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

void CRoundSliderCtrl::setTextHeight(int pixels)
{
    textHeight_ = std::max(1, pixels);
    update();
}

void CRoundSliderCtrl::setPageSize(int positions)
{
    pageSize_ = std::max(1, positions);
}

// Spreads the range over a full turn. With 0..100 and zero_ at 180, position 25 gives 180 + 90 =
// 270, or 90 when inverted. Both ends of the range land on the same angle.
double CRoundSliderCtrl::angleOf(int position) const
{
    const double span = double(max_) - double(min_);
    if (span <= 0)
        return zero_;
    const double turn = (double(std::clamp(position, min_, max_)) - min_) * 360.0 / span;
    const double angle = inverted_ ? zero_ - turn : zero_ + turn;
    return std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
}

int CRoundSliderCtrl::positionAt(const QPoint& point) const
{
    const QPointF c = dialRect().center();
    const double dx = point.x() - c.x();
    const double dy = point.y() - c.y();
    // The exact centre has no direction, so the position stays as it is.
    if (dx == 0 && dy == 0)
        return pos_;
    // Clockwise from 12 o'clock: y grows downwards on the screen.
    double angle = std::atan2(dx, -dy) * 180.0 / kPi;
    // With zero_ at 90, a point straight up has angle 0 and a turn of -90, which the next line
    // wraps to 270.
    double turn = inverted_ ? zero_ - angle : angle - zero_;
    turn = std::fmod(std::fmod(turn, 360.0) + 360.0, 360.0);
    const double span = double(max_) - double(min_);
    // At 270 degrees over 0..100 the offset is 75. Turns just short of 360 round to the far end of
    // the range, so crossing zero_ jumps between its ends.
    const long long offset = std::llround(turn * span / 360.0);
    return int(std::clamp<long long>(min_ + offset, min_, max_));
}

QRectF CRoundSliderCtrl::dialRect() const
{
    const double side = std::max(1, std::min(width(), height()) - 4);
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void CRoundSliderCtrl::moveByUser(int position)
{
    position = std::clamp(position, min_, max_);
    // Mouse moves that stay within one position neither repaint nor notify.
    if (position == pos_)
        return;
    pos_ = position;
    update();
    if (moved_)
        moved_(pos_);
}

void CRoundSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    moveByUser(positionAt(event->position().toPoint()));
}

void CRoundSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        moveByUser(positionAt(event->position().toPoint()));
}

void CRoundSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void CRoundSliderCtrl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: moveByUser(pos_ + 1); break;
    case Qt::Key_Left:
    case Qt::Key_Down: moveByUser(pos_ - 1); break;
    case Qt::Key_PageUp: moveByUser(pos_ + pageSize_); break;
    case Qt::Key_PageDown: moveByUser(pos_ - pageSize_); break;
    case Qt::Key_Home: moveByUser(min_); break;
    case Qt::Key_End: moveByUser(max_); break;
    // Other keys go to the base class and skip the accept below, so a parent can still act on
    // them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CRoundSliderCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF dial = dialRect();
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::Dark), 1.5));
    p.setBrush(isEnabled() ? pal.color(QPalette::Button) : pal.color(QPalette::Window));
    p.drawEllipse(dial.adjusted(1, 1, -1, -1));

    const QPointF c = dial.center();
    const double r = dial.width() / 2.0;
    // A tick where the lowest position lies.
    const double zeroRad = zero_ * kPi / 180.0;
    p.setPen(QPen(pal.color(QPalette::Shadow), 1.5));
    p.drawLine(QPointF(c.x() + std::sin(zeroRad) * r * 0.88, c.y() - std::cos(zeroRad) * r * 0.88),
               QPointF(c.x() + std::sin(zeroRad) * r, c.y() - std::cos(zeroRad) * r));

    // The knob.
    const double a = angleOf(pos_) * kPi / 180.0;
    const double knob = std::max(3.0, r * 0.12);
    // Sine goes to x and negated cosine to y because angles start at 12 o'clock and run clockwise.
    // At a dial radius of 50 the knob's radius is 6 and its centre lies 41 from the middle, inside
    // the rim.
    const QPointF k(c.x() + std::sin(a) * (r - knob - 3), c.y() - std::cos(a) * (r - knob - 3));
    p.setPen(QPen(pal.color(QPalette::Shadow), 1));
    p.setBrush(hasFocus() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
    p.drawEllipse(k, knob, knob);

    const std::string text = shownText();
    if (!text.empty()) {
        QFont f = font();
        f.setPixelSize(textHeight_);
        p.setFont(f);
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(dial, Qt::AlignCenter, QString::fromStdString(text));
    }
}

}  // namespace kxp
