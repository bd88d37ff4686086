/*
 * Shows a picture through two scroll bars, with the scroll offsets kept in the shared model
 * instead of the widget. Moving a bar writes its offset to the model and asks for a repaint, which
 * reads it back. PlaceInFrame must run before UpdateScrollBars, which measures the picture against
 * the view area set there.
 */
#include "show_dlg.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

// The model is borrowed: it must not be null and must outlive the widget.
CShowDlg::CShowDlg(PgsGuideModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFocusPolicy(Qt::ClickFocus);
    hBar_ = new QScrollBar(Qt::Horizontal, this);
    vBar_ = new QScrollBar(Qt::Vertical, this);
    hBar_->hide();
    vBar_->hide();
    for (QScrollBar* bar : {hBar_, vBar_}) {
        bar->setSingleStep(1);
        bar->setTracking(true);
    }
    connect(hBar_, &QScrollBar::valueChanged, this, [this](int v) {
        model_->hScroll = v;
        update();
    });
    connect(vBar_, &QScrollBar::valueChanged, this, [this](int v) {
        model_->vScroll = v;
        update();
    });
}

void CShowDlg::PlaceInFrame(const QRect& frame)
{
    setGeometry(frame.x(), frame.y(), std::max(0, frame.width() - 10), frame.height());
    viewArea_ = QSize(frame.width(), frame.height() + 10);
    hBar_->hide();
    vBar_->hide();
    const int thickness = hBar_->sizeHint().height();
    // Uses the size just set: a 400 x 300 frame gives a 390 x 300 widget, so a bar 16 thick starts
    // at y 284 and is 374 wide, leaving the corner free.
    hBar_->setGeometry(0, height() - thickness, std::max(0, width() - thickness), thickness);
    vBar_->setGeometry(width() - thickness, 0, thickness, std::max(0, height() - thickness));
}

void CShowDlg::UpdateScrollBars()
{
    const QSize picture = model_->picture.size();
    struct Axis {
        QScrollBar* bar;
        int picture, view;
        int* position;
    } axes[2] = {{hBar_, picture.width(), viewArea_.width(), &model_->hScroll},
                 {vBar_, picture.height(), viewArea_.height(), &model_->vScroll}};
    for (const Axis& a : axes) {
        // Without this, setRange could pull the bar's old value into the new range and its signal
        // would overwrite the model's position.
        const QSignalBlocker quiet(a.bar);
        if (ShowScrollBarShown(a.picture, a.view)) {
            const int maximum = ShowScrollMaximum(a.picture, a.view);
            a.bar->setRange(0, maximum);
            a.bar->setPageStep(std::max(1, a.view - 20));
            *a.position = std::clamp(*a.position, 0, maximum);
            a.bar->setValue(*a.position);
            a.bar->show();
        } else {
            *a.position = 0;
            a.bar->setRange(0, 0);
            a.bar->hide();
        }
    }
    update();
}

void CShowDlg::paintInto(QPainter& painter) const
{
    painter.fillRect(rect(), Qt::white);
    const QImage& picture = model_->picture;
    if (picture.isNull())
        return;
    // A black working picture of the picture's size: where the scrolled
    // picture ends, black shows.
    const QRect shown(0, 0, picture.width(), picture.height());
    painter.fillRect(shown, Qt::black);
    // With a picture 400 wide and hScroll 100, columns 100 to 399 land at 0 to 299, and 300 to 399
    // stay black.
    painter.drawImage(QPoint(0, 0), picture,
                      QRect(model_->hScroll, model_->vScroll, picture.width() - model_->hScroll,
                            picture.height() - model_->vScroll));
}

void CShowDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintInto(painter);
}

QImage CShowDlg::Rendered() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    paintInto(painter);
    return image;
}

void CShowDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Accepted here so that they do not travel on to the parent dialog, where they could press its
    // default button or close it.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QWidget::keyPressEvent(event);
    }
}
