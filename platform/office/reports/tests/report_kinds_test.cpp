// Calculations, regions, bar codes, charts, data-aware rich text and groups kept together: small
// templates over the accounts dataset and the pages they draw. Bar codes are checked module by
// module against what libzint encodes; charts by the bars painted onto an image.

#include <gtest/gtest.h>
#include <zint.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_barcode_internal.h"
#include "platform/office/reports/report_chart_internal.h"
#include "platform/office/reports/report_expression.h"
#include "platform/office/reports/tests/report_test_support.h"

namespace dorvik::report_tests {
namespace {

using Pages = std::vector<TDrawnPage>;

// The pointers aim into `page.elements`, in the order that vector holds them, so they are good
// only while the page lives and its elements are not changed. `item` must match exactly, case
// included.
std::vector<const TDrawnElement*> Shapes(const TDrawnPage& page, const std::string& item,
                                         TDrawnKind kind) {
  std::vector<const TDrawnElement*> found;
  for (const TDrawnElement& element : page.elements) {
    if (element.item == item && element.kind == kind) found.push_back(&element);
  }
  return found;
}

// ---- Bar codes ----------------------------------------------------------------------------------

struct SymbolDeleter {
  // Owning the symbol through a `unique_ptr` frees it on the early returns too, since a failed
  // ASSERT below leaves the function at once.
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// Every module libzint encodes for `data` against the drawn bars: a set module's centre lies in a
// bar, a clear module's in none. The bars' outer edges give the module's size.
void ExpectModules(const std::vector<const TDrawnElement*>& bars, TBarCodeSymbology symbology,
                   const std::string& data) {
  // A failed ASSERT ends this helper but not its caller, so the checks after the call still run.
  // Without any bars the outer edges below would keep their starting values and give a meaningless
  // module size.
  ASSERT_FALSE(bars.empty()) << data;
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  // The symbology comes from the same helper the reports library offers, given the data as well as
  // the kind, so the reference symbol is of the type the report code would choose for that value.
  symbol->symbology = reports_internal::ZintSymbology(symbology, data);
  symbol->input_mode = UNICODE_MODE;
  // libzint returns warnings as codes below `ZINT_ERROR`, so a symbol encoded with a warning is
  // still compared. The length is passed explicitly, in bytes of UTF-8 rather than in characters.
  ASSERT_LT(ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size())),
            ZINT_ERROR)
      << symbol->errtxt;
  // libzint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1, as 10
  // >> 3 is 1 and 10 & 7 is 2.
  auto set = [&symbol](int row, int column) {
    return ((symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
  };
  // The limits start inside out, so the first set module replaces them all. They frame the set
  // modules only: clear rows or columns at the symbol's edge draw nothing, and counting them would
  // shift the grid against the drawn bars.
  int first_row = symbol->rows, last_row = -1, first_column = symbol->width, last_column = -1;
  for (int row = 0; row < symbol->rows; ++row) {
    for (int column = 0; column < symbol->width; ++column) {
      if (!set(row, column)) continue;
      first_row = std::min(first_row, row);
      last_row = std::max(last_row, row);
      first_column = std::min(first_column, column);
      last_column = std::max(last_column, column);
    }
  }
  // The same framing for the drawn side, in millimetres, again from inside-out starting values.
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const TDrawnElement* bar : bars) {
    left = std::min(left, bar->rect.left);
    right = std::max(right, bar->rect.Right());
    top = std::min(top, bar->rect.top);
    bottom = std::max(bottom, bar->rect.Bottom());
  }
  // Both frames now cover the same modules, so dividing gives the size of one: bars from 10 to 50
  // mm over 80 columns make 0.5 mm modules. As the size is taken from the drawing itself, this
  // check does not notice a symbol drawn at another scale or place; the caller must test the box.
  const double module = (right - left) / (last_column - first_column + 1);
  const double row_height = (bottom - top) / (last_row - first_row + 1);
  int wrong = 0;
  for (int row = first_row; row <= last_row; ++row) {
    // A linear code's guard bars reach lower than the others: its row is read near the top.
    const double y = symbol->rows == 1 ? top + 0.01 : top + (row - first_row + 0.5) * row_height;
    for (int column = first_column; column <= last_column; ++column) {
      // The middle of the module is sampled, half a module away from its edges, so small rounding
      // in the bars' positions cannot change the answer.
      const double x = left + (column - first_column + 0.5) * module;
      // One bar may cover several modules, so the question is whether some rectangle contains the
      // point, not whether a rectangle matches the module one to one.
      const bool drawn = std::any_of(bars.begin(), bars.end(), [x, y](const TDrawnElement* bar) {
        return x > bar->rect.left && x < bar->rect.Right() && y > bar->rect.top &&
               y < bar->rect.Bottom();
      });
      // Mismatches are counted and reported once, as a symbol that is off by one column would
      // otherwise print hundreds of failures.
      if (drawn != set(row, column)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << data << ": modules drawn otherwise than encoded";
  for (const TDrawnElement* bar : bars) EXPECT_EQ(bar->fill, QColor(Qt::black));
}

// `data` goes both into the template and to libzint, while `text` is looked up among the texts
// drawn on the page.
struct SymbologyCase {
  TBarCodeSymbology symbology;
  const char* name;
  const char* data;
  // A human-readable text the code prints under its bars ("" for none).
  const char* text;
};

// EAN-13 is there twice, without and with its check digit. For 978020137962 the weighted sum is 33
// + 3 * 21 = 96, so the digit is 4 and the right half reads 379624. The EAN-8 sum is 60, which
// gives 0 and the text 5670. Code 39 shows its start and stop asterisks. The data is pasted
// unescaped into an XML attribute, so a new entry must not hold a quote, `<` or `&`.
const SymbologyCase kSymbologies[] = {
    {TBarCodeSymbology::kCode39, "code39", "ABC-123", "*ABC-123*"},
    {TBarCodeSymbology::kCode93, "code93", "DORVIK 93", "DORVIK 93"},
    {TBarCodeSymbology::kCode128, "code128", "Dorvik-128 x", "Dorvik-128 x"},
    {TBarCodeSymbology::kEan8, "ean8", "1234567", "5670"},
    {TBarCodeSymbology::kEan13, "ean13", "978020137962", "379624"},
    {TBarCodeSymbology::kEan13, "ean13", "9780201379624", "780201"},
    {TBarCodeSymbology::kUpcA, "upca", "03600029145", "29145"},
    {TBarCodeSymbology::kInterleaved2Of5, "interleaved2of5", "123456", "123456"},
    {TBarCodeSymbology::kQrCode, "qrcode", "https://example.org/dorvik?q=1", ""},
    {TBarCodeSymbology::kDataMatrix, "datamatrix", "Dorvik Data Matrix", ""},
    {TBarCodeSymbology::kPdf417, "pdf417", "Dorvik PDF417", ""},
};

// ---- Charts -------------------------------------------------------------------------------------

// The heights in pixels of the bars painted inside `element`'s box, left to right, on the page
// painted at 8 dots a millimetre onto an image of that resolution (as a printer's page is
// painted at its own).
std::vector<int> BarHeights(const TDrawnPage& page, const TDrawnElement& element) {
  // The scale serves three purposes that must agree: the image's size in pixels, its stated
  // resolution, and the conversion of the element's box from millimetres to pixels. A 120 mm chart
  // is 960 pixels wide.
  constexpr double kDots = 8;
  QImage image(static_cast<int>(page.width * kDots), static_cast<int>(page.height * kDots),
               QImage::Format_RGB32);
  // Qt takes the resolution in dots per metre, so 8 dots a millimetre become 8000.
  image.setDotsPerMeterX(static_cast<int>(kDots * 1000));
  image.setDotsPerMeterY(static_cast<int>(kDots * 1000));
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read, so that all painting on the
    // image is finished by then.
    QPainter painter(&image);
    PaintPage(painter, page, kDots);
  }
  const QColor bar = reports_internal::kChartSeriesColor;
  // Each colour channel may differ by up to 7, which lets slightly blended pixels count as bar
  // while the white ground and clearly different colours do not.
  auto is_bar = [&bar](QRgb pixel) {
    return std::abs(qRed(pixel) - bar.red()) < 8 && std::abs(qGreen(pixel) - bar.green()) < 8 &&
           std::abs(qBlue(pixel) - bar.blue()) < 8;
  };
  // The box is scanned column by column. Neighbouring columns with bar pixels form one bar, whose
  // height is its tallest column, and a column without any closes it: counts of 0, 40, 41, 41, 0,
  // 80 give {41, 80}. Bars therefore need at least one clear column between them, or they are read
  // as one.
  std::vector<int> heights;
  int current = 0;
  const int x0 = static_cast<int>(element.rect.left * kDots);
  const int x1 = static_cast<int>(element.rect.Right() * kDots);
  const int y0 = static_cast<int>(element.rect.top * kDots);
  const int y1 = static_cast<int>(element.rect.Bottom() * kDots);
  for (int x = x0; x <= x1; ++x) {
    int count = 0;
    for (int y = y0; y < y1; ++y) count += is_bar(image.pixel(x, y)) ? 1 : 0;
    if (count > 0) {
      current = std::max(current, count);
    } else if (current > 0) {
      heights.push_back(current);
      current = 0;
    }
  }
  // A bar that reaches the last column scanned has no clear column after it to close it.
  if (current > 0) heights.push_back(current);
  return heights;
}

// Only ratios to the first bar are compared, so the chart's axis scale and size do not matter. The
// first value must not be zero. The tolerance grows with the ratio: for {10, 20, 40} the third bar
// must be 4 times the first, within 0.03 * 4 + 0.02 = 0.14.
void ExpectInProportion(const std::vector<int>& heights, const std::vector<double>& values) {
  // Equal sizes are required before the loop indexes both lists. With a single value this is the
  // whole check, as there is no second bar to compare.
  ASSERT_EQ(heights.size(), values.size());
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(heights[i]) / heights[0], values[i] / values[0],
                0.03 * values[i] / values[0] + 0.02)
        << "bar " << i;
  }
}

// Returns the first picture of that name in page order, or null when no page has one, so callers
// assert on the result before using it.
const TDrawnElement* PictureOf(const Pages& pages, const std::string& item) {
  for (const TDrawnPage& page : pages) {
    for (const TDrawnElement* element : Shapes(page, item, TDrawnKind::kPicture)) return element;
  }
  return nullptr;
}

// Elements are compared by address, not by content, so `element` must point into these same
// `pages`; a copy of it would not be found and would give null.
const TDrawnPage* PageOf(const Pages& pages, const TDrawnElement* element) {
  for (const TDrawnPage& page : pages) {
    for (const TDrawnElement& candidate : page.elements) {
      if (&candidate == element) return &page;
    }
  }
  return nullptr;
}

// ---- The table ----------------------------------------------------------------------------------

// Accounts by city on pages with 40 mm of room, each city kept together: a 6 mm header, a detail
// band of `detail_height` mm a row, and a 6 mm footer holding `footer`.
std::string KeptCities(const std::string& detail_height, const std::string& footer) {
  // Both arguments are pasted in as they are: the height as a number in millimetres, the footer as
  // ready XML. A city with n rows takes 12 + n * `detail_height` mm, so the caller's height
  // decides whether a group fits on a page.
  return R"x(<dorvik-report version="2" pipeline="Accounts">
      <page paper="custom" width="100" height="50" margin-left="5" margin-top="5"
            margin-right="5" margin-bottom="5"/>
      <group name="grpCity" break-field="City" keep-together="true">
        <band kind="group-header" name="bndCity" height="6">
          <datatext name="txtCity" width="40" height="5" field="City"/>
        </band>
        <band kind="group-footer" name="bndCityEnd" height="6">)x" +
         footer + R"x(</band>
      </group>
      <band kind="detail" name="bndDetail" height=")x" +
         detail_height + R"x(">
        <datatext name="txtName" width="60" height="5" field="AccountName"/>
      </band>
    </dorvik-report>)x";
}

