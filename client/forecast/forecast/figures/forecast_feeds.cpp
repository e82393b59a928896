/*
 * Turns grid rows and dataset records into complete texts in memory and only then hands each text
 * to WriteFileReplacing in one call. Feed lines are joined from plain cells, while CSV lines go
 * field by field through CsvFieldText and Quoted. CsvText moves the dataset's cursor for its walk,
 * so it notes a bookmark first and returns to it at the end.
 */
#include "client/forecast/forecast/figures/forecast_feeds.h"

#include "client/forecast/forecast/figures/forecast_views_internal.h"
#include "platform/os/files.h"
#include "platform/rtl/formatting.h"

namespace dorvik::forecast {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kFeedDelimiter = '$';
constexpr char kMemoMark[] = "ftMemo";

bool IsMemo(TFieldType type) { return type == ftMemo || type == ftFmtMemo; }

// Each inner quote is doubled: 5" pipe becomes "5"" pipe", and an empty text becomes a pair of
// quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

// ==== Report feeds ==============================================================================

std::string ReportFeedLine(const std::vector<std::string>& cells) {
  std::string line;
  for (const std::string& cell : cells) {
    line += cell;
    line += kFeedDelimiter;
  }
  line += kLineEnd;
  return line;
}

std::string ReportFeedText(const TCellRows& rows) {
  std::string text;
  for (const auto& cells : rows) text += ReportFeedLine(cells);
  return text;
}

void WriteReportFeed(const std::string& path, const TCellRows& rows) {
  WriteFileReplacing(path, ReportFeedText(rows));
}

// ==== CSV export ================================================================================

std::string CsvFieldText(const TField& field, const FormatSettings& fs) {
  // Null returns before the type is looked at, so a null number or Boolean is exported as an empty
  // text and not as a value.
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case ftDate:
      return DateToStr(field.AsDateTime(), fs);
    case ftTime:
      return TimeToStr(field.AsDateTime(), fs);
    case ftDateTime:
      return DateTimeToStr(field.AsDateTime(), fs);
    case ftBoolean:
      return field.AsBoolean() ? "True" : "False";
    case ftFloat:
      return FloatToStr(field.AsFloat(), fs);
    case ftCurrency:
    // BCD values are read as Currency, so the export carries at most four decimals.
    case ftBCD:
      return CurrToStr(field.AsCurrency(), fs);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return std::to_string(field.AsLargeInt());
    default:
      return field.AsString();
  }
}

std::string CsvHeaderLine(TDataSet& items) {
  std::string line;
  for (const TField* field : items.Fields()) {
    // An empty line marks the first field reliably, because even an empty name adds its two
    // quotes.
    if (!line.empty()) line += ',';
    line += Quoted(field->FieldName());
  }
  return line;
}

std::string CsvRecordLine(TDataSet& items, const FormatSettings& fs) {
  std::string line;
  bool first = true;
  for (const TField* field : items.Fields()) {
    if (!first) line += ',';
    first = false;
    // The field's type decides, not its content: a null memo gives the bare marker too.
    line += IsMemo(field->DataType()) ? std::string(kMemoMark) : Quoted(CsvFieldText(*field, fs));
  }
  return line;
}

std::string CsvText(TDataSet& items, const FormatSettings& fs) {
  std::string text = CsvHeaderLine(items) + kLineEnd;
  internal::ControlsHeld held(items);
  const TBookmark position = items.GetBookmark();
  items.First();
  while (!items.Eof()) {
    text += CsvRecordLine(items, fs);
    text += kLineEnd;
    items.Next();
  }
  // Without a usable bookmark the cursor stays where the walk ended, past the last row.
  if (!position.empty() && items.BookmarkValid(position)) items.GotoBookmark(position);
  return text;
}

void WriteForecastCsv(TDataSet& items, const std::string& path, const FormatSettings& fs) {
  WriteFileReplacing(path, CsvText(items, fs));
}

}  // namespace dorvik::forecast
