// SMTP and IMAP servers on 127.0.0.1 for tests of the mail layer and the windows that send and
// read mail. Each serves one client at a time on a thread of its own, checks one user's login,
// and records the commands it got (credentials left out). Plain connections only: the tests'
// accounts use TLS "None", which the layer allows on this machine alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::testing {

// The listening socket and its thread; a subclass answers one connection in Session().
class LoopbackLineServer {
 public:
  LoopbackLineServer(const LoopbackLineServer&) = delete;
  LoopbackLineServer& operator=(const LoopbackLineServer&) = delete;
  virtual ~LoopbackLineServer();

  int Port() const { return port_; }
  // Every command line received, in order, without passwords or authentication data.
  std::vector<std::string> Commands() const;
  int Logins() const { return logins_; }

 protected:
  LoopbackLineServer(std::string user, std::string password);
  // Starts the thread; called by the subclass's constructor when it is ready to serve.
  void Start();
  // Stops the thread; called by the subclass's destructor before its members go.
  void Stop();
  virtual void Session(int fd) = 0;

  // The next line without its CRLF; false when the client went away or the server stops.
  bool ReadLine(int fd, std::string& line);
  // `count` bytes following the lines read so far.
  bool ReadBytes(int fd, std::size_t count, std::string& bytes);
  void Send(int fd, const std::string& text);
  void Record(const std::string& line);

  const std::string user_;
  const std::string password_;
  std::atomic<int> logins_{0};
  mutable std::mutex mutex_;

 private:
  void Serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string buffer_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

class LoopbackSmtpServer : public LoopbackLineServer {
 public:
  struct Envelope {
    std::string from;                     // MAIL FROM's address
    std::vector<std::string> recipients;  // RCPT TO's addresses
    std::string data;                     // the message, dot-stuffing undone, CRLF line ends
  };

  // Listens at once; with a user, mail is taken only after AUTH PLAIN or LOGIN as that user.
  LoopbackSmtpServer(std::string user, std::string password);
  ~LoopbackSmtpServer() override;

  // The messages accepted, in order.
  std::vector<Envelope> Messages() const;
  // Answer RCPT TO of this address with 550.
  void RefuseRecipient(const std::string& address);
  // Answer the end of every DATA with 554 instead of accepting it.
  void RefuseMessages(bool refuse) { refuse_messages_ = refuse; }

 protected:
  void Session(int fd) override;

 private:
  std::vector<Envelope> messages_;
  std::set<std::string> refused_recipients_;
  std::atomic<bool> refuse_messages_{false};
};

class LoopbackImapServer : public LoopbackLineServer {
 public:
  // Listens at once with an empty folder "INBOX".
  LoopbackImapServer(std::string user, std::string password);
  ~LoopbackImapServer() override;

  // Adds a message to INBOX and returns its UID.
  std::uint32_t AddMessage(const std::string& bytes, bool seen = false);
  bool IsSeen(std::uint32_t uid) const;
  // Renumbers the folder, as a server that rebuilt it does.
  void SetUidValidity(std::uint32_t value);
  std::uint32_t UidValidity() const;

 protected:
  void Session(int fd) override;

 private:
  struct Message {
    std::uint32_t uid;
    std::string bytes;
    bool seen;
  };
  std::vector<Message> inbox_;
  std::uint32_t next_uid_ = 1;
  std::uint32_t uid_validity_ = 1;
};

}  // namespace dorvik::testing
