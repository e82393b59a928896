// The whole client over the demo's program folder (dorvik-setup --personal --sample-data), as a
// user walks it: every module shows the demo's rows, the Search Engine its categories, the
// report explorer a report whose data the dictionary gives; a maximised session comes back with
// its module windows whole; a module opened over a maximised one takes the whole area.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>

#include "client/accounts/reports/frm_rep_cur_account.h"
#include "client/app/register_windows.h"
#include "client/core/data/navigation.h"
#include "client/core/testing/main_window_fixture.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_explorer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/window_placement.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

// The tests share this fixture: Start brings up the program over a demo folder, and the helpers
// then find windows, grids and frames by their class and component names, so a test can drive most
// modules without including their headers.
class DemoWalk : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterAllWindows();
  }

  // The demo as `make demo` starts it: the personal folder with its sample data, the user the
  // folder knows, the main window shown.
  TfrmStartScreen& Start() {
    // The order matters: the folder and the server come first, then the settings, and the data
    // module after them, so that it finds its data and both values when it starts.
    MakeFolder(true, true);
    InstallServer();
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
    // The outstanding actions at start: the demo user has some.
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    MakeDataModule().DataModuleCreate();
    // The mrOk answer covers the start-up alone. With the default cleared, a test has to arm a
    // handler for the dialogs it expects.
    driver_->SetDefaultModalHandler(nullptr);
    dm_->SuspendTimers();
    dm_->InstallStartScreenServices();
    TfrmStartScreen& window = MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
    return window;
  }

  // `account` counts from 1: 1 reads kSampleAccountNames[0]. 0 would read before the array, so
  // callers skip it. The number is looked up on the server by name, and an empty string means no
  // such account was found.
  std::string AccountNo(int account) {
    const std::vector<std::string> rows =
        ServerRows(&dm_->Connection().RelayClientSocket2,
                   "select AccountNo from Accounts where AccountName = " +
                       QuotedStr(std::string(setup::kSampleAccountNames[account - 1])));
    return rows.empty() ? std::string() : rows.front();
  }
  // The account a user picks before opening a module, with its contacts.
  void GoToAccount(int account) {
    const std::string account_no = AccountNo(account);
    dm_->Navigation().GotoAccount(account_no);
    dm_->Navigation().OpenContactsOfAccount(account_no);
  }

  // Takes the first visible form of exactly this class name. A form that exists but is hidden does
  // not count, so null means the module did not come up on screen.
  static TForm* Shown(const std::string& class_name) {
    for (TForm* form : Application().Forms()) {
      if (FormClassName(*form) == class_name && form->Visible()) return form;
    }
    return nullptr;
  }
  // -1 stands for a grid that is not there and 0 for one without rows, so a failed count tells the
  // two apart.
  static int GridRows(TForm& form, const char* grid) {
    auto* found = form.FindComponent<TDBGrid>(grid);
    return found != nullptr ? found->model()->rowCount() : -1;
  }
  // An MDI child's frame is its parent widget. A form with another kind of parent gives null, and
  // the tests dereference the result at once, so pass MDI children alone.
  static QMdiSubWindow* Frame(TForm& form) {
    return qobject_cast<QMdiSubWindow*>(form.parentWidget());
  }
};

