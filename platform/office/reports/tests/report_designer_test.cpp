// The designer: a layout made, changed and saved in it loads back equal; its data views run one
// SELECT and nothing else, on the engine too.

#include "platform/office/reports/report_designer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/include/marl/query.h"
#include "platform/office/reports/data_view.h"
#include "platform/office/reports/report_template.h"
#include "platform/office/reports/tests/report_test_support.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/button.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::report_tests {
namespace {

class ReportDesignerTest : public ReportFixture {};

TEST_F(ReportDesignerTest, ALayoutMadeInTheDesignerSavesAndLoadsBackEqual) {
  ScriptedUiDriver driver;
  std::string saved;
  TReportDesignerOptions options;
  options.caption = "ReportBuilder";
  // Save() hands the template's bytes to this function. It holds saved by reference, so saved must
  // be declared before the designer that may call it.
  options.save_template = [&saved](const std::string& bytes) { saved = bytes; };
  TReportDesigner designer(report_, options);
  EXPECT_EQ(designer.Caption(), "ReportBuilder");

  // The report itself: paper and pipeline.
  ASSERT_TRUE(designer.SetSelectedProperty("paper", "a4"));
  ASSERT_TRUE(designer.SetSelectedProperty("pipeline", "Accounts"));

  TReportBand* title = designer.AddBand(TBandKind::kTitle);
  ASSERT_NE(title, nullptr);
  // New parts are named by kind and number. The test leans on those names later: TitleBand1,
  // Label1 and Group1 are looked up as plain strings.
  EXPECT_EQ(title->Name, "TitleBand1");
  TReportItem* label = designer.AddItem(TItemKind::kLabel, "TitleBand1", {10.04, 2, 40, 6});
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name, "Label1");
  // A new item is selected at once, which is why the SetSelectedProperty calls after an AddItem
  // need no Select first.
  EXPECT_EQ(designer.Selected(), label);
  ASSERT_TRUE(designer.SetSelectedProperty("caption", "Accounts by city"));
  ASSERT_TRUE(designer.SetSelectedProperty("font-size", "14"));
  designer.MoveSelected(5, 1.5);
  // Rounding is expected here: 10.04 + 5 = 15.04 must come out as 15, while 2 + 1.5 keeps its half
  // as 3.5. Width and height stay as they were.
  EXPECT_EQ(label->Bounds, (TRectMm{15, 3.5, 40, 6}));

  TReportBand* detail = designer.AddBand(TBandKind::kDetail);
  ASSERT_NE(detail, nullptr);
  TReportItem* text = designer.AddItem(TItemKind::kDataText, detail->Name, {0, 0, 60, 5});
  ASSERT_TRUE(designer.SetSelectedProperty("field", "AccountName"));
  designer.SetSelectedBounds({2, 1, 70, 5});
  EXPECT_EQ(text->Bounds, (TRectMm{2, 1, 70, 5}));
  TReportItem* doomed = designer.AddItem(TItemKind::kShape, detail->Name, {0, 0, 10, 5});
  ASSERT_NE(doomed, nullptr);
  EXPECT_TRUE(designer.DeleteSelected());
  // Looked up by name, since the pointer doomed may not be used once the item is deleted.
  EXPECT_EQ(report_.FindComponent("Shape1"), nullptr);

  TReportBand* header = designer.AddBand(TBandKind::kGroupHeader);
  ASSERT_NE(header, nullptr);
  // The break field belongs to the group, not to its header band, so the group that came with the
  // header is selected by the name it was given.
  ASSERT_TRUE(designer.Select("Group1"));
  ASSERT_TRUE(designer.SetSelectedProperty("break-field", "City"));
  ASSERT_TRUE(designer.SetSelectedProperty("new-page", "true"));
  designer.AddItem(TItemKind::kDataText, header->Name, {0, 0, 50, 5});
  ASSERT_TRUE(designer.SetSelectedProperty("field", "City"));

  TReportItem* sub = designer.AddItem(TItemKind::kSubReport, detail->Name, {10, 6, 100, 5});
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(designer.SetSelectedProperty("pipeline", "Contacts"));
  // From here on the designer works on the sub-report's body, until ShowBody with an empty name
  // goes back to the main one.
  ASSERT_TRUE(designer.ShowBody(sub->Name));
  TReportBand* contact_band = designer.CurrentBody().Detail.get();
  // The test has added no band to the sub-report, so its detail band is expected to be there from
  // the start.
  ASSERT_NE(contact_band, nullptr);
  designer.AddItem(TItemKind::kDataText, contact_band->Name, {0, 0, 40, 5});
  ASSERT_TRUE(designer.SetSelectedProperty("field", "FirstName"));
  ASSERT_TRUE(designer.ShowBody(""));

