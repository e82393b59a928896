// The parts a report's layout is made of: items placed on bands, bands, groups, and bodies (the
// bands and groups that run over one pipeline; a sub-report holds a body of its own).
//
// Every part has a name, unique in its report, by which handlers and code find it, and a list
// of properties that the template format writes as attributes and the designer edits: each
// part lists its properties as texts (ListProperties) and takes one back by name
// (SetProperty), so a property has one name and one text form everywhere. Places and sizes are
// millimetres written with '.' decimals; Booleans "true"/"false"; colours "#rrggbb" (empty: none).
//
// Items are plain data: code may set their public members directly, also in a band's
// before-print handler (a memo's lines, a label's caption, an item's place).
#pragma once

#include <QByteArray>
#include <QColor>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/reports/report_types.h"

namespace dorvik {

// kField: a field of a pipeline; the designer offers the pipeline's fields under their aliases.
enum class TPropertyType { kText, kNumber, kBoolean, kChoice, kColor, kField };

// One property as listed: its name, kind, value as text, and for kChoice the values allowed.
struct TReportProperty {
  std::string name;
  TPropertyType type = TPropertyType::kText;
  std::string value;
  std::vector<std::string> choices;
};
using TPropertyList = std::vector<TReportProperty>;

// Every item kind; the template names each by the text of ItemKindName.
enum class TItemKind {
  kLabel,
  kDataText,
  kMemo,
  kDataMemo,
  kRichText,
  kImage,
  kLine,
  kShape,
  kCheckBox,
  kSystemVariable,
  kSubReport,
  kCalc,
  kDataCalc,
  kRegion,
  kBarCode,
  kDataBarCode,
  kChart,
  kDataChart,
  kDataRichText,
};
// "label", "datatext", "memo", "datamemo", "richtext", "image", "line", "shape", "checkbox",
// "sysvar", "subreport", "calc", "datacalc", "region", "barcode", "databarcode", "chart",
// "datachart", "datarichtext".
const char* ItemKindName(TItemKind kind);
// False when `name` names no kind.
bool ItemKindFromName(std::string_view name, TItemKind& kind);

class TReportComponent {
 public:
  virtual ~TReportComponent() = default;

  std::string Name;

  // Appends this part's properties, "name" first.
  virtual void ListProperties(TPropertyList& list) const;
  // Sets one property from its text. Raises EReportError for an unknown name ("Unknown
  // property 'x'") or a value the property cannot take.
  virtual void SetProperty(std::string_view name, std::string_view value);
  // The value of one listed property, or "" when there is none of that name.
  std::string PropertyValue(std::string_view name) const;
};

class TReportItem : public TReportComponent {
 public:
  explicit TReportItem(TItemKind kind) : kind_(kind) {}
  TItemKind Kind() const { return kind_; }
  virtual std::unique_ptr<TReportItem> Clone() const = 0;

  TRectMm Bounds;
  bool Visible = true;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;

