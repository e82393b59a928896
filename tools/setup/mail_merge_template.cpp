/*
 * Builds small Word documents in memory and saves each to a given path: a letter for mail merges,
 * and the main text, product row and closing terms of a quotation. Paragraphs are put together
 * from runs, each either literal text or a merge field. The letter has its own public function,
 * while the three quotation writers are reached only through a table that pairs them with a folder
 * and a file name.
 */
#include "tools/setup/mail_merge_template.h"

#include "platform/office/documents/docx_document.h"

namespace dorvik::setup {

namespace {

// The flag alone tells a merge field from literal text, since the field's name is stored where
// other runs hold their words.
TDocxRun Field(const char* name) {
  TDocxRun run;
  run.text = name;
  run.merge_field = true;
  return run;
}

TDocxRun Text(const char* text) {
  TDocxRun run;
  run.text = text;
  return run;
}

// The runs are copied into the paragraph, so callers can pass temporaries. Alignment keeps its
// default, and a caller that needs another one sets it on the result.
TDocxParagraph Line(std::initializer_list<TDocxRun> runs) {
  TDocxParagraph paragraph;
  paragraph.runs = runs;
  return paragraph;
}

// Works on its own copy, so it can wrap the result of Field or Text directly.
TDocxRun Bold(TDocxRun run) {
  run.bold = true;
  return run;
}

// The product table's columns: the heading in the main template and the merged row of the
// product template share them, so the two read as one table.
struct ProductColumn {
  // The caption is what the reader sees and `field` is what the merge looks up; they may differ,
  // as "Disc %" and DiscountPercent do.
  const char* heading;
  const char* field;
  double width_points;
  TDocxAlignment alignment;
};
// The order here is the order of the columns in both documents. The widths add up to 453 points,
// so widening one column widens the whole table unless another gives up as much.
constexpr ProductColumn kProductColumns[] = {
    {"Item", "ItemNo", 30, TDocxAlignment::kCentre},
    {"Part No", "PartNo", 60, TDocxAlignment::kLeft},
    {"Description", "Description", 140, TDocxAlignment::kLeft},
    {"Qty", "Quantity", 35, TDocxAlignment::kCentre},
    {"List Price", "UnitCost", 50, TDocxAlignment::kRight},
    {"Disc %", "DiscountPercent", 40, TDocxAlignment::kRight},
    {"Price", "DiscPrice", 50, TDocxAlignment::kRight},
    {"Total", "Total", 48, TDocxAlignment::kRight},
};

std::vector<double> ProductColumnWidths() {
  std::vector<double> widths;
  for (const ProductColumn& column : kProductColumns) widths.push_back(column.width_points);
  return widths;
}

// Paragraphs appear in the order they are appended, and an empty TDocxParagraph serves as a blank
// line.
void WriteExampleQuoteTemplate(const std::string& path) {
  // Field names as a word processor names the columns of Quote.csv.
  TDocxDocument quote = TDocxDocument::CreateBlank();
  quote.AppendParagraph(TDocxParagraph("QUOTATION", true, 16, TDocxAlignment::kCentre));
  quote.AppendParagraph(TDocxParagraph());
  // Each of these fields gets a paragraph of its own, while county and postcode share the one
  // after them.
  for (const char* field : {"Account_Name", "Address_1", "Address_2", "Address_3", "City"}) {
    quote.AppendParagraph(Line({Field(field)}));
  }
  quote.AppendParagraph(Line({Field("County"), Text(" "), Field("Postcode")}));
  quote.AppendParagraph(Line({Field("Country")}));
  quote.AppendParagraph(TDocxParagraph());
  quote.AppendParagraph(Line({Text("For the attention of: "), Field("Salutation"), Text(" "),
                              Field("First_Name"), Text(" "), Field("Surname")}));
  quote.AppendParagraph(Line({Field("Job_Title")}));
  quote.AppendParagraph(TDocxParagraph());
  quote.AppendParagraph(Line({Text("Our reference: "), Field("Quote_Reference")}));
  quote.AppendParagraph(Line({Text("Date: "), Field("Quotation_Date")}));
  quote.AppendParagraph(TDocxParagraph());
  quote.AppendParagraph(Line({Bold(Field("Quote_Title"))}));
  quote.AppendParagraph(Line({Text("Thank you for your enquiry. We are pleased to quote as follows "
                                   "(prices in "),
                              Field("Currency"), Text("):")}));
  quote.AppendParagraph(TDocxParagraph());
  TDocxTable heading;
  heading.column_widths_points = ProductColumnWidths();
  // The table consists of this caption row alone; the rows with values come from the products
  // template.
  heading.heading_rows = 1;
  TDocxRow captions;
  for (const ProductColumn& column : kProductColumns) {
    // Builds the cell from caption, bold flag and alignment, so the caption is aligned like the
    // values of its column.
    captions.cells.emplace_back(column.heading, true, column.alignment);
  }
  heading.rows = {captions};
  quote.AppendTable(heading);
  // The marker is literal text, not a merge field, and comes directly after the captions, where
  // the product rows belong.
  quote.AppendParagraph(TDocxParagraph("<Place product details here>"));
  quote.AppendParagraph(TDocxParagraph());
  // The column "Total List Price" sums the lines' unit list prices, whatever their quantities.
  quote.AppendParagraph(Line({Text("Sum of the unit list prices: "), Field("Total_List_Price")}));
  quote.AppendParagraph(Line({Text("Total discounted price: "), Field("Total_Disc_Price")}));
  quote.AppendParagraph(Line({Text("Other costs: "), Field("Total_Other_Costs")}));
  // Bold belongs to a run and not to the paragraph, so each piece is wrapped, even the blank
  // between amount and currency.
  quote.AppendParagraph(Line({Bold(Text("Grand total: ")), Bold(Field("Grand_Total")),
                              Bold(Text(" ")), Bold(Field("Currency"))}));
  quote.AppendParagraph(TDocxParagraph());
  quote.AppendParagraph(TDocxParagraph("Yours sincerely,"));
  quote.AppendParagraph(TDocxParagraph());
  quote.AppendParagraph(Line({Field("EnteredBy")}));
  quote.SaveToFile(path);
}

void WriteExampleProductsTable(const std::string& path) {
  // One row; the merge repeats it once per line of QuoteDetail.csv and joins the rows into one
  // table.
  TDocxDocument products = TDocxDocument::CreateBlank();
  TDocxTable table;
  table.column_widths_points = ProductColumnWidths();
  TDocxRow row;
  for (const ProductColumn& column : kProductColumns) {
    // The cell takes the field's name, not the caption, so the column headed "Qty" is filled from
    // Quantity.
    TDocxParagraph value = Line({Field(column.field)});
    // Without this the value would keep the default alignment and not line up with its caption,
    // for instance under the right-aligned "Total".
    value.alignment = column.alignment;
    TDocxCell cell;
    cell.paragraphs = {value};
    row.cells.push_back(cell);
  }
  table.rows = {row};
  products.AppendTable(table);
  products.SaveToFile(path);
}

// These notes hold no merge fields, so their text is the same for every quotation.
void WriteExampleEndingNotes(const std::string& path) {
  TDocxDocument notes = TDocxDocument::CreateBlank();
  notes.AppendParagraph(TDocxParagraph("Terms of this quotation", true));
  notes.AppendParagraph(
      TDocxParagraph("Prices are valid for 30 days from the date of this quotation."));
  notes.AppendParagraph(
      TDocxParagraph("Delivery is subject to availability at the time of order."));
  notes.AppendParagraph(TDocxParagraph("Payment is due 30 days from the date of invoice."));
  notes.SaveToFile(path);
}

}  // namespace

void WriteStandardMailMergeTemplate(const std::string& path) {
  // Field names as a word processor names the columns of a CSV data source (blanks become
  // underscores); the merge compares names without blanks and underscores.
  TDocxDocument letter = TDocxDocument::CreateBlank();
  // Salutation, first name and surname are separate fields with literal blanks between them, and
  // those blanks stay even when a field has no value.
  letter.AppendParagraph(
      Line({Field("Salutation"), Text(" "), Field("First_Name"), Text(" "), Field("Surname")}));
  letter.AppendParagraph(Line({Field("Job_Title")}));
  letter.AppendParagraph(Line({Field("Account_Name")}));
  letter.AppendParagraph(Line({Field("Address_1")}));
  letter.AppendParagraph(Line({Field("Address_2")}));
  letter.AppendParagraph(Line({Field("Address_3")}));
  letter.AppendParagraph(Line({Field("City")}));
  letter.AppendParagraph(Line({Field("County"), Text(" "), Field("Postcode")}));
  letter.AppendParagraph(Line({Field("Country")}));
  letter.AppendParagraph(Line({Text("Tel: "), Field("Switchboard")}));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(Line({Text("Our reference: "), Field("Region")}));
  letter.AppendParagraph(TDocxParagraph());
  // The greeting uses salutation and surname only, with the comma as literal text directly after
  // the surname.
  letter.AppendParagraph(
      Line({Text("Dear "), Field("Salutation"), Text(" "), Field("Surname"), Text(",")}));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(TDocxParagraph("Write your letter here."));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(TDocxParagraph("Yours sincerely,"));
  letter.SaveToFile(path);
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its function pointers are the way to the writers from outside, as these are local to
// this source. Each folder ends in a slash, so folder and file name can be joined as they are.
const std::vector<ExampleQuoteTemplate>& ExampleQuoteTemplates() {
  static const std::vector<ExampleQuoteTemplate> templates = {
      {"QuoteTemplates/Quotations/", "Example Quote Template 1.docx", WriteExampleQuoteTemplate},
      {"QuoteTemplates/QuotationProducts/", "Example Products Table 1.docx",
       WriteExampleProductsTable},
      {"QuoteTemplates/EndingNotes/", "Example Ending Notes 1.docx", WriteExampleEndingNotes},
  };
  return templates;
}

}  // namespace dorvik::setup
