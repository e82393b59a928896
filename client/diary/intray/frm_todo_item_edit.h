// TfrmToDoItemEdit ("Edit To Do Item"): the assignee's change of an open to-do item, the current
// row of the data module's cdsToDo (or of the dataset it is handed before it shows), edited in
// place: its texts, people, account and contact,
// date and time, priority and alarm; its alarm can be moved by a lead time before the action,
// and the item copied into the assignee's diary. The pending-details dialog creates it (as its
// owner), shows it modally and frees it.
//
// The data module's five periodic timers are stopped while it is open. Messages have the caption
// "Dorvik". Requires: dmDbiSoloDorvik() exists while the dialog lives.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <optional>
#include <string>

#include "client/core/base/cde_picks.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/db_time_edit.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmToDoItemEdit : public TForm, public TToDoItemDetails {
  Q_OBJECT

 public:
  void SetItemDataSet(TRelayClientDataSet& item) override;
  explicit TfrmToDoItemEdit(QWidget* owner = nullptr);
  ~TfrmToDoItemEdit() override;

  // ---- Bound to the item ----
  TDBEdit *txtActionFor = nullptr, *txtActionType = nullptr, *txtReference = nullptr,
          *txtAccountName = nullptr, *txtContactName = nullptr;
  TDBComboBox* cboPriorityUnit = nullptr;
  TDBLookupComboBox *DbCboCreatedBy = nullptr, *DbCboSendTo = nullptr;
  TButton *cmdAccount = nullptr, *cmdContact = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBDateEdit* DBdtpDateEntered = nullptr;
  TDBTimeEdit* DBdtpTimeEntered = nullptr;
  TDBTimeEdit* DBdtpAlarmDateTime = nullptr;
  TDBCheckBox* chkAlarm = nullptr;
  // ---- Unbound ----
  QGroupBox* grpAlarmTime = nullptr;
  QCheckBox* chkChangeAlarmTime = nullptr;
  QLabel *lblLeadTime = nullptr, *lblLeadTimeUnits = nullptr;
  TUpDownEdit* txtLeadTime = nullptr;
  QComboBox* cboLeadTimeUnits = nullptr;
  QCheckBox* chkAddToDiary = nullptr;
  QGroupBox* grpDuration = nullptr;
  TUpDownEdit* txtHours = nullptr;
  TUpDownEdit* txtMins = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsToDo;

  // ---- Handlers ----
  void chkChangeAlarmTimeClick();
  void chkAddToDiaryClick();
  // Either "...": the contact picker on the item's account and contact; its pick goes into the
  // item.
  void cmdAccountClick();
  // OK: the lead time and the duration checked (a refusal says why and keeps the dialog open
  // with nothing posted), the alarm moved, the item posted (a failure is shown and the dialog
  // stays open), then the diary entry written when asked.
  void cmdOKClick();
  // Cancel: the item's edit dropped.
  void cmdCancelClick();

  // The chosen unit, or "No Lead Time Set".
  std::string LeadTimeUnit() const;
  // The value text as a whole number, 0 when it is none.
  int LeadTimeValue() const;
  // The diary entry's minutes; empty when the boxes give none.
  std::optional<int> DiaryDurationMinutes() const;

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  void BindItemEditFields();
  void ResumeOnce();
  TdmDbiSoloDorvik& dm_;
  TRelayClientDataSet* item_;
  bool timers_resumed_ = false;
};

}  // namespace dorvik