 private:
  TItemKind kind_;
};

// An item that prints text in a font.
class TReportTextItem : public TReportItem {
 public:
  using TReportItem::TReportItem;
  TReportFont Font;
  TReportAlignment Alignment = TReportAlignment::kLeft;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// Fixed text.
class TReportLabel : public TReportTextItem {
 public:
  TReportLabel() : TReportTextItem(TItemKind::kLabel) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Caption;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// The value of one field of a pipeline's current record, on one line. Dates and times print in
// the report's date and time formats, other values as their fields show them; DisplayFormat,
// when set, is a FormatDateTime mask for dates and times and a FormatFloat mask for numbers.
class TReportDataText : public TReportTextItem {
 public:
  TReportDataText() : TReportTextItem(TItemKind::kDataText) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;
  std::string DisplayFormat;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// Text of several lines, wrapped at the item's width. With Stretch the item grows to hold all of
// it (its band grows, and continues on the next page when the page is full); without, what does
// not fit the item's height is not printed. The lines are the item's content in a template.
class TReportMemo : public TReportTextItem {
 public:
  TReportMemo() : TReportTextItem(TItemKind::kMemo) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::vector<std::string> Lines;
  bool Stretch = false;
  // The lines joined by "\n".
  std::string Text() const;
  // Splits `text` at line breaks (LF, CR LF or CR) into Lines.
  void SetText(std::string_view text);

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A memo whose text is one field of a pipeline's current record (a memo field, or any field's
// text).
class TReportDataMemo : public TReportTextItem {
 public:
  TReportDataMemo() : TReportTextItem(TItemKind::kDataMemo) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;
  bool Stretch = false;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// Formatted text kept as RTF (plain text is taken as it is), wrapped and growing as a memo. As
// mail-merge text, each "<FieldName>" in it takes the value of that field of MergePipeline (the
// body's pipeline when empty) for the record being printed; a name the pipeline lacks stays as
// written.
class TReportRichTextItem : public TReportTextItem {
 public:
  using TReportTextItem::TReportTextItem;
  bool MailMerge = false;
  std::string MergePipeline;
  bool Stretch = false;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// Rich text of its own: the RTF is the item's content in a template.
class TReportRichText : public TReportRichTextItem {
 public:
  TReportRichText() : TReportRichTextItem(TItemKind::kRichText) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string RichText;
  // Reads the whole file into RichText. Raises EReportError when it cannot be read.
  void LoadFromFile(const std::string& path);
};

// Rich text whose RTF is one field of a pipeline's current record (a memo field).
class TReportDataRichText : public TReportRichTextItem {
 public:
  TReportDataRichText() : TReportRichTextItem(TItemKind::kDataRichText) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A picture (PNG, JPEG, BMP or any format Qt reads), scaled to fit the item keeping its
// proportions. The encoded bytes are the item's content in a template.
class TReportImage : public TReportItem {
 public:
  TReportImage() : TReportItem(TItemKind::kImage) {}
  std::unique_ptr<TReportItem> Clone() const override;
  QByteArray Picture;
  // Reads the file's bytes into Picture. Raises EReportError when it cannot be read or holds no
  // picture Qt can decode.
  void LoadFromFile(const std::string& path);
};

// A line along one side of the item's rectangle (kTop: its top edge from left to right).
enum class TLinePosition { kTop, kBottom, kLeft, kRight };

class TReportLine : public TReportItem {
 public:
  TReportLine() : TReportItem(TItemKind::kLine) {}
  std::unique_ptr<TReportItem> Clone() const override;
  TLinePosition Position = TLinePosition::kTop;
  // Thickness in points.
  double Weight = 0.75;
  QColor Color = Qt::black;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A rectangle: its outline (Weight 0: none) and its fill (an invalid colour: none).
class TReportShape : public TReportItem {
 public:
  TReportShape() : TReportItem(TItemKind::kShape) {}
  std::unique_ptr<TReportItem> Clone() const override;
  double Weight = 0.75;
  QColor Color = Qt::black;
  QColor Fill;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A box with a tick when checked. Bound to a field (Pipeline and Field set) it is checked when a
// Boolean field is true or a text reads "True", "Yes", "Y", "T" or "1" (any case); unbound it
// shows Checked.
class TReportCheckBox : public TReportItem {
 public:
  TReportCheckBox() : TReportItem(TItemKind::kCheckBox) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;
  bool Checked = false;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// What a system variable prints: the print date, time or both (taken once per run, in the
// report's formats: short date, long time), the page number ("3"), "Page 3", the page count
// ("7"), or "Page 3 of 7".
enum class TSystemVariable {
  kDate,
  kTime,
  kDateTime,
  kPageNumber,
  kPageNumberText,
  kPageCount,
  kPageOfPages
};

class TReportSystemVariableItem : public TReportTextItem {
 public:
  TReportSystemVariableItem() : TReportTextItem(TItemKind::kSystemVariable) {}
  std::unique_ptr<TReportItem> Clone() const override;
  TSystemVariable Variable = TSystemVariable::kDate;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// ---- Calculations ---------------------------------------------------------------------------

// When a calculation's (or a data chart's) running values start again: kAuto at the break of the
// group whose header or footer holds it (never elsewhere), kGroup at the break of ResetGroup (a
// group of the same body), kNever once per run of its body (a sub-report's body runs once per
// record of its parent).
enum class TCalcReset { kAuto, kGroup, kNever };

// The aggregate of a data-aware calculation, and the expression functions of the same names.
enum class TAggregate { kSum, kCount, kAverage, kMinimum, kMaximum };

// What calculations share: when they reset and how they print. DisplayFormat: empty for the
// general number format ("1234.5"), "number" for the client's number format with thousands and
// two decimals ("1,234.50"), "currency" for its currency format ("$1,234.50"), anything else a
// FormatFloat mask ("#,##0.0"). A text result prints as it is.
class TReportCalcItem : public TReportTextItem {
 public:
  using TReportTextItem::TReportTextItem;
  TCalcReset Reset = TCalcReset::kAuto;
  std::string ResetGroup;
  std::string DisplayFormat;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A variable computed by an expression of the layer's own (report_expression.h): field
// references, numbers, texts, + - * / and the aggregates Sum, Count, Average, Minimum and Maximum
// over the records printed since the last reset. Setting the "expression" property checks it.
class TReportCalc : public TReportCalcItem {
 public:
  TReportCalc() : TReportCalcItem(TItemKind::kCalc) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Expression;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// An aggregate of one field over the records printed since the last reset: a group footer's
// total of its group, a summary band's of the report.
class TReportDataCalc : public TReportCalcItem {
 public:
  TReportDataCalc() : TReportCalcItem(TItemKind::kDataCalc) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;
  TAggregate Function = TAggregate::kSum;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// ---- Regions --------------------------------------------------------------------------------

// A rectangle holding items (placed from its top left corner) that print or hide as a whole:
// hidden (Visible false, also from its before-print handler) it takes no room, and the items
// of its band below it move up by the room it leaves free; items inside it that stretch make it
// taller. A region holds no region.
class TReportRegion : public TReportItem {
 public:
  TReportRegion() : TReportItem(TItemKind::kRegion) {}
  TReportRegion(const TReportRegion& other);
  TReportRegion& operator=(const TReportRegion&) = delete;
  std::unique_ptr<TReportItem> Clone() const override;
  std::vector<std::unique_ptr<TReportItem>> Items;

