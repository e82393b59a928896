// The quotation's merged Word document built from its three templates and two merge files,
// checked by the document's text, tables and bookmarks.
#include "client/sales/quotes/quote_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/office/documents/office_conversion.h"
#include "platform/os/files.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

// Makes a run whose text is a merge field's name, not words to print. A build puts in its place
// the value from the CSV column of that name, so the name must match a header column exactly,
// spaces and underscores included.
TDocxRun Field(const std::string& name) {
  TDocxRun run;
  run.text = name;
  run.merge_field = true;
  return run;
}

// The runs are taken by value and moved in, so a braced list that mixes Text and Field gives one
// paragraph of fixed words and merged values.
TDocxParagraph Paragraph(std::vector<TDocxRun> runs) {
  TDocxParagraph paragraph;
  paragraph.runs = std::move(runs);
  return paragraph;
}

TDocxRun Text(const std::string& text) {
  TDocxRun run;
  run.text = text;
  return run;
}

// Each test gets its own folder holding both merge files, the product template and the ending
// notes. The main template is written later, by Sources, because its contents vary from test to
// test.
class QuoteDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quote-documents-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer, and
    // pattern holds the real folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets the tests form paths by plain concatenation.
    folder_ = pattern + "/";
    // Values are matched to kQuoteMergeHeader by position, so the empty strings hold places and
    // there must be exactly thirty. The account name carries inner quotes and the total a comma,
    // which puts both through the CSV quoting and back out in the merged text.
    WriteFileReplacing(folder_ + "Quote.csv", std::string(kQuoteMergeHeader) + "\r\n" +
                                                  QuoteCsvLine({"Acme \"Big\" Ltd",
                                                                "1 High St",
                                                                "",
                                                                "",
                                                                "Leeds",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "Ann",
                                                                "Lee",
                                                                "",
                                                                "Q1",
                                                                "Printers",
                                                                "REF-1",
                                                                "01/02/2026",
                                                                "GBP",
                                                                "2",
                                                                "10.00",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "",
                                                                "1,234.50",
                                                                "Ada"}) +
                                                  "\r\n");
    // One record a quote line. The two prices, 10.00 and 1,224.50, add up to the 1,234.50 in
    // Quote.csv, and the second has a comma that must not split the column.
    WriteFileReplacing(folder_ + "QuoteDetail.csv",
                       "\"Currency\",\"ItemNo\",\"PartNo\",\"NetPrice\"\r\n"
                       "\"GBP\",\"1\",\"P-100\",\"10.00\"\r\n"
                       "\"GBP\",\"2\",\"P-200\",\"1,224.50\"\r\n");
    // The product template is a table of a single row of fields with no heading, so two detail
    // records should give exactly two rows. Currency is in the merge file but has no cell here,
    // and so does not show in the result.
    TDocxDocument product = TDocxDocument::CreateBlank();
    TDocxTable row;
    TDocxRow cells;
    for (const char* name : {"ItemNo", "PartNo", "NetPrice"}) {
      TDocxCell cell;
      cell.paragraphs = {Paragraph({Field(name)})};
      cells.cells.push_back(cell);
    }
    row.rows = {cells};
    product.AppendTable(row);
    product.SaveToFile(folder_ + "Products.docx");
    TDocxDocument notes = TDocxDocument::CreateBlank();
    notes.AppendParagraph(TDocxParagraph("Prices hold for thirty days."));
    notes.SaveToFile(folder_ + "Notes.docx");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A main template: the account, a paragraph of an empty field, and the placeholder when asked.
  std::string MainTemplate(bool placeholder) {
    TDocxDocument main = TDocxDocument::CreateBlank();
    main.AppendParagraph(Paragraph({Text("To "), Field("Account Name")}));
    // Address 2 is empty in Quote.csv, and as the field stands alone its whole paragraph should go
    // instead of leaving a blank line.
    main.AppendParagraph(Paragraph({Field("Address 2")}));
    main.AppendParagraph(Paragraph({Text("Total: "), Field("Grand_Total")}));
    // The placeholder has a paragraph to itself ahead of the closing words, so the table replaces
    // it in the middle of the document while the notes still come after the closing.
    if (placeholder) main.AppendParagraph(TDocxParagraph(kProductPlaceholder));
    main.AppendParagraph(TDocxParagraph("Yours sincerely"));
    // The two variants have different file names, so a test can use both in one folder.
    const std::string path = folder_ + (placeholder ? "Main.docx" : "Plain.docx");
    main.SaveToFile(path);
    return path;
  }

  // A complete set of inputs for a first build, with no stored document set. It also writes the
  // main template to disk as it goes. Tests take the result and change the one member they are
  // about.
  TQuoteDocumentSources Sources(bool placeholder) {
    TQuoteDocumentSources sources;
    sources.main_template = MainTemplate(placeholder);
    sources.product_template = folder_ + "Products.docx";
    sources.ending_notes = folder_ + "Notes.docx";
    sources.quote_csv = folder_ + "Quote.csv";
    sources.detail_csv = folder_ + "QuoteDetail.csv";
    sources.has_lines = true;
    return sources;
  }

  std::string folder_;
};

