// TfrmForecastUpdate ("Update Forecast"): moves the forecast window's current item on: another
// expected month, stage, classification, company or project, each accepted update recorded as
// one history row (forecast_history.h); or deletes the item, or hands it to "Business Lost".
// Made by the tracker with itself as owner, given the three inputs, shown modally and freed; it
// works on the open forecast window's ForecastDataSet and TrackerDataSet. While another user's
// forecast or the consolidated view is shown it only displays the item.
#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <array>
#include <optional>
#include <string>

#include "client/forecast/forecast/forecast_history.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmMainForecast;

class TfrmForecastUpdate : public TForm {
  Q_OBJECT

 public:
  // Requires: the forecast window is open (raises Exception otherwise).
  explicit TfrmForecastUpdate(QWidget* owner);

  // Inputs, set before showing.
  std::string ItemForecastID;
  int CurrentStage = 0;
  char CurrentClass = ' ';

  static constexpr std::array<int, 6> kStages = {0, 20, 45, 55, 75, 100};
  static constexpr std::array<char, 5> kClasses = {'L', 'P', 'U', 'F', 'B'};

  QLabel* lblCurrentMonth = nullptr;  // the item's Month
  QDateEdit* cboMonth = nullptr;      // "Change Month"
  TDBLookupComboBox* cboCompanyName = nullptr;
  QComboBox* cboProjectName = nullptr;
  QGroupBox* grpCurrentStage = nullptr;            // "Current", disabled
  QGroupBox* grpRevisedStage = nullptr;            // "Revised Stage"
  std::array<QRadioButton*, 6> rdoCurrentStage{};  // "0%" .. "100%"
  std::array<QRadioButton*, 6> rdoRevisedStage{};
  QGroupBox* grpCurrentClass = nullptr;            // "Current", disabled
  QGroupBox* grpRevisedClass = nullptr;            // "Revised"
  std::array<QRadioButton*, 5> rdoCurrentClass{};  // "L - Lost" .. "B - Booked"
  std::array<QRadioButton*, 5> rdoRevisedClass{};
  TButton* cmdSalesCycleDetails = nullptr;
  TButton* cmdClassificationDetails = nullptr;
  TButton* cmdDeleteItem = nullptr;
  TButton* cmdBusinessLost = nullptr;
  TButton* cmdCancel = nullptr;  // "Close" while read-only
  TButton* cmdOK = nullptr;

  // True while the dialog only displays the item.
  bool ReadOnly() const { return read_only_; }

  // The inputs shown: current and revised radios, the current month (run when it shows).
  void FormShow();
  // The chosen account's project names as the list; the box keeps its text.
  void FillProjectList();
  // "Jan" .. "Dec", whatever the locale.
  static std::string MonthNameOfDate(TDateTime date);
  // The stage of the selected "Revised Stage" radio, the selected classes; none when no radio is.
  std::optional<int> RevisedStage() const;
  std::optional<char> RevisedClass() const;
  std::optional<char> SelectedCurrentClass() const;
  // The update with revised stage `stage`; true when the dialog closes, false when it stays
  // open (booking ahead refused, or "Business Lost" not completed).
  bool ApplyForecastUpdate(int stage);
  // OK: the update when a revised stage is selected; true when the dialog closes.
  bool cmdOKClick();
  // "Delete Item": asks, then deletes the item with its history row. The dialog closes.
  void cmdDeleteItemClick();
  // "Business Lost": the business lost dialog for the item; true when it ended with OK (the
  // dialog then closes).
  bool cmdBusinessLostClick();
  // The install-base capture of the booked item, this dialog owning its dialogs.
  void CaptureInstallBaseOnUpdate();
  // The stage and class dialogs, for reading only.
  void ShowSalesCycleDetails();
  void ShowClassificationDetails();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupControls();
  TfrmMainForecast& forecast_;
  TDataSource account_list_;
  bool read_only_ = false;
};

}  // namespace dorvik
