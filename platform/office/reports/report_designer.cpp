/*
 * A window in which a report's layout is drawn, edited, tried out and saved. It works directly on
 * the caller's report: the canvas turns mouse actions into calls on the designer, the designer
 * changes the report, and a successful change ends in Changed(), which marks it modified and
 * rebuilds the controls. The selection and the shown body are kept as names and looked up again on
 * use, so a deleted part leaves no stale pointer there. While controls are refilled, filling_
 * silences their handlers. Items are placed in millimetres from their band's or region's corner,
 * and the canvas converts to pixels.
 */
#include "platform/office/reports/report_designer.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "platform/office/reports/report_fonts_internal.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr int kCaptionHeight = 18;  // pixels of a band's caption strip
constexpr int kEdgeGrip = 4;        // pixels around a band's bottom edge that size it
constexpr int kHandle = 6;          // pixels of an item's sizing handle
constexpr double kSnap = 0.1;       // millimetres

// Rounds to the nearest kSnap step: 12.34 / 0.1 is 123.4, which rounds to 123 and gives 12.3.
// Mouse positions, drag distances and item bounds pass through here, so tiny differences from
// pixel arithmetic do not count as changes.
double Snap(double mm) { return std::round(mm / kSnap) * kSnap; }

// One entry of the tool bar. `button` is the control's name, `stem` the start of the name that
// FreshName completes, and the size, in millimetres, is what a click places: a first Data Text
// becomes DBText1, 40 wide and 5 high.
struct ItemTool {
  TItemKind kind;
  const char* button;
  const char* caption;
  const char* stem;
  double width;
  double height;
};

// The order here is the order of the buttons. A new item kind needs an entry here, a case in
// ItemSummary for its text, and a case in DrawItem if the dashed box does not suit it.
constexpr ItemTool kItemTools[] = {
    {TItemKind::kLabel, "cmdAddLabel", "Label", "Label", 30, 5},
    {TItemKind::kDataText, "cmdAddDataText", "Data Text", "DBText", 40, 5},
    {TItemKind::kMemo, "cmdAddMemo", "Memo", "Memo", 60, 15},
    {TItemKind::kDataMemo, "cmdAddDataMemo", "Data Memo", "DBMemo", 60, 15},
    {TItemKind::kRichText, "cmdAddRichText", "Rich Text", "RichText", 100, 30},
    {TItemKind::kImage, "cmdAddImage", "Image", "Image", 30, 30},
    {TItemKind::kLine, "cmdAddLine", "Line", "Line", 50, 2},
    {TItemKind::kShape, "cmdAddShape", "Rectangle", "Shape", 40, 20},
    {TItemKind::kCheckBox, "cmdAddCheckBox", "Check Box", "CheckBox", 5, 5},
    {TItemKind::kSystemVariable, "cmdAddSystemVariable", "Date/Page", "SystemVariable", 35, 5},
    {TItemKind::kSubReport, "cmdAddSubReport", "Sub-report", "SubReport", 100, 20},
    {TItemKind::kCalc, "cmdAddCalc", "Calculation", "Calc", 30, 5},
    {TItemKind::kDataCalc, "cmdAddDataCalc", "Data Calc", "DBCalc", 30, 5},
    {TItemKind::kRegion, "cmdAddRegion", "Region", "Region", 100, 20},
    {TItemKind::kBarCode, "cmdAddBarCode", "Bar Code", "BarCode", 50, 15},
    {TItemKind::kDataBarCode, "cmdAddDataBarCode", "Data Bar Code", "DBBarCode", 50, 15},
    {TItemKind::kChart, "cmdAddChart", "Chart", "Chart", 100, 60},
    {TItemKind::kDataChart, "cmdAddDataChart", "Data Chart", "DBChart", 100, 60},
    {TItemKind::kDataRichText, "cmdAddDataRichText", "Data Rich Text", "DBRichText", 100, 30},
};
// Tools in a row of the tool bar.
constexpr int kToolsPerRow = 11;

bool IsChart(TItemKind kind) { return kind == TItemKind::kChart || kind == TItemKind::kDataChart; }

// A kind missing from the table gets the first entry, the label's, so callers can use the
// reference without a check.
const ItemTool& ToolOf(TItemKind kind) {
  for (const ItemTool& tool : kItemTools) {
    if (tool.kind == kind) return tool;
  }
  return kItemTools[0];
}

struct BandChoice {
  TBandKind kind;
  const char* caption;
  const char* stem;
};

// There is no entry for a group footer, because AddBand creates a group's header and footer
// together from the one Group entry.
constexpr BandChoice kBandChoices[] = {
    {TBandKind::kTitle, "Title", "TitleBand"},
    {TBandKind::kPageHeader, "Page Header", "PageHeaderBand"},
    {TBandKind::kGroupHeader, "Group", "GroupHeaderBand"},
    {TBandKind::kDetail, "Detail", "DetailBand"},
    {TBandKind::kSummary, "Summary", "SummaryBand"},
    {TBandKind::kPageFooter, "Page Footer", "PageFooterBand"},
};

const char* BandCaption(TBandKind kind) {
  switch (kind) {
    case TBandKind::kTitle:
      return "Title";
    case TBandKind::kPageHeader:
      return "Page Header";
    case TBandKind::kGroupHeader:
      return "Group Header";
    case TBandKind::kDetail:
      return "Detail";
    case TBandKind::kGroupFooter:
      return "Group Footer";
    case TBandKind::kSummary:
      return "Summary";
    case TBandKind::kPageFooter:
      return "Page Footer";
  }
  return "";
}

// Yields a borrowed pointer, or null when no sub-report has that name. Callers search anew on each
// use, so a renamed or deleted sub-report is noticed at the next call.
TReportSubReport* FindSubReport(const TReportBody& body, std::string_view name) {
  for (TReportComponent* component : ComponentsOf(body)) {
    auto* sub = dynamic_cast<TReportSubReport*>(component);
    if (sub != nullptr && SameText(sub->Name, name)) return sub;
  }
  return nullptr;
}

// What the canvas writes inside an item.
std::string ItemSummary(const TReportItem& item) {
  // The static casts follow Kind() with no further test, so a class must report the kind that
  // belongs to it.
  switch (item.Kind()) {
    case TItemKind::kLabel:
      return static_cast<const TReportLabel&>(item).Caption;
    case TItemKind::kDataText: {
      auto& text = static_cast<const TReportDataText&>(item);
      return text.Pipeline.empty() ? text.Field : text.Pipeline + "." + text.Field;
    }
    case TItemKind::kMemo: {
      auto& memo = static_cast<const TReportMemo&>(item);
      return memo.Lines.empty() ? std::string("Memo") : memo.Lines.front();
    }
    case TItemKind::kDataMemo:
      return "[" + static_cast<const TReportDataMemo&>(item).Field + "]";
    case TItemKind::kRichText:
      return static_cast<const TReportRichText&>(item).MailMerge ? "Rich text (mail merge)"
                                                                 : "Rich text";
    case TItemKind::kSystemVariable:
      return item.PropertyValue("variable");
    case TItemKind::kSubReport:
      return "Sub-report: " + static_cast<const TReportSubReport&>(item).Body.Pipeline;
    case TItemKind::kCheckBox:
      return static_cast<const TReportCheckBox&>(item).Field;
    case TItemKind::kCalc:
      return "= " + static_cast<const TReportCalc&>(item).Expression;
    case TItemKind::kDataCalc: {
      auto& calc = static_cast<const TReportDataCalc&>(item);
      return calc.PropertyValue("function") + "(" + calc.Field + ")";
    }
    case TItemKind::kBarCode:
      return item.PropertyValue("symbology") + ": " + static_cast<const TReportBarCode&>(item).Data;
    case TItemKind::kDataBarCode:
      return item.PropertyValue("symbology") + ": [" +
             static_cast<const TReportDataBarCode&>(item).Field + "]";
    case TItemKind::kChart:
      return "Chart (" + item.PropertyValue("chart-type") + ")";
    case TItemKind::kDataChart: {
      auto& chart = static_cast<const TReportDataChart&>(item);
      return "Chart (" + chart.PropertyValue("chart-type") + "): " + chart.ValueField + " by " +
             chart.LabelField;
    }
    case TItemKind::kDataRichText:
      return "Rich text [" + static_cast<const TReportDataRichText&>(item).Field + "]";
    // Regions end up here with no text. Lines, shapes and images would too, but DrawItem paints
    // those itself and does not ask.
    default:
      return {};
  }
}

