// Texts and small helpers shared by the data module's source files; not part of its interface.
#pragma once

#include <cctype>
#include <string>

#include "client/core/base/cde_captions.h"
#include "platform/db/dataset.h"
#include "platform/ui/ui_driver.h"

namespace dorvik::dm_internal {

inline constexpr char kStartUpFailed[] =
    "An error occured while opening the tables needed to run Dorvik\rPlease make sure you have "
    "installed the most up to date Dorvik Upgrade\rIf the problem occurs after upgrading then "
    "please contact technical support for a fix";
inline constexpr char kPersonalUserFailed[] =
    "An error has occured trying to enter a User Name\rPlease create a User Name in the "
    "Preferences window";
inline constexpr char kInvalidLocalAddress[] =
    "The IP Address for this machine is invalid\rYou need to go to Preferences to put in your IP "
    "Address before changing any data";
inline constexpr char kNoValidUserName[] =
    "A valid user name has not been found\rYou must log on to the server to correct this\rYou "
    "cannot use Dorvik until you do this";
inline constexpr char kWrongPassword[] = "This password is incorrect";
inline constexpr char kWrongPasswordThreeTimes[] =
    "You have entered the wrong password 3 times and the program will be shut down\rIf you "
    "believe this password is correct then you may need to connect to your Server to refresh it";
inline constexpr char kCannotConnect[] =
    "Can not connect to the Server on the specified IPAddress\rPlease check the server is running "
    "before trying to connect";
inline constexpr char kNoMainAddress[] =
    "You have not setup your Main Server IP Address yet.\rPlease go to Preferences\\Connection "
    "Options to set up the address.";
inline constexpr char kCannotStartLocalServer[] =
    "Unable to start the local server needed for offline use of Dorvik\rPlease make sure you have "
    "the file 'DorvikDbiLocalServer.exe' in the application folder";
inline constexpr char kServerNotRunning[] =
    "The Server does not appear to be running at this time\rYou will have to restart and work "
    "Offline until the Server is accessible";
inline constexpr char kUnableToConnect[] =
    "Unable to connect to the server at this time\rPlease try again";
inline constexpr char kConnectionLost[] =
    "You have lost your connection to the Main Server\rYou must work with your local data until "
    "you can reconnect";
inline constexpr char kIncorrectLogin[] =
    "Incorrect password or log on details entered incorrectly";
inline constexpr char kThreeWrongLogins[] =
    "You have put in the wrong password 3 times.\rThe program will now be shut down for security "
    "reasons";
inline constexpr char kClockNotSynchronised[] =
    "Unable to synchronize the system times from the Main Server";
inline constexpr char kAuditTableUnavailable[] =
    "Unable to open the Audit table which tracks your deleted record";
inline constexpr char kRegionsFailed[] = "An error occured with the Regions repopulation process";

inline constexpr char kNoUserNameFound[] = "NoUserNameFound";
inline constexpr char kNoRightsSetup[] = "NoRightsSetup";
inline constexpr char kFullAccessRights[] = "FullAccessRights";
inline constexpr char kPersonalVersion[] = "PersonalVersion";
inline constexpr char kUnableToGetFullName[] = "UnableToGetUsersFullName";
inline constexpr char kPoundSign[] = "\xC2\xA3";

// The message box every message of the data module uses: caption "Dorvik", information icon.
inline void Inform(const std::string& text) {
  MessageBox(text, kDorvik, TMsgIcon::Information, TMsgButtons::Ok);
}

// Deletes every row of an open dataset, first to last.
inline void DeleteAllRows(TDataSet& dataset) {
  dataset.First();
  while (!dataset.IsEmpty()) dataset.Delete();
}

// A name a statement may carry as it is: letters, digits and '_', not starting with a digit.
// Table and field names that reach a statement's text are checked with it, so that a caller's
// mistake cannot become another statement.
inline bool IsPlainSqlName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// The text of a field of the dataset's current row; empty for a closed or empty dataset.
inline std::string CurrentText(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  return dataset.FieldByName(field).AsString();
}

}  // namespace dorvik::dm_internal