// Opens the modules of the table one after another, counts their rows and closes them again, then
// looks at the accounts, the diary, the In Tray and the mail merge, which need steps of their own.
TEST_F(DemoWalk, EveryModuleShowsTheDemosRows) {
  TfrmStartScreen& window = Start();
  struct Module {
    const char* name;
    // A pointer to member, so the table can name an action without a window; the loop binds it to
    // the window. It is null where `open` does the opening.
    TAction* TfrmStartScreen::*action;
    const char* window_class;
    int account;  // the account chosen first (0: none)
    std::function<int(TForm&)> rows;
    // How the window opens when not by its action: as the account window's link opens it.
    std::function<void()> open = {};
  };
  // A module window's list, on its Summary page when it has one, as the user looks at it.
  auto grid = [](const char* name) {
    // The page is turned when the grid lies on the Summary page. A missing grid is nobody's
    // descendant, so the page stays and GridRows answers -1.
    return [name](TForm& form) {
      auto* pages = form.FindComponent<QTabWidget>("BasePgeCtrl");
      auto* summary = form.FindComponent<QWidget>("BaseTsSummary");
      if (pages != nullptr && summary != nullptr &&
          summary->isAncestorOf(form.FindComponent<QWidget>(name))) {
        pages->setCurrentWidget(summary);
        TApplication::ProcessMessages();
      }
      return GridRows(form, name);
    };
  };
  auto tab = [](const char* tab_name, const char* grid_name) {
    // The page is brought to the front and events run before the count, so work tied to the page
    // change is done by then.
    return [tab_name, grid_name](TForm& form) {
      auto* tabs = form.FindComponent<QTabWidget>("PageControl1");
      if (tabs == nullptr) return -1;
      tabs->setCurrentWidget(form.FindComponent<QWidget>(tab_name));
      TApplication::ProcessMessages();
      return GridRows(form, grid_name);
    };
  };
  const Module modules[] = {
      {"Contacts", &TfrmStartScreen::actShowContacts, "TfrmContacts", 1, grid("DbiMainGrid")},
      {"Pending", &TfrmStartScreen::actShowToDoPending, "TfrmToDoPending2", 0,
       grid("GrdToDoPending")},
      {"Small Projects", &TfrmStartScreen::actShowSmallProjects, "TfrmSmallProjects", 1,
       grid("DbiMainGrid")},
      {"Projects", &TfrmStartScreen::actShowProjects, "TfrmProjectsMainForm2",
       setup::kSampleProjects[0].account, grid("DbiMainGrid")},
      {"Quotations", nullptr, "TfrmQuotations", setup::kSampleQuotationAccount, grid("DbiMainGrid"),
       [this, &window] {
         // Uses the current account, so the loop's GoToAccount has to come first.
         dm_->Navigation().OpenQuotationsOfCurrentAccount();
         window.OpenQuotationForEdit();
       }},
      {"Account History: activity log", &TfrmStartScreen::actShowAccountHistory,
       "TfrmAccountHistory", 1, tab("tsActivityLog", "dbGrdActivityLog")},
      {"Account History: sent e-mails", &TfrmStartScreen::actShowAccountHistory,
       "TfrmAccountHistory", 1, tab("tsEMailHistory", "dbGrdEMailHistory")},
      {"Account History: received e-mails", &TfrmStartScreen::actShowAccountHistory,
       "TfrmAccountHistory", 1, tab("tsReceivedEmails", "dbGrdReceivedEmails")},
      {"Account History: campaigns", &TfrmStartScreen::actShowAccountHistory, "TfrmAccountHistory",
       1, tab("tsCampaigns", "dbGrdCampaigns")},
      {"Visit Report", &TfrmStartScreen::actShowVisitReportScreen, "TfrmVisitReport", 1,
       grid("DbiMainGrid")},
      {"Opportunities", &TfrmStartScreen::actOpportunities, "TfrmOpportunities", 1,
       grid("DbiMainGrid")},
      {"Sales Meeting", &TfrmStartScreen::actShowSalesMeeting, "TfrmSalesMeeting2", 0,
       grid("grdOpportunities")},
      {"Price List", &TfrmStartScreen::actShowProducts, "TfrmProducts", 0, grid("DbiMainGrid")},
      {"Employees", &TfrmStartScreen::actShowEmployees, "TfrmEmployees", 0, grid("DbiMainGrid")},
      {"Currency", &TfrmStartScreen::actShowCurrency, "TfrmCurrency", 0, grid("DbiMainGrid")},
      {"Sales Forecast", &TfrmStartScreen::actShowMainForecast, "TfrmMainForecast", 0,
       [](TForm& form) {
         auto* pages = form.FindComponent<QTabWidget>("BasePgeCtrl");
         pages->setCurrentWidget(form.FindComponent<QWidget>("BaseTsSummary"));
         TApplication::ProcessMessages();
         auto* twelve_months = form.FindComponent<TStringGrid>("forecastgrid1");
         // RowCount includes the heading rows: 6 rows with 1 fixed leave 5 of data, and a grid of
         // headings alone gives 0 and fails.
         return twelve_months->RowCount() - twelve_months->FixedRows();
       }},
  };
  for (const Module& module : modules) {
    SCOPED_TRACE(module.name);
    if (module.account != 0) GoToAccount(module.account);
    // The forecast's list of items past their date: the demo has some.
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    if (module.open) {
      module.open();
    } else {
      (window.*module.action)->Execute();
    }
    TApplication::ProcessMessages();
    TForm* form = Shown(module.window_class);
    ASSERT_NE(form, nullptr);
    EXPECT_GE(module.rows(*form), 1);
    EXPECT_TRUE(form->Close());
    // Runs the deletions posted by deleteLater now, so a closed form is gone before the next
    // round. This matters most for Account History, which is opened four times in a row under one
    // class name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    driver_->SetDefaultModalHandler(nullptr);
  }

  // The accounts: the search lists them.
  window.actOpenAccounts->Execute();
  TForm* accounts = Shown("TfrmAccounts");
  ASSERT_NE(accounts, nullptr);
  accounts->FindComponent<QLineEdit>("txtSearch")->setText("Abbotsford");
  accounts->FindComponent<TButton>("cmdFind")->click();
  EXPECT_EQ(GridRows(*accounts, "DbiMainGrid"), 3);
  // The diary: the demo user's events.
  window.actDiary->Execute();
  TApplication::ProcessMessages();
  EXPECT_GE(dm_->cdsDiary.RecordCount(), 3);
  // The In Tray's project activities: those the demo user is to do.
  window.actShowToDoPending->Execute();
  TApplication::ProcessMessages();
  TForm* tray = Shown("TfrmToDoPending2");
  ASSERT_NE(tray, nullptr);
  auto* tray_pages = tray->FindComponent<QTabWidget>("BasePgeCtrl");
  ASSERT_NE(tray_pages, nullptr);
  tray_pages->setCurrentWidget(tray->FindComponent<QWidget>("tsProjectActivities"));
  TApplication::ProcessMessages();
  // An exact count: an activity that belongs to someone else would raise it and fail the test just
  // as a missing one would.
  EXPECT_EQ(GridRows(*tray, "grdProjectActivities"),
            static_cast<int>(setup::kSampleInTrayActivities.size()));
  // The mail merge's Word templates.
  int templates = -1;
  // The handler is armed before the action because Execute comes back after the dialog has closed.
  // If it never ran, templates would stay -1 and the last check would fail.
  driver_->OnModal([&templates](TForm& form) {
    auto* list = form.FindComponent<QComboBox>("cboTemplateFiles");
    list->showPopup();  // the folder is read as the list drops down
    templates = list->count();
    list->hidePopup();
    form.SetModalResult(mrCancel);
  });
  window.actMailMerge->Execute();
  EXPECT_GE(templates, 1);
}