// The region of `items` that holds `item` (or, with `holder` null, says it is on the band).
bool FindHolder(std::vector<std::unique_ptr<TReportItem>>& items, const TReportItem* item,
                TReportRegion*& holder) {
  // Looks one level deep, which is enough because AddItem refuses a region inside a region.
  // `holder` is written only when the item is found in a region, so the caller must pass it in as
  // null to tell the two cases apart.
  for (auto& owned : items) {
    if (owned.get() == item) return true;
    if (owned->Kind() != TItemKind::kRegion) continue;
    auto& region = static_cast<TReportRegion&>(*owned);
    for (const auto& inner : region.Items) {
      if (inner.get() == item) {
        holder = &region;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// ---- The canvas -------------------------------------------------------------------------------

class TReportDesigner::Canvas : public QWidget {
 public:
  explicit Canvas(TReportDesigner& designer) : designer_(designer) {
    setObjectName(QStringLiteral("pnlCanvas"));
    // Tracking delivers move events with no button held as well; mouseMoveEvent drops them while
    // drag_ is kNone.
    setMouseTracking(true);
  }

  // The item kind the next click on a band places.
  void Arm(std::optional<TItemKind> kind) {
    armed_ = kind;
    setCursor(kind ? Qt::CrossCursor : Qt::ArrowCursor);
  }

  // Stacks the current body's bands from top to bottom. At 96 dpi a first band 10 mm high has its
  // caption at 0, its top at 18 and a height of 38 (37.8 rounded), so the next caption starts at
  // 56. areas_ holds plain pointers into the report, so this must run after bands are added or
  // removed and before the next paint or click; Changed() sees to that.
  void Relayout() {
    areas_.clear();
    int y = 0;
    for (TReportBand* band : designer_.CurrentBody().Bands()) {
      Area area;
      area.band = band;
      area.caption_top = y;
      area.top = y + kCaptionHeight;
      // At least 4 pixels, so a band of height zero can still be seen and its bottom edge dragged.
      area.height = std::max(4, static_cast<int>(std::lround(band->Height * Ppm())));
      y = area.top + area.height;
      areas_.push_back(area);
    }
    resize(static_cast<int>(std::ceil(Width() * Ppm())) + 1, std::max(y, 40));
    update();
  }

 protected:
  // Paints items in list order, so later ones cover earlier ones, and a region's contents come
  // right after the region. mousePressEvent walks the same lists backwards to pick what is seen on
  // top, so the two orders have to stay mirrored.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const TReportComponent* selected = designer_.Selected();
    for (const Area& area : areas_) {
      QRect caption(0, area.caption_top, width(), kCaptionHeight);
      painter.fillRect(caption, palette().color(QPalette::Button));
      painter.setPen(palette().color(QPalette::ButtonText));
      QString text = QStringLiteral("%1: %2").arg(QLatin1String(BandCaption(area.band->Kind())),
                                                  QString::fromStdString(area.band->Name));
      painter.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
      QRect body(0, area.top, width(), area.height);
      painter.fillRect(body, area.band == selected ? QColor(255, 255, 230) : QColor(Qt::white));
      painter.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
      for (double mm = 10; mm < Width(); mm += 10) {
        int x = static_cast<int>(mm * Ppm());
        painter.drawLine(x, area.top, x, area.top + area.height);
      }
      for (const auto& item : area.band->Items) {
        DrawItem(painter, area, *item, item.get() == selected);
        if (item->Kind() != TItemKind::kRegion) continue;
        for (const auto& inner : static_cast<const TReportRegion&>(*item).Items) {
          DrawItem(painter, area, *inner, inner.get() == selected, item->Bounds);
        }
      }
    }
  }

  // The tests run in a fixed order: caption strip, bottom edge, armed tool, items, bare band. The
  // edge therefore wins over an armed tool, which stays armed, and over an item that reaches down
  // to the edge. Apart from placing an item, a press selects and perhaps records the start of a
  // drag; the changes follow in mouseMoveEvent.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const Area* area = AreaAt(point.y());
    if (area == nullptr) {
      designer_.Select({});
      return;
    }
    if (point.y() < area->top) {
      // A group band's caption selects its group.
      for (const auto& group : designer_.CurrentBody().Groups) {
        if (group->Header.get() == area->band || group->Footer.get() == area->band) {
          designer_.Select(group->Name);
          return;
        }
      }
      designer_.Select(area->band->Name);
      return;
    }
    // AreaAt reaches kEdgeGrip pixels past the bottom, so the grip covers both sides of the edge.
    // With the bottom at 56, presses from 52 to 60 size this band, though 56 and on are drawn as
    // the next caption.
    if (std::abs(point.y() - (area->top + area->height)) <= kEdgeGrip) {
      // Selects the band itself, even in a group, because the drag writes the `height` property of
      // whatever is selected.
      designer_.Select(area->band->Name);
      drag_ = Drag::kBandHeight;
      drag_band_ = area->band;
      start_ = point;
      original_height_ = area->band->Height;
      return;
    }
    const double x_mm = Snap(point.x() / Ppm());
    const double y_mm = Snap((point.y() - area->top) / Ppm());
    if (armed_) {
      const ItemTool& tool = ToolOf(*armed_);
      double width = tool.width;
      // A sub-report runs from the click to the right edge, but is at least 10 mm wide: with 190
      // mm to print on, a click at 15.2 gives 174.8.
      if (*armed_ == TItemKind::kSubReport) width = std::max(10.0, Width() - x_mm);
      // A click inside a region puts the item into it (a region holds no region).
      const TReportItem* region = *armed_ == TItemKind::kRegion ? nullptr : RegionAt(*area, point);
      // Inside a region the place is made relative to it: a click at 32 in a region whose left is
      // 20 gives 12. The region's name then takes the place of the band's.
      if (region != nullptr) {
        designer_.AddItem(
            *armed_, region->Name,
            {x_mm - region->Bounds.left, y_mm - region->Bounds.top, width, tool.height});
      } else {
        designer_.AddItem(*armed_, area->band->Name, {x_mm, y_mm, width, tool.height});
      }
      // One click uses up the tool, whether AddItem accepted the item or not. A successful AddItem
      // has run Relayout, which refills areas_, so `area` must not be used after that call.
      Arm(std::nullopt);
      return;
    }
    // Last drawn, first tested. The contents of a region go before the region, which would
    // otherwise catch their clicks.
    for (auto it = area->band->Items.rbegin(); it != area->band->Items.rend(); ++it) {
      if ((*it)->Kind() == TItemKind::kRegion) {
        auto& inner = static_cast<TReportRegion&>(**it).Items;
        for (auto in = inner.rbegin(); in != inner.rend(); ++in) {
          if (Grab(*area, **in, point, (*it)->Bounds)) return;
        }
      }
      if (Grab(*area, **it, point)) return;
    }
    designer_.Select(area->band->Name);
  }

  // Distances are measured from the press, not from the previous event, and added to the bounds
  // saved then, so rounding does not build up. At 96 dpi 17 pixels are 4.498 mm, snapped to 4.5:
  // an item that started at 20 lands on 24.5.
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint point = event->position().toPoint();
    const double dx = Snap((point.x() - start_.x()) / Ppm());
    const double dy = Snap((point.y() - start_.y()) / Ppm());
    switch (drag_) {
      case Drag::kNone:
        return;
      case Drag::kMove:
        designer_.SetSelectedBounds(
            {original_.left + dx, original_.top + dy, original_.width, original_.height});
        break;
      case Drag::kResize:
        designer_.SetSelectedBounds({original_.left, original_.top,
                                     std::max(0.0, original_.width + dx),
                                     std::max(0.0, original_.height + dy)});
        break;
      case Drag::kBandHeight:
        // Goes through text like an edit in the grid, so the same refusals apply, and an unchanged
        // value ends there without marking the report modified.
        designer_.SetSelectedProperty("height", NumberText(std::max(0.0, original_height_ + dy)));
        break;
    }
  }

  void mouseReleaseEvent(QMouseEvent*) override {
    drag_ = Drag::kNone;
    drag_item_ = nullptr;
    drag_band_ = nullptr;
  }

 private:
  enum class Drag { kNone, kMove, kResize, kBandHeight };
  // Where a band lies on the canvas, in pixels. `band` belongs to the report, and the entry is
  // good until the next Relayout.
  struct Area {
    TReportBand* band = nullptr;
    int caption_top = 0;
    int top = 0;
    int height = 0;
  };

  // Pixels per millimetre from the horizontal resolution, 96 / 25.4 = 3.78 at 96 dpi. It serves
  // both directions, so items keep their proportions in pixels even when the vertical resolution
  // differs.
  double Ppm() const { return logicalDpiX() / 25.4; }
  // The width being designed, in millimetres: the page's printable width, or, for a sub-report's
  // body, the width of the sub-report item, at least 10. A name that finds no sub-report falls
  // back to the page, as CurrentBody falls back to the report.
  double Width() const {
    const TReportSubReport* sub =
        designer_.body_name_.empty()
            ? nullptr
            : FindSubReport(designer_.report_.Body(), designer_.body_name_);
    return sub != nullptr ? std::max(10.0, sub->Bounds.width)
                          : designer_.report_.Page().PrintableWidth();
  }

  // The first match wins, so the pixels two bands share at an edge go to the upper one; that makes
  // its edge reachable from below. Null means that no band lies at this height.
  const Area* AreaAt(int y) const {
    for (const Area& area : areas_) {
      if (y >= area.caption_top && y <= area.top + area.height + kEdgeGrip) return &area;
    }
    return nullptr;
  }

  // `origin`: the region holding the item (its places count from the region's corner).
  QRect ItemRect(const Area& area, const TReportItem& item, const TRectMm& origin = {}) const {
    // The origin is added before rounding, so an item inside a region does not gather two rounding
    // errors. At least 2 pixels each way keep an empty item visible and clickable. At 96 dpi a
    // label of 30 by 5 mm covers 113 by 19 pixels.
    return QRect(static_cast<int>(std::lround((origin.left + item.Bounds.left) * Ppm())),
                 area.top + static_cast<int>(std::lround((origin.top + item.Bounds.top) * Ppm())),
                 std::max(2, static_cast<int>(std::lround(item.Bounds.width * Ppm()))),
                 std::max(2, static_cast<int>(std::lround(item.Bounds.height * Ppm()))));
  }

  const TReportItem* RegionAt(const Area& area, const QPoint& point) const {
    for (auto it = area.band->Items.rbegin(); it != area.band->Items.rend(); ++it) {
      if ((*it)->Kind() == TItemKind::kRegion && ItemRect(area, **it).contains(point)) {
        return it->get();
      }
    }
    return nullptr;
  }

  // Selects `item` and starts moving or sizing it when `point` is on it.
  bool Grab(const Area& area, TReportItem& item, const QPoint& point, const TRectMm& origin = {}) {
    QRect box = ItemRect(area, item, origin);
    // Two pixels of slack make thin items easier to hit. A miss leaves the selection and drag
    // state alone, so the caller can go on to the next item.
    if (!box.adjusted(-2, -2, 2, 2).contains(point)) return false;
    designer_.Select(item.Name);
    // The handle zone reaches 6 pixels from the bottom right corner, cut off 2 pixels outside the
    // box by the test above. An item smaller than the handle is nothing but handle, so the mouse
    // sizes it rather than moves it.
    const bool on_handle = std::abs(point.x() - box.right()) <= kHandle &&
                           std::abs(point.y() - box.bottom()) <= kHandle;
    drag_ = on_handle ? Drag::kResize : Drag::kMove;
    drag_item_ = &item;
    start_ = point;
    original_ = item.Bounds;
    return true;
  }

  // Draws the item inside its own clip, then the selection frame and sizing handle outside it.
  // save() and restore() undo the clip, pen, brush and font, so they do not affect the next item
  // and the handle can stick out past the box.
  void DrawItem(QPainter& painter, const Area& area, const TReportItem& item, bool selected,
                const TRectMm& origin = {}) {
    QRect box = ItemRect(area, item, origin);
    painter.save();
    // One pixel more than the box, because borders are drawn on its edge. Text that is too long is
    // cut off here rather than run over its neighbours.
    painter.setClipRect(box.adjusted(-1, -1, 1, 1));
    switch (item.Kind()) {
      case TItemKind::kLine: {
        auto& line = static_cast<const TReportLine&>(item);
        // Ppm() * 25.4 is the dpi, so the weight counts in 1/72 inch: a weight of 3 at 96 dpi
        // becomes 4 pixels. Thinner lines are raised to 1 pixel so that they still show.
        painter.setPen(QPen(line.Color, std::max(1.0, line.Weight * Ppm() * 25.4 / 72)));
        switch (line.Position) {
          case TLinePosition::kTop:
            painter.drawLine(box.topLeft(), box.topRight());
            break;
          case TLinePosition::kBottom:
            painter.drawLine(box.bottomLeft(), box.bottomRight());
            break;
          case TLinePosition::kLeft:
            painter.drawLine(box.topLeft(), box.bottomLeft());
            break;
          case TLinePosition::kRight:
            painter.drawLine(box.topRight(), box.bottomRight());
            break;
        }
        break;
      }
      case TItemKind::kShape: {
        auto& shape = static_cast<const TReportShape&>(item);
        // A weight of zero means no outline and an invalid colour no fill.
        painter.setPen(shape.Weight > 0 ? QPen(shape.Color) : QPen(Qt::NoPen));
        painter.setBrush(shape.Fill.isValid() ? QBrush(shape.Fill) : QBrush(Qt::NoBrush));
        painter.drawRect(box);
        break;
      }
      case TItemKind::kImage: {
        QImage picture;
        // The picture is decoded anew at each paint and stretched to the box whatever its
        // proportions. Bytes that cannot be read, an empty picture among them, give the dashed
        // frame.
        if (picture.loadFromData(static_cast<const TReportImage&>(item).Picture)) {
          painter.drawImage(box, picture);
        } else {
          painter.setPen(QPen(Qt::gray, 0, Qt::DashLine));
          painter.drawRect(box);
          painter.drawText(box, Qt::AlignCenter, QStringLiteral("Image"));
        }
        break;
      }
      default: {
        painter.setPen(QPen(QColor(160, 160, 160), 0, Qt::DashLine));
        painter.drawRect(box);
        QFont font;
        if (auto* text_item = dynamic_cast<const TReportTextItem*>(&item)) {
          font = reports_internal::ToQFont(text_item->Font);
          // Qt turns points into pixels with the vertical resolution while the canvas is scaled by
          // the horizontal one. The factor dpiX / dpiY evens that out and is 1 when the two agree.
          font.setPointSizeF(text_item->Font.size * Ppm() * 25.4 / logicalDpiY());
          painter.setPen(text_item->Font.color);
        } else {
          painter.setPen(Qt::darkGray);
        }
        painter.setFont(font);
        painter.drawText(box.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(ItemSummary(item)));
        break;
      }
    }
    painter.restore();
    if (selected) {
      painter.setPen(QPen(Qt::blue, 0));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(box);
      painter.fillRect(
          QRect(box.right() - kHandle / 2, box.bottom() - kHandle / 2, kHandle, kHandle), Qt::blue);
    }
  }

  TReportDesigner& designer_;
  std::vector<Area> areas_;
  std::optional<TItemKind> armed_;
  Drag drag_ = Drag::kNone;
  TReportItem* drag_item_ = nullptr;
  TReportBand* drag_band_ = nullptr;
  // The press position in pixels. With original_ and original_height_ below it forms the fixed
  // starting point of a drag and means nothing while drag_ is kNone.
  QPoint start_;
  TRectMm original_;
  double original_height_ = 0;
};

// ---- The window -------------------------------------------------------------------------------

TReportDesigner::TReportDesigner(TReport& report, TReportDesignerOptions options, QWidget* owner)
    : TForm(owner), report_(report), options_(std::move(options)) {
  // The report is held by reference: it must outlive the window's use of it, and edits reach it at
  // once, before anything is saved.
  SetName("ppDesigner");
  SetCaption(options_.caption);
  rows_source_ = std::make_unique<TDataSource>();
  // The controls must exist before RefreshAll fills them, and the default size comes before
  // LoadPlace so that a stored one can replace it. Calling RefreshAll rather than Changed() keeps
  // merely opening the window from marking the report modified.
  SetUpControls();
  resize(1100, 750);
  LoadPlace();
  RefreshAll();
}

TReportDesigner::~TReportDesigner() {
  // The grid is a child widget, destroyed by the base class after this class's members are gone.
  // It is detached here so that it does not keep pointing at rows_source_ and the rows behind it.
  if (grd_rows_ != nullptr) grd_rows_->SetDataSource(nullptr);
}

namespace {

// Pixels: the page keeps at least this much of the window; the properties' column lies between
// these widths.
constexpr int kLeastPageWidth = 360;
constexpr int kLeastPropertiesWidth = 260;
constexpr int kMostPropertiesWidth = 380;

}  // namespace

// Builds both pages. The widgets belong to their Qt parents, so the pointers kept here own
// nothing. Handlers capture `this` and read the members when they run, which is why a tool button
// can refer to canvas_ before the canvas exists.
void TReportDesigner::SetUpControls() {
  pages_ = NewControl<QTabWidget>(ClientArea(), "pgcDesigner");
  auto* outer = new QVBoxLayout(ClientArea());
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(pages_);

  auto* design = new QWidget();
  design->setObjectName(QStringLiteral("tabDesign"));
  pages_->addTab(design, QStringLiteral("Design"));
  auto* data = new QWidget();
  data->setObjectName(QStringLiteral("tabData"));
  pages_->addTab(data, QStringLiteral("Data"));

  auto* layout = new QVBoxLayout(design);
  auto* tools = new QHBoxLayout();
  layout->addLayout(tools);
  tools->addWidget(new QLabel(QStringLiteral("Layout:"), design));
  cbo_body_ = NewControl<QComboBox>(design, "cboBody");
  tools->addWidget(cbo_body_);
  int in_row = 0;
  for (const ItemTool& tool : kItemTools) {
    if (!Offers(tool.kind)) continue;
    // in_row counts the buttons offered, not the table's entries, so tools left out leave no gap.
    // With the chart tools the 19 buttons split into 11 and 8, without them the 17 split into 11
    // and 6.
    if (in_row++ == kToolsPerRow) {
      tools->addStretch(1);
      tools = new QHBoxLayout();
      layout->addLayout(tools);
    }
    auto* button = NewControl<TButton>(design, tool.button, tool.caption);
    button->SetHint(std::string("Add a ") + tool.caption + ": then click on a band");
    const TItemKind kind = tool.kind;
    button->OnClick = [this, kind] { canvas_->Arm(kind); };
    tools->addWidget(button);
  }
  tools->addStretch(1);

  auto* commands = new QHBoxLayout();
  layout->addLayout(commands);
  cbo_add_band_ = NewControl<QComboBox>(design, "cboAddBand");
  // A prompt at index 0, so real choices start at 1; the handler of this list relies on that.
  cbo_add_band_->addItem(QStringLiteral("Add Band..."));
  for (const BandChoice& choice : kBandChoices) {
    cbo_add_band_->addItem(QString::fromLatin1(choice.caption), static_cast<int>(choice.kind));
  }
  commands->addWidget(cbo_add_band_);
  auto* cmd_delete = NewControl<TButton>(design, "cmdDelete", "Delete");
  auto* cmd_save = NewControl<TButton>(design, "cmdSave", "Save");
  auto* cmd_save_as = NewControl<TButton>(design, "cmdSaveAs", "Save As...");
  auto* cmd_preview = NewControl<TButton>(design, "cmdPreview", "Preview");
  commands->addWidget(cmd_delete);
  commands->addWidget(cmd_save);
  commands->addWidget(cmd_save_as);
  commands->addWidget(cmd_preview);
  commands->addStretch(1);

  auto* splitter = new QSplitter(design);
  layout->addWidget(splitter, 1);
  scroll_ = NewControl<QScrollArea>(splitter, "scrCanvas");
  canvas_ = new Canvas(*this);
  scroll_->setWidget(canvas_);
  splitter->addWidget(scroll_);

  auto* side = new QWidget(splitter);
  auto* side_layout = new QVBoxLayout(side);
  side_layout->setContentsMargins(0, 0, 0, 0);
  grd_properties_ = NewControl<QTableWidget>(side, "grdProperties");
  grd_properties_->setColumnCount(2);
  grd_properties_->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
  grd_properties_->horizontalHeader()->setStretchLastSection(true);
  grd_properties_->verticalHeader()->setVisible(false);
  side_layout->addWidget(grd_properties_, 2);
  side_layout->addWidget(new QLabel(QStringLiteral("Text:"), side));
  mem_content_ = NewControl<QPlainTextEdit>(side, "memContent");
  side_layout->addWidget(mem_content_, 1);
  auto* content_buttons = new QHBoxLayout();
  cmd_apply_content_ = NewControl<TButton>(side, "cmdApplyContent", "Apply Text");
  cmd_load_picture_ = NewControl<TButton>(side, "cmdLoadPicture", "Load Picture...");
  content_buttons->addWidget(cmd_apply_content_);
  content_buttons->addWidget(cmd_load_picture_);
  side_layout->addLayout(content_buttons);
  splitter->addWidget(side);
  // The page being designed is the window's main area: the properties keep to a column at its
  // side, and whatever room the window gains goes to the page.
  scroll_->setMinimumWidth(kLeastPageWidth);
  side->setMinimumWidth(kLeastPropertiesWidth);
  side->setMaximumWidth(kMostPropertiesWidth);
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({kLeastPageWidth * 3, kLeastPropertiesWidth});

  connect(cbo_body_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // RefreshBodies changes the index itself while filling the list. Without this test each refill
    // would call ShowBody, which clears the selection and starts another refresh.
    if (filling_ || index < 0) return;
    ShowBody(cbo_body_->itemData(index).toString().toStdString());
  });
  // `activated` fires for the user's choices and not for setCurrentIndex, so going back to the
  // prompt does not come round here again.
  connect(cbo_add_band_, &QComboBox::activated, this, [this](int index) {
    if (index > 0) AddBand(static_cast<TBandKind>(cbo_add_band_->itemData(index).toInt()));
    cbo_add_band_->setCurrentIndex(0);
  });
  cmd_delete->OnClick = [this] { DeleteSelected(); };
  cmd_save->OnClick = [this] { Save(); };
  cmd_save_as->OnClick = [this] {
    TSaveDialog dialog;
    dialog.Name = "SaveTemplateDialog";
    dialog.Title = "Save Report Template";
    dialog.Filter = "Report templates (*.rtm)|*.rtm|All files|*";
    dialog.DefaultExt = "rtm";
    dialog.FileName = report_.TemplateFileName;
    dialog.Options = ofOverwritePrompt | ofPathMustExist | ofHideReadOnly;
    if (dialog.Execute()) SaveAs(dialog.FileName);
  };
  cmd_preview->OnClick = [this] { Preview(); };
  connect(grd_properties_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    // Setting items during RefreshProperties raises this signal too, hence filling_. The texts are
    // copied before the call because a successful change rebuilds the grid and destroys these
    // items. After a refusal the refresh puts the report's own value back in the cell.
    if (filling_ || column != 1) return;
    std::string name = grd_properties_->item(row, 0)->text().toStdString();
    std::string value = grd_properties_->item(row, 1)->text().toStdString();
    if (!SetSelectedProperty(name, value)) RefreshProperties();
  });
  cmd_apply_content_->OnClick = [this] {
    SetSelectedText(mem_content_->toPlainText().toStdString());
  };
  cmd_load_picture_->OnClick = [this] {
    TOpenDialog dialog;
    dialog.Name = "LoadPictureDialog";
    dialog.Title = "Load Picture";
    dialog.Filter = "Pictures (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif";
    dialog.Options = ofFileMustExist | ofHideReadOnly;
    if (dialog.Execute()) LoadSelectedPicture(dialog.FileName);
  };

  SetUpDataPage(data);
}

