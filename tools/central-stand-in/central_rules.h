// The central server's rules over the local server's server object and data module: logins checked
// against the Users table (no installation secret: the central server has its own users), the
// coded parameter list 1000 sent after every verified login, the company files on request
// (message 250), and broadcasts on a test's request.
#pragma once

#include <string>

#include "localserver/server/dm_relay_data_module.h"
#include "localserver/server/local_server.h"
#include "platform/db/params.h"

namespace dorvik::central {

// The coded message a test sends to have its text broadcast to every verified client.
inline constexpr int kBroadcastRequest = 9100;
// The coded parameter list the central server sends after a verified login.
inline constexpr int kLoginParamList = 1000;
// The coded parameter list a client sends to ask for the company files; the answer is a list of
// the same number with one parameter per file of the program folder's Download/ (in name
// order), named after the file, its value the file's bytes.
inline constexpr int kCompanyFilesRequest = 250;

// The six parameters of list 1000 for a Users row: rights, strategic editing, to-do history,
// all forecasts, the server's clock, reports on server data.
TParams LoginParamList(bool restricted_rights, bool key_account_editing, bool delete_to_do_history,
                       bool all_forecast_access, bool online_reporting);

// Installs the rules on the server's socket (after Start).
void InstallCentralRules(TLocalServer& server, TRelayDataModule& module);

// The answer to kCompanyFilesRequest: the files of `folder` in name order (none when it is
// missing).
TParams CompanyFiles(const std::string& folder);

}  // namespace dorvik::central