  TReportItem* memo = designer.AddItem(TItemKind::kMemo, "TitleBand1", {60, 10, 50, 10});
  ASSERT_TRUE(designer.SetSelectedText("first\nsecond"));
  EXPECT_EQ(static_cast<TReportMemo*>(memo)->Lines, (std::vector<std::string>{"first", "second"}));

  // Refusals: a second detail band, a bad value, a name taken; each shown, nothing changed.
  EXPECT_EQ(designer.AddBand(TBandKind::kDetail), nullptr);
  EXPECT_FALSE(designer.SetSelectedProperty("width", "wide"));
  EXPECT_FALSE(designer.SetSelectedProperty("name", "Label1"));
  // Comparing the whole list also proves that none of the steps before the refusals raised a
  // message.
  EXPECT_EQ(Messages(driver), (std::vector<std::string>{
                                  "The layout has a Detail band already.", "'wide' is not a number",
                                  "There is a part named 'Label1' already."}));

  EXPECT_TRUE(designer.Modified());
  ASSERT_TRUE(designer.Save());
  EXPECT_FALSE(designer.Modified());
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved, report_.SaveTemplateToBytes());

  // Another report over the same pipelines loads what was saved and prints it.
  TReport copy("Copy");
  copy.AddPipeline("Accounts", &accounts_);
  // Contacts follows Accounts through the AccountNo link, so that the sub-report prints only the
  // contacts of the account being printed.
  copy.AddPipeline("Contacts", &contacts_).Master = copy.FindPipeline("Accounts");
  copy.FindPipeline("Contacts")->MasterFieldLinks = {{"AccountNo", "AccountNo"}};
  ASSERT_TRUE(copy.LoadTemplateFromBytes(saved)) << errors_.messages.back();
  // Equal bytes mean that each written property survived the reading, without a comparison part by
  // part.
  EXPECT_EQ(copy.SaveTemplateToBytes(), saved);
  const std::vector<TDrawnPage>& pages = copy.PreparePages();
  // new-page on the city group starts a page at each city, which is what spreads so few lines over
  // three pages.
  ASSERT_EQ(pages.size(), 3u);
  // In order: the title's label and memo, the city from the group header, then the accounts of
  // that city. Ann and Alan come from the sub-report under Acme Ltd; no contacts are printed under
  // Brook & Sons.
  EXPECT_EQ(pages[0].Text(),
            "Accounts by city\nfirst\nsecond\nBristol\nAcme Ltd\nAnn\nAlan\n"
            "Brook & Sons\n");

  // Save As writes a file that loads back equal too.
  const std::string path = (Folder("designer_save_as") / "Saved.rtm").string();
  ASSERT_TRUE(designer.SaveAs(path));
  EXPECT_EQ(report_.TemplateFileName, path);
  TReport from_file;
  from_file.AddPipeline("Accounts", &accounts_);
  from_file.AddPipeline("Contacts", &contacts_);
  ASSERT_TRUE(from_file.LoadTemplateFromFile(path));
  EXPECT_EQ(from_file.SaveTemplateToBytes(), saved);
}

TEST_F(ReportDesignerTest, ClosingWithChangesAsksToSave) {
  ScriptedUiDriver driver;
  const std::string path = (Folder("designer_close") / "Letter.rtm").string();
  // No save_template function is given in this test, so saving goes to the file named here.
  report_.TemplateFileName = path;
  TReportDesigner designer(report_);
  designer.AddBand(TBandKind::kTitle);
  // Answers are laid in before the call, because Close() asks and waits for the answer within it.
  // Cancel must leave the designer open, which lets the second Close() below ask again.
  driver.AnswerMessage(mrCancel);
  EXPECT_FALSE(designer.Close());
  driver.AnswerMessage(mrYes);
  EXPECT_TRUE(designer.Close());
  EXPECT_EQ(driver.Prompts().back().text, "Save the changes to the report?");
  TReport reloaded;
  ASSERT_TRUE(reloaded.LoadTemplateFromFile(path));
  EXPECT_NE(reloaded.Body().Title, nullptr);
}