// The list is compared as a whole, so a category added, dropped or moved fails the test.
TEST_F(DemoWalk, TheSearchEngineOffersItsCategories) {
  TfrmStartScreen& window = Start();
  std::vector<std::string> categories;
  driver_->OnModal([&categories](TForm& form) {
    auto* tables = form.FindComponent<QComboBox>("cboTableNames");
    for (int i = 0; i < tables->count(); ++i) {
      categories.push_back(tables->itemText(i).toStdString());
    }
    form.SetModalResult(mrCancel);
  });
  window.actSearchScreen->Execute();
  EXPECT_EQ(categories,
            (std::vector<std::string>{"Accounts", "Contacts", "Diary", "Quotations", "Forecast",
                                      "Projects", "Price List", "ToDo", "Opportunities"}));
}

// Two modal forms nest here: the explorer's handler opens a report, whose preview a second handler
// reads. What they find is kept in local variables and checked once both are closed.
TEST_F(DemoWalk, TheReportExplorersReportTakesItsRowsFromTheDictionary) {
  TfrmStartScreen& window = Start();
  std::vector<std::string> reports;
  std::vector<TDrawnPage> pages;
  std::string failure;
  driver_->OnModal([&](TForm& form) {
    auto& explorer = dynamic_cast<TReportExplorer&>(form);
    ASSERT_TRUE(explorer.SelectFolder(explorer.FolderIdOf(setup::kSampleReportFolder)));
    reports = explorer.ReportNames();
    driver_->OnModal([&pages](TForm& preview) {
      pages = dynamic_cast<TReportPreview&>(preview).Pages();
      preview.SetModalResult(mrCancel);
    });
    if (!explorer.OpenReport(setup::kSampleReportName)) failure = "not opened";
    explorer.SetModalResult(mrOk);
  });
  window.actReport->Execute();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(reports, std::vector<std::string>{setup::kSampleReportName});
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].ContainsText("Accounts By Region"));
  // A sample account's name on the page shows that data rows were drawn, and not the title alone.
  EXPECT_TRUE(pages[0].ContainsText(std::string(setup::kSampleAccountNames[0])));
}

