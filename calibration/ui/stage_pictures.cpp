#include "stage_pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace calibtool {
namespace {

enum class Stage { Waiting, Pressed, Done };

// What tells one button picture from another; the size is not part of it. The caption points at a
// string literal, so nothing has to free it.
struct Face {
    const char* caption;
    int glyph;      // 0 folder, 1 camera, 2 grid, 3 disk, 4 exit
    Stage stage;
};

// Fills the face only when it returns true; for an unlisted number it is left as it was, so the
// result must be checked before the face is read. Save LUT and Exit have no Done picture.
bool faceOf(int picture, Face* face)
{
    switch (picture) {
    case 145: *face = {"Config Load", 0, Stage::Waiting}; return true;
    case 144: *face = {"Config Load", 0, Stage::Pressed}; return true;
    case 163: *face = {"Config Load", 0, Stage::Done}; return true;
    case 149: *face = {"Image Load", 1, Stage::Waiting}; return true;
    case 148: *face = {"Image Load", 1, Stage::Pressed}; return true;
    case 164: *face = {"Image Load", 1, Stage::Done}; return true;
    case 142: *face = {"Apply AVM", 2, Stage::Waiting}; return true;
    case 141: *face = {"Apply AVM", 2, Stage::Pressed}; return true;
    case 162: *face = {"Apply AVM", 2, Stage::Done}; return true;
    case 151: *face = {"Save LUT", 3, Stage::Waiting}; return true;
    case 150: *face = {"Save LUT", 3, Stage::Pressed}; return true;
    case 147: *face = {"Exit", 4, Stage::Waiting}; return true;
    case 146: *face = {"Exit", 4, Stage::Pressed}; return true;
    default: return false;
    }
}

// Draws one glyph as outlines placed by fractions of the rectangle, so the same shapes serve a
// small icon and a large picture. The painter's pen and brush are put back at the end, so each
// case must leave the switch by break, not return.
void drawGlyph(QPainter& p, int glyph, const QRectF& r, const QColor& colour)
{
    p.save();
    // The line grows with the glyph but never gets thinner than 1.5: a width of 30 gives 2.5,
    // while 12 would give 1 and gets 1.5.
    p.setPen(QPen(colour, std::max(1.5, r.width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Callers may come with a fill brush set, as the button face and the icon do; it would turn
    // the closed outlines into solid shapes.
    p.setBrush(Qt::NoBrush);
    const qreal w = r.width(), h = r.height();
    switch (glyph) {
    case 0: {  // a folder with a document
        QPainterPath folder;
        folder.moveTo(r.left(), r.top() + h * 0.25);
        folder.lineTo(r.left() + w * 0.4, r.top() + h * 0.25);
        folder.lineTo(r.left() + w * 0.5, r.top() + h * 0.4);
        folder.lineTo(r.right(), r.top() + h * 0.4);
        folder.lineTo(r.right(), r.bottom());
        folder.lineTo(r.left(), r.bottom());
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case 1: {  // a camera
        p.drawRoundedRect(QRectF(r.left(), r.top() + h * 0.3, w, h * 0.65), w * 0.08, w * 0.08);
        p.drawEllipse(QPointF(r.center().x(), r.top() + h * 0.62), w * 0.2, w * 0.2);
        p.drawLine(QPointF(r.left() + w * 0.3, r.top() + h * 0.3), QPointF(r.left() + w * 0.4, r.top() + h * 0.15));
        p.drawLine(QPointF(r.left() + w * 0.4, r.top() + h * 0.15), QPointF(r.left() + w * 0.6, r.top() + h * 0.15));
        p.drawLine(QPointF(r.left() + w * 0.6, r.top() + h * 0.15), QPointF(r.left() + w * 0.7, r.top() + h * 0.3));
        break;
    }
    case 2: {  // a car seen from above inside its surround view
        p.drawRect(r);
        // The car takes 35 to 65 percent of the width and 20 to 80 percent of the height; the four
        // lines below end at the corners of that box, so the numbers must change together.
        p.drawRoundedRect(QRectF(r.left() + w * 0.35, r.top() + h * 0.2, w * 0.3, h * 0.6), w * 0.08, w * 0.08);
        p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left() + w * 0.35, r.top() + h * 0.2));
        p.drawLine(QPointF(r.right(), r.top()), QPointF(r.left() + w * 0.65, r.top() + h * 0.2));
        p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.left() + w * 0.35, r.top() + h * 0.8));
        p.drawLine(QPointF(r.right(), r.bottom()), QPointF(r.left() + w * 0.65, r.top() + h * 0.8));
        break;
    }
    case 3: {  // a down arrow into a tray
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() + h * 0.65));
        p.drawLine(QPointF(r.left() + w * 0.25, r.top() + h * 0.4), QPointF(r.center().x(), r.top() + h * 0.65));
        p.drawLine(QPointF(r.right() - w * 0.25, r.top() + h * 0.4), QPointF(r.center().x(), r.top() + h * 0.65));
        // The tray's sides start at 60 percent of the height and the arrow's tip is at 65, so the
        // arrow reaches just inside it.
        p.drawPolyline(QPolygonF({QPointF(r.left(), r.top() + h * 0.6), QPointF(r.left(), r.bottom()),
                                  QPointF(r.right(), r.bottom()), QPointF(r.right(), r.top() + h * 0.6)}));
        break;
    }
    // Takes glyph 4 and any number without a case of its own. The door's right side is left open
    // between 20 and 80 percent of the height, where the arrow passes through.
    default: {  // a door with an arrow out
        p.drawPolyline(QPolygonF({QPointF(r.left() + w * 0.55, r.top() + h * 0.2), QPointF(r.left() + w * 0.55, r.top()),
                                  QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()),
                                  QPointF(r.left() + w * 0.55, r.bottom()), QPointF(r.left() + w * 0.55, r.bottom() - h * 0.2)}));
        p.drawLine(QPointF(r.left() + w * 0.3, r.center().y()), QPointF(r.right(), r.center().y()));
        p.drawLine(QPointF(r.right() - w * 0.2, r.center().y() - h * 0.2), QPointF(r.right(), r.center().y()));
        p.drawLine(QPointF(r.right() - w * 0.2, r.center().y() + h * 0.2), QPointF(r.right(), r.center().y()));
        break;
    }
    }
    p.restore();
}

}  // namespace

