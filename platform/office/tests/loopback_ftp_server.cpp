/*
 * Runs a one-thread FTP server that answers each command with a canned reply and keeps uploads in
 * a map. Serve accepts one control connection at a time and hands it to Session, which cuts the
 * input into lines and acts on the verb. PASV, EPSV, PORT and EPRT only settle where the data
 * connection comes from; the next STOR opens and uses it. The test's thread reads copies of the
 * files and commands under mutex_, and the waits are short polls so that the destructor can stop
 * the thread.
 */
#include "platform/office/tests/loopback_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace dorvik::testing {

namespace {

// Twenty polls make a second, so kIdlePolls comes to 1200 polls or one minute.
constexpr int kPollMs = 50;
// A session that hears nothing this long is dropped (the test has gone wrong).
constexpr int kIdlePolls = 20 * 60;

// Binds with port zero so that the kernel picks a free port, then reads the number back into
// `port`. The caller owns the returned socket; on failure this throws.
int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for `fd` to be readable while `stop` is clear; false on stop or time-out.
bool WaitReadable(int fd, const std::atomic<bool>& stop, int max_polls = kIdlePolls) {
  for (int i = 0; i < max_polls && !stop; ++i) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, kPollMs);
    // A hang-up also counts as readable; the recv or accept that follows is what tells it from
    // data.
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

// Returns a connected socket the caller must close, or -1. The host has to be a dotted IPv4
// address, as inet_pton looks up no names.
int ConnectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise SIGPIPE
// could end the whole test process.
void Send(int fd, const std::string& line) {
  std::string text = line + "\r\n";
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

LoopbackFtpServer::LoopbackFtpServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  // Listening starts before the thread does, so port_ is final by then and a client that connects
  // early waits in the backlog.
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

// The thread uses listener_ until it ends, so the order is stop, join, close.
LoopbackFtpServer::~LoopbackFtpServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::map<std::string, std::string> LoopbackFtpServer::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::vector<std::string> LoopbackFtpServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void LoopbackFtpServer::Serve() {
  while (!stop_) {
    // A single poll, so stop_ is looked at again after 50 ms at most while no client comes.
    if (!WaitReadable(listener_, stop_, 1)) continue;
    int control = ::accept(listener_, nullptr, nullptr);
    if (control < 0) continue;
    Session(control);
    ::close(control);
  }
}

void LoopbackFtpServer::Session(int control) {
  Send(control, "220 Loopback FTP ready");
  std::string buffer;
  bool user_ok = false;
  bool logged_in = false;
  // Where the next transfer's data connection comes from.
  int passive_listener = -1;
  // At most one of active_target and passive_listener is set: choosing one mode clears the other,
  // and STOR clears both, so each transfer needs its own PORT or PASV.
  std::optional<std::pair<std::string, int>> active_target;
  auto close_passive = [&] {
    if (passive_listener >= 0) ::close(passive_listener);
    passive_listener = -1;
  };
  while (!stop_) {
    // The buffer outlives a recv, so a command split over two chunks and two commands in one chunk
    // both come out whole.
    size_t end = buffer.find("\r\n");
    if (end == std::string::npos) {
      if (!WaitReadable(control, stop_)) break;
      char chunk[1024];
      ssize_t n = ::recv(control, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the first space splits the line: "STOR web/Price List.html" gives the argument
    // "web/Price List.html". A bare verb gives an empty one.
    std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(verb == "PASS" ? "PASS" : line);
    }
    if (verb == "USER") {
      // A wrong name gets the same 331 as the right one; it is PASS that turns it down.
      user_ok = arg == user_;
      Send(control, "331 Password required");
    } else if (verb == "PASS") {
      if (user_ok && arg == password_) {
        logged_in = true;
        ++logins_;
        Send(control, "230 Logged in");
      } else {
        Send(control, "530 Login incorrect");
      }
    } else if (verb == "QUIT") {
      Send(control, "221 Bye");
      break;
    } else if (!logged_in) {
      // USER, PASS and QUIT are matched above, so they alone work before the login.
      Send(control, "530 Please log in");
    } else if (verb == "PWD") {
      Send(control, "257 \"/\" is the current folder");
    } else if (verb == "SYST") {
      Send(control, "215 UNIX Type: L8");
    } else if (verb == "TYPE" || verb == "MODE" || verb == "STRU") {
      Send(control, "200 OK");
    } else if (verb == "CWD") {
      Send(control, "250 OK");
    } else if (verb == "EPSV" || verb == "PASV") {
      close_passive();
      active_target.reset();
      int port = 0;
      passive_listener = ListenOnLoopback(port);
      char reply[96];
      if (verb == "EPSV") {
        std::snprintf(reply, sizeof reply, "229 Entering extended passive mode (|||%d|)", port);
      } else {
        // The port travels as its high and low byte: 50000 is sent as 195,80, since 195 * 256 + 80
        // = 50000.
        std::snprintf(reply, sizeof reply, "227 Entering passive mode (127,0,0,1,%d,%d)",
                      port / 256, port % 256);
      }
      Send(control, reply);
    } else if (verb == "EPRT") {
      // |1|127.0.0.1|port|
      char delimiter = arg.empty() ? '|' : arg[0];
      std::vector<std::string> parts;
      size_t start = 1;
      for (size_t at = arg.find(delimiter, start); at != std::string::npos;
           at = arg.find(delimiter, start)) {
        parts.push_back(arg.substr(start, at - start));
        start = at + 1;
      }
      if (parts.size() >= 3 && parts[0] == "1") {
        close_passive();
        active_target = std::make_pair(parts[1], std::stoi(parts[2]));
        Send(control, "200 EPRT OK");
      } else {
        Send(control, "522 Only IPv4");
      }
    } else if (verb == "PORT") {
      int h1, h2, h3, h4, p1, p2;
      if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) == 6) {
        close_passive();
        active_target = std::make_pair(std::to_string(h1) + "." + std::to_string(h2) + "." +
                                           std::to_string(h3) + "." + std::to_string(h4),
                                       p1 * 256 + p2);
        Send(control, "200 PORT OK");
      } else {
        Send(control, "501 Bad PORT");
      }
    } else if (verb == "STOR") {
      if (refuse_stores_) {
        // The agreed data channel is dropped with the refusal, so that a later STOR cannot pick up
        // a stale one.
        close_passive();
        active_target.reset();
        Send(control, "553 Permission denied");
        continue;
      }
      int data = -1;
      if (active_target) {
        data = ConnectTo(active_target->first, active_target->second);
      } else if (passive_listener >= 0 && WaitReadable(passive_listener, stop_)) {
        data = ::accept(passive_listener, nullptr, nullptr);
      }
      close_passive();
      active_target.reset();
      if (data < 0) {
        Send(control, "425 No data connection");
        continue;
      }
      Send(control, "150 Receiving");
      std::string bytes;
      // The client marks the end of the file by closing the data connection, which recv reports as
      // 0.
      while (WaitReadable(data, stop_)) {
        char chunk[4096];
        ssize_t n = ::recv(data, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
      }
      ::close(data);
      {
        // Stored before the 226 goes out, so a client that has its reply will find the file in
        // Files().
        std::lock_guard lock(mutex_);
        files_[arg] = bytes;
      }
      Send(control, "226 Transfer complete");
    } else if (verb == "SIZE" || verb == "MDTM") {
      Send(control, "550 No such file");
    } else {
      Send(control, "502 Not implemented");
    }
  }
  // Reached however the loop ends: QUIT, hang-up, idle time-out or stop.
  close_passive();
}

}  // namespace dorvik::testing
