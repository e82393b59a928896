/*
 * Produces the merge text and the Word documents of a quotation in two separate ways. For the
 * merged document, QuoteLinesFileText renders the lines as CSV text, and BuildQuoteDocument later
 * reads the CSV files from disk and fills the templates, so the files must be written before it is
 * called. BuildDirectQuotation needs neither templates nor CSV files and lays the document out
 * from values in memory. No state is kept between calls.
 */
#include "client/sales/quotes/quote_documents.h"

#include <unistd.h>

#include <QTextDocument>
#include <cstdlib>
#include <filesystem>

#include "client/core/base/cde_definitions.h"
#include "platform/office/documents/merge_data.h"
#include "platform/office/documents/office_conversion.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

// A record line must give its values in exactly this order. Adjacent literals are joined, so the
// split "Grand " and "Total" form the single column Grand Total.
const char kQuoteMergeHeader[] =
    "Account Name,Address 1,Address 2,Address 3,City,County,Postcode,Country,Region,Fax,"
    "Switchboard,Salutation,First Name,Surname,Job Title,QuoteNo,Quote Title,Quote Reference,"
    "Quotation Date,Currency,Item Count,Total Net Price,Total Disc Price,Total Other Costs,"
    "Total List Price,Total Lease Option 1,Total Lease Option 2,Total Lease Option 3,Grand "
    "Total,EnteredBy";

