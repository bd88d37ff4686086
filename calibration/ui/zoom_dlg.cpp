// zoom_dlg.cpp - the magnifier of a camera image view.
#include "zoom_dlg.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

bool CZoomDlg::IsEnterOrEscape(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool CZoomDlg::IsArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

CZoomDlg::CZoomDlg(QWidget* view, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), view_(view)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(QStringLiteral("Zoom"));
}

void CZoomDlg::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void CZoomDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), picture_);
    // The thin border of the popup.
    painter.setPen(QColor(210, 210, 210));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CZoomDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc reach the view as Enter, which ignores it; arrows nudge
    // there, so the keys work whichever of the two has the focus.
    if (IsEnterOrEscape(event->key())) {
        event->accept();
        return;
    }
    if (IsArrow(event->key()) && view_ != nullptr) {
        QKeyEvent forwarded(QEvent::KeyPress, event->key(), event->modifiers());
        QCoreApplication::sendEvent(view_, &forwarded);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
