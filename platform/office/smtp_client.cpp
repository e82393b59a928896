/*
 * Sends a finished message over SMTP through libcurl, or just logs in to test an account. Both
 * paths first refuse an account without a host, then open a TCurlMailSession, set options on its
 * handle and let Perform run the transfer. The buffers and lists those options point at belong to
 * the calling function and have to last until Perform returns.
 */
#include "platform/office/smtp_client.h"

#include <cstring>

#include "platform/office/mail_curl_internal.h"
#include "platform/office/mail_message.h"

namespace dorvik::office {

namespace {

// Holds a reference, so the message must outlive the transfer; offset counts the bytes already
// handed over.
struct Upload {
  const std::string& bytes;
  size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* source) {
  auto* upload = static_cast<Upload*>(source);
  // At the end the remainder is 0 and so is the result, which libcurl takes as the end of the
  // message.
  const size_t n = std::min(size * count, upload->bytes.size() - upload->offset);
  std::memcpy(buffer, upload->bytes.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

}  // namespace

void CheckSmtpAccount(const TSmtpAccount& account) {
  if (account.Server.Host.empty()) {
    throw EMailError("No mail server is set up for sending (EMailClient\\SmtpServer)");
  }
}

void TestSmtpAccount(const TSmtpAccount& account) {
  CheckSmtpAccount(account);
  internal::TCurlMailSession session(account.Server, "smtp,smtps");
  CURL* h = session.Handle();
  const std::string url = account.Server.Url("smtp", "smtps");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Without a message or recipients the session greets, logs in and sends this one command.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
  std::string reply;
  // Collects the reply, which libcurl would otherwise write to standard output.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, internal::AppendToString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  session.Perform("The mail server " + account.Server.Host + " could not be reached");
}

void SendSmtpMessage(const TSmtpAccount& account, const std::string& sender_address,
                     const std::vector<std::string>& recipients, const std::string& message) {
  CheckSmtpAccount(account);
  if (recipients.empty()) throw EMailError("The message has no recipient");
  CheckAddress(sender_address);
  for (const std::string& address : recipients) CheckAddress(address);

  internal::TCurlMailSession session(account.Server, "smtp,smtps");
  CURL* h = session.Handle();
  const std::string url = account.Server.Url("smtp", "smtps");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  const std::string from = "<" + sender_address + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* rcpt = nullptr;
  for (const std::string& address : recipients) {
    rcpt = curl_slist_append(rcpt, ("<" + address + ">").c_str());
  }
  // libcurl keeps this pointer and does not copy the list, so it is freed after Perform, on the
  // failing path as well.
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
  Upload upload{message};
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  // curl_easy_setopt is variadic and converts nothing, so the size must be passed as a curl_off_t.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  try {
    session.Perform("The message could not be sent through " + account.Server.Host);
  } catch (...) {
    curl_slist_free_all(rcpt);
    throw;
  }
  curl_slist_free_all(rcpt);
}

}  // namespace dorvik::office