TEST_F(ReportDesignerTest, TheWindowKeepsItsPlaceInTheSettingsFile) {
  ScriptedUiDriver driver;
  TReportDesignerOptions options;
  options.settings_file = (Folder("designer_settings") / "RBuilder.ini").string();
  {
    TReportDesigner designer(report_, options);
    designer.resize(777, 555);
    EXPECT_TRUE(designer.Close());
  }
  // Read after the block has closed, when the first designer is gone and its settings are written.
  TIniFile ini(options.settings_file);
  EXPECT_EQ(ini.ReadInteger("Designer", "Width", 0), 777);
  EXPECT_EQ(ini.ReadInteger("Designer", "Height", 0), 555);
  TReportDesigner again(report_, options);
  EXPECT_EQ(again.width(), 777);
  EXPECT_EQ(again.height(), 555);
}

TEST_F(ReportDesignerTest, ThePageIsTheMainAreaAndThePropertiesKeepToItsSide) {
  // A roomy, a wide and a small window. The page must take more than half of each: over 550, 683
  // and 380 pixels, if the window keeps the size asked for.
  for (const QSize size : {QSize(1100, 750), QSize(1366, 740), QSize(760, 540)}) {
    SCOPED_TRACE(size.width());
    TReportDesigner designer(report_, TReportDesignerOptions());
    designer.resize(size);
    designer.show();
    // The widths are set by the layout while events are processed; measured before that, they
    // would not be the final ones.
    QApplication::processEvents();
    const auto* page = designer.FindComponent<QScrollArea>("scrCanvas");
    const auto* properties = designer.FindComponent<QTableWidget>("grdProperties");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(properties, nullptr);
    EXPECT_GT(page->width(), designer.width() / 2) << "the page is the main area";
    EXPECT_LT(properties->width(), page->width());
    EXPECT_GE(properties->width(), 200) << "the properties stay readable";
  }
}

TEST_F(ReportDesignerTest, TheMouseAddsMovesAndSizesItems) {
  ScriptedUiDriver driver;
  report_.AddBand(TBandKind::kTitle, "bndTitle", 30);
  TReportDesigner designer(report_);
  QWidget* canvas = designer.FindComponent<QWidget>("pnlCanvas");
  ASSERT_NE(canvas, nullptr);
  // Pixels per millimetre: at 96 dots per inch, 96 / 25.4 = 3.78.
  const double ppm = canvas->logicalDpiX() / 25.4;
  // Pixels of canvas above the band's own area. They do not grow with the resolution, so they are
  // added after the millimetres are turned into pixels.
  const int caption = 18;
  // Builds a left-button event by hand; on release no button is held any more. sendEvent()
  // delivers it before returning, so the result can be tested on the next line.
  auto mouse = [canvas](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
  };
  designer.FindComponent<TButton>("cmdAddLabel")->Click();
  mouse(QEvent::MouseButtonPress, QPointF(20 * ppm, caption + 10 * ppm));
  mouse(QEvent::MouseButtonRelease, QPointF(20 * ppm, caption + 10 * ppm));
  auto* label = report_.Find<TReportLabel>("Label1");
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->Bounds.left, 20, 0.11);
  EXPECT_NEAR(label->Bounds.top, 10, 0.11);
  const TRectMm placed = label->Bounds;

  // Dragged 15 mm right and 5 mm down.
  QPointF grip(placed.left * ppm + 5, caption + placed.top * ppm + 5);
  // The grip lies five pixels inside the label's top left corner, so that the press takes hold of
  // the item itself and not of its edge.
  mouse(QEvent::MouseButtonPress, grip);
  mouse(QEvent::MouseMove, grip + QPointF(15 * ppm, 5 * ppm));
  mouse(QEvent::MouseButtonRelease, grip + QPointF(15 * ppm, 5 * ppm));
  EXPECT_NEAR(label->Bounds.left, placed.left + 15, 0.11);
  EXPECT_NEAR(label->Bounds.top, placed.top + 5, 0.11);
  EXPECT_EQ(label->Bounds.width, placed.width);

  // Its corner dragged 10 mm right: wider, not moved.
  const TRectMm moved = label->Bounds;
  QPointF corner(moved.Right() * ppm, caption + moved.Bottom() * ppm);
  mouse(QEvent::MouseButtonPress, corner);
  mouse(QEvent::MouseMove, corner + QPointF(10 * ppm, 0));
  mouse(QEvent::MouseButtonRelease, corner + QPointF(10 * ppm, 0));
  EXPECT_NEAR(label->Bounds.width, moved.width + 10, 0.11);
  EXPECT_EQ(label->Bounds.left, moved.left);
  EXPECT_TRUE(designer.Modified());

  // A click inside a region puts the new item into it, placed from the region's corner; a
  // press on it there selects it.
  auto* region = static_cast<TReportRegion*>(
      designer.AddItem(TItemKind::kRegion, "bndTitle", {100, 5, 60, 20}));
  ASSERT_NE(region, nullptr);
  designer.FindComponent<TButton>("cmdAddDataBarCode")->Click();
  mouse(QEvent::MouseButtonPress, QPointF(110 * ppm, caption + 8 * ppm));
  mouse(QEvent::MouseButtonRelease, QPointF(110 * ppm, caption + 8 * ppm));
  ASSERT_EQ(region->Items.size(), 1u);
  EXPECT_EQ(region->Items[0]->Kind(), TItemKind::kDataBarCode);
  // Places in a region count from its corner: 110 - 100 = 10 and 8 - 5 = 3.
  EXPECT_NEAR(region->Items[0]->Bounds.left, 10, 0.11);
  EXPECT_NEAR(region->Items[0]->Bounds.top, 3, 0.11);
  // Clears the selection, as an item just added is selected already and the press would prove
  // nothing.
  designer.Select({});
  // At 112 by 10 the press lands 2 mm inside the bar code, whose corner is at 110 by 8 on the
  // band.
  mouse(QEvent::MouseButtonPress, QPointF(112 * ppm, caption + 10 * ppm));
  mouse(QEvent::MouseButtonRelease, QPointF(112 * ppm, caption + 10 * ppm));
  EXPECT_EQ(designer.Selected(), region->Items[0].get());
}