namespace {

constexpr char kNoProductTemplate[] =
    "The Product Table template can not be found\rUse the 'Select Template' button to set up your "
    "template(s)";

// The extension of a file name with its dot ("" when none).
std::string Extension(const std::string& path) {
  // The dot is looked for in the file name alone, so one in a folder name does not count:
  // /a.b/quote has no extension.
  const std::string name = ExtractFileName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsLeaseRate(const std::string& field) {
  return SameText(field, "Option1LeaseRate") || SameText(field, "Option2LeaseRate") ||
         SameText(field, "Option3LeaseRate");
}

// A private folder for one conversion, removed with everything in it.
class TConversionFolder {
 public:
  TConversionFolder() {
    // mkdtemp overwrites the six X characters in place, which is why the pattern is a modifiable
    // string. If it fails, the constructor throws and the destructor does not run, so nothing is
    // removed.
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvik-quote-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw EQuoteDocumentError("No temporary folder could be made to convert the template");
    }
    path_ = pattern;
  }
  ~TConversionFolder() {
    // The error_code form reports a failed removal instead of throwing, which matters when the
    // destructor runs while another exception is passing through.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// The text 5" pipe becomes "5"" pipe". Commas and line breaks need no further treatment, since
// every value is enclosed in quotes.
std::string QuoteCsvValue(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string QuoteCsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += QuoteCsvValue(values[i]);
  }
  return line;
}

std::string QuoteLinesFileText(TDataSet& lines, const std::string& currency, bool whole_numbers) {
  // The extra leading column gives each line one value more than the dataset has fields. The
  // header and the rows must walk the fields in the same order to stay aligned.
  std::vector<std::string> header = {"Currency"};
  for (int i = 0; i < lines.Fields().Count(); ++i) header.push_back(lines.Fields()[i].FieldName());
  std::string text = QuoteCsvLine(header) + "\r\n";
  // Starts from the first row wherever the cursor stood; the former position is not restored
  // afterwards.
  for (lines.First(); !lines.Eof(); lines.Next()) {
    std::vector<std::string> values = {currency};
    for (int i = 0; i < lines.Fields().Count(); ++i) {
      TField& field = lines.Fields()[i];
      // Null values skip both formatting branches and go out as plain text, so a missing amount is
      // not formatted as a zero.
      if (field.DataType() == ftCurrency && !field.IsNull()) {
        values.push_back(FormatAmount(field.AsCurrency(), whole_numbers));
      } else if (IsLeaseRate(field.FieldName()) && !field.IsNull()) {
        values.push_back(FormatAmount(Currency::FromDouble(field.AsFloat()), false));
      } else {
        values.push_back(field.AsString());
      }
    }
    text += QuoteCsvLine(values) + "\r\n";
  }
  lines.First();
  return text;
}

TDocxDocument ReadWordTemplate(const std::string& path) {
  // The comparison ignores case, so .DOC is converted too. Any other extension goes straight to
  // the .docx reader, which rejects what it cannot read.
  if (!SameText(Extension(path), ".doc")) return TDocxDocument::FromFile(path);
  // The folder lives until the function returns, so it is still there while the converted file is
  // read, and it is removed even when the conversion throws.
  TConversionFolder folder;
  const std::string converted = folder.Path() + "/template.docx";
  ConvertDocument(path, converted);
  return TDocxDocument::FromFile(converted);
}

TQuoteDocument BuildQuoteDocument(const TQuoteDocumentSources& sources) {
  TQuoteDocument result{ReadWordTemplate(sources.main_template)};
  // An alias, so every edit below lands in the document that is returned.
  TDocxDocument& main = result.document;
  const std::vector<TMergeRecord> header = ReadMergeDataFile(sources.quote_csv);
  // Only the first record is used; a file without records leaves the merge fields unfilled.
  if (!header.empty()) {
    TMergeOptions options;
    options.suppress_blank_paragraphs = true;
    main.FillMergeFields(header.front(), options);
  }
  // The product template is checked only when it is needed, so a quotation without lines, or a
  // main template without the placeholder, builds without it.
  if (sources.has_lines && main.ContainsText(kProductPlaceholder)) {
    if (sources.product_template.empty() || !FileExists(sources.product_template)) {
      throw EQuoteDocumentError(kNoProductTemplate);
    }
    const TDocxDocument product = ReadWordTemplate(sources.product_template);
    result.product_table = main.ReplaceText(
        kProductPlaceholder, product.Catalogue(ReadMergeDataFile(sources.detail_csv)));
  }
  // The bookmark must go in before any notes are appended, because it marks where they begin. A
  // later update looks for it in the stored document to find the part to keep.
  main.AddBookmarkAtEnd(kNotesBookmark);
  // A stored document rules out the ending notes even when it has no bookmark; notes_kept is then
  // false.
  if (sources.stored != nullptr) {
    result.notes_kept = main.AppendFromBookmark(*sources.stored, kNotesBookmark);
  } else if (!sources.ending_notes.empty() && FileExists(sources.ending_notes)) {
    main.AppendDocument(ReadWordTemplate(sources.ending_notes));
  }
  return result;
}

TDocxDocument BuildDirectQuotation(const TDirectQuote& quote, const std::string& summary_rtf) {
  TDocxDocument doc = TDocxDocument::CreateBlank();
  TDocxParagraph title(quote.title.empty() ? "QUOTATION" : quote.title, true, 14,
                       TDocxAlignment::kCentre);
  title.runs[0].font = "Ariel";
  doc.AppendParagraph(title);
  doc.AppendParagraph(TDocxParagraph());
  TDocxParagraph attention("For The Attention Of:", false, 10, TDocxAlignment::kJustify);
  attention.left_indent_points = -6;
  doc.AppendParagraph(attention);

  auto centred = [](std::string text) {
    TDocxCell cell(std::move(text));
    cell.vertical = TDocxVerticalAlignment::kCentre;
    return cell;
  };
  TDocxTable addressee;
  addressee.column_widths_points = {220, 225};
  addressee.rows = {
      TDocxRow{{centred(quote.contact_name), centred("Date : " + quote.date)}, 20},
      TDocxRow{{centred(quote.account_name), centred("Our Reference : " + quote.reference)}, 20}};
  doc.AppendTable(addressee);
  doc.AppendHorizontalRule();

  doc.AppendParagraph(TDocxParagraph("Product Schedule", true, 12, TDocxAlignment::kCentre));
  TDocxTable schedule;
  // Eight widths for eight columns, 429 points in all. The captions, the line cells, the empty row
  // and the totals must keep the same count.
  schedule.column_widths_points = {35, 70, 100, 40, 46, 46, 46, 46};
  schedule.heading_rows = 1;
  schedule.fit_to_contents = !quote.grid_table_format;
  TDocxRow heading;
  int column = 0;
  for (const char* caption : {"Item", "Part No", "Description", "Qty", "List Price", "Disc Price",
                              "Net Price", "Other Costs"}) {
    // The first four captions, Item to Qty, keep the default alignment; the four price captions
    // are centred.
    TDocxCell cell(caption, true, column < 4 ? TDocxAlignment::kDefault : TDocxAlignment::kCentre);
    cell.vertical = TDocxVerticalAlignment::kCentre;
    heading.cells.push_back(cell);
    ++column;
  }
  schedule.rows.push_back(heading);
  const auto right = TDocxAlignment::kRight;
  for (const TDirectQuoteLine& line : quote.lines) {
    schedule.rows.push_back(TDocxRow{
        {TDocxCell(std::to_string(line.item_no), false, TDocxAlignment::kCentre),
         TDocxCell(line.part_no), TDocxCell(line.description, false, TDocxAlignment::kLeft),
         TDocxCell(line.quantity, false, TDocxAlignment::kCentre),
         TDocxCell(line.unit_cost, false, right), TDocxCell(line.disc_price, false, right),
         TDocxCell(line.net_price, false, right), TDocxCell(line.other_costs, false, right)}});
  }
  // The empty row sets the totals apart from the lines. Two lines therefore give five rows:
  // heading, two lines, empty row and totals.
  TDocxRow empty;
  for (int i = 0; i < 8; ++i) empty.cells.emplace_back("");
  schedule.rows.push_back(empty);
  // The totals stand under their own columns: discount in the sixth, net in the seventh, other
  // costs in the eighth. The grand total has no column and goes under Description.
  schedule.rows.push_back(
      TDocxRow{{TDocxCell(""), TDocxCell(""), TDocxCell("Total " + quote.grand_total, true),
                TDocxCell(""), TDocxCell(""), TDocxCell(quote.total_disc_price, true, right),
                TDocxCell(quote.total_net_price, true, right),
                TDocxCell(quote.total_other_costs, true, right)}});
  doc.AppendTable(schedule);

  // The heading is written at the first line that has notes, so a quotation without notes gets no
  // empty section.
  bool notes_heading = false;
  for (const TDirectQuoteLine& line : quote.lines) {
    if (line.notes.empty()) continue;
    if (!notes_heading) {
      doc.AppendParagraph(TDocxParagraph("Line item notes", true));
      notes_heading = true;
    }
    doc.AppendParagraph(
        TDocxParagraph("Line item  - " + std::to_string(line.item_no) + " - " + line.notes));
  }

  // Without the file the whole section is left out, heading included.
  if (FileExists(summary_rtf)) {
    TDocxParagraph heading_paragraph;
    TDocxRun run;
    run.text = "Summary Statement";
    run.bold = run.italic = true;
    run.font = "Ariel";
    run.size_points = 12;
    heading_paragraph.runs.push_back(run);
    doc.AppendParagraph(TDocxParagraph());
    doc.AppendParagraph(heading_paragraph);
    QTextDocument statement;
    LoadRichTextFile(summary_rtf, statement);
    doc.AppendRichText(statement);
  }
  return doc;
}

}  // namespace dorvik
