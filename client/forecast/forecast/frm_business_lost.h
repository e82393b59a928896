// TfrmBusinessLost ("Business Lost"): why a forecast item was lost (to a competitor, or the
// project killed or delayed), kept as one BusinessLost row; the item is then marked lost
// (class L, LostOnDate) and the loss dated on its history row. TdlgCompPrice ("Competitors
// Price") asks the competitor's price. Made by the update dialog with itself as owner; works on
// the open forecast window's current item and history row, and writes to the data module's
// cdsBusinessLost (public store, personal mode) or to the private store's BusinessLost table.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <array>
#include <string>

#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmMainForecast;

// "Competitors Price": the item's own net price beside a box for the competitor's. The box takes
// digits only, typed or pasted, at most nine, so that its text is always a number.
class TdlgCompPrice : public TForm {
  Q_OBJECT

 public:
  explicit TdlgCompPrice(QWidget* owner = nullptr);

  // Set by the creator: the item's net price as a whole number.
  int OwnPrice = 0;
  // Read after closing: 0 when the price is not known, the box is empty or the dialog was
  // closed without OK; else the box's number.
  int CompetitorPrice = 0;

  QLabel* lblOwnPrice = nullptr;          // under "Net Sales Price"
  QLineEdit* txtCompPrice = nullptr;      // "Net Competitors Price"
  QCheckBox* chkPriceNotKnown = nullptr;  // "Competitors Price Not Known"
  TButton* cmdOK = nullptr;

  void cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfrmBusinessLost : public TForm {
  Q_OBJECT

 public:
  // Requires: the forecast window is open (raises Exception otherwise). A private store's
  // BusinessLost table is opened here (errors pass on).
  explicit TfrmBusinessLost(QWidget* owner);
  ~TfrmBusinessLost() override;

  // Input, set before showing.
  std::string ItemForecastID;

  // cdsBusinessLost, or the private store's table.
  TDataSet* BusinessLostDataSet = nullptr;
  marl::TMarlTable tblBusinessLost;
  TDataSource dsBusinessLost;

  // "Product Information"
  TDBText* lblCompany = nullptr;
  TDBText* lblProject = nullptr;
  TDBText* lblMonth = nullptr;
  TDBText* lblProduct = nullptr;
  TDBText* lblValue = nullptr;
  std::array<QRadioButton*, 6> rdoStage{};  // "Current Sales Cycle Stage", disabled
  // "Reason For Losing To Competitive"
  QComboBox* cboCompetitor = nullptr;  // "Lost To Competitor"
  QCheckBox* chkPrice = nullptr;
  QLabel* lblCompPrice = nullptr;
  TDBCheckBox* chkCompRelationship = nullptr;
  TDBCheckBox* chkCompPolitical = nullptr;
  QCheckBox* chkContractExpDate = nullptr;  // "Select A Contract Expiry Date"
  QDateEdit* dtpContractExpDate = nullptr;
  // "Reason For Project Being Killed / Delayed"
  TDBCheckBox* chkBudget = nullptr;
  TDBCheckBox* chkMarketWindowLost = nullptr;
  TDBCheckBox* chkMarketConditions = nullptr;
  TDBCheckBox* chkPolitical = nullptr;
  TDBCheckBox* chkCompanyFolded = nullptr;
  TDBCheckBox* chkTechnical = nullptr;
  QCheckBox* chkProjectDelayed = nullptr;
  QDateEdit* dtpProjectDelayed = nullptr;
  TButton* cmdUpdate = nullptr;
  TButton* cmdCancel = nullptr;

  // The values of the pick list "pckCompetitorInfo" as the competitor list.
  void FillCompetitorList();
  // The new row of the loss (run when the dialog shows).
  void FormShow();
  // "Price" ticked: the competitor's price asked.
  void chkPriceClick();
  // "Update": the three steps below; true when the dialog closes.
  bool cmdUpdateClick();
  void SaveBusinessLost();
  void MarkItemLost();
  void MarkHistoryLost();
  // "Cancel": the new row given up.
  void cmdCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupControls();
  // The new row given up when the dialog goes without "Update".
  void CancelNewRow();
  TfrmMainForecast& forecast_;
  bool saved_ = false;
};

}  // namespace dorvik
