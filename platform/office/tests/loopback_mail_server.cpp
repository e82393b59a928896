/*
 * Puts two small mail servers for tests, SMTP and IMAP, on top of one shared line server. The base
 * owns the listening socket, the thread and the buffer of received bytes; for each connection
 * Serve empties the buffer and runs the derived Session, which reads with ReadLine, answers with
 * Send and returns to hang up. The derived constructors call Start and their destructors call
 * Stop, because the thread runs code and uses members of the derived object. Mailboxes, envelopes
 * and recorded commands are shared with the test's thread under mutex_.
 */
#include "platform/office/tests/loopback_mail_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace dorvik::testing {

namespace {

// Also bounds how long Stop waits for a thread that is merely polling. 1200 such polls make the
// one-minute limit below.
constexpr int kPollMs = 50;
// A session that hears nothing this long is dropped (the test has gone wrong).
constexpr int kIdlePolls = 20 * 60;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, value = 0;
  for (char c : text) {
    const std::size_t index = kAlphabet.find(c);
    if (index == std::string::npos) continue;
    value = (value << 6) | static_cast<int>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The mask cuts off the bits of earlier bytes, which stay in `value`.
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// The address inside "<...>" of "FROM:<a@b> SIZE=10".
std::string AngleAddress(const std::string& argument) {
  const std::size_t open = argument.find('<');
  const std::size_t close = argument.find('>', open);
  // A missing bracket gives the same empty string as the null sender "<>".
  if (open == std::string::npos || close == std::string::npos) return {};
  return argument.substr(open + 1, close - open - 1);
}

// The IMAP arguments of a command line: atoms, quoted strings and parenthesised lists (kept
// whole).
std::vector<std::string> ImapArguments(const std::string& text) {
  // The tag and the command come out as the first two entries: a1 LOGIN "me" "p\"w" yields a1,
  // LOGIN, me and p"w.
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // string.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        argument += text[i];
      }
      ++i;
    } else if (text[i] == '(') {
      // Counting the depth keeps nested lists together. The brackets stay in the text, so "(FLAGS
      // BODY[])" is one argument that FETCH can search as a whole.
      int depth = 0;
      for (; i < text.size(); ++i) {
        argument += text[i];
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      while (i < text.size() && text[i] != ' ') argument += text[i++];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// The numbers of an IMAP sequence set ("1,3:5,7:*"), `last` standing for "*".
std::vector<std::uint32_t> SequenceSet(const std::string& set, std::uint32_t last) {
  // With `last` at 9, "1,3:5,7:*" gives 1, 3, 4, 5, 7, 8 and 9.
  std::vector<std::uint32_t> numbers;
  std::stringstream ranges(set);
  for (std::string range; std::getline(ranges, range, ',');) {
    const std::size_t colon = range.find(':');
    auto number = [last](const std::string& text) -> std::uint32_t {
      return text == "*" ? last : static_cast<std::uint32_t>(std::stoul(text));
    };
    std::uint32_t from = number(range.substr(0, colon));
    std::uint32_t to = colon == std::string::npos ? from : number(range.substr(colon + 1));
    // IMAP allows a range in either order. This matters for "7:*" when the last number is 5: it
    // becomes 5 to 7 and so still takes in the last message.
    if (from > to) std::swap(from, to);
    // Zero is no valid number, and it is what "*" stands for in an empty mailbox: "1:*" then turns
    // into 0 to 1 and yields nothing. The same test ends the loop should n wrap round past the
    // largest value.
    for (std::uint32_t n = from; n <= to && n != 0; ++n) numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

// ---- The line server ----------------------------------------------------------------------

LoopbackLineServer::LoopbackLineServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  // Only the socket is set up here. The thread has to wait for Start, because Session belongs to
  // the derived class, which is not yet built while this constructor runs.
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen");
  }
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  // The bind left the port at zero, so the kernel chose it; this is the number clients must use.
  port_ = ntohs(address.sin_port);
}

LoopbackLineServer::~LoopbackLineServer() {
  // Does nothing more when the derived destructor has already stopped the thread. The listener is
  // closed only after that, since Serve polls it.
  Stop();
  ::close(listener_);
}

// To be called at the end of a derived constructor, when everything Session touches exists.
void LoopbackLineServer::Start() {
  thread_ = std::thread([this] { Serve(); });
}

// May be called twice, as the joinable test skips a thread that has been joined. Derived
// destructors must call it themselves, before their members go.
void LoopbackLineServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> LoopbackLineServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

// Stores the line as given, so a Session has to cut out login details before it calls this.
void LoopbackLineServer::Record(const std::string& line) {
  std::lock_guard lock(mutex_);
  commands_.push_back(line);
}

void LoopbackLineServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // A time-out and an error both lead back to the test of stop_.
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    // Bytes the previous client sent but no one read must not be taken for the new client's first
    // command.
    buffer_.clear();
    Session(fd);
    ::close(fd);
  }
}

// Hands over exactly `count` bytes and leaves the rest in buffer_ for the next read. On false
// `bytes` is unchanged, and what had arrived stays buffered.
bool LoopbackLineServer::ReadBytes(int fd, std::size_t count, std::string& bytes) {
  for (int polls = 0; buffer_.size() < count; ++polls) {
    if (stop_ || polls > kIdlePolls) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return true;
}

// Looks in the buffer before it polls, so several lines that came in one chunk are served without
// waiting. The line is returned without its CRLF; a lone LF does not end it. False means stop,
// time-out, error or hang-up, and ends the Session loops.
bool LoopbackLineServer::ReadLine(int fd, std::string& line) {
  for (int polls = 0;; ++polls) {
    const std::size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return true;
    }
    if (stop_ || polls > kIdlePolls) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// One send may take only part of a long text, such as a whole message in a FETCH reply, hence the
// loop. When the client is gone it gives up without telling the caller.
void LoopbackLineServer::Send(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// ---- SMTP -----------------------------------------------------------------------------------

LoopbackSmtpServer::LoopbackSmtpServer(std::string user, std::string password)
    : LoopbackLineServer(std::move(user), std::move(password)) {
  Start();
}

// Stopping in the base destructor would be too late: messages_ and the other members here would be
// destroyed while Session might still use them.
LoopbackSmtpServer::~LoopbackSmtpServer() { Stop(); }

std::vector<LoopbackSmtpServer::Envelope> LoopbackSmtpServer::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void LoopbackSmtpServer::RefuseRecipient(const std::string& address) {
  std::lock_guard lock(mutex_);
  refused_recipients_.insert(address);
}

void LoopbackSmtpServer::Session(int fd) {
  Send(fd, "220 loopback ESMTP ready\r\n");
  // A server built with an empty user needs no login, and its EHLO reply offers no AUTH.
  bool authenticated = user_.empty();
  Envelope envelope;
  // Every attempt sets the state anew, so a failed login also undoes an earlier good one. Only
  // successes are counted.
  auto check_login = [&](const std::string& user, const std::string& password) {
    authenticated = user == user_ && password == password_;
    if (authenticated) ++logins_;
    Send(fd, authenticated ? "235 2.7.0 Authentication successful\r\n"
                           : "535 5.7.8 Authentication failed\r\n");
  };
  for (std::string line; ReadLine(fd, line);) {
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    // Of an AUTH line just the mechanism is kept, as in "AUTH PLAIN". Credentials sent on lines of
    // their own are read inside the AUTH branch and never reach Record.
    Record(verb == "AUTH" ? "AUTH " + Upper(argument.substr(0, argument.find(' '))) : line);
    if (verb == "EHLO") {
      // A hyphen after the code announces further lines and a space marks the last, so the SIZE
      // line has to stay at the end.
      Send(fd, "250-loopback\r\n250-8BITMIME\r\n" +
                   std::string(user_.empty() ? "" : "250-AUTH PLAIN LOGIN\r\n") +
                   "250 SIZE 104857600\r\n");
    } else if (verb == "HELO") {
      Send(fd, "250 loopback\r\n");
    } else if (verb == "AUTH") {
      const std::string mechanism = Upper(argument.substr(0, argument.find(' ')));
      // A client may send its first response on the AUTH line itself or wait for the 334 prompt;
      // both ways end up in `initial`.
      std::string initial =
          argument.find(' ') == std::string::npos ? "" : argument.substr(argument.find(' ') + 1);
      if (mechanism == "PLAIN") {
        if (initial.empty()) {
          Send(fd, "334 \r\n");
          if (!ReadLine(fd, initial)) return;
        }
        const std::string plain = DecodeBase64(initial);
        // PLAIN packs three fields parted by NUL bytes: an identity, the user and the password.
        // For NUL me NUL pw, `first` is 0 and `second` is 3, which gives "me" and "pw".
        const std::size_t first = plain.find('\0');
        const std::size_t second = plain.find('\0', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
          // Malformed text is judged as an empty user and password, so the client still gets its
          // reply.
          check_login("", "");
        } else {
          check_login(plain.substr(first + 1, second - first - 1), plain.substr(second + 1));
        }
      } else if (mechanism == "LOGIN") {
        std::string user = initial, password;
        if (user.empty()) {
          Send(fd, "334 VXNlcm5hbWU6\r\n");
          if (!ReadLine(fd, user)) return;
        }
        // Unlike the user name, the password is always asked for in a step of its own.
        Send(fd, "334 UGFzc3dvcmQ6\r\n");
        if (!ReadLine(fd, password)) return;
        check_login(DecodeBase64(user), DecodeBase64(password));
      } else {
        Send(fd, "504 5.5.4 Unrecognised authentication type\r\n");
      }
    } else if (verb == "MAIL") {
      if (!authenticated) {
        Send(fd, "530 5.7.0 Authentication required\r\n");
        continue;
      }
      // Starting from a new envelope keeps the recipients of an earlier message on this connection
      // out of this one.
      envelope = Envelope{AngleAddress(argument), {}, {}};
      Send(fd, "250 2.1.0 Ok\r\n");
    } else if (verb == "RCPT") {
      const std::string address = AngleAddress(argument);
      bool refused;
      {
        // The test may add refusals from its own thread while a session runs. The lock is let go
        // before the reply is sent.
        std::lock_guard lock(mutex_);
        refused = refused_recipients_.count(address) > 0;
      }
      if (refused) {
        Send(fd, "550 5.1.1 <" + address + ">: Recipient address rejected\r\n");
      } else {
        // Just the accepted addresses enter the envelope; after a 550 the session goes on, and the
        // client decides whether to give up.
        envelope.recipients.push_back(address);
        Send(fd, "250 2.1.5 Ok\r\n");
      }
    } else if (verb == "DATA") {
      Send(fd, "354 End data with <CR><LF>.<CR><LF>\r\n");
      std::string data;
      for (std::string data_line; ReadLine(fd, data_line);) {
        // This must come before the dot is removed below, or a text line sent as ".." would be
        // taken for the end.
        if (data_line == ".") break;
        // SMTP senders double a leading dot: a text line ".end" arrives as "..end" and is put
        // right here.
        if (!data_line.empty() && data_line[0] == '.') data_line.erase(0, 1);
        // ReadLine took the CRLF off, so it is put back to keep the message's bytes as they were
        // sent.
        data += data_line + "\r\n";
      }
      // The verdict on a message comes after its last line, so the text is read in full even when
      // it is refused. Nothing is stored then.
      if (refuse_messages_) {
        Send(fd, "554 5.7.1 Message refused by policy\r\n");
        continue;
      }
      envelope.data = std::move(data);
      {
        std::lock_guard lock(mutex_);
        // Stored before the 250 goes out, so a client that has its reply will find the message in
        // Messages().
        messages_.push_back(envelope);
      }
      Send(fd, "250 2.0.0 Ok: queued\r\n");
    } else if (verb == "RSET") {
      envelope = Envelope{};
      Send(fd, "250 2.0.0 Ok\r\n");
    } else if (verb == "NOOP") {
      Send(fd, "250 2.0.0 Ok\r\n");
    } else if (verb == "QUIT") {
      Send(fd, "221 2.0.0 Bye\r\n");
      return;
    } else {
      Send(fd, "502 5.5.2 Command not recognised\r\n");
    }
  }
}

// ---- IMAP -----------------------------------------------------------------------------------

LoopbackImapServer::LoopbackImapServer(std::string user, std::string password)
    : LoopbackLineServer(std::move(user), std::move(password)) {
  Start();
}

LoopbackImapServer::~LoopbackImapServer() { Stop(); }

std::uint32_t LoopbackImapServer::AddMessage(const std::string& bytes, bool seen) {
  std::lock_guard lock(mutex_);
  // New messages go to the end with a growing number, so inbox_ is in ascending order of uid.
  // FETCH and STORE rely on this when they take the last entry's uid for "*".
  inbox_.push_back({next_uid_, bytes, seen});
  return next_uid_++;
}

bool LoopbackImapServer::IsSeen(std::uint32_t uid) const {
  std::lock_guard lock(mutex_);
  for (const Message& m : inbox_) {
    if (m.uid == uid) return m.seen;
  }
  // An unknown uid reads the same as an unseen message.
  return false;
}

void LoopbackImapServer::SetUidValidity(std::uint32_t value) {
  // An open session reports the new value at its next SELECT, EXAMINE or STATUS. To an IMAP client
  // a changed value means that the UIDs it remembers no longer hold.
  std::lock_guard lock(mutex_);
  uid_validity_ = value;
}

std::uint32_t LoopbackImapServer::UidValidity() const {
  std::lock_guard lock(mutex_);
  return uid_validity_;
}

void LoopbackImapServer::Session(int fd) {
  Send(fd, "* OK [CAPABILITY IMAP4rev1] loopback IMAP ready\r\n");
  bool authenticated = false;
  // The two flags stand for the stages of an IMAP session, and the order of the branches below
  // enforces them: commands above the login test always work, SELECT needs a login, and SEARCH,
  // FETCH and STORE need a mailbox as well.
  bool selected = false;
  for (std::string line; ReadLine(fd, line);) {
    std::vector<std::string> words = ImapArguments(line);
    // Without both a tag and a command there may be no tag to answer with, so the reply is
    // untagged.
    if (words.size() < 2) {
      Send(fd, "* BAD missing command\r\n");
      continue;
    }
    const std::string tag = words[0];
    std::string command = Upper(words[1]);
    std::vector<std::string> arguments(words.begin() + 2, words.end());
    // The LOGIN line is cut to tag and command, which keeps the password out of Commands().
    Record(command == "LOGIN" ? tag + " LOGIN" : line);
    // UID is a prefix, not a command: "a1 UID FETCH 5 (FLAGS)" becomes FETCH with the arguments 5
    // and (FLAGS), and 5 then means a uid instead of a place in the mailbox.
    const bool uid = command == "UID" && !arguments.empty();
    if (uid) {
      command = Upper(arguments[0]);
      arguments.erase(arguments.begin());
    }
    auto ok = [&](const std::string& text) { Send(fd, tag + " OK " + text + "\r\n"); };
    auto no = [&](const std::string& text) { Send(fd, tag + " NO " + text + "\r\n"); };
    if (command == "CAPABILITY") {
      Send(fd, "* CAPABILITY IMAP4rev1\r\n");
      ok("CAPABILITY completed");
    } else if (command == "NOOP") {
      ok("NOOP completed");
    } else if (command == "LOGOUT") {
      Send(fd, "* BYE loopback IMAP closing\r\n");
      ok("LOGOUT completed");
      return;
    } else if (command == "LOGIN") {
      // Needs exactly two arguments. A failed attempt also ends an earlier login on this
      // connection.
      authenticated = arguments.size() == 2 && arguments[0] == user_ && arguments[1] == password_;
      if (authenticated) {
        ++logins_;
        ok("LOGIN completed");
      } else {
        no("[AUTHENTICATIONFAILED] Invalid credentials");
      }
    } else if (!authenticated) {
      Send(fd, tag + " BAD log in first\r\n");
    } else if (command == "SELECT" || command == "EXAMINE" || command == "STATUS") {
      if (arguments.empty() || Upper(arguments[0]) != "INBOX") {
        no("Mailbox doesn't exist");
        continue;
      }
      // Held until the reply is out, so its numbers belong to one moment. Record takes the same
      // mutex and has finished by now.
      std::lock_guard lock(mutex_);
      // STATUS answers without selecting the mailbox, so `selected` stays as it was.
      if (command == "STATUS") {
        Send(fd, "* STATUS INBOX (UIDVALIDITY " + std::to_string(uid_validity_) + ")\r\n");
        ok("STATUS completed");
        continue;
      }
      selected = true;
      Send(fd, "* FLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)\r\n* " +
                   std::to_string(inbox_.size()) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " +
                   std::to_string(uid_validity_) + "] UIDs valid\r\n* OK [UIDNEXT " +
                   std::to_string(next_uid_) + "] Predicted next UID\r\n");
      ok(command == "SELECT" ? "[READ-WRITE] SELECT completed" : "[READ-ONLY] EXAMINE completed");
    } else if (!selected) {
      Send(fd, tag + " BAD select a mailbox first\r\n");
    } else if (command == "SEARCH") {
      // The search criteria are not looked at: every message is listed, by uid or by place. Two
      // messages with uids 4 and 6 give "4 6" after UID SEARCH and "1 2" after plain SEARCH.
      std::lock_guard lock(mutex_);
      std::string reply = "* SEARCH";
      for (std::size_t i = 0; i < inbox_.size(); ++i) {
        reply += " " + std::to_string(uid ? inbox_[i].uid : i + 1);
      }
      Send(fd, reply + "\r\n");
      ok("SEARCH completed");
    } else if (command == "FETCH" && arguments.size() >= 2) {
      std::lock_guard lock(mutex_);
      const bool body = Upper(arguments[1]).find("BODY[]") != std::string::npos ||
                        Upper(arguments[1]).find("RFC822") != std::string::npos;
      // What "*" means depends on the numbering in use: the highest uid, or the count of messages.
      const std::uint32_t last =
          inbox_.empty() ? 0
                         : (uid ? inbox_.back().uid : static_cast<std::uint32_t>(inbox_.size()));
      // In an empty mailbox no message number can be valid, which is an error. A UID FETCH there
      // passes and simply returns no messages.
      if (!uid && last == 0) {
        Send(fd, tag + " BAD Error in IMAP command FETCH: Invalid messageset\r\n");
        continue;
      }
      for (std::uint32_t n : SequenceSet(arguments[0], last)) {
        for (std::size_t i = 0; i < inbox_.size(); ++i) {
          Message& m = inbox_[i];
          // Places count from 1, hence i + 1. Numbers that match no message are passed over in
          // silence.
          if ((uid ? m.uid : i + 1) != n) continue;
          std::string reply = "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(m.uid);
          if (body) {
            // Fetching the text marks the message as seen, while asking for the flags alone
            // changes nothing.
            m.seen = true;
            // The text goes out as an IMAP literal: its byte count in braces, a CRLF, then exactly
            // that many bytes. The client reads by count, so line ends and brackets in the message
            // do no harm. "abc" is sent as {3}, CRLF, abc, and the closing bracket follows.
            reply += " BODY[] {" + std::to_string(m.bytes.size()) + "}\r\n" + m.bytes + ")\r\n";
          } else {
            reply += std::string(" FLAGS (") + (m.seen ? "\\Seen" : "") + "))\r\n";
          }
          Send(fd, reply);
        }
      }
      ok("FETCH completed");
    } else if (command == "STORE" && arguments.size() >= 3) {
      std::lock_guard lock(mutex_);
      const std::string how = Upper(arguments[1]);
      // Seen is the one flag kept; a STORE that names only others changes nothing and is still
      // answered with OK.
      const bool mentions_seen = Upper(arguments[2]).find("\\SEEN") != std::string::npos;
      const std::uint32_t last = inbox_.empty() ? 0 : inbox_.back().uid;
      for (std::uint32_t n : SequenceSet(arguments[0], last)) {
        for (std::size_t i = 0; i < inbox_.size(); ++i) {
          Message& m = inbox_[i];
          if ((uid ? m.uid : i + 1) != n || !mentions_seen) continue;
          // Tests for the prefix, so "-FLAGS" and "-FLAGS.SILENT" both clear the mark, and
          // "+FLAGS" or "FLAGS" set it.
          m.seen = how.rfind("-FLAGS", 0) != 0;
        }
      }
      ok("STORE completed");
    } else {
      Send(fd, tag + " BAD Command not recognised\r\n");
    }
  }
}

}  // namespace dorvik::testing
