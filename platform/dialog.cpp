/*
 * Builds dialogs in code, with controls placed in dialog units and found again by number. The
 * constructor measures the font first, because duToPixels() turns all later positions into pixels
 * with that measure. The functions that add controls pass them through addControl(), which
 * parents, places and registers them, and then connect their signals to lambdas that look the
 * handler up by id when the signal arrives, so handlers may be set before or after the control.
 * Menu items and buttons share one table of command handlers. Bindings run in the order they were
 * added, and an event filter lets the dialog take Enter before a control does.
 */
#include "dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "modal.h"

namespace kxp {
namespace {

// A drop-down list that says when its list is about to open: the box has no
// signal for that, and a list filled then must be filled before it is laid
// out.
class DropDownList : public QComboBox {
public:
    std::function<void()> beforeDropDown;

    // Mouse and keyboard both open the list through this virtual function, so one hook covers
    // them. The hook runs first because the base class sizes the popup from the items present at
    // that moment.
    void showPopup() override
    {
        if (beforeDropDown)
            beforeDropDown();
        QComboBox::showPopup();
    }
};

// A push button whose keyboard focus shows also when it is the default
// button: some styles (Fusion) draw the default button as they draw a
// focused one, so Tab could land on it unseen.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        // A focused button that is not the default is left to the style; the extra frame is for
        // the combination of the two, and is drawn after the base painting so that it lies on top.
        if (!hasFocus() || !isDefault())
            return;
        QStyleOptionButton button;
        initStyleOption(&button);
        QStyleOptionFocusRect focus;
        // Copies the part both option types share, such as state, palette and direction. The
        // rectangle is replaced next, as the frame goes inside the button and not around its whole
        // area.
        focus.QStyleOption::operator=(button);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
        focus.backgroundColor = palette().color(QPalette::Button);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
};

}  // namespace

Dialog::Dialog(const std::string& caption, int widthDu, int heightDu, QWidget* parent, int fontPointSize)
    : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(caption));
    // The font has to be set before it is measured below; a later change would not alter the base
    // units.
    if (fontPointSize > 0) {
        QFont dialogFont = font();
        dialogFont.setPointSize(fontPointSize);
        setFont(dialogFont);
    }
    const QFontMetrics metrics(font());
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters' width divided by 26 is twice the average, so adding 1 and halving rounds to
    // the nearest pixel. A width of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
    baseUnits_ = QSize((alphabet / 26 + 1) / 2, metrics.height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    // Keeps the menu inside the window on platforms that would move it to a system-wide bar. It
    // stays hidden until addMenu() is first called.
    menuBar_->setNativeMenuBar(false);
    menuBar_->hide();
    layout->setMenuBar(menuBar_);
    client_ = new QWidget(this);
    const QRect size = duToPixels(0, 0, widthDu, heightDu);
    client_->setFixedSize(size.size());
    layout->addWidget(client_);
    // Ties the window to its size hint, so a menu bar that appears makes the window taller instead
    // of taking room from the client area.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void Dialog::makeResizable()
{
    // Must be read while the client area still has its fixed size; once the limits are lifted, the
    // layout no longer knows the size the dialog was built with.
    const QSize current = sizeHint();
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The fixed-size constraint also left its limits on the window itself, so they are lifted here
    // too, after the constraint is gone and cannot set them again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(current);
}

QRect Dialog::duToPixels(int x, int y, int w, int h) const
{
    const int bx = baseUnits_.width();
    const int by = baseUnits_.height();
    // Edges are converted, not widths, so that neighbouring rectangles meet despite the rounding.
    // With a base width of 7, x = 1 and w = 1 give left 1 and right 3, and a neighbour at x = 2
    // starts at 3; converting the width alone would give 1 and leave a gap.
    const int left = x * bx / 4;
    const int top = y * by / 8;
    const int right = (x + w) * bx / 4;
    const int bottom = (y + h) * by / 8;
    return QRect(left, top, right - left, bottom - top);
}

QWidget* Dialog::addControl(int id, QWidget* control, int x, int y, int w, int h)
{
    // The client area now owns the control, and coordinates are relative to it. Changing the
    // parent hides a widget, hence the show() below.
    control->setParent(client_);
    control->setGeometry(duToPixels(x, y, w, h));
    control->show();
    // A second control with the same id replaces the first in the table, though both stay on the
    // dialog. The table holds plain pointers, so a registered control has to live as long as it
    // may be looked up.
    if (id > 0)
        items_[id] = control;
    // Enter is looked at before the control sees it (onEnterKey).
    control->installEventFilter(this);
    // Covers controls made of several widgets, where an inner one has the focus. Children created
    // after this call get no filter.
    for (QWidget* child : control->findChildren<QWidget*>())
        child->installEventFilter(this);
    return control;
}

QLabel* Dialog::addLabel(int id, const std::string& text, int x, int y, int w, int h)
{
    auto* label = new QLabel(QString::fromStdString(text));
    addControl(id, label, x, y, w, h);
    // Fonts differ in width from the ones dialog units were measured with;
    // a label takes the room its text needs rather than clipping it.
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width())
        label->resize(needed.width(), label->height());
    return label;
}

