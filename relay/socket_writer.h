#pragma once
// How both sockets hand a frame to TCP. Internal to the middleware.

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

}  // namespace dorvik::relay_io