TEST(QuoteCsv, ValuesAreQuotedWithInnerQuotesDoubled) {
  EXPECT_EQ(QuoteCsvValue(""), "\"\"");
  EXPECT_EQ(QuoteCsvValue("Say \"hi\", then go"), "\"Say \"\"hi\"\", then go\"");
  EXPECT_EQ(QuoteCsvLine({"a", "b\r\nc"}), "\"a\",\"b\r\nc\"");
  const std::string header = kQuoteMergeHeader;
  // Twenty-nine commas separate thirty columns, the same number as the values SetUp writes. A
  // column added to the header must be added there too.
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 29);
}

TEST_F(QuoteDocumentTest, TheProductTableTakesThePlaceholderThenTheBookmarkAndTheEndingNotes) {
  const TQuoteDocument built = BuildQuoteDocument(Sources(true));
  const TDocxDocument& doc = built.document;
  EXPECT_TRUE(built.product_table);
  EXPECT_FALSE(doc.ContainsText(kProductPlaceholder));
  const std::string text = doc.PlainText();
  EXPECT_NE(text.find("To Acme \"Big\" Ltd"), std::string::npos) << text;
  EXPECT_NE(text.find("Total: 1,234.50"), std::string::npos) << text;
  // The paragraph of only an empty field is gone.
  EXPECT_EQ(text.find("\n\nTotal"), std::string::npos) << text;
  const auto tables = doc.Tables();
  ASSERT_EQ(tables.size(), 1u) << "one row a line, joined into one table";
  // Rows must come in the order of the detail records, with the amounts as text exactly as they
  // stood in the file.
  EXPECT_THAT(tables[0], ::testing::ElementsAre(::testing::ElementsAre("1", "P-100", "10.00"),
                                                ::testing::ElementsAre("2", "P-200", "1,224.50")));
  EXPECT_EQ(doc.Bookmarks(), std::vector<std::string>{kNotesBookmark});
  const std::size_t sincerely = text.find("Yours sincerely");
  const std::size_t notes = text.find("Prices hold for thirty days.");
  // This has to stop the test before the comparison below: npos is the largest value, so missing
  // notes would otherwise count as coming after the closing words.
  ASSERT_NE(notes, std::string::npos);
  EXPECT_LT(sincerely, notes);
  // The content from the bookmark on is the part an update carries over, so it must hold the notes
  // and nothing of the merged letter.
  const std::optional<TDocxDocument> from_bookmark = doc.ContentFromBookmark(kNotesBookmark);
  ASSERT_TRUE(from_bookmark.has_value());
  EXPECT_TRUE(from_bookmark->ContainsText("Prices hold for thirty days."));
  EXPECT_FALSE(from_bookmark->ContainsText("Yours sincerely"));
}

TEST_F(QuoteDocumentTest, WithoutThePlaceholderNoTableAndTheBookmarkAtTheEndBeforeTheNotes) {
  TQuoteDocumentSources sources = Sources(false);
  sources.product_template = folder_ + "gone.docx";  // not needed without the placeholder
  const TQuoteDocument built = BuildQuoteDocument(sources);
  EXPECT_FALSE(built.product_table);
  EXPECT_TRUE(built.document.Tables().empty());
  const std::optional<TDocxDocument> notes = built.document.ContentFromBookmark(kNotesBookmark);
  ASSERT_TRUE(notes.has_value());
  EXPECT_TRUE(notes->ContainsText("Prices hold for thirty days."));
  EXPECT_FALSE(notes->ContainsText("Yours sincerely"));

  // No lines: the placeholder stays, and the bookmark still comes.
  sources = Sources(true);
  // QuoteDetail.csv still has its two records, so it is this flag, not the file, that decides
  // whether the table is built.
  sources.has_lines = false;
  const TQuoteDocument no_lines = BuildQuoteDocument(sources);
  EXPECT_TRUE(no_lines.document.ContainsText(kProductPlaceholder));
  EXPECT_TRUE(no_lines.document.HasBookmark(kNotesBookmark));
}

