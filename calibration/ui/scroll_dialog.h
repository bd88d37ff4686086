/*
 * scroll_dialog.h - a dialog that can be resized and scrolled: when the
 * window is smaller than the area its contents need, scroll bars appear and
 * move the contents in units of 8 pixels across and 4 down; when everything
 * fits, a size grip sits in the bottom-right corner.
 */
#ifndef KX_SCROLL_DIALOG_H
#define KX_SCROLL_DIALOG_H

#include <QRect>
#include <QSizeGrip>

#include <string>

#include "dialog.h"
#include "scroll_units.h"

class QScrollBar;

/* The size grip: dragging it resizes the window by its bottom-right corner. */
class CGripper : public QSizeGrip {
    Q_OBJECT
public:
    explicit CGripper(QWidget* parent);
};

constexpr int IDC_GRIPPER = 59936;

class CScrollDialog : public kxp::Dialog {
    Q_OBJECT
public:
    CScrollDialog(const std::string& caption, int widthDu, int heightDu, QWidget* parent = nullptr);

    /* The contents need at least width x height pixels of client area. */
    void SetScrollSize(int width, int height);

    /* The client area without the scroll bars shown, in client coordinates. */
    QRect clientRect() const;

    int hExcess = 0;
    int vExcess = 0;
    int vMax = 0;
    int hMax = 0;
    int vPos = 0;
    int hPos = 0;
    QRect neededArea;
    int ready = 0;

    QScrollBar* horizontalBar() const { return hBar_; }
    QScrollBar* verticalBar() const { return vBar_; }
    CGripper* gripper() const { return gripper_; }

    /* Scroll-bar requests as the bars send them. */
    void OnHScroll(ScrollRequest request, int thumb);
    void OnVScroll(ScrollRequest request, int thumb);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ScrollContents(int dx, int dy);
    void ResetScroll();
    void UpdateScrollBars();
    void placeBars();
    void barAction(QScrollBar* bar, int action);

    QScrollBar* hBar_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    CGripper* gripper_ = nullptr;
    bool updating_ = false;
};

#endif
