// The libcurl session the SMTP and IMAP clients share: one easy handle set up from a
// TMailServer (protocols limited, TLS as the account says, certificates verified, time-outs),
// with error texts that never carry the password.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/office/mail_account.h"

namespace dorvik::office::internal {

class TCurlMailSession {
 public:
  // Requires: a non-empty host. Raises EMailError when libcurl cannot start a handle, or when
  // the account would send its password in the clear to another machine.
  TCurlMailSession(const TMailServer& server, const char* protocols);
  ~TCurlMailSession();
  TCurlMailSession(const TCurlMailSession&) = delete;
  TCurlMailSession& operator=(const TCurlMailSession&) = delete;

  CURL* Handle() const { return handle_; }
  // Runs the transfer set up on the handle; raises EMailError("<what>: <reason>") on failure.
  void Perform(const std::string& what);

 private:
  std::string Scrubbed(std::string text) const;
  static size_t KeepServerLine(char* data, size_t size, size_t count, void* session);

  const TMailServer& server_;
  CURL* handle_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  // The server's last reply line, for the error text: libcurl names only the reply code.
  std::string last_reply_;
};

// Appends what libcurl hands a write callback to the std::string in `target`.
size_t AppendToString(char* data, size_t size, size_t count, void* target);

}  // namespace dorvik::office::internal