  template <class T>
  T& Add(std::string name, const TRectMm& bounds) {
    auto item = std::make_unique<T>();
    item->Name = std::move(name);
    item->Bounds = bounds;
    T& result = *item;
    Items.push_back(std::move(item));
    return result;
  }
};

// ---- Bar codes ------------------------------------------------------------------------------

// The symbologies bar codes draw (libzint encodes them).
enum class TBarCodeSymbology {
  kCode39,
  kCode93,
  kCode128,
  kEan8,
  kEan13,
  kUpcA,
  kInterleaved2Of5,
  kQrCode,
  kDataMatrix,
  kPdf417,
};

// A bar code drawn as filled rectangles (vectors on every device). Linear and stacked codes fill
// the item's box, their human-readable text (ShowText) in the item's font below the bars; QR and
// Data Matrix codes are square, as large as the box allows, placed by the alignment. A value the
// symbology cannot encode draws nothing, and the reason goes to the template error sink once
// per item and run; the report goes on.
class TReportBarCodeItem : public TReportTextItem {
 public:
  using TReportTextItem::TReportTextItem;
  TBarCodeSymbology Symbology = TBarCodeSymbology::kCode128;
  bool ShowText = true;
  QColor BarColor = Qt::black;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A bar code of a fixed value.
class TReportBarCode : public TReportBarCodeItem {
 public:
  TReportBarCode() : TReportBarCodeItem(TItemKind::kBarCode) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Data;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A bar code of one field of a pipeline's current record.
class TReportDataBarCode : public TReportBarCodeItem {
 public:
  TReportDataBarCode() : TReportBarCodeItem(TItemKind::kDataBarCode) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string Field;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// ---- Charts ---------------------------------------------------------------------------------

enum class TChartType { kBar, kLine, kPie };

// One value of a chart under its label.
struct TChartPoint {
  std::string label;
  double value = 0;
  bool operator==(const TChartPoint&) const = default;
};

// A chart of values by label (bars, a line, or pie slices, where values not above 0 are left
// out), drawn through Qt Charts into the page as vectors.
class TReportChartItem : public TReportItem {
 public:
  using TReportItem::TReportItem;
  TChartType ChartType = TChartType::kBar;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A chart of the points it is given (in the template, or by code in a before-print handler).
class TReportChart : public TReportChartItem {
 public:
  TReportChart() : TReportChartItem(TItemKind::kChart) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::vector<TChartPoint> Points;
  // One point a line, "label=value" (the value after the last "="), and back. Raises
  // EReportError for a line without a number after its "=".
  std::string PointsText() const;
  void SetPointsText(std::string_view text);
};

// A chart of one value field by one label field of a pipeline. In the detail, group or summary
// bands of a body over that pipeline it charts the records printed since its reset (a group
// footer's chart its group, the summary's the report); anywhere else (a title, a page band, or
// a pipeline other than its body's) it reads the pipeline's records whole when it prints.
class TReportDataChart : public TReportChartItem {
 public:
  TReportDataChart() : TReportChartItem(TItemKind::kDataChart) {}
  std::unique_ptr<TReportItem> Clone() const override;
  std::string Pipeline;
  std::string LabelField;
  std::string ValueField;
  TCalcReset Reset = TCalcReset::kAuto;
  std::string ResetGroup;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

enum class TBandKind {
  kTitle,
  kPageHeader,
  kGroupHeader,
  kDetail,
  kGroupFooter,
  kSummary,
  kPageFooter
};
// "title", "page-header", "group-header", "detail", "group-footer", "summary", "page-footer".
const char* BandKindName(TBandKind kind);
bool BandKindFromName(std::string_view name, TBandKind& kind);

class TReportBand : public TReportComponent {
 public:
  explicit TReportBand(TBandKind kind) : kind_(kind) {}
  TBandKind Kind() const { return kind_; }
  std::unique_ptr<TReportBand> Clone() const;

