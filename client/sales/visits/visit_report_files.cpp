/*
 * Supplies the pieces of a visit report: the SELECT for its account and contact values, the text
 * of its one-record merge file, and the .docx that shows the record. Nothing here runs the
 * statement or writes the merge file, so both have to happen before the document functions read
 * that file back. New templates and merge files take their columns from the same header constant,
 * which keeps field names and data in step.
 */
#include "client/sales/visits/visit_report_files.h"

#include "client/sales/quotes/quote_documents.h"
#include "platform/office/documents/merge_data.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

// These follow the merge file's order, not the SELECT's, which ends in Switchboard, Fax, Region;
// row values must therefore be fetched by name, not position.
const char* const kVisitReportAccountColumns[11] = {
    "AccountName", "Address1", "Address2", "Address3", "City",       "County",
    "Postcode",    "Country",  "Region",   "Fax",      "Switchboard"};
const char* const kVisitReportContactColumns[5] = {"Salutation", "FirstName", "Surname", "JobTitle",
                                                   "EMail"};

std::string VisitMergeValue(const std::string& text) {
  std::string value = text;
  for (char& c : value) {
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

std::string VisitReportMergeFileText(const std::vector<std::string>& values) {
  std::string text = std::string(kVisitReportMergeHeader) + "\r\n";
  // Counts columns, not values: 3 values still give 18 commas.
  for (int i = 0; i < kVisitReportMergeColumns; ++i) {
    if (i > 0) text += ',';
    if (i < static_cast<int>(values.size())) text += VisitMergeValue(values[i]);
  }
  return text + "\r\n";
}

std::string VisitReportMergeDataSql(const std::string& account_no, const std::string& contact_no) {
  // With a contact number, account_no is unused; the inner join gives no row for a contact without
  // a matching account.
  if (contact_no.empty()) {
    return "Select A.AccountName,A.Address1,A.Address2,A.Address3,A.City,A.County,A.Postcode,"
           "A.Country,A.Switchboard,A.Fax,A.Region From Accounts A Where A.AccountNo = " +
           QuotedStr(account_no);
  }
  return "Select C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,A.AccountName,A.Address1,"
         "A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,A.Fax,A.Region "
         "From Contacts C Join Accounts A On C.AccountNo = A.AccountNo Where C.ContactNo = " +
         QuotedStr(contact_no);
}

namespace {

TMergeRecord ReadMergeRecord(const std::string& merge_csv) {
  // Calling front() on an empty vector is undefined, hence the empty record.
  std::vector<TMergeRecord> records = ReadMergeDataFile(merge_csv);
  return records.empty() ? TMergeRecord() : records.front();
}

}  // namespace

TDocxDocument MakeVisitReportTemplate() {
  return TDocxDocument::CreateMergeFieldTemplate("Visit Report", kVisitReportMergeHeader);
}

TDocxDocument MakeVisitReportDocument(const std::string& template_path,
                                      const std::string& merge_csv) {
  TDocxDocument document = !template_path.empty() && FileExists(template_path)
                               ? ReadWordTemplate(template_path)
                               : TDocxDocument::CreateBlank();
  document.FillMergeFields(ReadMergeRecord(merge_csv));
  return document;
}

bool RefreshVisitReportDocument(const std::string& path, const std::string& merge_csv) {
  if (!FileExists(path)) return false;
  const std::string bytes = ReadFileBytes(path);
  if (!TDocxDocument::IsDocx(bytes)) return false;
  TDocxDocument document = TDocxDocument::FromBytes(bytes);
  document.FillMergeFields(ReadMergeRecord(merge_csv));
  document.SaveToFile(path);
  return true;
}

bool HasExtension(const std::string& path, const std::string& extension) {
  // The length test comes first: for a path shorter than the extension the unsigned subtraction
  // would wrap and substr would throw.
  return path.size() >= extension.size() &&
         SameText(std::string_view(path).substr(path.size() - extension.size()), extension);
}

}  // namespace dorvik