TEST_F(ReportDesignerTest, EveryNewKindMadeInTheDesignerSavesAndReloadsEqual) {
  ScriptedUiDriver driver;
  std::string saved;
  TReportDesignerOptions options;
  options.save_template = [&saved](const std::string& bytes) { saved = bytes; };
  TReportDesigner designer(report_, options);
  ASSERT_TRUE(designer.SetSelectedProperty("pipeline", "Accounts"));
  TReportBand* header = designer.AddBand(TBandKind::kGroupHeader);
  ASSERT_TRUE(designer.Select("Group1"));
  ASSERT_TRUE(designer.SetSelectedProperty("break-field", "City"));
  ASSERT_TRUE(designer.SetSelectedProperty("keep-together", "true"));
  TReportBand* detail = designer.AddBand(TBandKind::kDetail);
  TReportBand* summary = designer.AddBand(TBandKind::kSummary);
  ASSERT_TRUE(header && detail && summary);

  struct Step {
    TItemKind kind;
    std::string band;
    std::vector<std::pair<std::string, std::string>> properties;
  };
  // The order counts: Region1 has to exist before the two bar codes that go into it.
  // GroupFooterBand1 is not added by the test; it must have come with the group header.
  const std::vector<Step> steps = {
      {TItemKind::kCalc, detail->Name, {{"expression", "Count()"}, {"reset", "never"}}},
      {TItemKind::kDataCalc,
       "GroupFooterBand1",
       {{"field", "Balance"}, {"function", "maximum"}, {"format", "currency"}}},
      {TItemKind::kRegion, detail->Name, {{"visible", "false"}}},
      {TItemKind::kBarCode, "Region1", {{"data", "4006381333931"}, {"symbology", "ean13"}}},
      {TItemKind::kDataBarCode, "Region1", {{"field", "AccountNo"}, {"show-text", "false"}}},
      {TItemKind::kChart, summary->Name, {{"chart-type", "pie"}}},
      {TItemKind::kDataChart,
       summary->Name,
       {{"label-field", "City"},
        {"value-field", "Staff"},
        {"reset", "group"},
        {"reset-group", "Group1"}}},
      {TItemKind::kDataRichText, detail->Name, {{"field", "Notes"}, {"mail-merge", "true"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(ItemKindName(step.kind));
    TReportItem* item = designer.AddItem(step.kind, step.band, {1, 2, 30, 10});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Kind(), step.kind);
    for (const auto& [name, value] : step.properties) {
      EXPECT_TRUE(designer.SetSelectedProperty(name, value)) << name;
    }
  }
  ASSERT_TRUE(designer.Select("Chart1"));
  // The last equals sign divides label from value, so "South = 2.5=7.5" gives the label "South =
  // 2.5" and the value 7.5; empty lines are passed over. A line without the sign is refused below.
  ASSERT_TRUE(designer.SetSelectedText("North=10\nSouth = 2.5=7.5\n\n"));
  EXPECT_EQ(report_.Find<TReportChart>("Chart1")->Points,
            (std::vector<TChartPoint>{{"North", 10}, {"South = 2.5", 7.5}}));
  EXPECT_FALSE(designer.SetSelectedText("North"));

  // A region holds items, not another region; an item in it goes with Delete.
  auto* region = report_.Find<TReportRegion>("Region1");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->Items.size(), 2u);
  EXPECT_EQ(designer.AddItem(TItemKind::kRegion, "Region1", {0, 0, 5, 5}), nullptr);
  // The new label is the selected item, so the delete takes it out of the region again: from 3
  // items back to 2.
  ASSERT_NE(designer.AddItem(TItemKind::kLabel, "Region1", {0, 0, 5, 5}), nullptr);
  EXPECT_TRUE(designer.DeleteSelected());
  EXPECT_EQ(region->Items.size(), 2u);
  ASSERT_TRUE(designer.Select("Calc1"));
  EXPECT_FALSE(designer.SetSelectedProperty("expression", "Sum("));
  EXPECT_EQ(report_.Find<TReportCalc>("Calc1")->Expression, "Count()");
  // One message for each refusal, in the order they were provoked. "Sum(" is four characters long,
  // so the missing value is reported at the fifth.
  EXPECT_EQ(
      Messages(driver),
      (std::vector<std::string>{
          "A chart's point is written label=value, not 'North'", "A region cannot hold a region.",
          "The expression 'Sum(' is not valid: a value is missing at character 5"}));

  ASSERT_TRUE(designer.Save());
  // Any of the items added here, or the group kept together, is enough to raise the written
  // version to 2.
  EXPECT_NE(saved.find("<dorvik-report version=\"2\""), std::string::npos);
  TReport copy("Copy");
  copy.AddPipeline("Accounts", &accounts_);
  copy.AddPipeline("Contacts", &contacts_);
  ASSERT_TRUE(copy.LoadTemplateFromBytes(saved)) << errors_.messages.back();
  EXPECT_EQ(copy.SaveTemplateToBytes(), saved);
  EXPECT_EQ(copy.ComponentNames(), report_.ComponentNames());
  // The equal bytes above would also come of a property that is lost in writing; comparing the
  // lists of both reports part by part finds such a loss.
  for (const std::string& name : report_.ComponentNames()) {
    SCOPED_TRACE(name);
    TPropertyList original;
    TPropertyList reloaded;
    report_.FindComponent(name)->ListProperties(original);
    copy.FindComponent(name)->ListProperties(reloaded);
    ASSERT_EQ(original.size(), reloaded.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
      EXPECT_EQ(original[i].name + "=" + original[i].value,
                reloaded[i].name + "=" + reloaded[i].value);
    }
  }
  EXPECT_EQ(copy.Find<TReportChart>("Chart1")->Points,
            report_.Find<TReportChart>("Chart1")->Points);
  EXPECT_TRUE(copy.Body().Groups.front()->KeepTogether);
  EXPECT_FALSE(copy.PreparePages().empty());
}

TEST_F(ReportDesignerTest, TheChartToolsAreOfferedOnlyWhereTheOptionsAllow) {
  ScriptedUiDriver driver;
  report_.AddBand(TBandKind::kSummary, "bndSummary", 30);
  const char* chart_tools[] = {"cmdAddChart", "cmdAddDataChart"};
  const char* other_tools[] = {"cmdAddCalc",     "cmdAddDataCalc",    "cmdAddRegion",
                               "cmdAddBarCode",  "cmdAddDataBarCode", "cmdAddDataRichText",
                               "cmdAddSubReport"};
  // The round with charts comes first and raises no message; the one message checked at the end is
  // from the second round's AddItem.
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "server" : "local");
    TReportDesignerOptions options;
    options.offer_charts = offered;
    TReportDesigner designer(report_, options);
    for (const char* tool : chart_tools) {
      EXPECT_EQ(designer.FindComponent<TButton>(tool) != nullptr, offered) << tool;
    }
    for (const char* tool : other_tools) EXPECT_NE(designer.FindComponent<TButton>(tool), nullptr);
    EXPECT_EQ(designer.AddItem(TItemKind::kDataChart, "bndSummary", {0, 0, 50, 30}) != nullptr,
              offered);
  }
  EXPECT_EQ(Messages(driver),
            std::vector<std::string>{"This designer does not offer the Data Chart."});
}

