/*
 * Builds the paths below the program folder and holds small helpers for text checks, note stamps,
 * folder deletion and amounts. The folder getters go through Folder, so asking for a path also
 * creates it. Files inside a data folder are named through such a getter, while paths made
 * straight from ProgramFolder create nothing. No state is kept here, but amounts in the currency
 * format follow the shared format settings as they stand at the call.
 */
#include "client/core/base/cde_definitions.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "client/core/base/line_pricing.h"
#include "platform/os/host.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

namespace {

// The folder below the program folder, created with missing parents.
std::string Folder(const std::string& relative) {
  // Joined as they stand: ProgramFolder has to end in '/', and the result ends the way `relative`
  // does.
  std::string path = ProgramFolder() + relative;
  ForceDirectories(path);
  return path;
}

// Fixed English names, so the checks do not change with the locale.
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Looks at the owner's write bit alone: mode 0444 counts as read-only, 0644 does not. An item that
// cannot be examined counts as writable, so its removal is still tried.
bool IsReadOnly(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWUSR) == 0;
}

void DeleteContents(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (const auto& entry : it) {
    std::error_code status_error;
    // symlink_status: a link to a folder is removed as a link, never entered.
    auto status = entry.symlink_status(status_error);
    if (status_error) continue;
    if (std::filesystem::is_directory(status)) {
      // Emptied first, as remove takes a folder only when it is empty. If a read-only file stayed
      // inside, the call fails into status_error and the folder stays too.
      DeleteContents(entry.path());
      std::filesystem::remove(entry.path(), status_error);
    } else if (std::filesystem::is_symlink(status) || !IsReadOnly(entry.path())) {
      std::filesystem::remove(entry.path(), status_error);
    }
  }
}

}  // namespace

std::string GetQuoteTemplatesFolder() { return Folder("QuoteTemplates/"); }
std::string GetQuotationTemplatesFolder() { return Folder("QuoteTemplates/Quotations/"); }
std::string GetQuotationProductsFolder() { return Folder("QuoteTemplates/QuotationProducts/"); }
std::string GetEndingNotesFolder() { return Folder("QuoteTemplates/EndingNotes/"); }
std::string GetTempHolderFolder() { return Folder("QuoteTemplates/TempHolder/"); }
std::string GetMailMergeTemplatesFolder() { return Folder("MailMergeTemplates/"); }
std::string GetVisitTemplatesFolder() { return Folder("VisitTemplates/"); }
std::string GetTempDocsFolder() { return Folder("TempDocs/"); }
std::string GetContactDocsFolder() { return Folder("ContactDocs/"); }
std::string GetActualDocsFolder() { return Folder("ActualDocs/"); }
std::string GetHTMLDocsFolder() { return Folder("HTMLDocs/"); }
std::string GetSalesMeetingFolder() { return Folder("SalesMeeting"); }
std::string GetForecastFolder() { return Folder("Forecast/"); }
std::string GetForecastLocalDataFolder() { return Folder("Forecast/LocalData/"); }
std::string GetLocalBackupsFolder() { return Folder("LocalBackups/"); }
std::string GetForecastBackupsFolder() { return Folder("FCastBackups/"); }
std::string GetDataFolder() { return Folder("Data/"); }
std::string GetMarlFolder() { return Folder("Data/Marl/"); }
std::string GetLocalDataFolder() { return Folder("Data/LocalData/"); }
std::string GetLettersFolder() { return Folder("Data/Letters/"); }
std::string GetReportsFolder() { return Folder("Data/Reports/"); }
std::string GetReportTemplatesFolder() { return Folder("Data/Reports/Templates/"); }
std::string GetDBGridsFolder() { return Folder("Data/DBGrids/"); }

std::string GetVisitReportCsvPath() { return GetTempDocsFolder() + "VisitReport.csv"; }
std::string GetAllUsersFilePath() { return GetLocalDataFolder() + "AllUsers.cds"; }
std::string LocalServerPath() { return ProgramFolder() + "DorvikDbiLocalServer"; }
std::string SynchroniserPath() { return ProgramFolder() + "DorvikSynchronize"; }
std::string GetHelpFilePath() { return ProgramFolder() + "Help/Halvorn Help.hlp"; }
std::string GetRBuilderIniPath() { return ProgramFolder() + "RBuilder.ini"; }

bool PersonalMarkerExists() {
  std::optional<std::string> found = FindFileIgnoringCase(ProgramFolder(), "Version.ini");
  return found.has_value() && FileExists(*found);
}

bool IsInteger(const std::string& text) {
  int value = 0;
  return TryStrToInt(text, value);
}

std::string ReplaceCommasWithSpaces(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c == ',') c = ' ';
  }
  return result;
}

