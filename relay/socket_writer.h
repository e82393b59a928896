#pragma once
// How both sockets hand frames to TCP and take them from it. Internal to the middleware.

#include <QTcpSocket>
#include <cstddef>
#include <cstdint>

namespace dorvik::relay_io {

// Turns Nagle's delay off: a request or reply is one write, and waiting to merge it with a next
// one that never comes only adds latency.
void SetLowDelay(QTcpSocket& socket);

// Writes `size` bytes as QTcpSocket::write would, in order after what the socket still holds.
// While the socket holds nothing, the bytes go to the kernel at once, so that a frame leaves
// now and the event loop is not woken to pass it on; what the kernel does not take then (and
// everything while earlier bytes wait) goes through the socket's own buffer.
void WriteFrame(QTcpSocket& socket, const std::uint8_t* data, std::size_t size);

// Reads up to `size` bytes the kernel holds for the socket straight from its descriptor, so that
// a reply that is there already is taken without a pass of the event loop. Reads nothing while
// the socket's own buffer holds bytes (they come first). Returns the bytes read; 0 when none are
// there, and also at the end of the stream or on an error, which the socket then reports on its
// own as it always does.
std::size_t ReadWaiting(QTcpSocket& socket, std::uint8_t* data, std::size_t size);

}  // namespace dorvik::relay_io
