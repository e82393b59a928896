// The forecast window over a real local server: the quotations' fixture (a program folder made by
// dorvik-setup with its sample data, the data module's start-up, the main window shown), the
// forecast's windows registered, the fiscal start month and the client's date format set, the
// clock moved to the day a case needs, and rows written into the folder's forecast tables before
// the start; or online against the central server stand-in, its rows written before it starts.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <string>
#include <vector>

#include "client/core/data/connection.h"
#include "client/forecast/forecast/forecast_registry.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/forecast/frm_overdue_forecast_items.h"
#include "client/forecast/plan/frm_main_plan.h"
#include "client/forecast/plan/plan_registry.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "client/forecast/stores/stores_registry.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

// A tracker stand-in with the tracker's four change buttons that records what the forecast
// handed it (and which of the buttons it left enabled) and closes with Cancel.
struct TrackerSpy {
  static constexpr const char* kChangeButtons[] = {"cmdDelete", "cmdUpdateInfo", "cmdUpdateValues",
                                                   "cmdSendToSalesMeeting"};
  int opened = 0;
  std::string forecast_id, current_class;
  int stage = 0;
  std::vector<std::string> enabled_buttons;
  ScopedFormClass registration{"TfrmForecastTracker", [this](QWidget* owner) {
                                 ++opened;
                                 auto* form = new TForm(owner);
                                 form->SetName("frmForecastTracker");
                                 for (const char* name : kChangeButtons) {
                                   NewControl<QPushButton>(form->ClientArea(), name);
                                 }
                                 return form;
                               }};
  void Read(TForm& form) {
    forecast_id = form.property("ItemForecastID").toString().toStdString();
    current_class = form.property("CurrentClass").toString().toStdString();
    stage = form.property("CurrentStage").toInt();
    enabled_buttons.clear();
    for (const char* name : kChangeButtons) {
      auto* button = form.FindComponent<QWidget>(name);
      if (button != nullptr && button->isEnabled()) enabled_buttons.push_back(name);
    }
  }
};

class ForecastWindowTest : public QuotationWindowTest {
 protected:
  void SetUp() override {
    QuotationWindowTest::SetUp();
    RegisterForecastWindows();
    RegisterStoreWindows();
    RegisterPlanWindows();
    saved_format_ = DefaultFormatSettings();
    DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
    DefaultFormatSettings().DateSeparator = '/';
    DefaultFormatSettings().ThousandSeparator = ',';
    DefaultFormatSettings().DecimalSeparator = '.';
  }
  void TearDown() override {
    if (TfrmMainPlan* plan = OpenPlanWindow()) delete plan;
    if (TfrmMainForecast* window = OpenForecastWindow()) delete window;
    DefaultFormatSettings() = saved_format_;
    QuotationWindowTest::TearDown();
  }

  // The personal user "Anna Berg" (whose sample forecast and plan the folder holds) with the
  // fiscal year starting in `month`; the clock then at 10:00 of `today`.
  void StartPersonal(const std::string& month, TDateTime today,
                     const std::function<void()>& prepare = {}) {
    SetSetting("RunningOptions", "FiscalYearStartMonth", month);
    start_day_ = DateOf(today);
    Start("Anna", "Berg", prepare);
    SetToday(today);
  }

  void SetToday(TDateTime today) {
    clock_.reset();
    clock_ = std::make_unique<ScopedClockOverride>(today + EncodeTime(10, 0, 0, 0));
  }

  // The window as the main window's "Sales Forecast" opens it; null when none stays open.
  TfrmMainForecast* OpenForecast() {
    window_->actShowMainForecast->Execute();
    TApplication::ProcessMessages();
    return OpenForecastWindow();
  }

  // After the start offline: a new private store "Sales1" open in the forecast window.
  TfrmMainForecast* OpenPrivateStore() {
    driver_->OnModal([](TForm& form) {
      auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
      choice.rdoPrivate->setChecked(true);
      choice.cmdOK->click();
    });
    driver_->OnModal([](TForm& form) {
      auto& selection = dynamic_cast<TfrmDBSelection&>(form);
      selection.txtDBName->setText("Sales1");
      selection.cmdCreateNew->click();
    });
    return OpenForecast();
  }

  // Online through the connection screen and the login dialog, the user name typed as `typed`,
  // against the central stand-in holding `users`; `before_start` may write the stand-in's rows
  // (CentralTables()) first. The fiscal year starts in `month`. The clock stays the machine's.
  void StartOnline(const std::string& month, const std::vector<CentralUser>& users,
                   const std::string& typed, const std::string& password,
                   const std::function<void()>& before_start = {}) {
    MakeFolder(false, false);
    InstallServer();
    StartCentral(users, false, before_start);
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("StartupOptions", "ShowHelpfullHints", "0");
    SetSetting("RunningOptions", "FiscalYearStartMonth", month);
    InstallRelayLoginDialog();
    AnswerOnlineLogin(typed, password);
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
    ASSERT_TRUE(dm_->IsOnline());
    dm_->SuspendTimers();
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
  }
  std::string CentralTables() const { return CentralFolder() + "Data/Marl/"; }