// Builds the page on which a table, its checked fields and a sort field become SQL, which can then
// be run into the grid or stored under a name. The lists show aliases where the dictionary has
// them and carry the real names as item data, and the SQL is built from those.
void TReportDesigner::SetUpDataPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Data view:"), page), row, 0);
  cbo_data_view_ = NewControl<QComboBox>(page, "cboDataView");
  grid->addWidget(cbo_data_view_, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Name:"), page), row, 2);
  txt_data_view_name_ = NewControl<QLineEdit>(page, "txtDataViewName");
  grid->addWidget(txt_data_view_name_, row++, 3);

  grid->addWidget(new QLabel(QStringLiteral("Table:"), page), row, 0);
  cbo_table_ = NewControl<QComboBox>(page, "cboTable");
  grid->addWidget(cbo_table_, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Sort by:"), page), row, 2);
  cbo_sort_ = NewControl<QComboBox>(page, "cboSort");
  grid->addWidget(cbo_sort_, row++, 3);

  grid->addWidget(new QLabel(QStringLiteral("Fields:"), page), row, 0, Qt::AlignTop);
  lst_fields_ = NewControl<QListWidget>(page, "lstFields");
  grid->addWidget(lst_fields_, row, 1);
  mem_sql_ = NewControl<QPlainTextEdit>(page, "memSql");
  // Read-only stops typing but not setPlainText, so built and stored SQL can still appear here.
  // SqlAllowed makes its own check of the text.
  mem_sql_->setReadOnly(!options_.allow_sql_editing);
  grid->addWidget(mem_sql_, row++, 2, 1, 2);

  auto* buttons = new QHBoxLayout();
  auto* cmd_build = NewControl<TButton>(page, "cmdBuildSql", "Build From Dictionary");
  auto* cmd_run = NewControl<TButton>(page, "cmdRunSql", "Run");
  auto* cmd_save_view = NewControl<TButton>(page, "cmdSaveDataView", "Save Data View");
  auto* cmd_delete_view = NewControl<TButton>(page, "cmdDeleteDataView", "Delete Data View");
  buttons->addWidget(cmd_build);
  buttons->addWidget(cmd_run);
  buttons->addWidget(cmd_save_view);
  buttons->addWidget(cmd_delete_view);
  buttons->addStretch(1);
  grid->addLayout(buttons, row++, 0, 1, 4);

  grd_rows_ = NewControl<TDBGrid>(page, "grdRows");
  grid->addWidget(grd_rows_, row, 0, 1, 4);
  grid->setRowStretch(row, 1);

  for (const TDictionaryTable& table : options_.dictionary.tables) {
    cbo_table_->addItem(QString::fromStdString(table.alias.empty() ? table.name : table.alias),
                        QString::fromStdString(table.name));
  }
  auto fill_fields = [this] {
    lst_fields_->clear();
    cbo_sort_->clear();
    // The empty entry means no sort order; the build handler then leaves the order list empty.
    cbo_sort_->addItem(QString(), QString());
    const TDictionaryTable* table =
        options_.dictionary.FindTable(cbo_table_->currentData().toString().toStdString());
    if (table == nullptr) return;
    for (const TDictionaryField& field : table->fields) {
      QString shown = QString::fromStdString(field.alias.empty() ? field.name : field.alias);
      if (field.selectable) {
        auto* entry = new QListWidgetItem(shown, lst_fields_);
        entry->setData(Qt::UserRole, QString::fromStdString(field.name));
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
      }
      if (field.sortable) cbo_sort_->addItem(shown, QString::fromStdString(field.name));
    }
  };
  connect(cbo_table_, &QComboBox::currentIndexChanged, this, fill_fields);
  // The tables were added before the connection above, so the first of them became current without
  // a call. This run fills the lists for it.
  fill_fields();

  connect(cbo_data_view_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_ || index < 0) return;
    std::string name = cbo_data_view_->itemText(index).toStdString();
    for (const TDataViewDef& view : report_.Layout().DataViews) {
      if (view.Name == name) {
        txt_data_view_name_->setText(QString::fromStdString(view.Name));
        mem_sql_->setPlainText(QString::fromStdString(view.Sql));
      }
    }
  });
  // Collects the checked fields in list order and at most one sort field. After a refusal the
  // result is empty, and the SQL already in the box is left alone.
  cmd_build->OnClick = [this] {
    std::vector<std::string> fields;
    for (int i = 0; i < lst_fields_->count(); ++i) {
      if (lst_fields_->item(i)->checkState() == Qt::Checked) {
        fields.push_back(lst_fields_->item(i)->data(Qt::UserRole).toString().toStdString());
      }
    }
    std::vector<std::string> order;
    std::string sort = cbo_sort_->currentData().toString().toStdString();
    if (!sort.empty()) order.push_back(sort);
    std::string sql =
        BuildDictionarySql(cbo_table_->currentData().toString().toStdString(), fields, order);
    if (!sql.empty()) mem_sql_->setPlainText(QString::fromStdString(sql));
  };
  cmd_run->OnClick = [this] { RunDataView(mem_sql_->toPlainText().toStdString()); };
  cmd_save_view->OnClick = [this] {
    SetDataView(txt_data_view_name_->text().trimmed().toStdString(),
                mem_sql_->toPlainText().toStdString());
  };
  cmd_delete_view->OnClick = [this] {
    DeleteDataView(txt_data_view_name_->text().trimmed().toStdString());
  };
}

