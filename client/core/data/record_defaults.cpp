// The values a new row starts with, the checks made before a row may be added, edited or
// posted (each with its message), the values derived at posting, and the hooks that keep the
// main window's record actions in step with a dataset's state.

#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/record_rules.h"
#include "client/core/data/visit_report_temp_docs.h"
#include "platform/os/files.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// CheckFullRights shows this text for the price list, employees, currencies and product groups,
// before edits as well as for new rows, so its wording has to fit all of them.
constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";
// Used for new products and for edits, but the checks run in a different order. A new row tests
// the connection first, an edit tests the rights first, so an offline user without full rights
// sees this text on insert and kNoRights on edit.
constexpr char kPriceListOffline[] = "You can not make changes to the Price List while Offline";

void Set(TDataSet& d, const char* field, const std::string& value) {
  d.FieldByName(field).SetAsString(value);
}
void SetDate(TDataSet& d, const char* field, TDateTime value) {
  d.FieldByName(field).SetAsDateTime(value);
}
void SetBool(TDataSet& d, const char* field, bool value) {
  d.FieldByName(field).SetAsBoolean(value);
}
void SetNumber(TDataSet& d, const char* field, double value) {
  d.FieldByName(field).SetAsFloat(value);
}
// The text of a field of another dataset's current row; empty when it has none or it fails.
std::string From(TDataSet& source, const char* field) {
  try {
    // A row still being entered in an otherwise empty dataset counts as a current row, so its
    // values can be read before it is posted. Callers cannot tell an empty field from a closed
    // dataset or a failed read, because each gives an empty string.
    if (!source.Active() || (source.IsEmpty() && source.State() != dsInsert)) return {};
    return source.FieldByName(field).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

// Shows a check's message and stops the operation without a further word.
[[noreturn]] void Refuse(const char* message) {
  // Inform returns once the message is shown; it is the exception raised by Abort that keeps the
  // promise of [[noreturn]]. Statements after a call to Refuse can therefore rely on the refused
  // condition being false.
  Inform(message);
  Abort();
}

}  // namespace

// Shorthand for the key form that most new rows use, built from the current user's name. The diary
// calls the two-argument form instead, to fix the separator.
std::string TDorvikRecordRules::NewRecordKey() { return NewRecordKey(dm_.CurrentUserName); }

// Any access level other than exactly kFullAccessRights is refused. The refusal is an exception,
// so callers place this check before the first field they write.
void TDorvikRecordRules::CheckFullRights() {
  if (dm_.GetAccessRights() != kFullAccessRights) Refuse(kNoRights);
}

// ---- New rows ---------------------------------------------------------------------------------

void TDorvikRecordRules::cdsAccountsNewRecord(TDataSet& d) {
  // Marks the account as new until an existing account is edited: the AfterEdit handler bound in
  // SetupRecordHandlers sets the flag back to false.
  dm_.NewAccountPending = true;
  dm_.SetNewAccountDefaults();
  SetBool(d, "GlobalAccountYN", false);
  SetBool(d, "StrategicAccountYN", false);
  SetBool(d, "GlobalDorvikYN", false);
  Set(d, "Country", dm_.ReadDefaultCountry());
  // These two flags must differ, or cdsAccountsBeforePost refuses the row. Starting as a master
  // account lets the user save without touching them, and posting then enters the account as its
  // own master.
  SetBool(d, "MasterAccountYN", true);
  SetBool(d, "SubsidaryYN", false);
  SetBool(d, "InActive", false);
  Stamps(d);
}

// Links the new contact to the account row that cdsAccounts stands on. With no account the method
// informs and returns without raising, so the row is left without the key, the account values and
// the stamps set below.
void TDorvikRecordRules::cdsContactsNewRecord(TDataSet& d) {
  if (!dm_.cdsAccounts.Active() ||
      (dm_.cdsAccounts.IsEmpty() && dm_.cdsAccounts.State() != dsInsert)) {
    Inform(
        "You can not create a Contact without an Account to link it to\rYou must select or "
        "create a new Account before creating a new Contact");
    return;
  }
  // An account still being entered is posted first, so that the contact refers to a posted row.
  // That post runs cdsAccountsBeforePost: if the region is missing, for instance, its exception
  // leaves this handler before any contact field is set.
  if (dm_.cdsAccounts.State() == dsInsert) dm_.cdsAccounts.Post();
  Set(d, "AccountNo", From(dm_.cdsAccounts, "AccountNo"));
  Set(d, "ContactNo", NewRecordKey());
  Set(d, "AccountName", dm_.GetAccountName());
  Set(d, "SwitchBoard", dm_.GetAccountSwitchboard());
  Set(d, "Fax", dm_.GetAccountFax());
  SetBool(d, "InActive", false);
  Stamps(d);
}

void TDorvikRecordRules::cdsAccountsNotePadNewRecord(TDataSet& d) {
  // As for a new contact, an account still being entered has to pass its own checks and be posted
  // before a note is attached to it.
  if (dm_.cdsAccounts.State() == dsInsert) dm_.cdsAccounts.Post();
  Set(d, "NotePadID", NewRecordKey());
  Set(d, "AccountNo", From(dm_.cdsAccounts, "AccountNo"));
  Set(d, "AccountName", From(dm_.cdsAccounts, "AccountName"));
  Stamps(d);
}

void TDorvikRecordRules::cdsContactsNotePadNewRecord(TDataSet& d) {
  // One test covers three cases, since From gives an empty string for a closed dataset, for an
  // empty one and for a contact without a number.
  if (From(dm_.cdsContacts, "ContactNo").empty()) {
    Inform("You must have an active contact before creating a new record");
    return;
  }
  Set(d, "NotePadID", NewRecordKey());
  Set(d, "ContactNo", From(dm_.cdsContacts, "ContactNo"));
  Set(d, "ContactName", From(dm_.cdsContacts, "FullName"));
  Stamps(d);
}

void TDorvikRecordRules::cdsQuotationsNewRecord(TDataSet& d) {
  try {
    // The number was made just before by the BeforeInsert handler of cdsQuotations, which runs
    // ahead of this one. When it is "InvalidQuoteNo" the field is left unset, and BeforePostChecks
    // refuses the quotation until a number has been entered.
    if (dm_.PendingQuoteNumber != "InvalidQuoteNo") Set(d, "QuoteNo", dm_.PendingQuoteNumber);
    SetDate(d, "Date", dm_.ServerNow());
    Stamps(d);
    Set(d, "Currency", From(dm_.cdsCurrency, "Currency"));
    Set(d, "EnteredBy", dm_.GetUserFullName());
  } catch (const std::exception&) {
    // The values set so far stay; the others are left empty.
  }
}

void TDorvikRecordRules::cdsProductsNewRecord(TDataSet& d) {
  // Personal mode needs neither a connection nor full rights for its price list. Otherwise both
  // checks come before the stamps, so a refused row has had nothing written to it.
  if (!dm_.PersonalMode) {
    if (!dm_.IsOnline()) Refuse(kPriceListOffline);
    CheckFullRights();
  }
  StampInsert(d);
  SetNumber(d, "SupportCosts", 0);
}

void TDorvikRecordRules::cdsCompetitorInfoNewRecord(TDataSet& d) {
  // This key does not come from NewRecordKey: it is the user name followed directly by the
  // server's date and time as text, in the short date and long time formats.
  Set(d, "CompetitorID", dm_.CurrentUserName + FormatDateTime("ddddd tt", dm_.ServerNow()));
  Set(d, "ContactNo", From(dm_.cdsContacts, "ContactNo"));
}

// The rows whose defaults follow one pattern: a key, a few fixed values, then the stamps.
void TDorvikRecordRules::NewRowDefaults(TRelayClientDataSet& d) {
  // The branches compare addresses, so the dataset object itself selects the defaults, not its
  // name or SQL. A dataset that matches no branch gets no defaults. Those with a handler of their
  // own, such as cdsAccounts, are sent elsewhere by SetupRecordHandlers and do not arrive here.
  auto key = [&](const char* field) { Set(d, field, NewRecordKey()); };
  auto entered_by = [&] { Set(d, "EnteredBy", dm_.GetUserFullName()); };
  const TDateTime today = Date();
  if (&d == &dm_.cdsActivityLog) {
    key("ActivityLogID");
    SetDate(d, "Date", today);
    entered_by();
    Stamps(d);
  } else if (&d == &dm_.cdsDocuments) {
    key("DocID");
    SetDate(d, "DateCreated", today);
    entered_by();
    Stamps(d);
  } else if (&d == &dm_.cdsContactDocs) {
    key("ContactDocID");
    SetDate(d, "Date", today);
    entered_by();
    StampInsert(d);
  } else if (&d == &dm_.cdsEMailHistory) {
    key("EMailID");
    entered_by();
    SetDate(d, "DateCreated", today);
    SetDate(d, "TimeCreated", Time());
    StampInsert(d);
  } else if (&d == &dm_.cdsEMailAttachments) {
    // Keys made one after the other always differ (NewRecordKey), so no pause is needed
    // between two attachments.
    key("AttachmentID");
    entered_by();
    StampInsert(d);
  } else if (&d == &dm_.cdsInstallBase) {
    key("InstallBaseID");
    SetNumber(d, "Qty", 1);
    SetNumber(d, "DiscountPercent", 0);
    SetNumber(d, "OtherCosts", 0);
    // The account is copied from the current row of cdsAccounts at this moment. Later moves in
    // that dataset do not change it, and without a current row both fields become empty strings.
    Set(d, "AccountNo", From(dm_.cdsAccounts, "AccountNo"));
    Set(d, "AccountName", From(dm_.cdsAccounts, "AccountName"));
    Set(d, "Currency", From(dm_.cdsCurrency, "Currency"));
    SetDate(d, "PODate", today);
    Stamps(d);
  } else if (&d == &dm_.cdsOpportunities) {
    key("OpportunityID");
    entered_by();
    StampInsert(d);
  } else if (&d == &dm_.cdsCampaigns) {
    key("CampaignID");
    SetDate(d, "Date", today);
    entered_by();
    StampInsert(d);
  } else if (&d == &dm_.cdsCampaignDetails) {
    key("CampaignDetailID");
    StampInsert(d);
  } else if (&d == &dm_.cdsDiary) {
    // The diary's keys are read by other programs: always with "." as the separator.
    Set(d, "DiaryID", NewRecordKey(dm_.CurrentUserName, '.'));
    Set(d, "UserName", dm_.CurrentUserName);
    StampInsert(d);
  } else if (&d == &dm_.cdsDiaryInvitations) {
    key("InviteID");
    StampInsert(d);
  } else if (&d == &dm_.cdsToDo) {
    key("ToDoId");
    SetDate(d, "CreatedDate", today);
    Stamps(d);
  } else if (&d == &dm_.cdsProjects) {
    key("ProjectID");
    entered_by();
    Set(d, "Status", "Project Ongoing");
    Stamps(d);
  } else if (&d == &dm_.cdsProjectParts) {
    key("ProjectPartID");
    // The parts, teams, milestones and activities all copy the key of the row cdsProjects stands
    // on. A project still being entered already has its ProjectID, because its own branch sets it
    // when the row is created.
    Set(d, "ProjectID", From(dm_.cdsProjects, "ProjectID"));
    Set(d, "AccountNo", From(dm_.cdsProjects, "AccountNo"));
    Stamps(d);
  } else if (&d == &dm_.cdsProjectTeam) {
    key("ProjectTeamID");
    Set(d, "ProjectID", From(dm_.cdsProjects, "ProjectID"));
    Set(d, "ContactType", "Other");
    Stamps(d);
  } else if (&d == &dm_.cdsProjectSalesTeam) {
    key("ProjectSalesTeamID");
    Set(d, "ProjectID", From(dm_.cdsProjects, "ProjectID"));
    Set(d, "EmployeeType", "Other");
    Stamps(d);
  } else if (&d == &dm_.cdsProjectMilestones) {
    key("MilestoneID");
    Set(d, "ProjectID", From(dm_.cdsProjects, "ProjectID"));
    SetDate(d, "DateCreated", today);
    // Here EnteredBy holds the login name, as it does for plans, forecasts and date trackers. The
    // entered_by helper writes the user's full name instead, so a search on this field must use
    // the form that belongs to its table.
    Set(d, "EnteredBy", dm_.CurrentUserName);
    // A TDateTime counts whole days, so adding 1 gives the next day: a milestone created on 31
    // March is due on 1 April by default.
    SetDate(d, "ByWhen", today + 1);
    Stamps(d);
  } else if (&d == &dm_.cdsProjectActivities) {
    key("ActivityID");
    Set(d, "ProjectID", From(dm_.cdsProjects, "ProjectID"));
    Set(d, "ProjectName", From(dm_.cdsProjects, "ProjectName"));
    SetDate(d, "DateEntered", today);
    Stamps(d);
  } else if (&d == &dm_.cdsQuotationDetails) {
    key("QuoteDetailID");
    Set(d, "QuoteNo", From(dm_.cdsQuotations, "QuoteNo"));
    SetNumber(d, "Quantity", 1);
    SetNumber(d, "DiscountPercent", 0);
    SetNumber(d, "OtherCosts", 0);
    Stamps(d);
  } else if (&d == &dm_.cdsSmallProjects) {
    key("ProjectID");
    Stamps(d);
    // Each flag is set explicitly so that a new row holds FALSE in these fields rather than no
    // value at all.
    for (const char* flag : {"Computer", "GMS", "InfoPackRequired", "Presentation", "Demonstration",
                             "CVTSMember", "IGARMIMember", "QuotationDone", "PresentationSaleMade",
                             "DemonstrationSaleMade", "EquipmentInPlace"}) {
      SetBool(d, flag, false);
    }
  } else if (&d == &dm_.cdsVisitReport) {
    key("VisitID");
    SetDate(d, "DateEntered", today);
    entered_by();
    Stamps(d);
  } else if (&d == &dm_.cdsPlan) {
    key("PlanID");
    Set(d, "EnteredBy", dm_.CurrentUserName);
    StampInsert(d);
  } else if (&d == &dm_.cdsPicklist) {
    key("PicklistID");
    StampInsert(d);
  } else if (&d == &dm_.cdsEmployees) {
    // The rights are tested before the key is made, so a refused employee row has had no field
    // set. Currencies and product groups follow the same order.
    CheckFullRights();
    key("EmployeeID");
    StampInsert(d);
  } else if (&d == &dm_.cdsCurrency) {
    CheckFullRights();
    StampInsert(d);
  } else if (&d == &dm_.cdsProductGroups) {
    CheckFullRights();
    key("GroupRef");
    StampInsert(d);
  } else if (&d == &dm_.cdsGetDiaryInvites || &d == &dm_.cdsDeclineToDo || &d == &dm_.cdsPlanInfo ||
             &d == &dm_.cdsForecast || &d == &dm_.cdsBusinessLost || &d == &dm_.cdsDateTracker) {
    // These rows get only their stamps here. Forecast and date tracker rows receive their key
    // afterwards, in NewRowAfterInsert.
    StampInsert(d);
  }
}

// Runs from AfterInsert, which follows OnNewRecord, so the stamps from NewRowDefaults are already
// in the row. Datasets other than the two below pass through unchanged.
void TDorvikRecordRules::NewRowAfterInsert(TRelayClientDataSet& d) {
  // The forecast and date tracker rows take their key once the row exists.
  if (&d == &dm_.cdsForecast) {
    Set(d, "ForecastID", NewRecordKey());
    Set(d, "EnteredBy", dm_.CurrentUserName);
  } else if (&d == &dm_.cdsDateTracker) {
    Set(d, "DateTrackerID", NewRecordKey());
    Set(d, "EnteredBy", dm_.CurrentUserName);
  }
}

// ---- Edits and posts --------------------------------------------------------------------------

void TDorvikRecordRules::BeforeEditChecks(TRelayClientDataSet& d) {
  // The same tables are guarded here as for new rows. Employees, currencies and product groups
  // need full rights even in personal mode; only the price list is exempt there.
  if (&d == &dm_.cdsEmployees || &d == &dm_.cdsCurrency || &d == &dm_.cdsProductGroups) {
    CheckFullRights();
  } else if (&d == &dm_.cdsProducts) {
    if (dm_.PersonalMode) return;
    CheckFullRights();
    if (!dm_.IsOnline()) Refuse(kPriceListOffline);
  } else if (&d == &dm_.cdsVisitReport) {
    cdsVisitReportBeforeEdit(d);
  }
}

// Checks an account before it is saved and fills in its master account. The order matters: the
// later branches rely on exactly one of the two flags being true.
void TDorvikRecordRules::cdsAccountsBeforePost(TDataSet& d) {
  if (d.FieldByName("Region").AsString().empty()) {
    Refuse(
        "You have not put in a region for this new Account.\rThe region field must be filled "
        "in before saving or moving off this record.");
  }
  const bool master = d.FieldByName("MasterAccountYN").AsBoolean();
  const bool subsidiary = d.FieldByName("SubsidaryYN").AsBoolean();
  // Both true and both false are refused alike. Past this point one flag is the opposite of the
  // other, so exactly one of the two blocks below runs.
  if (master == subsidiary) {
    Refuse(
        "You have set the same value for both the Master and Subsidiary Account fields\rYou "
        "must make sure they are not set to the same values\rPlease change the values on the "
        "Account Information Tab");
  }
  if (master) {
    // A master account is its own master. The copy is made on every post, so a renamed master
    // stays in step, and whatever the fields held while it was a subsidiary is overwritten.
    Set(d, "MasterAccountName", d.FieldByName("AccountName").AsString());
    Set(d, "MasterAccountNo", d.FieldByName("AccountNo").AsString());
  }
  if (subsidiary) {
    const std::string master_no = d.FieldByName("MasterAccountNo").AsString();
    if (d.FieldByName("MasterAccountName").AsString().empty() || master_no.empty()) {
      Refuse(
          "You have set this Account to be a Subsidiary Account but you have not selected a "
          "Master Account\rPlease use the button on the Account Information Tab to select a "
          "Master Account");
    }
    // Catches a master that was turned into a subsidiary without choosing a new master. Its
    // earlier post wrote its own number, say A1, into MasterAccountNo, so the test for empty
    // fields passes, but A1 equals its AccountNo and the row is refused.
    if (master_no == d.FieldByName("AccountNo").AsString()) {
      Refuse(
          "You have this Subsidiaries Account set to this Account which is incorrect\rYou "
          "must choose a different Account to set as a Master Account for a Subsidiary");
    }
  }
}

void TDorvikRecordRules::BeforePostChecks(TRelayClientDataSet& d) {
  if (&d == &dm_.cdsAccounts) {
    cdsAccountsBeforePost(d);
  } else if (&d == &dm_.cdsContacts) {
    // The full name is rebuilt on every post, so a value written to the field directly does not
    // last. Contact notes copy FullName when they are created and do not follow a later change of
    // name.
    Set(d, "FullName",
        d.FieldByName("FirstName").AsString() + " " + d.FieldByName("Surname").AsString());
    SetDate(d, "FullNameOU_D", dm_.ServerNow());
  } else if (&d == &dm_.cdsEmployees) {
    const std::string first = d.FieldByName("FirstName").AsString();
    const std::string surname = d.FieldByName("Surname").AsString();
    // Both names are asked for, but only a missing surname keeps the row from being saved: an
    // employee known by the surname alone is listed as " <surname>".
    if (first.empty() || surname.empty()) {
      Inform("You must enter both a first and last name for this employee");
      if (surname.empty()) Abort();
    }
    Set(d, "FullName", first + " " + surname);
  } else if (&d == &dm_.cdsQuotations) {
    if (d.FieldByName("QuoteNo").AsString().empty()) {
      Refuse("You must put in a Quote number before saving this Quotation");
    }
    if (d.FieldByName("AccountNo").AsString().empty()) {
      Refuse("You have not selected an Account for this Quote");
    }
  } else if (&d == &dm_.cdsProjectActivities) {
    // An empty date reads as 0. With both fields filled Completed is set, and with just one the
    // post is refused. With neither, the row is saved and Completed keeps the value it had, so
    // clearing both fields does not reset it.
    const bool completed_on = d.FieldByName("CompletedOn").AsDateTime() != 0;
    const bool completed_by = !d.FieldByName("CompletedBy").AsString().empty();
    if (completed_on && completed_by) {
      SetBool(d, "Completed", true);
    } else if (completed_on) {
      Refuse(
          "You have not selected a contact for the Completed By field\rBoth Completed By and "
          "Completed On fields must have values");
    } else if (completed_by) {
      Refuse(
          "You have not selected a Date for the Completed On field\rBoth Completed By and "
          "Completed On fields must have values");
    }
  } else if (&d == &dm_.cdsSmallProjects) {
    SetDate(d, "LastUpdated", Date());
  } else if (&d == &dm_.cdsDiary) {
    // The state has to be read before the post, because afterwards the dataset is no longer in
    // edit or insert. True means an existing entry was changed, false that a new one was added.
    dm_.DiaryEditPosted = d.State() == dsEdit;
    try {
      const std::string title = d.FieldByName("Title").AsString();
      // A title that is a field's name is kept apart from it by a blank.
      if (d.FindField(title) != nullptr && d.FindField(title)->FieldName() == title) {
        // The lookup may match regardless of case, so the second comparison limits the change to
        // an exact match: the title "UserName" becomes "UserName " while "username" stays as
        // typed.
        Set(d, "Title", title + " ");
      }
    } catch (const std::exception&) {
    }
  }
}

void TDorvikRecordRules::cdsVisitReportBeforeEdit(TDataSet&) {
  // The key is read before the dataset is closed, since it selects the same report again when the
  // dataset is reopened below.
  const std::string visit_id = From(dm_.cdsVisitReport, "VisitID");
  // The window's own text comes back when the dataset next closes (changing it now would close
  // the row about to be edited).
  visit_report_sql_ = dm_.cdsVisitReport.SQL();
  Application().SetCursor(TCursor::crSQLWait);
  // The destructor resets the cursor on every way out, including an exception from the Close or
  // Open below, which the later try block does not cover.
  struct DefaultCursor {
    ~DefaultCursor() { Application().SetCursor(TCursor::crDefault); }
  } default_cursor;
  dm_.cdsVisitReport.Close();
  // Set before the dataset is reopened, because the document in the Template field is read from
  // the fetched row further down.
  dm_.cdsVisitReport.FetchBlobs = true;
  dm_.cdsVisitReport.SetSQL("Select * from VisitReport where VisitID = " + QuotedStr(visit_id) +
                            " AND RecordState <> " + QuotedStr("Deleted Record"));
  dm_.cdsVisitReport.Open();
  const bool word = dm_.cdsVisitReport.FieldByName("OpenWithWord").AsBoolean();
  const std::string name = word ? kVisitReportWordFile : kVisitReportBuiltInFile;
  // The file name is first noted with an empty id, and the report's id follows only after its
  // document has been written. If reading or writing fails, a file left under that name from
  // another report is not tied to this one.
  NoteVisitReportDocument(name, "");
  try {
    std::vector<std::uint8_t> bytes;
    dm_.cdsVisitReport.GetBlobFieldData(dm_.cdsVisitReport.FieldByName("Template").FieldNo(),
                                        bytes);
    // The document holds customer data: private to the user (0600), and never half written.
    WriteFileReplacing(GetTempDocsFolder() + name,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A report stored without a document has none to give back on its save.
    if (!bytes.empty()) NoteVisitReportDocument(name, visit_id);
  } catch (const std::exception&) {
    // A failed write only informs the user. Nothing is raised, so the edit goes ahead without the
    // document on disk.
    Inform(word ? "Dorvik could not save the Visit Report to disk\rPlease make sure there is not "
                  "already a document open called 'Visit Report.docx'"
                : "Dorvik could not save the Built in Visit Report to disk\rPlease make sure "
                  "there is not already a document open called 'Visit Report.zbd'");
  }
}

// ---- Binding ----------------------------------------------------------------------------------

void TDorvikRecordRules::SetupRecordHandlers() {
  // Every handler runs as a dataset event: while one runs (and waits for the server inside it),
  // the periodic checks keep their hands off the datasets.
  auto event = [this](auto handler) {
    return [this, handler](TDataSet&) {
      // A counter is needed because handlers nest. A new contact raises it to 1, and posting the
      // pending account inside that handler raises it to 2. When the inner handler ends it drops
      // to 1, so the timer checks stay off until the outer one is done too.
      ++dataset_event_depth_;
      // Lowering the count in a destructor covers handlers that end with an exception, as each
      // Refuse does. Otherwise one refused row would leave the count above 0 and the periodic
      // checks would be skipped from then on.
      struct Leave {
        int& depth;
        ~Leave() { --depth; }
      } leave{dataset_event_depth_};
      handler();
    };
  };
  for (TRelayClientDataSet* d : dm_.RemoteDataSets()) {
    const TRecordRule* rule = RuleOf(*d);
    d->OnNewRecord = event([this, d] {
      // Each dataset reaches exactly one method: its own if it is listed here, otherwise
      // NewRowDefaults. A branch added there for one of these seven would not run.
      if (d == &dm_.cdsAccounts) return cdsAccountsNewRecord(*d);
      if (d == &dm_.cdsContacts) return cdsContactsNewRecord(*d);
      if (d == &dm_.cdsAccountsNotePad) return cdsAccountsNotePadNewRecord(*d);
      if (d == &dm_.cdsContactsNotePad) return cdsContactsNotePadNewRecord(*d);
      if (d == &dm_.cdsQuotations) return cdsQuotationsNewRecord(*d);
      if (d == &dm_.cdsProducts) return cdsProductsNewRecord(*d);
      if (d == &dm_.cdsCompetitorInfo) return cdsCompetitorInfoNewRecord(*d);
      NewRowDefaults(*d);
    });
    d->AfterInsert = event([this, d] { NewRowAfterInsert(*d); });
    d->BeforeEdit = event([this, d] { BeforeEditChecks(*d); });
    d->BeforePost = event([this, d] { BeforePostChecks(*d); });
    // A dataset without a rule keeps the four handlers bound above, but gets no update stamp and
    // no sending after a post or delete from this loop.
    if (rule == nullptr) continue;
    if (rule->update_stamp) {
      // AfterEdit fires when an existing row enters edit mode, not for an insert, so new rows
      // carry only the stamps from their creation.
      d->AfterEdit = event([this, d] {
        if (d == &dm_.cdsAccounts) dm_.NewAccountPending = false;
        StampUpdate(*d);
      });
    }
    // This is the handler that TPostsHeld takes off a dataset and later puts back, so that many
    // posted rows can be sent in one apply.
    d->AfterPost = event([this, d] { RunAfterPost(*d); });
    if (rule->after_delete_apply) d->AfterDelete = event([this, d] { ApplyDataSetUpdates(*d); });
  }
  // Must stay after the loop: it replaces any AfterDelete the loop has bound for the accounts, and
  // in the other order the general handler would win.
  dm_.cdsAccounts.AfterDelete = event([this] { cdsAccountsAfterDelete(dm_.cdsAccounts); });
  dm_.cdsQuotations.BeforeInsert = event([this] { dm_.PendingQuoteNumber = dm_.NewQuoteNumber(); });
  dm_.cdsVisitReport.AfterClose = [this](TDataSet&) {
    if (visit_report_sql_.empty()) return;
    std::string sql = std::move(visit_report_sql_);
    visit_report_sql_.clear();
    dm_.cdsVisitReport.SetSQL(sql);
  };
}

}  // namespace dorvik