QGroupBox* Dialog::addGroupBox(int id, const std::string& text, int x, int y, int w, int h)
{
    auto* box = new QGroupBox(QString::fromStdString(text));
    addControl(id, box, x, y, w, h);
    // Controls inside the frame are its siblings, not its children; lowering the box keeps it from
    // covering them and catching their clicks, even when it is added last.
    box->lower();
    return box;
}

QComboBox* Dialog::addDropDownList(int id, int x, int y, int w, int h)
{
    auto* combo = new DropDownList;
    combo->setEditable(false);
    combo->beforeDropDown = [this, id] {
        auto handler = dropDownHandlers_.find(id);
        if (handler != dropDownHandlers_.end())
            handler->second();
    };
    addControl(id, combo, x, y, w, h);
    // A drop-down list's height in dialog units is its closed height; let
    // the box take the height its style needs around the same centre.
    QRect rect = combo->geometry();
    const int needed = std::max(rect.height(), combo->sizeHint().height());
    // The top is moved first because setTop() leaves the bottom where it is, and setHeight() then
    // fixes the bottom from the new top. A box at 10 with height 14 has its centre at 16; if 22 is
    // needed, it runs from 5 to 26.
    rect.setTop(rect.center().y() - needed / 2);
    rect.setHeight(needed);
    combo->setGeometry(rect);
    // Qt emits activated for a user's choice and not for setCurrentIndex(), which keeps selections
    // made by the program from running the handler.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id](int) {
        auto handler = selChangeHandlers_.find(id);
        if (handler != selChangeHandlers_.end())
            handler->second();
    });
    return combo;
}

QLineEdit* Dialog::addEdit(int id, int x, int y, int w, int h, bool readOnly)
{
    auto* edit = new QLineEdit;
    edit->setReadOnly(readOnly);
    addControl(id, edit, x, y, w, h);
    connect(edit, &QLineEdit::textChanged, this, [this, id] {
        auto handler = textChangeHandlers_.find(id);
        if (handler != textChangeHandlers_.end())
            handler->second();
    });
    return edit;
}

QCheckBox* Dialog::addCheckBox(int id, const std::string& text, int x, int y, int w, int h)
{
    auto* box = new QCheckBox(QString::fromStdString(text));
    addControl(id, box, x, y, w, h);
    // Uses clicked and not toggled, so bindCheck() can set the state without running the command.
    connect(box, &QCheckBox::clicked, this, [this, id] { dispatch(id); });
    return box;
}

QPushButton* Dialog::addButton(int id, const std::string& text, int x, int y, int w, int h)
{
    auto* button = new PushButton(QString::fromStdString(text));
    addControl(id, button, x, y, w, h);
    // Button 1 goes through accept(), which closes the dialog when command 1 has no handler. Other
    // buttons go to dispatch(), where a missing handler means that nothing happens.
    if (id == 1) {
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this] { accept(); });
    } else {
        connect(button, &QPushButton::clicked, this, [this, id] { dispatch(id); });
    }
    return button;
}

