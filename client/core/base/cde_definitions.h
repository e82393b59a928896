// The program folder's paths and a few shared helpers of the client.
//
// Every folder routine creates its folder (with missing parents) and returns
// its path with a trailing '/'; it does not report whether the folder could
// be made (callers find out when they use it). GetSalesMeetingFolder alone
// returns its path without the trailing '/'. File routines only build paths.
#pragma once

#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/currency.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

std::string GetQuoteTemplatesFolder();      // QuoteTemplates/
std::string GetQuotationTemplatesFolder();  // QuoteTemplates/Quotations/
std::string GetQuotationProductsFolder();   // QuoteTemplates/QuotationProducts/
std::string GetEndingNotesFolder();         // QuoteTemplates/EndingNotes/
std::string GetTempHolderFolder();          // QuoteTemplates/TempHolder/
std::string GetMailMergeTemplatesFolder();  // MailMergeTemplates/
std::string GetVisitTemplatesFolder();      // VisitTemplates/
std::string GetTempDocsFolder();            // TempDocs/
std::string GetContactDocsFolder();         // ContactDocs/
std::string GetActualDocsFolder();          // ActualDocs/
std::string GetHTMLDocsFolder();            // HTMLDocs/
std::string GetSalesMeetingFolder();        // SalesMeeting (no trailing '/')
std::string GetForecastFolder();            // Forecast/
std::string GetForecastLocalDataFolder();   // Forecast/LocalData/
std::string GetLocalBackupsFolder();        // LocalBackups/
std::string GetForecastBackupsFolder();     // FCastBackups/
std::string GetDataFolder();                // Data/
std::string GetMarlFolder();                // Data/Marl/ (the local database)
std::string GetLocalDataFolder();           // Data/LocalData/
std::string GetLettersFolder();             // Data/Letters/
std::string GetReportsFolder();             // Data/Reports/
std::string GetReportTemplatesFolder();     // Data/Reports/Templates/
std::string GetDBGridsFolder();             // Data/DBGrids/

std::string GetVisitReportCsvPath();  // TempDocs/VisitReport.csv (creates TempDocs/)
std::string GetAllUsersFilePath();    // Data/LocalData/AllUsers.cds (creates Data/LocalData/)
std::string LocalServerPath();        // DorvikDbiLocalServer
std::string SynchroniserPath();       // DorvikSynchronize
std::string GetHelpFilePath();        // Help/Halvorn Help.hlp
std::string GetRBuilderIniPath();     // RBuilder.ini
// Whether Version.ini (the personal-mode marker) is in the program folder,
// its name matched without regard to case.
bool PersonalMarkerExists();

// True when the text converts to an integer ("-7" yes, "12.0" no).
bool IsInteger(const std::string& text);
std::string ReplaceCommasWithSpaces(const std::string& text);
// Exactly "Jan" .. "Dec" / "January" .. "December", letter case included.
bool IsShortMonthName(const std::string& text);
bool IsLongMonthName(const std::string& text);
// "-12.50" becomes "(12.50)"; any text not starting with "-" is returned as is.
std::string BracketNegative(const std::string& text);

// True when an open form is of class T or derives from it.
template <class T>
bool IsFormOfClassOpen() {
  for (TForm* form : Application().Forms()) {
    if (dynamic_cast<T*>(form) != nullptr) return true;
  }
  return false;
}

// Deletes `folder` (given without trailing '/') with everything in it and
// returns true. Symbolic links are removed, never followed; the current folder
// is left alone. Files the user may not write (read-only) stay, and so does
// every folder that still holds something; failures are not reported.
bool DeleteFolderTree(const std::string& folder);

// This machine's IPv4 address in dotted form, or `fallback`.
std::string GetLocalIPAddress(const std::string& fallback);

// Puts the dataset into edit state (unless it is editing or inserting) and
// puts a dated header at the top of the memo: "Note put in by <user> on
// 14 Mar 2026 at 03:05 pm", then a line starting with ">", above the text
// that was there.
void StampNote(TDataSet& dataset, TDBMemo& memo, const std::string& user_name);

// The amount text in the currency format with 2 decimals (no currency symbol
// in this client); the input text when it is not a number.
std::string FormatCurrencyText(const std::string& amount);
// The amount rounded to a whole number, ties to the even neighbour (2.5 -> 2,
// 3.5 -> 4); the input text when it is not a number.
std::string FormatWholeNumberText(const std::string& amount);
// FormatWholeNumberText when `whole_numbers`, else FormatCurrencyText.
std::string FormatAmount(const std::string& amount, bool whole_numbers);
// The same texts worked on the exact amount: every digit kept (no detour through a double),
// rounded to two decimals or to a whole number, an exact half to the even neighbour.
std::string FormatAmount(Currency amount, bool whole_numbers);

}  // namespace dorvik