// ---- Layout editing -----------------------------------------------------------------------------

TReportBody& TReportDesigner::CurrentBody() {
  // If the sub-report being shown is gone, its name is dropped and the report's own body takes
  // over. This call may therefore change body_name_, which is why const methods have to cast to
  // use it.
  if (!body_name_.empty()) {
    if (TReportSubReport* sub = FindSubReport(report_.Body(), body_name_)) return sub->Body;
    body_name_.clear();
  }
  return report_.Body();
}

// An empty name means the report's own body. An unknown one returns false and changes nothing. The
// selection is cleared because it belonged to the body being left, and with none the grid shows
// the page's properties.
bool TReportDesigner::ShowBody(const std::string& subreport_name) {
  if (!subreport_name.empty() && FindSubReport(report_.Body(), subreport_name) == nullptr) {
    return false;
  }
  body_name_ = subreport_name;
  selected_.clear();
  RefreshAll();
  return true;
}

// Looks the name up on each call, so a deleted part gives null here and no dangling pointer. Code
// that renames the selected part has to update selected_ too, as SetSelectedProperty does.
TReportComponent* TReportDesigner::Selected() const {
  if (selected_.empty()) return nullptr;
  TReportComponent* component = report_.FindComponent(selected_);
  return component;
}

// An empty name deselects; an unknown one returns false and keeps the selection. No band or item
// changes here, so new properties and a repaint are enough, and the canvas's areas_ stay valid in
// the middle of a mouse press.
bool TReportDesigner::Select(const std::string& name) {
  if (!name.empty() && report_.FindComponent(name) == nullptr) return false;
  selected_ = name;
  RefreshProperties();
  canvas_->update();
  return true;
}

