// Dialogs whose controls are addressed by numeric id, laid out in dialog
// units, with a menu of numbered commands and data exchange between controls
// and members.
#ifndef KXP_DIALOG_H
#define KXP_DIALOG_H

#include <QDialog>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QAction;
class QPushButton;
class QLabel;
class QGroupBox;
class QCheckBox;
class QKeyEvent;

namespace kxp {

class Dialog : public QDialog {
    Q_OBJECT
public:
    // A dialog of the given client size in dialog units. Dialog units follow
    // the dialog's font: 4 horizontal units are one average character width,
    // 8 vertical units one character height. fontPointSize > 0 sets the
    // dialog's font size first.
    Dialog(const std::string& caption, int widthDu, int heightDu, QWidget* parent = nullptr,
           int fontPointSize = 0);

    // --- controls ---------------------------------------------------------
    // Places a control at a rectangle in dialog units and registers it under
    // its id (ids <= 0 are anonymous: labels, frames).
    QWidget* addControl(int id, QWidget* control, int x, int y, int w, int h);
    QLabel* addLabel(int id, const std::string& text, int x, int y, int w, int h);
    QGroupBox* addGroupBox(int id, const std::string& text, int x, int y, int w, int h);
    QComboBox* addDropDownList(int id, int x, int y, int w, int h);
    QLineEdit* addEdit(int id, int x, int y, int w, int h, bool readOnly = false);
    QPushButton* addButton(int id, const std::string& text, int x, int y, int w, int h);
    QCheckBox* addCheckBox(int id, const std::string& text, int x, int y, int w, int h);

    QWidget* item(int id) const;
    template <class T>
    T* itemAs(int id) const { return qobject_cast<T*>(item(id)); }
    // The id a control was registered under; 0 for an unknown one.
    int idOf(const QWidget* control) const;

    void setItemText(int id, const std::string& text);
    std::string itemText(int id) const;
    void enableItem(int id, bool enable);
    bool itemEnabled(int id) const;
    void showItem(int id, bool show);
    // An edit that takes digits only when typed into.
    void setDigitsOnly(int id);

    // Drop-down lists. A selection of -1 clears the box; an index without an
    // item also leaves it without a selection.
    void comboReset(int id);
    void comboAdd(int id, const std::string& text);
    void comboSetSel(int id, int index);
    int comboSel(int id) const;
    int comboCount(int id) const;
    std::string comboItemText(int id, int index) const;
    // Selects an item as the user would, running its selection handler.
    void comboPick(int id, int index);

    QRect duToPixels(int x, int y, int w, int h) const;
    QSize baseUnits() const { return baseUnits_; }

    // --- data exchange -----------------------------------------------------
    // Binds an edit's text to a member; maxChars > 0 also limits what can be
    // typed and is checked when the member is read back.
    void bindText(int id, std::string* member, int maxChars = 0);
    // An edit showing a signed decimal; reading refuses a text that is not
    // one in [minimum, maximum].
    void bindInt(int id, int32_t* member, int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX);
    // A check box's state.
    void bindCheck(int id, bool* member);
    // A drop-down list's selected index (-1: none).
    void bindComboIndex(int id, int* member);
    // true: controls into members, with the checks; a failed check shows its
    // message, puts the focus on the control and returns false.
    // false: members into controls.
    bool updateData(bool saveAndValidate = true);

    // --- menu and commands -------------------------------------------------
    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* addMenu(const std::string& title);
    QMenu* addSubmenu(QMenu* menu, const std::string& title);
    QAction* addCommand(QMenu* menu, const std::string& text, int command);
    void addSeparator(QMenu* menu);
    QAction* command(int command) const;
    void enableCommand(int command, bool enable);
    bool commandEnabled(int command) const;
    // Runs a command as a menu choice or a button press would; a disabled
    // command does nothing. Returns whether it ran.
    bool triggerCommand(int command);

    // Ends the dialog with a result code.
    void endDialog(int result);

    // Handler of a command: menu item or push button with that id. Command 1
    // is the OK button and the Enter key; its handler ends the dialog itself
    // (endDialog) when it should.
    void onCommand(int command, std::function<void()> handler);
    // Handler of a drop-down list's selection change made by the user; a
    // selection set by the program (comboSetSel, updateData) runs none.
    void onSelChange(int id, std::function<void()> handler);
    // Handler run when a drop-down list is about to open its list, by the
    // mouse or the keyboard, before the list is shown: what it puts into the
    // box is what the list shows.
    void onDropDown(int id, std::function<void()> handler);
    // Handler of a change of an edit's text, whether typed or set by the
    // program (setItemText, updateData); setting the text it already has is
    // no change.
    void onTextChange(int id, std::function<void()> handler);
    // Takes the Enter key for the whole dialog: Enter pressed in any of its
    // controls (or on the dialog itself) goes to the handler with the id of
    // the control that has the focus (0 when it is none of the registered
    // ones) and goes no further: it neither presses a button nor closes the
    // dialog. Without such a handler Enter presses the default button.
    void onEnterKey(std::function<void(int focusedId)> handler);

    // Control ids belong to their dialog: two dialogs may use the same id
    // for different controls, and a dialog placed inside another keeps its
    // controls to itself.

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Button 1 and Enter: runs command 1 when it has a handler, else
    // accepts. Escape and closing the window reject at once.
    void accept() override;

    // The widget the controls sit on; it fills the window below the menu.
    QWidget* clientArea() const { return client_; }
    // Lets the window be resized from its current size: the client area then
    // follows the window instead of fixing its size.
    void makeResizable();

private:
    void dispatch(int command);
    bool takeEnter(QKeyEvent* event);

    // One control bound to one member: showing the member, and taking the
    // control's value back (false, after its message, when it is refused).
    struct Binding {
        int id;
        std::function<void()> show;
        std::function<bool()> take;
    };
    void refuse(int id, const std::string& message);

    QSize baseUnits_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    std::map<int, QWidget*> items_;
    std::map<int, QAction*> commands_;
    std::map<int, std::function<void()>> commandHandlers_;
    std::map<int, std::function<void()>> selChangeHandlers_;
    std::map<int, std::function<void()>> textChangeHandlers_;
    std::map<int, std::function<void()>> dropDownHandlers_;
    std::function<void(int)> enterHandler_;
    std::vector<Binding> bindings_;
};

}  // namespace kxp

#endif
