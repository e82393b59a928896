/*
 * Implements the report's component model: items, bands, groups and bodies, with their properties
 * as text, their deep copies and their traversal. ListProperties appends the parent class's
 * properties first and then its own, while SetProperty handles its own names and passes the rest
 * up to TReportComponent, which throws for an unknown one. Values are parsed before they are
 * stored, so a refused value leaves the old one in place. Bands, regions and groups own their
 * parts through unique_ptr, which is why copying goes through Clone; the traversal functions at
 * the end hand out borrowed pointers.
 */
#include "platform/office/reports/report_components.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/office/reports/report_expression.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// Writes the spelling that ParseBool reads back.
std::string BoolText(bool value) { return value ? "true" : "false"; }

// Case does not matter, but other spellings such as "1" or "yes" are refused.
bool ParseBool(std::string_view name, std::string_view text) {
  std::string lower = LowerCase(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  throw EReportError("The property '" + std::string(name) + "' takes \"true\" or \"false\", not '" +
                     std::string(text) + "'");
}

// An invalid QColor stands for no colour and is written as empty text, which ParseColor turns back
// into an invalid colour.
std::string ColorText(const QColor& color) {
  return color.isValid() ? color.name(QColor::HexRgb).toStdString() : std::string();
}

// Empty text gives an invalid colour and no error; the caller decides whether that means black or
// no colour.
QColor ParseColor(std::string_view name, std::string_view text) {
  if (text.empty()) return QColor();
  QColor color(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  // QColor also accepts names such as "red" and forms such as #rgb, so the length and the leading
  // # are checked as well.
  if (text.size() != 7 || text[0] != '#' || !color.isValid()) {
    throw EReportError("The property '" + std::string(name) + "' takes a colour as #rrggbb, not '" +
                       std::string(text) + "'");
  }
  return color;
}

double ParseNonNegative(std::string_view name, std::string_view text) {
  double value = ParseNumber(text);
  if (value < 0) {
    throw EReportError("The property '" + std::string(name) + "' cannot be negative");
  }
  return value;
}

// The texts of an enumeration, in its order.
template <class E, std::size_t N>
struct Choices {
  // Indexed by the enumerator's numeric value, so the names must stand in the order of the
  // enumeration, and a new enumerator needs its name at the same place.
  std::array<const char*, N> names;

  std::string Text(E value) const { return names[static_cast<std::size_t>(value)]; }
  std::vector<std::string> All() const { return {names.begin(), names.end()}; }
  // The input is lowercased but the names are not, so a name in the table must be lowercase to be
  // found. The error lists the allowed names, for instance "bar, line, pie".
  E Parse(std::string_view property, std::string_view text) const {
    std::string lower = LowerCase(text);
    for (std::size_t i = 0; i < N; ++i) {
      if (lower == names[i]) return static_cast<E>(i);
    }
    std::string allowed;
    for (std::size_t i = 0; i < N; ++i) allowed += (i ? ", " : "") + std::string(names[i]);
    throw EReportError("The property '" + std::string(property) + "' takes one of " + allowed +
                       ", not '" + std::string(text) + "'");
  }
};

constexpr Choices<TReportAlignment, 3> kAlignments{{"left", "center", "right"}};
constexpr Choices<TLinePosition, 4> kLinePositions{{"top", "bottom", "left", "right"}};
constexpr Choices<TSystemVariable, 7> kVariables{
    {"date", "time", "datetime", "page-number", "page-number-text", "page-count", "page-of-pages"}};
// Indexed by TItemKind in ItemKindName and searched in ItemKindFromName, so the order must follow
// the enumeration.
constexpr std::array<const char*, 19> kItemKindNames{
    "label",   "datatext",    "memo",   "datamemo",  "richtext",    "image",    "line",
    "shape",   "checkbox",    "sysvar", "subreport", "calc",        "datacalc", "region",
    "barcode", "databarcode", "chart",  "datachart", "datarichtext"};
constexpr Choices<TCalcReset, 3> kResets{{"auto", "group", "never"}};
constexpr Choices<TAggregate, 5> kAggregates{{"sum", "count", "average", "minimum", "maximum"}};
constexpr Choices<TBarCodeSymbology, 10> kSymbologies{{"code39", "code93", "code128", "ean8",
                                                       "ean13", "upca", "interleaved2of5", "qrcode",
                                                       "datamatrix", "pdf417"}};
constexpr Choices<TChartType, 3> kChartTypes{{"bar", "line", "pie"}};
// Indexed by TBandKind, under the same rule of order as the item kinds.
constexpr std::array<const char*, 7> kBandKindNames{
    "title", "page-header", "group-header", "detail", "group-footer", "summary", "page-footer"};

// `choices` is filled for properties of type kChoice and left empty for the others.
void AddProperty(TPropertyList& list, std::string name, TPropertyType type, std::string value,
                 std::vector<std::string> choices = {}) {
  list.push_back({std::move(name), type, std::move(value), std::move(choices)});
}

// Marked noreturn because it always throws.
[[noreturn]] void UnknownProperty(std::string_view name) {
  throw EReportError("Unknown property '" + std::string(name) + "'");
}

// Returns the bytes unchanged, zero bytes included. `what` only names the kind of file in the
// error message.
std::string ReadWholeFile(const std::string& path, const char* what) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw EReportError("Cannot read the " + std::string(what) + " '" + path +
                       "': " + file.errorString().toStdString());
  }
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// to_chars without a precision writes the shortest text that reads back as the same double, with a
// point whatever the locale: 0.1 gives "0.1". ParseNumber is its counterpart.
std::string NumberText(double value) {
  if (value == 0) return "0";  // also for -0
  // The shortest form of a double takes at most 24 characters, so the buffer cannot be too small
  // and the error code need not be looked at.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Reads a whole text as one finite number, independent of the locale. Spaces around it are
// dropped, but tabs are not, so they make the text invalid.
double ParseNumber(std::string_view text) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  double value = 0;
  // from_chars does not accept a leading plus sign.
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The end pointer shows whether the whole text was used: "12mm" stops after "12" and is refused.
  // from_chars also reads "inf" and "nan", hence the isfinite test.
  if (trimmed.empty() || result.ec != std::errc() ||
      result.ptr != trimmed.data() + trimmed.size() || !std::isfinite(value)) {
    throw EReportError("'" + std::string(text) + "' is not a number");
  }
  return value;
}

const char* ItemKindName(TItemKind kind) { return kItemKindNames[static_cast<std::size_t>(kind)]; }

// The name must match exactly, case included. When it is not found, `kind` keeps its value and the
// result is false.
bool ItemKindFromName(std::string_view name, TItemKind& kind) {
  for (std::size_t i = 0; i < kItemKindNames.size(); ++i) {
    if (name == kItemKindNames[i]) {
      kind = static_cast<TItemKind>(i);
      return true;
    }
  }
  return false;
}

const char* BandKindName(TBandKind kind) { return kBandKindNames[static_cast<std::size_t>(kind)]; }

// Matches exactly and leaves `kind` alone on failure, as ItemKindFromName does.
bool BandKindFromName(std::string_view name, TBandKind& kind) {
  for (std::size_t i = 0; i < kBandKindNames.size(); ++i) {
    if (name == kBandKindNames[i]) {
      kind = static_cast<TBandKind>(i);
      return true;
    }
  }
  return false;
}

// Sets the sheet in millimetres, upright. Letter is 8.5 x 11 inches: 8.5 * 25.4 = 215.9 and 11 *
// 25.4 = 279.4. For a kind other than these two, the present width and height stay.
void TPageSetup::SetPaper(TPaperKind kind) {
  paper = kind;
  if (kind == TPaperKind::kLetter) {
    width = 215.9;
    height = 279.4;
  } else if (kind == TPaperKind::kA4) {
    width = 210;
    height = 297;
  }
}

// ---- Components -----------------------------------------------------------------------------

void TReportComponent::ListProperties(TPropertyList& list) const {
  // The name comes first in the lists of derived classes too, since each of them calls its parent
  // before adding its own properties.
  AddProperty(list, "name", TPropertyType::kText, Name);
}

void TReportComponent::SetProperty(std::string_view name, std::string_view value) {
  // The end of the SetProperty chain: a name that no derived class has taken and that is not
  // "name" is unknown.
  if (name != "name") UnknownProperty(name);
  if (value.empty()) throw EReportError("A component needs a name");
  Name.assign(value);
}

// Builds the complete list to find one value, so a caller that needs several does better to call
// ListProperties once. An unknown name gives empty text, the same as a property whose value is
// empty.
std::string TReportComponent::PropertyValue(std::string_view name) const {
  TPropertyList list;
  ListProperties(list);
  for (const TReportProperty& property : list) {
    if (property.name == name) return property.value;
  }
  return {};
}

void TReportItem::ListProperties(TPropertyList& list) const {
  TReportComponent::ListProperties(list);
  AddProperty(list, "left", TPropertyType::kNumber, NumberText(Bounds.left));
  AddProperty(list, "top", TPropertyType::kNumber, NumberText(Bounds.top));
  AddProperty(list, "width", TPropertyType::kNumber, NumberText(Bounds.width));
  AddProperty(list, "height", TPropertyType::kNumber, NumberText(Bounds.height));
  AddProperty(list, "visible", TPropertyType::kBoolean, BoolText(Visible));
}

void TReportItem::SetProperty(std::string_view name, std::string_view value) {
  // Left and top may be negative, while width and height may not.
  if (name == "left") {
    Bounds.left = ParseNumber(value);
  } else if (name == "top") {
    Bounds.top = ParseNumber(value);
  } else if (name == "width") {
    Bounds.width = ParseNonNegative(name, value);
  } else if (name == "height") {
    Bounds.height = ParseNonNegative(name, value);
  } else if (name == "visible") {
    Visible = ParseBool(name, value);
  } else {
    TReportComponent::SetProperty(name, value);
  }
}

void TReportTextItem::ListProperties(TPropertyList& list) const {
  TReportItem::ListProperties(list);
  AddProperty(list, "font-family", TPropertyType::kText, Font.family);
  AddProperty(list, "font-size", TPropertyType::kNumber, NumberText(Font.size));
  AddProperty(list, "bold", TPropertyType::kBoolean, BoolText(Font.bold));
  AddProperty(list, "italic", TPropertyType::kBoolean, BoolText(Font.italic));
  AddProperty(list, "underline", TPropertyType::kBoolean, BoolText(Font.underline));
  AddProperty(list, "color", TPropertyType::kColor, ColorText(Font.color));
  AddProperty(list, "alignment", TPropertyType::kChoice, kAlignments.Text(Alignment),
              kAlignments.All());
}

void TReportTextItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "font-family") {
    if (value.empty()) throw EReportError("The property 'font-family' cannot be empty");
    Font.family.assign(value);
  } else if (name == "font-size") {
    double size = ParseNumber(value);
    // Zero is refused and 1000 is accepted.
    if (size <= 0 || size > 1000) {
      throw EReportError("The property 'font-size' takes points between 0 and 1000");
    }
    Font.size = size;
  } else if (name == "bold") {
    Font.bold = ParseBool(name, value);
  } else if (name == "italic") {
    Font.italic = ParseBool(name, value);
  } else if (name == "underline") {
    Font.underline = ParseBool(name, value);
  } else if (name == "color") {
    QColor color = ParseColor(name, value);
    // Text needs some colour, so an empty value brings back black.
    Font.color = color.isValid() ? color : QColor(Qt::black);
  } else if (name == "alignment") {
    Alignment = kAlignments.Parse(name, value);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

// Copies through the copy constructor of the concrete class. Each concrete item class overrides
// Clone for itself; with an inherited one, the copy would be of the parent class and lose the
// fields added below it.
std::unique_ptr<TReportItem> TReportLabel::Clone() const {
  return std::make_unique<TReportLabel>(*this);
}

void TReportLabel::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "caption", TPropertyType::kText, Caption);
}