bool IsShortMonthName(const std::string& text) {
  for (const char* name : kShortMonths) {
    if (text == name) return true;
  }
  return false;
}

bool IsLongMonthName(const std::string& text) {
  for (const char* name : kLongMonths) {
    if (text == name) return true;
  }
  return false;
}

// A lone "-" becomes "()". The sign must come first: " -5" is returned unchanged.
std::string BracketNegative(const std::string& text) {
  if (text.empty() || text[0] != '-') return text;
  return "(" + text.substr(1) + ")";
}

// True comes back on every path, even for a missing folder or a plain file, which is left alone. A
// caller that must know whether the tree is gone has to look for it afterwards.
bool DeleteFolderTree(const std::string& folder) {
  std::filesystem::path root(folder);
  std::error_code error;
  auto status = std::filesystem::symlink_status(root, error);
  if (error) return true;
  if (std::filesystem::is_symlink(status)) {
    // A link given as the folder: remove the link, never what it points to.
    std::filesystem::remove(root, error);
    return true;
  }
  if (!std::filesystem::is_directory(status)) return true;
  DeleteContents(root);
  std::filesystem::remove(root, error);
  return true;
}

std::string GetLocalIPAddress(const std::string& fallback) { return HostIPv4Address(fallback); }

void StampNote(TDataSet& dataset, TDBMemo& memo, const std::string& user_name) {
  // Comes before the memo is changed, so that the new text goes into a record open for editing.
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) dataset.Edit();
  // Read once, so date and time belong to the same moment even around midnight.
  TDateTime now = Now();
  std::string header = "Note put in by " + user_name + " on " + FormatDateTime("dd mmm yyyy", now) +
                       " at " + FormatDateTime("hh:nn am/pm", now);
  std::string old_text = memo.Text();
  // With "Call back" in the memo the text becomes the header, a line with ">" and then "Call
  // back"; an empty memo ends after the ">".
  memo.SetTextAsUser(header + "\n>" + (old_text.empty() ? std::string() : "\n" + old_text));
}

std::string FormatCurrencyText(const std::string& amount) {
  try {
    double value = StrToFloat(amount);
    return FloatToStrF(value, ffCurrency, 10, 2);
  } catch (const std::exception&) {
    return amount;
  }
}

std::string FormatWholeNumberText(const std::string& amount) {
  try {
    double value = StrToFloat(amount);
    // + 0.0 turns a rounded -0 into 0, which prints without a sign.
    return FloatToStr(RoundHalfEven(value) + 0.0);
  } catch (const std::exception&) {
    return amount;
  }
}

std::string FormatAmount(const std::string& amount, bool whole_numbers) {
  return whole_numbers ? FormatWholeNumberText(amount) : FormatCurrencyText(amount);
}

std::string FormatAmount(Currency amount, bool whole_numbers) {
  const FormatSettings& fs = DefaultFormatSettings();
  if (whole_numbers) {
    // Whole units as an integer, so -0.4 gives "0" and not "-0".
    const std::int64_t units = Nearest(amount).Raw() / Currency::kScale;
    return std::to_string(units);
  }
  // Hundredths, rounded half to even on the exact value.
  const std::int64_t cents = Nearest(amount * 100).Raw() / Currency::kScale;
  // Negated as unsigned, since the lowest int64 value has no positive counterpart.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string whole = std::to_string(magnitude / 100);
  if (fs.ThousandSeparator != '\0') {
    // Works from the right so that positions still to come do not shift: "1234567" takes a
    // separator at 4 and then at 1, giving "1,234,567" with a comma.
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) {
      whole.insert(static_cast<std::size_t>(at), 1, fs.ThousandSeparator);
    }
  }
  const unsigned fraction = static_cast<unsigned>(magnitude % 100);
  std::string digits = whole + fs.DecimalSeparator + static_cast<char>('0' + fraction / 10) +
                       static_cast<char>('0' + fraction % 10);
  // The sign and the currency string stand where the currency format puts them around 1.00.
  const std::string one = std::string("1") + fs.DecimalSeparator + "00";
  // Formats plus or minus 1 as a pattern and puts the real digits in place of its "1.00": a format
  // giving "(1.00)" turns -12.5 into "(12.50)".
  std::string shape = FloatToStrF(cents < 0 ? -1.0 : 1.0, ffCurrency, 10, 2, fs);
  const std::size_t at = shape.find(one);
  // If the pattern lacks that text, the digits go out with a plain minus when negative and no
  // currency string.
  if (at == std::string::npos) return (cents < 0 ? "-" : "") + digits;
  return shape.replace(at, one.size(), digits);
}

}  // namespace dorvik