TEST_F(ReportDesignerTest, FieldPropertiesListThePipelinesFieldsUnderTheirAliases) {
  ScriptedUiDriver driver;
  report_.Body().Pipeline = "Accounts";
  report_.AddBand(TBandKind::kSummary, "bndSummary", 30);
  // Three sources of a field's label are ranked here: the pipeline's alias wins over the
  // dictionary's name, and the dictionary's over the field name. AccountName shows "Account Name",
  // City shows "Town", and AccountNo, with neither, shows itself.
  report_.FindPipeline("Accounts")->SetFieldAlias("AccountName", "Account Name");
  TReportDesignerOptions options;
  TDictionaryTable accounts{"Accounts", "Customer Accounts", {}};
  accounts.fields.push_back({"City", "Town", "String"});
  accounts.fields.push_back({"AccountName", "Name in the dictionary", "String"});
  TDictionaryTable contacts{"Contacts", "People", {}};
  contacts.fields.push_back({"FirstName", "First Name", "String"});
  contacts.fields.push_back({"Surname", "", "String"});
  options.dictionary.tables = {accounts, contacts};
  // Needed because the SELECT for qryPeople below is typed and not built from the dictionary.
  options.allow_sql_editing = true;
  TReportDesigner designer(report_, options);

  using Field = TReportDesigner::TDesignerField;
  const std::vector<Field> fields = designer.FieldsOf("");
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], (Field{"AccountNo", "AccountNo"}));
  EXPECT_EQ(fields[1], (Field{"AccountName", "Account Name"}));
  EXPECT_EQ(fields[2], (Field{"City", "Town"}));
  // A data view built from the dictionary lists the fields of the table it reads.
  ASSERT_TRUE(
      designer.SetDataView("qryPeople", "SELECT \"FirstName\", \"Surname\" FROM \"Contacts\""));
  EXPECT_EQ(designer.FieldsOf("qryPeople"),
            (std::vector<Field>{{"FirstName", "First Name"}, {"Surname", "Surname"}}));

  // The property grid offers them in a list; choosing one sets the property.
  ASSERT_NE(designer.AddItem(TItemKind::kDataChart, "bndSummary", {0, 0, 60, 30}), nullptr);
  TPropertyList properties = designer.SelectedProperties();
  auto value_field = std::find_if(properties.begin(), properties.end(),
                                  [](const TReportProperty& p) { return p.name == "value-field"; });
  ASSERT_NE(value_field, properties.end());
  EXPECT_EQ(value_field->type, TPropertyType::kField);
  EXPECT_EQ(value_field->choices.size(), 8u);
  // The list in the value cell of a property's row.
  auto field_list = [&designer](const std::string& property) -> QComboBox* {
    // Null when there is no such row, and also when the row's value cell holds something other
    // than a list.
    auto* grid = designer.FindComponent<QTableWidget>("grdProperties");
    for (int row = 0; grid != nullptr && row < grid->rowCount(); ++row) {
      if (grid->item(row, 0)->text().toStdString() == property) {
        return qobject_cast<QComboBox*>(grid->cellWidget(row, 1));
      }
    }
    return nullptr;
  };
  auto* list = field_list("label-field");
  ASSERT_NE(list, nullptr);
  const int town = list->findText("Town (City)");
  ASSERT_GT(town, 0);
  EXPECT_NE(list->findText("Account Name (AccountName)"), -1);
  // Calls the signal itself, since changing the index from code does not emit activated() as a
  // user's choice does.
  list->activated(town);
  EXPECT_EQ(report_.Find<TReportDataChart>("DBChart1")->LabelField, "City");
  ASSERT_TRUE(designer.SetSelectedProperty("pipeline", "qryPeople"));
  list = field_list("label-field");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->findText("First Name (FirstName)"), -1);
  EXPECT_NE(list->findText("City"), -1) << "the field set stays listed";
}

