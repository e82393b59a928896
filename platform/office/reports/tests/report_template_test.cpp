// Templates: what a template holds comes back whole, a template that cannot be loaded reaches
// the error sink and leaves the report as it was, handlers stay bound across loads.

#include "platform/office/reports/report_template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/office/reports/report.h"
#include "platform/office/reports/tests/report_test_support.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::report_tests {
namespace {

// Every property of every part of a layout, as text, for comparing two layouts.
std::string Describe(const TReportBody& body);

// The text holds whatever ListProperties reports, in the order it reports it, so a property
// missing from that list goes unnoticed in a comparison. DescribeItems adds the content of memos,
// rich texts, images and charts itself for that reason.
std::string DescribeComponent(const TReportComponent& component) {
  TPropertyList list;
  component.ListProperties(list);
  std::string text;
  for (const TReportProperty& property : list) text += property.name + "=" + property.value + ";";
  return text;
}

// Two layouts compare equal only when their items also stand in the same order, since each item
// adds its line in turn. Containers recurse: a region lists its items one blank deeper, while a
// subreport goes back through Describe for a body and starts again at one blank.
std::string DescribeItems(const std::vector<std::unique_ptr<TReportItem>>& items,
                          const std::string& indent) {
  std::string text;
  for (const auto& item : items) {
    text += indent + ItemKindName(item->Kind()) + " " + DescribeComponent(*item);
    // These checks are separate ifs rather than a chain, so an item that matches several of the
    // classes contributes each of its contents.
    if (auto* memo = dynamic_cast<const TReportMemo*>(item.get())) text += "[" + memo->Text() + "]";
    if (auto* rich = dynamic_cast<const TReportRichText*>(item.get()))
      text += "[" + rich->RichText + "]";
    if (auto* image = dynamic_cast<const TReportImage*>(item.get())) {
      // The picture is raw bytes; base64 makes it printable, and any changed byte shows up as a
      // difference in the text.
      text += "[" + image->Picture.toBase64().toStdString() + "]";
    }
    if (auto* chart = dynamic_cast<const TReportChart*>(item.get()))
      text += "[" + chart->PointsText() + "]";
    text += "\n";
    // The nested body comes after the subreport's own line, so a lost or altered inner band or
    // item makes the outer comparison fail too.
    if (auto* sub = dynamic_cast<const TReportSubReport*>(item.get())) text += Describe(sub->Body);
    if (auto* region = dynamic_cast<const TReportRegion*>(item.get())) {
      text += DescribeItems(region->Items, indent + " ");
    }
  }
  return text;
}

// Starting with the pipeline, even when it is empty, keeps a body that lost its pipeline from
// comparing equal to one that has it.
std::string Describe(const TReportBody& body) {
  std::string text = "pipeline=" + body.Pipeline + "\n";
  for (const auto& group : body.Groups) text += "group " + DescribeComponent(*group) + "\n";
  for (TReportBand* band : body.Bands()) {
    text +=
        std::string("band ") + BandKindName(band->Kind()) + " " + DescribeComponent(*band) + "\n";
    text += DescribeItems(band->Items, " ");
  }
  return text;
}

// Only the page's sizes and margins are written here, not its paper kind. A test that cares about
// the paper has to compare it separately.
std::string Describe(const TReportLayout& layout) {
  std::string text =
      "page " + NumberText(layout.Page.width) + "x" + NumberText(layout.Page.height) + " " +
      NumberText(layout.Page.margin_left) + "," + NumberText(layout.Page.margin_top) + "," +
      NumberText(layout.Page.margin_right) + "," + NumberText(layout.Page.margin_bottom) + "\n";
  for (const TDataViewDef& view : layout.DataViews)
    text += "view " + view.Name + ":" + view.Sql + "\n";
  return text + Describe(layout.Body);
}

// A layout with every kind of part, built in code.
TReportLayout EveryKind() {
  // Names and values set here double as search text for the failed-load cases, which edit the
  // written template by exact match. Changing one, such as \"chkActive\" or the detail band's
  // height of 12, means changing the case that looks for it.
  TReport report;
  report.Page().SetPaper(TPaperKind::kA4);
  // A fractional margin shows whether numbers keep their decimals on the way through the text.
  report.Page().margin_left = 12.7;
  report.Body().Pipeline = "Accounts";
  report.Layout().DataViews.push_back({"qryRecent", "SELECT AccountNo FROM Accounts"});
  TReportBand& title = report.AddBand(TBandKind::kTitle, "bndTitle", 25.5);
  auto& label = title.Add<TReportLabel>("lblTitle", {1.1, 2.2, 33.3, 4.4});
  // Quotes, an ampersand and angle brackets all have a meaning in XML, so the caption survives
  // only if the writer escapes them and the reader undoes it.
  label.Caption = "Quote \"& <co> 'x'";
  label.Font = {"Times New Roman", 14, true, true, true, QColor("#112233")};
  label.Alignment = TReportAlignment::kCenter;
  auto& memo = title.Add<TReportMemo>("memAddress", {0, 6, 50, 12});
  // Leading blanks and an empty line are what whitespace trimming would lose; three lines must
  // come back as three, with the blanks in place.
  memo.Lines = {"  two leading blanks", "", "third & last"};
  memo.Stretch = true;
  auto& rich = title.Add<TReportRichText>("rtfLetter", {0, 20, 150, 5});
  // The angle brackets mark a merge field inside the rich text, so they have to come back as text
  // and not be taken for an element.
  rich.RichText = "{\\rtf1 Dear <FirstName>\\par}";
  rich.MailMerge = true;
  rich.MergePipeline = "Contacts";
  auto& image = title.Add<TReportImage>("imgLogo", {160, 0, 20, 10});
  image.Picture = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg==");
  TReportBand& header = report.AddBand(TBandKind::kPageHeader, "bndHeader", 8);
  header.Add<TReportLine>("linTop", {0, 0, 190, 1}).Position = TLinePosition::kBottom;
  auto& shape = header.Add<TReportShape>("shpBox", {0, 0, 190, 8});
  shape.Fill = QColor("#eeeeee");
  shape.Weight = 0;
  TReportGroup& group = report.AddGroup("grpCity");
  group.BreakField = "City";
  group.NewPage = true;
  // AddGroup has already made the header and footer bands, so they are filled in here rather than
  // added with AddBand.
  group.Header->Name = "bndCity";
  group.Header->Height = 7;
  group.Header->Add<TReportDataText>("txtCity", {0, 0, 50, 5}).Field = "City";
  group.Footer->Name = "bndCityEnd";
  TReportBand& detail = report.AddBand(TBandKind::kDetail, "bndDetail", 12);
  auto& text = detail.Add<TReportDataText>("txtCreated", {0, 0, 30, 5});
  text.Pipeline = "Accounts";
  text.Field = "DateCreated";
  text.DisplayFormat = "dd mmm yyyy";
  auto& box = detail.Add<TReportCheckBox>("chkActive", {40, 0, 4, 4});
  box.Field = "Active";
  detail.Add<TReportDataMemo>("dbmNotes", {50, 0, 100, 5}).Field = "Notes";
  // A subreport carries a whole body of its own, with its own pipeline and bands, which makes the
  // writer and the reader recurse.
  auto& sub = detail.Add<TReportSubReport>("subContacts", {10, 6, 150, 5});
  sub.Body.Pipeline = "Contacts";
  // The inner detail band is built and attached by hand, because AddBand on the report adds to the
  // outer body.
  sub.Body.Detail = std::make_unique<TReportBand>(TBandKind::kDetail);
  sub.Body.Detail->Name = "bndContact";
  sub.Body.Detail->Add<TReportDataText>("txtFirst", {0, 0, 30, 5}).Field = "FirstName";
  TReportBand& footer = report.AddBand(TBandKind::kPageFooter, "bndFooter", 10);
  footer.Add<TReportSystemVariableItem>("varPages", {0, 2, 60, 5}).Variable =
      TSystemVariable::kPageOfPages;
  // Layout() gives access to the report's own layout, as the push_back above relies on, so this
  // return copies it. The copy has to own its bands and items, because the report is destroyed on
  // leaving the function.
  return report.Layout();
}

// A layout with every kind of part the second version brought, each property away from its
// default.
TReportLayout EveryNewKind() {
  TReport report;
  report.Body().Pipeline = "Accounts";
  TReportGroup& group = report.AddGroup("grpCity");
  group.BreakField = "City";
  // This is the first thing in the written template that needs format version 2. A version 1
  // heading over the same text is therefore refused at the <group> element, before any calculation
  // is reached.
  group.KeepTogether = true;
  group.Footer->Name = "bndCityEnd";
  group.Footer->Height = 12;
  group.Header->Name = "bndCity";
  // With keep-together blanked out, this is the next part to need version 2. The failed-load test
  // counts on that order, so no other new part may be put ahead of it in the group.
  auto& sum = group.Footer->Add<TReportDataCalc>("dbcBalance", {0, 0, 40, 5});
  sum.Field = "Balance";
  sum.Function = TAggregate::kAverage;
  sum.DisplayFormat = "currency";
  sum.Font.bold = true;
  auto& chart = group.Footer->Add<TReportDataChart>("dchStaff", {50, 0, 80, 40});
  chart.ChartType = TChartType::kLine;
  chart.LabelField = "AccountName";
  chart.ValueField = "Staff";
  chart.Reset = TCalcReset::kNever;
  TReportBand& detail = report.AddBand(TBandKind::kDetail, "bndDetail", 30);
  auto& calc = detail.Add<TReportCalc>("calRow", {0, 0, 20, 5});
  // The expression mixes calls, a qualified field, arithmetic and a quoted text to exercise the
  // parser. These tests load it but never print it, so its value does not matter.
  calc.Expression = "Count() + Sum(Accounts.Staff) * 2 - 'x'";
  calc.Reset = TCalcReset::kGroup;
  // The name must match a group of the same layout; a load is refused when it does not, as the
  // case with 'grpTown' shows.
  calc.ResetGroup = "grpCity";
  calc.Alignment = TReportAlignment::kRight;
  // The region holds both kinds of bar code and a label, so reading it back proves that nested
  // items keep their order and properties.
  auto& region = detail.Add<TReportRegion>("rgnCode", {0, 6, 120, 20});
  region.Visible = false;
  auto& code = region.Add<TReportDataBarCode>("dbbNo", {0, 0, 50, 15});
  code.Field = "AccountNo";
  code.Symbology = TBarCodeSymbology::kQrCode;
  code.ShowText = false;
  code.BarColor = QColor("#102030");
  auto& fixed = region.Add<TReportBarCode>("bcFixed", {60, 0, 50, 15});
  // Markup characters in the data check escaping for bar codes as the caption does for labels.
  fixed.Data = "ABC & <1>";
  fixed.Symbology = TBarCodeSymbology::kCode39;
  region.Add<TReportLabel>("lblInRegion", {0, 16, 30, 4}).Caption = "in the region";
  auto& rich = detail.Add<TReportDataRichText>("dbrNotes", {0, 27, 150, 3});
  rich.Field = "Notes";
  rich.MailMerge = true;
  rich.MergePipeline = "Contacts";
  rich.Stretch = true;
  TReportBand& summary = report.AddBand(TBandKind::kSummary, "bndSummary", 60);
  auto& pie = summary.Add<TReportChart>("chtShare", {0, 0, 60, 60});
  pie.ChartType = TChartType::kPie;
  // The points cover a label containing an equals sign, an empty label, a negative value and a
  // fraction, where a simple \"label = value\" split could go wrong. The value 40 is also what the
  // case of a point without a value removes.
  pie.Points = {{"North = east", 1.5}, {"", -2}, {"South", 40}};
  return report.Layout();
}

class ReportTemplateTest : public ReportFixture {};

TEST_F(ReportTemplateTest, TheNewKindsReadBackWholeInVersionTwo) {
  const TReportLayout layout = EveryNewKind();
  const std::string bytes = WriteReportTemplate(layout);
  EXPECT_NE(bytes.find("<dorvik-report version=\"2\""), std::string::npos);
  const TReportLayout read = ReadReportTemplate(bytes);
  EXPECT_EQ(Describe(read), Describe(layout));
  // Writing the read layout again and comparing bytes catches what Describe leaves out, and shows
  // that the writer gives the same output for the same layout.
  EXPECT_EQ(WriteReportTemplate(read), bytes);
  // The streamed message is evaluated only when the assertion fails. By then the failed load has
  // put a message in the sink, so back() has something to return.
  ASSERT_TRUE(report_.LoadTemplateFromBytes(bytes)) << errors_.messages.back();
  // The item is named \"bcFixed\" and sits inside a region, so this lookup covers two rules at
  // once: names match whatever their case, and Find looks into regions.
  EXPECT_NE(report_.Find<TReportBarCode>("BCFIXED"), nullptr);
  EXPECT_EQ(report_.Find<TReportChart>("chtShare")->Points,
            (std::vector<TChartPoint>{{"North = east", 1.5}, {"", -2}, {"South", 40}}));
  // A layout of the first version's parts only stays a version 1 template.
  EXPECT_NE(WriteReportTemplate(EveryKind()).find("<dorvik-report version=\"1\""),
            std::string::npos);
}

TEST_F(ReportTemplateTest, ATemplateReadsBackAsTheLayoutItWasWrittenFrom) {
  const TReportLayout layout = EveryKind();
  const std::string bytes = WriteReportTemplate(layout);
  const TReportLayout read = ReadReportTemplate(bytes);
  EXPECT_EQ(Describe(read), Describe(layout));
  EXPECT_EQ(WriteReportTemplate(read), bytes);
  // Describe does not show the paper kind, and other paper of equal size would look the same
  // there.
  EXPECT_EQ(read.Page.paper, TPaperKind::kA4);
  // The report names its pipelines as the template does; it loads over the fixture's report.
  report_.SetLayout(layout);
  // Folder empties the directory first, so the file read back below can only be the one saved
  // here.
  const std::string path = (Folder("round_trip") / "Accounts.rtm").string();
  report_.SaveTemplateToFile(path);
  // Without clearing, a load that did nothing would still leave the expected layout in place and
  // the comparison would pass.
  report_.ClearLayout();
  ASSERT_TRUE(report_.LoadTemplateFromFile(path)) << errors_.messages.back();
  EXPECT_EQ(Describe(report_.Layout()), Describe(layout));
  EXPECT_TRUE(errors_.messages.empty());
}

TEST_F(ReportTemplateTest, AFailedLoadReachesTheSinkAndKeepsTheLayout) {
  report_.SetLayout(EveryKind());
  // The snapshot is text, not a reference to the layout, so it stays as it was even if a failed
  // load were to change the report.
  const std::string before = Describe(report_.Layout());
  const std::string good = WriteReportTemplate(EveryKind());
  // Only the first match is replaced. If the searched text is not there, find gives npos and
  // replace throws std::out_of_range, so a case that no longer fits the written template stops the
  // test instead of loading an unbroken one.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The second version's parts: in a first version template, or broken.
  const std::string good_new = WriteReportTemplate(EveryNewKind());
  auto replaced_new = [&good_new](const std::string& from, const std::string& to) {
    std::string text = good_new;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The message part is a fragment, looked for anywhere in the message, so a case pins the reason
  // without repeating the common prefix.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message_part;
  };
  // The chart case makes two edits. Swapping version 2 for 1 keeps the length, so the offset found
  // in good_new still holds in the edited text; the 20 characters of keep-together=\"true\" then
  // become 20 blanks. In the case of the incomplete expression, 'Count() +' is 9 characters long,
  // so the missing value is reported at character 10, just past the end.
  const std::vector<Case> cases = {
      {"empty", "", "This is not a report template: it is empty"},
      {"not XML", "This is a letter, not a template", "not a report template"},
      {"another XML", "<?xml version=\"1.0\"?><html/>", "it starts with <html>"},
      {"cut short", good.substr(0, good.size() / 2), "Line "},
      {"newer format", replaced("version=\"1\"", "version=\"9\""), "format version 9"},
      {"no version", replaced("version=\"1\"", ""), "names no format version"},
      {"unknown element", replaced("<band kind=\"detail\"", "<bnad kind=\"detail\""),
       "Unknown element <bnad>"},
      {"unknown property", replaced("caption=", "capton="), "Unknown property 'capton'"},
      {"bad number", replaced("height=\"12\"", "height=\"twelve\""), "'twelve' is not a number"},
      {"two detail bands", replaced("<band kind=\"page-footer\"", "<band kind=\"detail\""),
       "two detail bands"},
      {"two parts of one name", replaced("name=\"chkActive\"", "name=\"txtCreated\""),
       "named 'txtCreated'"},
      {"unknown pipeline", replaced("pipeline=\"Contacts\">", "pipeline=\"Invoices\">"),
       "the pipeline 'Invoices', which the report does not have"},
      {"unknown field", replaced("field=\"Active\"", "field=\"Activ\""),
       "'chkActive' names the field 'Activ' of the pipeline 'Accounts', which has no such field"},
      {"a data view that writes",
       replaced("SELECT AccountNo FROM Accounts", "UPDATE Accounts SET City = 'x'"),
       "The data view 'qryRecent' is refused"},
      {"a newer version", replaced_new("version=\"2\"", "version=\"3\""),
       "The template was written in format version 3, newer than this program reads (2)"},
      {"a calculation in version 1", replaced_new("version=\"2\"", "version=\"1\""),
       "<group> needs format version 2; the template is of version 1"},
      {"a chart in version 1",
       replaced_new("version=\"2\"", "version=\"1\"")
           .replace(good_new.find("keep-together=\"true\""), 20, std::string(20, ' ')),
       "<datacalc> needs format version 2; the template is of version 1"},
      {"an expression that does not read",
       replaced_new("Count() + Sum(Accounts.Staff) * 2 - 'x'", "Count() +"),
       "The expression 'Count() +' is not valid: a value is missing at character 10"},
      {"a field an expression names that is not there", replaced_new("Accounts.Staff", "Staf"),
       "'calRow' names the field 'Staf' of the pipeline 'Accounts', which has no such field"},
      {"a reset group that is not there",
       replaced_new("reset-group=\"grpCity\"", "reset-group=\"grpTown\""),
       "'calRow' starts again at the group 'grpTown', which its layout does not have"},
      {"a region in a region",
       replaced_new("<label name=\"lblInRegion\"", "<region name=\"rgnInner\""),
       "A <region> cannot hold a <region>"},
      {"a point without a value", replaced_new("value=\"40\"", ""), "A <point> needs a value"},
      {"an unknown symbology", replaced_new("symbology=\"code39\"", "symbology=\"morse\""),
       "The property 'symbology' takes one of code39, code93"},
      {"a bar code's field that is not there", replaced_new("field=\"AccountNo\"", "field=\"No\""),
       "'dbbNo' names the field 'No'"},
  };
  // The report is not reset between cases. Each one starts from the layout the previous failure
  // had to leave alone, so damage done by one case also shows in those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up in the sink, so they are cleared to let the count below stand for this load
    // alone.
    errors_.messages.clear();
    EXPECT_FALSE(report_.LoadTemplateFromBytes(c.bytes, "Accounts.rtm"));
    // One failed load must give exactly one message. This asserts rather than expects because the
    // lines below index the first message; a failure here ends the whole test, with the remaining
    // cases unrun.
    ASSERT_EQ(errors_.messages.size(), 1u);
    EXPECT_NE(errors_.messages[0].find("Cannot load the report template 'Accounts.rtm'"),
              std::string::npos)
        << errors_.messages[0];
    EXPECT_NE(errors_.messages[0].find(c.message_part), std::string::npos) << errors_.messages[0];
    EXPECT_EQ(Describe(report_.Layout()), before);
  }

