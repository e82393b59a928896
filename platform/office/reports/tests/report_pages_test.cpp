// Small templates run over the accounts and contacts datasets, and the pages they draw: texts,
// their pages and their places in millimetres.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/office/reports/report.h"
#include "platform/office/reports/tests/report_test_support.h"

namespace dorvik::report_tests {
namespace {

using Pages = std::vector<TDrawnPage>;

std::string Memo(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += (i > 1 ? "\n" : "") + ("Line " + std::to_string(i));
  return text;
}

// One row of a table-driven test. `prepare` may be null when a case needs no set-up, but `check`
// is called unconditionally, so each row must give one. Both get the accounts dataset, so that a
// case can place its current record beforehand and look at it again after the run.
struct PagesCase {
  const char* name;
  std::string xml;
  std::function<void(TReport&, TMemoryDataSet& accounts)> prepare;
  std::function<void(const Pages&, TMemoryDataSet& accounts)> check;
};

// All the rows of one table share a single fixture object, and so the same report, pipelines and
// datasets. What one row changes would reach the next, which is why RunCases resets that state
// around each row.
class ReportPagesTest : public ReportFixture {
 protected:
  // Runs each case from the first account, with the handlers and pipeline settings it may have
  // changed put back afterwards.
  void RunCases(const std::vector<PagesCase>& cases) {
    // The resets are split: the dataset position and the band handlers are put back before a row
    // runs, the pipeline settings after its check. A row that changes something not listed in this
    // loop must have it added here, or the rows after it will run with the change.
    for (const PagesCase& c : cases) {
      // Puts the row's name into the message of an expectation that fails inside `prepare`, Run or
      // `check`, which would otherwise give just a line shared by no clue to the template.
      SCOPED_TRACE(c.name);
      // Some rows move the dataset with Locate, and a run leaves it on the record it started from,
      // so without this a later row would start on the record chosen by an earlier one.
      accounts_.First();
      // These are the bands that the rows of the two larger tables give handlers to. Handlers are
      // registered by band name, not on the band object, so one left in place would also run for a
      // later template that uses the same name; "bndDetail" appears in nearly all of them.
      for (const char* band : {"bndDetail", "bndCity", "bndCityEnd"}) {
        report_.SetBeforePrint(band, nullptr);
      }
      // Runs before the template is handed to Run, so the template's own bands and items can't be
      // reached here. Rows therefore register handlers by band name and look items up inside the
      // handler, when the pages are being made.
      if (c.prepare) c.prepare(report_, accounts_);
      const Pages& pages = Run(c.xml);
      // A failing ASSERT inside `check` returns from that lambda alone, so the settings below are
      // still put back and the remaining rows still run.
      c.check(pages, accounts_);
      TReportPipeline* accounts = report_.FindPipeline("Accounts");
      TReportPipeline* contacts = report_.FindPipeline("Contacts");
      // The link to Accounts limits Contacts to the current account's records. The mail-merge row
      // cuts it, while the sub-report rows depend on it.
      contacts->Master = accounts;
      accounts->CurrentRecordOnly = false;
      accounts->OnRecordPositionChange = nullptr;
    }
  }
};

TEST_F(ReportPagesTest, TemplatesDrawTheirPages) {
  const std::vector<PagesCase> cases = {
      {"a new page per group, its header on top of each",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <page paper="a4"/>
            <group name="grpCity" break-field="City" new-page="true">
              <band kind="group-header" name="bndCityHeader" height="8">
                <datatext name="txtCity" left="0" top="1" width="60" height="5" field="City"/>
              </band>
              <band kind="group-footer" name="bndCityFooter" height="6">
                <label name="lblEnd" left="0" top="0" width="40" height="5" caption="End of city"/>
              </band>
            </group>
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtName" left="10" top="0" width="80" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         // An ASSERT rather than an EXPECT, because the checks below index the pages up to
         // pages[2] and would read past the end of a shorter list.
         ASSERT_EQ(pages.size(), 3u);
         // Bristol has two accounts, Leeds two and York one, so five records give three pages.
         // Page numbers count from 1 here, whereas the `pages` vector is indexed from 0.
         EXPECT_EQ(PagesWith(pages, "Acme Ltd"), std::vector<int>{1});
         EXPECT_EQ(PagesWith(pages, "Brook & Sons"), std::vector<int>{1});
         EXPECT_EQ(PagesWith(pages, "Cobalt plc"), std::vector<int>{2});
         EXPECT_EQ(PagesWith(pages, "Delta Foods"), std::vector<int>{2});
         EXPECT_EQ(PagesWith(pages, "Eagle Print"), std::vector<int>{3});
         // The footer is expected on page 3 as well: the last group has no following record to end
         // it, so the end of the data must close it.
         EXPECT_EQ(PagesWith(pages, "End of city"), (std::vector<int>{1, 2, 3}));
         // Each page starts with its city's header at the top margin.
         const char* cities[] = {"Bristol", "Leeds", "York"};
         for (int i = 0; i < 3; ++i) {
           const TDrawnElement* header = pages[i].FindText(cities[i]);
           ASSERT_NE(header, nullptr) << cities[i];
           // The header band starts at the 6.35 mm top margin and the text lies 1 mm down in the
           // band, which gives 7.35 mm from the paper's edge.
           EXPECT_NEAR(header->rect.top, 6.35 + 1, 1e-6);
           EXPECT_NEAR(header->rect.left, 6.35, 1e-6);
         }
         // The second row of a group lies one detail band (6 mm) below the first.
         EXPECT_NEAR(
             pages[1].FindText("Delta Foods")->rect.top - pages[1].FindText("Cobalt plc")->rect.top,
             6, 1e-6);
       }},
      {"a band its handler hides takes no room",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="7">
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)",
       [](TReport& report, TMemoryDataSet& accounts) {
         // The handler sets Visible for every record, both to true and to false. If it only hid
         // the band, nothing here would show it again for the next active account.
         report.SetBeforePrint("bndDetail", [&accounts](TReportBand& band) {
           band.Visible = accounts.FieldByName("Active").AsBoolean();
         });
       },
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         EXPECT_EQ(pages[0].Text(), "Acme Ltd\nCobalt plc\nDelta Foods\n");
         // Brook & Sons lies between these two accounts but is hidden. The distance is therefore
         // one 7 mm band; had the hidden band kept its room it would be 14 mm.
         EXPECT_NEAR(
             pages[0].FindText("Cobalt plc")->rect.top - pages[0].FindText("Acme Ltd")->rect.top, 7,
             1e-6);
       }},
      {"a stretching memo grows onto the next pages and pushes what lies below it",
       R"(<dorvik-report version="1">
            <page paper="custom" width="100" height="80" margin-left="5" margin-top="5"
                  margin-right="5" margin-bottom="5"/>
            <band kind="page-footer" name="bndFooter" height="8">
              <sysvar name="varPage" left="0" top="2" width="90" height="5" variable="page-number"/>
            </band>
            <band kind="detail" name="bndDetail" height="30">
              <label name="lblNotes" left="0" top="0" width="20" height="5" caption="Notes"/>
              <memo name="memNotes" left="25" top="0" width="60" height="10" stretch="true">)" +
           Memo(40) + R"(</memo>
              <label name="lblAfter" left="0" top="12" width="40" height="5" caption="After the notes"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         // How many memo lines fit on a page depends on the height of a text line, so the test
         // sets a lower bound and takes the last page from the count instead of fixing both. Each
         // page has 80 - 5 - 5 - 8 = 62 mm for the detail band.
         ASSERT_GE(pages.size(), 3u);
         EXPECT_EQ(PagesWith(pages, "Line 1"), std::vector<int>{1});
         EXPECT_EQ(PagesWith(pages, "Notes"), std::vector<int>{1});
         const int last = static_cast<int>(pages.size());
         EXPECT_EQ(PagesWith(pages, "Line 40"), std::vector<int>{last});
         EXPECT_EQ(PagesWith(pages, "After the notes"), std::vector<int>{last});
         // Every line printed once, in order, and never into the footer (80 - 5 - 8 = 67 mm).
         int expected = 1;
         for (const TDrawnPage& page : pages) {
           for (const TDrawnElement* line : page.ElementsOf("memNotes")) {
             EXPECT_EQ(line->text, "Line " + std::to_string(expected++));
             EXPECT_LE(line->rect.Bottom(), 67 + 1e-6);
             EXPECT_NEAR(line->rect.left, 5 + 25, 1e-6);
           }
           // The footer keeps its place at the foot of every page, however far the memo fills it:
           // 67 mm for the top of the band plus the item's own 2 mm makes 69 mm.
           EXPECT_EQ(page.FindText(std::to_string(page.number))->rect.top, 80 - 5 - 8 + 2);
         }
         EXPECT_EQ(expected, 41);
         // The rest continues at the top margin of page 2.
         EXPECT_NEAR(pages[1].ElementsOf("memNotes").front()->rect.top, 5, 1e-6);
         // The label below the memo moved down by the memo's growth: 2 mm under its last line.
         const TDrawnElement* last_line = pages[last - 1].FindText("Line 40");
         // In the template the memo ends at 10 mm and the label starts at 12 mm. That 2 mm gap is
         // what must survive the memo's growth, even though the memo began on an earlier page.
         EXPECT_NEAR(pages[last - 1].FindText("After the notes")->rect.top,
                     last_line->rect.Bottom() + 2, 1e-6);
       }},
      {"a sub-report prints each account's own contacts under it",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="12">
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
              <subreport name="subContacts" left="10" top="6" width="120" height="5" pipeline="Contacts">
                <band kind="title" name="bndContactsTitle" height="5">
                  <label name="lblName" left="0" top="0" width="30" height="5" caption="Name"/>
                </band>
                <band kind="detail" name="bndContact" height="5">
                  <datatext name="txtFirst" left="0" top="0" width="30" height="5" field="FirstName"/>
                  <datatext name="txtSurname" left="35" top="0" width="30" height="5" field="Surname"/>
                </band>
              </subreport>
              <label name="lblBelow" left="0" top="11" width="40" height="1" caption="-"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         // Brook & Sons and Eagle Print have no contacts, yet the sub-report's title "Name" still
         // prints for them. The "-" label starts at 11 mm, just where the sub-report's 6 + 5 mm
         // box ends, so it has to move down as the rows are added and comes after the last
         // contact.
         EXPECT_EQ(pages[0].Text(),
                   "Acme Ltd\nName\nAnn\nArcher\nAlan\nAsh\n-\n"
                   "Brook & Sons\nName\n-\n"
                   "Cobalt plc\nName\nCarl\nCole\nCleo\nCross\n-\n"
                   "Delta Foods\nName\nDora\nDale\n-\n"
                   "Eagle Print\nName\n-\n");
         // The sub-report's rows start at its left (page margin + 10 mm) and stack 5 mm apart.
         const TDrawnElement* ann = pages[0].FindText("Ann");
         const TDrawnElement* alan = pages[0].FindText("Alan");
         EXPECT_NEAR(ann->rect.left, 6.35 + 10, 1e-6);
         EXPECT_NEAR(alan->rect.top - ann->rect.top, 5, 1e-6);
         // Places inside a sub-report add up: the page margin, the sub-report's left in its band,
         // then the item's left in the inner band, here 6.35 + 10 + 35 = 51.35 mm.
         EXPECT_NEAR(pages[0].FindText("Archer")->rect.left, 6.35 + 10 + 35, 1e-6);
       }},
      {"page n of m in the page footer, aligned right",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <page paper="a4"/>
            <band kind="page-footer" name="bndFooter" height="10">
              <sysvar name="varPages" left="100" top="2" width="90" height="5"
                      variable="page-of-pages" alignment="right"/>
            </band>
            <group name="grpCity" break-field="City" new-page="true">
              <band kind="group-header" name="bndCity" height="6">
                <datatext name="txtCity" left="0" top="0" width="60" height="5" field="City"/>
              </band>
            </group>
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 3u);
         for (int i = 0; i < 3; ++i) {
           // The first page must already name the total, so a footer's text can't be final until
           // the number of pages is known.
           std::string text = "Page " + std::to_string(i + 1) + " of 3";
           const TDrawnElement* footer = pages[i].FindText(text);
           ASSERT_NE(footer, nullptr) << text;
           // The box runs from 100 mm to 190 mm inside the margin. With right alignment it is the
           // text's right edge that is fixed, while its left edge depends on the width of the
           // text.
           EXPECT_NEAR(footer->rect.Right(), 6.35 + 190, 1e-6);
           // Measured up from the foot of the A4 sheet: 297 mm less the margin and the 10 mm band,
           // plus 2 mm inside the band, is 282.65 mm. Two short detail bands above it don't pull
           // the footer up.
           EXPECT_NEAR(footer->rect.top, 297 - 6.35 - 10 + 2, 1e-6);
         }
       }},
      {"a current-record pipeline prints that record alone and leaves it current",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
              <checkbox name="chkActive" left="90" top="0" width="4" height="4" field="Active"/>
            </band>
          </dorvik-report>)",
       [](TReport& report, TMemoryDataSet& accounts) {
         // RunCases has already moved the dataset to its first record, so Locate must come from
         // here to choose A4. A4 is neither the first nor the last account, so a run that began or
         // ended elsewhere would show in the checks.
         report.FindPipeline("Accounts")->CurrentRecordOnly = true;
         accounts.Locate("AccountNo", Variant("A4"), 0);
       },
       [](const Pages& pages, TMemoryDataSet& accounts) {
         ASSERT_EQ(pages.size(), 1u);
         EXPECT_EQ(pages[0].Text(), "Delta Foods\n");
         EXPECT_EQ(accounts.FieldByName("AccountNo").AsString(), "A4");
         // A check box adds nothing to Text(), as the comparison above shows, so it has to be
         // found among the elements by its kind.
         auto box =
             std::find_if(pages[0].elements.begin(), pages[0].elements.end(),
                          [](const TDrawnElement& e) { return e.kind == TDrawnKind::kCheckBox; });
         ASSERT_NE(box, pages[0].elements.end());
         EXPECT_TRUE(box->checked);
       }},
      {"a run over all records puts the dataset back on its record",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)",
       [](TReport&, TMemoryDataSet& accounts) { accounts.Locate("AccountNo", Variant("A2"), 0); },
       [](const Pages& pages, TMemoryDataSet& accounts) {
         EXPECT_EQ(pages[0].Text(),
                   "Acme Ltd\nBrook & Sons\nCobalt plc\nDelta Foods\nEagle Print\n");
         EXPECT_EQ(accounts.FieldByName("AccountNo").AsString(), "A2");
       }},
      {"places in millimetres from the paper's corner, texts aligned in their boxes",
       R"(<dorvik-report version="1">
            <page paper="letter" margin-left="20" margin-top="15"/>
            <band kind="title" name="bndTitle" height="20">
              <label name="lblLeft" left="10" top="5" width="50" height="5" caption="Left"/>
              <label name="lblRight" left="10" top="12" width="50" height="5" caption="Right"
                     alignment="right"/>
              <line name="linRule" left="0" top="18" width="100" height="1" position="top" weight="1"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         EXPECT_NEAR(pages[0].width, 215.9, 1e-9);
         EXPECT_NEAR(pages[0].height, 279.4, 1e-9);
         const TDrawnElement* left = pages[0].FindText("Left");
         // Left margin 20 + item 10 = 30 mm across, and top margin 15 + item 5 = 20 mm down.
         EXPECT_NEAR(left->rect.left, 30, 1e-6);
         EXPECT_NEAR(left->rect.top, 20, 1e-6);
         EXPECT_GT(left->rect.width, 0);
         // The box ends at 20 + 10 + 50 = 80 mm, and a right-aligned text ends there too.
         EXPECT_NEAR(pages[0].FindText("Right")->rect.Right(), 80, 1e-6);
         auto line =
             std::find_if(pages[0].elements.begin(), pages[0].elements.end(),
                          [](const TDrawnElement& e) { return e.kind == TDrawnKind::kLine; });
         ASSERT_NE(line, pages[0].elements.end());
         // The line's item is 1 mm high, but with position "top" it is drawn along the upper edge,
         // at 15 + 18 = 33 mm, as a rectangle without height.
         EXPECT_EQ(line->rect, (TRectMm{20, 33, 100, 0}));
         // The weight is given in points and the pen in millimetres: one point is 1/72 inch, or
         // 25.4 / 72, about 0.353 mm.
         EXPECT_NEAR(line->pen_width, 25.4 / 72, 1e-9);
       }},
      {"dates and times in the client's formats",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <band kind="title" name="bndTitle" height="6">
              <sysvar name="varDate" left="0" top="0" width="30" height="5" variable="date"/>
              <sysvar name="varTime" left="40" top="0" width="30" height="5" variable="time"/>
            </band>
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtCreated" left="0" top="0" width="30" height="5" field="DateCreated"/>
              <datatext name="txtYear" left="40" top="0" width="30" height="5" field="DateCreated"
                        format="yyyy"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         // Fixed texts for the date and time variables can hold only while the report's clock is
         // fixed too; with the real time they would fail on the next run.
         EXPECT_NE(pages[0].FindText("05/03/2024"), nullptr);
         EXPECT_NE(pages[0].FindText("14:30"), nullptr);
         EXPECT_NE(pages[0].FindText("03/02/2001"), nullptr);
         // The "yyyy" format belongs to one item and replaces the client's date format there
         // alone; the same field beside it prints as a full date.
         EXPECT_NE(pages[0].FindText("2005"), nullptr);
       }},
      {"mail-merge rich text takes the pipeline's values; unknown names stay",
       R"(<dorvik-report version="1" pipeline="Contacts">
            <band kind="detail" name="bndLetter" height="20">
              <richtext name="rtfLetter" left="0" top="0" width="150" height="15" mail-merge="true"
                        stretch="true">{\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Dear &lt;FirstName&gt; &lt;Surname&gt;,\par Your &lt;Balance&gt; is due.\par}</richtext>
            </band>
          </dorvik-report>)",
       [](TReport& report, TMemoryDataSet&) { report.FindPipeline("Contacts")->Master = nullptr; },
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         const std::string text = pages[0].Text();
         // The template writes the placeholders as &lt; and &gt; because it is XML, and the rich
         // text then holds plain angle brackets. Contacts supplies FirstName and Surname; a name
         // without a value, such as Balance, stays as written, brackets included.
         EXPECT_NE(text.find("Dear Ann Archer,\nYour <Balance> is due.\n"), std::string::npos)
             << text;
         EXPECT_NE(text.find("Dear Cleo Cross,\nYour <Balance> is due.\n"), std::string::npos);
         // The RTF control words must be interpreted and not printed as text.
         EXPECT_EQ(text.find("fonttbl"), std::string::npos);
       }},
      {"a group breaks on the text its detail handler gives a hidden label",
       R"(<dorvik-report version="1" pipeline="Accounts">
            <group name="grpInvisible" break-item="lblGroupKey" new-page="true"/>
            <band kind="detail" name="bndDetail" height="6">
              <label name="lblGroupKey" left="0" top="0" width="1" height="1" visible="false"/>
              <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)",
       [](TReport& report, TMemoryDataSet& accounts) {
         // The group's break value is the caption this handler writes, so the handler must have
         // run for a record before the group is compared for that record. Otherwise each break
         // would come one record late.
         report.SetBeforePrint("bndDetail", [&report, &accounts](TReportBand&) {
           // The label is looked up on each call because the template's items don't exist yet when
           // the handler is registered.
           report.Find<TReportLabel>("lblGroupKey")->Caption =
               accounts.FieldByName("Active").AsBoolean() ? "active" : "inactive";
         });
       },
       [](const Pages& pages, TMemoryDataSet&) {
         // Active, inactive, active, active, inactive: a new page at each change.
         ASSERT_EQ(pages.size(), 4u);
         // The hidden label decides the breaks but leaves no text of its own, so the pages hold
         // the account names alone. Cobalt plc and Delta Foods share a page because the caption
         // stays the same between them.
         EXPECT_EQ(PageTexts(pages),
                   (std::vector<std::string>{"Acme Ltd\n", "Brook & Sons\n",
                                             "Cobalt plc\nDelta Foods\n", "Eagle Print\n"}));
       }},
      {"pictures fit their box keeping their proportions; rectangles and check boxes",
       R"(<dorvik-report version="1">
            <band kind="title" name="bndTitle" height="30">
              <image name="imgLogo" left="10" top="0" width="20" height="10">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==</image>
              <shape name="shpBox" left="0" top="12" width="50" height="8" fill="#eeeeee" weight="0"/>
              <checkbox name="chkTicked" left="60" top="12" width="6" height="4" checked="true"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         std::vector<TDrawnKind> kinds;
         for (const TDrawnElement& element : pages[0].elements) kinds.push_back(element.kind);
         // The elements follow the order of the items in the template, and the checks below index
         // them by it.
         ASSERT_EQ(kinds, (std::vector<TDrawnKind>{TDrawnKind::kImage, TDrawnKind::kRectangle,
                                                   TDrawnKind::kCheckBox}));
         const TDrawnElement& image = pages[0].elements[0];
         // A picture of equal sides in a 20 x 10 mm box is scaled to 10 x 10 mm and centred: 5 mm
         // stay free on either side, so its left is 10 + 5 = 15 mm inside the margin.
         EXPECT_EQ(image.rect, (TRectMm{6.35 + 15, 6.35, 10, 10}));
         EXPECT_EQ(image.image.size(), QSize(1, 1));
         const TDrawnElement& box = pages[0].elements[1];
         EXPECT_EQ(box.rect, (TRectMm{6.35, 6.35 + 12, 50, 8}));
         EXPECT_EQ(box.fill, QColor("#eeeeee"));
         EXPECT_EQ(box.pen_width, 0);
         const TDrawnElement& tick = pages[0].elements[2];
         // A check box is drawn as a square on the shorter side of its box, so 6 x 4 mm becomes 4
         // x 4 mm. Unlike the picture it stays at the left of the box.
         EXPECT_EQ(tick.rect, (TRectMm{6.35 + 60, 6.35 + 12, 4, 4}));
         EXPECT_TRUE(tick.checked);
       }},
      {"without a pipeline the detail band prints once",
       R"(<dorvik-report version="1">
            <band kind="title" name="bndTitle" height="6">
              <label name="lblTitle" left="0" top="0" width="80" height="5" caption="Title"/>
            </band>
            <band kind="detail" name="bndDetail" height="6">
              <label name="lblOnce" left="0" top="0" width="80" height="5" caption="Once"/>
            </band>
            <band kind="summary" name="bndSummary" height="6">
              <label name="lblEnd" left="0" top="0" width="80" height="5" caption="The end"/>
            </band>
          </dorvik-report>)",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         // With no records to step through, the detail band still prints once, between the title
         // and the summary.
         EXPECT_EQ(pages[0].Text(), "Title\nOnce\nThe end\n");
       }},
  };

  RunCases(cases);
}