TEST(DataViewSql, OnlyOneReadingSelectPasses) {
  struct Case {
    const char* sql;
    bool passes;
  };
  // The passing texts hold forbidden words where they mean nothing: in a string, a quoted or
  // bracketed name, a comment or part of a longer name, and a semicolon with only blanks after it.
  // The failing ones write, hold a second statement or an INTO, leave a quote or comment open, or
  // hold no statement.
  const Case cases[] = {
      {"SELECT * FROM Accounts", true},
      {"  select AccountNo, \"Update_Date\" from Accounts where City = 'Leeds; DROP' ;  ", true},
      {"SELECT [Insert Date] FROM Accounts /* INTO comments */ ORDER BY 1", true},
      {"SELECT Update_Date, Accounts.Deleted FROM Accounts", true},
      {"UPDATE Accounts SET City = 'x'", false},
      {"DELETE FROM Accounts", false},
      {"SELECT * FROM Accounts; DELETE FROM Accounts", false},
      {"SELECT * FROM Accounts;\nUPDATE Accounts SET City = 'x';", false},
      {"SELECT * INTO Copy FROM Accounts", false},
      {"SELECT * FROM Accounts WHERE AccountNo IN (SELECT AccountNo FROM x) INTO y", false},
      {"SELECT 'unclosed FROM Accounts", false},
      {"SELECT * FROM Accounts /* never closed", false},
      {"", false},
      {"/* just a comment */", false},
      {"INSERT INTO Accounts SELECT * FROM Old", false},
      {"CREATE TABLE x (a INTEGER)", false},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(IsReadOnlySelect(c.sql, reason), c.passes) << c.sql;
    EXPECT_EQ(reason.empty(), c.passes) << c.sql;
  }
  std::string reason;
  IsReadOnlySelect("UPDATE Accounts SET City = 'x'", reason);
  EXPECT_EQ(reason, "A data view can only read data: its SQL must be one SELECT statement.");
  // The length is given because a plain literal would end at the zero: "SELECT 1" is 8 characters
  // and the zero byte the ninth.
  IsReadOnlySelect(std::string_view("SELECT 1\0", 9), reason);
  EXPECT_EQ(reason, "The SQL text holds a zero byte.");
}

