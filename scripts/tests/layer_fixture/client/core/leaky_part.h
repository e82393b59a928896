// A client header other than the connection's never includes the socket's.
#pragma once
#include "relay/client_socket.h"
