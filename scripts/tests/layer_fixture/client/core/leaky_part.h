// A client header other than the connection's never includes the socket's.
#pragma once
#include "platform/relay/client_socket.h"