// Takes the first free number, comparing in lower case: with Label1 and LABEL3 present, the stem
// Label gives Label2. Names are read from the report, so a part not yet added is not seen, and
// parts named before they are added need different stems.
std::string TReportDesigner::FreshName(const std::string& stem) const {
  std::set<std::string> taken;
  for (const std::string& name : report_.ComponentNames()) taken.insert(LowerCase(name));
  for (int i = 1;; ++i) {
    std::string name = stem + std::to_string(i);
    if (taken.count(LowerCase(name)) == 0) return name;
  }
}

// Searches the shown body, directly on its bands and inside their regions. `region` may be null;
// if given, it receives the holding region, or null when the item lies on the band itself. When
// nothing is found it is left untouched.
TReportBand* TReportDesigner::BandOf(const TReportItem* item, TReportRegion** region) const {
  auto* self = const_cast<TReportDesigner*>(this);
  for (TReportBand* band : self->CurrentBody().Bands()) {
    TReportRegion* holder = nullptr;
    if (FindHolder(band->Items, item, holder)) {
      if (region != nullptr) *region = holder;
      return band;
    }
  }
  return nullptr;
}

// Asked for the tool bar and again in AddItem, so a call that does not come from a button is held
// to the same option.
bool TReportDesigner::Offers(TItemKind kind) const {
  return options_.offer_charts || !IsChart(kind);
}

// Shows the reason and returns false, so a caller can refuse and leave in one statement.
bool TReportDesigner::Refuse(const std::string& message) {
  MessageBox(message, options_.caption, TMsgIcon::Warning);
  return false;
}

// `band_name` may also name a region, and then `bounds` count from the region's corner. Refusals
// come before anything is created, so a null result leaves the report unchanged. The returned
// pointer is borrowed: the band or region owns the item, and the pointer is good until the item is
// deleted.
TReportItem* TReportDesigner::AddItem(TItemKind kind, const std::string& band_name,
                                      const TRectMm& bounds) {
  if (!Offers(kind)) {
    Refuse(std::string("This designer does not offer the ") + ToolOf(kind).caption + ".");
    return nullptr;
  }
  std::vector<std::unique_ptr<TReportItem>>* target = nullptr;
  for (TReportBand* band : CurrentBody().Bands()) {
    if (SameText(band->Name, band_name)) target = &band->Items;
    for (const auto& item : band->Items) {
      if (item->Kind() == TItemKind::kRegion && SameText(item->Name, band_name)) {
        if (kind == TItemKind::kRegion) {
          Refuse("A region cannot hold a region.");
          return nullptr;
        }
        target = &static_cast<TReportRegion&>(*item).Items;
      }
    }
  }
  if (target == nullptr) {
    Refuse("There is no band named '" + band_name + "' to put the item on.");
    return nullptr;
  }
  std::unique_ptr<TReportItem> item = MakeItem(kind);
  item->Name = FreshName(ToolOf(kind).stem);
  item->Bounds = {Snap(bounds.left), Snap(bounds.top), Snap(bounds.width), Snap(bounds.height)};
  // An empty caption would leave just a dashed box on the canvas, so a new label shows its own
  // name.
  if (kind == TItemKind::kLabel) static_cast<TReportLabel&>(*item).Caption = item->Name;
  // A sub-report starts with a detail band 6 mm high, so there is somewhere to put items when its
  // body is shown. Neither new name is in the report yet, but their stems differ, so the two
  // cannot collide.
  if (kind == TItemKind::kSubReport) {
    auto& body = static_cast<TReportSubReport&>(*item).Body;
    body.Detail = std::make_unique<TReportBand>(TBandKind::kDetail);
    body.Detail->Name = FreshName("DetailBand");
    body.Detail->Height = 6;
  }
  target->push_back(std::move(item));
  TReportItem& added = *target->back();
  // Set before Changed(), so that the refresh already shows the new item's properties.
  selected_ = added.Name;
  Changed();
  return &added;
}

