// A small progress window: a line of text over a bar that runs from 0 to 100,
// shown while a long command works on the user-interface thread. Its place on
// the screen is kept in the profile (group "Settings", entries "X" and "Y")
// so it comes back where the operator left it.
#ifndef KXP_PROGRESS_WND_H
#define KXP_PROGRESS_WND_H

#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace kxp {

class CProgressWnd : public QWidget {
    Q_OBJECT
public:
    explicit CProgressWnd(QWidget* parent = nullptr, const std::string& title = "Progress");
    ~CProgressWnd() override;

    void SetText(const std::string& text);
    std::string Text() const;
    // Clamped to 0..100; returns the previous position. The window repaints
    // at once, since the command that moves it keeps the event loop busy.
    int SetPos(int position);
    int GetPos() const { return position_; }

    // Shows the window at its kept place (or over the middle of its parent,
    // or of the screen, the first time); hiding or closing the window keeps
    // its place in the profile.
    void Show();
    void Hide();

    // The place kept in the profile; false when none is kept.
    static bool KeptPosition(QPoint* at);

private:
    void SavePosition() const;
    void Pump();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    int position_ = 0;
    bool placed_ = false;
};

}  // namespace kxp

#endif
