/*
 * Turns icon names into QIcon objects, drawing its own where the theme has none. A table pairs
 * each glyph name with an ink colour and a function that draws in grid units; GlyphEngine holds a
 * copy of one pair and runs the function whenever Qt asks for a size. The engine scales, centres
 * and picks the ink for the mode before the call and restores the painter after it, so a glyph may
 * leave pen and brush changed.
 */
#include "platform/ui/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <functional>
#include <map>

namespace dorvik {

namespace {

// Glyphs are drawn on a 16 x 16 grid, scaled to the size asked for.
using Glyph = std::function<void(QPainter& p, const QColor& ink)>;

const QColor kBlue(0x2f, 0x5d, 0x8a);
const QColor kGreen(0x2e, 0x8b, 0x3a);
const QColor kRed(0xc0, 0x39, 0x2b);
const QColor kDark(0x44, 0x48, 0x4c);

// Uses the painter's current pen and brush: a plain filled shape under the engine's defaults, but
// outlined if the glyph has set a pen before.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
  QPainterPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  p.drawPath(path);
}

// Each function starts with no pen and a brush of the ink. Filled glyphs can therefore ignore the
// ink argument, while line glyphs must set a pen or nothing shows.
const std::map<std::string, std::pair<QColor, Glyph>>& Glyphs() {
  static const std::map<std::string, std::pair<QColor, Glyph>> glyphs = {
      {"go-first",
       {kBlue,
        [](QPainter& p, const QColor&) {
          p.drawRect(QRectF(3, 3.5, 2, 9));
          Triangle(p, {12.5, 3}, {12.5, 13}, {5.5, 8});
        }}},
      {"go-previous",
       {kBlue,
        [](QPainter& p, const QColor&) {
          Triangle(p, {11, 3}, {11, 13}, {4, 8});
        }}},
      {"go-next",
       {kBlue,
        [](QPainter& p, const QColor&) {
          Triangle(p, {5, 3}, {5, 13}, {12, 8});
        }}},
      {"go-last",
       {kBlue,
        [](QPainter& p, const QColor&) {
          // Mirror of go-first about x = 8: its tip at 5.5 becomes 10.5 and its bar from 3 to 5
          // becomes 11 to 13.
          Triangle(p, {3.5, 3}, {3.5, 13}, {10.5, 8});
          p.drawRect(QRectF(11, 3.5, 2, 9));
        }}},
      {"list-add",
       {kGreen,
        [](QPainter& p, const QColor&) {
          p.drawRect(QRectF(7, 2.5, 2, 11));
          p.drawRect(QRectF(2.5, 7, 11, 2));
        }}},
      {"list-remove",
       {kRed, [](QPainter& p, const QColor&) { p.drawRect(QRectF(2.5, 7, 11, 2)); }}},
      {"document-edit",
       {kDark,
        [](QPainter& p, const QColor&) {
          p.save();
          // With the origin at the grid's centre the pencil is drawn upright and turned about its
          // middle. Qt's y axis points down, so 45 degrees takes the tip from (0, 6.8) to about
          // (-4.8, 4.8), the lower left.
          p.translate(8, 8);
          p.rotate(45);
          p.drawRect(QRectF(-1.6, -6.5, 3.2, 9.5));
          Triangle(p, {-1.6, 3.8}, {1.6, 3.8}, {0, 6.8});
          p.restore();
        }}},
      {"dialog-ok-apply",
       {kGreen,
        [](QPainter& p, const QColor& ink) {
          // Pen widths are in grid units and scale with the painter: 2.2 is 4.4 pixels in a 32
          // pixel icon.
          QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
          p.setPen(pen);
          p.setBrush(Qt::NoBrush);
          p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
        }}},
      {"dialog-cancel",
       {kRed,
        [](QPainter& p, const QColor& ink) {
          QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap);
          p.setPen(pen);
          p.drawLine(QPointF(4, 4), QPointF(12, 12));
          p.drawLine(QPointF(12, 4), QPointF(4, 12));
        }}},
      {"view-refresh",
       {kBlue,
        [](QPainter& p, const QColor& ink) {
          QPen pen(ink, 1.8, Qt::SolidLine, Qt::FlatCap);
          p.setPen(pen);
          p.setBrush(Qt::NoBrush);
          // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
          // runs from 100 to 390 degrees, leaving a gap of 70 at the upper right; the arrowhead's
          // base sits at the 100 degree end, near (7.1, 3.1).
          p.drawArc(QRectF(3, 3, 10, 10), 100 * 16, 290 * 16);
          // Back to filling, else the arrowhead would be a hollow outline.
          p.setPen(Qt::NoPen);
          p.setBrush(ink);
          Triangle(p, {7.2, 0.8}, {7.2, 6.2}, {10.6, 3.4});
        }}},
      {"document-new",
       {kDark,
        [](QPainter& p, const QColor& ink) {
          p.setPen(QPen(ink, 1));
          // The white stays white in every icon mode, since only the ink is adjusted.
          p.setBrush(Qt::white);
          QPainterPath page;
          page.moveTo(3.5, 1.5);
          page.lineTo(9.5, 1.5);
          page.lineTo(12.5, 4.5);
          page.lineTo(12.5, 14.5);
          page.lineTo(3.5, 14.5);
          page.closeSubpath();
          p.drawPath(page);
          p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
          p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
        }}},
      {"document-save",
       {kBlue,
        [](QPainter& p, const QColor&) {
          p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
          p.setBrush(Qt::white);
          p.drawRect(QRectF(4.5, 2.5, 7, 4));
          p.drawRect(QRectF(4.5, 9, 7, 5));
        }}},
      {"document-print",
       {kDark,
        [](QPainter& p, const QColor& ink) {
          p.setBrush(Qt::white);
          p.setPen(QPen(ink, 1));
          p.drawRect(QRectF(4.5, 1.5, 7, 5));
          p.setBrush(ink);
          p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
          p.setBrush(Qt::white);
          // Drawn last so that the lower sheet covers the printer's body between y 10.5 and 12.5.
          p.drawRect(QRectF(4.5, 10.5, 7, 4));
        }}},
      {"edit-find",
       {kDark,
        [](QPainter& p, const QColor& ink) {
          p.setPen(QPen(ink, 1.8));
          p.setBrush(Qt::NoBrush);
          p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
          p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
          // The handle starts about 4.2 units from the lens centre (6.5, 6.5), just past its
          // radius of 4, so the two strokes join.
          p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
        }}},
      {"x-office-calendar",
       {kBlue,
        [](QPainter& p, const QColor& ink) {
          p.setPen(QPen(ink, 1));
          p.setBrush(Qt::white);
          p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 1.5, 1.5);
          p.setBrush(ink);
          p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
          // The outline pen would widen each 2 unit day square to 3 and nearly close the gaps.
          // Columns start at 3.5, 7 and 10.5, rows at 8 and 11.
          p.setPen(Qt::NoPen);
          for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col)
              p.drawRect(QRectF(3.5 + col * 3.5, 8 + row * 3, 2, 2));
          }
        }}},
      {"edit-delete",
       {kRed,
        [](QPainter& p, const QColor& ink) {
          // Lid and handle are filled, so they come before the pen and empty brush that outline
          // the can.
          p.drawRect(QRectF(3, 3, 10, 1.8));
          p.drawRect(QRectF(6.5, 1.5, 3, 1.5));
          p.setPen(QPen(ink, 1.3));
          p.setBrush(Qt::NoBrush);
          p.drawRoundedRect(QRectF(4.2, 5.5, 7.6, 9), 1, 1);
          p.drawLine(QPointF(6.7, 7.5), QPointF(6.7, 12.5));
          p.drawLine(QPointF(9.3, 7.5), QPointF(9.3, 12.5));
        }}},
      {"dorvik",
       {kBlue,
        [](QPainter& p, const QColor&) {
          p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
          p.setPen(Qt::white);
          QFont font = p.font();
          // A pixel size is in grid units here, so the letter scales with its tile whatever the
          // screen's resolution: 11 becomes 22 pixels at 32.
          font.setPixelSize(11);
          font.setBold(true);
          p.setFont(font);
          p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("D"));
        }}},
      {"window-close",
       {kDark,
        [](QPainter& p, const QColor& ink) {
          QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap);
          p.setPen(pen);
          p.drawLine(QPointF(4, 4), QPointF(12, 12));
          p.drawLine(QPointF(12, 4), QPointF(4, 12));
        }}},
  };
  return glyphs;
}