// Adds a band to the shown body and selects it. A group header or footer brings a whole group with
// both bands, as often as asked; the other kinds have one slot each, and a filled slot is refused.
// Null means refused, with the message already shown.
TReportBand* TReportDesigner::AddBand(TBandKind kind) {
  TReportBody& body = CurrentBody();
  // Read after CurrentBody(), which empties body_name_ when the sub-report is gone.
  const bool sub_report = !body_name_.empty();
  if (kind == TBandKind::kGroupHeader || kind == TBandKind::kGroupFooter) {
    auto group = std::make_unique<TReportGroup>();
    group->Name = FreshName("Group");
    group->Header->Name = FreshName("GroupHeaderBand");
    group->Header->Height = 8;
    body.Groups.push_back(std::move(group));
    TReportGroup& added = *body.Groups.back();
    added.Footer->Name = FreshName("GroupFooterBand");
    added.Footer->Height = 8;
    selected_ = added.Header->Name;
    Changed();
    return added.Header.get();
  }
  if (sub_report && (kind == TBandKind::kPageHeader || kind == TBandKind::kPageFooter)) {
    Refuse(std::string("A sub-report has no ") + BandCaption(kind) + " band.");
    return nullptr;
  }
  // A reference to the body's own pointer, so filling it below puts the band into the layout.
  auto& slot = body.Slot(kind);
  if (slot) {
    Refuse(std::string("The layout has a ") + BandCaption(kind) + " band already.");
    return nullptr;
  }
  std::string stem = "Band";
  for (const BandChoice& choice : kBandChoices) {
    if (choice.kind == kind) stem = choice.stem;
  }
  slot = std::make_unique<TReportBand>(kind);
  slot->Name = FreshName(stem);
  slot->Height = 10;
  selected_ = slot->Name;
  Changed();
  return slot.get();
}

// Shifts the selected item by millimetres; with no item selected nothing happens. An item at left
// 3 moved by -5 stops at 0, through the limits in SetSelectedBounds.
void TReportDesigner::MoveSelected(double dx, double dy) {
  auto* item = dynamic_cast<TReportItem*>(Selected());
  if (item == nullptr) return;
  SetSelectedBounds(
      {item->Bounds.left + dx, item->Bounds.top + dy, item->Bounds.width, item->Bounds.height});
}

void TReportDesigner::SetSelectedBounds(const TRectMm& bounds) {
  auto* item = dynamic_cast<TReportItem*>(Selected());
  if (item == nullptr) return;
  TRectMm snapped{Snap(std::max(0.0, bounds.left)), Snap(std::max(0.0, bounds.top)),
                  Snap(std::max(0.0, bounds.width)), Snap(std::max(0.0, bounds.height))};
  // A drag sends many events that land on the same snapped place. Stopping here spares a full
  // refresh and keeps an unmoved item from marking the report modified.
  if (snapped == item->Bounds) return;
  item->Bounds = snapped;
  Changed();
}

// Removes the selected part from the shown body and destroys it with what it holds; a part of
// another body is not found and gives false. The canvas may keep pointers to a deleted band until
// Changed() runs Relayout, so nothing may paint in between.
bool TReportDesigner::DeleteSelected() {
  TReportComponent* selected = Selected();
  if (selected == nullptr) return false;
  TReportBody& body = CurrentBody();
  bool deleted = false;
  if (auto* item = dynamic_cast<TReportItem*>(selected)) {
    TReportRegion* region = nullptr;
    if (TReportBand* band = BandOf(item, &region)) {
      auto& items = region != nullptr ? region->Items : band->Items;
      auto found = std::find_if(items.begin(), items.end(),
                                [item](const auto& owned) { return owned.get() == item; });
      deleted = found != items.end();
      if (deleted) items.erase(found);
    }
  } else {
    for (auto it = body.Groups.begin(); it != body.Groups.end() && !deleted; ++it) {
      // A group goes with its header or footer: it has no meaning without them.
      if (it->get() == selected || (*it)->Header.get() == selected ||
          (*it)->Footer.get() == selected) {
        body.Groups.erase(it);
        deleted = true;
      }
    }
    for (TBandKind kind : {TBandKind::kTitle, TBandKind::kPageHeader, TBandKind::kDetail,
                           TBandKind::kSummary, TBandKind::kPageFooter}) {
      auto& slot = body.Slot(kind);
      // !deleted comes first because `selected` may point to freed memory once a group has been
      // erased.
      if (!deleted && slot && slot.get() == selected) {
        slot.reset();
        deleted = true;
      }
    }
  }
  if (!deleted) return false;
  selected_.clear();
  Changed();
  return true;
}

// What the property grid lists: the selected part's own properties, or the page setup and the
// report's pipeline when nothing is selected. The names used for the page are the ones
// SetSelectedProperty accepts, so the two have to change together.
TPropertyList TReportDesigner::SelectedProperties() const {
  TPropertyList list;
  if (const TReportComponent* selected = Selected()) {
    selected->ListProperties(list);
    // Fields are offered from the part's own pipeline, else its body's; groups by name.
    const std::string pipeline = selected->PropertyValue("pipeline");
    for (TReportProperty& property : list) {
      if (property.type == TPropertyType::kField) {
        for (const TDesignerField& field : FieldsOf(pipeline)) {
          property.choices.push_back(field.name);
        }
      } else if (property.name == "reset-group") {
        for (const auto& group : const_cast<TReportDesigner*>(this)->CurrentBody().Groups) {
          property.choices.push_back(group->Name);
        }
      }
    }
    return list;
  }
  const TPageSetup& page = report_.Layout().Page;
  const char* paper = page.paper == TPaperKind::kLetter ? "letter"
                      : page.paper == TPaperKind::kA4   ? "a4"
                                                        : "custom";
  list.push_back({"paper", TPropertyType::kChoice, paper, {"letter", "a4", "custom"}});
  list.push_back({"width", TPropertyType::kNumber, NumberText(page.width), {}});
  list.push_back({"height", TPropertyType::kNumber, NumberText(page.height), {}});
  list.push_back({"margin-left", TPropertyType::kNumber, NumberText(page.margin_left), {}});
  list.push_back({"margin-top", TPropertyType::kNumber, NumberText(page.margin_top), {}});
  list.push_back({"margin-right", TPropertyType::kNumber, NumberText(page.margin_right), {}});
  list.push_back({"margin-bottom", TPropertyType::kNumber, NumberText(page.margin_bottom), {}});
  list.push_back({"pipeline", TPropertyType::kText, report_.Layout().Body.Pipeline, {}});
  return list;
}

// Sets one property from text, for the grid, the field lists and the canvas. Returns true when the
// value was set or was there already, and false after a message. An EReportError raised on the way
// becomes such a message.
bool TReportDesigner::SetSelectedProperty(const std::string& name, const std::string& value) {
  TReportComponent* selected = Selected();
  try {
    if (selected != nullptr) {
      if (name == "name") {
        TReportComponent* other = report_.FindComponent(value);
        // Selection and sub-reports are found by name, so two parts must not share one. Finding
        // the selected part itself is no clash.
        if (other != nullptr && other != selected) {
          return Refuse("There is a part named '" + value + "' already.");
        }
      }
      // Leaving before Changed() keeps the report unmodified; a band drag that stays on one step
      // ends here.
      if (selected->PropertyValue(name) == value) return true;
      selected->SetProperty(name, value);
      // selected_ holds the name, so it has to follow the part to its new one.
      if (name == "name") selected_ = value;
    } else {
      // Worked on as a copy, so a size that is refused below does not reach the report's page.
      TPageSetup page = report_.Layout().Page;
      if (name == "paper") {
        if (value == "letter") {
          page.SetPaper(TPaperKind::kLetter);
        } else if (value == "a4") {
          page.SetPaper(TPaperKind::kA4);
        } else if (value == "custom") {
          page.paper = TPaperKind::kCustom;
        } else {
          return Refuse("The paper is letter, a4 or custom.");
        }
      } else if (name == "pipeline") {
        report_.Body().Pipeline = value;
      } else {
        double number = ParseNumber(value);
        if (number < 0) return Refuse("The page's sizes cannot be negative.");
        if (name == "width" || name == "height") {
          // A size typed by hand need not fit a named paper any more, so the paper becomes custom.
          page.paper = TPaperKind::kCustom;
          (name == "width" ? page.width : page.height) = number;
        } else if (name == "margin-left") {
          page.margin_left = number;
        } else if (name == "margin-top") {
          page.margin_top = number;
        } else if (name == "margin-right") {
          page.margin_right = number;
        } else if (name == "margin-bottom") {
          page.margin_bottom = number;
        } else {
          return Refuse("The report has no property '" + name + "'.");
        }
      }
      // Some width and height must remain between the margins: on a page 210 wide, margins of 100
      // and 110 are refused, while 100 and 109 leave 1 and pass. The whole page is checked,
      // because shrinking it can break the rule as well as widening a margin.
      if (page.margin_left + page.margin_right >= page.width ||
          page.margin_top + page.margin_bottom >= page.height || page.width <= 0 ||
          page.height <= 0) {
        return Refuse("The page's margins leave no room to print.");
      }
      report_.Page() = page;
    }
  } catch (const EReportError& error) {
    return Refuse(error.Message());
  }
  Changed();
  return true;
}