// Accounts by city, each city's accounts grouped by whether they are active (the inner group
// starting a page), on pages of `room` mm below a title of `title` mm: 6 mm for every band.
std::string NewPageInsideCities(bool keep_cities, int room, int title) {
  return R"x(<dorvik-report version="2" pipeline="Accounts">
      <page paper="custom" width="100" height=")x" +
         std::to_string(room + 10) + R"x(" margin-left="5" margin-top="5" margin-right="5"
            margin-bottom="5"/>
      <band kind="title" name="bndTitle" height=")x" +
         std::to_string(title) + R"x(">
        <label name="lblTitle" width="40" height="5" caption="Title"/>
      </band>
      <group name="grpCity" break-field="City" keep-together=")x" +
         (keep_cities ? "true" : "false") + R"x(">
        <band kind="group-header" name="bndCity" height="6">
          <datatext name="txtCity" width="40" height="5" field="City"/>
        </band>
        <band kind="group-footer" name="bndCityEnd" height="6">
          <label name="lblCityEnd" width="40" height="5" caption="End of city"/>
        </band>
      </group>
      <group name="grpActive" break-field="Active" new-page="true">
        <band kind="group-header" name="bndActive" height="6">
          <datatext name="txtActive" width="40" height="5" field="Active"/>
        </band>
      </group>
      <band kind="detail" name="bndDetail" height="6">
        <datatext name="txtName" width="60" height="5" field="AccountName"/>
      </band>
    </dorvik-report>)x";
}

