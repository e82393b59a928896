// The data module's upkeep of the local tables: the screen configuration copied from the server,
// the record actions' state for a local table, the purge of marked rows and the export of a
// table to a delimited text file; and the built-in passwords, which are settings.
#include <fstream>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/main_window_hooks.h"
#include "client/core/data/record_rules.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// Does bulk work on local tables and keeps the user interface matched to table definitions and
// states. Captions from the grid definitions are held in field_captions_ and put back by a handler
// chained to each dataset's AfterOpen. The screen configuration is fetched from the server before
// the local copy is emptied and refilled. The purge builds one script from PurgedTables and runs
// it in a transaction, while the export writes a table row by row to a text file.
constexpr char kDeletedRecord[] = "Deleted Record";

// Closes the table when it goes out of scope, whatever happened.
struct CloseOnExit {
  TDataSet& dataset;
  ~CloseOnExit() {
    // The destructor may run while another exception is on its way out, and a second one leaving
    // it would end the program.
    try {
      dataset.Close();
    } catch (const std::exception&) {
    }
  }
};

// A value as the export writes it: in double quotes, quotes inside doubled, so that a reader
// of the file finds where each value ends.
std::string ExportValue(const TField& field) {
  const TFieldType type = field.DataType();
  // Memo content is not exported: the column holds the fixed text "ftMemo" in each row, which
  // keeps the number of values per line equal to the header's.
  if (type == ftMemo || type == ftFmtMemo) return "\"ftMemo\"";
  // The text 6" pipe is written as "6"" pipe".
  return AnsiQuotedStr(field.AsString(), '"');
}

}  // namespace

// ---- Built-in passwords ---------------------------------------------------------------------

std::string TdmDbiSoloDorvik::ReadPersonalUserPassword() {
  // The setting is read afresh at each call; the last argument is the value used when the entry
  // does not exist.
  return TRegIniFile().ReadString("StartupOptions", "PersonalUserPassword", "Lanterns");
}

bool TdmDbiSoloDorvik::IsPurgePassword(const std::string& answer) {
  // Without this test a blank answer would match a setting stored as empty.
  if (answer.empty()) return false;
  const std::string password =
      TRegIniFile().ReadString("StartupOptions", "PurgePassword", "PURGE MARKED ITEMS");
  // Both sides are put in upper case, so the user may type the password in any letter case.
  return AnsiUpperCase(answer) == AnsiUpperCase(password);
}

// ---- Field captions -------------------------------------------------------------------------

void TdmDbiSoloDorvik::ApplyFieldCaptions() {
  if (!tblGridFieldDefs.Active()) return;
  // The lists are emptied but their map entries stay, because an entry also records that the
  // dataset's AfterOpen is already hooked. Erasing entries would chain one more handler at each
  // call.
  for (auto& [dataset, captions] : field_captions_) captions.clear();
  for (tblGridFieldDefs.First(); !tblGridFieldDefs.Eof(); tblGridFieldDefs.Next()) {
    const std::string table = tblGridFieldDefs.FieldByName("TableName").AsString();
    // A definition for table Accounts is looked up as cdsAccounts; definitions with no matching
    // dataset are skipped.
    TRelayClientDataSet* dataset = FindRemoteDataSet("cds" + table);
    if (dataset == nullptr) continue;
    // This must be asked before the subscript below, which creates the entry and would make the
    // dataset look already hooked.
    const bool first = field_captions_.find(dataset) == field_captions_.end();
    std::vector<TFieldCaption>& captions = field_captions_[dataset];
    if (first) {
      // The dataset makes its fields anew at each opening: the captions go on them each time.
      TDataSet::TDataSetNotifyEvent previous = dataset->AfterOpen;
      // The handler that was there before still runs, and runs first. The captions are looked up
      // at each opening rather than captured, so lists rebuilt by a later call take effect without
      // a new hook.
      dataset->AfterOpen = [this, previous, dataset](TDataSet& opened) {
        if (previous) previous(opened);
        for (const TFieldCaption& caption : field_captions_[dataset]) {
          ApplyFieldCaption(*dataset, caption);
        }
      };
    }
    captions.push_back({tblGridFieldDefs.FieldByName("FieldName").AsString(),
                        tblGridFieldDefs.FieldByName("FieldCaption").AsString()});
    // A dataset that is already open will not raise AfterOpen now, so its caption is set directly.
    if (dataset->Active()) ApplyFieldCaption(*dataset, captions.back());
  }
}