// Closes the program maximised, then makes a second main window over the same data module and
// settings, and checks that it takes up the layout the first one left.
TEST_F(DemoWalk, AMaximisedSessionComesBackWithItsModuleWindowsWhole) {
  TfrmStartScreen& window = Start();
  // Maximised, the account window widened; then closed.
  window.SetWindowState(wsMaximized);
  TApplication::ProcessMessages();
  TForm* accounts = Shown("TfrmAccounts");
  ASSERT_NE(accounts, nullptr);
  // 60 pixels wider, but capped at the area's width: a frame of 800 in an area of 830 becomes 830.
  // An uncapped width might not fit the area when the restart is checked.
  const QSize widened(
      std::min(Frame(*accounts)->width() + 60, window.MdiArea()->viewport()->width()),
      Frame(*accounts)->height());
  Frame(*accounts)->resize(widened);
  driver_->AnswerMessage(mrYes);
  ASSERT_TRUE(window.Close());
  // Read between the two sessions, so it is the height kept from the first. A missing value counts
  // as 0 and fails the comparison with the least height.
  const int kept_height =
      std::stoi(Setting("WindowPlacement\\frmContacts", "Height").value_or("0"));

  // Started again: the main window maximised, its module windows in the maximised area, each
  // at least as large as its fields need.
  TfrmStartScreen& again = MakeWindow();
  ShowWindow();
  EXPECT_EQ(again.WindowState(), wsMaximized);
  TForm* contacts = Shown("TfrmContacts");
  accounts = Shown("TfrmAccounts");
  ASSERT_NE(contacts, nullptr);
  ASSERT_NE(accounts, nullptr);
  const QSize least = LeastSubWindowSize(*Frame(*contacts));
  EXPECT_GE(kept_height, least.height()) << "kept no smaller than its fields need";
  EXPECT_GE(Frame(*contacts)->height(), least.height());
  EXPECT_GE(Frame(*contacts)->width(), least.width());
  EXPECT_EQ(Frame(*accounts)->width(), widened.width()) << "the width the user gave is kept";
  EXPECT_TRUE(again.MdiArea()->viewport()->rect().contains(Frame(*accounts)->geometry()));
  EXPECT_TRUE(SaveScreenshot(again, "contacts-after-maximised-restart"));
}

