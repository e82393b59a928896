// The record rules' table, keys made of the user name and the date-time number, the insert and
// update stamps with the configured server time difference, the change stamps of the
// <Field>OU_D columns, and the sending of a dataset's cached changes after each post.
#include "client/core/data/record_rules.h"

#include <cmath>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

using D = TDorvikDataSets;
using A = TDorvikRecordRules::TAfterPost;

// Whether the dataset carries <Field>OU_D change stamps on its data fields.
constexpr bool kStamped = true;

}  // namespace

bool IsChangeStampField(const std::string& field_name) {
  // Both stamps end so: <Field>OU_D and <Field>U_D.
  constexpr std::string_view kSuffix = "U_D";
  return field_name.size() > kSuffix.size() &&
         SameText(std::string_view(field_name).substr(field_name.size() - kSuffix.size()), kSuffix);
}

const std::vector<TDorvikRecordRules::TRecordRule>& TDorvikRecordRules::RecordRules() {
  // dataset, StampInsert, StampUpdate, change stamps of a new row, after post, after delete
  // (guarded apply), change stamps on edits.
  static const std::vector<TRecordRule> rules = {
      {&D::cdsAccounts, true, true, true, A::kAccounts, false, kStamped},
      {&D::cdsContacts, true, true, true, A::kDirect, false, kStamped},
      {&D::cdsAccountsNotePad, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsContactsNotePad, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsActivityLog, true, true, true, A::kDirect, false, false},
      {&D::cdsDocuments, true, true, true, A::kGuarded, false, false},
      {&D::cdsContactDocs, true, true, false, A::kGuarded, false, false},
      {&D::cdsEMailHistory, true, true, false, A::kDirect, false, false},
      {&D::cdsEMailAttachments, true, true, false, A::kDirect, false, false},
      {&D::cdsInstallBase, true, true, true, A::kDirect, false, kStamped},
      {&D::cdsOpportunities, true, true, false, A::kDirect, false, kStamped},
      {&D::cdsCampaigns, true, false, false, A::kNone, false, false},
      {&D::cdsCampaignDetails, true, false, false, A::kNone, false, false},
      {&D::cdsDiary, true, true, false, A::kGuarded, false, false},
      {&D::cdsDiaryInvitations, true, true, false, A::kGuarded, false, false},
      {&D::cdsGetDiaryInvites, true, true, false, A::kNone, false, false},
      {&D::cdsToDo, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsToDoAlarmTable, false, true, false, A::kGuarded, false, false},
      {&D::cdsDeclineToDo, true, true, false, A::kGuarded, false, false},
      // The account history completes, declines and edits to-do items through it.
      {&D::cdsPendingHistory, false, true, false, A::kNone, true, kStamped},
      {&D::cdsCascadeDeletes, false, false, false, A::kNone, true, false},
      {&D::cdsProjects, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsProjectParts, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsProjectTeam, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsProjectSalesTeam, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsProjectMilestones, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsProjectActivities, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsQuotations, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsQuotationDetails, true, true, true, A::kQuotationTotals, false, kStamped},
      {&D::cdsSmallProjects, true, true, true, A::kGuarded, false, kStamped},
      {&D::cdsVisitReport, true, true, true, A::kGuardedThenDirect, false, false},
      {&D::cdsPlan, true, true, false, A::kGuarded, false, false},
      {&D::cdsPlanInfo, true, true, false, A::kGuarded, false, false},
      {&D::cdsForecast, true, true, false, A::kGuarded, false, false},
      {&D::cdsDateTracker, true, true, false, A::kGuarded, false, false},
      {&D::cdsBusinessLost, true, true, false, A::kGuarded, false, false},
      {&D::cdsCompetitors, false, false, false, A::kGuarded, false, false},
      {&D::cdsCompetitorInfo, false, false, false, A::kGuarded, false, false},
      {&D::cdsEmployees, true, true, false, A::kGuarded, false, false},
      {&D::cdsCurrency, true, true, false, A::kGuarded, false, false},
      {&D::cdsProductGroups, true, true, false, A::kGuarded, false, false},
      {&D::cdsProducts, true, true, false, A::kGuarded, false, false},
      {&D::cdsPicklist, true, true, false, A::kGuarded, false, false},
      {&D::cdsPermissions, false, false, false, A::kGuarded, true, false},
      {&D::cdsDeclineMeeting, false, false, false, A::kDirect, false, false},
      {&D::cdsTableDefs, false, false, false, A::kDirectOnline, false, false},
      {&D::cdsFieldDefs, false, false, false, A::kDirect, false, false},
  };
  return rules;
}

