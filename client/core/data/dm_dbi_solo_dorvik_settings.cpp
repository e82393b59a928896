// The data module's settings readers and writers and its application-wide exception handler.
#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_exception_log.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "client/core/data/record_rules.h"
#include "platform/os/paths.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

void TdmDbiSoloDorvik::UnhandledAppException(const std::exception& error) {
  std::string path;
  try {
    // Failing to find the folder must not hide the original error: the path then stays empty, the
    // report is skipped and the message is still shown.
    path = ProgramFolder() + "Except.txt";
  } catch (const std::exception&) {
  }
  if (!path.empty()) AppendExceptionReport(path, error);
  Application().ShowException(error);
}

std::string TdmDbiSoloDorvik::ReadRegion() {
  // Without a setting the caller receives this text as if it were a region, so it must be compared
  // with before use.
  return TRegIniFile().ReadString("StartupOptions", "Region", "No Region Setup");
}

void TdmDbiSoloDorvik::WriteRegion(const std::string& region) {
  // The running program and the stored setting are changed together, so the new region counts
  // without a restart.
  ServerRegion = region;
  TRegIniFile().WriteString("StartupOptions", "Region", region);
}

bool TdmDbiSoloDorvik::ReadFirstTimeUse() {
  // A missing setting counts as first use, which lasts until ClearFirstTimeUse stores false.
  return TRegIniFile().ReadBool("StartupOptions", "FirstTimeUse", true);
}

void TdmDbiSoloDorvik::ClearFirstTimeUse() {
  TRegIniFile().WriteBool("StartupOptions", "FirstTimeUse", false);
}

bool TdmDbiSoloDorvik::ReadShowOfflinePassword() {
  return TRegIniFile().ReadBool("StartupOptions", "ShowOfflinePassword", false);
}

bool TdmDbiSoloDorvik::ReadEMailClientAsOutlook() {
  return TRegIniFile().ReadBool("StartupOptions", "EMailClientAsOutlook", false);
}

bool TdmDbiSoloDorvik::EMailClientSettingExists() {
  // ReadEMailClientAsOutlook gives false both for a stored false and for no choice at all; this
  // tells the two apart.
  return TRegIniFile().ValueExists("StartupOptions", "EMailClientAsOutlook");
}

std::string TdmDbiSoloDorvik::ReadDefaultCountry() {
  return TRegIniFile().ReadString("RunningOptions", "DefaultCountry", "England");
}

void TdmDbiSoloDorvik::ReadLocalIPAddress() {
  TRegIniFile reg;
  // The address is determined and stored only on the first personal run, so this has to run before
  // ClearFirstTimeUse. Later runs use the stored address.
  if (PersonalMode && ReadFirstTimeUse()) {
    LocalIPAddress = GetLocalIPAddress("NoIPAddress");
    reg.WriteString("ConnectionSettings", "LocalIPAddress", LocalIPAddress);
  } else {
    LocalIPAddress = reg.ReadString("ConnectionSettings", "LocalIPAddress", "");
  }
  if (LocalIPAddress.empty()) Inform(kInvalidLocalAddress);
}

void TdmDbiSoloDorvik::SetDefaultQuoteTemplates() {
  struct Template {
    const char* value;
    std::string (*folder)();
    const char* example;
    const char* notice;
  };
  // The array of values and both loops below count on three rows; a further template means
  // changing them too.
  static const Template kTemplates[] = {
      {"MainQuoteDoc", GetQuotationTemplatesFolder, "Example Quote Template 1.docx",
       "You need to set up a Quotation Template"},
      {"QuoteDetailDoc", GetQuotationProductsFolder, "Example Products Table 1.docx",
       "You need to set up a Product Table Template"},
      {"EndingNotesDoc", GetEndingNotesFolder, "Example Ending Notes 1.docx",
       "You need to set up an Ending Notes Template"},
  };
  try {
    TRegIniFile reg;
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
      const Template& t = kTemplates[i];
      values[i] = reg.ReadString("QuotationsScreen", t.value, "");
      // A stored path is kept while its file exists. Otherwise the example is taken, and failing
      // that the notice itself becomes the setting; as it names no file, the next call searches
      // again.
      if (FileExists(values[i])) continue;
      std::string example = t.folder() + t.example;
      values[i] = FileExists(example) ? example : t.notice;
    }
    // Writing waits until all values are settled, so an exception during the search leaves the
    // settings untouched.
    for (int i = 0; i < 3; ++i) reg.WriteString("QuotationsScreen", kTemplates[i].value, values[i]);
  } catch (const std::exception&) {
  }
}

bool TdmDbiSoloDorvik::IsCarrowdenCompany() {
  try {
    std::optional<std::string> path = FindFileIgnoringCase(ProgramFolder(), "CompDetails.ini");
    if (!path.has_value() || !FileExists(*path)) return false;
    // The whole name must match, apart from upper and lower case. A missing file, a missing name
    // or an error all give false.
    return AnsiUpperCase(TIniFile(*path).ReadString("CompanyDetails", "Name", "")) == "CARROWDEN";
  } catch (const std::exception&) {
    return false;
  }
}

std::string TdmDbiSoloDorvik::NewDetailKey() { return rules_->NewRecordKey(CurrentUserName); }

}  // namespace dorvik
