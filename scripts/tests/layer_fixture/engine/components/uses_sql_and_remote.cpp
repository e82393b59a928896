// The component face stands on the SQL half and the remote client.
#include "engine/remote/remote_session.h"
#include "engine/sql/sql_prepared.h"