const TDorvikRecordRules::TRecordRule* TDorvikRecordRules::RuleOf(const TDataSet& dataset) const {
  for (const TRecordRule& rule : RecordRules()) {
    if (&(dm_.*rule.member) == &dataset) return &rule;
  }
  return nullptr;
}

// ---- Keys and stamps --------------------------------------------------------------------------

std::string TDorvikRecordRules::NewRecordKey(const std::string& user_name) {
  return NewRecordKey(user_name, DefaultFormatSettings().DecimalSeparator);
}

std::string TDorvikRecordRules::NewRecordKey(const std::string& user_name, char decimal_separator) {
  TDateTime now = dm_.ServerNow();
  if (now <= last_key_time_) {
    // Two keys in one tick of the clock would be equal: take the next number the key's 15
    // significant digits can tell apart.
    double magnitude = std::floor(std::log10(std::fabs(last_key_time_)));
    now = last_key_time_ + std::pow(10.0, magnitude - 14);
  }
  last_key_time_ = now;
  FormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = decimal_separator;
  return user_name + FloatToStr(now, fs);
}

void TDorvikRecordRules::ReadTimeDifference() {
  TRegIniFile reg;
  dm_.TimeDiffUnit = reg.ReadString("RunningOptions", "TimeDiffUnit", "+");
  dm_.TimeDiffHours = reg.ReadInteger("RunningOptions", "TimeDiffHours", 0);
}

TDateTime TDorvikRecordRules::Shifted(TDateTime now) const {
  // Only the low 16 bits count, as an unsigned hour count: negative values wrap to large ones,
  // which (like 24 and more) are no time of day and raise.
  const int hours = static_cast<int>(static_cast<std::uint16_t>(dm_.TimeDiffHours));
  const TDateTime difference = EncodeTime(hours, 0, 0, 0);
  return dm_.TimeDiffUnit == "-" ? now - difference : now + difference;
}

std::string TDorvikRecordRules::IPLocationText() const {
  return dm_.LocalIPAddress + (dm_.IsOnline() ? "Online" : "Offline");
}

void TDorvikRecordRules::StampInsert(TDataSet& dataset) {
  ReadTimeDifference();
  dataset.FieldByName("Insert_Date").SetAsDateTime(Shifted(dm_.ServerNow()));
  dataset.FieldByName("IPLocation").SetAsString(IPLocationText());
}

void TDorvikRecordRules::StampUpdate(TDataSet& dataset) {
  ReadTimeDifference();
  try {
    dataset.FieldByName("Update_Date").SetAsDateTime(Shifted(dm_.ServerNow()));
    dataset.FieldByName("IPLocation").SetAsString(IPLocationText());
  } catch (const std::exception&) {
    dataset.FieldByName("Update_Date").SetAsDateTime(dm_.ServerNow());
  }
}

TDateTime TDorvikRecordRules::ServerAdjustedNow(TDateTime fallback) {
  ReadTimeDifference();
  try {
    return Shifted(dm_.ServerNow());
  } catch (const std::exception&) {
    return fallback;
  }
}

void TDorvikRecordRules::AllTablesFieldNameChangeProcedure(TField* field) {
  if (field == nullptr) return;
  try {
    TDataSet* dataset = field->DataSet();
    if (dataset == nullptr || dataset->State() != dsEdit) return;
    dataset->FieldByName(field->FieldName() + "OU_D").SetAsDateTime(dm_.ServerNow());
  } catch (const std::exception&) {
    // A field without a companion column has no stamp to set.
  }
}

void TDorvikRecordRules::StampNewRowChanges(TDataSet& dataset) {
  try {
    for (int i = dataset.FieldCount() - 1; i >= 0; --i) {
      TField& field = dataset.Fields()[i];
      if (field.DataType() == ftDateTime && field.FieldName().find("OU_D") != std::string::npos) {
        field.SetAsDateTime(dm_.ServerNow());
      }
    }
  } catch (const std::exception&) {
  }
}

