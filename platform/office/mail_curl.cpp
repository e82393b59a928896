/*
 * Wraps one libcurl easy handle for a mail transfer. The constructor applies the account's login,
 * TLS mode and time-outs; the caller adds the URL and the transfer's own options through Handle()
 * and then calls Perform. While a transfer runs, libcurl writes its error text and the server's
 * reply lines into the object, and Perform turns them into an exception with the password masked.
 */
#include <mutex>

#include "platform/office/mail_curl_internal.h"
#include "platform/office/mail_message.h"

namespace dorvik::office::internal {

// Only a reference to the server is kept, for masking the password later, so the TMailServer must
// outlive the session.
TCurlMailSession::TCurlMailSession(const TMailServer& server, const char* protocols)
    : server_(server) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Checked before the handle exists: a constructor that throws does not run the destructor, so a
  // later throw would leak the handle.
  if (!server.Password.empty() && server.Tls == TTlsMode::kNone && !server.IsLoopback()) {
    throw EMailError("The mail server " + server.Host +
                     " is set up without TLS: the password would cross the network in the "
                     "clear. Set TLS to STARTTLS or TLS");
  }
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw EMailError("Unable to start a mail session");
  CURL* h = handle_;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, KeepServerLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  // Keeps libcurl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  if (!server.User.empty()) curl_easy_setopt(h, CURLOPT_USERNAME, server.User.c_str());
  if (!server.Password.empty()) curl_easy_setopt(h, CURLOPT_PASSWORD, server.Password.c_str());
  // CURLUSESSL_ALL makes the transfer fail when the server does not offer the upgrade, instead of
  // going on unencrypted. Implicit TLS needs nothing here, as it comes from the URL's scheme.
  curl_easy_setopt(
      h, CURLOPT_USE_SSL,
      static_cast<long>(server.Tls == TTlsMode::kStartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.ConnectTimeout));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(server.StallTimeout));
  // Together with the next option: under 1 byte per second for StallTimeout seconds (60 by
  // default) ends the transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.StallTimeout));
}

TCurlMailSession::~TCurlMailSession() {
  // Ends the session the handle keeps (QUIT, LOGOUT).
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

void TCurlMailSession::Perform(const std::string& what) {
  // A handle can run several transfers, so texts left by an earlier one are cleared first.
  error_[0] = '\0';
  last_reply_.clear();
  const CURLcode code = curl_easy_perform(handle_);
  if (code == CURLE_OK) return;
  // libcurl does not fill the buffer for every error; the general text for the code then serves.
  std::string reason = error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code);
  if (!last_reply_.empty() && reason.find(last_reply_) == std::string::npos) {
    reason += " (" + last_reply_ + ")";
  }
  throw EMailError(Scrubbed(what + ": " + reason));
}

std::string TCurlMailSession::Scrubbed(std::string text) const {
  // A server's reply could echo what it was sent; the password never leaves through one.
  const std::string& secret = server_.Password;
  // An empty search text matches at every position, so the loop below would insert asterisks
  // without end.
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "****");
    // Steps past the mask, so a password that is itself made of asterisks is not found in it
    // again.
    at += 4;
  }
  return text;
}

// Static because libcurl calls it through a plain function pointer; `session` is the object given
// as CURLOPT_HEADERDATA. The data has no terminating zero, hence the explicit length.
size_t TCurlMailSession::KeepServerLine(char* data, size_t size, size_t count, void* session) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) static_cast<TCurlMailSession*>(session)->last_reply_ = line;
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace dorvik::office::internal