// Finds the field by the label it shows at present, not by its field name, and changes the first
// match only. With label "Ref" and caption "Reference", a field showing "Ref" then shows
// "Reference"; when no label matches, nothing changes.
void TdmDbiSoloDorvik::ApplyFieldCaption(TDataSet& dataset, const TFieldCaption& caption) {
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    TField& field = dataset.Fields()[i];
    if (field.DisplayLabel() == caption.label) {
      field.SetDisplayLabel(caption.caption);
      return;
    }
  }
}

// ---- Screen configuration -------------------------------------------------------------------

bool TdmDbiSoloDorvik::RefreshConfiguration() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    // The dataset is closed first so that the reopening fetches rows for the user name set in
    // between.
    cdsDisplayDefs.Close();
    cdsDisplayDefs.Params().ParamByName("sUserName").SetAsString(CurrentUserName);
    cdsDisplayDefs.Open();
  } catch (const std::exception&) {
    // Without the server's rows the local configuration stays as it is.
    Inform("An error occured while opening the Server DisplayDefs table");
    return false;
  }
  CloseOnExit close_server{cdsDisplayDefs};
  struct SharedAgain {
    marl::TMarlTable& table;
    // The screen configurator and the module check open it shared.
    ~SharedAgain() {
      try {
        table.Close();
        // The mode is changed after the close, so that the next opening is a shared one.
        table.SetExclusive(false);
      } catch (const std::exception&) {
      }
    }
  } shared_again{tblDisplayDefs};
  try {
    if (tblDisplayDefs.Active()) tblDisplayDefs.Close();
    tblDisplayDefs.SetTableName("DisplayDefs");
    tblDisplayDefs.SetExclusive(true);
    tblDisplayDefs.Open();
  } catch (const std::exception&) {
    Inform("An error occured while opening the local DisplayDefs table");
  }
  tblDisplayDefs.EmptyTable();
  // The counter gives each row a different text to build its key from: for user ANN the rows pass
  // ANN1, ANN2 and so on.
  int counter = 1;
  for (cdsDisplayDefs.First(); !cdsDisplayDefs.Eof(); cdsDisplayDefs.Next()) {
    tblDisplayDefs.Insert();
    tblDisplayDefs.FieldByName("ConfigID")
        .SetAsString(rules_->NewRecordKey(CurrentUserName + std::to_string(counter)));
    ++counter;
    // These values are copied by name, so column order does not matter here; ConfigID is not among
    // them because it is made locally above.
    for (const char* field :
         {"ModuleName", "ModuleVisible", "FieldName", "FieldCaption", "FieldState"}) {
      tblDisplayDefs.FieldByName(field).SetValue(cdsDisplayDefs.FieldByName(field).Value());
    }
    tblDisplayDefs.Post();
  }
  return true;
}

// ---- Record actions -------------------------------------------------------------------------

void TdmDbiSoloDorvik::ShowTableState(TDataSet& table) {
  TMainWindowHooks* main = MainFormHooks();
  // Nothing is shown without a main window or while fewer than two forms exist.
  if (main == nullptr || Application().Forms().size() < 2) return;
  struct Row {
    bool new_record, delete_record, save_record, cancel_edits;
    const char* status;
  };
  // These starting values serve an inactive table: all four actions off and a null status, which
  // ShowRecordActions must therefore accept.
  Row row{false, false, false, false, nullptr};
  switch (table.State()) {
    case dsBrowse:
      row = {true, true, false, false, "Browsing"};
      break;
    // While a record is being edited or inserted, saving and cancelling are offered and deleting
    // is not; browsing is the reverse.
    case dsEdit:
      row = {true, false, true, true, "Edit Mode"};
      break;
    case dsInsert:
      row = {true, false, true, true, "Insert Mode"};
      break;
    case dsInactive:
      break;
    default:
      // Any other state is left unreported, so the buttons and status keep what was last shown.
      return;
  }
  main->ShowRecordActions(row.new_record, row.delete_record, row.save_record, row.cancel_edits,
                          row.status);
}

// ---- Purge ------------------------------------------------------------------------------------

