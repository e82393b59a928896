#include "platform/rtl/str_utils.h"
#include "platform/ui/form.h"
