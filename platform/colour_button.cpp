/*
 * Lets a user pick a colour from a popup grid under a button and reports the stages to a handler.
 * A click opens the popup with the button's current colour as its starting point. Pointer and keys
 * both go through hover(), which may preview a colour on the button, and through choose() or
 * cancel(), which settle it. Notices carry whatever colour the button holds when they are sent, so
 * the order of setColour() and notify() matters. finished_ lets only the first ending count, and
 * finish() then detaches the popup from the button and closes it.
 */
#include "colour_button.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>

#include <algorithm>

#include "bgr_colour.h"
#include "modal.h"

namespace kxp {
namespace {

constexpr int kCellSize = 18;
constexpr int kColumns = 8;
constexpr int kMargin = 4;
constexpr int kBoxHeight = 22;

// 0x00BBGGRR, eight to a row: darks, mids, brights, lights, pales.
const uint32_t kStandard[kColourCells] = {
    0x000000, 0x003399, 0x003333, 0x003300, 0x663300, 0x800000, 0x993333, 0x333333,
    0x000080, 0x0066FF, 0x008080, 0x008000, 0x808000, 0xFF0000, 0x996666, 0x808080,
    0x0000FF, 0x0099FF, 0x00CC99, 0x669933, 0xCCCC33, 0xFF6633, 0x800080, 0x999999,
    0xFF00FF, 0x00CCFF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFCC00, 0x663399, 0xC0C0C0,
    0xCC99FF, 0x99CCFF, 0x99FFFF, 0xCCFFCC, 0xFFFFCC, 0xFFCC99, 0xFF99CC, 0xFFFFFF};

}  // namespace

uint32_t standardColour(int cell)
{
    return 0 <= cell && cell < kColourCells ? kStandard[cell] : 0;
}

uint32_t applicationWorkspaceColour()
{
    const QColor c = QApplication::palette().color(QPalette::Mid);
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// --- popup -------------------------------------------------------------------

CColourPopup::CColourPopup(CColorButton* owner, uint32_t initial)
    : QWidget(owner, Qt::Popup), owner_(owner), initial_(initial)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // Comes to 152 by 150 pixels: 8 columns of 18 plus two margins, and 5 rows of 18 plus two
    // boxes of 22 and four margins. Both boxes keep their room even when their text is empty.
    setFixedSize(2 * kMargin + kColumns * kCellSize,
                 2 * kMargin + 2 * (kBoxHeight + kMargin) + (kColourCells / kColumns) * kCellSize);
}

QRect CColourPopup::defaultRect() const
{
    return QRect(kMargin, kMargin, kColumns * kCellSize, kBoxHeight);
}

QRect CColourPopup::cellRect(int cell) const
{
    if (cell < 0 || cell >= kColourCells)
        return {};
    return QRect(kMargin + (cell % kColumns) * kCellSize, 2 * kMargin + kBoxHeight + (cell / kColumns) * kCellSize,
                 kCellSize, kCellSize);
}

QRect CColourPopup::customRect() const
{
    return QRect(kMargin, 3 * kMargin + kBoxHeight + (kColourCells / kColumns) * kCellSize, kColumns * kCellSize,
                 kBoxHeight);
}

int CColourPopup::choiceAt(const QPoint& point) const
{
    // A box without text is not drawn and cannot be picked with the pointer; such a box and the
    // margins end up as NoChoice.
    if (defaultRect().contains(point) && !owner_->defaultText().empty())
        return DefaultChoice;
    if (customRect().contains(point) && !owner_->customText().empty())
        return CustomChoice;
    for (int cell = 0; cell < kColourCells; ++cell)
        if (cellRect(cell).contains(point))
            return cell;
    return NoChoice;
}

void CColourPopup::hover(int choice)
{
    if (finished_ || choice == hovered_)
        return;
    hovered_ = choice;
    update();
    if (!owner_->trackSelection())
        return;
    // Resting on a colour shows it on the button at once; elsewhere the
    // button goes back to the colour it had.
    uint32_t shown = initial_;
    // The table is indexed unchecked, so callers must keep choice below kColourCells, as
    // choiceAt() and the key handler do.
    if (choice >= 0)
        shown = kStandard[choice];
    else if (choice == DefaultChoice)
        shown = owner_->defaultColour();
    // Moving between places that show the same colour, such as the custom box and a margin, sends
    // no second SelChange.
    if (shown != owner_->colour()) {
        owner_->setColour(shown);
        owner_->notify(SelChange);
    }
}

void CColourPopup::choose(int choice)
{
    if (finished_)
        return;
    if (choice == NoChoice)
        return cancel();
    // Set before hide() and the dialog, so that a close event arriving meanwhile does not run
    // cancel() as well.
    finished_ = true;
    QPointer<CColorButton> owner = owner_;
    hide();
    uint32_t chosen = 0;
    bool accepted = true;
    if (choice >= 0) {
        chosen = kStandard[choice];
    } else if (choice == DefaultChoice) {
        chosen = owner->defaultColour();
    } else {
        ColourDialogRequest request;
        request.initial = initial_;
        const ColourDialogAnswer answer = colourDialog(request, owner);
        accepted = answer.accepted;
        chosen = answer.colour & 0x00FFFFFFu;
    }
    // The button may have been destroyed while the dialog was up. This popup is its child and
    // would be gone too, so return without touching any member.
    if (!owner)
        return;
    // CloseUp goes out before the colour is set, so it carries what the button showed until now:
    // the last preview when tracking, otherwise the old colour. The notice after it carries the
    // settled one.
    owner->notify(CloseUp);
    if (accepted) {
        owner->setColour(chosen);
        owner->notify(SelEndOk);
    } else {
        owner->setColour(initial_);
        owner->notify(SelEndCancel);
    }
    finish();
}

void CColourPopup::cancel()
{
    if (finished_)
        return;
    finished_ = true;
    hide();
    // Here the colour is restored first, so both notices carry it, unlike in choose().
    owner_->setColour(initial_);
    owner_->notify(CloseUp);
    owner_->notify(SelEndCancel);
    finish();
}

void CColourPopup::finish()
{
    // Runs after the closing notices, so while a handler answers them popup() is still set and
    // openPopup() does nothing.
    owner_->popupClosed();
    close();
}

void CColourPopup::closeEvent(QCloseEvent* event)
{
    // Clicking outside the popup closes it: that is a cancel.
    if (!finished_)
        cancel();
    event->accept();
}

void CColourPopup::mouseMoveEvent(QMouseEvent* event)
{
    hover(choiceAt(event->position().toPoint()));
}

void CColourPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // A release outside cancels, while one on a margin or an empty box is ignored and leaves the
    // popup open.
    if (!rect().contains(p))
        return cancel();
    const int choice = choiceAt(p);
    if (choice != NoChoice)
        choose(choice);
}

