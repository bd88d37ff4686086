// The main dialog's workflow buttons, drawn with the stage pictures.
#ifndef CALIBRATION_KX_BITMAP_BUTTON_H
#define CALIBRATION_KX_BITMAP_BUTTON_H

#include <QAbstractButton>

#include "calibration_controller.h"

namespace calibtool {

// A push button drawn with one of three pictures: pressed while it is down
// or highlighted (the mouse over it), disabled when disabled, else normal.
class CkxBitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CkxBitmapButton(const QString& caption, QWidget* parent = nullptr);
    void LoadBitmaps(const ButtonFaces& faces);
    const ButtonFaces& Faces() const { return faces_; }
    void SetHighlight(bool on);
    bool Highlighted() const { return highlighted_; }
    // The picture number drawn now.
    int ShownPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ButtonFaces faces_;
    bool highlighted_ = false;
};

}  // namespace calibtool

#endif
