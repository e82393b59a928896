// A window reaches the connection through the data module, never by its header.
#include "client/core/data/connection.h"
