// The to-do item windows that the data module opens by itself (through the window registry):
// TfrmToDoPendingAlarm ("Pending Alarm") for alarms that fall due, TfrmToDoIncoming ("Incoming
// To Do Alert") for items another user sent, TfrmActionsOutstanding ("Outstanding
// Actions/Activities") once at start-up. "View Event" opens the item's pending details
// (TfrmToDoPendingDetails).
//
// The alarm and incoming windows act on the current row of their dataset, query it again and
// stay open on the first remaining row until none is left. Requires: dmDbiSoloDorvik() exists
// while a window lives.
#pragma once

#include <QLabel>
#include <string>

#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmToDoPendingAlarm : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoPendingAlarm(QWidget* owner = nullptr);
  ~TfrmToDoPendingAlarm() override;
  TDBEdit *txtReference = nullptr, *txtAccountName = nullptr, *txtContactName = nullptr,
          *txtTimeEntered = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  TButton* cmdViewEvent = nullptr;
  TButton* cmdClose = nullptr;
  TDataSource dsToDoAlarmTable;

  // "View Event": the item's details when it is still open, then DismissAlarm.
  void ViewEvent();
  // "Close": the alarm of the current row off, the alarms of the next 4 1/2 minutes queried
  // again; the window closes when none is left. Failures are ignored.
  void DismissAlarm();

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmToDoIncoming : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoIncoming(QWidget* owner = nullptr);
  ~TfrmToDoIncoming() override;
  QLabel* lblMessage = nullptr;
  TDBEdit *txtCreatedBy = nullptr, *txtReference = nullptr;
  TDBMemo* memNotes = nullptr;
  TButton* cmdOK = nullptr;
  TDataSource dsToDoIncoming;

  // "OK": the current item received, the change sent, the items queried again; the window closes
  // when none is left.
  void AcknowledgeIncoming();

 protected:
  bool CloseQuery() override;

 private:
  TdmDbiSoloDorvik& dm_;
  bool done_ = false;
};

class TfrmActionsOutstanding : public TForm {
  Q_OBJECT

 public:
  explicit TfrmActionsOutstanding(QWidget* owner = nullptr);
  ~TfrmActionsOutstanding() override;
  // Handed over before showing (also read from the "ProjectActivityCount" property the data
  // module sets).
  int ActivityCount = 0;
  QLabel *lblTotalActionsCaption = nullptr, *lblTotalActivitiesCaption = nullptr;
  QLabel *lblTotalActions = nullptr, *lblPhoneCalls = nullptr, *lblMeetings = nullptr,
         *lblCollateral = nullptr, *lblQuotations = nullptr, *lblSalesLeads = nullptr,
         *lblOtherActions = nullptr, *lblTotalActivities = nullptr;
  TButton* cmdOK = nullptr;

  // The counts, each of cdsToDo under the remembered filter (and a type).
  void FillCounts();
  // The remembered filter back, and the window closed.
  void RestoreAndClose();
  int CountUnder(const std::string& filter);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Restore();
  TdmDbiSoloDorvik& dm_;
  std::string kept_filter_;
  bool kept_filtered_ = false;
  bool restored_ = false;
};

}  // namespace dorvik
