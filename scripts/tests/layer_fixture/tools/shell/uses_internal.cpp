#include "engine/include/marl/query.h"
#include "engine/storage/data_cursor.h"
