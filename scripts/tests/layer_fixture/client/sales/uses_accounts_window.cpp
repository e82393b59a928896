// A module opens another module's windows through the window registry, never by its header.
#include "client/accounts/accounts/frm_accounts.h"