  // From here on the overdue items' dialog is closed whenever it shows (counted in
  // overdue_closed_); any other modal form the queue does not answer fails the test.
  void CloseOverdueItemsWhenShown() {
    driver_->SetDefaultModalHandler([this](TForm& form) {
      form.SetModalResult(mrCancel);
      if (dynamic_cast<TfrmOverdueForecastItems*>(&form) == nullptr) {
        ADD_FAILURE() << "Unscripted modal form " << form.Name();
        return;
      }
      ++overdue_closed_;
    });
  }
  int overdue_closed_ = 0;

  // Closes the forecast window as the user does and lets it go.
  void CloseForecast(TfrmMainForecast& forecast) {
    QPointer<TfrmMainForecast> window = &forecast;
    forecast.Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
  }

  // A row of a server table of the folder, written before the start.
  struct Row {
    std::vector<std::pair<std::string, Variant>> values;
  };
  // `tables`: another folder's tables (the central stand-in's) in place of the program folder's.
  void AddRows(const std::string& table, const std::vector<Row>& rows,
               const std::string& tables = {}) {
    marl::TMarlTable t;
    t.SetTableName((tables.empty() ? Tables() : tables) + table);
    t.Open();
    for (const Row& row : rows) {
      t.Append();
      for (const auto& [field, value] : row.values) t.FieldByName(field).SetAsVariant(value);
      t.Post();
    }
  }
  // A plan of `year` whose target is `total` pounds.
  void AddPlan(const std::string& owner, int year, int total, const std::string& tables = {}) {
    AddRows("PlanInfo",
            {{{{"PlanInfoID", Variant(owner + "Plan" + std::to_string(year))},
               {"Year", Variant(year)},
               {"AnnualTotal", Variant(Currency::FromInt(total))},
               {"EnteredBy", Variant(owner)}}}},
            tables);
  }
  struct Item {
    std::string id;
    TDateTime date;
    std::string month;
    double net;
    int stage;
    std::string classification;
    std::string project;
    std::string company = "Kestrel Aviation";
  };
  void AddItems(const std::string& owner, const std::vector<Item>& items,
                const std::string& tables = {}) {
    std::vector<Row> rows;
    for (const Item& item : items) {
      Row row{{{"ForecastID", Variant(item.id)},
               {"EnteredBy", Variant(owner)},
               {"Date", Variant::FromDateTime(item.date)},
               {"Month", Variant(item.month)},
               {"Company", Variant(item.company)},
               {"Description", Variant("Laser Printer")},
               {"NetSalesPrice", Variant(Currency::FromDouble(item.net))},
               {"SalesCycle", Variant(item.stage)},
               {"Classification", Variant(item.classification)},
               {"DeletedItem", Variant(false)},
               {"RecordState", Variant("")}}};
      if (!item.project.empty()) row.values.push_back({"ProjectName", Variant(item.project)});
      rows.push_back(std::move(row));
    }
    AddRows("Forecast", rows, tables);
  }

  // Modal forms nobody scripted (the information boxes need no answer).
  std::vector<std::string> UnansweredForms() const {
    std::vector<std::string> forms;
    for (const auto& prompt : driver_->Unanswered()) {
      if (prompt.kind == ScriptedUiDriver::Kind::Modal) forms.push_back(prompt.text);
    }
    return forms;
  }

  // The grid's rows, each its non-empty cells of columns 0 .. 13 as "col:text".
  static std::vector<std::string> GridRows(const TStringGrid& grid) {
    std::vector<std::string> rows;
    for (int row = 0; row < grid.RowCount(); ++row) {
      std::string text;
      for (int col = 0; col <= 13; ++col) {
        if (grid.Cell(col, row).empty()) continue;
        if (!text.empty()) text += " ";
        text += std::to_string(col) + ":" + grid.Cell(col, row);
      }
      rows.push_back(text);
    }
    return rows;
  }

  // The funnel's value labels, in the group's order.
  static std::vector<std::string> FunnelTexts(const TfrmMainForecast& w) {
    std::vector<std::string> texts;
    for (QLabel* label :
         {w.lblSalesTarget, w.lblBkdYTDValue, w.lblBkdYTDPer, w.lblFcstdCommitted, w.lblFCstdUpside,
          w.lblWghtdForecastValue, w.lblBkdAndForcastedValue, w.lblBkdAndForecastedPer,
          w.lblBktdAndWghtdValue, w.lblBktAndWghtdPer, w.lblTargetAmount, w.lblForecastTotal}) {
      texts.push_back(label->text().toStdString());
    }
    return texts;
  }

  FormatSettings saved_format_;
};

}  // namespace dorvik