// `prepare` may be null; otherwise it runs just before the report to set handlers or change
// records. `check` receives the drawn pages and the error messages gathered during the run.
struct KindsCase {
  std::string name;
  std::string xml;
  std::function<void(TReport&, TMemoryDataSet& accounts)> prepare;
  std::function<void(const Pages&, const std::vector<std::string>& errors)> check;
};

class ReportKindsTest : public ReportFixture {};

TEST_F(ReportKindsTest, TemplatesOfTheNewKindsDrawTheirPages) {
  // The templates use raw strings with the delimiter `x` because attributes such as
  // `expression="count()"` contain a bracket followed by a quote, which would end a plain raw
  // string early.
  std::vector<KindsCase> cases = {
      {"group footers total and count their group, the summary averages and finds the least "
       "and the most, a count starts again at each group",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <page paper="a4"/>
            <group name="grpCity" break-field="City">
              <band kind="group-header" name="bndCity" height="6">
                <datatext name="txtCity" width="40" height="5" field="City"/>
              </band>
              <band kind="group-footer" name="bndCityEnd" height="6">
                <datacalc name="dbcSum" width="40" height="5" field="Balance"/>
                <datacalc name="dbcCount" left="50" width="20" height="5" field="AccountNo"
                          function="count"/>
                <calc name="calStaff" left="80" width="30" height="5"
                      expression="Sum(Staff) * 1.5 + 1" format="0.0"/>
              </band>
            </group>
            <band kind="detail" name="bndDetail" height="6">
              <calc name="calRow" width="10" height="5" expression="count()" reset="group"
                    reset-group="grpCity"/>
              <calc name="calLabel" left="12" width="80" height="5"
                    expression="AccountNo + ': ' + [AccountName]"/>
              <calc name="calRunning" left="100" width="40" height="5"
                    expression="Sum(Accounts.Balance)" reset="never" format="number"/>
            </band>
            <band kind="summary" name="bndSummary" height="12">
              <datacalc name="dbcAverage" width="30" height="5" field="Staff" function="average"
                        format="0.00"/>
              <datacalc name="dbcLeast" left="40" width="30" height="5" field="Staff"
                        function="minimum"/>
              <datacalc name="dbcMost" left="80" width="30" height="5" field="Staff"
                        function="maximum"/>
              <datacalc name="dbcTotal" left="120" width="40" height="5" field="Balance"
                        format="currency"/>
              <calc name="calAll" top="6" width="30" height="5" expression="Count()"/>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>& errors) {
         EXPECT_TRUE(errors.empty());
         using Texts = std::vector<std::string>;
         // The groups add up as 1,200.50 + 300.25, then 50.00 + 1,000.00, then York's single row.
         // `dbcSum` names neither function nor format, so this also fixes the defaults: a sum,
         // printed as money for this field.
         EXPECT_EQ(TextsOf(pages, "dbcSum"), (Texts{"$1,500.75", "$1,050.00", "$2,500.75"}));
         EXPECT_EQ(TextsOf(pages, "dbcCount"), (Texts{"2", "2", "1"}));
         // The arithmetic applies to the finished group total, not to each row: Bristol has 10 + 4
         // staff, so 14 * 1.5 + 1 = 22.0; Leeds has 32, giving 49.0, and York 3, giving 5.5.
         EXPECT_EQ(TextsOf(pages, "calStaff"), (Texts{"22.0", "49.0", "5.5"}));
         // The count includes the row it is printed on and goes back to 1 at the first row of the
         // next city.
         EXPECT_EQ(TextsOf(pages, "calRow"), (Texts{"1", "2", "1", "2", "1"}));
         EXPECT_EQ(TextsOf(pages, "calLabel"),
                   (Texts{"A1: Acme Ltd", "A2: Brook & Sons", "A3: Cobalt plc", "A4: Delta Foods",
                          "A5: Eagle Print"}));
         // With `reset="never"` the sum runs on across the city breaks, so the last row shows the
         // same 5,051.50 as the summary's total.
         EXPECT_EQ(TextsOf(pages, "calRunning"),
                   (Texts{"1,200.50", "1,500.75", "1,550.75", "2,550.75", "5,051.50"}));
         // The average is over rows, not over groups: (10 + 4 + 25 + 7 + 3) / 5 = 9.80.
         EXPECT_EQ(TextsOf(pages, "dbcAverage"), Texts{"9.80"});
         EXPECT_EQ(TextsOf(pages, "dbcLeast"), Texts{"3"});
         EXPECT_EQ(TextsOf(pages, "dbcMost"), Texts{"25"});
         EXPECT_EQ(TextsOf(pages, "dbcTotal"), Texts{"$5,051.50"});
         EXPECT_EQ(TextsOf(pages, "calAll"), Texts{"5"});
         // The footer's total follows its group's last row.
         ASSERT_EQ(pages.size(), 1u);
         // Searching backwards from position 0 can match only at the start, so this is a prefix
         // test. It pins the order of header, rows and footer up to the next city's header.
         EXPECT_EQ(pages[0].Text().rfind("Bristol\n1\nA1: Acme Ltd\n1,200.50\n2\nA2: Brook & "
                                         "Sons\n1,500.75\n$1,500.75\n2\n22.0\nLeeds\n",
                                         0),
                   0u)
             << pages[0].Text();
       }},
      {"a calculation that cannot be computed prints nothing, says why once, and the report "
       "goes on",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="6">
              <calc name="calBad" width="30" height="5" expression="City * 2"/>
              <datatext name="txtName" left="40" width="60" height="5" field="AccountName"/>
            </band>
            <band kind="summary" name="bndSummary" height="6">
              <calc name="calSumText" width="30" height="5" expression="Sum(City)"/>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>& errors) {
         // The expression fails on each of the five rows, yet the error list below holds a single
         // message for it.
         EXPECT_TRUE(TextsOf(pages, "calBad").empty());
         EXPECT_TRUE(TextsOf(pages, "calSumText").empty());
         // The field beside the failing calculation still prints on all five rows.
         EXPECT_EQ(TextsOf(pages, "txtName").size(), 5u);
         // The summary's sum meets the text as the first record is added, before it prints.
         EXPECT_EQ(errors, (std::vector<std::string>{
                               "'calSumText' prints nothing: Sum cannot add up the text 'Bristol'",
                               "'calBad' prints nothing: Texts cannot be used with '*'"}));
       }},
      {"a region its handler hides takes its items away, and the items below move up",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="20">
              <datatext name="txtName" width="60" height="5" field="AccountName"/>
              <label name="lblSide" left="120" top="0" width="30" height="8" caption="Side"/>
              <region name="rgnCity" top="6" width="100" height="8">
                <label name="lblCity" top="1" width="20" height="5" caption="City:"/>
                <datatext name="txtCity" left="22" top="1" width="40" height="5" field="City"/>
              </region>
              <label name="lblBelow" top="15" width="40" height="5" caption="Below"/>
            </band>
          </dorvik-report>)x",
       [](TReport& report, TMemoryDataSet& accounts) {
         // The name is written in capitals while the template says `rgnCity`, so the lookup must
         // ignore case. The handler keeps a reference to the dataset and reads the record it
         // stands on when the region is about to print, which ties visibility to the current row.
         report.SetRegionBeforePrint("RGNCITY", [&accounts](TReportRegion& region) {
           region.Visible = accounts.FieldByName("Active").AsBoolean();
         });
       },
       [](const Pages& pages, const std::vector<std::string>&) {
         ASSERT_EQ(pages.size(), 1u);
         const TDrawnPage& page = pages[0];
         // Three of the five accounts are active. Acme Ltd is and Brook & Sons is not, which is
         // why the first two rows are used below as the shown and the hidden case.
         EXPECT_EQ(TextsOf(pages, "lblCity").size(), 3u);
         EXPECT_EQ(TextsOf(pages, "txtCity"),
                   (std::vector<std::string>{"Bristol", "Leeds", "Leeds"}));
         auto below = page.ElementsOf("lblBelow");
         ASSERT_EQ(below.size(), 5u);
         auto top_of = [&page](const char* name) { return page.FindText(name)->rect.top; };
         // Shown: the label below stays 15 mm under the name; hidden: the region's 8 mm go,
         // save the 2 mm the label beside it still takes (it reaches 8 mm down, the region
         // starts at 6).
         EXPECT_NEAR(below[0]->rect.top - top_of("Acme Ltd"), 15, 1e-6);
         // Of the region's span from 6 to 14 mm, the side label still covers 6 to 8, so 6 mm close
         // up and the label below moves from 15 to 9 mm.
         EXPECT_NEAR(below[1]->rect.top - top_of("Brook & Sons"), 15 - 6, 1e-6);
         EXPECT_NEAR(top_of("Brook & Sons") - top_of("Acme Ltd"), 20, 1e-6);
         // The band shrinks by the same 6 mm as the items move, so the row after a hidden region
         // starts 14 mm down instead of 20.
         EXPECT_NEAR(top_of("Cobalt plc") - top_of("Brook & Sons"), 20 - 6, 1e-6);
         // Items in a region are placed from the region's own corner: 6 mm for the region plus 1
         // mm for the text makes 7.
         EXPECT_NEAR(page.FindText("Leeds")->rect.top - top_of("Cobalt plc"), 7, 1e-6);
       }},
      {"a kept-together group moves whole to the next page",
       KeptCities("6", R"x(<datacalc name="dbcCount" width="20" height="5" field="AccountNo"
                                      function="count"/>)x"),
       nullptr,
       [](const Pages& pages, const std::vector<std::string>&) {
         // 40 mm of room: Bristol takes 24; Leeds (24) goes whole to page 2, York (18) to 3.
         ASSERT_EQ(pages.size(), 3u);
         EXPECT_EQ(PageTexts(pages),
                   (std::vector<std::string>{"Bristol\nAcme Ltd\nBrook & Sons\n2\n",
                                             "Leeds\nCobalt plc\nDelta Foods\n2\n",
                                             "York\nEagle Print\n1\n"}));
         // Positions are measured from the paper's edge, so a group at the very top of the page
         // starts at the 5 mm margin.
         EXPECT_NEAR(pages[1].FindText("Leeds")->rect.top, 5, 1e-6);
       }},
      {"a kept-together group taller than a page still breaks",
       KeptCities("15", R"x(<label name="lblEnd" width="20" height="5" caption="End"/>)x"), nullptr,
       [](const Pages& pages, const std::vector<std::string>&) {
         // Bristol takes 42 mm of a 40 mm page: its footer goes over to page 2.
         EXPECT_EQ(PagesWith(pages, "Acme Ltd"), std::vector<int>{1});
         EXPECT_EQ(PagesWith(pages, "Brook & Sons"), std::vector<int>{1});
         ASSERT_GE(pages.size(), 2u);
         // Leeds also needs 42 mm, more than an empty page offers, so moving it would gain
         // nothing: it starts right below the Bristol footer instead of on a new page.
         EXPECT_EQ(pages[1].Text().rfind("End\nLeeds\n", 0), 0u) << pages[1].Text();
       }},
      {"a kept-together group inside a sub-report moves the sub-report's rows to the next page",
       R"x(<dorvik-report version="2">
            <page paper="custom" width="100" height="50" margin-left="5" margin-top="5"
                  margin-right="5" margin-bottom="5"/>
            <band kind="detail" name="bndDetail" height="30">
              <label name="lblFigures" width="60" height="20" caption="Figures"/>
              <subreport name="subRows" top="22" width="90" height="5" pipeline="Accounts">
                <group name="grpAll" keep-together="true">
                  <band kind="group-header" name="bndTitles" height="5">
                    <label name="lblTitles" width="40" height="5" caption="Titles"/>
                  </band>
                </group>
                <band kind="detail" name="bndRow" height="5">
                  <datatext name="txtName" width="60" height="5" field="AccountName"/>
                </band>
              </subreport>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>&) {
         // The group has no break field and so spans every row: 5 mm of titles and five rows of 5
         // mm make 30. Only 18 of the page's 40 mm are left below the sub-report's top at 22 mm,
         // so the rows move on while the label above them stays.
         ASSERT_EQ(pages.size(), 2u);
         EXPECT_EQ(pages[0].Text(), "Figures\n");
         EXPECT_EQ(pages[1].Text(),
                   "Titles\nAcme Ltd\nBrook & Sons\nCobalt plc\nDelta Foods\nEagle Print\n");
         EXPECT_NEAR(pages[1].FindText("Titles")->rect.top, 5, 1e-6);
       }},
      {"a data-aware rich text prints each row's memo with its fields merged",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="8">
              <datarichtext name="dbrNotes" width="150" height="6" field="Notes"
                            mail-merge="true" stretch="true"/>
            </band>
          </dorvik-report>)x",
       [](TReport&, TMemoryDataSet& accounts) {
         // The first memo mixes known fields with a change of font inside the sentence; the second
         // names a field that does not exist, which the merge must leave as written.
         const char* notes[] = {R"x({\rtf1\ansi Dear \b <AccountName>\b0  of <City>\par})x",
                                R"x({\rtf1\ansi \i Second\i0  note, <Unknown> stays\par})x"};
         // Only the first two records are rewritten, so the later rows keep the notes they had.
         // Each edit is posted before moving on, and the cursor is put back on the first record at
         // the end.
         accounts.First();
         for (const char* note : notes) {
           accounts.Edit();
           accounts.FieldByName("Notes").SetAsString(note);
           accounts.Post();
           accounts.Next();
         }
         accounts.First();
       },
       [](const Pages& pages, const std::vector<std::string>&) {
         ASSERT_EQ(pages.size(), 1u);
         // A memo is drawn as one element for each stretch of equal formatting. The list also
         // holds the later rows' runs, hence at least five rather than exactly five.
         const std::vector<const TDrawnElement*> runs = pages[0].ElementsOf("dbrNotes");
         ASSERT_GE(runs.size(), 5u);
         EXPECT_EQ(runs[0]->text, "Dear");
         EXPECT_EQ(runs[1]->text, "Acme Ltd");
         EXPECT_TRUE(runs[1]->font.bold);
         // In RTF the first space after `\b0` only ends the control word; the second one is text
         // and stays at the front of this run.
         EXPECT_EQ(runs[2]->text, " of Bristol");
         EXPECT_EQ(runs[3]->text, "Second");
         EXPECT_TRUE(runs[3]->font.italic);
         EXPECT_EQ(runs[4]->text, " note, <Unknown> stays");
         // The third row was not edited, so its own memo must still print.
         EXPECT_NE(pages[0].FindText("Notes of Cobalt plc"), nullptr);
         // Control words must be interpreted, never printed as text.
         EXPECT_FALSE(pages[0].ContainsText("rtf1"));
       }},
      {"a chart's bars stand in proportion to their values",
       R"x(<dorvik-report version="2">
            <band kind="title" name="bndTitle" height="80">
              <chart name="chtStatic" width="120" height="70">
                <point label="North" value="10"/>
                <point label="South" value="20"/>
                <point label="East" value="40"/>
              </chart>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>&) {
         const TDrawnElement* chart = PictureOf(pages, "chtStatic");
         ASSERT_NE(chart, nullptr);
         // The template has no page element, so this also fixes the default margins: 6.35 mm, a
         // quarter of an inch, at the left and the top.
         EXPECT_EQ(chart->rect, (TRectMm{6.35, 6.35, 120, 70}));
         ExpectInProportion(BarHeights(pages[0], *chart), {10, 20, 40});
       }},
      {"a data chart charts its group in a group footer and every row in the summary",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <page paper="a4"/>
            <group name="grpCity" break-field="City">
              <band kind="group-header" name="bndCity" height="6">
                <datatext name="txtCity" width="40" height="5" field="City"/>
              </band>
              <band kind="group-footer" name="bndCityEnd" height="42">
                <datachart name="dchCity" width="100" height="40" label-field="AccountName"
                           value-field="Staff"/>
              </band>
            </group>
            <band kind="summary" name="bndSummary" height="62">
              <datachart name="dchAll" width="150" height="60" label-field="AccountName"
                         value-field="Staff"/>
              <datachart name="dchPie" left="155" width="40" height="40" chart-type="pie"
                         label-field="AccountName" value-field="Staff"/>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>&) {
         // One chart is expected for each city's footer, gathered in page order, so index 0 is
         // Bristol, 1 is Leeds and 2 is York.
         std::vector<const TDrawnElement*> groups;
         for (const TDrawnPage& page : pages) {
           for (const TDrawnElement* element : Shapes(page, "dchCity", TDrawnKind::kPicture)) {
             groups.push_back(element);
           }
         }
         ASSERT_EQ(groups.size(), 3u);
         ExpectInProportion(BarHeights(*PageOf(pages, groups[0]), *groups[0]), {10, 4});
         ExpectInProportion(BarHeights(*PageOf(pages, groups[1]), *groups[1]), {25, 7});
         // York has a single account, so there is no ratio to test and only the number of bars is
         // checked.
         EXPECT_EQ(BarHeights(*PageOf(pages, groups[2]), *groups[2]).size(), 1u);
         const TDrawnElement* all = PictureOf(pages, "dchAll");
         ASSERT_NE(all, nullptr);
         // The summary's chart takes all rows in record order, not sorted by value and not limited
         // to the last group.
         ExpectInProportion(BarHeights(*PageOf(pages, all), *all), {10, 4, 25, 7, 3});
         const TDrawnElement* pie = PictureOf(pages, "dchPie");
         ASSERT_NE(pie, nullptr);
         ASSERT_NE(pie->picture, nullptr);
         // A pie has no bars to measure, so the test only asks that its picture has recorded some
         // drawing.
         EXPECT_FALSE(pie->picture->boundingRect().isEmpty());
       }},
      {"data bar codes draw each row's values",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="16">
              <databarcode name="dbbNo" width="40" height="14" field="AccountNo"
                           symbology="code128"/>
              <databarcode name="dbbName" left="50" width="14" height="14" field="AccountName"
                           symbology="qrcode"/>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>& errors) {
         EXPECT_TRUE(errors.empty());
         ASSERT_EQ(pages.size(), 1u);
         // The rectangles of `item` on the row whose band starts at `top`.
         auto row_of = [&pages](const char* item, double top) {
           std::vector<const TDrawnElement*> own;
           for (const TDrawnElement* bar : Shapes(pages[0], item, TDrawnKind::kRectangle)) {
             // The same item is drawn once a row, so the bars are sorted out by height on the
             // page. The small slack keeps a bar that starts exactly at the band's top despite
             // rounding.
             if (bar->rect.top >= top - 1e-6 && bar->rect.top < top + 16) own.push_back(bar);
           }
           return own;
         };
         int row = 0;
         for (const AccountRow& account : AccountRows()) {
           SCOPED_TRACE(account.number);
           // Bands follow one another without gaps from the 6.35 mm top margin, 16 mm each, so the
           // third row starts at 38.35.
           const double top = 6.35 + 16 * row++;
           ExpectModules(row_of("dbbNo", top), TBarCodeSymbology::kCode128, account.number);
           ExpectModules(row_of("dbbName", top), TBarCodeSymbology::kQrCode, account.name);
           EXPECT_NE(pages[0].FindText(account.number), nullptr);
         }
       }},
      {"values a symbology cannot encode draw nothing, say why once each, and the report goes on",
       R"x(<dorvik-report version="2" pipeline="Accounts">
            <band kind="detail" name="bndDetail" height="16">
              <barcode name="bcEan" width="40" height="14" symbology="ean13" data="12AB"/>
              <barcode name="bcEuro" left="45" width="40" height="14" data="5 &#8364;"/>
              <datatext name="txtName" left="90" width="60" height="5" field="AccountName"/>
            </band>
          </dorvik-report>)x",
       nullptr,
       [](const Pages& pages, const std::vector<std::string>& errors) {
         ASSERT_EQ(pages.size(), 1u);
         EXPECT_TRUE(Shapes(pages[0], "bcEan", TDrawnKind::kRectangle).empty());
         EXPECT_TRUE(Shapes(pages[0], "bcEuro", TDrawnKind::kRectangle).empty());
         EXPECT_EQ(TextsOf(pages, "txtName").size(), 5u);
         // Both codes fail on all five rows but are reported once each, in the order they stand in
         // the band.
         ASSERT_EQ(errors.size(), 2u);
         EXPECT_EQ(errors[0],
                   "The bar code 'bcEan' cannot show '12AB': EAN-13 takes 12 digits, or 13 with "
                   "the check digit");
         // Only the start of the message is compared, which leaves the wording of the reason open.
         // The `&#8364;` of the template has to arrive as the euro sign itself.
         EXPECT_EQ(errors[1].rfind("The bar code 'bcEuro' cannot show '5 \u20ac': ", 0), 0u)
             << errors[1];
       }},
  };
  // Each table entry becomes a case of its own, with a title band that prints once. The check
  // copies `symbology` because it runs in the later loop, when this loop's variable is gone.
  for (const SymbologyCase& symbology : kSymbologies) {
    cases.push_back({std::string("the bars of ") + symbology.name + " " + symbology.data +
                         " are the modules libzint encodes",
                     std::string(R"x(<dorvik-report version="2">
            <band kind="title" name="bndTitle" height="40">
              <barcode name="bcCode" left="10" top="2" width="80" height="30" symbology=")x") +
                         symbology.name + R"x(" data=")x" + symbology.data + R"x("/>
            </band>
          </dorvik-report>)x",
                     nullptr,
                     [symbology](const Pages& pages, const std::vector<std::string>& errors) {
                       // The message is evaluated only when the expectation fails, that is when
                       // the list has an entry, so `front()` is never called on an empty list.
                       EXPECT_TRUE(errors.empty()) << errors.front();
                       ASSERT_EQ(pages.size(), 1u);
                       const std::vector<const TDrawnElement*> bars =
                           Shapes(pages[0], "bcCode", TDrawnKind::kRectangle);
                       ExpectModules(bars, symbology.symbology, symbology.data);
                       for (const TDrawnElement* bar : bars) {
                         // The module check works at any scale, so the box is tested here: from 10
                         // to 90 mm across and down to 32 mm, each moved by the 6.35 mm margin.
                         EXPECT_GE(bar->rect.left, 6.35 + 10 - 1e-6);
                         EXPECT_LE(bar->rect.Right(), 6.35 + 90 + 1e-6);
                         EXPECT_LE(bar->rect.Bottom(), 6.35 + 32 + 1e-6);
                       }
                       if (*symbology.text != '\0') {
                         EXPECT_NE(pages[0].FindText(symbology.text), nullptr) << pages[0].Text();
                       } else {
                         // The matrix codes and PDF417 must not print their data as text beside
                         // the symbol.
                         EXPECT_EQ(pages[0].Text(), "");
                       }
                     }});
  }

  // All cases share one report, dataset and error list, so each pass sets up its own start. The
  // loop does not undo what `prepare` did: a case that changes records or adds a handler must not
  // disturb those after it.
  for (const KindsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A previous run or `prepare` may have left the cursor elsewhere. Messages are cleared before
    // `prepare` is called, so a problem it reports counts for its own case.
    accounts_.First();
    errors_.messages.clear();
    if (c.prepare) c.prepare(report_, accounts_);
    const Pages& pages = Run(c.xml);
    c.check(pages, errors_.messages);
  }
}

