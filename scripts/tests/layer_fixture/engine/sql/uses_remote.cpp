// The SQL half reaches the remote client only through the statement link the client installs.
#include "engine/remote/remote_session.h"