// A group is seen to end only when the following record differs, by which time the data has moved
// on. These cases check that a footer still shows its own group's last record, whether the value
// is read by an item, an expression, a merge field or a handler.
TEST_F(ReportPagesTest, GroupBandsPrintOverTheirOwnGroupsRecords) {
  using Texts = std::vector<std::string>;
  const std::vector<PagesCase> cases = {
      {"a footer over its group's last record, a header over its first, whatever reads the "
       "record",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <page paper="a4"/>
            <group name="grpCity" break-field="City">
              <band kind="group-header" name="bndCity" height="6">
                <datatext name="txtFirst" width="60" height="5" field="AccountName"/>
                <label name="lblHeaderSeen" left="70" width="60" height="5"/>
              </band>
              <band kind="group-footer" name="bndCityEnd" height="32">
                <datatext name="txtCity" width="40" height="5" field="City"/>
                <datatext name="txtLast" left="50" width="60" height="5" field="AccountName"/>
                <label name="lblFooterSeen" left="120" width="60" height="5"/>
                <calc name="calLast" top="6" width="60" height="5"
                      expression="AccountNo + ' of ' + City"/>
                <calc name="calStaff" left="70" top="6" width="30" height="5"
                      expression="Sum(Staff) + Staff"/>
                <label name="lblPointed" left="120" top="6" width="60" height="5"/>
                <datamemo name="dbmNotes" top="12" width="80" height="5" field="Notes"/>
                <richtext name="rtfLast" left="90" top="12" width="80" height="5"
                          mail-merge="true">Last: &lt;AccountName&gt;</richtext>
                <databarcode name="dbbNo" top="18" width="40" height="12" field="AccountNo"/>
              </band>
            </group>
            <group name="grpActive" break-field="Active">
              <band kind="group-footer" name="bndActiveEnd" height="6">
                <datatext name="txtActiveLast" width="60" height="5" field="AccountName"/>
              </band>
            </group>
            <band kind="detail" name="bndDetail" height="6">
              <datatext name="txtName" width="60" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)x",
       [](TReport& report, TMemoryDataSet& accounts) {
         // The handlers below capture this lambda by copy, because it is local to `prepare` and
         // gone before the report runs. The report and dataset it refers to belong to the fixture
         // and outlive the run.
         auto show_name = [&report, &accounts](const char* label) {
           report.Find<TReportLabel>(label)->Caption =
               accounts.FieldByName("AccountName").AsString();
         };
         report.SetBeforePrint("bndCity", [=](TReportBand&) { show_name("lblHeaderSeen"); });
         report.SetBeforePrint("bndCityEnd", [=](TReportBand&) { show_name("lblFooterSeen"); });
         // No band handler fills lblPointed, so its text shows the record for which the position
         // event last fired. The expected texts need that event to report the group's last record
         // before the footer is drawn.
         report.FindPipeline("Accounts")->OnRecordPositionChange = [=] { show_name("lblPointed"); };
       },
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         const Texts firsts = {"Acme Ltd", "Cobalt plc", "Eagle Print"};
         // York has a single account, so Eagle Print is both the first and the last of its group.
         const Texts lasts = {"Brook & Sons", "Delta Foods", "Eagle Print"};
         EXPECT_EQ(TextsOf(pages, "txtFirst"), firsts);
         EXPECT_EQ(TextsOf(pages, "lblHeaderSeen"), firsts);
         EXPECT_EQ(TextsOf(pages, "txtCity"), (Texts{"Bristol", "Leeds", "York"}));
         EXPECT_EQ(TextsOf(pages, "txtLast"), lasts);
         EXPECT_EQ(TextsOf(pages, "lblFooterSeen"), lasts);
         EXPECT_EQ(TextsOf(pages, "lblPointed"), lasts);
         EXPECT_EQ(TextsOf(pages, "calLast"),
                   (Texts{"A2 of Bristol", "A4 of Leeds", "A5 of York"}));
         // The group's staff and its last account's: 10 + 4 + 4, 25 + 7 + 7, 3 + 3.
         EXPECT_EQ(TextsOf(pages, "calStaff"), (Texts{"18", "39", "6"}));
         EXPECT_EQ(
             TextsOf(pages, "dbmNotes"),
             (Texts{"Notes of Brook & Sons", "Notes of Delta Foods", "Notes of Eagle Print"}));
         EXPECT_EQ(TextsOf(pages, "rtfLast"),
                   (Texts{"Last: Brook & Sons", "Last: Delta Foods", "Last: Eagle Print"}));
         EXPECT_EQ(TextsOf(pages, "dbbNo"), (Texts{"A2", "A4", "A5"}));
         // Active, inactive | active | inactive: the inner group ends with the outer one too.
         EXPECT_EQ(TextsOf(pages, "txtActiveLast"),
                   (Texts{"Acme Ltd", "Brook & Sons", "Delta Foods", "Eagle Print"}));
       }},
      {"a sub-report's footer over a detail pipeline, whose records end before its dataset's",
       R"x(<dorvik-report version="1" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="12">
              <datatext name="txtName" width="60" height="5" field="AccountName"/>
              <subreport name="subContacts" left="10" top="6" width="120" height="5"
                         pipeline="Contacts">
                <group name="grpAccount" break-field="AccountNo">
                  <band kind="group-header" name="bndAccount" height="5">
                    <datatext name="txtFirstSurname" width="40" height="5" field="Surname"/>
                  </band>
                  <band kind="group-footer" name="bndAccountEnd" height="5">
                    <datatext name="txtLastSurname" width="40" height="5" field="Surname"/>
                  </band>
                </group>
                <band kind="detail" name="bndContact" height="5">
                  <datatext name="txtFirstName" width="40" height="5" field="FirstName"/>
                </band>
              </subreport>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, TMemoryDataSet&) {
         ASSERT_EQ(pages.size(), 1u);
         // Three group headers for five accounts: an account without contacts opens no group. Dora
         // Dale is her account's only contact and so appears in both the header and the footer.
         EXPECT_EQ(TextsOf(pages, "txtFirstSurname"), (Texts{"Archer", "Cole", "Dale"}));
         // The footer must stop at the last contact of its own account. Ash closes Acme Ltd even
         // though the dataset goes on with the contacts of other accounts.
         EXPECT_EQ(TextsOf(pages, "txtLastSurname"), (Texts{"Ash", "Cross", "Dale"}));
       }},
  };
  RunCases(cases);
}

