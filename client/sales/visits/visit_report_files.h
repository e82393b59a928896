// The files of a visit report document: the one-record merge data TempDocs/VisitReport.csv, the
// statement its account and contact values come from, and the document made from a Word
// template (or blank) whose merge fields show that record.
//
// The merge file is UTF-8, exactly two lines each ended by CR LF: kVisitReportMergeHeader and
// the 19 values in its order, joined by ','. Values are not quoted: commas, CR and LF in them
// become blanks, so that every line keeps its 19 values.
#pragma once

#include <string>
#include <vector>

#include "platform/office/documents/docx_document.h"

namespace dorvik {

inline constexpr char kVisitReportMergeHeader[] =
    "Title,Entered By,Date Entered,Account Name,Address 1,Address 2,Address 3,City,County,"
    "Postcode,Country,Region,Fax,Switchboard,Salutation,First Name,Surname,Job Title,EMail";
inline constexpr int kVisitReportMergeColumns = 19;

// A merge value: commas, carriage returns and line feeds become blanks.
std::string VisitMergeValue(const std::string& text);

// The whole merge file: the header and the data line of `values` (the first 19, missing ones
// empty), each ended by CR LF.
std::string VisitReportMergeFileText(const std::vector<std::string>& values);

// The statement of a report's account and contact values. With a contact: the contact joined
// to its account ("Select C.Salutation,...,A.Region From Contacts C Join Accounts A On ...
// Where C.ContactNo = '<no>'"); without one: the account's eleven columns under the name A.
// The numbers go in as quoted string literals.
std::string VisitReportMergeDataSql(const std::string& account_no, const std::string& contact_no);

// The account columns of the merge data statement's row, in the file's order (Account Name to
// Switchboard), and the contact columns (Salutation to EMail).
extern const char* const kVisitReportAccountColumns[11];
extern const char* const kVisitReportContactColumns[5];

// A new Word template for visit reports, for the user to arrange: one line for each column of
// the merge file, its caption and its merge field (named as a word processor names the column,
// blanks as underscores).
TDocxDocument MakeVisitReportTemplate();

// The new document of a report: the Word template at `template_path` (a .docx as it is, an old
// .doc converted by the office suite: EOfficeMissing when there is none), or a blank document
// when the path is empty or names no file; its merge fields filled from the merge file
// `merge_csv`, keeping their codes. Raises the documents layer's errors.
TDocxDocument MakeVisitReportDocument(const std::string& template_path,
                                      const std::string& merge_csv);

// Fills the merge fields of the document at `path` again from `merge_csv` and writes it back
// (0600), when it is a .docx; false, and nothing changed, for anything else (an old .doc or
// no file).
bool RefreshVisitReportDocument(const std::string& path, const std::string& merge_csv);

// True when `path` ends in `extension` (".DOCX"), letter case ignored.
bool HasExtension(const std::string& path, const std::string& extension);

}  // namespace dorvik
