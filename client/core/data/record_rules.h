// TDorvikRecordRules: the rules every row written through the data module's remote datasets
// passes. Keys made of the user name and the date-time number, the insert and update stamps
// with the configured server time difference, the change stamps of the <Field>OU_D columns,
// the values a new row starts with, the checks made before a row is added, edited or posted
// (each with its message), and what a dataset sends after a post or a deletion. One table says
// which dataset carries which rule; SetupRecordHandlers binds the rules to the datasets' events.
//
// The data module owns it (dm.Rules()).
#pragma once

#include <string>
#include <vector>

#include "client/core/data/datasets.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// Whether `field_name` names a change stamp (<Field>OU_D, <Field>U_D): the program's own
// bookkeeping, which no user sets, reads or maps.
bool IsChangeStampField(const std::string& field_name);

class TDorvikRecordRules {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikRecordRules(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikRecordRules(const TDorvikRecordRules&) = delete;
  TDorvikRecordRules& operator=(const TDorvikRecordRules&) = delete;

  // What a dataset sends after each post.
  enum class TAfterPost {
    kNone,
    kGuarded,            // ApplyDataSetUpdates: a failure becomes a silent abort
    kDirect,             // the middleware's apply: a failure reaches the caller
    kDirectOnline,       // direct, online only
    kGuardedThenDirect,  // guarded, then direct once more
    kQuotationTotals,    // UpdateQuotationTotals (the quotes room's rule), then guarded
    kAccounts,           // direct, then a new account joins cdsAccountList
  };
  struct TRecordRule {
    TRelayClientDataSet TDorvikDataSets::*member;
    bool insert_stamp;       // the new-record handler stamps Insert_Date and IPLocation
    bool update_stamp;       // AfterEdit stamps Update_Date and IPLocation
    bool new_change_stamps;  // the new-record handler sets every <Field>OU_D
    TAfterPost after_post;
    bool after_delete_apply;  // a deletion is sent at once (guarded)
    bool change_stamps;       // a change of F on an existing row stamps F + "OU_D"
  };
  // The rules of the 47 datasets that carry any.
  static const std::vector<TRecordRule>& RecordRules();
  const TRecordRule* RuleOf(const TDataSet& dataset) const;

  // Binds the rules, defaults and checks to every remote dataset's events.
  void SetupRecordHandlers();
  // True while a dataset event handler of the data module runs (a wait for the server inside
  // it lets timers fire: their checks must leave the datasets alone then).
  bool InDataSetEvent() const { return dataset_event_depth_ > 0; }

  // ---- Keys and stamps -----------------------------------------------------------------------
  // The user name followed by the date-time number (15 significant digits, no grouping, the
  // given decimal separator; the locale's by default); each key is greater than the last one
  // made in the process.
  std::string NewRecordKey(const std::string& user_name);
  std::string NewRecordKey(const std::string& user_name, char decimal_separator);
  // Key of the user's new rows: NewRecordKey(CurrentUserName).
  std::string NewRecordKey();
  // RunningOptions\TimeDiffUnit (default "+") and TimeDiffHours (default 0), read at each stamp.
  void ReadTimeDifference();
  // `now` moved by TimeDiffHours (its low 16 bits as an unsigned hour count) back for the unit
  // "-", forward for any other. Raises EConvertError for 24 hours or more.
  TDateTime Shifted(TDateTime now) const;
  // LocalIPAddress followed by "Online" or "Offline".
  std::string IPLocationText() const;
  // Insert_Date := Shifted(now), IPLocation. Failures pass on (the insertion is cancelled).
  void StampInsert(TDataSet& dataset);
  // Update_Date := Shifted(now), IPLocation; when that fails, Update_Date := now.
  void StampUpdate(TDataSet& dataset);
  TDateTime ServerAdjustedNow(TDateTime fallback);
  // A change of `field` on a row being edited stamps its <Field>OU_D column (when it has one).
  void AllTablesFieldNameChangeProcedure(TField* field);
  // Every date-time <...>OU_D field of a new row := now (last field first; stops at a failure).
  void StampNewRowChanges(TDataSet& dataset);
  // The new row's change stamps (when its rule has them), then StampInsert.
  void Stamps(TDataSet& dataset);
  // Binds AllTablesFieldNameChangeProcedure to the fields that have an OU_D companion.
  void AttachChangeStamps(TDataSet& dataset);

  // ---- Sending changes -----------------------------------------------------------------------
  // Sends the dataset's cached changes; any failure becomes a silent abort (EAbort).
  void ApplyDataSetUpdates(TRelayClientDataSet& dataset);
  // The AfterPost the meeting dialog installs on cdsDiaryInvitations: applies when online.
  void ApplyInvitationUpdatesOnline(TDataSet& dataset);
  // Installs ApplyInvitationUpdatesOnline as cdsDiaryInvitations' AfterPost for the rest of the
  // run, run as a dataset event (the periodic checks wait while it sends).
  void UseInvitationApplyWhenOnline();
  void cdsAccountsAfterDelete(TDataSet& dataset);

  // ---- New-row defaults and checks -----------------------------------------------------------
  // Refuses (message and silent abort) unless GetAccessRights() is "FullAccessRights".
  void CheckFullRights();
  void cdsAccountsNewRecord(TDataSet& dataset);
  void cdsContactsNewRecord(TDataSet& dataset);
  void cdsAccountsNotePadNewRecord(TDataSet& dataset);
  void cdsContactsNotePadNewRecord(TDataSet& dataset);
  void cdsQuotationsNewRecord(TDataSet& dataset);
  void cdsProductsNewRecord(TDataSet& dataset);
  void cdsCompetitorInfoNewRecord(TDataSet& dataset);
  void cdsAccountsBeforePost(TDataSet& dataset);
  void cdsVisitReportBeforeEdit(TDataSet& dataset);

 private:
  void RunAfterPost(TRelayClientDataSet& dataset);
  void AddNewAccountToList();
  void NewRowDefaults(TRelayClientDataSet& dataset);
  void NewRowAfterInsert(TRelayClientDataSet& dataset);
  void BeforeEditChecks(TRelayClientDataSet& dataset);
  void BeforePostChecks(TRelayClientDataSet& dataset);

  TdmDbiSoloDorvik& dm_;
  TDateTime last_key_time_ = 0;
  // The SQL text of cdsVisitReport to put back when it next closes (set before an edit).
  std::string visit_report_sql_;
  int dataset_event_depth_ = 0;
};

}  // namespace dorvik