TEST_F(ReportPagesTest, ANewPageGroupStartsAPageInsideAGroupKeptTogether) {
  // Only a change of Active starts a page here. When Bristol ends, its footer and the Leeds header
  // still go on page 2, and Cobalt plc, being active, then opens page 3 without its city's header
  // above it.
  const std::vector<std::string> apart = {
      "Title\nBristol\nTrue\nAcme Ltd\n", "False\nBrook & Sons\nEnd of city\nLeeds\n",
      "True\nCobalt plc\nDelta Foods\nEnd of city\nYork\n", "False\nEagle Print\nEnd of city\n"};
  auto expect_pages = [](std::vector<std::string> texts) {
    // The texts are copied into the returned lambda, as it is called from RunCases long after
    // expect_pages has returned.
    return [texts](const Pages& pages, TMemoryDataSet&) { EXPECT_EQ(PageTexts(pages), texts); };
  };
  // With 200 mm of room a whole city fits, Bristol needing six bands of 6 mm, so only the new-page
  // group can cause breaks and keeping cities together must not prevent them. With 40 mm, the
  // title's 24 mm and Bristol's first 18 mm make 42 mm, which is too much; the next page needs
  // just 18 mm plus 6 mm for the Leeds header.
  const std::vector<PagesCase> cases = {
      {"the cities not kept together", NewPageInsideCities(false, 200, 6), nullptr,
       expect_pages(apart)},
      {"the cities kept together break where they did not", NewPageInsideCities(true, 200, 6),
       nullptr, expect_pages(apart)},
      // 40 mm of room: the 18 mm of Bristol before its inactive accounts do not fit under the
      // 24 mm title and move whole; Leeds's header fits with the inactive Bristol accounts.
      {"each part of a city kept together", NewPageInsideCities(true, 40, 24), nullptr,
       expect_pages({"Title\n", "Bristol\nTrue\nAcme Ltd\n",
                     "False\nBrook & Sons\nEnd of city\nLeeds\n",
                     "True\nCobalt plc\nDelta Foods\nEnd of city\nYork\n",
                     "False\nEagle Print\nEnd of city\n"})},
  };
  RunCases(cases);
}

