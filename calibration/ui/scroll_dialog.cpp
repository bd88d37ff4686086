#include "scroll_dialog.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

namespace {

// The system's scroll-bar arrow size, which is also the grip's size and the
// margin added to the needed area.
int arrowExtent(const QWidget* widget)
{
    return widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
}

}  // namespace

CGripper::CGripper(QWidget* parent) : QSizeGrip(parent)
{
    setObjectName(QStringLiteral("gripper"));
}

CScrollDialog::CScrollDialog(const std::string& caption, int widthDu, int heightDu, QWidget* parent)
    : kxp::Dialog(caption, widthDu, heightDu, parent)
{
    // From a fixed dialog frame to a window that can be sized, minimised and
    // maximised. It stays a dialog: a window manager keeps a dialog above
    // the window that owns it, while a plain window given an owner may sink
    // behind it with no way back.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    makeResizable();

    hBar_ = new QScrollBar(Qt::Horizontal, this);
    vBar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hBar_, vBar_}) {
        bar->setRange(0, 0);
        bar->setSingleStep(1);
        bar->hide();
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) { barAction(bar, action); });
        connect(bar, &QScrollBar::sliderReleased, this, [this, bar]() {
            if (bar == hBar_)
                OnHScroll(ScrollRequest::ThumbPosition, bar->sliderPosition());
            else
                OnVScroll(ScrollRequest::ThumbPosition, bar->sliderPosition());
        });
    }

    const int extent = arrowExtent(this);
    gripper_ = new CGripper(this);
    addControl(IDC_GRIPPER, gripper_, 0, 0, 0, 0);
    gripper_->resize(extent, extent);
    const QRect client = clientRect();
    gripper_->move(client.right() + 1 - extent, client.bottom() + 1 - extent);

    hPos = vPos = 0;
    neededArea = clientRect();
    ready = 1;
}

QRect CScrollDialog::clientRect() const
{
    QSize size = clientArea()->size();
    if (vBar_ && vBar_->isVisibleTo(this))
        size.rwidth() -= vBar_->width();
    if (hBar_ && hBar_->isVisibleTo(this))
        size.rheight() -= hBar_->height();
    return QRect(QPoint(0, 0), size.expandedTo(QSize(0, 0)));
}

void CScrollDialog::SetScrollSize(int width, int height)
{
    neededArea = clientRect();
    if (neededArea.width() < width)
        neededArea.setWidth(width);
    if (neededArea.height() < height)
        neededArea.setHeight(height);
    const int extent = arrowExtent(this);
    neededArea.adjust(0, 0, extent, extent);
    ready = 1;
    ResetScroll();
    UpdateScrollBars();
}

