#include "engine/expr/exp_token.h"
#include "engine/storage/cursors/data_cursor.h"
