// A picture control: draws its bitmap at its own size at the top-left corner
// and leaves every pixel of the transparent colour undrawn.
#ifndef KXP_PICTURE_CONTROL_H
#define KXP_PICTURE_CONTROL_H

#include <QFrame>
#include <QImage>

namespace kxp {

class CPictureEx : public QFrame {
    Q_OBJECT
public:
    explicit CPictureEx(QWidget* parent = nullptr);

    void setBitmap(const QImage& bitmap);
    const QImage& bitmap() const { return bitmap_; }
    // 0xRRGGBB; white unless set.
    void setTransparentColor(QRgb color);
    QRgb transparentColor() const { return transparent_; }
    // A sunken edge around the picture.
    void setSunken(bool sunken);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QImage bitmap_;
    QImage keyed_;
    QRgb transparent_ = 0xFFFFFF;
};

}  // namespace kxp

#endif
