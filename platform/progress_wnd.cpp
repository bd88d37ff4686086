/*
 * Shows a text line and a bar while the calling code keeps the user-interface thread busy.
 * Changing the text or the position of a visible window forces a repaint, so progress appears
 * without returning to the event loop. The first Show picks a place and sets placed_; from then on
 * Hide and the destructor write the current place to QSettings, where the next window finds it.
 */
#include "progress_wnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace kxp {

namespace {

const char* const kGroup = "Settings";
const char* const kX = "X";
const char* const kY = "Y";

}  // namespace

CProgressWnd::CProgressWnd(QWidget* parent, const std::string& title)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setMinimumWidth(320);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    adjustSize();
}

CProgressWnd::~CProgressWnd()
{
    // A window that was never shown has no place of its own and must not overwrite the kept one.
    if (placed_)
        SavePosition();
}

void CProgressWnd::SetText(const std::string& text)
{
    text_->setText(QString::fromStdString(text));
    Pump();
}

std::string CProgressWnd::Text() const
{
    return text_->text().toStdString();
}

int CProgressWnd::SetPos(int position)
{
    const int previous = position_;
    position_ = position < 0 ? 0 : (position > 100 ? 100 : position);
    bar_->setValue(position_);
    Pump();
    return previous;
}

bool CProgressWnd::KeptPosition(QPoint* at)
{
    QSettings settings;
    settings.beginGroup(kGroup);
    // Both entries must exist and convert to integers; otherwise the caller's point is left
    // untouched.
    if (!settings.contains(kX) || !settings.contains(kY))
        return false;
    bool okX = false, okY = false;
    const int x = settings.value(kX).toInt(&okX);
    const int y = settings.value(kY).toInt(&okY);
    if (!okX || !okY)
        return false;
    if (at)
        *at = QPoint(x, y);
    return true;
}

void CProgressWnd::Show()
{
    if (!placed_) {
        // Probing 8 pixels inside the corner tolerates a slight overhang: a window kept at (-5,
        // -5) tests (3, 3), still on a screen that starts at (0, 0).
        QPoint kept;
        // A kept place off every screen (the screens changed) would hide the
        // window; it then starts over the middle again.
        if (KeptPosition(&kept) && QGuiApplication::screenAt(kept + QPoint(8, 8))) {
            move(kept);
        } else {
            QRect area(0, 0, 800, 600);
            if (parentWidget() && parentWidget()->isVisible())
                area = parentWidget()->frameGeometry();
            else if (QScreen* screen = QGuiApplication::primaryScreen())
                area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        placed_ = true;
    }
    show();
    Pump();
}

void CProgressWnd::Hide()
{
    if (placed_)
        SavePosition();
    hide();
}

void CProgressWnd::SavePosition() const
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(kX, pos().x());
    settings.setValue(kY, pos().y());
}

void CProgressWnd::Pump()
{
    if (!isVisible())
        return;
    repaint();
    // User input stays queued, so a click or key cannot start another command in the middle of the
    // running one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kxp
