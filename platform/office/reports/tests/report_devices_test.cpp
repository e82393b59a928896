// The devices: a PDF file, the printer behind the print dialog, and the preview window with its
// own print and save buttons, each with the handlers a window binds.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_preview.h"
#include "platform/office/reports/tests/report_test_support.h"
#include "platform/ui/button.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::report_tests {
namespace {

// The group breaks on City and starts a new page for each city, so the page count depends on the
// fixture's accounts as well as on this layout. The tests below count on three pages, and on a
// footer that can name the total, as in "Page 3 of 3".
constexpr char kGroupedAccounts[] = R"(<dorvik-report version="1" pipeline="Accounts">
    <page paper="a4"/>
    <band kind="page-footer" name="bndFooter" height="10">
      <sysvar name="varPages" left="0" top="2" width="90" height="5" variable="page-of-pages"/>
    </band>
    <group name="grpCity" break-field="City" new-page="true"/>
    <band kind="detail" name="bndDetail" height="6">
      <datatext name="txtName" left="0" top="0" width="80" height="5" field="AccountName"/>
    </band>
  </dorvik-report>)";

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// header check or as zero pages, not as an exception.
std::string ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Pages in a PDF file: its page objects.
int PdfPages(const std::string& bytes) {
  // The page tree node is typed "/Type /Pages", which begins with the same 11 characters as a page
  // object, so the 12-character comparison drops it. One tree node and three pages give four hits
  // and a count of 3. The search needs this exact spacing and object dictionaries that are not
  // compressed.
  int pages = 0;
  for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
       at = bytes.find("/Type /Page", at + 1)) {
    if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  return pages;
}