void TReportLabel::SetProperty(std::string_view name, std::string_view value) {
  if (name == "caption") {
    Caption.assign(value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportDataText::Clone() const {
  return std::make_unique<TReportDataText>(*this);
}

void TReportDataText::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
  AddProperty(list, "format", TPropertyType::kText, DisplayFormat);
}

// The pipeline and field names are stored as given; whether they exist is not checked here.
void TReportDataText::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else if (name == "format") {
    DisplayFormat.assign(value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportMemo::Clone() const {
  return std::make_unique<TReportMemo>(*this);
}

// Joins the lines with a line feed between them and none after the last, so SetText("a\r\nb") is
// read back as "a\nb".
std::string TReportMemo::Text() const {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += '\n';
    text += Lines[i];
  }
  return text;
}

// Splits at a carriage return, a line feed or the pair of them. "a\n\nb" gives three lines, the
// middle one empty. TReportChart::SetPointsText uses this splitting too, so a change here also
// changes how chart points are read.
void TReportMemo::SetText(std::string_view text) {
  Lines.clear();
  // Without this, empty text would give one empty line and not an empty list.
  if (text.empty()) return;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      Lines.push_back(line);
      line.clear();
      // Skips the line feed of a pair, which would otherwise count as a second line end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // What follows the last line end is a line even when it is empty: "a\n" gives "a" and "", and
  // Text() joins them to "a\n" again.
  Lines.push_back(line);
}

// The memo's lines are not in the property list; code that saves or copies an item by its
// properties has to carry them separately, through Text and SetText for instance.
void TReportMemo::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "stretch", TPropertyType::kBoolean, BoolText(Stretch));
}

void TReportMemo::SetProperty(std::string_view name, std::string_view value) {
  if (name == "stretch") {
    Stretch = ParseBool(name, value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportDataMemo::Clone() const {
  return std::make_unique<TReportDataMemo>(*this);
}

// The text comes from a field, so pipeline and field are listed where a TReportMemo has its own
// lines.
void TReportDataMemo::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
  AddProperty(list, "stretch", TPropertyType::kBoolean, BoolText(Stretch));
}

void TReportDataMemo::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else if (name == "stretch") {
    Stretch = ParseBool(name, value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportRichText::Clone() const {
  return std::make_unique<TReportRichText>(*this);
}

// Keeps the file's bytes as they are, without checking their format. If the file cannot be opened,
// the exception comes before the assignment and the old text stays.
void TReportRichText::LoadFromFile(const std::string& path) {
  RichText = ReadWholeFile(path, "letter file");
}

// The properties shared by rich text held in the item and rich text read from a field;
// TReportDataRichText adds the pipeline and field to them.
void TReportRichTextItem::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "mail-merge", TPropertyType::kBoolean, BoolText(MailMerge));
  AddProperty(list, "merge-pipeline", TPropertyType::kText, MergePipeline);
  AddProperty(list, "stretch", TPropertyType::kBoolean, BoolText(Stretch));
}

void TReportRichTextItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "mail-merge") {
    MailMerge = ParseBool(name, value);
  } else if (name == "merge-pipeline") {
    MergePipeline.assign(value);
  } else if (name == "stretch") {
    Stretch = ParseBool(name, value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportDataRichText::Clone() const {
  return std::make_unique<TReportDataRichText>(*this);
}

void TReportDataRichText::ListProperties(TPropertyList& list) const {
  TReportRichTextItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
}

// `pipeline` here is where the text itself comes from, whereas `merge-pipeline`, handled by the
// parent class, is a separate setting.
void TReportDataRichText::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else {
    TReportRichTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportImage::Clone() const {
  return std::make_unique<TReportImage>(*this);
}

// Stores the file in its encoded form, not as decoded pixels. The picture is replaced only after
// the check, so a file that is refused leaves the previous one in place.
void TReportImage::LoadFromFile(const std::string& path) {
  std::string bytes = ReadWholeFile(path, "picture");
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  // Without a file name or format to go by, the reader recognises the format from the content; it
  // also opens the buffer, which is not open yet. canRead does not decode the whole picture, so a
  // file damaged further on can still pass.
  QImageReader reader(&buffer);
  if (!reader.canRead()) {
    throw EReportError("The file '" + path + "' holds no picture that can be shown");
  }
  Picture = data;
}

std::unique_ptr<TReportItem> TReportLine::Clone() const {
  return std::make_unique<TReportLine>(*this);
}

void TReportLine::ListProperties(TPropertyList& list) const {
  TReportItem::ListProperties(list);
  AddProperty(list, "position", TPropertyType::kChoice, kLinePositions.Text(Position),
              kLinePositions.All());
  AddProperty(list, "weight", TPropertyType::kNumber, NumberText(Weight));
  AddProperty(list, "color", TPropertyType::kColor, ColorText(Color));
}

void TReportLine::SetProperty(std::string_view name, std::string_view value) {
  if (name == "position") {
    Position = kLinePositions.Parse(name, value);
  } else if (name == "weight") {
    // A weight of 0 is accepted.
    Weight = ParseNonNegative(name, value);
  } else if (name == "color") {
    QColor color = ParseColor(name, value);
    Color = color.isValid() ? color : QColor(Qt::black);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportShape::Clone() const {
  return std::make_unique<TReportShape>(*this);
}

void TReportShape::ListProperties(TPropertyList& list) const {
  TReportItem::ListProperties(list);
  AddProperty(list, "weight", TPropertyType::kNumber, NumberText(Weight));
  AddProperty(list, "color", TPropertyType::kColor, ColorText(Color));
  AddProperty(list, "fill", TPropertyType::kColor, ColorText(Fill));
}

void TReportShape::SetProperty(std::string_view name, std::string_view value) {
  if (name == "weight") {
    Weight = ParseNonNegative(name, value);
  } else if (name == "color") {
    QColor color = ParseColor(name, value);
    Color = color.isValid() ? color : QColor(Qt::black);
  } else if (name == "fill") {
    // Unlike the outline's colour, an empty fill is kept as an invalid colour, which is listed as
    // empty text again. So a shape can be without a fill.
    Fill = ParseColor(name, value);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportCheckBox::Clone() const {
  return std::make_unique<TReportCheckBox>(*this);
}

// `checked` is listed whether or not a field is set, so both can hold a value at the same time.
void TReportCheckBox::ListProperties(TPropertyList& list) const {
  TReportItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
  AddProperty(list, "checked", TPropertyType::kBoolean, BoolText(Checked));
}

void TReportCheckBox::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else if (name == "checked") {
    Checked = ParseBool(name, value);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportSystemVariableItem::Clone() const {
  return std::make_unique<TReportSystemVariableItem>(*this);
}

void TReportSystemVariableItem::ListProperties(TPropertyList& list) const {
  TReportTextItem::ListProperties(list);
  AddProperty(list, "variable", TPropertyType::kChoice, kVariables.Text(Variable),
              kVariables.All());
}

void TReportSystemVariableItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "variable") {
    // Takes the names of kVariables, such as "page-count", in upper or lower case.
    Variable = kVariables.Parse(name, value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

// Copying the item copies its Body, and TReportBody's copy constructor clones the bands and
// groups, so the copy shares no components with the original.
std::unique_ptr<TReportItem> TReportSubReport::Clone() const {
  return std::make_unique<TReportSubReport>(*this);
}

void TReportSubReport::ListProperties(TPropertyList& list) const {
  TReportItem::ListProperties(list);
  // The pipeline belongs to the inner body, not to the item. The body's bands and their items are
  // not properties; ComponentsOf reaches them.
  AddProperty(list, "pipeline", TPropertyType::kText, Body.Pipeline);
}

void TReportSubReport::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Body.Pipeline.assign(value);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

// ---- Calculations -----------------------------------------------------------------------------

void TReportCalcItem::ListProperties(TPropertyList& list) const {
  // The settings common to expression and field calculations: when the running value starts again,
  // for which group, and the format of the result.
  TReportTextItem::ListProperties(list);
  AddProperty(list, "reset", TPropertyType::kChoice, kResets.Text(Reset), kResets.All());
  AddProperty(list, "reset-group", TPropertyType::kText, ResetGroup);
  AddProperty(list, "format", TPropertyType::kText, DisplayFormat);
}

void TReportCalcItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "reset") {
    Reset = kResets.Parse(name, value);
  } else if (name == "reset-group") {
    // The group is kept by name and is not looked up here, so it can be set before that group
    // exists.
    ResetGroup.assign(value);
  } else if (name == "format") {
    DisplayFormat.assign(value);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportCalc::Clone() const {
  return std::make_unique<TReportCalc>(*this);
}

void TReportCalc::ListProperties(TPropertyList& list) const {
  TReportCalcItem::ListProperties(list);
  AddProperty(list, "expression", TPropertyType::kText, Expression);
}

void TReportCalc::SetProperty(std::string_view name, std::string_view value) {
  if (name == "expression") {
    // Parsed just for the errors it may raise; the result is dropped and the text is what the item
    // keeps. An exception leaves the old expression in place, and an empty text skips the parse,
    // so an expression can be cleared.
    if (!value.empty()) TReportExpression::Parse(value);
    Expression.assign(value);
  } else {
    TReportCalcItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportDataCalc::Clone() const {
  return std::make_unique<TReportDataCalc>(*this);
}

// The aggregate goes out by name from kAggregates, with the full set of names as its choices.
void TReportDataCalc::ListProperties(TPropertyList& list) const {
  TReportCalcItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
  AddProperty(list, "function", TPropertyType::kChoice, kAggregates.Text(Function),
              kAggregates.All());
}

void TReportDataCalc::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else if (name == "function") {
    Function = kAggregates.Parse(name, value);
  } else {
    TReportCalcItem::SetProperty(name, value);
  }
}

// ---- Regions --------------------------------------------------------------------------------

TReportRegion::TReportRegion(const TReportRegion& other) : TReportItem(other) {
  // The items are held by unique_ptr and cannot be copied as a vector, so each is cloned. A region
  // inside this one is copied the same way through its own Clone, to any depth.
  for (const auto& item : other.Items) Items.push_back(item->Clone());
}

std::unique_ptr<TReportItem> TReportRegion::Clone() const {
  return std::make_unique<TReportRegion>(*this);
}

// ---- Bar codes ------------------------------------------------------------------------------

void TReportBarCodeItem::ListProperties(TPropertyList& list) const {
  // The font, colour and alignment of the text item are listed too; the bars have a colour of
  // their own, apart from the text's.
  TReportTextItem::ListProperties(list);
  AddProperty(list, "symbology", TPropertyType::kChoice, kSymbologies.Text(Symbology),
              kSymbologies.All());
  AddProperty(list, "show-text", TPropertyType::kBoolean, BoolText(ShowText));
  AddProperty(list, "bar-color", TPropertyType::kColor, ColorText(BarColor));
}

void TReportBarCodeItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "symbology") {
    // Only the name is checked here. Whether a value suits the symbology, such as the number of
    // digits for an EAN-13, shows when the code is laid out.
    Symbology = kSymbologies.Parse(name, value);
  } else if (name == "show-text") {
    ShowText = ParseBool(name, value);
  } else if (name == "bar-color") {
    QColor color = ParseColor(name, value);
    BarColor = color.isValid() ? color : QColor(Qt::black);
  } else {
    TReportTextItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportBarCode::Clone() const {
  return std::make_unique<TReportBarCode>(*this);
}

void TReportBarCode::ListProperties(TPropertyList& list) const {
  TReportBarCodeItem::ListProperties(list);
  AddProperty(list, "data", TPropertyType::kText, Data);
}

void TReportBarCode::SetProperty(std::string_view name, std::string_view value) {
  if (name == "data") {
    // Any text is accepted, so the data and the symbology can be set in either order.
    Data.assign(value);
  } else {
    TReportBarCodeItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportDataBarCode::Clone() const {
  return std::make_unique<TReportDataBarCode>(*this);
}

void TReportDataBarCode::ListProperties(TPropertyList& list) const {
  TReportBarCodeItem::ListProperties(list);
  // Here the encoded value comes from a field, in place of the `data` text of a TReportBarCode.
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "field", TPropertyType::kField, Field);
}

void TReportDataBarCode::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "field") {
    Field.assign(value);
  } else {
    TReportBarCodeItem::SetProperty(name, value);
  }
}

// ---- Charts ---------------------------------------------------------------------------------

void TReportChartItem::ListProperties(TPropertyList& list) const {
  // Chart items derive from TReportItem and not from the text item, so they list no font, colour
  // or alignment.
  TReportItem::ListProperties(list);
  AddProperty(list, "chart-type", TPropertyType::kChoice, kChartTypes.Text(ChartType),
              kChartTypes.All());
}

void TReportChartItem::SetProperty(std::string_view name, std::string_view value) {
  if (name == "chart-type") {
    ChartType = kChartTypes.Parse(name, value);
  } else {
    TReportItem::SetProperty(name, value);
  }
}

std::unique_ptr<TReportItem> TReportChart::Clone() const {
  return std::make_unique<TReportChart>(*this);
}

// Writes one label=value line for each point, such as "Jan=12" and "Feb=7.5", in the form
// SetPointsText reads.
std::string TReportChart::PointsText() const {
  std::string text;
  for (const TChartPoint& point : Points) {
    // A point's line holds at least an equals sign and a number, so the text is empty only before
    // the first point.
    if (!text.empty()) text += '\n';
    text += point.label + "=" + NumberText(point.value);
  }
  return text;
}

void TReportChart::SetPointsText(std::string_view text) {
  // A memo borrowed for its line splitting, so that the line ends it knows are accepted here too.
  TReportMemo lines;
  lines.SetText(text);
  // Collected apart from Points: a bad line throws, and the chart then keeps the points it had.
  std::vector<TChartPoint> points;
  for (const std::string& line : lines.Lines) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // The last equals sign divides the line, since a label may contain one but a number cannot:
    // "a=b=3" is the label "a=b" with the value 3.
    const std::size_t equals = line.rfind('=');
    if (equals == std::string::npos) {
      throw EReportError("A chart's point is written label=value, not '" + line + "'");
    }
    // ParseNumber drops spaces around the value, but the label is kept as written: "North = 5" has
    // the label "North " with its space. An empty label is allowed.
    points.push_back({line.substr(0, equals), ParseNumber(line.substr(equals + 1))});
  }
  Points = std::move(points);
}

std::unique_ptr<TReportItem> TReportDataChart::Clone() const {
  return std::make_unique<TReportDataChart>(*this);
}

// Lists two fields, one for the labels and one for the values, and the same reset choices as a
// calculation.
void TReportDataChart::ListProperties(TPropertyList& list) const {
  TReportChartItem::ListProperties(list);
  AddProperty(list, "pipeline", TPropertyType::kText, Pipeline);
  AddProperty(list, "label-field", TPropertyType::kField, LabelField);
  AddProperty(list, "value-field", TPropertyType::kField, ValueField);
  AddProperty(list, "reset", TPropertyType::kChoice, kResets.Text(Reset), kResets.All());
  AddProperty(list, "reset-group", TPropertyType::kText, ResetGroup);
}

void TReportDataChart::SetProperty(std::string_view name, std::string_view value) {
  if (name == "pipeline") {
    Pipeline.assign(value);
  } else if (name == "label-field") {
    LabelField.assign(value);
  } else if (name == "value-field") {
    ValueField.assign(value);
  } else if (name == "reset") {
    // Shares kResets with TReportCalcItem, so a reset name added there is accepted here as well.
    Reset = kResets.Parse(name, value);
  } else if (name == "reset-group") {
    ResetGroup.assign(value);
  } else {
    TReportChartItem::SetProperty(name, value);
  }
}

// ---- Bands, groups, bodies ------------------------------------------------------------------

std::unique_ptr<TReportBand> TReportBand::Clone() const {
  // Built field by field, because the items need cloning. A field added to the band must be copied
  // here too, or clones lose it.
  auto band = std::make_unique<TReportBand>(kind_);
  band->Name = Name;
  band->Height = Height;
  band->Visible = Visible;
  for (const auto& item : Items) band->Items.push_back(item->Clone());
  return band;
}

// Takes ownership. The returned reference stays good when more items are added, since a growing
// vector moves the pointers and not the items; it ends when the item is removed or the band is
// destroyed.
TReportItem& TReportBand::AddItem(std::unique_ptr<TReportItem> item) {
  Items.push_back(std::move(item));
  return *Items.back();
}

// Finds the item by its address and destroys it, so pointers to it are invalid after a true
// result. Only the band's direct items are searched; one inside a region is not found and gives
// false.
bool TReportBand::RemoveItem(const TReportItem* item) {
  auto found = std::find_if(Items.begin(), Items.end(),
                            [item](const auto& owned) { return owned.get() == item; });
  if (found == Items.end()) return false;
  Items.erase(found);
  return true;
}

void TReportBand::ListProperties(TPropertyList& list) const {
  TReportComponent::ListProperties(list);
  AddProperty(list, "height", TPropertyType::kNumber, NumberText(Height));
  AddProperty(list, "visible", TPropertyType::kBoolean, BoolText(Visible));
}

void TReportBand::SetProperty(std::string_view name, std::string_view value) {
  if (name == "height") {
    // Zero is a valid height, and a new group's header and footer begin with it.
    Height = ParseNonNegative(name, value);
  } else if (name == "visible") {
    Visible = ParseBool(name, value);
  } else {
    TReportComponent::SetProperty(name, value);
  }
}

// A group has both bands from the start, at height 0, so it takes no room until they are given
// one. Clone relies on them being there, as it calls Header->Clone() and Footer->Clone() without a
// null test.
TReportGroup::TReportGroup()
    : Header(std::make_unique<TReportBand>(TBandKind::kGroupHeader)),
      Footer(std::make_unique<TReportBand>(TBandKind::kGroupFooter)) {
  Header->Height = 0;
  Footer->Height = 0;
}

std::unique_ptr<TReportGroup> TReportGroup::Clone() const {
  auto group = std::make_unique<TReportGroup>();
  group->Name = Name;
  group->BreakField = BreakField;
  group->BreakItem = BreakItem;
  group->NewPage = NewPage;
  group->KeepTogether = KeepTogether;
  // Replaces the bands that the constructor made, so their heights come from the original and not
  // from its zeros.
  group->Header = Header->Clone();
  group->Footer = Footer->Clone();
  return group;
}

// The header and footer are components with names and heights of their own, so their settings are
// not repeated here.
void TReportGroup::ListProperties(TPropertyList& list) const {
  TReportComponent::ListProperties(list);
  AddProperty(list, "break-field", TPropertyType::kField, BreakField);
  AddProperty(list, "break-item", TPropertyType::kText, BreakItem);
  AddProperty(list, "new-page", TPropertyType::kBoolean, BoolText(NewPage));
  AddProperty(list, "keep-together", TPropertyType::kBoolean, BoolText(KeepTogether));
}

// The break field and the break item are stored independently; setting one does not clear the
// other.
void TReportGroup::SetProperty(std::string_view name, std::string_view value) {
  if (name == "break-field") {
    BreakField.assign(value);
  } else if (name == "break-item") {
    BreakItem.assign(value);
  } else if (name == "new-page") {
    NewPage = ParseBool(name, value);
  } else if (name == "keep-together") {
    KeepTogether = ParseBool(name, value);
  } else {
    TReportComponent::SetProperty(name, value);
  }
}

namespace {
// A body's bands are optional, and one that is absent stays absent in the copy.
std::unique_ptr<TReportBand> CloneBand(const std::unique_ptr<TReportBand>& band) {
  return band ? band->Clone() : nullptr;
}
}  // namespace

// The members start out empty and the assignment fills them, so there is one list of members to
// keep up to date.
TReportBody::TReportBody(const TReportBody& other) { *this = other; }

TReportBody& TReportBody::operator=(const TReportBody& other) {
  // Without this test, assigning a body to itself would clear Groups before the loop copies from
  // it, and the groups would be lost.
  if (this == &other) return *this;
  Pipeline = other.Pipeline;
  Title = CloneBand(other.Title);
  PageHeader = CloneBand(other.PageHeader);
  Detail = CloneBand(other.Detail);
  Summary = CloneBand(other.Summary);
  PageFooter = CloneBand(other.PageFooter);
  // The old groups are destroyed here, and the assignments above have already replaced the old
  // bands, so pointers into the former content must not be used afterwards.
  Groups.clear();
  for (const auto& group : other.Groups) Groups.push_back(group->Clone());
  return *this;
}

// Returns the owning pointer itself by reference, so the caller can test, create or remove the
// band through it.
std::unique_ptr<TReportBand>& TReportBody::Slot(TBandKind kind) {
  switch (kind) {
    case TBandKind::kTitle:
      return Title;
    case TBandKind::kPageHeader:
      return PageHeader;
    case TBandKind::kSummary:
      return Summary;
    case TBandKind::kPageFooter:
      return PageFooter;
    // Takes the detail band and also the group header and footer kinds, which have no slot in the
    // body: those bands belong to the entries of Groups.
    default:
      return Detail;
  }
}

// Lists the bands from top to bottom, leaving out the absent ones. The pointers are borrowed and
// last as long as the body keeps its bands.
std::vector<TReportBand*> TReportBody::Bands() const {
  std::vector<TReportBand*> bands;
  auto add = [&bands](const std::unique_ptr<TReportBand>& band) {
    if (band) bands.push_back(band.get());
  };
  add(Title);
  add(PageHeader);
  for (const auto& group : Groups) add(group->Header);
  add(Detail);
  // Footers run from the innermost group outwards: groups A and B give header A, header B, detail,
  // footer B, footer A.
  for (auto group = Groups.rbegin(); group != Groups.rend(); ++group) add((*group)->Footer);
  add(Summary);
  add(PageFooter);
  return bands;
}

// Collects the groups first, then each band followed by its items, and goes on into subreports at
// any depth. The body is const, yet the pointers allow changes to its components.
std::vector<TReportComponent*> ComponentsOf(const TReportBody& body) {
  std::vector<TReportComponent*> components;
  for (const auto& group : body.Groups) components.push_back(group.get());
  for (TReportBand* band : body.Bands()) {
    components.push_back(band);
    // FlattenItems has already opened the regions, so a subreport inside a region is found as
    // well.
    for (TReportItem* item : FlattenItems(band->Items)) {
      components.push_back(item);
      if (item->Kind() == TItemKind::kSubReport) {
        // The cast is unchecked and relies on Kind() returning kSubReport for a TReportSubReport
        // alone.
        for (TReportComponent* inner : ComponentsOf(static_cast<TReportSubReport&>(*item).Body)) {
          components.push_back(inner);
        }
      }
    }
  }
  return components;
}

// Puts a region directly before its own items: a label, a region holding a line, and an image give
// label, region, line, image. Subreports are listed but not opened; ComponentsOf does that.
std::vector<TReportItem*> FlattenItems(const std::vector<std::unique_ptr<TReportItem>>& items) {
  std::vector<TReportItem*> flat;
  for (const auto& item : items) {
    flat.push_back(item.get());
    if (item->Kind() == TItemKind::kRegion) {
      for (TReportItem* inner : FlattenItems(static_cast<TReportRegion&>(*item).Items)) {
        flat.push_back(inner);
      }
    }
  }
  return flat;
}

// Makes an item with its default settings, and together with ItemKindFromName it turns a kind's
// name into an object. There is no default label, so a compiler that warns about unhandled
// enumerators points here when a kind is added.
std::unique_ptr<TReportItem> MakeItem(TItemKind kind) {
  switch (kind) {
    case TItemKind::kLabel:
      return std::make_unique<TReportLabel>();
    case TItemKind::kDataText:
      return std::make_unique<TReportDataText>();
    case TItemKind::kMemo:
      return std::make_unique<TReportMemo>();
    case TItemKind::kDataMemo:
      return std::make_unique<TReportDataMemo>();
    case TItemKind::kRichText:
      return std::make_unique<TReportRichText>();
    case TItemKind::kImage:
      return std::make_unique<TReportImage>();
    case TItemKind::kLine:
      return std::make_unique<TReportLine>();
    case TItemKind::kShape:
      return std::make_unique<TReportShape>();
    case TItemKind::kCheckBox:
      return std::make_unique<TReportCheckBox>();
    case TItemKind::kSystemVariable:
      return std::make_unique<TReportSystemVariableItem>();
    case TItemKind::kSubReport:
      return std::make_unique<TReportSubReport>();
    case TItemKind::kCalc:
      return std::make_unique<TReportCalc>();
    case TItemKind::kDataCalc:
      return std::make_unique<TReportDataCalc>();
    case TItemKind::kRegion:
      return std::make_unique<TReportRegion>();
    case TItemKind::kBarCode:
      return std::make_unique<TReportBarCode>();
    case TItemKind::kDataBarCode:
      return std::make_unique<TReportDataBarCode>();
    case TItemKind::kChart:
      return std::make_unique<TReportChart>();
    case TItemKind::kDataChart:
      return std::make_unique<TReportDataChart>();
    case TItemKind::kDataRichText:
      return std::make_unique<TReportDataRichText>();
  }
  // Reached only for a value outside the cases above, so a caller that casts a number to TItemKind
  // must expect null.
  return nullptr;
}

}  // namespace dorvik