// Writes the text box's content to the selected part. With no selection the three casts fail as
// well, which gives the same refusal as an unsuitable part. RefreshProperties enables the box for
// the same three classes, so keep both lists alike.
bool TReportDesigner::SetSelectedText(const std::string& text) {
  TReportComponent* selected = Selected();
  if (auto* memo = dynamic_cast<TReportMemo*>(selected)) {
    memo->SetText(text);
  } else if (auto* rich = dynamic_cast<TReportRichText*>(selected)) {
    rich->RichText = text;
  } else if (auto* chart = dynamic_cast<TReportChart*>(selected)) {
    try {
      chart->SetPointsText(text);
    } catch (const EReportError& error) {
      return Refuse(error.Message());
    }
  } else {
    return Refuse("Only a memo, a rich text or a chart holds text of its own.");
  }
  Changed();
  return true;
}

// A failed load is shown to the user and does not mark the report modified.
bool TReportDesigner::LoadSelectedPicture(const std::string& path) {
  auto* image = dynamic_cast<TReportImage*>(Selected());
  if (image == nullptr) return Refuse("Select an image to load a picture into.");
  try {
    image->LoadFromFile(path);
  } catch (const EReportError& error) {
    return Refuse(error.Message());
  }
  Changed();
  return true;
}

// ---- Data views -------------------------------------------------------------------------------

std::string TReportDesigner::BuildDictionarySql(const std::string& table,
                                                const std::vector<std::string>& fields,
                                                const std::vector<std::string>& order_by) {
  // The SQL is remembered in built_sql_, by which SqlAllowed recognises it later. A refusal
  // returns an empty string.
  const TDictionaryTable* found = options_.dictionary.FindTable(table);
  if (found == nullptr) {
    Refuse("The data dictionary has no table '" + table + "'.");
    return {};
  }
  try {
    std::string sql = DictionarySelect(*found, fields, order_by);
    built_sql_.insert(sql);
    return sql;
  } catch (const EReportError& error) {
    Refuse(error.Message());
    return {};
  }
}

// Decides whether SQL may be run or stored. It must pass IsReadOnlySelect in every case, even with
// free editing. Without free editing the text must also equal, character for character, one that
// BuildDictionarySql made or one stored in the report, so adding a blank to a built text is enough
// for a refusal.
bool TReportDesigner::SqlAllowed(const std::string& sql) {
  std::string reason;
  if (!IsReadOnlySelect(sql, reason)) return Refuse(reason);
  if (options_.allow_sql_editing || built_sql_.count(sql) != 0) return true;
  for (const TDataViewDef& view : report_.Layout().DataViews) {
    if (view.Sql == sql) return true;
  }
  return Refuse("SQL cannot be typed here: build the data view from the data dictionary.");
}

// Runs the SQL and shows its rows. After a refusal or an error the rows of the previous run stay
// on show, because nothing is replaced until a new data set is in hand.
bool TReportDesigner::RunDataView(const std::string& sql) {
  if (!SqlAllowed(sql)) return false;
  if (!report_.DataViewRunner()) return Refuse("There is no database to run the data view on.");
  std::unique_ptr<TDataSet> rows;
  try {
    rows = report_.DataViewRunner()(sql);
  } catch (const std::exception& error) {
    return Refuse(std::string("The data view cannot run:\r") + error.what());
  }
  if (!rows) return Refuse("The data view gave no rows.");
  // The order matters: the grid lets go, the source moves to the new rows, and then the assignment
  // destroys the old data set, which the source no longer uses. The grid is attached again last.
  grd_rows_->SetDataSource(nullptr);
  rows_source_->SetDataSet(rows.get());
  rows_ = std::move(rows);
  grd_rows_->SetDataSource(rows_source_.get());
  return true;
}

bool TReportDesigner::SetDataView(const std::string& name, const std::string& sql) {
  if (name.empty()) return Refuse("A data view needs a name.");
  if (!SqlAllowed(sql)) return false;
  // FieldsOf looks for a pipeline before it looks at the data views, so a view with a pipeline's
  // name would be hidden there.
  TReportPipeline* pipeline = report_.FindPipeline(name);
  if (pipeline != nullptr) return Refuse("The report has a pipeline named '" + name + "' already.");
  auto& views = report_.Layout().DataViews;
  auto found = std::find_if(views.begin(), views.end(), [&name](const TDataViewDef& view) {
    return SameText(view.Name, name);
  });
  // An existing view keeps its stored name and just gets the new SQL, so there is one view to a
  // name.
  if (found != views.end()) {
    found->Sql = sql;
  } else {
    views.push_back({name, sql});
  }
  Changed();
  return true;
}

// Returns false without a message when there is no such view. Parts that name the view as their
// pipeline are not changed.
bool TReportDesigner::DeleteDataView(const std::string& name) {
  auto& views = report_.Layout().DataViews;
  auto found = std::find_if(views.begin(), views.end(), [&name](const TDataViewDef& view) {
    return SameText(view.Name, name);
  });
  if (found == views.end()) return false;
  views.erase(found);
  Changed();
  return true;
}

// ---- Saving -------------------------------------------------------------------------------------

