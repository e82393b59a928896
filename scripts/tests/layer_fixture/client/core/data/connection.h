// The connection holds the sockets.
#pragma once
#include "relay/client_socket.h"
