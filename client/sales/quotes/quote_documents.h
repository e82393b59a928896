// The Word documents of a quotation, built without a word processor: the merge files
// TempDocs/Quote.csv and TempDocs/QuoteDetail.csv, the document merged from the three templates
// (main quotation, product table, ending notes) that is stored with the quotation, and the
// document built directly from the quotation's values.
//
// The merged document is the main template with its merge fields filled from the one record of
// Quote.csv (a paragraph of only empty fields dropped), the product-table template merged once
// per line of QuoteDetail.csv in place of "<Place product details here>", the bookmark
// "AnyNotesCanGoHere" at its end, then the ending notes; or, when the quotation has a stored
// document, that document's content from its bookmark on, so the notes written there survive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/office/documents/docx_document.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {

inline constexpr char kProductPlaceholder[] = "<Place product details here>";
inline constexpr char kNotesBookmark[] = "AnyNotesCanGoHere";

// The header line of Quote.csv (30 columns), without its line end.
extern const char kQuoteMergeHeader[];

// A template or document the build cannot use; the message is fit to show.
class EQuoteDocumentError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EQuoteDocumentError"; }
};

// One value of a merge file: in double quotes, a quote inside doubled.
std::string QuoteCsvValue(const std::string& text);
// The values as one record line of a merge file, without the line end.
std::string QuoteCsvLine(const std::vector<std::string>& values);

// QuoteDetail.csv: the header ("Currency", then every field of `lines` in order) and one line
// per row the dataset shows, from its first to its last, each led by `currency`. Currency fields
// by FormatAmount(whole_numbers), the lease rates always with two decimals, the rest as text.
// Lines end in CR LF. The dataset is left on its first row.
std::string QuoteLinesFileText(TDataSet& lines, const std::string& currency, bool whole_numbers);

// A Word template as a document: a .docx as it is; an old .doc converted by the office suite
// (EOfficeMissing when there is none). Raises EDocxError for anything else.
TDocxDocument ReadWordTemplate(const std::string& path);

struct TQuoteDocumentSources {
  std::string main_template;     // must exist
  std::string product_template;  // needed when the quotation has lines and the placeholder shows
  std::string ending_notes;      // optional: missing means no ending notes
  std::string quote_csv;         // one record
  std::string detail_csv;        // read only when the product table is merged
  bool has_lines = false;
  // The update: the stored document whose notes part is kept (the ending notes then unused).
  const TDocxDocument* stored = nullptr;
};

struct TQuoteDocument {
  TDocxDocument document;
  bool product_table = false;  // the placeholder was replaced
  // Update only: the stored document had the bookmark and its notes were appended.
  bool notes_kept = false;
};

// The merged document. Raises EQuoteDocumentError "The Product Table template can not be
// found..." when lines are to be merged and that template is missing; the layers' errors
// (EDocxError, EMergeDataError, EOfficeMissing, EOfficeConversionError) pass through.
TQuoteDocument BuildQuoteDocument(const TQuoteDocumentSources& sources);

// What the direct build prints of a quotation.
struct TDirectQuoteLine {
  int item_no = 0;
  std::string part_no, description, quantity, unit_cost, disc_price, net_price, other_costs, notes;
};
struct TDirectQuote {
  std::string title, date, reference, account_name, contact_name;
  std::string total_disc_price, total_net_price, total_other_costs, grand_total;
  std::vector<TDirectQuoteLine> lines;
  bool grid_table_format = false;  // RunningOptions\QuotesFormatWordTable
};

// The document built directly: heading (the title, "QUOTATION" when empty), the addressee
// table, "Product Schedule" with n + 3 rows (a heading row repeated on each page, the lines, an
// empty row, the totals), the line notes, and the summary statement `summary_rtf` when it
// exists. Needs a QGuiApplication (the statement is read as rich text).
TDocxDocument BuildDirectQuotation(const TDirectQuote& quote, const std::string& summary_rtf);

}  // namespace dorvik
