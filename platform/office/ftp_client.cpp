/*
 * Logs in to an FTP server and uploads files over one libcurl handle. Connect sets the options
 * later transfers inherit and performs a request without a body; the client takes over the session
 * only if that succeeds. Upload then reuses the handle, changing the URL and the transfer options,
 * so it needs a successful Connect first. Curl's error texts pass through Scrub before they are
 * thrown.
 */
#include "platform/office/ftp_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

#include "platform/office/url_path_internal.h"

namespace dorvik {

namespace {

void InitCurlOnce() {
  static std::once_flag once;
  // Clients may connect from several threads, and the global set-up must run once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* stream) {
  auto* file = static_cast<std::FILE*>(stream);
  size_t read = std::fread(buffer, size, count, file);
  // To curl, 0 means the end of the data, so a read error must abort instead of passing for the
  // end of the file.
  if (read == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return read;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A server's message could echo what it was sent; the password never leaves through one.
std::string Scrub(std::string text, const std::string& secret) {
  // An empty secret matches at every position, so the loop would insert masks forever.
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "****");
    // Steps over the mask: a password of "*" would otherwise be found again inside it without end.
    at += 4;
  }
  return text;
}

}  // namespace

struct TFtpClient::Session {
  CURL* handle = nullptr;
  // Curl writes here through the handle, so the buffer must live as long as the handle does.
  char error[CURL_ERROR_SIZE] = {};

  ~Session() {
    // Sends QUIT on the connection the handle keeps.
    if (handle != nullptr) curl_easy_cleanup(handle);
  }

  std::string ErrorText(CURLcode code) const {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
  }
};

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() { Disconnect(); }

std::string TFtpClient::UrlOf(const std::string& remote_path) const {
  std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  return "ftp://" + host + ":" + std::to_string(Port) + "/" +
         office_internal::EscapeUrlPath(remote_path);
}

void TFtpClient::Connect() {
  if (Host.empty()) throw EFtpError("No FTP host is set");
  InitCurlOnce();
  Disconnect();
  auto session = std::make_unique<Session>();
  session->handle = curl_easy_init();
  if (session->handle == nullptr) throw EFtpError("Unable to start an FTP session");
  CURL* h = session->handle;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session->error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_USERNAME, UserId.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ConnectTimeout));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(StallTimeout));
  // With the default StallTimeout, a transfer averaging under 1 byte a second for 60 seconds is
  // given up.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeout));
  if (!Passive) curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
  // The command names the whole path, as the server is asked for it, instead of a CWD per folder.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // Log in and stop: no listing, no transfer. The handle keeps the connection for the upload.
  std::string url = UrlOf("");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    throw EFtpError(
        Scrub("Unable to connect to " + Host + ": " + session->ErrorText(code), password_));
  }
  session_ = std::move(session);
  connected_ = true;
}

void TFtpClient::Disconnect() {
  session_.reset();
  connected_ = false;
}

void TFtpClient::Upload(const std::string& local_file, const std::string& remote_name) {
  // Always leaves by an exception, so the code after each check can rely on the session and the
  // file.
  auto fail = [this](const std::string& message) {
    if (OnFailure) OnFailure();
    throw EFtpError(Scrub(message, password_));
  };
  if (!connected_ || !session_) fail("Not connected to an FTP server");
  std::FILE* file = std::fopen(local_file.c_str(), "rb");
  if (file == nullptr) fail("Unable to read " + local_file);
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::rewind(file);

  CURL* h = session_->handle;
  // Keeps ErrorText from reporting a message left by an earlier request.
  session_->error[0] = '\0';
  std::string remote = remote_name.empty() ? BaseName(local_file) : remote_name;
  std::string url = UrlOf(remote);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Connect left NOBODY set on this handle.
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(h, CURLOPT_READDATA, file);
  // A size of -1 tells curl that the length is unknown.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? -1 : size));
  CURLcode code = curl_easy_perform(h);
  // Closed before the result is checked, because fail throws and would leave the file open.
  std::fclose(file);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  if (code != CURLE_OK) {
    fail("Unable to upload " + BaseName(local_file) + " as " + remote + ": " +
         session_->ErrorText(code));
  }
  if (OnSuccess) OnSuccess();
}

}  // namespace dorvik
