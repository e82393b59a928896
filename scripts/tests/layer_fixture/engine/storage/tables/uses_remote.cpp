// Breaks the rules: storage names the remote client, which stands on it.
#include "engine/remote/remote_session.h"