TEST_F(ReportPagesTest, BandsTallerThanTheRoomLeftMoveWholeToTheNextPage) {
  const Pages& pages = Run(R"(<dorvik-report version="1" pipeline="Accounts">
      <page paper="custom" width="100" height="50" margin-left="5" margin-top="5"
            margin-right="5" margin-bottom="5"/>
      <band kind="detail" name="bndDetail" height="15">
        <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
        <datatext name="txtCity" left="0" top="8" width="80" height="5" field="City"/>
      </band>
    </dorvik-report>)");
  // 40 mm of room takes two 15 mm bands; the third never splits between its two lines.
  ASSERT_EQ(pages.size(), 3u);
  // Two bands use 30 mm and leave 10 mm. The third account's name, from 0 to 5 mm, would still fit
  // there but its city, from 8 to 13 mm, would not, so the whole band moves. Five accounts then
  // take 2 + 2 + 1 bands on three pages.
  EXPECT_EQ(pages[0].Text(), "Acme Ltd\nBristol\nBrook & Sons\nBristol\n");
  EXPECT_NEAR(pages[1].FindText("Cobalt plc")->rect.top, 5, 1e-6);
}

TEST_F(ReportPagesTest, ABandThatGrewToTheFootLeavesNoEmptyPageBehind) {
  // The memo's second line makes the 38 mm band taller than the 40 mm of room; its lines fit,
  // only its empty foot runs over, and the empty summary after it needs no page of its own.
  report_.FindPipeline("Accounts")->CurrentRecordOnly = true;
  // The line break inside the raw string is the memo's own line break. "Second" therefore stands
  // at the start of its line, since any indent before it would become part of the memo's text.
  const Pages& pages = Run(R"(<dorvik-report version="1" pipeline="Accounts">
      <page paper="custom" width="100" height="50" margin-left="5" margin-top="5"
            margin-right="5" margin-bottom="5"/>
      <band kind="detail" name="bndDetail" height="38">
        <memo name="memLetter" left="0" top="0" width="80" height="5" stretch="true">First
Second</memo>
      </band>
      <band kind="summary" name="bndSummary" height="0"/>
    </dorvik-report>)");
  ASSERT_EQ(pages.size(), 1u) << pages.back().Text();
  EXPECT_EQ(pages[0].Text(), "First\nSecond\n");
}