class ReportDevicesTest : public ReportFixture {
 protected:
  // The base fixture has to be set up first, since the report and the folder come from it. The
  // folder takes the running test's name, which keeps the output files of different tests apart. A
  // template that fails to load ends the test here, before its body runs.
  void SetUp() override {
    ReportFixture::SetUp();
    folder_ = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(report_.LoadTemplateFromBytes(kGroupedAccounts));
    report_.OnAfterPrint = [this](TReportDevice device) { after_print_.push_back(device); };
    report_.OnCancel = [this] { ++cancels_; };
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  // Devices in the order their OnAfterPrint arrived. Tests compare the whole list, so an extra or
  // misplaced event fails too.
  std::vector<TReportDevice> after_print_;
  int cancels_ = 0;
};

TEST_F(ReportDevicesTest, APdfIsWrittenWithEveryPage) {
  report_.DeviceType = TReportDevice::kPdf;
  report_.PdfFileName = Path("Accounts.pdf");
  report_.Print();
  const std::string pdf = ReadAll(report_.PdfFileName);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It is an ASSERT because the checks after it mean nothing on a file that is not a PDF.
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(PdfPages(pdf), 3);
  // A4 is 210 mm wide: 210 / 25.4 * 72 is about 595.28 points. The text stops at 595, which leaves
  // the decimals and the height open.
  EXPECT_NE(pdf.find("/MediaBox [0 0 595"), std::string::npos);  // A4 in points
  EXPECT_EQ(after_print_, std::vector<TReportDevice>{TReportDevice::kPdf});
}

TEST_F(ReportDevicesTest, BarCodesAndChartsReachThePdfAndThePrinterAsVectors) {
  ScriptedUiDriver driver;
  ASSERT_TRUE(report_.LoadTemplateFromBytes(R"x(<dorvik-report version="2" pipeline="Accounts">
      <band kind="detail" name="bndDetail" height="20">
        <databarcode name="dbbNo" width="40" height="15" field="AccountNo"/>
      </band>
      <band kind="summary" name="bndSummary" height="70">
        <datachart name="dchStaff" width="120" height="60" label-field="AccountName"
                   value-field="Staff"/>
        <barcode name="bcQr" left="130" width="40" height="40" symbology="qrcode" data="Dorvik"/>
      </band>
    </dorvik-report>)x"));
  const std::string printed = Path("printed.pdf");
  // Printing to a file lets the test read back what the printer device drew. The callback holds
  // the path by reference, so the string must live until Print has run.
  driver.AnswerPrint(true, [&printed](TPrintDialog& dialog) {
    dialog.PrintToFile = true;
    dialog.PrintFileName = printed;
  });
  report_.DeviceType = TReportDevice::kPrinter;
  report_.Print();
  report_.DeviceType = TReportDevice::kPdf;
  report_.PdfFileName = Path("vectors.pdf");
  report_.Print();
  for (const std::string& path : {printed, report_.PdfFileName}) {
    SCOPED_TRACE(path);
    const std::string pdf = ReadAll(path);
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf.find("/Subtype /Image"), std::string::npos) << "drawn as a picture";
    // A blank page would also hold no image, so the size floor makes sure that something was
    // drawn.
    EXPECT_GT(pdf.size(), 4000u);
  }
  // A picture item, for comparison, is an image in the file.
  ASSERT_TRUE(report_.LoadTemplateFromBytes(R"x(<dorvik-report version="1">
      <band kind="title" name="bndTitle" height="20">
        <image name="imgLogo" width="20" height="10">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==</image>
      </band>
    </dorvik-report>)x"));
  // The device and file name are still those set above, so this overwrites vectors.pdf. It proves
  // that the searched text does appear when a picture is drawn, without which the check in the
  // loop could pass for the wrong reason.
  report_.Print();
  EXPECT_NE(ReadAll(report_.PdfFileName).find("/Subtype /Image"), std::string::npos);
}

TEST_F(ReportDevicesTest, APdfThatCannotBeWrittenRaisesAndLeavesNoFile) {
  report_.DeviceType = TReportDevice::kPdf;
  // The parent folder does not exist, so the file cannot be created.
  report_.PdfFileName = Path("no such folder/Accounts.pdf");
  EXPECT_THROW(report_.Print(), EReportError);
  EXPECT_FALSE(std::filesystem::exists(report_.PdfFileName));
  EXPECT_TRUE(after_print_.empty());
}

TEST_F(ReportDevicesTest, ThePrinterPrintsWhatThePrintDialogChose) {
  ScriptedUiDriver driver;
  const std::string file = Path("printed.pdf");
  driver.AnswerPrint(true, [&file](TPrintDialog& dialog) {
    // The dialog already knows the page range when it opens, so the pages must be counted before
    // the user is asked.
    EXPECT_EQ(dialog.MinPage, 1);
    EXPECT_EQ(dialog.MaxPage, 3);
    dialog.PrintToFile = true;
    dialog.PrintFileName = file;
    dialog.PrintRange = prPageNums;
    // Both ends are included: pages 2 to 3 of the three make 3 - 2 + 1 = 2 pages in the file.
    dialog.FromPage = 2;
    dialog.ToPage = 3;
  });
  report_.DeviceType = TReportDevice::kPrinter;
  report_.Print();
  EXPECT_EQ(PdfPages(ReadAll(file)), 2);
  EXPECT_EQ(after_print_, std::vector<TReportDevice>{TReportDevice::kPrinter});
  EXPECT_EQ(cancels_, 0);

  // A dismissed dialog raises OnCancel and no exception. The list of finished prints keeps its
  // single entry from the first run.
  driver.AnswerPrint(false);
  report_.Print();
  EXPECT_EQ(cancels_, 1);
  EXPECT_EQ(after_print_.size(), 1u);
}

TEST_F(ReportDevicesTest, ThePreviewShowsThePagesAndPrintsAndSavesThem) {
  ScriptedUiDriver driver;
  TReportPreview* created = nullptr;
  // This runs before the window is shown. The modal handler below compares its form with the
  // pointer kept here, and expects the 150 percent set here to have survived.
  report_.OnPreviewFormCreate = [&created](TReportPreview& preview) {
    created = &preview;
    preview.SetZoomPercent(150);
  };
  const std::string printed = Path("from-preview.pdf");
  const std::string saved = Path("saved.pdf");
  // Both answers are scripted before Print, because the print and save buttons are clicked while
  // the preview is still modal.
  driver.AnswerPrint(true, [&printed](TPrintDialog& dialog) {
    dialog.PrintToFile = true;
    dialog.PrintFileName = printed;
  });
  driver.AnswerFile(true, saved);
  // If the modal handler never ran, its expectations would be skipped in silence; this flag turns
  // that into a failure.
  bool shown = false;
  driver.OnModal([&](TForm& form) {
    auto* preview = dynamic_cast<TReportPreview*>(&form);
    ASSERT_NE(preview, nullptr);
    shown = true;
    EXPECT_EQ(preview->Caption(), "Print Preview");
    EXPECT_EQ(preview, created);
    EXPECT_EQ(preview->ZoomPercent(), 150);
    preview->SetZoomMode(TReportPreview::TZoomMode::kWholePage);
    // Whole-page mode works out its own percentage from the window, so only an upper bound is
    // checked.
    EXPECT_LT(preview->ZoomPercent(), 150);
    preview->SetZoomPercent(100);
    EXPECT_EQ(preview->PageCount(), 3);
    // The window is made before the pages are drawn: its page box counts them all the same.
    EXPECT_EQ(preview->FindComponent<QLabel>("lblPageCount")->text(), QStringLiteral("of 3"));
    EXPECT_EQ(preview->FindComponent<QSpinBox>("spnPage")->maximum(), 3);
    // Pages are indexed from 0 while CurrentPage counts from 1, so index 2 holds the footer of
    // page 3.
    EXPECT_TRUE(preview->Pages()[0].ContainsText("Acme Ltd"));
    EXPECT_TRUE(preview->Pages()[2].ContainsText("Page 3 of 3"));
    // Two steps lead from page 1 to page 3, the last one, where the button must switch itself off.
    preview->FindComponent<TButton>("cmdNext")->Click();
    preview->FindComponent<TButton>("cmdNext")->Click();
    EXPECT_EQ(preview->CurrentPage(), 3);
    EXPECT_FALSE(preview->FindComponent<TButton>("cmdNext")->isEnabled());
    // The page shown is drawn: dark text on the white paper.
    QImage image = preview->RenderCurrentPage();
    bool dark = false;
    // Every second pixel in both directions is enough to hit a letter, and both loops stop at the
    // first gray value below 60 on the scale of 0 to 255.
    for (int y = 0; y < image.height() && !dark; y += 2) {
      for (int x = 0; x < image.width() && !dark; x += 2) dark = qGray(image.pixel(x, y)) < 60;
    }
    EXPECT_TRUE(dark);
    // The order of these clicks fixes the order of events checked at the end: printer, then PDF,
    // with the screen's own event after both.
    preview->FindComponent<TButton>("cmdPrint")->Click();
    preview->FindComponent<TButton>("cmdSaveAsPdf")->Click();
    preview->FindComponent<TButton>("cmdClose")->Click();
  });
  report_.DeviceType = TReportDevice::kScreen;
  report_.Print();
  EXPECT_TRUE(shown);
  EXPECT_EQ(PdfPages(ReadAll(printed)), 3);
  EXPECT_EQ(PdfPages(ReadAll(saved)), 3);
  EXPECT_EQ(after_print_, (std::vector<TReportDevice>{TReportDevice::kPrinter, TReportDevice::kPdf,
                                                      TReportDevice::kScreen}));
}

}  // namespace
}  // namespace dorvik::report_tests