// The data dictionary as the report tables hold it, over an engine database.
class DataViewEngineTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    folder_ = Folder("data_views");
    // The tables are made through Exec(), straight on the engine, and not through the report's
    // runner, so runs_ is still 0 when a test starts.
    Exec(
        "CREATE TABLE Accounts (AccountNo VARCHAR(10), AccountName VARCHAR(40), City VARCHAR(20))");
    Exec("INSERT INTO Accounts VALUES ('A1', 'Acme Ltd', 'Leeds')");
    Exec("INSERT INTO Accounts VALUES ('A2', 'Brook & Sons', 'York')");
    // Stands for the program's own runner and checks nothing itself, so a text that should be
    // refused has to be stopped before it gets here; runs_ counts the texts that arrive.
    report_.SetDataViewRunner([this](const std::string& sql) {
      ++runs_;
      auto query = std::make_unique<marl::TMarlQuery>();
      query->SetDatabaseName(folder_.string());
      query->SetSQL(sql);
      query->Open();
      return std::unique_ptr<TDataSet>(std::move(query));
    });
    TDictionaryTable accounts{"Accounts", "Customer Accounts", {}};
    accounts.fields.push_back({"AccountNo", "Account Number", "String"});
    accounts.fields.push_back({"AccountName", "Account Name", "String"});
    TDictionaryField city{"City", "Town", "String"};
    city.sortable = false;
    accounts.fields.push_back(city);
    options_.dictionary.tables.push_back(accounts);
  }

  void Exec(const std::string& sql) {
    marl::TMarlQuery query;
    query.SetDatabaseName(folder_.string());
    query.SetSQL(sql);
    query.ExecSQL();
  }

  // Reads the table past the designer and the report, to show that no refused text changed a row.
  std::vector<std::string> Cities() {
    marl::TMarlQuery query;
    query.SetDatabaseName(folder_.string());
    query.SetSQL("SELECT AccountNo, City FROM Accounts ORDER BY AccountNo");
    query.Open();
    std::vector<std::string> cities;
    for (; !query.Eof(); query.Next()) cities.push_back(query.FieldByName("City").AsString());
    return cities;
  }

  std::filesystem::path folder_;
  int runs_ = 0;
  TReportDesignerOptions options_;
};

