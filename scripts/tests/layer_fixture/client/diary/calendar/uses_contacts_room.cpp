// A module's room opens another module's windows through the window registry, never by its header.
#include "client/accounts/contacts/frm_contacts.h"