void CScrollDialog::ScrollContents(int dx, int dy)
{
    // A hidden widget leaves its children where they are when told to
    // scroll; they are moved here instead, so that the contents agree with
    // the positions when the window is shown again (a view laid out before
    // the window is opened, or while it is closed).
    QWidget* client = clientArea();
    if (client->isVisible()) {
        client->scroll(dx, dy);
        return;
    }
    for (QWidget* child : client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            child->move(child->pos() + QPoint(dx, dy));
}

void CScrollDialog::ResetScroll()
{
    if (hPos != 0 || vPos != 0)
        ScrollContents(hPos * SCROLL_UNIT_X, vPos * SCROLL_UNIT_Y);
    hPos = vPos = 0;
    updating_ = true;
    hBar_->setValue(0);
    vBar_->setValue(0);
    updating_ = false;
}

void CScrollDialog::UpdateScrollBars()
{
    // Showing or hiding a bar changes the client area, which is a size
    // change of its own: start over from the origin, as a resize does.
    for (int pass = 0; pass < 3; ++pass) {
        const QRect client = clientRect();
        hExcess = ScrollExcess(neededArea.width(), client.width(), SCROLL_UNIT_X);
        vExcess = ScrollExcess(neededArea.height(), client.height(), SCROLL_UNIT_Y);
        const bool maximised = isMaximized();
        gripper_->setVisible(hExcess <= 0 && vExcess <= 0 && !maximised);

        const bool hadH = hBar_->isVisibleTo(this), hadV = vBar_->isVisibleTo(this);
        updating_ = true;
        hMax = ScrollMaximum(hExcess);
        hPos = std::min(hPos, hMax);
        hBar_->setRange(0, hMax);
        hBar_->setPageStep(8);
        hBar_->setValue(hPos);
        hBar_->setVisible(hMax > 0);
        vMax = ScrollMaximum(vExcess);
        vPos = std::min(vPos, vMax);
        vBar_->setRange(0, vMax);
        vBar_->setPageStep(std::max(vExcess, 1));
        vBar_->setValue(vPos);
        vBar_->setVisible(vMax > 0);
        updating_ = false;
        placeBars();

        if (!maximised) {
            const QRect now = clientRect();
            gripper_->move(now.right() + 1 - gripper_->width(), now.bottom() + 1 - gripper_->height());
            gripper_->raise();
        }
        if (hadH == hBar_->isVisibleTo(this) && hadV == vBar_->isVisibleTo(this))
            break;
        ResetScroll();
    }
}

void CScrollDialog::placeBars()
{
    const QRect area = clientArea()->geometry();
    const int extent = arrowExtent(this);
    const bool h = hBar_->isVisibleTo(this), v = vBar_->isVisibleTo(this);
    hBar_->setGeometry(area.left(), area.bottom() + 1 - extent, area.width() - (v ? extent : 0), extent);
    vBar_->setGeometry(area.right() + 1 - extent, area.top(), extent, area.height() - (h ? extent : 0));
    hBar_->raise();
    vBar_->raise();
}

void CScrollDialog::OnHScroll(ScrollRequest request, int thumb)
{
    const int step = HorizontalScrollStep(request, thumb, hPos, hMax);
    if (step != 0) {
        hPos += step;
        ScrollContents(-SCROLL_UNIT_X * step, 0);
    }
    updating_ = true;
    hBar_->setSliderPosition(hPos);
    updating_ = false;
}

void CScrollDialog::OnVScroll(ScrollRequest request, int thumb)
{
    const int step = VerticalScrollStep(request, thumb, vPos, vMax, vExcess);
    if (step != 0) {
        vPos += step;
        ScrollContents(0, -SCROLL_UNIT_Y * step);
    }
    updating_ = true;
    vBar_->setSliderPosition(vPos);
    updating_ = false;
}

void CScrollDialog::barAction(QScrollBar* bar, int action)
{
    if (updating_)
        return;
    ScrollRequest request;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: request = ScrollRequest::LineForward; break;
    case QAbstractSlider::SliderSingleStepSub: request = ScrollRequest::LineBack; break;
    case QAbstractSlider::SliderPageStepAdd: request = ScrollRequest::PageForward; break;
    case QAbstractSlider::SliderPageStepSub: request = ScrollRequest::PageBack; break;
    case QAbstractSlider::SliderToMinimum: request = ScrollRequest::ToStart; break;
    case QAbstractSlider::SliderToMaximum: request = ScrollRequest::ToEnd; break;
    case QAbstractSlider::SliderMove: request = ScrollRequest::ThumbTrack; break;
    default: request = ScrollRequest::EndScroll; break;
    }
    // The dialog keeps the position; the bar only shows it.
    if (bar == hBar_)
        OnHScroll(request, bar->sliderPosition());
    else
        OnVScroll(request, bar->sliderPosition());
}

void CScrollDialog::resizeEvent(QResizeEvent* event)
{
    kxp::Dialog::resizeEvent(event);
    if (ready == 1) {
        ResetScroll();
        UpdateScrollBars();
    }
}

void CScrollDialog::changeEvent(QEvent* event)
{
    kxp::Dialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && ready == 1)
        UpdateScrollBars();
}
