// A colour button and its popup: the button shows its colour beside its
// caption; pressing it opens a popup of 40 colours under a "default" box and
// above a "custom" box that opens the colour dialog (through the modal hook).
//
// Colours are 0x00BBGGRR. The owner hears of the choice through notices:
// with selection tracking on, every colour the pointer rests on is shown on
// the button at once (ColourNotice::SelChange); a click makes it final
// (SelEndOk); leaving the popup otherwise puts the colour back (SelEndCancel).
// A colour set by the program sends no notice.
#ifndef KXP_COLOUR_BUTTON_H
#define KXP_COLOUR_BUTTON_H

#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace kxp {

// Notice numbers as the owner receives them.
enum ColourNotice : int {
    SelChange = 0x7E9,
    DropDown = 0x7EA,
    CloseUp = 0x7EB,
    SelEndOk = 0x7EC,
    SelEndCancel = 0x7ED
};

// The colours of the popup, row by row (8 a row).
constexpr int kColourCells = 40;
uint32_t standardColour(int cell);

class CColorButton;

class CColourPopup : public QWidget {
    Q_OBJECT
public:
    // What a place of the popup chooses.
    enum : int { NoChoice = -3, CustomChoice = -2, DefaultChoice = -1 };

    CColourPopup(CColorButton* owner, uint32_t initial);

    // Where each choice is drawn (popup coordinates).
    QRect cellRect(int cell) const;
    QRect defaultRect() const;
    QRect customRect() const;
    int choiceAt(const QPoint& point) const;
    int hovered() const { return hovered_; }

    // What the pointer and keys do, for tests and the events alike.
    void hover(int choice);
    void choose(int choice);
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish();

    CColorButton* owner_;
    uint32_t initial_;
    int hovered_ = NoChoice;
    bool finished_ = false;
};

class CColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorButton(const std::string& caption = std::string(), QWidget* parent = nullptr);
    ~CColorButton() override;

    uint32_t colour() const { return colour_; }
    void setColour(uint32_t colour);
    uint32_t defaultColour() const { return defaultColour_; }
    void setDefaultColour(uint32_t colour) { defaultColour_ = colour; }
    const std::string& defaultText() const { return defaultText_; }
    void setDefaultText(const std::string& text) { defaultText_ = text; }
    const std::string& customText() const { return customText_; }
    void setCustomText(const std::string& text) { customText_ = text; }
    bool trackSelection() const { return trackSelection_; }
    void setTrackSelection(bool track) { trackSelection_ = track; }

    // The owner's handler of the notices: (notice, colour) -> result.
    void onNotice(std::function<int(int, uint32_t)> handler) { notice_ = std::move(handler); }
    // The result the owner gave to the last notice (1 when none was set).
    int lastResult() const { return lastResult_; }

    // Opens the popup below the button (what a click does); the popup while open.
    void openPopup();
    CColourPopup* popup() const { return popup_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CColourPopup;
    int notify(int notice);
    void popupClosed();

    uint32_t colour_ = 0;
    uint32_t defaultColour_ = 0;
    std::string defaultText_;
    std::string customText_;
    bool trackSelection_ = false;
    std::function<int(int, uint32_t)> notice_;
    int lastResult_ = 1;
    CColourPopup* popup_ = nullptr;
};

// The workstation's colour behind documents (a mid grey), as 0x00BBGGRR.
uint32_t applicationWorkspaceColour();

}  // namespace kxp

#endif
