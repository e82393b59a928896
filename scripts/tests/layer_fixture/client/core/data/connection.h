// The connection holds the sockets.
#pragma once
#include "platform/relay/client_socket.h"
