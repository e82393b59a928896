// The server without its window: start, the user list, the disconnect rule, the request log and
// errors. The socket's request handlers are in local_server_requests.cpp.

#include "localserver/server/local_server.h"

#include <QCoreApplication>
#include <iostream>

#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/installation_secret.h"
#include "platform/settings/reg_ini_file.h"
#include "relay/relay_messages.h"

namespace dorvik {

std::string PathArgument(const std::vector<std::string>& arguments) {
  constexpr std::string_view kPath = "PATH=";
  for (const std::string& argument : arguments) {
    if (argument.size() < kPath.size() || UpperCase(argument.substr(0, kPath.size())) != kPath)
      continue;
    return NativePath(argument.substr(kPath.size()));
  }
  return {};
}

std::optional<int> PortNumber(const std::string& text) {
  int port = 0;
  if (!TryStrToInt(Trim(text), port) || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string PortProblem(const std::string& text) {
  if (PortNumber(text)) return {};
  std::string digits = Trim(text);
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
  bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  return whole ? "out of range (1 to 65535)" : "not a whole number";
}

TLocalServer::TLocalServer(TRelayDataModule& module, std::vector<std::string> arguments)
    : Requests([] { return ProgramFolder() + "Requests/"; }),
      module_(module),
      arguments_(std::move(arguments)) {
  SetupDataSets();
  module_.OnNote = [this](const std::string& line) { Requests.Add(line); };
}

TLocalServer::~TLocalServer() {
  module_.OnNote = nullptr;
  RelayServerSocket1.Close();
}

void TLocalServer::SetupDataSets() {
  UserDataSet.SetName("UserDataSet");
  UserDataSet.FieldDefs().Add("Address", ftString, 15);
  UserDataSet.FieldDefs().Add("Activity", ftString, 25);
  UserDataSet.FieldDefs().Add("Date", ftDateTime);
  UserDataSet.CreateDataSet();
  UserDataSet.FieldByName("Date").SetDisplayLabel("Date of Action");

  DBMSDataSet.SetName("DBMSDataSet");
  DBMSDataSet.FieldDefs().Add("RelayServer", ftString, 25);
  DBMSDataSet.FieldDefs().Add("DataBase", ftString, 40);
  DBMSDataSet.FieldDefs().Add("Info", ftString, 40);
  DBMSDataSet.FieldDefs().Add("Server EXE Name", ftString, 40);
  DBMSDataSet.FieldDefs().Add("Alias", ftMemo);
  DBMSDataSet.CreateDataSet();

  TableDataSet.SetName("TableDataSet");
  TableDataSet.FieldDefs().Add("Table Name", ftString, 40);
  TableDataSet.CreateDataSet();

  ColumnDataSet.SetName("ColumnDataSet");
  ColumnDataSet.FieldDefs().Add("Field Name", ftString, 25);
  ColumnDataSet.FieldDefs().Add("Field Type", ftInteger);
  ColumnDataSet.FieldDefs().Add("Size", ftSmallint);
  ColumnDataSet.CreateDataSet();
}

int TLocalServer::Start() {
  RelayServerSocket1.RegisterServerProcedure("RelayFindKey",
                                             std::string(kRelayDataModuleName) + ".FindNearest");
  RelayServerSocket1.RegisterServerProcedure("RelaySetRange",
                                             std::string(kRelayDataModuleName) + ".SetRange");
  module_.RegisterWith(RelayServerSocket1);
  RelayServerSocket1.MainSession = &module_;
  ConnectHandlers();

  RelayServerSocket1.ApplyCommandLine(arguments_);

  std::string port_text =
      TRegIniFile().ReadString("ConnectionSettings", "LocalPortNo", std::to_string(kDefaultPort));
  std::optional<int> port = PortNumber(port_text);
  if (!port) {
    std::string warning = "The port number \"" + port_text +
                          "\" in ConnectionSettings\\LocalPortNo is " + PortProblem(port_text) +
                          ": listening on port " + std::to_string(DefaultPort);
    std::cerr << "DorvikDbiLocalServer: " << warning << std::endl;
    if (OnClientError) OnClientError(warning);
    port = DefaultPort;
  }
  RelayServerSocket1.Port = *port;
  RelayServerSocket1.BindAddress = "127.0.0.1";
  // Only this user's programs can read the secret; the socket serves no one who cannot prove it
  // and proves it first, so that the client never talks to another program on the port.
  RelayServerSocket1.InstallationSecret = InstallationSecret();
  // The client logs in as soon as it connects: a connection that has not within a few seconds
  // only holds a place.
  RelayServerSocket1.LoginTimeout = kLoginTimeout;
  RelayServerSocket1.ServerName = "RelayMarlServer";
  RelayServerSocket1.Compression = true;
  RelayServerSocket1.SQLGenerator().DateMask = "yyyy-mm-dd";
  RelayServerSocket1.SQLGenerator().DateTimeMask = "yyyy-mm-dd hh:nn:ss";
  // The queries handed out belong to the data modules, which reuse them.
  RelayServerSocket1.DisposeOfQueriesForThreads = false;
  RelayServerSocket1.Open();
  port_ = *port;

  RelayServerSocket1.DataBaseLabel = kDataBaseLabel;
  FillDBMSInfo();
  RelayMetaDataTables(nullptr);
  RelayServerSocket1.SetMetaDataSet(&TableDataSet);
  return port_;
}

void TLocalServer::FillDBMSInfo() {
  DBMSDataSet.Close();
  DBMSDataSet.CreateDataSet();
  std::string aliases;
  for (const std::string& alias : ReadRelayAliases(ProgramFolder())) {
    if (!aliases.empty()) aliases += "\n";
    aliases += alias;
  }
  std::string exe = ExtractFileName(QCoreApplication::applicationFilePath().toStdString());
  DBMSDataSet.AppendRecord({Variant(RelayServerSocket1.ServerName),
                            Variant(RelayServerSocket1.DataBaseLabel), Variant(),
                            Variant(exe.empty() ? std::string("DorvikDbiLocalServer") : exe),
                            aliases.empty() ? Variant() : Variant(aliases)});
}

// ---- The user list ----------------------------------------------------------------------------

void TLocalServer::RelayServerSocket1UserListchange(TRelayServerClient& client,
                                                    TRelayUserState state) {
  std::string activity;
  switch (state) {
    case usLoggedIn:
      activity = "Login";
      break;
    case usDisconnected:
      activity = "Disconnected";
      break;
    case usConnected:
      activity = "Connected";
      break;
    default:
      break;
  }
  UserDataSet.AppendRecord(
      {Variant(client.RemoteAddress()), Variant(activity), Variant::FromDateTime(Now())});
  if (OnUserListChange) OnUserListChange(client, state);
}

void TLocalServer::RelayServerSocket1ClientDisconnect(TRelayServerClient& client) {
  inserted_.erase(client.Id());
  // The client writes the flag from its own process: read it as it is now.
  if (!TRegIniFile().ReadBool("RunningOptions", "DorvikRunning", true) && OnEndRequested) {
    OnEndRequested();
  }
}

// ---- The request log and errors ---------------------------------------------------------------

void TLocalServer::LogRequest(const std::string& line) {
  // Requests run one at a time: the log never lets other events in while a handler works.
  try {
    Requests.Log(line);
  } catch (const std::exception& error) {
    if (OnClientError) OnClientError(error.what());
  }
}

void TLocalServer::ReportToClient(TRelayServerClient* /*client*/, const std::string& text) {
  // The socket sends a handler's error to the client of the request; here it is logged.
  LogRequest(RedactMessageForLog(text));
}

void TLocalServer::HandleException(const std::exception& error) {
  last_error_ = RedactMessageForLog(error.what());
  if (dynamic_cast<const ERelayProtocolError*>(&error) != nullptr) {
    if (OnClientError) OnClientError(last_error_);
    return;
  }
  LogRequest(last_error_);
}

}  // namespace dorvik