TEST_F(DataViewEngineTest, TheDesignerRunsTheDictionarysSelectAndRefusesAllElse) {
  ScriptedUiDriver driver;
  TReportDesigner designer(report_, options_);
  const std::string sql =
      designer.BuildDictionarySql("Customer Accounts", {"AccountName"}, {"Account Number"});
  // Table and fields are given by their dictionary labels and come out as real names. AccountNo
  // was asked for only as the sort order, yet joins the selected fields.
  EXPECT_EQ(sql, "SELECT \"AccountName\", \"AccountNo\" FROM \"Accounts\" ORDER BY \"AccountNo\"");
  ASSERT_TRUE(designer.RunDataView(sql));
  ASSERT_NE(designer.DataViewRows(), nullptr);
  EXPECT_EQ(designer.DataViewRows()->RecordCount(), 2);
  EXPECT_EQ(designer.DataViewRows()->FieldByName("AccountName").AsString(), "Acme Ltd");
  EXPECT_EQ(runs_, 1);

  // Without SQL editing a typed text never runs, however harmless; with it, only a SELECT.
  EXPECT_FALSE(designer.RunDataView("SELECT * FROM Accounts"));
  EXPECT_EQ(designer.BuildDictionarySql("Accounts", {}, {"City"}), "");
  const std::vector<std::string> refused = {
      "UPDATE Accounts SET City = 'Hull'",
      "SELECT * FROM Accounts; UPDATE Accounts SET City = 'Hull'",
      "SELECT * INTO Copied FROM Accounts",
  };
  TReportDesignerOptions typed = options_;
  typed.allow_sql_editing = true;
  TReportDesigner sql_designer(report_, typed);
  // Both ways in are tried, running a text and keeping it as a view, which makes two messages for
  // each text.
  for (const std::string& text : refused) {
    EXPECT_FALSE(sql_designer.RunDataView(text)) << text;
    EXPECT_FALSE(sql_designer.SetDataView("qryBad", text)) << text;
  }
  EXPECT_TRUE(sql_designer.RunDataView("SELECT City FROM Accounts"));
  // One run for the dictionary's SELECT and one for the typed one; none of the refused texts got
  // as far as the runner.
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(Cities(), (std::vector<std::string>{"Leeds", "York"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Copied.dat"));
  const auto messages = Messages(driver);
  // 1 for the typed text, 1 for the sort by City and 3 x 2 for the refused ones make 8. The pairs
  // start at 2, 4 and 6, so one of each is compared.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0], "SQL cannot be typed here: build the data view from the data dictionary.");
  EXPECT_EQ(messages[1], "The table Accounts cannot be sorted by 'City'");
  EXPECT_EQ(messages[2], "A data view can only read data: its SQL must be one SELECT statement.");
  EXPECT_EQ(messages[4], "A data view runs one statement only: nothing may follow the \";\".");
  EXPECT_EQ(messages[6], "A data view can only read data: its SELECT cannot hold INTO.");
}

TEST_F(DataViewEngineTest, ASavedDataViewFeedsThePrintedReport) {
  ScriptedUiDriver driver;
  TReportDesigner designer(report_, options_);
  const std::string sql = designer.BuildDictionarySql("Accounts", {"AccountName", "City"}, {});
  // Accepted without SQL editing, as the text is one the designer built itself.
  ASSERT_TRUE(designer.SetDataView("qryAccounts", sql));
  ASSERT_TRUE(designer.SetSelectedProperty("pipeline", "qryAccounts"));
  TReportBand* detail = designer.AddBand(TBandKind::kDetail);
  designer.AddItem(TItemKind::kDataText, detail->Name, {0, 0, 60, 5});
  designer.SetSelectedProperty("field", "AccountName");
  const std::string bytes = report_.SaveTemplateToBytes();

  TReport shared("Shared");
  // This report gets no pipeline of its own, only the runner: its data comes from the view saved
  // in the template.
  shared.SetDataViewRunner(report_.DataViewRunner());
  ASSERT_TRUE(shared.LoadTemplateFromBytes(bytes));
  EXPECT_EQ(shared.PreparePages()[0].Text(), "Acme Ltd\nBrook & Sons\n");

  // A hand-edited template whose data view writes is refused on load and again when run.
  std::string edited = bytes;
  // The text between the end of the opening tag and the closing tag is the view's SQL; swapping it
  // leaves the rest of the template well formed.
  const std::size_t start = edited.find('>', edited.find("<dataview")) + 1;
  edited.replace(start, edited.find("</dataview>") - start, "UPDATE Accounts SET City = 'Hull'");
  EXPECT_FALSE(shared.LoadTemplateFromBytes(edited));
  // Puts the SQL into the loaded layout directly, past the check made on loading, so that the
  // check made before a run is the one tested.
  shared.Layout().DataViews[0].Sql = "UPDATE Accounts SET City = 'Hull'";
  const int runs = runs_;
  EXPECT_THROW(shared.PreparePages(), EReportError);
  EXPECT_EQ(runs_, runs);
  EXPECT_EQ(Cities(), (std::vector<std::string>{"Leeds", "York"}));
}

}  // namespace
}  // namespace dorvik::report_tests