const std::vector<std::string>& TdmDbiSoloDorvik::PurgedTables() {
  // Each name goes unquoted into a delete statement, so a table added here must exist in the
  // database behind TempTables and have a RecordState column; otherwise the whole purge fails.
  static const std::vector<std::string> tables = {"Accounts",
                                                  "ActivityLog",
                                                  "BusinessLost",
                                                  "Contacts",
                                                  "Currency",
                                                  "DateTracker",
                                                  "Diary",
                                                  "DiaryInvitations",
                                                  "Documents",
                                                  "Employees",
                                                  "Forecast",
                                                  "PickList",
                                                  "PlanForecast",
                                                  "PlanInfo",
                                                  "ProductGroups",
                                                  "Products",
                                                  "ProjectActivities",
                                                  "ProjectMilestones",
                                                  "ProjectParts",
                                                  "Projects",
                                                  "ProjectSalesTeam",
                                                  "ProjectTeam",
                                                  "QuotationDetails",
                                                  "Quotations",
                                                  "SmallProjects",
                                                  "ToDo",
                                                  "VisitReport",
                                                  "Installbase",
                                                  "Opportunities",
                                                  "EMailHistory",
                                                  "EMailAttachments",
                                                  "AccountsNotePad",
                                                  "ContactsNotePad",
                                                  "ContactDocs"};
  return tables;
}

void TdmDbiSoloDorvik::PurgeDeletedRecords() {
  TCursorGuard sql_wait(TCursor::crSQLWait);
  qryDeleteAll.Close();
  // Statements are appended one by one below, so those of an earlier purge must be cleared first.
  qryDeleteAll.ClearSQL();
  for (const std::string& table : PurgedTables()) {
    // For Accounts this adds: Delete From Accounts Where RecordState = 'Deleted Record';
    qryDeleteAll.AddSQL("Delete From " + table +
                        " Where RecordState = " + QuotedStr(kDeletedRecord) + ";");
  }
  // All or nothing: a table that is missing or locked leaves every table as it was.
  if (!TempTables.Connected()) TempTables.Open();
  TempTables.StartTransaction();
  try {
    qryDeleteAll.ExecSQL();
    TempTables.Commit();
  } catch (...) {
    // A failing rollback is swallowed so that the caller receives the error that stopped the
    // purge, not the one from the rollback.
    try {
      TempTables.Rollback();
    } catch (const std::exception&) {
    }
    throw;
  }
  Inform("All deleted records have now been removed");
}

// ---- Export -----------------------------------------------------------------------------------

void TdmDbiSoloDorvik::ExportTableToFile(const std::string& file_name, const std::string& delimiter,
                                         const std::string& table_name) {
  // The name becomes a path: only a table of the local folder may be named.
  if (!IsPlainSqlName(table_name)) {
    // The check refuses an empty name as well as dots, colons and slashes, so a name such as
    // ..\Other cannot lead out of the folder.
    throw EDatabaseError("Not a table of the local database: " + table_name);
  }
  TCursorGuard hourglass(TCursor::crHourGlass);
  marl::TMarlTable table;
  table.SetTableName(GetMarlFolder() + table_name);
  table.SetReadOnly(true);
  table.Open();
  // The file is opened only after the table has opened, because truncating discards an existing
  // export; a table that fails to open leaves the old file intact. Binary mode keeps the written
  // line ends as they are.
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("Cannot create " + file_name);
  auto write_line = [&out, &delimiter](const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The delimiter goes between values only, with none at the end of a line. It may also occur
      // inside a value, since values arrive here already quoted.
      if (i > 0) out << delimiter;
      out << values[i];
    }
    out << "\r\n";
  };
  std::vector<std::string> values;
  for (int i = 0; i < table.FieldCount(); ++i) {
    values.push_back("\"" + table.Fields()[i].FieldName() + "\"");
  }
  // The first line holds the field names; with a comma as delimiter, fields Code and Name give
  // "Code","Name".
  write_line(values);
  for (table.First(); !table.Eof(); table.Next()) {
    values.clear();
    for (int i = 0; i < table.FieldCount(); ++i) values.push_back(ExportValue(table.Fields()[i]));
    write_line(values);
  }
  out.close();
  // Write errors stay recorded in the stream, so one test after the closing flush covers all
  // lines; the incomplete file is left in place.
  if (!out) throw Exception("Cannot write " + file_name);
}

}  // namespace dorvik
