// What the forecast window writes to files: the report feeds of its twelve-month and quarter
// grids (Forecast/FCast12.txt, Forecast/FCastQtr.txt) and the CSV export of its items.
//
// A report feed, byte for byte:
//   | part      | bytes                                                                 |
//   |-----------|-----------------------------------------------------------------------|
//   | file      | one line per grid row below the title row, in grid order, totals too   |
//   | line      | for each column 0 .. last: the cell's text as it stands, then "$"      |
//   | line end  | CR LF after every line, the last included                              |
//   | empty     | a grid without data rows gives an empty file                           |
// Texts are UTF-8 (the program's code page). A "$" inside a cell is not escaped: the feed keeps
// the layout readers of these files rely on.
//
// The CSV export: a header line of the quoted field names, then one line per row; each value
// quoted with its inner double quotes doubled (RFC 4180), a memo field written as the bare word
// ftMemo; values joined by commas with none at the end; CR LF after every line; UTF-8.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

// A grid's rows below its title row, each its cells from column 0.
using TCellRows = std::vector<std::vector<std::string>>;

inline constexpr char kTwelveMonthFeedFile[] = "FCast12.txt";
inline constexpr char kQuarterFeedFile[] = "FCastQtr.txt";

// One feed line: every cell followed by "$", then CR LF.
std::string ReportFeedLine(const std::vector<std::string>& cells);
// The whole feed of `rows`.
std::string ReportFeedText(const TCellRows& rows);
// Writes the feed of `rows` to `path`, replacing the file whole (0600). Raises EOSError naming
// the path when it cannot be written; the old file then stays as it was.
void WriteReportFeed(const std::string& path, const TCellRows& rows);

// The text of one field as the export writes it: dates in the short date format, date-times
// with their time, Booleans "True" / "False", numbers with the decimal separator of `fs` and no
// thousands separator, text as it is; "" for null.
std::string CsvFieldText(const TField& field, const FormatSettings& fs);
// "\"<name>\",\"<name>\"..." over the dataset's fields in field order, without a line end.
std::string CsvHeaderLine(TDataSet& items);
// The current record's line, without a line end.
std::string CsvRecordLine(TDataSet& items, const FormatSettings& fs);
// The whole export of `items`, first row to last as the dataset shows them (its filter holds);
// the dataset is put back on its record afterwards. Raises what the dataset raises.
std::string CsvText(TDataSet& items, const FormatSettings& fs);
// CsvText written to `path`, replacing the file whole. Raises EOSError when it cannot be
// written (an existing file then stays as it was) and what the dataset raises.
void WriteForecastCsv(TDataSet& items, const std::string& path, const FormatSettings& fs);

}  // namespace dorvik::forecast