class GlyphEngine : public QIconEngine {
 public:
  GlyphEngine(QColor ink, Glyph glyph) : ink_(std::move(ink)), glyph_(std::move(glyph)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The glyph keeps its square shape in an oblong rectangle: 24 x 16 gives a side of 16, moved 4
    // pixels right. Dividing by 2.0 keeps the half pixel of an odd difference.
    int side = std::min(rect.width(), rect.height());
    painter->translate(rect.x() + (rect.width() - side) / 2.0,
                       rect.y() + (rect.height() - side) / 2.0);
    painter->scale(side / 16.0, side / 16.0);
    QColor ink = ink_;
    if (mode == QIcon::Disabled) {
      int grey = qGray(ink.rgb());
      // Maps any ink to a light grey from 160 to 191, keeping a trace of its brightness: kBlue has
      // a grey of 84, which gives 170.
      ink = QColor(160 + grey / 8, 160 + grey / 8, 160 + grey / 8);
    } else if (mode == QIcon::Active || mode == QIcon::Selected) {
      ink = ink.lighter(115);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    glyph_(*painter, ink);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new pixmap's content is undefined, so it is cleared before the glyph is painted over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // QIcon clones the engine when a shared icon has to be detached; the caller owns the copy.
  QIconEngine* clone() const override { return new GlyphEngine(ink_, glyph_); }

 private:
  QColor ink_;
  Glyph glyph_;
};

// `found` tells a hit from a miss; the SP_CustomBase returned on a miss is only a filler and must
// not be passed to the style.
QStyle::StandardPixmap StandardFor(const std::string& name, bool& found) {
  static const std::map<std::string, QStyle::StandardPixmap> standard = {
      {"document-open", QStyle::SP_DialogOpenButton},
      {"folder", QStyle::SP_DirIcon},
      {"folder-open", QStyle::SP_DirOpenIcon},
      {"application-exit", QStyle::SP_DialogCloseButton},
      {"help-about", QStyle::SP_MessageBoxInformation},
      {"help-contents", QStyle::SP_DialogHelpButton},
      {"dialog-information", QStyle::SP_MessageBoxInformation},
      {"dialog-warning", QStyle::SP_MessageBoxWarning},
      {"dialog-error", QStyle::SP_MessageBoxCritical},
      {"dialog-question", QStyle::SP_MessageBoxQuestion},
      {"computer", QStyle::SP_ComputerIcon},
      {"network-server", QStyle::SP_DriveNetIcon},
      {"go-up", QStyle::SP_ArrowUp},
      {"go-down", QStyle::SP_ArrowDown},
      {"go-home", QStyle::SP_DirHomeIcon},
      {"text-x-generic", QStyle::SP_FileIcon},
      {"x-office-document", QStyle::SP_FileIcon},
  };
  auto it = standard.find(name);
  found = it != standard.end();
  return found ? it->second : QStyle::SP_CustomBase;
}

}  // namespace

QIcon GlyphIcon(const std::string& name) {
  auto it = Glyphs().find(name);
  if (it == Glyphs().end()) return QIcon();
  // The QIcon takes ownership of the engine.
  return QIcon(new GlyphEngine(it->second.first, it->second.second));
}

QIcon ThemeIcon(const std::string& name) {
  QString qname = QString::fromStdString(name);
  if (QIcon::hasThemeIcon(qname)) return QIcon::fromTheme(qname);
  QIcon glyph = GlyphIcon(name);
  // An icon with a GlyphEngine is not null, so null here means the table has no such name.
  if (!glyph.isNull()) return glyph;
  bool found = false;
  QStyle::StandardPixmap standard = StandardFor(name, found);
  if (found && QApplication::style() != nullptr)
    return QApplication::style()->standardIcon(standard);
  return QIcon();
}

}  // namespace dorvik