  errors_.messages.clear();
  // Folder makes the directory but no file in it, so the path is well formed and the load fails
  // only because the file is missing.
  const std::string missing = (Folder("missing") / "Accounts.rtm").string();
  report_.TemplateFileName = missing;
  EXPECT_FALSE(report_.LoadTemplate());
  ASSERT_EQ(errors_.messages.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // message begins with the prefix and the full path.
  EXPECT_EQ(errors_.messages[0].rfind("Cannot load the report template '" + missing + "': ", 0), 0u)
      << errors_.messages[0];
  EXPECT_EQ(Describe(report_.Layout()), before);
  // The layout kept still prints.
  EXPECT_FALSE(report_.FindPipeline("Accounts") == nullptr);
}

TEST_F(ReportTemplateTest, HandlersStayBoundToTheirBandsAcrossTemplateLoads) {
  int calls = 0;
  // The handler is bound by name before the report has any band called \"bndDetail\"; it takes
  // effect once such a band is there.
  report_.SetBeforePrint("bndDetail", [&calls](TReportBand& band) {
    ++calls;
    band.Visible = false;
  });
  report_.AddBand(TBandKind::kDetail, "bndDetail", 5)
      .Add<TReportLabel>("lblBuiltIn", {0, 0, 40, 5})
      .Caption = "built in";
  report_.Body().Pipeline = "Accounts";
  EXPECT_FALSE(report_.PreparePages()[0].ContainsText("built in"));
  // The pipeline has five accounts, so the detail band comes up five times. The handler is called
  // for each of them, although it hides the band on its first call.
  EXPECT_EQ(calls, 5);

  // The load replaces the band built above with a new one of the same name. The count going from 5
  // to 10 shows that the binding follows the name and not the band object.
  const std::vector<TDrawnPage>& pages = Run(R"(<dorvik-report version="1" pipeline="Accounts">
      <band kind="detail" name="bndDetail" height="6">
        <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
      </band>
    </dorvik-report>)");
  EXPECT_EQ(calls, 10);
  // The template's band would print account names, so an empty page shows that the handler's
  // change reached the new band.
  EXPECT_EQ(pages[0].Text(), "");
}

TEST_F(ReportTemplateTest, TheFormatDescriptionsExampleLoadsAndPrints) {
  // The path is a macro that the build has to supply. If the file cannot be opened the text stays
  // empty, and the check for the opening fence below fails.
  std::ifstream doc(DORVIK_TEMPLATE_FORMAT_DOC);
  std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
  const std::size_t start = text.find("```xml\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its newline is 7 characters. Searching from start + 7 skips it, as
  // otherwise its own backticks would be found as the closing fence.
  const std::size_t end = text.find("```", start + 7);
  const std::string example = text.substr(start + 7, end - start - 7);
  // The cursor is put on A3 and the pipeline is held to the current record, so one account prints
  // on a single page instead of all five.
  accounts_.Locate("AccountNo", Variant("A3"), 0);
  report_.FindPipeline("Accounts")->CurrentRecordOnly = true;
  const std::vector<TDrawnPage>& pages = Run(example);
  ASSERT_EQ(pages.size(), 1u);
  // The date comes from the fixture's fixed clock, 5 March 2024, in its dd/mm/yyyy format, so this
  // text does not depend on the day the test runs.
  EXPECT_EQ(pages[0].Text(),
            "Accounts\nAccount Name\nCobalt plc\nNotes of Cobalt plc\n05/03/2024\nPage 1 of 1\n");
}

std::string ReadFile(const std::string& path) {
  // Binary mode prevents newline translation, which matters because the result is compared byte
  // for byte with generated text. A file that cannot be opened gives an empty string.
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Mm(double value) {
  // Two fixed decimals give one spelling per value, 12.7 becoming 12.70, and keep tiny
  // floating-point differences out of the comparison. snprintf cuts off anything beyond the buffer
  // and still terminates it.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Every element of every page, its place to a hundredth of a millimetre.
std::string DescribePages(const std::vector<TDrawnPage>& pages) {
  std::string text;
  for (const TDrawnPage& page : pages) {
    text +=
        "page " + std::to_string(page.number) + " " + Mm(page.width) + "x" + Mm(page.height) + "\n";
    for (const TDrawnElement& e : page.elements) {
      // The kind is written as its number, so reordering TDrawnKind or inserting a value in its
      // middle changes this text and no longer matches the stored pages.
      text += " " + std::to_string(static_cast<int>(e.kind)) + " " + e.item + " " +
              Mm(e.rect.left) + "," + Mm(e.rect.top) + "," + Mm(e.rect.width) + "," +
              Mm(e.rect.height);
      if (e.kind == TDrawnKind::kText) {
        text += " '" + e.text + "' " + e.font.family + " " + Mm(e.font.size) +
                (e.font.bold ? " b" : "") + (e.font.italic ? " i" : "") +
                (e.font.underline ? " u" : "") + " " + e.font.color.name().toStdString() +
                " base " + Mm(e.baseline);
      } else {
        // An invalid colour means no fill and is written as \"none\". For images only the size in
        // pixels is compared, not the picture itself.
        text += " pen " + Mm(e.pen_width) + " " + e.pen_color.name().toStdString() + " fill " +
                (e.fill.isValid() ? e.fill.name().toStdString() : "none") +
                (e.checked ? " checked" : "") + " image " + std::to_string(e.image.width()) + "x" +
                std::to_string(e.image.height());
      }
      text += "\n";
    }
  }
  return text;
}

TEST_F(ReportTemplateTest, AVersionOneTemplatePrintsThePagesItAlwaysHas) {
  const std::string folder = DORVIK_REPORT_TEST_DATA;
  const std::vector<TDrawnPage>& pages = Run(ReadFile(folder + "/version1.rtm"));
  // The stored file must match to the last byte, including the newline after each element. Any
  // change to this text format means that the file has to be written anew.
  EXPECT_EQ(DescribePages(pages), ReadFile(folder + "/version1.pages"));
  // Saved again it stays a version 1 template, whole.
  const std::string saved = report_.SaveTemplateToBytes();
  EXPECT_NE(saved.find("<dorvik-report version=\"1\""), std::string::npos);
  TReport copy;
  // Loading checks a template's pipeline and field names against the report, so the copy needs
  // pipelines of the same names before it can load. No master link is set, as the copy is never
  // printed.
  copy.AddPipeline("Accounts", &accounts_);
  copy.AddPipeline("Contacts", &contacts_);
  ASSERT_TRUE(copy.LoadTemplateFromBytes(saved));
  EXPECT_EQ(Describe(copy.Layout()), Describe(report_.Layout()));
}

TEST_F(ReportTemplateTest, TheDefaultSinkShowsTheMessage) {
  // A null sink brings back the default one; the fixture's capturing sink is returned and kept for
  // later.
  TTemplateErrorSink previous = SetTemplateErrorSink(nullptr);
  // The driver has to exist before the load, so that the message box is recorded in its prompts
  // instead of being shown.
  ScriptedUiDriver driver;
  EXPECT_FALSE(report_.LoadTemplateFromBytes("junk", "X.rtm"));
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].kind, ScriptedUiDriver::Kind::ShowMessage);
  EXPECT_NE(driver.Prompts()[0].text.find("Cannot load the report template 'X.rtm'"),
            std::string::npos);
  // Should an assertion above end the test early, the fixture's errors_ member still restores the
  // sink that was there before it.
  SetTemplateErrorSink(std::move(previous));
}

}  // namespace
}  // namespace dorvik::report_tests
