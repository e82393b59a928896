// A loopback port for a test's server that no other process of the suite will take while this
// process runs. Header only; it needs nothing but the C++ library and the system.
//
// Asking the system for a free port (binding port 0) is not enough when tests run side by side:
// the port comes from the kernel's ephemeral range, so once the probe closes it the next outgoing
// connection or port-0 bind of any process may be given the same number before the test's server
// binds it. The port is therefore taken from outside that range, where only explicit binds land,
// and a lock file kept open for the life of the process keeps the suite's other processes off it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace dorvik::test_support {

namespace loopback_port_detail {

// The ports the kernel hands out on its own; outside them only explicit binds land.
inline void EphemeralRange(int& low, int& high) {
  low = 32768;
  high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int read_low = 0;
  int read_high = 0;
  if (range >> read_low >> read_high && read_low > 0 && read_high >= read_low) {
    low = read_low;
    high = read_high;
  }
}

inline bool NothingBoundTo(int port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return false;
  const int reuse = 1;  // as a listening server binds: a connection in TIME_WAIT does not block it
  ::setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound =
      ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket_fd);
  return bound;
}

// Always under /tmp, never $TMPDIR: every process of the suite must see the same locks, and tests
// point TMPDIR at scratch folders whose contents they check.
inline std::string LockFolder() {
  std::string folder = "/tmp/dorvik-test-ports-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace loopback_port_detail

// A loopback port nothing listens on, kept from the suite's other processes until this one ends
// (its lock is never released: a port handed to a test may be bound again by a later step).
inline int ReservedLoopbackPort() {
  static std::mutex guard;
  const std::lock_guard<std::mutex> hold(guard);
  int ephemeral_low = 0;
  int ephemeral_high = 0;
  loopback_port_detail::EphemeralRange(ephemeral_low, ephemeral_high);
  int first = 20000;
  int last = ephemeral_low - 1;
  if (last - first < 1000) {
    first = ephemeral_high + 1;
    last = 65535;
  }
  const std::string folder = loopback_port_detail::LockFolder();
  std::mt19937 pick(
      static_cast<unsigned>(::getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const int span = last - first + 1;
  const int start = static_cast<int>(pick() % static_cast<unsigned>(span));
  for (int step = 0; step < span; ++step) {
    const int port = first + (start + step) % span;
    const std::string lock_path = folder + "/" + std::to_string(port);
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) continue;
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0 || !loopback_port_detail::NothingBoundTo(port)) {
      ::close(lock_fd);
      continue;
    }
    return port;  // lock_fd stays open: the reservation lasts as long as the process
  }
  throw std::runtime_error("no free loopback port outside the ephemeral range");
}

}  // namespace dorvik::test_support
