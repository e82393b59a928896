// The quotations window over a real local server: a personal program folder made by dorvik-setup
// with its sample data (the quotations of account 5 among them), the data module's start-up under
// a chosen personal user, the main window shown, and SQL on the server's tables for checking what
// was written.
#pragma once

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/data/navigation.h"
#include "client/core/testing/main_window_fixture.h"
#include "client/sales/products/products_registry.h"
#include "client/sales/quotes/frm_quotations.h"
#include "client/sales/quotes/quotes_registry.h"
#include "client/sales/shared/sales_registry.h"
#include "client/sales/small_projects/small_projects_registry.h"
#include "engine/include/marl/table.h"
#include "platform/os/processes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/settings/reg_ini_file.h"
#include "tools/setup/sample_data.h"

namespace dorvik {

class QuotationWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterSalesWindows();
    RegisterQuoteWindows();
    RegisterProductWindows();
    RegisterSmallProjectWindows();
    RegisterInstallBaseDialogs();
  }
  void TearDown() override {
    // The waits for the servers to end follow the real clock.
    clock_.reset();
    log_on_clock_.reset();
    MainWindowTest::TearDown();
  }

  std::string Tables() const { return Root() + "Data/Marl/"; }

  // Makes the folder, lets `prepare` add rows, starts the data module as the personal user
  // `first` `surname` and shows the main window.
  void Start(const std::string& first = "Ada", const std::string& surname = "Lovelace",
             const std::function<void()>& prepare = {}) {
    MakeFolder(true, true);
    InstallServer();
    if (prepare) prepare();
    driver_->SetDefaultModalHandler([first, surname](TForm& form) {
      if (auto* name = dynamic_cast<TfrmDorvikPersonalUsername*>(&form)) {
        name->txtFirstName->setText(QString::fromStdString(first));
        name->txtSurname->setText(QString::fromStdString(surname));
        name->Button1->click();
        return;
      }
      form.SetModalResult(mrOk);
    });
    // A case of a day of its own has it from before the log-on.
    if (start_day_ != 0) {
      clock_.reset();
      log_on_clock_.reset();
      log_on_clock_ =
          std::make_unique<test_support::ClockFromLogOn>(start_day_ + EncodeTime(10, 0, 0, 0));
    }
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    // The periodic checks follow the real clock: on a slow machine one could open its window in
    // the middle of a case.
    dm_->SuspendTimers();
    // Started: from here on the client's clock stands at 10:00 of the sample data's day (or of
    // the case's own day), so the quotation numbers and stamps a test makes are the same in
    // every run.
    if (log_on_clock_) log_on_clock_->LoggedOn();
    clock_ = std::make_unique<ScopedClockOverride>(Date() + EncodeTime(10, 0, 0, 0));
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
  }

  std::unique_ptr<ScopedClockOverride> clock_;
  // The day a case starts on when it has one of its own (0: the sample data's, today), and the
  // clock that stands on it from before the log-on.
  TDateTime start_day_ = 0;
  std::unique_ptr<test_support::ClockFromLogOn> log_on_clock_;

  // Makes a folder without the personal marker, lets `prepare` add rows, and starts offline from
  // the connection screen as `user_name` (its rights "NoRightsSetup"); the clock then stands at
  // 10:00 of the sample data's day and the main window is shown.
  void StartOffline(const std::string& user_name = "SALES9",
                    const std::function<void()>& prepare = {}) {
    MakeFolder(false, true);
    InstallServer();
    if (prepare) prepare();
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    SetSetting("RunningOptions", "UserName", user_name);
    StartOfflineFromConnectionScreen();
    driver_->SetDefaultModalHandler(nullptr);
    clock_ = std::make_unique<ScopedClockOverride>(Date() + EncodeTime(10, 0, 0, 0));
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
  }

  // Starts the folder's local server before the client does, logging every request it serves;
  // the client then finds it running and uses it. For Start's `prepare`.
  void StartLoggingServer() {
    logging_server_ = std::make_unique<ChildProcess>(
        StartProgram(Root() + "DorvikDbiLocalServer", {"--request-log"}, Root()));
    const int port = std::stoi(Setting("ConnectionSettings", "LocalPortNo").value_or("0"));
    ASSERT_TRUE(WaitUntil([port] { return Listens(port); })) << "the local server listens";
  }

  // Ends the client (the server then ends as it does after its last client) and returns the
  // request log the server saved, its files in the order they were written.
  std::string EndClientAndReadRequestLog() {
    clock_.reset();
    Application().SetMainForm(nullptr);
    window_.reset();
    dm_.reset();
    EXPECT_TRUE(WaitUntil([this] { return !ServerRunning(); }, 20000)) << "the server ended";
    if (logging_server_) {
      EXPECT_EQ(logging_server_->Wait(), 0);
      logging_server_.reset();
    }
    std::vector<std::filesystem::directory_entry> files;
    for (const auto& entry : std::filesystem::directory_iterator(Root() + "Requests")) {
      files.push_back(entry);
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return a.last_write_time() < b.last_write_time();
    });
    std::string log;
    for (const auto& file : files) {
      std::ifstream in(file.path());
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
  }

  std::unique_ptr<ChildProcess> logging_server_;

  // Makes account 5 (the one with sample quotations) the current account with its contacts.
  std::string GoToQuotedAccount() {
    const std::string account_no =
        Rows("select AccountNo from Accounts where AccountName = '" +
             std::string(setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]) + "'")
            .at(0);
    dm_->Navigation().GotoAccount(account_no);
    dm_->Navigation().OpenContactsOfAccount(account_no);
    return account_no;
  }

  // The window the main window's command opened.
  TfrmQuotations& Window() {
    auto* window = dynamic_cast<TfrmQuotations*>(FindFormOfClass("TfrmQuotations"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // A new quotation for the current contact, saved, with the Product Info tab showing.
  TfrmQuotations& SavedQuotationOnProductInfo() {
    window_->NewQuotationForContact();
    TfrmQuotations& window = Window();
    Type(window.txtQuoteRef, "REF-1");
    EXPECT_TRUE(window.SaveRecord());
    window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
    return window;
  }

  // Chooses a product of the price list as the user would and adds it.
  void AddPart(TfrmQuotations& window, const std::string& part_no) {
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant(part_no), 0)) << part_no;
    window.DbGrdAllParts->OnDblClick();
  }

  // Types into a bound box as the user does (the box hands its text to the field when priced).
  static void Type(QLineEdit* box, const std::string& text) {
    box->selectAll();
    QTest::keyClicks(box, QString::fromStdString(text));
  }

  // The number of the sample account `account` (1-based).
  std::string SampleAccountNo(int account) {
    return Rows(std::string("select AccountNo from Accounts where AccountName = ") + "'" +
                std::string(setup::kSampleAccountNames[account - 1]) + "'")
        .at(0);
  }

  // Makes the account current with its contacts, as the account window leaves it.
  std::string GoToAccount(int account) {
    const std::string account_no = SampleAccountNo(account);
    dm_->Navigation().GotoAccount(account_no);
    dm_->Navigation().OpenContactsOfAccount(account_no);
    return account_no;
  }

  // The rows of `sql` run by the local server, each as its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    return ServerRows(dm_->cdsAccounts.Socket(), sql);
  }
  int Count(const std::string& sql) {
    return test_support::ServerCount(dm_->cdsAccounts.Socket(), sql);
  }

  std::vector<std::string> MessageTexts() const {
    return driver_->Texts({ScriptedUiDriver::Kind::MessageBox});
  }
};

}  // namespace dorvik