QWidget* Dialog::item(int id) const
{
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}

int Dialog::idOf(const QWidget* control) const
{
    for (const auto& [id, widget] : items_)
        if (widget == control)
            return id;
    // Zero cannot be mistaken for a control, because addControl() registers positive ids only.
    return 0;
}

// Picks the setter by the widget's type. An unknown id gives a null widget, which fails each cast,
// so the call does nothing; the same holds for check boxes and drop-down lists.
void Dialog::setItemText(int id, const std::string& text)
{
    QWidget* widget = item(id);
    const QString value = QString::fromStdString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(value);
}

// Also reads a drop-down list's current text, which setItemText() does not set. An empty result
// may mean an empty text, no selection, an unknown id or an unsupported kind of control.
std::string Dialog::itemText(int id) const
{
    QWidget* widget = item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title().toStdString();
    return {};
}

void Dialog::enableItem(int id, bool enable)
{
    if (QWidget* widget = item(id))
        widget->setEnabled(enable);
}

bool Dialog::itemEnabled(int id) const
{
    QWidget* widget = item(id);
    return widget && widget->isEnabled();
}

void Dialog::showItem(int id, bool show)
{
    if (QWidget* widget = item(id))
        widget->setVisible(show);
}

void Dialog::comboReset(int id)
{
    if (auto* combo = itemAs<QComboBox>(id))
        combo->clear();
}

void Dialog::comboAdd(int id, const std::string& text)
{
    if (auto* combo = itemAs<QComboBox>(id)) {
        combo->addItem(QString::fromStdString(text));
        // Adding to an empty box must not select the new item.
        if (combo->count() == 1)
            combo->setCurrentIndex(-1);
    }
}

void Dialog::comboSetSel(int id, int index)
{
    if (auto* combo = itemAs<QComboBox>(id))
        combo->setCurrentIndex(0 <= index && index < combo->count() ? index : -1);
}

int Dialog::comboSel(int id) const
{
    auto* combo = itemAs<QComboBox>(id);
    return combo ? combo->currentIndex() : -1;
}

int Dialog::comboCount(int id) const
{
    auto* combo = itemAs<QComboBox>(id);
    return combo ? combo->count() : 0;
}

std::string Dialog::comboItemText(int id, int index) const
{
    auto* combo = itemAs<QComboBox>(id);
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return combo->itemText(index).toStdString();
}

