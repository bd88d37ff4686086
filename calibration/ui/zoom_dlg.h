// zoom_dlg.h - the magnifier of a camera image view.
#ifndef KX_ZOOM_DLG_H
#define KX_ZOOM_DLG_H

#include <QImage>
#include <QWidget>

class CImageViewDlg;

// The magnifier: a borderless 100 x 100 popup of the main window that shows
// the stretched pixels around one vertex of its image view. Arrow keys typed
// while it has the focus nudge in its view; Enter and Esc do nothing.
class CZoomDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 100;

    CZoomDlg(CImageViewDlg* view, QWidget* owner);

    // The pixels to show (already 100 x 100).
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    CImageViewDlg* View() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CImageViewDlg* view_;
    QImage picture_;
};

#endif
