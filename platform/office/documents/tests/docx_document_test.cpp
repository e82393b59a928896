// Packages read and written, documents built directly, and documents made of other documents:
// form letters, catalogues, placeholders, bookmarks.

#include "platform/office/documents/docx_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/office/documents/tests/docx_test_support.h"

namespace dorvik {
namespace {

using docx_test::DocxWithBody;
using docx_test::Paragraph;

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// Records are numbered from 1, and only the second has Notes. Lines(3) therefore covers both a
// Notes value that is empty and one that holds text, and the expected tables below depend on it.
std::vector<TMergeRecord> Lines(int count) {
  std::vector<TMergeRecord> records;
  for (int i = 1; i <= count; ++i) {
    records.emplace_back(
        std::vector<std::string>{"Part No", "Description", "Notes"},
        std::vector<std::string>{"P" + std::to_string(i), "Widget " + std::to_string(i),
                                 i == 2 ? "fragile" : ""});
  }
  return records;
}

// The product table template: one row of fields and the body's last, empty paragraph.
std::string ProductTemplate() {
  // Notes has a paragraph of its own below Description in the second cell. With an empty value
  // that paragraph disappears, so record 1 gives "Widget 1" while record 2 gives "Widget 2" and
  // "fragile" in two paragraphs.
  return R"(<w:tbl><w:tblPr><w:tblStyle w:val="ProductGrid"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="4000"/></w:tblGrid>)"
         R"(<w:tr><w:tc><w:p><w:r><w:t>«Part No»</w:t></w:r></w:p></w:tc>)"
         R"(<w:tc><w:p><w:r><w:t>«Description»</w:t></w:r></w:p><w:p><w:r><w:t>«Notes»</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>)";
}

// ProductGrid is the style the table names, GridBase is reached only through basedOn, and nothing
// refers to Unused. A copy of the table into another document should bring the first two and leave
// the third.
std::string ProductStyles() {
  return R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
         R"(<w:style w:type="table" w:styleId="ProductGrid"><w:name w:val="Product Grid"/><w:basedOn w:val="GridBase"/></w:style>)"
         R"(<w:style w:type="table" w:styleId="GridBase"><w:name w:val="Grid Base"/></w:style>)"
         R"(<w:style w:type="table" w:styleId="Unused"><w:name w:val="Unused"/></w:style>)"
         R"(</w:styles>)";
}

TEST(DocxPackage, BlankDocumentsRoundTrip) {
  TDocxDocument blank = TDocxDocument::CreateBlank();
  std::string bytes = blank.ToBytes();
  EXPECT_TRUE(TDocxDocument::IsDocx(bytes));
  TDocxDocument read = TDocxDocument::FromBytes(bytes);
  // PlainText ends each paragraph with a newline, so a single one means one empty paragraph, not
  // an empty body.
  EXPECT_EQ(read.PlainText(), "\n");
  EXPECT_NE(read.PartXml("word/styles.xml").find(R"(w:styleId="Normal")"), std::string::npos);
  // Page sizes are in twentieths of a point: 11906 by 16838 is A4, 210 by 297 mm.
  EXPECT_NE(read.DocumentXml().find(R"(<w:pgSz w:w="11906" w:h="16838"/>)"), std::string::npos);
  // rfind with position 0 can match only at the very start, so the declaration must be the first
  // thing in the part.
  EXPECT_EQ(
      read.DocumentXml().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0),
      0u);
}

TEST(DocxPackage, WhatIsNoDocxIsRefusedClearly) {
  struct Case {
    const char* what;
    // A std::string rather than a char pointer, because one case carries 500 zero bytes and a C
    // string would end at the first.
    std::string bytes;
  };
  // The cases fail at different depths: bytes that are no zip, a zip lacking the document part, a
  // document lacking its body, XML that does not parse, and a DOCTYPE, which is refused although
  // the XML around it is well formed. The package cut to 300 bytes has lost the directory that a
  // zip keeps at its end.
  const Case cases[] = {
      {"plain text", "Dear Sir"},
      {"an old binary document",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(500, '\0')},
      {"RTF", "{\\rtf1\\ansi hello}"},
      {"a zip without a document", docx_test::Zip({{"a.txt", "x"}})},
      {"a zip without a body",
       docx_test::Zip({{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml", "<w:document " + docx_test::kNamespaces + "/>"}})},
      {"broken XML",
       docx_test::Zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document"}})},
      {"a document type declaration",
       docx_test::Zip({{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>"}})},
      {"half a package", DocxWithBody(Paragraph({"x"})).substr(0, 300)},
      // IsDocx and the reader agree on it: a package starts with a part.
      {"a package behind other bytes", "not a part" + DocxWithBody(Paragraph({"x"}))},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(TDocxDocument::IsDocx(c.bytes)) << c.what;
    EXPECT_THROW(TDocxDocument::FromBytes(c.bytes), EDocxError) << c.what;
  }
  // A file that cannot be read raises the same type as bad content, so callers need one handler
  // for both.
  EXPECT_THROW(TDocxDocument::FromFile("/nonexistent/x.docx"), EDocxError);
}

TEST(DocxPackage, ForeignPrefixesAndUnknownPartsSurvive) {
  // A producer that calls the main namespace "ns0" and carries a part nobody here knows.
  std::string document =
      R"(<ns0:document xmlns:ns0="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><ns0:body>)"
      R"(<ns0:p><ns0:r><ns0:t>Hello «First Name»</ns0:t></ns0:r></ns0:p></ns0:body></ns0:document>)";
  // The body argument stays empty because the extra part named word/document.xml supplies the
  // whole document, foreign prefix included.
  TDocxDocument read = TDocxDocument::FromBytes(DocxWithBody(
      "", {{"word/document.xml", document}, {"customXml/item1.xml", "<data>kept</data>"}}));
  read.FillMergeFields(TMergeRecord({"First Name"}, {"Ann"}));
  // The checks run on a document written out and read again, so they cover what lands in the bytes
  // and not just the state in memory.
  TDocxDocument again = TDocxDocument::FromBytes(read.ToBytes());
  EXPECT_EQ(again.PlainText(), "Hello Ann\n");
  EXPECT_NE(again.PartXml("customXml/item1.xml").find("kept"), std::string::npos);
}

TEST(DocxPackage, SavedThroughATemporaryFilePrivately) {
  std::string folder = docx_test::TestFolder();
  TDocxDocument document = TDocxDocument::CreateBlank();
  // The first paragraph appended to a blank document takes the place of its empty one, which is
  // why the text read back is "First\n" and not "\nFirst\n".
  document.AppendParagraph(TDocxParagraph("First"));
  std::string path = folder + "Contact Doc.docx";
  // The target exists beforehand with other content and mode 0644, so the 0600 found later shows
  // that saving does not keep the old file's permissions. chmod sets the mode outright, since the
  // umask affects what a new file gets.
  std::ofstream(path) << "old content";
  chmod(path.c_str(), 0644);
  document.SaveToFile(path);
  EXPECT_EQ(TDocxDocument::FromFile(path).PlainText(), "First\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Counting entries finds a leftover temporary file whatever its name; the check relies on the
  // test folder holding nothing else.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left
  // A folder that does not exist is not created; the failure comes out as EDocxError.
  EXPECT_THROW(document.SaveToFile(folder + "missing/x.docx"), EDocxError);
}

TEST(DocxLetters, OneLetterPerRecordWithPageBreaksBetween) {
  TDocxDocument main = TDocxDocument::FromBytes(DocxWithBody(
      R"(<w:p><w:bookmarkStart w:id="0" w:name="Top"/><w:bookmarkEnd w:id="0"/><w:r><w:t>Dear «First Name»,</w:t></w:r></w:p>)" +
      Paragraph({"«Address 2»"}) + Paragraph({"Regards"})));
  // Bob's empty Address 2 is the case of interest: the field is alone in its paragraph, so the
  // whole line goes and his letter runs straight from "Dear Bob," to "Regards".
  std::vector<TMergeRecord> records = {
      TMergeRecord({"First Name", "Address 2"}, {"Ann", "Flat 2"}),
      TMergeRecord({"First Name", "Address 2"}, {"Bob", ""}),
      TMergeRecord({"First Name", "Address 2"}, {"Cy", "Mill Lane"}),
  };
  TDocxDocument letters = main.FormLetters(records);
  // Each "\f\n" is a paragraph holding only the page break. It stands between letters and not
  // after the last, so three records give two breaks.
  EXPECT_EQ(
      letters.PlainText(),
      "Dear Ann,\nFlat 2\nRegards\n\f\nDear Bob,\nRegards\n\f\nDear Cy,\nMill Lane\nRegards\n");
  std::string xml = letters.DocumentXml();
  EXPECT_EQ(Count(xml, R"(<w:br w:type="page"/>)"), 2);
  EXPECT_EQ(Count(xml, "fldChar"), 0);  // merged letters hold plain values
  // The bookmark is in the main document once and would come out three times, but bookmark names
  // must be unique within a document, so one is kept.
  EXPECT_EQ(letters.Bookmarks(), std::vector<std::string>{"Top"});
  // The section properties close the body once; repeating them with each letter would add
  // sections.
  EXPECT_EQ(Count(xml, "<w:sectPr>"), 1);
  // The main document itself is unchanged.
  EXPECT_EQ(main.PlainText(), "Dear «First Name»,\n«Address 2»\nRegards\n");

  // No records still give a valid body with one empty paragraph.
  EXPECT_EQ(main.FormLetters({}).PlainText(), "\n");
}

TEST(DocxLetters, CatalogueJoinsOneRowTablesIntoOne) {
  TDocxDocument product = TDocxDocument::FromBytes(
      DocxWithBody(ProductTemplate(), {{"word/styles.xml", ProductStyles()}}));
  TDocxDocument table = product.Catalogue(Lines(3));
  std::vector<TDocxTableText> tables = table.Tables();
  ASSERT_EQ(tables.size(), 1u);
  // Tables() separates the paragraphs of a cell with a newline, while PlainText() uses a space
  // there, because in its output a tab parts the cells and a newline ends the row. Record 2 thus
  // reads "Widget 2\nfragile" in one and "Widget 2 fragile" in the other.
  EXPECT_EQ(tables[0],
            (TDocxTableText{{"P1", "Widget 1"}, {"P2", "Widget 2\nfragile"}, {"P3", "Widget 3"}}));
  // The template's last empty paragraph does not repeat.
  EXPECT_EQ(table.PlainText(), "P1\tWidget 1\nP2\tWidget 2 fragile\nP3\tWidget 3\n\n");

  // A template built here: the blank document's paragraph gave way to the table.
  TDocxDocument built = TDocxDocument::CreateBlank();
  TDocxTable row_template;
  TDocxCell part;
  part.paragraphs.emplace_back();
  // The run is borrowed from a throwaway paragraph to get one with its text set; merge_field then
  // turns that text into the name of a field.
  part.paragraphs[0].runs.push_back(TDocxParagraph("Part No").runs[0]);
  part.paragraphs[0].runs[0].merge_field = true;
  row_template.rows.push_back({{part, TDocxCell("each")}, 0});
  built.AppendTable(row_template);
  // The second newline is an empty paragraph that follows the table; the first ends the table's
  // row.
  EXPECT_EQ(built.PlainText(), "«Part No»\teach\n\n");
  EXPECT_EQ(built.Catalogue(Lines(2)).Tables(),
            (std::vector<TDocxTableText>{{{"P1", "each"}, {"P2", "each"}}}));
}

TEST(DocxCompose, PlaceholderSplitOverRunsIsReplacedByAnotherBody) {
  // The placeholder is spread over three runs, the middle one bold, so it can be found only in the
  // joined text of the paragraph. Its angle brackets are escaped in the XML but are plain
  // characters for ContainsText and ReplaceText.
  std::string main_body =
      R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Before &lt;Place </w:t></w:r>)"
      R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">product details</w:t></w:r><w:r><w:t xml:space="preserve"> here&gt; after</w:t></w:r></w:p>)" +
      Paragraph({"Total: «Grand Total»"});
  TDocxDocument main = TDocxDocument::FromBytes(DocxWithBody(main_body));
  TDocxDocument product = TDocxDocument::FromBytes(
      DocxWithBody(ProductTemplate(), {{"word/styles.xml", ProductStyles()}}));
  EXPECT_TRUE(main.ContainsText("<Place product details here>"));
  EXPECT_TRUE(main.ReplaceText("<Place product details here>", product.Catalogue(Lines(2))));
  // The paragraph is split around the inserted table into "Before " and " after", both keeping
  // their spaces. The empty paragraph that ends the catalogue's body is not carried over, or a
  // blank line would stand before " after".
  EXPECT_EQ(main.PlainText(),
            "Before \nP1\tWidget 1\nP2\tWidget 2 fragile\n after\nTotal: «Grand Total»\n");
  EXPECT_FALSE(main.ContainsText("<Place product details here>"));
  // Both halves keep the paragraph's alignment; the table's style came along with its base.
  EXPECT_EQ(Count(main.DocumentXml(), R"(<w:jc w:val="center"/>)"), 2);
  std::string styles = main.PartXml("word/styles.xml");
  EXPECT_NE(styles.find(R"(w:styleId="ProductGrid")"), std::string::npos);
  EXPECT_NE(styles.find(R"(w:styleId="GridBase")"), std::string::npos);
  // Styles are copied by following references from the inserted content, not by merging the whole
  // style part.
  EXPECT_EQ(styles.find(R"(w:styleId="Unused")"), std::string::npos);

  // With the placeholder gone the call answers false and does not raise, so the result tells a
  // caller whether anything was inserted.
  EXPECT_FALSE(main.ReplaceText("<Place product details here>", product));
}

TEST(DocxCompose, PlaceholderAloneInItsParagraphLeavesNoEmptyOnes) {
  TDocxDocument main = TDocxDocument::FromBytes(
      DocxWithBody(Paragraph({"Dear Sir"}) + Paragraph({"&lt;Place product ", "details here&gt;"}) +
                   Paragraph({"End"})));
  // The content ends with an empty paragraph on purpose: it is one of three that could leave a
  // blank line.
  TDocxDocument content =
      TDocxDocument::FromBytes(DocxWithBody(Paragraph({"one"}) + Paragraph({"two"}) + "<w:p/>"));
  ASSERT_TRUE(main.ReplaceText("<Place product details here>", content));
  // The other two are the halves left before and after the placeholder, both empty because it
  // filled its paragraph. None of the three may show between "Dear Sir" and "End".
  EXPECT_EQ(main.PlainText(), "Dear Sir\none\ntwo\nEnd\n");
}

TEST(DocxCompose, ImagesAndLinksComeAlongWithTheirParts) {
  std::string image_body =
      R"(<w:p><w:r><w:drawing><wp:inline><wp:docPr id="1" name="Logo"/><a:graphic><a:graphicData>)"
      R"(<pic:pic><pic:blipFill><a:blip r:embed="rId7"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)"
      R"(<w:hyperlink r:id="rId8"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>)";
  TDocxDocument notes = TDocxDocument::FromBytes(DocxWithBody(
      image_body, {{"word/media/image1.png", "PNGDATA"}},
      R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
      R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/>)"));
  // Both documents use the same body, relationship ids, drawing id and image part name, but
  // different image bytes and link targets. Every identifier therefore clashes, and a wrong
  // resolution shows up as the wrong bytes or address.
  TDocxDocument main = TDocxDocument::FromBytes(DocxWithBody(
      image_body, {{"word/media/image1.png", "OTHER"}},
      R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
      R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/" TargetMode="External"/>)"));
  main.AppendDocument(notes);
  TDocxDocument read = TDocxDocument::FromBytes(main.ToBytes());
  // The second image is a part of its own, its relationship and link new, its drawing id unique.
  EXPECT_EQ(read.PartXml("word/media/image1.png"), "OTHER");
  // The incoming part is renamed with a "_2" suffix before its extension, and the existing one
  // keeps its name and content.
  EXPECT_EQ(read.PartXml("word/media/image1_2.png"), "PNGDATA");
  std::string rels = read.PartXml("word/_rels/document.xml.rels");
  EXPECT_NE(rels.find(R"(Target="media/image1_2.png")"), std::string::npos) << rels;
  EXPECT_NE(rels.find(R"(Target="https://example.com/")"), std::string::npos) << rels;
  std::string xml = read.DocumentXml();
  // One and not two: the appended drawing must refer to a new relationship id, since under rId7 it
  // would show the picture that was already in main.
  EXPECT_EQ(Count(xml, R"(r:embed="rId7")"), 1);
  EXPECT_EQ(Count(xml, R"(<wp:docPr id="1")"), 1);
  EXPECT_EQ(Count(xml, R"(<wp:docPr id="2")"), 1);
}

TEST(DocxBookmarks, NotesFromTheBookmarkSurviveRebuilds) {
  const std::string kNotes = "AnyNotesCanGoHere";
  TDocxDocument main_template =
      TDocxDocument::FromBytes(DocxWithBody(Paragraph({"Quote for «Account Name»"})));
  TMergeRecord record({"Account Name"}, {"Smith"});

  // First send: merged, the bookmark at the end, then the ending notes.
  TDocxDocument first = main_template.Clone();
  first.FillMergeFields(record);
  // The bookmark goes in before the ending notes, because what is carried over later is whatever
  // follows it.
  first.AddBookmarkAtEnd(kNotes);
  first.AppendDocument(TDocxDocument::FromBytes(DocxWithBody(Paragraph({"Terms: 30 days"}))));
  ASSERT_TRUE(first.HasBookmark(kNotes));
  // The blank line in the middle is the bookmark's own paragraph.
  EXPECT_EQ(first.PlainText(), "Quote for Smith\n\nTerms: 30 days\n");

  // The user writes notes after the bookmark and the document is stored.
  TDocxDocument stored = TDocxDocument::FromBytes(first.ToBytes());
  stored.AppendParagraph(TDocxParagraph("Customer wants delivery in May"));

  std::optional<TDocxDocument> tail = stored.ContentFromBookmark(kNotes);
  ASSERT_TRUE(tail);
  // The leading newline is that same bookmark paragraph: the tail starts with it, and with the
  // bookmark still in place.
  EXPECT_EQ(tail->PlainText(), "\nTerms: 30 days\nCustomer wants delivery in May\n");

  // Each later send rebuilds from the template and takes the notes over, once.
  std::string expected = "Quote for Jones\n\nTerms: 30 days\nCustomer wants delivery in May\n";
  // Each round takes its notes from the document the previous round produced. An extra blank
  // paragraph or a second bookmark per send would pile up and break the comparison with the one
  // expected text.
  for (int send = 0; send < 3; ++send) {
    TDocxDocument rebuilt = main_template.Clone();
    rebuilt.FillMergeFields(TMergeRecord({"Account Name"}, {"Jones"}));
    rebuilt.AddBookmarkAtEnd(kNotes);
    // The rebuilt document already ends with the bookmark, and the tail brings it again with its
    // paragraph. The two must become one, so that the text has a single blank line and the name is
    // listed once.
    ASSERT_TRUE(rebuilt.AppendFromBookmark(stored, kNotes));
    EXPECT_EQ(rebuilt.PlainText(), expected) << "send " << send;
    EXPECT_EQ(rebuilt.Bookmarks(), std::vector<std::string>{kNotes});
    stored = TDocxDocument::FromBytes(rebuilt.ToBytes());
  }
  TDocxDocument without = main_template.Clone();
  // A source without the bookmark gives false and adds nothing; the comparison below shows the
  // target unchanged.
  EXPECT_FALSE(without.AppendFromBookmark(main_template, kNotes));
  EXPECT_FALSE(main_template.ContentFromBookmark(kNotes));
  EXPECT_EQ(without.PlainText(), main_template.PlainText());
}

TEST(DocxBookmarks, ABookmarkInsideAParagraphTakesItsRest) {
  // The bookmark starts between two runs of one paragraph, so the tail cannot be taken by whole
  // paragraphs: this one has to be cut at the bookmark.
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(
      R"(<w:p><w:r><w:t xml:space="preserve">Keep this. </w:t></w:r><w:bookmarkStart w:id="3" w:name="Notes"/>)"
      R"(<w:r><w:t>Take this.</w:t></w:r><w:bookmarkEnd w:id="3"/></w:p>)" +
      Paragraph({"And this."})));
  std::optional<TDocxDocument> tail = document.ContentFromBookmark("Notes");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->PlainText(), "Take this.\nAnd this.\n");
  // The bookmark travels with the tail, so the same name can be looked up again in the result.
  EXPECT_EQ(tail->Bookmarks(), std::vector<std::string>{"Notes"});
}

TEST(DocxBuild, HeadingsParagraphsAndTables) {
  TDocxDocument document = TDocxDocument::CreateBlank();
  document.AppendHeading("Quotation", 1);
  TDocxParagraph title("QUOTATION", true, 14, TDocxAlignment::kCentre);
  title.runs[0].font = "Ariel";
  document.AppendParagraph(title);
  TDocxParagraph attention("For The Attention Of:", false, 10, TDocxAlignment::kJustify);
  // A negative indent moves the text out into the margin. Indents are stored in twentieths of a
  // point, so -6 becomes -120.
  attention.left_indent_points = -6;
  document.AppendParagraph(attention);
  document.AppendHorizontalRule();

  TDocxTable schedule;
  // Widths use the same unit: 35 and 70 points become 700 and 1400, and the row height of 20 below
  // becomes 400.
  schedule.column_widths_points = {35, 70};
  schedule.heading_rows = 1;
  schedule.rows.push_back({{TDocxCell("Item", true), TDocxCell("Part No", true)}, 20});
  schedule.rows.push_back({{TDocxCell("1"), TDocxCell("AB-1", false, TDocxAlignment::kRight)}, 0});
  schedule.rows.push_back({{TDocxCell(), TDocxCell("Total 12.00", true)}, 0});
  schedule.rows[0].cells[0].vertical = TDocxVerticalAlignment::kCentre;
  document.AppendTable(schedule);

  TDocxDocument read = TDocxDocument::FromBytes(document.ToBytes());
  EXPECT_EQ(
      read.Tables(),
      (std::vector<TDocxTableText>{{{"Item", "Part No"}, {"1", "AB-1"}, {"", "Total 12.00"}}}));
  std::string xml = read.DocumentXml();
  // The pieces are matched as literal text, so they also fix the order of neighbouring elements,
  // which the format's schema prescribes: fonts before bold before size, indent before alignment.
  // Font sizes count in half points, so 14 appears as 28.
  for (
      const char* piece : {
          R"(<w:pStyle w:val="Heading1"/>)",
          R"(<w:rFonts w:ascii="Ariel" w:hAnsi="Ariel" w:eastAsia="Ariel" w:cs="Ariel"/><w:b/><w:sz w:val="28"/>)",
          R"(<w:jc w:val="center"/>)",
          R"(<w:ind w:left="-120"/><w:jc w:val="both"/>)",
          R"(<w:pBdr><w:bottom w:val="single")",
          R"(<w:gridCol w:w="700"/><w:gridCol w:w="1400"/>)",
          R"(<w:trPr><w:trHeight w:val="400"/><w:tblHeader/></w:trPr>)",
          R"(<w:vAlign w:val="center"/>)",
          R"(<w:tblBorders>)",
      }) {
    EXPECT_NE(xml.find(piece), std::string::npos) << piece << "\n" << xml;
  }
  // heading_rows is 1, so one of the three rows is marked to repeat at the top of each page.
  EXPECT_EQ(Count(xml, "<w:tblHeader/>"), 1);
  EXPECT_NE(read.PartXml("word/styles.xml").find(R"(w:styleId="Heading1")"), std::string::npos);
}

TEST(DocxBuild, TemplatesWithMergeFieldsCanBeMade) {
  TDocxDocument document = TDocxDocument::CreateBlank();
  TDocxParagraph line;
  line.runs.push_back(TDocxParagraph("Dear ").runs[0]);
  TDocxRun field;
  // A field run holds the bare name. The guillemets are added when the document is written, as the
  // shown text checked below proves.
  field.text = "First Name";
  field.merge_field = true;
  line.runs.push_back(field);
  document.AppendParagraph(line);
  TDocxDocument read = TDocxDocument::FromBytes(document.ToBytes());
  std::vector<TMergeFieldInfo> fields = read.MergeFields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "First Name");
  EXPECT_EQ(fields[0].shown, "«First Name»");
  EXPECT_FALSE(fields[0].filled);
  // The name contains a space, so the field instruction needs it in quotes, which appear escaped
  // in the XML.
  EXPECT_NE(read.DocumentXml().find("MERGEFIELD &quot;First Name&quot;"), std::string::npos);
  // The record says "First_Name" and the field "First Name": matching treats the underscore and
  // the space as the same.
  read.FillMergeFields(TMergeRecord({"First_Name"}, {"Ann"}));
  EXPECT_EQ(read.PlainText(), "Dear Ann\n");
}

TEST(DocxBuild, RichTextBecomesParagraphsAndTables) {
  QTextDocument text;
  QTextCursor cursor(&text);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  bold.setFontPointSize(12);
  bold.setForeground(QColor(0x12, 0x34, 0x56));
  cursor.insertText("Summary ", bold);
  QTextCharFormat italic;
  italic.setFontItalic(true);
  italic.setFontFamilies({"Arial"});
  cursor.insertText("Statement", italic);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  // The new block gets a plain character format, so the italic Arial of the line before does not
  // run on into the centred text.
  cursor.insertBlock(centred, QTextCharFormat());
  cursor.insertText("Grüße – 価格");
  QTextTable* table = cursor.insertTable(2, 2);
  // Two cells on the diagonal are filled and two stay empty, so the expected rows "a\t" and "\td"
  // show that empty cells keep their place.
  table->cellAt(0, 0).firstCursorPosition().insertText("a");
  table->cellAt(1, 1).firstCursorPosition().insertText("d");

  TDocxDocument document = TDocxDocument::CreateBlank();
  document.AppendRichText(text);
  TDocxDocument read = TDocxDocument::FromBytes(document.ToBytes());
  // The last newline is the empty block that a QTextDocument keeps after a table.
  EXPECT_EQ(read.PlainText(), "Summary Statement\nGrüße – 価格\na\t\n\td\n\n");
  std::string xml = read.DocumentXml();
  // The 12 points become 24 half points, and the colour is written as six hex digits without a
  // leading hash sign.
  EXPECT_NE(xml.find(R"(<w:b/><w:color w:val="123456"/><w:sz w:val="24"/>)"), std::string::npos)
      << xml;
  EXPECT_NE(
      xml.find(
          R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Arial" w:cs="Arial"/><w:i/>)"),
      std::string::npos);
  EXPECT_NE(xml.find(R"(<w:jc w:val="center"/>)"), std::string::npos);
}

}  // namespace
}  // namespace dorvik
