/*
 * Paints a bell with QPainter at seven pixel sizes and bundles the pixmaps into one QIcon, so the
 * desktop can choose a size. One flag runs from the public functions down to the painting, where
 * it selects the colours and the strike-through. Nothing is cached: a call paints the whole set
 * again, and QPixmap needs a QGuiApplication to exist by then.
 */
#include "alarm/alarm_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dorvik {

namespace {

// The bell on a 64-unit square, scaled to each size.
QPainterPath BellOutline() {
  QPainterPath bell;
  bell.moveTo(32, 8);
  bell.cubicTo(19, 8, 15, 19, 15, 30);
  bell.lineTo(15, 38);
  bell.cubicTo(15, 43, 11, 46, 8, 49);
  bell.lineTo(56, 49);
  bell.cubicTo(53, 46, 49, 43, 49, 38);
  bell.lineTo(49, 30);
  bell.cubicTo(49, 19, 45, 8, 32, 8);
  bell.closeSubpath();
  return bell;
}

QPixmap DrawBell(int size, bool enabled) {
  QPixmap pixmap(size, size);
  // A new QPixmap has undefined pixels, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);

  const QColor outline = enabled ? QColor(0x7a, 0x4a, 0x00) : QColor(0x4a, 0x4a, 0x4a);
  const QColor light = enabled ? QColor(0xff, 0xe0, 0x6a) : QColor(0xd8, 0xd8, 0xd8);
  const QColor dark = enabled ? QColor(0xe0, 0x9a, 0x00) : QColor(0x90, 0x90, 0x90);
  QLinearGradient shade(15, 0, 49, 0);
  shade.setColorAt(0, light);
  shade.setColorAt(1, dark);
  // Lines stay at least a pixel wide at 16 pixels.
  const double pen = std::max(3.0, 64.0 / size);

  painter.setPen(QPen(outline, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(outline);
  // Clapper and ring come before the body, which then covers the parts that reach into it.
  painter.drawEllipse(QPointF(32, 53), 6, 6);  // the clapper
  painter.drawEllipse(QPointF(32, 7), 3, 3);   // the ring
  painter.setBrush(shade);
  painter.drawPath(BellOutline());

  if (!enabled) {
    // The wider white line goes underneath and edges the red one: at size 64, 7.8 units against
    // 4.8.
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff), pen * 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(54, 54));
    painter.setPen(QPen(QColor(0xc6, 0x28, 0x28), pen * 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(54, 54));
  }
  return pixmap;
}

QIcon MakeIcon(bool enabled) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(DrawBell(size, enabled));
  return icon;
}

}  // namespace

QIcon ZozaRerirIcon() { return MakeIcon(true); }

QIcon ZozaRerirOffIcon() { return MakeIcon(false); }

}  // namespace dorvik
