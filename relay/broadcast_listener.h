#pragma once
// TRelayBroadcastListener: what a client socket tells the objects bound to it (the client
// datasets) about provider broadcasts and its own end. Apart from client_socket.h so that a
// dataset's header needs no socket's.

#include <string>

namespace dorvik {

class TRelayClientSocket;

// Hears the tables named by provider broadcasts (see TRelayClientSocket).
class TRelayBroadcastListener {
 public:
  virtual ~TRelayBroadcastListener() = default;
  virtual void ProviderBroadcast(const std::string& table) = 0;
  // The socket is being destroyed; it forgets its listeners afterwards.
  virtual void SocketDestroyed(TRelayClientSocket& socket) = 0;
};

}  // namespace dorvik
