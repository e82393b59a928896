#include "engine/base/errors.h"
#include "engine/sql/sql_exec.h"
