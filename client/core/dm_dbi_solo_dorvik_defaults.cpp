// The values a new row starts with, the checks made before a row may be added, edited or
// posted (each with its message), the values derived at posting, and the hooks that keep the
// main window's record actions in step with a dataset's state.
#include <fstream>

#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";
constexpr char kPriceListOffline[] = "You can not make changes to the Price List while Offline";

void Set(TDataSet& d, const char* field, const std::string& value) {
  d.FieldByName(field).SetAsString(value);
}
void SetDate(TDataSet& d, const char* field, TDateTime value) {
  d.FieldByName(field).SetAsDateTime(value);
}
void SetBool(TDataSet& d, const char* field, bool value) { d.FieldByName(field).SetAsBoolean(value); }
void SetNumber(TDataSet& d, const char* field, double value) {
  d.FieldByName(field).SetAsFloat(value);
}
// The text of a field of another dataset's current row; empty when it has none or it fails.
std::string From(TDataSet& source, const char* field) {
  // Callers get the same empty text for a closed dataset, one without rows, a missing field or a
  // failed read, so a default taken from a parent is simply left blank instead of stopping the
  // insert.
  try {
    // A row still being inserted is not yet counted among the rows, so the dsInsert test lets its
    // unposted values be read while the dataset is otherwise empty.
    if (!source.Active() || (source.IsEmpty() && source.State() != dsInsert)) return {};
    return source.FieldByName(field).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

// Shows a check's message and stops the operation without a further word.
[[noreturn]] void Refuse(const char* message) {
  // The message must come first: Abort raises the silent EAbort, so whatever follows a Refuse in
  // the calling check does not run.
  Inform(message);
  Abort();
}

}  // namespace

std::string TdmDbiSoloDorvik::NewRecordKey() { return NewRecordKey(CurrentUserName); }

void TdmDbiSoloDorvik::CheckFullRights() {
  // Only an exact match with kFullAccessRights passes; otherwise the check ends in EAbort. The
  // delete routines call it through HasFullRights, which turns that exception into false.
  if (GetAccessRights() != kFullAccessRights) Refuse(kNoRights);
}

// ---- New rows ---------------------------------------------------------------------------------

void TdmDbiSoloDorvik::cdsAccountsNewRecord(TDataSet& d) {
  // Marks the account as new. The AfterEdit handler set in SetupRecordHandlers takes the mark away
  // again once an account row is opened for editing.
  NewAccountPending = true;
  SetNewAccountDefaults();
  SetBool(d, "GlobalAccountYN", false);
  SetBool(d, "StrategicAccountYN", false);
  SetBool(d, "GlobalDorvikYN", false);
  Set(d, "Country", ReadDefaultCountry());
  // Master and subsidiary must start with opposite values, because cdsAccountsBeforePost refuses a
  // row in which both are the same. The field name is spelled "SubsidaryYN" wherever it is used.
  SetBool(d, "MasterAccountYN", true);
  SetBool(d, "SubsidaryYN", false);
  SetBool(d, "InActive", false);
  Stamps(d);
}

void TdmDbiSoloDorvik::cdsContactsNewRecord(TDataSet& d) {
  if (!cdsAccounts.Active() || (cdsAccounts.IsEmpty() && cdsAccounts.State() != dsInsert)) {
    Inform("You can not create a Contact without an Account to link it to\rYou must select or "
           "create a new Account before creating a new Contact");
    return;
  }
  // An account still being inserted is posted before the contact is linked to it. That post runs
  // cdsAccountsBeforePost, so an account without a region, for example, is refused here, and the
  // exception also keeps the contact from getting its values.
  if (cdsAccounts.State() == dsInsert) cdsAccounts.Post();
  Set(d, "AccountNo", From(cdsAccounts, "AccountNo"));
  Set(d, "ContactNo", NewRecordKey());
  Set(d, "AccountName", GetAccountName());
  Set(d, "SwitchBoard", GetAccountSwitchboard());
  Set(d, "Fax", GetAccountFax());
  SetBool(d, "InActive", false);
  Stamps(d);
}

void TdmDbiSoloDorvik::cdsAccountsNotePadNewRecord(TDataSet& d) {
  // As for contacts, the parent account has to pass its own checks and be posted before a note can
  // carry its number.
  if (cdsAccounts.State() == dsInsert) cdsAccounts.Post();
  Set(d, "NotePadID", NewRecordKey());
  Set(d, "AccountNo", From(cdsAccounts, "AccountNo"));
  Set(d, "AccountName", From(cdsAccounts, "AccountName"));
  Stamps(d);
}

void TdmDbiSoloDorvik::cdsContactsNotePadNewRecord(TDataSet& d) {
  // From gives an empty text when the contacts are closed or have no row, so this one test covers
  // both cases as well as a contact without a number.
  if (From(cdsContacts, "ContactNo").empty()) {
    Inform("You must have an active contact before creating a new record");
    return;
  }
  Set(d, "NotePadID", NewRecordKey());
  Set(d, "ContactNo", From(cdsContacts, "ContactNo"));
  Set(d, "ContactName", From(cdsContacts, "FullName"));
  Stamps(d);
}

void TdmDbiSoloDorvik::cdsQuotationsNewRecord(TDataSet& d) {
  try {
    // The BeforeInsert handler has already stored PendingQuoteNumber by the time this runs. The
    // value "InvalidQuoteNo" means no number could be used: QuoteNo then stays empty, and
    // BeforePostChecks refuses the quotation until one is typed in.
    if (PendingQuoteNumber != "InvalidQuoteNo") Set(d, "QuoteNo", PendingQuoteNumber);
    SetDate(d, "Date", ServerNow());
    Stamps(d);
    Set(d, "Currency", From(cdsCurrency, "Currency"));
    Set(d, "EnteredBy", GetUserFullName());
  } catch (const std::exception&) {
    // The values set so far stay; the others are left empty.
  }
}

void TdmDbiSoloDorvik::cdsProductsNewRecord(TDataSet& d) {
  // In personal mode the price list is open to the user without either check. Otherwise the user
  // must be online and have full rights, and a refusal leaves the row without stamps or costs.
  if (!PersonalMode) {
    if (!IsOnline()) Refuse(kPriceListOffline);
    CheckFullRights();
  }
  StampInsert(d);
  SetNumber(d, "SupportCosts", 0);
}

void TdmDbiSoloDorvik::cdsCompetitorInfoNewRecord(TDataSet& d) {
  Set(d, "CompetitorID", CurrentUserName + FormatDateTime("ddddd tt", ServerNow()));
  Set(d, "ContactNo", From(cdsContacts, "ContactNo"));
}

// The rows whose defaults follow one pattern: a key, a few fixed values, then the stamps.
void TdmDbiSoloDorvik::NewRowDefaults(TRelayClientDataSet& d) {
  // The branches compare addresses, so d has to be the module's own dataset and not a copy. A
  // dataset with no branch gets no defaults and no message; a newly added table therefore needs a
  // branch here or a handler of its own in SetupRecordHandlers.
  auto key = [&](const char* field) { Set(d, field, NewRecordKey()); };
  auto entered_by = [&] { Set(d, "EnteredBy", GetUserFullName()); };
  // Read once, so that the date fields of one row agree. Quotations differ: they take their date
  // from ServerNow.
  const TDateTime today = Date();
  if (&d == &cdsActivityLog) {
    key("ActivityLogID");
    SetDate(d, "Date", today);
    entered_by();
    Stamps(d);
  } else if (&d == &cdsDocuments) {
    key("DocID");
    SetDate(d, "DateCreated", today);
    entered_by();
    Stamps(d);
  } else if (&d == &cdsContactDocs) {
    key("ContactDocID");
    SetDate(d, "Date", today);
    entered_by();
    StampInsert(d);
  } else if (&d == &cdsEMailHistory) {
    key("EMailID");
    entered_by();
    SetDate(d, "DateCreated", today);
    SetDate(d, "TimeCreated", Time());
    StampInsert(d);
  } else if (&d == &cdsEMailAttachments) {
    // Keys made one after the other always differ (NewRecordKey), so no pause is needed
    // between two attachments.
    key("AttachmentID");
    entered_by();
    StampInsert(d);
  } else if (&d == &cdsInstallBase) {
    key("InstallBaseID");
    SetNumber(d, "Qty", 1);
    SetNumber(d, "DiscountPercent", 0);
    SetNumber(d, "OtherCosts", 0);
    Set(d, "AccountNo", From(cdsAccounts, "AccountNo"));
    Set(d, "AccountName", From(cdsAccounts, "AccountName"));
    Set(d, "Currency", From(cdsCurrency, "Currency"));
    SetDate(d, "PODate", today);
    Stamps(d);
  } else if (&d == &cdsOpportunities) {
    key("OpportunityID");
    entered_by();
    StampInsert(d);
  } else if (&d == &cdsCampaigns) {
    key("CampaignID");
    SetDate(d, "Date", today);
    entered_by();
    StampInsert(d);
  } else if (&d == &cdsCampaignDetails) {
    key("CampaignDetailID");
    StampInsert(d);
  } else if (&d == &cdsDiary) {
    // The diary's keys are read by other programs: always with "." as the separator.
    Set(d, "DiaryID", NewRecordKey(CurrentUserName, '.'));
    Set(d, "UserName", CurrentUserName);
    StampInsert(d);
  } else if (&d == &cdsDiaryInvitations) {
    key("InviteID");
    StampInsert(d);
  } else if (&d == &cdsToDo) {
    key("ToDoId");
    SetDate(d, "CreatedDate", today);
    Stamps(d);
  } else if (&d == &cdsProjects) {
    key("ProjectID");
    entered_by();
    Set(d, "Status", "Project Ongoing");
    Stamps(d);
  } else if (&d == &cdsProjectParts) {
    key("ProjectPartID");
    // The link to the parent comes from the project that is current at this moment, and is blank
    // if there is none. MarkDetailProjectsDeleted finds the detail rows by this ProjectID, so a
    // row without it would not be marked along with its project.
    Set(d, "ProjectID", From(cdsProjects, "ProjectID"));
    Set(d, "AccountNo", From(cdsProjects, "AccountNo"));
    Stamps(d);
  } else if (&d == &cdsProjectTeam) {
    key("ProjectTeamID");
    Set(d, "ProjectID", From(cdsProjects, "ProjectID"));
    Set(d, "ContactType", "Other");
    Stamps(d);
  } else if (&d == &cdsProjectSalesTeam) {
    key("ProjectSalesTeamID");
    Set(d, "ProjectID", From(cdsProjects, "ProjectID"));
    Set(d, "EmployeeType", "Other");
    Stamps(d);
  } else if (&d == &cdsProjectMilestones) {
    key("MilestoneID");
    Set(d, "ProjectID", From(cdsProjects, "ProjectID"));
    SetDate(d, "DateCreated", today);
    // This holds the login name, whereas entered_by() writes the user's full name. Milestones,
    // plans, forecasts and date tracker rows use the login name, so the two kinds of EnteredBy
    // can't be compared directly.
    Set(d, "EnteredBy", CurrentUserName);
    // Dates count in whole days, so adding 1 gives the next day: a milestone entered on 14 March
    // is due by 15 March until the user changes it.
    SetDate(d, "ByWhen", today + 1);
    Stamps(d);
  } else if (&d == &cdsProjectActivities) {
    key("ActivityID");
    Set(d, "ProjectID", From(cdsProjects, "ProjectID"));
    Set(d, "ProjectName", From(cdsProjects, "ProjectName"));
    SetDate(d, "DateEntered", today);
    Stamps(d);
  } else if (&d == &cdsQuotationDetails) {
    key("QuoteDetailID");
    // Ties the line to the current quotation; MarkDetailQuotationsDeleted later finds the lines by
    // this number.
    Set(d, "QuoteNo", From(cdsQuotations, "QuoteNo"));
    SetNumber(d, "Quantity", 1);
    SetNumber(d, "DiscountPercent", 0);
    SetNumber(d, "OtherCosts", 0);
    Stamps(d);
  } else if (&d == &cdsSmallProjects) {
    key("ProjectID");
    Stamps(d);
    // Each of these flags gets an explicit false, so a new row doesn't leave them without a value.
    for (const char* flag :
         {"Computer", "GMS", "InfoPackRequired", "Presentation", "Demonstration", "CVTSMember",
          "IGARMIMember", "QuotationDone", "PresentationSaleMade", "DemonstrationSaleMade",
          "EquipmentInPlace"}) {
      SetBool(d, flag, false);
    }
  } else if (&d == &cdsVisitReport) {
    key("VisitID");
    SetDate(d, "DateEntered", today);
    entered_by();
    Stamps(d);
  } else if (&d == &cdsPlan) {
    key("PlanID");
    Set(d, "EnteredBy", CurrentUserName);
    StampInsert(d);
  } else if (&d == &cdsPicklist) {
    key("PicklistID");
    StampInsert(d);
  } else if (&d == &cdsEmployees) {
    // The rights check comes before any value is set: without full rights the exception ends the
    // defaults at once. Currencies and product groups follow the same order.
    CheckFullRights();
    key("EmployeeID");
    StampInsert(d);
  } else if (&d == &cdsCurrency) {
    CheckFullRights();
    StampInsert(d);
  } else if (&d == &cdsProductGroups) {
    CheckFullRights();
    key("GroupRef");
    StampInsert(d);
  } else if (&d == &cdsGetDiaryInvites || &d == &cdsDeclineToDo || &d == &cdsPlanInfo ||
             &d == &cdsForecast || &d == &cdsBusinessLost || &d == &cdsDateTracker) {
    // These rows get nothing but the stamp here. For forecasts and the date tracker,
    // NewRowAfterInsert adds the key and the user.
    StampInsert(d);
  }
}

void TdmDbiSoloDorvik::NewRowAfterInsert(TRelayClientDataSet& d) {
  // The forecast and date tracker rows take their key once the row exists.
  if (&d == &cdsForecast) {
    Set(d, "ForecastID", NewRecordKey());
    Set(d, "EnteredBy", CurrentUserName);
  } else if (&d == &cdsDateTracker) {
    Set(d, "DateTrackerID", NewRecordKey());
    Set(d, "EnteredBy", CurrentUserName);
  }
}

// ---- Edits and posts --------------------------------------------------------------------------

void TdmDbiSoloDorvik::BeforeEditChecks(TRelayClientDataSet& d) {
  // A refusal leaves by exception from the BeforeEdit event, before the row goes into edit state.
  // These three tables ask for full rights in personal mode too, unlike the products below.
  if (&d == &cdsEmployees || &d == &cdsCurrency || &d == &cdsProductGroups) {
    CheckFullRights();
  } else if (&d == &cdsProducts) {
    if (PersonalMode) return;
    // Rights are tested before the connection here, the reverse of cdsProductsNewRecord, so a user
    // who fails both sees the rights message when editing and the offline message when adding.
    CheckFullRights();
    if (!IsOnline()) Refuse(kPriceListOffline);
  } else if (&d == &cdsVisitReport) {
    cdsVisitReportBeforeEdit(d);
  }
}

void TdmDbiSoloDorvik::cdsAccountsBeforePost(TDataSet& d) {
  if (d.FieldByName("Region").AsString().empty()) {
    Refuse("You have not put in a region for this new Account.\rThe region field must be filled "
           "in before saving or moving off this record.");
  }
  const bool master = d.FieldByName("MasterAccountYN").AsBoolean();
  const bool subsidiary = d.FieldByName("SubsidaryYN").AsBoolean();
  // Exactly one of the two flags must be true. Both true and both false are refused alike, so just
  // one of the two blocks below runs for a row that gets past this point.
  if (master == subsidiary) {
    Refuse("You have set the same value for both the Master and Subsidiary Account fields\rYou "
           "must make sure they are not set to the same values\rPlease change the values on the "
           "Account Information Tab");
  }
  // A master account is its own master: its name and number are copied into the master fields at
  // each post, replacing whatever stood there and following a change of name.
  if (master) {
    Set(d, "MasterAccountName", d.FieldByName("AccountName").AsString());
    Set(d, "MasterAccountNo", d.FieldByName("AccountNo").AsString());
  }
  if (subsidiary) {
    const std::string master_no = d.FieldByName("MasterAccountNo").AsString();
    if (d.FieldByName("MasterAccountName").AsString().empty() || master_no.empty()) {
      Refuse("You have set this Account to be a Subsidiary Account but you have not selected a "
             "Master Account\rPlease use the button on the Account Information Tab to select a "
             "Master Account");
    }
    // Catches a former master turned into a subsidiary. If account "A7" was posted as a master,
    // its MasterAccountNo became "A7"; switching the flags without choosing another master leaves
    // both master fields filled, so the test for empty fields passes and only this comparison
    // stops it.
    if (master_no == d.FieldByName("AccountNo").AsString()) {
      Refuse("You have this Subsidiaries Account set to this Account which is incorrect\rYou "
             "must choose a different Account to set as a Master Account for a Subsidiary");
    }
  }
}

void TdmDbiSoloDorvik::BeforePostChecks(TRelayClientDataSet& d) {
  if (&d == &cdsAccounts) {
    cdsAccountsBeforePost(d);
  } else if (&d == &cdsContacts) {
    // The full name is built again from its parts at each post, so a FullName typed in by hand
    // does not last. Its change stamp is set along with it, whether or not the name differs.
    Set(d, "FullName",
        d.FieldByName("FirstName").AsString() + " " + d.FieldByName("Surname").AsString());
    SetDate(d, "FullNameOU_D", ServerNow());
  } else if (&d == &cdsEmployees) {
    const std::string first = d.FieldByName("FirstName").AsString();
    const std::string surname = d.FieldByName("Surname").AsString();
    // Both names: an employee saved without a first name would be listed as " <surname>".
    if (first.empty() || surname.empty()) {
      Inform("You must enter both a first and last name for this employee");
      Abort();
    }
    Set(d, "FullName", first + " " + surname);
  } else if (&d == &cdsQuotations) {
    // This is where an insert that got no usable number from NewQuoteNumber is stopped, if the
    // user has not filled one in since.
    if (d.FieldByName("QuoteNo").AsString().empty()) {
      Refuse("You must put in a Quote number before saving this Quotation");
    }
    if (d.FieldByName("AccountNo").AsString().empty()) {
      Refuse("You have not selected an Account for this Quote");
    }
  } else if (&d == &cdsProjectActivities) {
    // A date value of 0 stands for no date. With both fields filled Completed is set to true, with
    // only one of them the post is refused, and with neither the row goes on with Completed as it
    // was.
    const bool completed_on = d.FieldByName("CompletedOn").AsDateTime() != 0;
    const bool completed_by = !d.FieldByName("CompletedBy").AsString().empty();
    if (completed_on && completed_by) {
      SetBool(d, "Completed", true);
    } else if (completed_on) {
      Refuse("You have not selected a contact for the Completed By field\rBoth Completed By and "
             "Completed On fields must have values");
    } else if (completed_by) {
      Refuse("You have not selected a Date for the Completed On field\rBoth Completed By and "
             "Completed On fields must have values");
    }
  } else if (&d == &cdsSmallProjects) {
    SetDate(d, "LastUpdated", Date());
  } else if (&d == &cdsDiary) {
    // Has to be noted before the post, because the dataset leaves its edit or insert state once
    // the row is posted. True means an existing event was changed, false that a new one was added.
    DiaryEditPosted = d.State() == dsEdit;
    try {
      const std::string title = d.FieldByName("Title").AsString();
      // A title that is a field's name is kept apart from it by a blank.
      if (d.FindField(title) != nullptr && d.FindField(title)->FieldName() == title) {
        Set(d, "Title", title + " ");
      }
    } catch (const std::exception&) {
    }
  }
}

void TdmDbiSoloDorvik::cdsVisitReportBeforeEdit(TDataSet&) {
  // The key must be read while the row is still current; after the Close below there is no row to
  // take it from.
  const std::string visit_id = From(cdsVisitReport, "VisitID");
  // The window's own text comes back when the dataset next closes (changing it now would close
  // the row about to be edited).
  visit_report_sql_ = cdsVisitReport.SQL();
  Application().SetCursor(TCursor::crSQLWait);
  // Puts the cursor back however the method ends, also when opening the dataset throws. It sets
  // the default cursor, not the one that was showing before.
  struct DefaultCursor {
    ~DefaultCursor() { Application().SetCursor(TCursor::crDefault); }
  } default_cursor;
  cdsVisitReport.Close();
  cdsVisitReport.FetchBlobs = true;
  // Narrows the dataset to the one report about to be edited. Rows that SoftDeleteRecord has
  // marked "Deleted Record" are left out, because they remain in the table.
  cdsVisitReport.SetSQL("Select * from VisitReport where VisitID = " + QuotedStr(visit_id) +
                        " AND RecordState <> " + QuotedStr("Deleted Record"));
  cdsVisitReport.Open();
  const bool word = cdsVisitReport.FieldByName("OpenWithWord").AsBoolean();
  // The file name is fixed for each kind of report, so every edit overwrites the previous copy. A
  // copy still held open by another program can make the write fail, which is what the messages
  // below ask the user to check.
  const std::string path = GetTempDocsFolder() + (word ? "Visit Report.doc" : "Visit Report.zbd");
  try {
    std::vector<std::uint8_t> bytes;
    cdsVisitReport.GetBlobFieldData(cdsVisitReport.FieldByName("Template").FieldNo(), bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so a full disk may show up only here. The stream
    // must therefore be tested after the close. It reports failures through its state and not by
    // exception, a failed open included, hence the throw that leads to the message.
    out.close();
    if (!out) throw Exception("Unable to write to " + path);
  } catch (const std::exception&) {
    // A failure to read the template or write the file is only reported; no exception goes on to
    // the caller, so the edit itself is not stopped.
    Inform(word ? "Dorvik could not save the Visit Report to disk\rPlease make sure there is not "
                  "already a document open called 'Visit Report.doc'"
                : "Dorvik could not save the Built in Visit Report to disk\rPlease make sure "
                  "there is not already a document open called 'Visit Report.zbd'");
  }
}

// ---- Binding ----------------------------------------------------------------------------------

void TdmDbiSoloDorvik::SetupRecordHandlers() {
  // Every handler runs as a dataset event: while one runs (and waits for the server inside it),
  // the periodic checks keep their hands off the datasets.
  auto event = [this](auto handler) {
    return [this, handler](TDataSet&) {
      // The count is a depth and not a flag because events nest. Adding a contact to an unposted
      // account raises it to 1, posting that account runs its BeforePost at 2, and it drops back
      // to 1 and finally 0. A flag would be cleared by the inner event while the outer one was
      // still running.
      ++dataset_event_depth_;
      struct Leave {
        int& depth;
        // Done in a destructor so that the depth also falls when a check leaves through Refuse;
        // otherwise one refused post would keep it above zero for good.
        ~Leave() { --depth; }
      } leave{dataset_event_depth_};
      handler();
    };
  };
  for (TRelayClientDataSet* d : RemoteDataSets()) {
    const TRecordRule* rule = RuleOf(*d);
    // The handlers keep d by value: it is the loop's variable, and a reference to it would not
    // outlive the pass.
    d->OnNewRecord = event([this, d] {
      if (d == &cdsAccounts) return cdsAccountsNewRecord(*d);
      if (d == &cdsContacts) return cdsContactsNewRecord(*d);
      if (d == &cdsAccountsNotePad) return cdsAccountsNotePadNewRecord(*d);
      if (d == &cdsContactsNotePad) return cdsContactsNotePadNewRecord(*d);
      if (d == &cdsQuotations) return cdsQuotationsNewRecord(*d);
      if (d == &cdsProducts) return cdsProductsNewRecord(*d);
      if (d == &cdsCompetitorInfo) return cdsCompetitorInfoNewRecord(*d);
      // Reached only by datasets without a handler of their own, as each line above returns.
      NewRowDefaults(*d);
    });
    d->AfterInsert = event([this, d] { NewRowAfterInsert(*d); });
    d->BeforeEdit = event([this, d] { BeforeEditChecks(*d); });
    d->BeforePost = event([this, d] { BeforePostChecks(*d); });
    // A dataset without a rule still has its defaults and checks from the lines above, but no
    // update stamp, no work after a post and no sending after a delete.
    if (rule == nullptr) continue;
    if (rule->update_stamp) {
      d->AfterEdit = event([this, d] {
        // Opening an account for editing means it is no longer the newly added one. This happens
        // only if the rule for accounts asks for an update stamp.
        if (d == &cdsAccounts) NewAccountPending = false;
        StampUpdate(*d);
      });
    }
    d->AfterPost = event([this, d] { RunAfterPost(*d); });
    if (rule->after_delete_apply) d->AfterDelete = event([this, d] { ApplyDataSetUpdates(*d); });
  }
  // Must stay after the loop: it replaces any AfterDelete handler the loop has given the accounts.
  cdsAccounts.AfterDelete = event([this] { cdsAccountsAfterDelete(cdsAccounts); });
  // The number is fetched before the row exists, so that it is ready when cdsQuotationsNewRecord
  // fills in the defaults.
  cdsQuotations.BeforeInsert = event([this] { PendingQuoteNumber = NewQuoteNumber(); });
  cdsVisitReport.AfterClose = [this](TDataSet&) {
    if (visit_report_sql_.empty()) return;
    std::string sql = std::move(visit_report_sql_);
    visit_report_sql_.clear();
    cdsVisitReport.SetSQL(sql);
  };
}

}  // namespace dorvik
