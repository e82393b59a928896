#include "engine/expr/exp_token.h"
#include "engine/storage/data_cursor.h"
