// The four small dialogs that each ask one detail of a forecast item: its competitors
// ("Competition"), its purchase-order date ("Order Date"), its sales-cycle stage ("Sales Cycle")
// and its classification ("Classification"). The stage and class dialogs show, beside each
// choice, the organisation's own text of the local ForecastText table, whose current row they
// read. Each is made by its caller with the caller as owner, given the item's description and
// part number, shown modally, read after OK and freed.
#pragma once

#include <QCalendarWidget>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <array>
#include <string>

#include "client/core/base/local_picklist.h"
#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

// The local ForecastText table opened under its name when it is closed; an open table is used as
// it stands. Errors pass on.
void OpenForecastTextTable(marl::TMarlTable& table);

// "Competition": five pick-list boxes "Competitor 1" .. "Competitor 5" on Competitor1 ..
// Competitor5 of the item behind `item` (the forecast window's data source), each offering the
// list "pckCompetitorInfo" or a typed name. "OK" closes with OK, "Nil" cancels.
class TfrmForecastCompetitors : public TForm {
  Q_OBJECT

 public:
  explicit TfrmForecastCompetitors(QWidget* owner, TDataSource* item);

  std::string ItemDescription;
  std::string ItemPartNo;

  std::array<TLocalPicklist*, 5> pckCompetitor{};
  TButton* cmdOK = nullptr;
  TButton* cmdNil = nullptr;

  // The five boxes' texts, first to fifth.
  std::array<std::string, 5> CompetitorTexts() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* lblDescription_ = nullptr;
  QLabel* lblPartNo_ = nullptr;
};

// "Order Date": the calendar starts at today unless the caller sets another date; OK refuses a
// day before today. OrderMonth is the English three-letter month ("Jan" .. "Dec"), whatever the
// locale, since the forecast's views compare an item's Month with those.
class TdlgPurchaseOrderDate : public TForm {
  Q_OBJECT

 public:
  explicit TdlgPurchaseOrderDate(QWidget* owner = nullptr);

  std::string ItemDescription;
  std::string ItemPartNo;

  QGroupBox* grpPODate = nullptr;  // "Purchase Order Date"
  QCalendarWidget* POCalendar = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // After OK.
  TDateTime OrderDate = 0;
  std::string OrderMonth;

  void SetCalendarDate(TDateTime date);
  // A day clicked: the caption "Order Date - dd mmm yyyy".
  void POCalendarClick();
  // True (and the results set) when the calendar's day is today or later; otherwise says so.
  bool AcceptOrderDate();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* lblDescription_ = nullptr;
  QLabel* lblPartNo_ = nullptr;
};

// The description and part number block the stage and class dialogs share, with their read-only
// mode (the update dialog shows them for reading: no Cancel, no item captions).
class TForecastChoiceDialog : public TForm {
  Q_OBJECT

 public:
  explicit TForecastChoiceDialog(QWidget* owner);

  std::string ItemDescription;
  std::string ItemPartNo;

  QLabel* lblDescriptionCaption = nullptr;  // "Description"
  QLabel* lblDescription = nullptr;
  QLabel* lblPartNoCaption = nullptr;  // "Part No"
  QLabel* lblPartNo = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // Hides Cancel and the item's captions and values.
  void SetReadOnlyView();

 protected:
  void showEvent(QShowEvent* event) override;
  // One choice's row: the radio and, beside it, the read-only box of its text field.
  QRadioButton* AddChoice(QGridLayout& grid, int row, const char* radio_name, const char* caption,
                          const char* label, const char* field);
  // The choices' texts from the current row of ForecastText (empty without a row).
  void ShowTexts();
  QWidget* choices_ = nullptr;

 private:
  std::vector<std::pair<QPlainTextEdit*, std::string>> texts_;
};

// "Sales Cycle": six stages, "0%" chosen when it opens.
class TfrmSalesCycle : public TForecastChoiceDialog {
  Q_OBJECT

 public:
  explicit TfrmSalesCycle(QWidget* owner = nullptr);

  std::array<QRadioButton*, 6> rdoStage{};  // "0%" .. "100%"
  int ChosenStage = 0;                      // after OK

  static constexpr std::array<int, 6> kStages = {0, 20, 45, 55, 75, 100};

  void OpenForecastText();
  void cmdOKClick();
};

// "Classification": five classes, "P - Pipeline" chosen when it opens; "L - Lost" is disabled
// (an item is made lost through the business-lost dialog only).
class TfrmForecastClassification : public TForecastChoiceDialog {
  Q_OBJECT

 public:
  explicit TfrmForecastClassification(QWidget* owner = nullptr);

  QRadioButton *rdoL = nullptr, *rdoP = nullptr, *rdoU = nullptr, *rdoF = nullptr, *rdoB = nullptr;
  std::string ChosenRadioName;  // after OK: "rdoL" .. "rdoB"

  void OpenForecastText();
  void cmdOKClick();
};

}  // namespace dorvik
