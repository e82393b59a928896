// TFtpClient: an FTP client for sending one file at a time to a server (the module windows'
// HTML pages), on libcurl. The session follows the component the windows were written for:
// set the host, user and password, Connect (which logs in), Upload, Disconnect.
//
// The password is write-only: it is kept for the login and never logged, shown or put into a
// URL or a message. Calls block the calling thread until the server answers or the time-outs
// below run out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// An FTP connection, login or transfer failed; the message says which and why (never with the
// password).
class EFtpError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFtpError"; }
};

class TFtpClient {
 public:
  TFtpClient();
  // Disconnects (QUIT) when still connected.
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  std::string Host;
  int Port = 21;
  std::string UserId;
  void SetPassword(const std::string& password) { password_ = password; }
  // Passive transfers (the server opens the data port); off: active, the server connects back.
  bool Passive = false;
  // The server kind the caller names (the windows set 2411). Kept as given; only listings
  // would depend on it, and this client lists nothing.
  int Vendor = 0;
  // Seconds to wait for the connection, and for a stalled transfer, before giving up.
  int ConnectTimeout = 30;
  int StallTimeout = 60;

  // Connects to Host:Port and logs in. Raises EFtpError when Host is empty, the server cannot
  // be reached or refuses the login; Connected() is then false.
  void Connect();
  // Ends the session (QUIT). Nothing happens when not connected.
  void Disconnect();
  bool Connected() const { return connected_; }

  // Stores the local file on the server as `remote_name`: a path relative to the login folder,
  // or absolute with a leading '/'; the command the server gets names the whole path. An empty
  // remote name stores the file under its own name in the login folder.
  // Requires: Connected(). Raises EFtpError when the file cannot be read or the server refuses
  // or breaks off the transfer (OnFailure runs first); OnSuccess runs after a whole transfer.
  void Upload(const std::string& local_file, const std::string& remote_name);

  std::function<void()> OnSuccess;
  std::function<void()> OnFailure;

 private:
  struct Session;
  // The URL of a path on the server (no user or password in it).
  std::string UrlOf(const std::string& remote_path) const;

  std::string password_;
  std::unique_ptr<Session> session_;
  bool connected_ = false;
};

}  // namespace dorvik