TEST_F(ReportPagesTest, HandlersRunOncePerRecordAndPage) {
  int details = 0;
  int headers = 0;
  report_.SetBeforePrint("bndDetail", [&details](TReportBand&) { ++details; });
  // The name is written in another case than in the template, so the count also shows that
  // handlers are matched to bands without regard to case.
  report_.SetBeforePrint("BNDHEADER", [&headers](TReportBand&) { ++headers; });
  // The bands have no items and the group has no bands, yet the handlers still run and the group
  // still starts a page at each new city.
  const Pages& pages = Run(R"(<dorvik-report version="1" pipeline="Accounts">
      <band kind="page-header" name="bndHeader" height="5"/>
      <group name="grpCity" break-field="City" new-page="true"/>
      <band kind="detail" name="bndDetail" height="5"/>
    </dorvik-report>)");
  EXPECT_EQ(pages.size(), 3u);
  // One call per record and one per page. A handler may change data or count things, as here, so a
  // run that called it once to measure and again to draw would double its effects.
  EXPECT_EQ(details, 5);
  EXPECT_EQ(headers, 3);
}

TEST_F(ReportPagesTest, ItemsSetInCodeBeforePrintingPrintAsSet) {
  // A report built in code, as a window's built-in layout is, and changed by its handler.
  report_.Body().Pipeline = "Accounts";
  // Limits the run to one record, so the handler runs for Acme Ltd alone and the report stays on
  // one page.
  report_.FindPipeline("Accounts")->CurrentRecordOnly = true;
  TReportBand& detail = report_.AddBand(TBandKind::kDetail, "ppDetailBand1", 40);
  detail.Add<TReportMemo>("ConMailMergeMemo", {0, 0, 80, 20}).Stretch = true;
  report_.SetBeforePrint("ppDetailBand1", [this](TReportBand& band) {
    auto* memo = report_.Find<TReportMemo>("conmailmergememo");
    // On failure this returns from the handler, not from the test, and it keeps the lines below
    // from using a null pointer.
    ASSERT_NE(memo, nullptr);
    memo->Lines = {accounts_.FieldByName("AccountName").AsString(), "", "Dear Ann"};
    // Bounds are relative to the band, so the page margin is added to them: 6.35 + 10 down and
    // 6.35 + 20 across. Changes made here must take effect for the band about to print.
    memo->Bounds.top = 10;
    memo->Bounds.left = 20;
    band.Visible = true;
  });
  // Called directly because the report is already built in code and there is no template to load.
  const Pages& pages = report_.PreparePages();
  ASSERT_EQ(pages.size(), 1u);
  // An empty memo line gives no entry in Text(); it shows only in the distance between its
  // neighbours.
  EXPECT_EQ(pages[0].Text(), "Acme Ltd\nDear Ann\n");
  EXPECT_NEAR(pages[0].FindText("Acme Ltd")->rect.top, 6.35 + 10, 1e-6);
  EXPECT_NEAR(pages[0].FindText("Acme Ltd")->rect.left, 6.35 + 20, 1e-6);
  // The empty line keeps its room: "Dear Ann" is two lines below.
  const TDrawnElement* first = pages[0].FindText("Acme Ltd");
  EXPECT_NEAR(pages[0].FindText("Dear Ann")->rect.top - first->rect.top, 2 * first->rect.height,
              1e-6);
}

