// The data module stands below the main window and reaches it only through the hooks the main
// window installs.
#include "client/core/data/main_window_hooks.h"
#include "client/core/shell/frm_start_screen.h"