// Setting the index emits no activated signal, so it is emitted by hand to reach the handler
// connected in addDropDownList(). The index is set first, so the handler already reads the new
// selection.
void Dialog::comboPick(int id, int index)
{
    auto* combo = itemAs<QComboBox>(id);
    if (!combo || !combo->isEnabled() || index < 0 || index >= combo->count())
        return;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void Dialog::bindText(int id, std::string* member, int maxChars)
{
    // Call setDigitsOnly() before this: its mark is read here to choose the pattern, and a later
    // call would replace this validator with one that has no length limit. A limit of 5 on a
    // marked edit gives [0-9]{0,5}.
    if (maxChars > 0) {
        if (auto* edit = itemAs<QLineEdit>(id)) {
            // The limit applies to typing only; text set by the program is
            // shown whole, and the check on reading catches it.
            const QString pattern = edit->property("kxDigitsOnly").toBool()
                                        ? QStringLiteral("[0-9]{0,%1}").arg(maxChars)
                                        : QStringLiteral(".{0,%1}").arg(maxChars);
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        }
    }
    // The lambdas keep the pointer, so the member must stay alive for as long as updateData() may
    // be called. This goes for the other bind functions too.
    bindings_.push_back({id, [this, id, member] { setItemText(id, *member); },
                         [this, id, member, maxChars] {
                             // The member takes the text before the length is checked, so after a
                             // refusal it holds the overlong text. bindInt() writes its member
                             // after the checks instead.
                             const std::string text = itemText(id);
                             *member = text;
                             // Length is counted in UTF-16 units, as the validator does, and not
                             // in the bytes of the std::string; an accented letter that takes two
                             // bytes there can count as one.
                             if (maxChars > 0 && QString::fromStdString(text).size() > maxChars) {
                                 refuse(id, "Enter no more than " + std::to_string(maxChars) + " characters.");
                                 return false;
                             }
                             return true;
                         }});
}

void Dialog::bindInt(int id, int32_t* member, int32_t minimum, int32_t maximum)
{
    bindings_.push_back({id, [this, id, member] { setItemText(id, std::to_string(*member)); },
                         [this, id, member, minimum, maximum] {
                             bool ok = false;
                             // Parsing in 64 bits lets a number just outside 32 bits reach the
                             // range check: 3000000000 is refused with the message that names the
                             // limits. An empty text, or a number too large even for 64 bits,
                             // fails the parse and gets the plain message.
                             const qlonglong value =
                                 QString::fromStdString(itemText(id)).trimmed().toLongLong(&ok, 10);
                             if (!ok) {
                                 refuse(id, "Please enter an integer.");
                                 return false;
                             }
                             if (value < minimum || value > maximum) {
                                 refuse(id, "Please enter an integer between " + std::to_string(minimum) +
                                                " and " + std::to_string(maximum) + ".");
                                 return false;
                             }
                             *member = static_cast<int32_t>(value);
                             return true;
                         }});
}

void Dialog::bindCheck(int id, bool* member)
{
    bindings_.push_back({id,
                         [this, id, member] {
                             if (auto* box = itemAs<QCheckBox>(id))
                                 box->setChecked(*member);
                         },
                         [this, id, member] {
                             if (auto* box = itemAs<QCheckBox>(id))
                                 *member = box->isChecked();
                             return true;
                         }});
}

void Dialog::bindComboIndex(int id, int* member)
{
    // Fill the list before showing the member: an index without an item shows as no selection, and
    // reading it back then stores -1. A member of 5 with three items comes back as -1.
    bindings_.push_back({id, [this, id, member] { comboSetSel(id, *member); },
                         [this, id, member] {
                             *member = comboSel(id);
                             return true;
                         }});
}

void Dialog::refuse(int id, const std::string& message)
{
    messageBox(message, applicationCaption(), MsgIcon::Warning, MsgButtons::Ok, false, this);
    // Focus is set after the message, so that the user returns to the control that was refused.
    if (QWidget* widget = item(id))
        widget->setFocus();
}

bool Dialog::updateData(bool saveAndValidate)
{
    // Stops at the first refusal without undoing earlier bindings: with A, B and C bound, a
    // refused B leaves A's member updated and C's untouched. Showing a value can run text change
    // handlers inside this loop, so such a handler must not add bindings, which could move the
    // vector being walked.
    for (const Binding& binding : bindings_) {
        if (!saveAndValidate)
            binding.show();
        else if (!binding.take())
            return false;
    }
    return true;
}

QMenu* Dialog::addMenu(const std::string& title)
{
    menuBar_->show();
    return menuBar_->addMenu(QString::fromStdString(title));
}

QMenu* Dialog::addSubmenu(QMenu* menu, const std::string& title)
{
    return menu->addMenu(QString::fromStdString(title));
}

QAction* Dialog::addCommand(QMenu* menu, const std::string& text, int commandId)
{
    QAction* action = menu->addAction(QString::fromStdString(text));
    // A menu item and a button may carry the same number; both then run the one handler stored for
    // it.
    commands_[commandId] = action;
    connect(action, &QAction::triggered, this, [this, commandId] { dispatch(commandId); });
    return action;
}

void Dialog::addSeparator(QMenu* menu)
{
    menu->addSeparator();
}

QAction* Dialog::command(int commandId) const
{
    auto found = commands_.find(commandId);
    return found == commands_.end() ? nullptr : found->second;
}

void Dialog::enableCommand(int commandId, bool enable)
{
    if (QAction* action = command(commandId))
        action->setEnabled(enable);
}

bool Dialog::commandEnabled(int commandId) const
{
    // A menu item takes precedence over a control with the same number. A number known to neither
    // counts as disabled.
    if (QAction* action = command(commandId))
        return action->isEnabled();
    QWidget* widget = item(commandId);
    return widget && widget->isEnabled();
}

bool Dialog::triggerCommand(int commandId)
{
    if (!commandEnabled(commandId))
        return false;
    // Command 1 takes the same path as the OK button, including closing the dialog when it has no
    // handler.
    if (commandId == 1)
        accept();
    else
        dispatch(commandId);
    return true;
}

void Dialog::onCommand(int commandId, std::function<void()> handler)
{
    // Replaces an earlier handler for the same command. An empty function does not remove it: the
    // entry would still be found, and calling it throws.
    commandHandlers_[commandId] = std::move(handler);
}

void Dialog::onSelChange(int id, std::function<void()> handler)
{
    selChangeHandlers_[id] = std::move(handler);
}

void Dialog::onDropDown(int id, std::function<void()> handler)
{
    dropDownHandlers_[id] = std::move(handler);
}

void Dialog::onTextChange(int id, std::function<void()> handler)
{
    textChangeHandlers_[id] = std::move(handler);
}

void Dialog::onEnterKey(std::function<void(int)> handler)
{
    enterHandler_ = std::move(handler);
}

bool Dialog::takeEnter(QKeyEvent* event)
{
    // Without an Enter handler the key is left alone, so the usual default button behaviour
    // applies. Both the main and the keypad Enter count.
    if (!enterHandler_ || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    // The id of the focused control, or of the registered control it is part of.
    int id = 0;
    // Climbs from the focused widget to the nearest registered one. For an inner edit of a control
    // registered as 12, the edit gives 0 and its parent gives 12. Reaching the dialog leaves the
    // id at 0.
    for (QWidget* w = focusWidget(); w && w != this && id == 0; w = w->parentWidget())
        id = idOf(w);
    event->accept();
    enterHandler_(id);
    return true;
}

bool Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // A dialog placed inside this one keeps its own keys.
        QObject* owner = watched;
        // Stops at the nearest dialog above the watched object. If that is a nested one, owner
        // differs from this and the key is passed on, even though the outer dialog's filter saw it
        // first.
        while (owner && owner != this && !qobject_cast<Dialog*>(owner))
            owner = owner->parent();
        // Returning true keeps the key from the control, so an edit or a button does not act on it
        // as well.
        if (owner == this && takeEnter(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    // Reached when the dialog itself has the focus or a control let the key pass. Keys that are
    // not taken go to QDialog, which handles Escape and the default button.
    if (!takeEnter(event))
        QDialog::keyPressEvent(event);
}

void Dialog::dispatch(int commandId)
{
    auto handler = commandHandlers_.find(commandId);
    // The handler is called in place in the map, so it must not replace its own entry while it
    // runs. A command without a handler is ignored.
    if (handler != commandHandlers_.end())
        handler->second();
}

void Dialog::accept()
{
    auto handler = commandHandlers_.find(1);
    if (handler == commandHandlers_.end())
        QDialog::accept();
    else
        handler->second();
}

void Dialog::endDialog(int result)
{
    // Goes straight to QDialog and past the accept() above. A handler of command 1 has to close
    // the dialog this way, because calling accept() would run that same handler again without end.
    QDialog::done(result);
}

void Dialog::setDigitsOnly(int id)
{
    if (auto* edit = itemAs<QLineEdit>(id)) {
        // The mark tells a later bindText() to keep the digits rule when it installs its own
        // validator. Validators check typing, so text set by the program may still contain other
        // characters.
        edit->setProperty("kxDigitsOnly", true);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
}

}  // namespace kxp
