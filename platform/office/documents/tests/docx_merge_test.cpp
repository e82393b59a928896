// Merge fields of one record: the kinds a word processor writes, split over runs, refreshed by
// a later fill, and blank paragraphs suppressed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/tests/docx_test_support.h"

namespace dorvik {
namespace {

using docx_test::DocxWithBody;
using docx_test::Paragraph;

// Five names with five values, matched by position. Address 2 is present but empty, so it counts
// as a known field that fills with nothing, and the account name holds &, < and >, which must be
// escaped in the XML yet read back unchanged from PlainText.
TMergeRecord Contact(const std::string& first, const std::string& surname) {
  return TMergeRecord({"Account Name", "Address 2", "First Name", "Surname", "Job Title"},
                      {"Smith & Co <Ltd>", "", first, surname, "buyer"});
}

// A complex field whose code stands in the given instrText pieces, showing `result`.
std::string ComplexField(std::initializer_list<std::string> code, const std::string& result,
                         const std::string& properties = "") {
  // The same run properties go on the marks, the code and the result, so a test can check that
  // each run keeps its look. Pieces and result are pasted in as raw XML, so a caller has to escape
  // them.
  std::string xml = "<w:r>" + properties + R"(<w:fldChar w:fldCharType="begin"/></w:r>)";
  for (const std::string& piece : code) {
    xml += "<w:r>" + properties + R"(<w:instrText xml:space="preserve">)" + piece +
           "</w:instrText></w:r>";
  }
  xml += "<w:r>" + properties + R"(<w:fldChar w:fldCharType="separate"/></w:r>)";
  xml += "<w:r>" + properties + "<w:t>" + result + "</w:t></w:r>";
  xml += "<w:r>" + properties + R"(<w:fldChar w:fldCharType="end"/></w:r>)";
  return xml;
}

// Each case is filled with the same record, then checked through PlainText, the merge result, the
// field list and a round trip through bytes.
TEST(DocxMerge, FieldKindsAndSplitsAreFilled) {
  struct Case {
    const char* what;
    std::string body;
    std::string text;  // PlainText after the fill
  };
  // In the switches case the value Lee becomes LEE through Upper, \b puts "Mr " before it and \f
  // puts "." after it, giving "Mr LEE."; Address 2 is empty, so its "at " is not written either.
  // In the chevron case the second field starts in one run and ends in the next, while «Bonjour»
  // matches no name of the record and stays as typed.
  const Case cases[] = {
      {"typed in one run", Paragraph({"Dear «First Name»,"}), "Dear Ann,\n"},
      {"typed over three runs with a proofing mark",
       R"(<w:p><w:r><w:t xml:space="preserve">Dear «Fir</w:t></w:r><w:proofErr w:type="spellStart"/>)"
       R"(<w:r><w:rPr><w:b/></w:rPr><w:t>st Na</w:t></w:r><w:proofErr w:type="spellEnd"/>)"
       R"(<w:r><w:t xml:space="preserve">me» and «Surname»!</w:t></w:r></w:p>)",
       "Dear Ann and Lee!\n"},
      {"simple field",
       R"(<w:p><w:r><w:t xml:space="preserve">To </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD Surname \* MERGEFORMAT ">)"
       R"(<w:r><w:t>«Surname»</w:t></w:r></w:fldSimple></w:p>)",
       "To Lee\n"},
      {"complex field, code over three runs",
       "<w:p>" + ComplexField({" MERGEFIELD ", "Sur", "name \\* MERGEFORMAT "}, "«Surname»") +
           "</w:p>",
       "Lee\n"},
      {"complex field without a result",
       R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> MERGEFIELD First_Name </w:instrText></w:r>)"
       R"(<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
       "Ann\n"},
      {"field characters and code in one run",
       R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>MERGEFIELD "Job Title"</w:instrText>)"
       R"(<w:fldChar w:fldCharType="separate"/><w:t>x</w:t><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
       "buyer\n"},
      {"names alike without case, blanks and underscores",
       Paragraph({"«FIRSTNAME» «first_name» «Account_Name»"}), "Ann Ann Smith & Co <Ltd>\n"},
      {"switches",
       "<w:p>" + ComplexField({R"( MERGEFIELD Surname \b "Mr " \f "." \* Upper )"}, "x") +
           ComplexField({R"( MERGEFIELD "Address 2" \b "at " )"}, "x") + "</w:p>",
       "Mr LEE.\n"},
      {"other text in chevrons stays", Paragraph({"«Bonjour» «", "First Name» »"}),
       "«Bonjour» Ann »\n"},
      {"inside a hyperlink and a table cell",
       R"(<w:tbl><w:tr><w:tc><w:p><w:hyperlink w:anchor="x"><w:r><w:t>«Surname»</w:t></w:r></w:hyperlink></w:p></w:tc></w:tr></w:tbl><w:p/>)",
       "Lee\n\n"},
  };
  for (const Case& c : cases) {
    TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(c.body));
    TMergeResult result = document.FillMergeFields(Contact("Ann", "Lee"));
    EXPECT_EQ(document.PlainText(), c.text) << c.what;
    // This holds for «Bonjour» too: typed chevrons that match no name are plain text, not an
    // unknown field.
    EXPECT_TRUE(result.unknown_fields.empty()) << c.what;
    EXPECT_GT(result.filled, 0) << c.what;
    // What was filled stays a named field.
    for (const TMergeFieldInfo& field : document.MergeFields()) {
      // The typed fields have lost their chevrons by now, so they can only be listed here if the
      // fill turned them into real fields.
      EXPECT_TRUE(field.filled) << c.what << ": " << field.name;
    }
    // Written and read again, the document says the same.
    TDocxDocument again = TDocxDocument::FromBytes(document.ToBytes());
    EXPECT_EQ(again.PlainText(), c.text) << c.what;
  }
}

