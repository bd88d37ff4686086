// The parking guide dialog's preview child.
#ifndef CALIBRATION_SHOW_DLG_H
#define CALIBRATION_SHOW_DLG_H

#include <QImage>
#include <QSize>
#include <QWidget>

#include "pgs_logic.h"

class QScrollBar;

// The preview child (dialog 130): the model's picture at its own size,
// scrolled by two bars when it is larger than the view.
class CShowDlg : public QWidget {
    Q_OBJECT
public:
    explicit CShowDlg(PgsGuideModel* model, QWidget* parent = nullptr);

    // Takes the place of the frame: 10 pixels narrower than it, with a view
    // area of the frame's width and 10 pixels more than its height. The bars
    // stay hidden until UpdateScrollBars.
    void PlaceInFrame(const QRect& frame);
    // Shows or hides each bar for the picture's size and keeps the scroll
    // positions within them.
    void UpdateScrollBars();
    QSize viewArea() const { return viewArea_; }
    QScrollBar* horizontalBar() const { return hBar_; }
    QScrollBar* verticalBar() const { return vBar_; }
    // What the child shows, as its paint draws it.
    QImage Rendered() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintInto(QPainter& painter) const;

    PgsGuideModel* model_;
    QSize viewArea_;
    QScrollBar* hBar_ = nullptr;
    QScrollBar* vBar_ = nullptr;
};

#endif
