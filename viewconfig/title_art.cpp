/*
 * Paints the title picture and the program icon with QPainter, so neither needs an image file.
 * Both draw their own background first and then share one car drawing, which scales with the
 * rectangle it is given. Fonts and pixmaps need a running QGuiApplication, so neither function may
 * be called before it exists.
 */
#include "title_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace plansmith {
namespace {

// A car seen from above with its four cameras' fields of view.
void drawCar(QPainter& painter, const QRectF& body)
{
    const QPointF centre = body.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 200, 255, 90));
    // The fans scale with the car: a body 38 high gives a reach of 20.9, the icon's 18 gives 9.9.
    const qreal reach = body.height() * 0.55;
    const struct {
        QPointF at;
        qreal angle;
    } cameras[] = {
        {QPointF(centre.x(), body.top()), 90},
        {QPointF(centre.x(), body.bottom()), 270},
        {QPointF(body.left(), centre.y()), 180},
        {QPointF(body.right(), centre.y()), 0},
    };
    for (const auto& camera : cameras) {
        QPainterPath fan;
        fan.moveTo(camera.at);
        // Qt counts angles anticlockwise from three o'clock, so 90 points up. Starting 55 degrees
        // earlier and sweeping 110 centres the fan: the front one runs from 35 to 145.
        fan.arcTo(QRectF(camera.at.x() - reach, camera.at.y() - reach, 2 * reach, 2 * reach),
                  camera.angle - 55, 110);
        fan.closeSubpath();
        painter.drawPath(fan);
    }
    // The body comes after the fans to cover their inner parts, and the camera dots come last to
    // stay on top.
    painter.setBrush(QColor(236, 240, 246));
    painter.setPen(QPen(QColor(30, 40, 60), 1.2));
    painter.drawRoundedRect(body, 5, 5);
    painter.setBrush(QColor(70, 90, 120));
    painter.setPen(Qt::NoPen);
    // The side inset is a fixed 3 pixels, so the body must be wider than 6.
    painter.drawRoundedRect(QRectF(body.left() + 3, body.top() + body.height() * 0.22, body.width() - 6,
                                   body.height() * 0.16), 2, 2);
    painter.drawRoundedRect(QRectF(body.left() + 3, body.top() + body.height() * 0.70, body.width() - 6,
                                   body.height() * 0.12), 2, 2);
    painter.setBrush(QColor(255, 170, 40));
    for (const auto& camera : cameras)
        painter.drawEllipse(camera.at, 2.2, 2.2);
}

}  // namespace

QImage titleBitmap()
{
    QImage art(262, 72, QImage::Format_RGB888);
    // A new QImage holds undefined pixels, and whatever the band leaves uncovered must be exactly
    // white to count as transparent.
    art.fill(Qt::white);
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF band(1, 4, 260, 64);
    QLinearGradient gradient(band.topLeft(), band.bottomRight());
    gradient.setColorAt(0, QColor(18, 52, 96));
    gradient.setColorAt(1, QColor(34, 110, 170));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(band, 10, 10);

    drawCar(painter, QRectF(22, 18, 22, 38));

    // Off-white, so that no letter takes the transparent colour.
    painter.setPen(QColor(246, 249, 254));
    QFont title = painter.font();
    // Pixel sizes keep the text within its fixed rectangles at any screen resolution.
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRectF(70, 8, 186, 38), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Plansmith"));
    QFont subtitle = title;
    subtitle.setPixelSize(11);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(QColor(190, 215, 240));
    painter.drawText(QRectF(72, 44, 186, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("View configuration maker"));
    return art;
}

QIcon programIcon()
{
    QPixmap pixmap(32, 32);
    // Clears the undefined pixels, so the corners outside the rounded square stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(24, 70, 120));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    drawCar(painter, QRectF(11, 7, 10, 18));
    return QIcon(pixmap);
}

}  // namespace plansmith
