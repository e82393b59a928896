// The fiscal period dialog and the about box, offscreen with the scripted UiDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "client/core/shell/frm_about_box.h"
#include "client/core/shell/frm_fiscal_period.h"
#include "client/core/testing/startup_fixture.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// The \r separates the two lines of the message; the text is compared whole, so the separator
// counts too.
constexpr char kNoMonth[] =
    "You have not selected a month from the list\rYou must select a month and press the OK button";

using CoreDialogs = StartUpTest;

TEST_F(CoreDialogs, TheFiscalPeriodDialogStoresTheChosenMonth) {
  // A known value is stored beforehand, so that the check after the cancelled dialog can tell an
  // untouched setting from one that was overwritten or cleared.
  SetSetting("RunningOptions", "FiscalYearStartMonth", "Not Set Yet");
  TfrmFiscalPeriod dialog;
  EXPECT_EQ(dialog.Caption(), "Fiscal Period");
  EXPECT_EQ(dialog.BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(dialog.Label1->text(), "Please Select The Start Month of Your Financial Period");
  ASSERT_EQ(dialog.cboMonth->count(), 12);
  EXPECT_EQ(dialog.cboMonth->itemText(0), "January");
  EXPECT_EQ(dialog.cboMonth->itemText(11), "December");
  EXPECT_FALSE(dialog.cboMonth->isEditable());
  EXPECT_EQ(dialog.cboMonth->currentIndex(), -1) << "nothing chosen at opening";
  EXPECT_EQ(dialog.cmdOK->text(), "OK");

  // OK without a month keeps the dialog open; closing it then gives Cancel and stores nothing.
  driver_->OnModal([](TForm& form) {
    auto& fiscal = dynamic_cast<TfrmFiscalPeriod&>(form);
    fiscal.cmdOK->click();
    EXPECT_EQ(fiscal.ModalResult(), mrNone);
    EXPECT_TRUE(SaveScreenshot(fiscal, "frmFiscalPeriod"));
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  // The driver records the dialog itself as the first prompt and the message as the second. The
  // size is asserted because the checks that follow index the second entry.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, kNoMonth);
  EXPECT_EQ(driver_->Prompts()[1].caption, "Dorvik");
  EXPECT_EQ(driver_->Prompts()[1].icon, TMsgIcon::Information);
  EXPECT_EQ(Setting("RunningOptions", "FiscalYearStartMonth"), "Not Set Yet");

  // With a month chosen OK stores it and closes the dialog.
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& fiscal = dynamic_cast<TfrmFiscalPeriod&>(form);
    fiscal.cboMonth->setCurrentIndex(fiscal.cboMonth->findText("March"));
    fiscal.cmdOK->click();
  });
  // The same dialog object is shown a second time, so the Cancel result of the first run must not
  // carry over into this one.
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(Setting("RunningOptions", "FiscalYearStartMonth"), "March");
  EXPECT_EQ(driver_->Prompts().size(), 1u) << "no message";
}

TEST_F(CoreDialogs, TheAboutBoxShowsTheProductAndOpensTheMakersSite) {
  // A stand-in for the desktop's opener writes down what it was given.
  const std::string bin = Root() + "bin/";
  std::filesystem::create_directories(bin);
  const std::string opened = Root() + "opened";
  // The script writes to a ".part" file and renames it when finished, so the final name appears
  // with complete contents and the wait below can go by its existence. printf adds no newline,
  // which lets the address be compared exactly.
  std::ofstream(bin + "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << opened
                                  << ".part\" && mv \"" << opened << ".part\" \"" << opened
                                  << "\"\n";
  ::chmod((bin + "xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable. A missing PATH becomes an empty string.
  const std::string kept_path = old_path != nullptr ? old_path : "";
  ::setenv("PATH", (bin + ":" + kept_path).c_str(), 1);
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{kept_path};

  TfrmAboutBox about;
  EXPECT_EQ(about.Caption(), "Application Information");
  EXPECT_EQ(about.BorderStyle(), TFormBorderStyle::bsDialog);
  ASSERT_EQ(about.ListBox1->count(), 3);
  EXPECT_EQ(about.ListBox1->item(0)->text(), TfrmAboutBox::kCompanyName);
  EXPECT_EQ(about.ListBox1->item(1)->text(), "Dorvik (Global)");
  EXPECT_EQ(about.ListBox1->item(2)->text(), "Version 2005.01");
  EXPECT_EQ(about.lblWebLink->text(), TfrmAboutBox::kWebAddress);
  EXPECT_EQ(about.lblWebLink->toolTip(), "Link To Website");
  EXPECT_EQ(about.Button1->text(), "Close");
  EXPECT_TRUE(about.Button1->Default());
  EXPECT_TRUE(about.Button1->Cancel());

  driver_->OnModal([&](TForm& form) {
    auto& box = dynamic_cast<TfrmAboutBox&>(form);
    EXPECT_TRUE(SaveScreenshot(box, "frmAboutBox"));
    // The link is underlined while the mouse is over it, bold or not.
    QFont bold = box.lblWebLink->font();
    // The font is made bold first, so the checks show that entering and leaving change the
    // underline alone and do not put back a stored font.
    bold.setBold(true);
    box.lblWebLink->setFont(bold);
    // The events are built by hand and delivered with sendEvent, which returns after the label has
    // handled them, so the font can be checked on the next line.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(box.lblWebLink, &enter);
    EXPECT_TRUE(box.lblWebLink->font().underline());
    EXPECT_TRUE(box.lblWebLink->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box.lblWebLink, &leave);
    EXPECT_FALSE(box.lblWebLink->font().underline());
    EXPECT_TRUE(box.lblWebLink->font().bold());
    const QPointF inside(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, inside, box.lblWebLink->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The button that caused a release is the left one, but the set of buttons still held is empty
    // by then; Qt describes the state after the event.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, box.lblWebLink->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box.lblWebLink, &press);
    QApplication::sendEvent(box.lblWebLink, &release);
    box.Button1->click();
  });
  // Button1 is both the default and the cancel button, yet clicking it ends the dialog with mrOk.
  EXPECT_EQ(about.ShowModal(), mrOk);
  // The opener runs on its own; wait for what it wrote.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait ends after 20 seconds at the latest. If the file never appears, the stream below
  // reads nothing and the comparison fails, so the test does not hang.
  while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(opened);
  std::stringstream target;
  target << in.rdbuf();
  EXPECT_EQ(target.str(), TfrmAboutBox::kWebAddress);
}

TEST_F(CoreDialogs, TheMainWindowsDialogsAreRegisteredByTheirClassNames) {
  RegisterCoreDialogs();
  // The form is created from its class name given as text and without an owner, so the unique_ptr
  // deletes it. The cast shows that the name led to the right class and not just to some form.
  std::unique_ptr<TForm> fiscal(CreateFormOfClass("TfrmFiscalPeriod", nullptr));
  EXPECT_NE(dynamic_cast<TfrmFiscalPeriod*>(fiscal.get()), nullptr);
  EXPECT_EQ(fiscal->Name(), "frmFiscalPeriod");
  std::unique_ptr<TForm> about(CreateFormOfClass("TfrmAboutBox", nullptr));
  EXPECT_NE(dynamic_cast<TfrmAboutBox*>(about.get()), nullptr);
  EXPECT_EQ(about->Name(), "frmAboutBox");
}

}  // namespace
}  // namespace dorvik
