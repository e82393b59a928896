// The local definition tables the server fills: the company details file and the account custom
// fields (captions into the report dictionary and FieldDefs), and the forecast text.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

namespace {

// Brings definitions from the server into local tables and one local file, then passes their
// captions on. DownloadCustomFields requests the company files over the current socket, writes
// them, refills the local CustomDefs table from a live query and calls ApplyCustomFieldCaptions,
// which reads that table. The server's answer comes in through CompanyFilesArrived, which shares
// company_files_ and awaiting_company_files_ with the waiting RequestCompanyFiles.
// ResynchroniseForecastText stands apart from this chain and copies a single row.
constexpr char kCompanyDetailsFile[] = "CompDetails.ini";
// The pause after each file written, as the server's files arrive.
constexpr int kFileWritePause = 500;

// The account fields whose captions and visibility the custom definitions give.
constexpr std::array<const char*, 17> kCustomFieldNames = {
    "sCustom1", "sCustom2", "sCustom3", "sCustom4", "sCustom5",        "sCustom6",
    "sCustom7", "sCustom8", "nCustom1", "nCustom2", "nCustom3",        "nCustom4",
    "nCustom5", "dCustom1", "dCustom2", "dCustom3", "CustomShortNotes"};

// The match is exact, letter case included: sCustom1 is accepted, scustom1 is not.
bool IsCustomFieldName(const std::string& name) {
  for (const char* custom : kCustomFieldNames) {
    if (name == custom) return true;
  }
  return false;
}

// Replaces the program folder's company details file (any letter case) by `bytes`.
void WriteCompanyDetails(const std::vector<std::uint8_t>& bytes) {
  const std::string folder = ProgramFolder();
  // A file system that tells letter case apart would otherwise keep an old compdetails.ini beside
  // the new CompDetails.ini.
  if (std::optional<std::string> old = FindFileIgnoringCase(folder, kCompanyDetailsFile)) {
    std::error_code error;
    std::filesystem::remove(*old, error);
    if (error) throw Exception("Cannot delete " + *old + ": " + error.message());
    TApplication::ProcessMessages();
  }
  // No separator is added here, so ProgramFolder must return a path that ends with one.
  const std::string path = folder + kCompanyDetailsFile;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is tested after the close, which flushes what is still buffered, so this one test
  // covers a failed open, write or flush.
  if (!out) throw Exception("Cannot write " + path);
}

}  // namespace

// An answer is kept only while RequestCompanyFiles waits; one that comes when nothing waits, such
// as after the timeout, is dropped.
void TdmDbiSoloDorvik::CompanyFilesArrived(const TParams& params) {
  if (awaiting_company_files_) company_files_ = params;
}

// Sends the request and waits until CompanyFilesArrived has stored an answer, the socket goes
// inactive or the timeout passes. Without a stored answer it throws, so a caller that gets a
// result has the server's own list.
TParams TdmDbiSoloDorvik::RequestCompanyFiles() {
  TRelayClientSocket& socket = connection_->CurrentSocket();
  company_files_.reset();
  // The flag goes up before the request is sent, since CompanyFilesArrived ignores an answer that
  // finds it down. Done lowers it again on return and on a throw alike.
  awaiting_company_files_ = true;
  struct Done {
    bool& awaiting;
    ~Done() { awaiting = false; }
  } done{awaiting_company_files_};
  socket.SendCodedParamList(kCompanyFilesRequest, TParams());
  // A server that keeps no such files (the local server) never answers: the wait runs out.
  if (!connection_->WaitUntilOrTimeout(
          [this, &socket] { return company_files_ || !socket.Active(); }, CompanyFilesTimeout) ||
      !company_files_) {
    throw EDatabaseError("The server sent no company files");
  }
  return *company_files_;
}

