/*
 * Carries a signal over to the event loop: the handler writes a byte to one end of a socket pair,
 * and a notifier on the other end reads it and runs the callback.
 */
#include "relay/end_on_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace dorvik {
namespace {

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  // Only async-signal-safe work here: the loop ends the program in its own time.
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
}

}  // namespace

void EndMessageLoopOnSignals(QObject& owner, std::function<void()> end) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &owner, [end = std::move(end)] {
    char byte = 0;
    [[maybe_unused]] ssize_t got = read(signal_pipe[0], &byte, 1);
    end();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // The handlers go in last, so that OnSignal finds the pair open and the notifier in place.
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace dorvik
