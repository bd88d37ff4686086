// zoom_dlg.h - the magnifier of a camera image view.
#ifndef KX_ZOOM_DLG_H
#define KX_ZOOM_DLG_H

#include <QImage>
#include <QWidget>

// The magnifier: a borderless 100 x 100 popup of the main window that shows
// the stretched pixels around one vertex of its image view. Arrow keys typed
// while it has the focus nudge in its view; Enter and Esc do nothing.
class CZoomDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 100;

    CZoomDlg(QWidget* view, QWidget* owner);

    // Keys the magnifier and its view take themselves: Enter and Esc, which
    // must not close the main dialog, and the arrows, which nudge in the view.
    static bool IsEnterOrEscape(int key);
    static bool IsArrow(int key);

    // The pixels to show (already 100 x 100).
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    QWidget* View() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* view_;
    QImage picture_;
};

#endif
