/*
 * Makes a local relay server play the central server's part: it checks logins against the Users
 * table, tells a client its rights after login and sends a folder's files on request.
 * InstallCentralRules does this by setting the socket's event handlers. It replaces the login
 * check outright but keeps the other handlers it finds and still calls them, so those must be in
 * place before the call. The new handlers refer to the socket and the data module, which must both
 * outlive them.
 */
#include "tools/central-stand-in/central_rules.h"

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::central {

namespace {

constexpr int kCentralLoginTimeout = 30000;  // ms

// A default row, with found false, stands for a user who is not in the table.
struct UserRow {
  bool found = false;
  bool password_matches = false;
  bool restricted_rights = false;
  bool key_account_editing = false;
  bool delete_to_do_history = false;
  bool all_forecast_access = false;
  bool online_reporting = false;
};

// The Users row of `user` (its name in any case), read afresh so that a test may change it.
UserRow ReadUser(TRelayDataModule& module, const std::string& user, const std::string& password) {
  UserRow row;
  marl::TMarlTable users;
  users.SetTableName(module.Directory() + "Users");
  users.Open();
  // A plain scan that stops at the first matching name.
  for (users.First(); !users.Eof(); users.Next()) {
    if (!SameText(users.FieldByName("UserName").AsString(), user)) continue;
    row.found = true;
    // This comparison minds case, unlike the name's; the rights lookup after login ignores its
    // result.
    row.password_matches = users.FieldByName("Password").AsString() == password;
    row.restricted_rights = users.FieldByName("RestrictedRights").AsBoolean();
    row.key_account_editing = users.FieldByName("KeyAccountEditing").AsBoolean();
    row.delete_to_do_history = users.FieldByName("DeleteToDoHistory").AsBoolean();
    row.all_forecast_access = users.FieldByName("AllForecastAccess").AsBoolean();
    row.online_reporting = users.FieldByName("OnlineReporting").AsBoolean();
    break;
  }
  return row;
}

}  // namespace

// Each flag travels as one of two fixed words: restricted_rights gives AccessRights the value
// RestrictedRights when true and FullAccessRights when false. ServerTime is a datetime instead,
// read from this machine's clock at the call.
TParams LoginParamList(bool restricted_rights, bool key_account_editing, bool delete_to_do_history,
                       bool all_forecast_access, bool online_reporting) {
  TParams params;
  auto text = [&params](const char* name, const char* value) {
    params.CreateParam(ftString, name, ptInput).SetAsString(value);
  };
  text("AccessRights", restricted_rights ? "RestrictedRights" : "FullAccessRights");
  text("StrategicEditing", key_account_editing ? "AllowStrategicEditing" : "NoStrategicEditing");
  text("DeleteToDoHistory", delete_to_do_history ? "DeleteToDoHistoryYes" : "DeleteToDoHistoryNo");
  text("AccessAllForecasts", all_forecast_access ? "AccessAllForecasts" : "OwnForecastsOnly");
  params.CreateParam(ftDateTime, "ServerTime", ptInput).SetAsDateTime(Now());
  text("ReportOnline", online_reporting ? "ReportOnlineYes" : "ReportOnlineNo");
  return params;
}

// Gives one blob parameter for each regular file directly in the folder, named without its path;
// subfolders are not entered. A folder that cannot be opened gives an empty list, since the error
// code overload does not throw for it.
TParams CompanyFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting gives the same files the same sequence every
  // time.
  std::sort(files.begin(), files.end());
  TParams params;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    params.CreateParam(ftBlob, path.filename().string(), ptInput).SetAsBlob(std::move(bytes));
  }
  return params;
}

void InstallCentralRules(TLocalServer& server, TRelayDataModule& module) {
  TRelayServerSocket& socket = server.RelayServerSocket1;
  // The central server has users of its own and never sees an installation's secret.
  socket.InstallationSecret.clear();
  // Its users may type their login in the client's dialog while connected.
  socket.LoginTimeout = kCentralLoginTimeout;
  socket.OnVerifyLogin = [&module](TRelayServerSocket&, TRelayServerClient&,
                                   const TRelayLogin& login, bool& verified) {
    UserRow row = ReadUser(module, login.user_name, login.password);
    verified = row.found && row.password_matches;
  };

  // Saved before the assignment below, which would otherwise lose it; it may be empty, hence the
  // test before the call.
  auto user_list_change = socket.OnUserListchange;
  socket.OnUserListchange = [&socket, &module, user_list_change](TRelayServerSocket& s,
                                                                 TRelayServerClient& client,
                                                                 TRelayUserState state) {
    if (user_list_change) user_list_change(s, client, state);
    if (state != usLoggedIn) return;
    // The list follows the login's answer, which the socket sends after this event.
    const int id = client.Id();
    const std::string user = client.UserName();
    // A zero delay runs this from the event loop, after the current event has returned.
    QTimer::singleShot(0, [&socket, &module, id, user] {
      for (TRelayServerClient* c : socket.Clients()) {
        // Finds the client again by id; one that has left or is not verified gets nothing.
        if (c->Id() != id || !c->Verified()) continue;
        UserRow row = ReadUser(module, user, {});
        socket.SendCodedParamList(
            *c, kLoginParamList,
            LoginParamList(row.restricted_rights, row.key_account_editing, row.delete_to_do_history,
                           row.all_forecast_access, row.online_reporting));
      }
    });
  };

  auto coded_param_list = socket.OnCodedParamList;
  socket.OnCodedParamList = [&socket, coded_param_list](TRelayServerSocket& s,
                                                        TRelayServerClient& client, int message_id,
                                                        const TParams& params) {
    // The answer carries the request's own message id. A request from a client not yet verified
    // falls through to the earlier handler.
    if (message_id == kCompanyFilesRequest && client.Verified()) {
      socket.SendCodedParamList(client, kCompanyFilesRequest,
                                CompanyFiles(ProgramFolder() + "Download"));
      return;
    }
    if (coded_param_list) coded_param_list(s, client, message_id, params);
  };

  auto coded_message = socket.OnCodedMessage;
  socket.OnCodedMessage = [&socket, coded_message](TRelayServerSocket& s,
                                                   TRelayServerClient& client, int message_id,
                                                   const std::string& message) {
    if (message_id == kBroadcastRequest) {
      socket.Broadcast(message);
      return;
    }
    if (coded_message) coded_message(s, client, message_id, message);
  };
}

}  // namespace dorvik::central