// Checks three levels: the new window's state, its frame filling the MDI area, and the form
// filling that frame. The state alone could read maximised while the geometry was wrong.
TEST_F(DemoWalk, AModuleOpenedOverAMaximisedOneTakesTheWholeArea) {
  TfrmStartScreen& window = Start();
  GoToAccount(setup::kSampleProjects[0].account);
  window.actShowProjects->Execute();
  TApplication::ProcessMessages();
  TForm* projects = Shown("TfrmProjectsMainForm2");
  ASSERT_NE(projects, nullptr);
  projects->SetWindowState(wsMaximized);
  TApplication::ProcessMessages();
  window.actShowQuotations->Execute();
  TApplication::ProcessMessages();
  TForm* quotations = Shown("TfrmQuotations");
  ASSERT_NE(quotations, nullptr);
  EXPECT_EQ(quotations->WindowState(), wsMaximized);
  EXPECT_EQ(Frame(*quotations)->geometry(), window.MdiArea()->viewport()->rect());
  EXPECT_EQ(quotations->geometry(), Frame(*quotations)->contentsRect());
  EXPECT_EQ(window.ActiveMDIChild(), quotations);
  EXPECT_TRUE(SaveScreenshot(window, "quotations-over-maximised-projects"));
}

TEST_F(DemoWalk, TheForecastGridShowsItsCompaniesAndTheDesignerItsPage) {
  TfrmStartScreen& window = Start();
  window.SetWindowState(wsMaximized);
  TApplication::ProcessMessages();
  // The forecast's items past their date: the demo has some.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrOk); });
  window.actShowMainForecast->Execute();
  TApplication::ProcessMessages();
  TForm* forecast = Shown("TfrmMainForecast");
  ASSERT_NE(forecast, nullptr);
  forecast->SetWindowState(wsMaximized);
  forecast->FindComponent<QTabWidget>("BasePgeCtrl")
      ->setCurrentWidget(forecast->FindComponent<QWidget>("BaseTsSummary"));
  TApplication::ProcessMessages();
  auto* grid = forecast->FindComponent<TStringGrid>("forecastgrid1");
  ASSERT_NE(grid, nullptr);
  int widest_company = 0;
  // Finds the widest company text below the headings: widths of 80, 120 and 95 give 120, which
  // column 0 must at least match.
  for (int row = grid->FixedRows(); row < grid->RowCount(); ++row) {
    widest_company = std::max(widest_company, grid->TextWidth(grid->Cell(0, row)));
  }
  // Without rows the widest stays 0 and the next check would pass for nothing.
  EXPECT_GT(widest_company, 0);
  EXPECT_GE(grid->columnWidth(0), widest_company) << "every company shows whole";
  EXPECT_GE(grid->columnWidth(1), grid->TextWidth("Product"));
  EXPECT_TRUE(SaveScreenshot(window, "forecast-twelve-month-grid"));

  // The account report's designer, as the account window's Design opens it.
  bool designed = false;
  driver_->OnModal([&designed](TForm& form) {
    auto& designer = dynamic_cast<TReportDesigner&>(form);
    // A set size makes the width comparison below independent of the size the designer opens with:
    // a property grid of 300 asks for a page area above 600.
    designer.resize(1100, 700);
    TApplication::ProcessMessages();
    const auto* page = designer.FindComponent<QScrollArea>("scrCanvas");
    const auto* properties = designer.FindComponent<QTableWidget>("grdProperties");
    EXPECT_GT(page->width(), 2 * properties->width()) << "the page is the main area";
    EXPECT_TRUE(SaveScreenshot(designer, "report-designer"));
    designed = true;
    form.SetModalResult(mrCancel);
  });
  TfrmRepCurAccount report(&window);
  report.ShowDesigner();
  // Shows that the handler ran; without it the checks inside would be skipped unseen.
  EXPECT_TRUE(designed);
}

}  // namespace
}  // namespace dorvik
