/*
 * Moves frames directly between the caller's memory and the descriptor beneath a QTcpSocket,
 * stepping around Qt's buffers only while they are empty, which keeps the byte order intact in
 * both directions.
 */
#include "relay/socket_writer.h"

#include <sys/socket.h>

#include <cerrno>

namespace dorvik::relay_io {

void SetLowDelay(QTcpSocket& socket) { socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); }

void WriteFrame(QTcpSocket& socket, const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  const qintptr fd = socket.socketDescriptor();
  if (fd >= 0 && socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0) {
    while (sent < size) {
      // Never blocks and never raises SIGPIPE: a full or broken connection leaves the rest to
      // the socket, which reports errors as it always does.
      ssize_t n =
          ::send(static_cast<int>(fd), data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        // A signal interrupted the call before any byte moved, so the same range is tried again.
        continue;
      } else {
        break;
      }
    }
  }
  // If the kernel took 600 of 1000 bytes, the last 400 are queued here, and later frames queue
  // behind them until the socket's buffer has drained.
  if (sent < size) {
    socket.write(reinterpret_cast<const char*>(data + sent), static_cast<qint64>(size - sent));
  }
}

std::size_t ReadWaiting(QTcpSocket& socket, std::uint8_t* data, std::size_t size) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0 || socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0)
    return 0;
  while (true) {
    ssize_t n = ::recv(static_cast<int>(fd), data, size, MSG_DONTWAIT);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace dorvik::relay_io