void TDorvikRecordRules::Stamps(TDataSet& dataset) {
  const TRecordRule* rule = RuleOf(dataset);
  if (rule != nullptr && rule->new_change_stamps) StampNewRowChanges(dataset);
  StampInsert(dataset);
}

void TDorvikRecordRules::AttachChangeStamps(TDataSet& dataset) {
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    TField& field = dataset.Fields()[i];
    if (dataset.FindField(field.FieldName() + "OU_D") == nullptr) continue;
    field.OnChange = [this](TField& changed) { AllTablesFieldNameChangeProcedure(&changed); };
  }
}

// ---- Sending changes --------------------------------------------------------------------------

void TDorvikRecordRules::ApplyDataSetUpdates(TRelayClientDataSet& dataset) {
  try {
    dataset.ApplyUpdates();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // The changes stay cached (and go to the briefcase file); the post that sent them ends here
    // without a word, and the next post sends them again with its own.
    Abort();
  }
}

void TDorvikRecordRules::ApplyInvitationUpdatesOnline(TDataSet&) {
  if (dm_.IsOnline()) dm_.cdsDiaryInvitations.ApplyUpdates();
}

void TDorvikRecordRules::UseInvitationApplyWhenOnline() {
  dm_.cdsDiaryInvitations.AfterPost = [this](TDataSet& dataset) {
    ++dataset_event_depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{dataset_event_depth_};
    ApplyInvitationUpdatesOnline(dataset);
  };
}

void TDorvikRecordRules::RunAfterPost(TRelayClientDataSet& dataset) {
  const TRecordRule* rule = RuleOf(dataset);
  if (rule == nullptr) return;
  switch (rule->after_post) {
    case TAfterPost::kNone:
      return;
    case TAfterPost::kGuarded:
      ApplyDataSetUpdates(dataset);
      return;
    case TAfterPost::kDirect:
      dataset.ApplyUpdates();
      return;
    case TAfterPost::kDirectOnline:
      if (dm_.IsOnline()) dataset.ApplyUpdates();
      return;
    case TAfterPost::kGuardedThenDirect:
      ApplyDataSetUpdates(dataset);
      dataset.ApplyUpdates();
      return;
    case TAfterPost::kQuotationTotals:
      dm_.UpdateQuotationTotals();
      ApplyDataSetUpdates(dataset);
      return;
    case TAfterPost::kAccounts:
      dataset.ApplyUpdates();
      AddNewAccountToList();
      return;
  }
}

namespace {

// The account list is read-only and sends nothing: its rows follow the user's own inserts and
// deletions here, kept as the list's own rows.
template <typename Change>
void ChangeLocalList(TRelayClientDataSet& list, Change change) {
  const TRelayEditMode mode = list.EditMode;
  list.EditMode = emCached;
  try {
    change();
    list.MergeChangeLog();
  } catch (...) {
    try {
      if (list.State() == dsInsert || list.State() == dsEdit) list.Cancel();
      list.CancelUpdates();
    } catch (const std::exception&) {
    }
    list.EditMode = mode;
    throw;
  }
  list.EditMode = mode;
}

}  // namespace

void TDorvikRecordRules::AddNewAccountToList() {
  if (!dm_.NewAccountPending) return;
  // Once listed the row is no longer new: a second post of it must not list it again.
  dm_.NewAccountPending = false;
  try {
    if (!dm_.cdsAccountList.Active()) return;
    ChangeLocalList(dm_.cdsAccountList, [this] {
      dm_.cdsAccountList.Insert();
      dm_.cdsAccountList.FieldByName("AccountName")
          .SetAsString(dm_.cdsAccounts.FieldByName("AccountName").AsString());
      dm_.cdsAccountList.FieldByName("AccountNo")
          .SetAsString(dm_.cdsAccounts.FieldByName("AccountNo").AsString());
      dm_.cdsAccountList.Post();
    });
  } catch (const std::exception&) {
    // The list catches up when it is next opened.
  }
}

void TDorvikRecordRules::cdsAccountsAfterDelete(TDataSet&) {
  if (!dm_.cdsAccountList.Active() || dm_.DeletingAccountNo.empty()) return;
  if (!dm_.cdsAccountList.Locate("AccountNo", Variant(dm_.DeletingAccountNo), 0)) return;
  ChangeLocalList(dm_.cdsAccountList, [this] { dm_.cdsAccountList.Delete(); });
}

}  // namespace dorvik
