// A room uses the client core, the main window included, and the rooms below it in its module.
#include "client/accounts/mail/email_log.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/shell/frm_start_screen.h"