// An exception from any step ends the download with false. The company files come first, so a
// server that sends none leaves CustomDefs untouched.
bool TdmDbiSoloDorvik::DownloadCustomFields() {
  try {
    {
      TCursorGuard hourglass(TCursor::crHourGlass);
      const TParams files = RequestCompanyFiles();
      // Last to first: the file ends up holding the first one.
      for (int i = files.Count() - 1; i >= 0; --i) {
        WriteCompanyDetails(files[i].Value().AsBytes());
        connection_->WaitMilliseconds(kFileWritePause);
      }
    }
    {
      TCursorGuard sql_wait(TCursor::crSQLWait);
      RunLiveQuery("Select * from CustomDefs");
    }
    // An empty result leaves the local definitions as they are, and the captions are then applied
    // from those.
    if (!cdsLiveQuery.IsEmpty()) {
      tblCustomDefs.Close();
      tblCustomDefs.SetTableName("CustomDefs");
      // Exclusive use covers only the emptying; the table is opened shared again before the rows
      // go in.
      tblCustomDefs.SetExclusive(true);
      tblCustomDefs.Open();
      tblCustomDefs.EmptyTable();
      tblCustomDefs.Close();
      tblCustomDefs.SetExclusive(false);
      tblCustomDefs.Open();
      // Values are copied by position, not by name, so both tables need their columns in the same
      // order. With 6 server columns and 5 local ones, the first 5 are copied.
      const int columns = std::min(cdsLiveQuery.FieldCount(), tblCustomDefs.FieldCount());
      for (cdsLiveQuery.First(); !cdsLiveQuery.Eof(); cdsLiveQuery.Next()) {
        tblCustomDefs.Insert();
        for (int i = 0; i < columns; ++i) {
          tblCustomDefs.Fields()[i].SetValue(cdsLiveQuery.Fields()[i].Value());
        }
        tblCustomDefs.Post();
      }
      tblCustomDefs.Close();
    }
    ApplyCustomFieldCaptions();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TdmDbiSoloDorvik::ApplyCustomFieldCaptions() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    tblReportFieldDefs.SetTableName("ddReportFieldNames");
    if (!tblReportFieldDefs.Active()) tblReportFieldDefs.Open();
  } catch (const std::exception&) {
    return;  // no report dictionary: no captions either
  }
  // An exception that leaves a destructor ends the program, so a failing close is swallowed here.
  struct CloseDictionary {
    marl::TMarlTable& table;
    ~CloseDictionary() {
      try {
        table.Close();
      } catch (const std::exception&) {
      }
    }
  } close_dictionary{tblReportFieldDefs};
  tblCustomDefs.SetTableName("CustomDefs");
  if (!tblCustomDefs.Active()) tblCustomDefs.Open();
  for (tblCustomDefs.First(); !tblCustomDefs.Eof(); tblCustomDefs.Next()) {
    const std::string field = tblCustomDefs.FieldByName("FieldName").AsString();
    if (tblCustomDefs.FieldByName("TableName").AsString() != "Accounts" ||
        !IsCustomFieldName(field)) {
      continue;
    }
    const std::string caption = tblCustomDefs.FieldByName("FieldCaption").AsString();
    const bool visible = tblCustomDefs.FieldByName("Visible").AsBoolean();
    const Variant key = Variant::FromArray({Variant("Accounts"), Variant(field)});
    if (tblReportFieldDefs.Locate("TableName;FieldName", key, 0)) {
      tblReportFieldDefs.Edit();
      tblReportFieldDefs.FieldByName("FieldAlias").SetAsString(caption);
      // One flag drives all three settings: a field hidden in CustomDefs is marked as neither
      // selectable, searchable nor sortable.
      tblReportFieldDefs.FieldByName("Selectable").SetAsBoolean(visible);
      tblReportFieldDefs.FieldByName("Searchable").SetAsBoolean(visible);
      tblReportFieldDefs.FieldByName("Sortable").SetAsBoolean(visible);
      tblReportFieldDefs.Post();
    }
    if (!cdsFieldDefs.Active()) cdsFieldDefs.Open();
    if (cdsFieldDefs.Locate("Tablename;FieldName", key, 0)) {
      cdsFieldDefs.Edit();
      cdsFieldDefs.FieldByName("FieldCaption").SetAsString(caption);
      cdsFieldDefs.Post();  // its rule sends the row
    } else {
      // A row absent from the report dictionary is passed over in silence, but one absent from
      // FieldDefs is reported; the walk then goes on with the next definition.
      Inform("The custom field (" + field + ")" + " could not be found" + "\r" +
             "Please close this module and contact technical support as soon as possible");
    }
  }
}

bool TdmDbiSoloDorvik::ResynchroniseForecastText() {
  if (!IsOnline()) {
    Inform("You must be Online to resynchronise the Forecast text");
    return true;
  }
  cdsForecastText.Close();
  cdsForecastText.Open();
  tblForecastText.Close();
  tblForecastText.SetTableName("ForecastText");
  tblForecastText.Open();
  // The local table serves as a single record: it is inserted when the table is empty and
  // overwritten otherwise, so repeated runs add no rows.
  if (tblForecastText.IsEmpty()) {
    tblForecastText.Insert();
  } else {
    tblForecastText.First();
    tblForecastText.Edit();
  }
  const int columns = std::min(cdsForecastText.FieldCount(), tblForecastText.FieldCount());
  for (int i = 0; i < columns; ++i) {
    tblForecastText.Fields()[i].SetAsString(cdsForecastText.Fields()[i].AsString());
  }
  tblForecastText.Post();
  return true;
}

}  // namespace dorvik