void CColourPopup::keyPressEvent(QKeyEvent* event)
{
    int next = hovered_;
    switch (event->key()) {
    case Qt::Key_Escape: return cancel();
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // With nothing hovered this passes NoChoice, which choose() turns into a cancel.
    case Qt::Key_Space: return choose(hovered_);
    case Qt::Key_Right: next = hovered_ < 0 ? 0 : std::min(hovered_ + 1, kColourCells - 1); break;
    case Qt::Key_Left: next = hovered_ <= 0 ? 0 : hovered_ - 1; break;
    case Qt::Key_Down:
        // From cell 30 this goes to 38; from cell 35 the sum 43 is past the grid, so the custom
        // box comes next.
        next = hovered_ == DefaultChoice || hovered_ == NoChoice ? 0
               : hovered_ >= 0 && hovered_ + kColumns < kColourCells ? hovered_ + kColumns
                                                                    : CustomChoice;
        break;
    case Qt::Key_Up:
        // From the custom box this enters the last row at cell 32; from cell 10 it goes to 2, and
        // from cell 5 to the default box.
        next = hovered_ == CustomChoice ? kColourCells - kColumns
               : hovered_ >= kColumns   ? hovered_ - kColumns
                                        : DefaultChoice;
        break;
    default: return QWidget::keyPressEvent(event);
    }
    hover(next);
}

void CColourPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    auto box = [&](const QRect& r, const std::string& text, int choice) {
        if (text.empty())
            return;
        p.setPen(hovered_ == choice ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(text));
    };
    box(defaultRect(), owner_->defaultText(), DefaultChoice);
    box(customRect(), owner_->customText(), CustomChoice);
    for (int cell = 0; cell < kColourCells; ++cell) {
        const QRect r = cellRect(cell);
        // Until something is hovered, the frame marks the starting colour if the grid has it.
        if (hovered_ == cell || (hovered_ == NoChoice && kStandard[cell] == initial_)) {
            p.setPen(pal.color(QPalette::Highlight));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.fillRect(r.adjusted(3, 3, -3, -3), qtColour(kStandard[cell]));
        p.setPen(pal.color(QPalette::Shadow));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

// --- button ------------------------------------------------------------------

CColorButton::CColorButton(const std::string& caption, QWidget* parent)
    : QPushButton(QString::fromStdString(caption), parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { openPopup(); });
}

CColorButton::~CColorButton() = default;

void CColorButton::setColour(uint32_t colour)
{
    colour_ = colour & 0x00FFFFFFu;
    update();
}

int CColorButton::notify(int notice)
{
    // The colour is read at this moment, so a caller sets it first when the notice should carry
    // it. Without a handler the result is 1.
    lastResult_ = notice_ ? notice_(notice, colour_) : 1;
    return lastResult_;
}

void CColorButton::openPopup()
{
    if (popup_ || !isEnabled())
        return;
    // The popup keeps the colour of this moment as the one a cancel restores. The pointer is
    // stored before DropDown goes out, so the handler can already reach the popup.
    popup_ = new CColourPopup(this, colour_);
    notify(DropDown);
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    popup_->setFocus(Qt::PopupFocusReason);
}

void CColorButton::popupClosed()
{
    popup_ = nullptr;
}

void CColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter p(this);
    // The colour as a swatch on the left, a drop arrow on the right.
    const int side = std::max(6, height() - 10);
    const QRect swatch(6, (height() - side) / 2, side, side);
    p.fillRect(swatch, isEnabled() ? qtColour(colour_) : palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    const int ax = width() - 12;
    const int ay = height() / 2 - 2;
    const QPoint arrow[3] = {QPoint(ax, ay), QPoint(ax + 7, ay), QPoint(ax + 3, ay + 4)};
    p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.setPen(Qt::NoPen);
    p.drawPolygon(arrow, 3);
}

}  // namespace kxp
