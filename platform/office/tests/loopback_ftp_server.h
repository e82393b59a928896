// A small FTP server on 127.0.0.1 for tests: one user, the files it is sent kept in memory.
// It serves one client at a time on a thread of its own, in active (PORT/EPRT) and passive
// (PASV/EPSV) mode, and records the commands it got (the password left out).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::testing {

class LoopbackFtpServer {
 public:
  // Listens at once on a free loopback port.
  LoopbackFtpServer(std::string user, std::string password);
  // Stops listening and ends the session in progress.
  ~LoopbackFtpServer();
  LoopbackFtpServer(const LoopbackFtpServer&) = delete;
  LoopbackFtpServer& operator=(const LoopbackFtpServer&) = delete;

  int Port() const { return port_; }
  // The stored files by the path the client named in STOR, with their bytes.
  std::map<std::string, std::string> Files() const;
  // Every command line received, in order; "PASS" stands without its argument.
  std::vector<std::string> Commands() const;
  int Logins() const { return logins_; }
  // Answer every STOR with 553 (no permission) instead of storing.
  void RefuseStores(bool refuse) { refuse_stores_ = refuse; }

 private:
  void Serve();
  void Session(int control);

  const std::string user_;
  const std::string password_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> refuse_stores_{false};
  std::atomic<int> logins_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace dorvik::testing