TEST_F(QuoteDocumentTest, AnUpdateKeepsTheStoredNotesAndNotTheEndingNotes) {
  TDocxDocument first = BuildQuoteDocument(Sources(true)).document;
  // Appended at the end, this falls after the bookmark and stands for text added to the notes once
  // the quotation was stored.
  first.AppendParagraph(TDocxParagraph("Discussed on the phone with Ann."));
  // Three rounds: the notes stay once, the document does not grow.
  std::size_t size = 0;
  // Each round's result is the next round's stored document, so a build that added the ending
  // notes again, or another blank paragraph, would show as growth. The first round has no earlier
  // size to compare with.
  for (int round = 0; round < 3; ++round) {
    TQuoteDocumentSources sources = Sources(true);
    // Only a pointer is held, so first must stay alive and unchanged until the build returns; it
    // is replaced at the end of the round.
    sources.stored = &first;
    TQuoteDocument next = BuildQuoteDocument(sources);
    EXPECT_TRUE(next.notes_kept);
    const std::string text = next.document.PlainText();
    EXPECT_NE(text.find("Discussed on the phone with Ann."), std::string::npos);
    // The stored part already contains the ending notes from the first build. Equal first and last
    // positions rule out a second copy.
    EXPECT_EQ(text.find("Prices hold"), text.rfind("Prices hold")) << "the notes once";
    if (round > 0) EXPECT_EQ(text.size(), size);
    size = text.size();
    first = std::move(next.document);
  }
  // A stored document without the bookmark: nothing appended, the caller is told.
  const TDocxDocument bare = TDocxDocument::CreateBlank();
  TQuoteDocumentSources sources = Sources(true);
  sources.stored = &bare;
  EXPECT_FALSE(BuildQuoteDocument(sources).notes_kept);
}

TEST_F(QuoteDocumentTest, MissingProductTemplateAndOldDocWithoutOfficeAreRefused) {
  TQuoteDocumentSources sources = Sources(true);
  // The main template has the placeholder and there are lines, so here the product template is
  // needed, unlike in the test without the placeholder.
  sources.product_template = folder_ + "gone.docx";
  try {
    BuildQuoteDocument(sources);
    FAIL() << "no product-table template";
  } catch (const EQuoteDocumentError& e) {
    EXPECT_STREQ(e.what(),
                 "The Product Table template can not be found\rUse the 'Select Template' button "
                 "to set up your template(s)");
  }
  // A .doc needs the office suite; with none on the path the build says so.
  sources = Sources(true);
  // The copy still has .docx contents; only its extension makes it count as an old document.
  fs::copy_file(sources.main_template, folder_ + "Old.doc");
  sources.main_template = folder_ + "Old.doc";
  const char* path = ::getenv("PATH");
  // Copied before PATH is changed, since setenv may invalidate the pointer getenv returned.
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", folder_.c_str(), 1);
  // The test folder holds no programs, so the office suite can't be found. A failed expectation
  // does not leave the test, so PATH is still put back below.
  EXPECT_THROW(BuildQuoteDocument(sources), EOfficeMissing);
  ::setenv("PATH", saved.c_str(), 1);
}

TEST(DirectQuotation, HeadingAddresseeAndASchedulePlusThreeRows) {
  TDirectQuote quote;
  quote.date = "01/02/2026";
  quote.reference = "REF-9";
  quote.account_name = "Acme Ltd";
  quote.contact_name = "Ann Lee";
  quote.total_disc_price = "90.00";
  quote.total_net_price = "100.00";
  quote.total_other_costs = "5.00";
  quote.grand_total = "105.00";
  for (int i = 1; i <= 3; ++i) {
    TDirectQuoteLine line;
    line.item_no = i;
    line.part_no = "P-" + std::to_string(i);
    // Only the second line has notes, which lets the check on the notes section show that lines
    // without any are passed over.
    line.notes = i == 2 ? "Fitted on site" : "";
    quote.lines.push_back(line);
  }
  // The summary file does not exist. The build should then leave out the Summary Statement section
  // and not fail, as the last check confirms.
  const TDocxDocument doc = BuildDirectQuotation(quote, "/nonexistent/QuoteSummary.rtf");
  const std::string text = doc.PlainText();
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the heading.
  EXPECT_EQ(text.rfind("QUOTATION\n", 0), 0u) << "an empty title: " << text;
  const auto tables = doc.Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_THAT(tables[0],
              ::testing::ElementsAre(::testing::ElementsAre("Ann Lee", "Date : 01/02/2026"),
                                     ::testing::ElementsAre("Acme Ltd", "Our Reference : REF-9")));
  // 1 + 3 + 1 + 1 = 6 rows, which puts the totals at index 5. The test must stop here on any other
  // count, because the checks below index straight into the rows.
  ASSERT_EQ(tables[1].size(), 6u) << "heading, 3 lines, an empty row, the totals";
  EXPECT_THAT(tables[1][0],
              ::testing::ElementsAre("Item", "Part No", "Description", "Qty", "List Price",
                                     "Disc Price", "Net Price", "Other Costs"));
  // In the totals row the Description column carries the grand total with its label, while the net
  // total stays under Net Price.
  EXPECT_EQ(tables[1][5][2], "Total 105.00");
  EXPECT_EQ(tables[1][5][6], "100.00");
  // A repeating heading row is a table property and not text, so it can be seen only in the
  // document's XML.
  EXPECT_NE(doc.DocumentXml().find("w:tblHeader"), std::string::npos) << "the heading repeats";
  EXPECT_NE(text.find("Line item notes\nLine item  - 2 - Fitted on site"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Summary Statement"), std::string::npos);
}

}  // namespace
}  // namespace dorvik
