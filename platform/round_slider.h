// A round slider: a dial whose knob travels once round the circle from the
// lowest position to the highest, with a text in the middle.
//
// Angles are in degrees on the screen, clockwise from 12 o'clock. The lowest
// position sits at the zero angle; positions grow clockwise, or
// counter-clockwise when the direction is inverted; the highest position
// meets the lowest one again after a full turn.
#ifndef KXP_ROUND_SLIDER_H
#define KXP_ROUND_SLIDER_H

#include <QWidget>

#include <functional>
#include <string>

namespace kxp {

class CRoundSliderCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CRoundSliderCtrl(QWidget* parent = nullptr);

    // The range; given the wrong way round it is swapped. The position is
    // kept within it.
    void setRange(int minimum, int maximum);
    int rangeMin() const { return min_; }
    int rangeMax() const { return max_; }
    // Set by the program: clamped to the range, and no notice.
    void setPos(int position);
    int pos() const { return pos_; }
    // The angle of the lowest position, taken modulo 360.
    void setZero(int degrees);
    int zero() const { return zero_; }
    void setInverted(bool inverted);
    bool inverted() const { return inverted_; }
    // The text in the middle: every "%d" is replaced by the position. "%d"
    // unless set; an empty text shows nothing.
    void setTextFormat(const std::string& format);
    std::string shownText() const;
    // Height of the text in pixels.
    void setTextHeight(int pixels);
    int textHeight() const { return textHeight_; }
    // Keys Page Up / Page Down move by this many positions (at least 1).
    void setPageSize(int positions);

    // Where a position's knob points, in degrees 0..360.
    double angleOf(int position) const;
    // The position for a point of the widget (the nearest along the circle).
    int positionAt(const QPoint& point) const;

    // Runs after the user moved the knob (mouse or keys) to a new position,
    // with that position; never for setPos.
    void onMoved(std::function<void(int)> handler) { moved_ = std::move(handler); }

    QSize sizeHint() const override { return QSize(120, 120); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveByUser(int position);
    QRectF dialRect() const;

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int zero_ = 0;
    bool inverted_ = false;
    std::string format_ = "%d";
    int textHeight_ = 12;
    int pageSize_ = 10;
    bool dragging_ = false;
    std::function<void(int)> moved_;
};

}  // namespace kxp

#endif