  // The height in millimetres as designed; stretching items make the printed band taller.
  double Height = 10;
  // A hidden band prints nothing. Before-print handlers set it per record; it stays as set.
  bool Visible = true;
  std::vector<std::unique_ptr<TReportItem>> Items;

  // Adds an item of kind T named `name` at `bounds` and returns it (owned by the band).
  template <class T>
  T& Add(std::string name, const TRectMm& bounds) {
    auto item = std::make_unique<T>();
    item->Name = std::move(name);
    item->Bounds = bounds;
    T& result = *item;
    Items.push_back(std::move(item));
    return result;
  }
  // Takes ownership of `item`.
  TReportItem& AddItem(std::unique_ptr<TReportItem> item);
  // Removes and frees the item; false when it is not on this band.
  bool RemoveItem(const TReportItem* item);

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;

 private:
  TBandKind kind_;
};

// A group starts anew whenever its break value changes from one record to the next: the value of
// BreakField in the body's pipeline, or, when BreakItem is set, the text that item would print for
// the record (read after the detail band's before-print handler ran for it, so a handler may set
// a label's caption to make the break). Its header prints before a group's first record, its
// footer after its last; with NewPage every group after the first starts on a new page. With
// KeepTogether a group that would break across a page starts on the next one instead, unless it
// is taller than a page (then it breaks as any band does).
class TReportGroup : public TReportComponent {
 public:
  TReportGroup();
  std::unique_ptr<TReportGroup> Clone() const;

  std::string BreakField;
  std::string BreakItem;
  bool NewPage = false;
  bool KeepTogether = false;
  std::unique_ptr<TReportBand> Header;
  std::unique_ptr<TReportBand> Footer;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// The bands and groups that print over one pipeline: the title once at the start, per record
// the group headers, the detail band and the group footers (groups outermost first), then the
// summary. Without a pipeline the detail band prints once. Page header and footer belong to the
// report's own body only: a sub-report's are never printed.
struct TReportBody {
  TReportBody() = default;
  TReportBody(const TReportBody& other);
  TReportBody& operator=(const TReportBody& other);
  TReportBody(TReportBody&&) = default;
  TReportBody& operator=(TReportBody&&) = default;

  std::string Pipeline;
  std::unique_ptr<TReportBand> Title;
  std::unique_ptr<TReportBand> PageHeader;
  std::unique_ptr<TReportBand> Detail;
  std::unique_ptr<TReportBand> Summary;
  std::unique_ptr<TReportBand> PageFooter;
  std::vector<std::unique_ptr<TReportGroup>> Groups;

  // The band slot of a kind other than the group bands.
  std::unique_ptr<TReportBand>& Slot(TBandKind kind);
  // Every band in printing order (title, page header, group headers, detail, group footers
  // innermost first, summary, page footer); absent ones left out.
  std::vector<TReportBand*> Bands() const;
};

// An item that prints another body inside its band, once per record of the band: the rows of
// its pipeline (usually a detail pipeline of the band's, see TReportPipeline) flow down from the
// item's top at its left and width, and the band grows to hold them, continuing on the next page
// when the page is full.
class TReportSubReport : public TReportItem {
 public:
  TReportSubReport() : TReportItem(TItemKind::kSubReport) {}
  std::unique_ptr<TReportItem> Clone() const override;
  TReportBody Body;

  void ListProperties(TPropertyList& list) const override;
  void SetProperty(std::string_view name, std::string_view value) override;
};

// A data view: a pipeline the template brings itself, the rows of one SELECT run through the
// report's data view runner when the report prints.
struct TDataViewDef {
  std::string Name;
  std::string Sql;
  bool operator==(const TDataViewDef&) const = default;
};

// Everything a template holds.
struct TReportLayout {
  TPageSetup Page;
  TReportBody Body;
  std::vector<TDataViewDef> DataViews;
};

// Every group, band and item of `body` in order (a body's groups, then each band followed by its
// items, a region followed by its items, a sub-report followed by its own body's parts).
std::vector<TReportComponent*> ComponentsOf(const TReportBody& body);

// `items` in order, each region followed by the items inside it.
std::vector<TReportItem*> FlattenItems(const std::vector<std::unique_ptr<TReportItem>>& items);

// Makes an item of `kind` with default properties.
std::unique_ptr<TReportItem> MakeItem(TItemKind kind);

// Number texts of the template format: the shortest text that reads back as the same double,
// '.' decimals.
std::string NumberText(double value);
// Raises EReportError "'x' is not a number" for anything else.
double ParseNumber(std::string_view text);

}  // namespace dorvik