// Expressions are tested without a report here, over one record, with the reader below supplying
// the fields. `Note` is never set, so it stands for a null value.
TEST(ReportExpression, ReadsFieldsComputesAndRefusesWhatItCannotRead) {
  TMemoryDataSet data;
  data.AddColumn("Name", ftString, 20);
  data.AddColumn("Price", ftCurrency);
  data.AddColumn("Qty", ftInteger);
  data.AddColumn("Due", ftDate);
  data.AddColumn("Note", ftString, 20);
  data.Open();
  data.Append();
  data.FieldByName("Name").SetAsString("Bolt");
  data.FieldByName("Price").SetAsFloat(2.5);
  data.FieldByName("Qty").SetAsInteger(4);
  data.FieldByName("Due").SetAsDateTime(EncodeDate(2024, 3, 5));
  data.Post();
  // An unknown pipeline and an unknown field both give null, which the expression must treat as an
  // empty value and not as an error: `Missing + 1` prints nothing.
  const TFieldReader read = [&data](const TFieldRef& ref) -> const TField* {
    return ref.pipeline.empty() || ref.pipeline == "Items" ? data.FindField(ref.field) : nullptr;
  };
  FormatSettings formats = UsEnglishFormatSettings();
  // Day before month differs from the US default, so the cases prove that the given settings are
  // used: 5 March plus 7 days must print as 12/03/2024.
  formats.ShortDateFormat = "dd/mm/yyyy";
  struct Case {
    const char* expression;
    const char* format;
    const char* expected;  // the text printed, or a part of the error
    bool error;
  };
  // Results keep their kind: money times a number prints as money, and a date minus a date is a
  // plain number. A null makes a product empty but leaves a joined text as it is. Before any
  // record is added, `Sum` is 0 while `Average` has no value. Positions in errors count from 1:
  // `Qty +` has five characters, so the value is missing at 6.
  const Case cases[] = {
      {"Price * Qty", "", "$10.00", false},
      {"Qty * 2 + 1.5", "", "9.5", false},
      {"-(Qty - 10) / 4", "0.00", "1.50", false},
      {"Items.Qty * [Qty]", "", "16", false},
      {"'It''s ' + Name", "", "It's Bolt", false},
      {"Name + Note", "", "Bolt", false},
      {"Note * 2", "", "", false},
      {"Due + 7", "", "12/03/2024", false},
      {"Due + 7 - Due", "", "7", false},
      {"Due", "yyyy", "2024", false},
      {"Missing + 1", "", "", false},
      {"Others.Qty", "", "", false},
      {"1234567.891", "number", "1,234,567.89", false},
      {"Qty", "currency", "$4.00", false},
      {"Sum(Price * Qty)", "", "0", false},
      {"Average(Qty)", "", "", false},
      {"Name * 2", "", "Texts cannot be used with '*'", true},
      {"Name + 1", "", "A number and a text cannot be added", true},
      {"Qty / (Qty - 4)", "", "Division by zero", true},
      {"-Name", "", "A text cannot be negative", true},
      {"Qty +", "", "a value is missing at character 6", true},
      {"(Qty", "", "')' is missing", true},
      {"Sum(Count())", "", "Count cannot be inside another aggregate at character 5", true},
      {"Median(Qty)", "", "there is no function 'Median'", true},
      {"Sum()", "", "Sum needs a value", true},
      {"'open", "", "a text is not closed", true},
      {"Qty ; DELETE FROM Items", "", "unexpected ';' at character 5", true},
      {"[Qty", "", "']' is missing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      // Parsing, evaluating and formatting share one `try`, so a case need not say which of them
      // refuses the expression. Any exception other than `EReportError` is not caught here and
      // fails the test.
      TReportExpression expression = TReportExpression::Parse(c.expression);
      const std::string text = ExprValueText(expression.Evaluate(read), c.format, formats);
      // Reaching this line means nothing was thrown, which is itself the failure when an error was
      // expected.
      EXPECT_FALSE(c.error) << text;
      EXPECT_EQ(text, c.expected);
    } catch (const EReportError& error) {
      EXPECT_TRUE(c.error) << error.Message();
      EXPECT_NE(error.Message().find(c.expected), std::string::npos) << error.Message();
    }
  }
  // The brackets match and the value is valid, so the depth of 200 is the only reason to refuse
  // it. The parser must stop with a report error before such nesting can use up the stack.
  std::string deep(200, '(');
  deep += "1" + std::string(200, ')');
  EXPECT_THROW(TReportExpression::Parse(deep), EReportError);

  // Aggregates add each record they are given and start over when reset.
  TReportExpression mixed = TReportExpression::Parse("Sum(Qty) + Maximum(Name)");
  // Adding the record must succeed, as each aggregate alone is fine with its values. The clash of
  // a number with a text appears only when the two results are added in `Evaluate`.
  mixed.Accumulate(read);
  EXPECT_THROW(mixed.Evaluate(read), EReportError);
  TReportExpression sum = TReportExpression::Parse("Sum(Qty) + Count() * 100");
  // The same record is added twice: the sum is 4 + 4 = 8 and the count 2 * 100 = 200, together
  // 208. After `Reset` both aggregates are back at 0.
  sum.Accumulate(read);
  sum.Accumulate(read);
  EXPECT_EQ(ExprValueText(sum.Evaluate(read), "", formats), "208");
  sum.Reset();
  EXPECT_EQ(ExprValueText(sum.Evaluate(read), "", formats), "0");
  // The least and the most work on texts too, unlike a sum.
  TReportExpression least = TReportExpression::Parse("Minimum(Name)");
  least.Accumulate(read);
  EXPECT_EQ(ExprValueText(least.Evaluate(read), "", formats), "Bolt");
  // References are listed in reading order, those inside an aggregate included. Square brackets
  // are dropped, and a field written without a pipeline has an empty one.
  EXPECT_EQ(TReportExpression::Parse("Items.Qty * Price + Sum([Due])").Fields(),
            (std::vector<TFieldRef>{{"Items", "Qty"}, {"", "Price"}, {"", "Due"}}));
}

}  // namespace
}  // namespace dorvik::report_tests