bool TReportDesigner::Save() {
  // Hands the template to options_.save_template if that is set, else writes a file, asking for
  // its name when there is none. Errors and a cancelled dialog return false and leave modified_ as
  // it was; CloseQuery counts on that to keep the window open.
  try {
    if (options_.save_template) {
      options_.save_template(report_.SaveTemplateToBytes());
    } else {
      if (report_.TemplateFileName.empty()) {
        TSaveDialog dialog;
        dialog.Name = "SaveTemplateDialog";
        dialog.Title = "Save Report Template";
        dialog.Filter = "Report templates (*.rtm)|*.rtm|All files|*";
        dialog.DefaultExt = "rtm";
        dialog.Options = ofOverwritePrompt | ofPathMustExist | ofHideReadOnly;
        if (!dialog.Execute()) return false;
        report_.TemplateFileName = dialog.FileName;
      }
      report_.SaveTemplateToFile(report_.TemplateFileName);
    }
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
  modified_ = false;
  return true;
}

// Writes to a file even when options_.save_template is set. The new name is taken over after the
// write, so a refused save leaves the report with its old file name.
bool TReportDesigner::SaveAs(const std::string& path) {
  try {
    report_.SaveTemplateToFile(path);
  } catch (const EReportError& error) {
    return Refuse(error.Message());
  }
  report_.TemplateFileName = path;
  modified_ = false;
  return true;
}

// Prints the report as it stands in memory, unsaved edits included, to the screen. The error is
// caught and shown here so that the last line is reached: the device is a setting of the caller's
// report and has to be put back.
void TReportDesigner::Preview() {
  const TReportDevice device = report_.DeviceType;
  report_.DeviceType = TReportDevice::kScreen;
  try {
    report_.Print();
  } catch (const std::exception& error) {
    Refuse(error.what());
  }
  report_.DeviceType = device;
}

// Asks about unsaved changes once the base class agrees to close. Yes closes when Save succeeds,
// so a failed or cancelled save keeps the window and its edits. No closes without undoing the
// edits, which remain in the report object.
bool TReportDesigner::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  if (!modified_) return true;
  switch (MessageBox("Save the changes to the report?", options_.caption, TMsgIcon::Question,
                     TMsgButtons::YesNoCancel)) {
    case mrYes:
      return Save();
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TReportDesigner::DoClose(TCloseAction& action) {
  SavePlace();
  TForm::DoClose(action);
}

// Missing sizes read as 0, and unless both exceed 200 the default stays: a stored 800 by 150 is
// ignored as a pair. The position is used when Left exists, with the present y filling in for a
// missing Top.
void TReportDesigner::LoadPlace() {
  if (options_.settings_file.empty()) return;
  TIniFile ini(options_.settings_file);
  int width = ini.ReadInteger("Designer", "Width", 0);
  int height = ini.ReadInteger("Designer", "Height", 0);
  if (width > 200 && height > 200) resize(width, height);
  if (ini.ValueExists("Designer", "Left")) {
    move(ini.ReadInteger("Designer", "Left", x()), ini.ReadInteger("Designer", "Top", y()));
  }
}

// Uses the section and keys that LoadPlace reads. With no settings file named, the place is not
// kept.
void TReportDesigner::SavePlace() {
  if (options_.settings_file.empty()) return;
  try {
    TIniFile ini(options_.settings_file);
    ini.WriteInteger("Designer", "Left", x());
    ini.WriteInteger("Designer", "Top", y());
    ini.WriteInteger("Designer", "Width", width());
    ini.WriteInteger("Designer", "Height", height());
  } catch (const Exception&) {
    // The window's place is a convenience: a settings file that cannot be written costs nothing.
  }
}

// ---- Refreshing the controls --------------------------------------------------------------------

void TReportDesigner::Changed() {
  // The last step of a successful edit. The report must be complete and selected_ up to date by
  // now, since the refresh reads both.
  modified_ = true;
  RefreshAll();
}

// Relayout replaces the canvas's pointers to bands and, through CurrentBody, drops the name of a
// deleted sub-report. It therefore comes before the properties, whose field and group choices
// depend on the shown body.
void TReportDesigner::RefreshAll() {
  RefreshBodies();
  canvas_->Relayout();
  RefreshProperties();
  RefreshDataPage();
}

void TReportDesigner::RefreshBodies() {
  filling_ = true;
  cbo_body_->clear();
  cbo_body_->addItem(QStringLiteral("Report"), QString());
  for (TReportComponent* component : ComponentsOf(report_.Body())) {
    if (dynamic_cast<TReportSubReport*>(component) == nullptr) continue;
    cbo_body_->addItem(QString::fromStdString(component->Name),
                       QString::fromStdString(component->Name));
  }
  // For a sub-report that no longer exists findData gives -1, which becomes 0, the report's own
  // entry; CurrentBody falls back the same way.
  int index = cbo_body_->findData(QString::fromStdString(body_name_));
  cbo_body_->setCurrentIndex(std::max(0, index));
  filling_ = false;
}

// Rebuilds the grid and the text box from the selection. filling_ stays set to the end, because
// setItem raises cellChanged and the values would otherwise be written back as edits.
void TReportDesigner::RefreshProperties() {
  filling_ = true;
  TPropertyList list = SelectedProperties();
  // Rows go and come back, so that no field list stays in a row that now holds another property.
  grd_properties_->setRowCount(0);
  grd_properties_->setRowCount(static_cast<int>(list.size()));
  for (int row = 0; row < static_cast<int>(list.size()); ++row) {
    auto* name = new QTableWidgetItem(QString::fromStdString(list[row].name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    grd_properties_->setItem(row, 0, name);
    auto* value = new QTableWidgetItem(QString::fromStdString(list[row].value));
    if (!list[row].choices.empty()) {
      std::string tip;
      for (const std::string& choice : list[row].choices) tip += (tip.empty() ? "" : ", ") + choice;
      value->setToolTip(QString::fromStdString(tip));
    }
    grd_properties_->setItem(row, 1, value);
    if (list[row].type == TPropertyType::kField) AddFieldList(row, list[row]);
  }
  TReportComponent* selected = Selected();
  std::string content;
  bool has_text = false;
  if (auto* memo = dynamic_cast<TReportMemo*>(selected)) {
    content = memo->Text();
    has_text = true;
  } else if (auto* rich = dynamic_cast<TReportRichText*>(selected)) {
    content = rich->RichText;
    has_text = true;
  } else if (auto* chart = dynamic_cast<TReportChart*>(selected)) {
    content = chart->PointsText();
    has_text = true;
  }
  // For a part without text of its own the box is emptied and switched off, so that text of an
  // earlier selection is not left standing there.
  mem_content_->setPlainText(QString::fromStdString(content));
  mem_content_->setEnabled(has_text);
  cmd_apply_content_->setEnabled(has_text);
  cmd_load_picture_->setEnabled(dynamic_cast<TReportImage*>(selected) != nullptr);
  filling_ = false;
}

// Puts a drop-down list in the value cell of a field property. It shows `alias (name)` where the
// two differ and keeps the field's name as data, which is what SetSelectedProperty receives.
void TReportDesigner::AddFieldList(int row, const TReportProperty& property) {
  auto* list = new QComboBox();
  list->addItem(QString(), QString());
  // The blank first entry already covers an empty value.
  bool listed = property.value.empty();
  const std::string pipeline = Selected() != nullptr ? Selected()->PropertyValue("pipeline") : "";
  for (const TDesignerField& field : FieldsOf(pipeline)) {
    const QString shown = field.shown == field.name
                              ? QString::fromStdString(field.name)
                              : QString::fromStdString(field.shown + " (" + field.name + ")");
    list->addItem(shown, QString::fromStdString(field.name));
    listed = listed || SameText(field.name, property.value);
  }
  // A field the pipeline does not list (yet) stays as it is.
  if (!listed) {
    list->addItem(QString::fromStdString(property.value), QString::fromStdString(property.value));
  }
  // MatchFixedString ignores case, so a stored CUSTNAME picks the entry CustName. No match gives
  // -1, which falls back to the blank entry.
  list->setCurrentIndex(std::max(0, list->findData(QString::fromStdString(property.value),
                                                   Qt::UserRole, Qt::MatchFixedString)));
  // Copied for the handler: `property` belongs to a list that is gone by the time the user picks
  // something.
  const std::string name = property.name;
  connect(list, &QComboBox::activated, this, [this, list, name](int index) {
    if (!SetSelectedProperty(name, list->itemData(index).toString().toStdString())) {
      RefreshProperties();
    }
  });
  grd_properties_->setCellWidget(row, 1, list);
}

// Lists the fields to offer for a pipeline. An empty name falls back to the shown body's pipeline,
// then to the report's. The report's pipelines are asked first, then the SQL of a data view is
// compared with the dictionary. If neither knows the name the list is empty, and AddFieldList
// still keeps the stored value.
std::vector<TReportDesigner::TDesignerField> TReportDesigner::FieldsOf(
    const std::string& pipeline_name) const {
  std::string name = pipeline_name;
  if (name.empty()) name = const_cast<TReportDesigner*>(this)->CurrentBody().Pipeline;
  if (name.empty()) name = report_.Layout().Body.Pipeline;
  std::vector<TDesignerField> fields;
  if (name.empty()) return fields;
  // The dictionary's alias of a field: from the table of the pipeline's name, else any table.
  auto dictionary_alias = [this](const std::string& table, const std::string& field) {
    const TDictionaryTable* own = options_.dictionary.FindTable(table);
    // Two passes: the first stays with the table of the pipeline's name, the second, with null,
    // takes the first table that has an alias. Without such a table both passes search the whole
    // dictionary. A field with no alias anywhere keeps its name.
    for (const TDictionaryTable* candidate : {own, static_cast<const TDictionaryTable*>(nullptr)}) {
      for (const TDictionaryTable& known : options_.dictionary.tables) {
        if (candidate != nullptr && &known != candidate) continue;
        for (const TDictionaryField& entry : known.fields) {
          if (SameText(entry.name, field) && !entry.alias.empty()) return entry.alias;
        }
      }
    }
    return field;
  };
  if (TReportPipeline* pipeline = report_.FindPipeline(name)) {
    bool known = false;
    for (const std::string& field : pipeline->FieldNames(known)) {
      std::string alias = pipeline->FieldAlias(field);
      if (alias == field) alias = dictionary_alias(name, field);
      fields.push_back({field, alias});
    }
    return fields;
  }
  // A data view built from the dictionary reads one of its tables: its fields are that table's.
  for (const TDataViewDef& view : report_.Layout().DataViews) {
    if (!SameText(view.Name, name)) continue;
    for (const TDictionaryTable& table : options_.dictionary.tables) {
      const std::string from = "FROM " + AnsiQuotedStr(table.name, '"');
      // Both sides are upper-cased for the search, and the original text is cut at the place
      // found. In SELECT "id", "name" FROM "customer" the match is at 20, so `columns` is the text
      // before FROM.
      const std::size_t at = UpperCase(view.Sql).find(UpperCase(from));
      if (at == std::string::npos) continue;
      const std::string columns = view.Sql.substr(0, at);
      for (const TDictionaryField& field : table.fields) {
        if (!field.selectable) continue;
        // A star offers each selectable field. Otherwise the quoted name must occur among the
        // columns: in a query for "id" and "name" a field city is left out. The quotes keep name
        // from matching inside nickname.
        if (columns.find('*') == std::string::npos &&
            columns.find(AnsiQuotedStr(field.name, '"')) == std::string::npos) {
          continue;
        }
        fields.push_back({field.name, field.alias.empty() ? field.name : field.alias});
      }
      return fields;
    }
  }
  return fields;
}

// Refills the list of data views and leaves the name and SQL boxes alone, so text being worked on
// there survives a refresh.
void TReportDesigner::RefreshDataPage() {
  filling_ = true;
  cbo_data_view_->clear();
  for (const TDataViewDef& view : report_.Layout().DataViews) {
    cbo_data_view_->addItem(QString::fromStdString(view.Name));
  }
  // Adding the first entry makes it current by itself. With no entry current, choosing the first
  // one counts as a change and loads it.
  cbo_data_view_->setCurrentIndex(-1);
  filling_ = false;
}

}  // namespace dorvik