QImage ButtonFacePicture(int picture, QSize size)
{
    Face face;
    // The lookup comes first because the face has no values until it succeeds. The caller gets a
    // null image for an unknown number or a side under 4 pixels.
    if (!faceOf(picture, &face) || size.width() < 4 || size.height() < 4)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top, bottom, text;
    switch (face.stage) {
    case Stage::Waiting: top = QColor(74, 96, 128), bottom = QColor(44, 58, 82), text = QColor(235, 240, 248); break;
    case Stage::Pressed: top = QColor(222, 142, 32), bottom = QColor(182, 102, 12), text = Qt::white; break;
    case Stage::Done: top = QColor(58, 150, 84), bottom = QColor(30, 104, 54), text = Qt::white; break;
    }
    // One pixel of margin holds the outer half of the 1.5 pixel outline, which would otherwise be
    // cut off at the image's edge.
    const QRectF frame = QRectF(image.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(140), 1.5));
    p.setBrush(gradient);
    const qreal radius = std::min(frame.height(), frame.width()) * 0.18;
    p.drawRoundedRect(frame, radius, radius);

    // Glyph, gaps and caption are all measured from the height, so a wider button only gains room
    // on the right. A 202 x 52 image has a frame 50 high: the glyph is 25 square from x 12 to 37,
    // and the caption starts at 44.5 in 15 pixel type.
    const qreal glyphSize = frame.height() * 0.5;
    const QRectF glyph(frame.left() + frame.height() * 0.22, frame.center().y() - glyphSize / 2, glyphSize, glyphSize);
    drawGlyph(p, face.glyph, glyph, text);

    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(std::max(8, static_cast<int>(frame.height() * 0.3)));
    p.setFont(font);
    p.setPen(text);
    const QRectF textRect(glyph.right() + frame.height() * 0.15, frame.top(), frame.right() - glyph.right(), frame.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(face.caption));
    if (face.stage == Stage::Done) {
        // A tick in the corner: this step is done.
        const qreal s = frame.height() * 0.22;
        // The centre lies 1.1 s in from both edges and the tick reaches at most 0.6 s from it, so
        // it stays inside the frame. A frame 50 high gives s = 11.
        const QPointF c(frame.right() - s * 1.1, frame.top() + s * 1.1);
        p.setPen(QPen(Qt::white, std::max(1.5, s / 3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({c + QPointF(-s * 0.6, 0), c + QPointF(-s * 0.15, s * 0.45), c + QPointF(s * 0.6, -s * 0.5)}));
    }
    return image;
}

QImage PlaceholderPicture(QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(58, 62, 70));
    gradient.setColorAt(1, QColor(36, 38, 44));
    // A new QImage holds undefined pixels; this fill covers them all, so no separate clearing is
    // needed.
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(QColor(90, 96, 108), 1, Qt::DashLine));
    p.drawRect(QRectF(image.rect()).adjusted(6, 6, -7, -7));
    const qreal g = std::min(size.width(), size.height()) * 0.22;
    // The glyph sits a little above the middle to leave room for the text. At 640 x 480, g is
    // 105.6: the glyph ends about 21 pixels below the middle and the text box starts about 37
    // below it.
    drawGlyph(p, 1, QRectF(size.width() / 2.0 - g / 2, size.height() / 2.0 - g * 0.8, g, g), QColor(120, 128, 142));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(std::max(8, static_cast<int>(g * 0.22)));
    p.setFont(font);
    p.setPen(QColor(150, 156, 168));
    p.drawText(QRectF(0, size.height() / 2.0 + g * 0.35, size.width(), g * 0.5), Qt::AlignCenter,
               QStringLiteral("No camera image"));
    return image;
}

QImage BackgroundPicture(QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(220, 220, 220));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A title band across the top, left of the buttons.
    const qreal band = size.height() * 66.0 / 1030.0;
    QLinearGradient gradient(0, 0, 0, band);
    gradient.setColorAt(0, QColor(34, 44, 62));
    gradient.setColorAt(1, QColor(52, 66, 90));
    p.fillRect(QRectF(0, 0, size.width(), band), gradient);
    p.fillRect(QRectF(0, band, size.width(), 3), QColor(222, 142, 32));
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(std::max(10, static_cast<int>(band * 0.36)));
    p.setFont(font);
    p.setPen(QColor(236, 240, 246));
    p.drawText(QRectF(band * 0.3, 0, size.width() * 0.48, band), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Tarvik HD Calibration"));
    return image;
}

// The size must be positive, as a null image cannot be painted on. The corners outside the rounded
// square stay transparent.
QImage IconPicture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(44, 58, 82));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    // The glyph fills the middle 60 percent: at size 32 it is 19.2 wide with a 1.6 pixel line, and
    // at 16 the 1.5 minimum applies.
    drawGlyph(p, 2, QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6), QColor(222, 142, 32));
    return image;
}

}  // namespace calibtool