// Looks at the XML itself, since PlainText shows neither the field marks nor the run properties.
TEST(DocxMerge, AFilledFieldKeepsItsCodeAndTheLookOfItsResult) {
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(
      "<w:p>" +
      ComplexField({" MERGEFIELD ", "Sur", "name "}, "«Surname»", "<w:rPr><w:i/></w:rPr>") +
      "</w:p>" + Paragraph({"Dear «First", " Name»"})));
  document.FillMergeFields(Contact("Ann", "Lee"));
  std::string xml = document.DocumentXml();
  const std::string italic = "<w:rPr><w:i/></w:rPr>";
  // The code went in as three runs, " MERGEFIELD ", "Sur" and "name ", and must come out as one
  // run with the joined code. The value takes over the italic of the old result, and its text is
  // marked to preserve blanks.
  EXPECT_NE(xml.find("<w:r>" + italic +
                     R"(<w:fldChar w:fldCharType="begin"/></w:r>)"
                     "<w:r>" +
                     italic +
                     R"(<w:instrText xml:space="preserve"> MERGEFIELD Surname </w:instrText></w:r>)"
                     "<w:r>" +
                     italic +
                     R"(<w:fldChar w:fldCharType="separate"/></w:r>)"
                     "<w:r>" +
                     italic +
                     R"(<w:t xml:space="preserve">Lee</w:t></w:r>)"
                     "<w:r>" +
                     italic + R"(<w:fldChar w:fldCharType="end"/></w:r>)"),
            std::string::npos)
      << xml;
  // Typed text became a field of its name.
  EXPECT_NE(
      xml.find(
          R"(<w:instrText xml:space="preserve"> MERGEFIELD &quot;First Name&quot; </w:instrText>)"),
      std::string::npos)
      << xml;
  // Neither the typed placeholder nor the old result of the complex field may leave a chevron
  // behind.
  EXPECT_EQ(xml.find("«"), std::string::npos);
}

// The first fill replaces the chevrons, so the second can find its places only through the field
// codes that the first one wrote and that survived saving and reading.
TEST(DocxMerge, ALaterFillRefreshesValuesAndKeepsTheUsersText) {
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(
      Paragraph({"Dear «First", " Name» «Surname»,"}) +
      R"(<w:p><w:fldSimple w:instr="MERGEFIELD Surname"><w:r><w:t>x</w:t></w:r></w:fldSimple></w:p>)"));
  document.FillMergeFields(Contact("Ann", "Lee"));
  // The user writes in the working copy and saves it.
  TDocxDocument edited = TDocxDocument::FromBytes(document.ToBytes());
  // Stands for an edit made between the two fills; the refresh must change field results and
  // nothing around them.
  edited.AppendParagraph(TDocxParagraph("Thank you for your order."));

  TMergeResult result = edited.FillMergeFields(Contact("Ann", "Lee-Brown"));
  // Two fields from the typed paragraph and the simple field. First Name counts as filled although
  // its value is still Ann.
  EXPECT_EQ(result.filled, 3);
  EXPECT_EQ(edited.PlainText(), "Dear Ann Lee-Brown,\nLee-Brown\nThank you for your order.\n");
  std::vector<TMergeFieldInfo> fields = edited.MergeFields();
  // A fatal check, because the lines below index into the list, which follows the order of the
  // document.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "First Name");
  EXPECT_EQ(fields[0].shown, "Ann");
  EXPECT_EQ(fields[1].name, "Surname");
  EXPECT_EQ(fields[1].shown, "Lee-Brown");
  EXPECT_EQ(fields[2].shown, "Lee-Brown");
}

