// A room uses the rooms below it in its module, never one above it.
#include "client/accounts/contacts/frm_contacts.h"
