#include "engine/sql/sql_exec.h"
#include "engine/storage/engine_errors.h"