// Mixes one known field with two unknown names, one of them used twice, and covers both the
// complex and the simple form.
TEST(DocxMerge, UnknownFieldsStayAndAreReported) {
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(
      "<w:p>" + ComplexField({" MERGEFIELD Shoe_Size "}, "«Shoe_Size»") +
      ComplexField({" MERGEFIELD Surname "}, "x") + ComplexField({" MERGEFIELD Shoe_Size "}, "y") +
      R"(</w:p><w:p><w:fldSimple w:instr="MERGEFIELD Colour"><w:r><w:t>c</w:t></w:r></w:fldSimple></w:p>)"));
  TMergeResult result = document.FillMergeFields(Contact("Ann", "Lee"));
  EXPECT_EQ(result.filled, 1);
  // Shoe_Size occurs twice but is reported once. Names come in order of first appearance and are
  // spelled as in the field code.
  EXPECT_EQ(result.unknown_fields, (std::vector<std::string>{"Shoe_Size", "Colour"}));
  // The first paragraph is the old result «Shoe_Size», the new value Lee and the old result y, run
  // together because nothing stands between the fields.
  EXPECT_EQ(document.PlainText(), "«Shoe_Size»Leey\nc\n");
  std::vector<TMergeFieldInfo> fields = document.MergeFields();
  // Unlike the report of unknown names, the field list has an entry for each occurrence: three in
  // the first paragraph and one in the second.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_FALSE(fields[0].filled);
  EXPECT_TRUE(fields[1].filled);
}

// The inner field is part of the code of the outer IF, before its separate mark, so its value is
// an operand there and not text on the page.
TEST(DocxMerge, FieldsInsideAnotherFieldAreLeftAlone) {
  // IF { MERGEFIELD Surname } = "" "none" "some"
  std::string body =
      R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> IF </w:instrText></w:r>)" +
      ComplexField({" MERGEFIELD Surname "}, "x") +
      R"(<w:r><w:instrText xml:space="preserve"> = "" "none" "some" </w:instrText></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>some</w:t></w:r>)"
      R"(<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)";
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(body));
  TMergeResult result = document.FillMergeFields(Contact("Ann", "Lee"));
  EXPECT_EQ(result.filled, 0);
  // Only the result of the outer field is visible; the x of the inner one belongs to the code and
  // does not show.
  EXPECT_EQ(document.PlainText(), "some\n");
}

TEST(DocxMerge, HeadersAndFootersAreFilledToo) {
  std::string header =
      "<w:hdr " + docx_test::kNamespaces + ">" + Paragraph({"For «Account Name»"}) + "</w:hdr>";
  // The header is reached through the added relationship, whose target is relative to the word
  // folder, so it must name the same part as the map key.
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(
      Paragraph({"Body"}), {{"word/header1.xml", header}},
      R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"));
  document.FillMergeFields(Contact("Ann", "Lee"));
  std::string xml = document.PartXml("word/header1.xml");
  // The part is compared as raw XML, so the escaped form of the account name is expected here.
  EXPECT_NE(xml.find("Smith &amp; Co &lt;Ltd&gt;"), std::string::npos) << xml;
}

// One body is filled twice, first with the default options and then with suppression, so the two
// results differ only by the option.
TEST(DocxMerge, BlankParagraphsOfEmptyFieldsAreSuppressedOnRequest) {
  std::string body =
      Paragraph({"«Account Name»"}) + Paragraph({"«Address 2»"}) + Paragraph({"  «Address 2» "}) +
      Paragraph({"Floor: «Address 2»"}) + Paragraph({""}) +
      R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>«Address 2»</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)" +
      Paragraph({"«First Name»"});
  TMergeOptions suppress;
  suppress.suppress_blank_paragraphs = true;
  TDocxDocument kept = TDocxDocument::FromBytes(DocxWithBody(body));
  kept.FillMergeFields(Contact("Ann", "Lee"));
  // By paragraph: the name, an empty line for Address 2, three blanks left from around the second
  // Address 2, "Floor: ", the paragraph that was empty from the start, the table cell and Ann.
  EXPECT_EQ(kept.PlainText(), "Smith & Co <Ltd>\n\n   \nFloor: \n\n\nAnn\n");

  TDocxDocument dropped = TDocxDocument::FromBytes(DocxWithBody(body));
  // Only the second and third paragraphs go. Blanks alone do not keep a paragraph, while "Floor: "
  // is text of its own and does. A table cell must hold at least one paragraph, so removing its
  // last one would make the document invalid.
  dropped.FillMergeFields(Contact("Ann", "Lee"), suppress);
  // The empty paragraph without fields stays, and so does the cell's only paragraph.
  EXPECT_EQ(dropped.PlainText(), "Smith & Co <Ltd>\nFloor: \n\n\nAnn\n");
}

TEST(DocxMerge, ValuesWithBreaksTabsAndControlsBecomeValidXml) {
  TDocxDocument document = TDocxDocument::FromBytes(DocxWithBody(Paragraph({"«Note»"})));
  // Holds a CR LF, a tab and two control characters that XML 1.0 does not allow even in escaped
  // form.
  TMergeRecord record({"Note"}, {std::string("line 1\r\nline 2\tend\x01\x07")});
  document.FillMergeFields(record);
  // The CR LF becomes a single break, the tab stays and the controls vanish. The last line end is
  // that of the paragraph, which PlainText writes the same way as a break.
  EXPECT_EQ(document.PlainText(), "line 1\nline 2\tend\n");
  EXPECT_EQ(TDocxDocument::FromBytes(document.ToBytes()).PlainText(), "line 1\nline 2\tend\n");
}

}  // namespace
}  // namespace dorvik