TEST_F(ReportPagesTest, AMissingPipelineStopsTheRunWithItsName) {
  report_.Body().Pipeline = "Nowhere";
  report_.AddBand(TBandKind::kDetail, "bndDetail", 5);
  // Naming a pipeline that doesn't exist raises nothing until the pages are prepared. The catch
  // block is there to compare the message, which must contain the wrong name; FAIL covers a run
  // that ends without an error.
  try {
    report_.PreparePages();
    FAIL() << "no error";
  } catch (const EReportError& error) {
    EXPECT_EQ(error.Message(), "The report has no pipeline named 'Nowhere'");
  }
}

TEST_F(ReportPagesTest, RichTextPrintsItsFormats) {
  // RTF gives font sizes in half points, so \fs20 is 10 points and \fs28 is 14. A single space
  // after a control word only ends it, and therefore the two spaces after \b0 stand for one
  // printed space.
  report_.AddBand(TBandKind::kTitle, "bndTitle", 20)
      .Add<TReportRichText>("rtfLetter", {0, 0, 150, 20})
      .RichText = R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}})"
                  R"(\f0\fs20 Plain \b bold\b0  \i\f1\fs28 large italic\i0\par\qr Right\par})";
  const std::vector<TDrawnPage>& pages = report_.PreparePages();
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<const TDrawnElement*> runs = pages[0].ElementsOf("rtfLetter");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0]->text, "Plain");
  EXPECT_FALSE(runs[0]->font.bold);
  EXPECT_EQ(runs[0]->font.size, 10);
  EXPECT_EQ(runs[1]->text, "bold");
  EXPECT_TRUE(runs[1]->font.bold);
  // The space between two runs is in neither run's text, so it must appear as a gap between their
  // rectangles.
  EXPECT_GT(runs[1]->rect.left, runs[0]->rect.Right());
  EXPECT_EQ(runs[2]->text, "large italic");
  EXPECT_TRUE(runs[2]->font.italic);
  EXPECT_EQ(runs[2]->font.size, 14);
  EXPECT_EQ(runs[2]->font.family, "Times New Roman");
  // The first line's runs share its baseline; the right-aligned line ends at the item's right.
  EXPECT_NEAR(runs[0]->rect.top + runs[0]->baseline, runs[2]->rect.top + runs[2]->baseline, 1e-6);
  EXPECT_EQ(runs[3]->text, "Right");
  // The tolerance is half a millimetre here, wider than the one used for the places of plain
  // labels.
  EXPECT_NEAR(runs[3]->rect.Right(), 6.35 + 150, 0.5);
}

}  // namespace
}  // namespace dorvik::report_tests
