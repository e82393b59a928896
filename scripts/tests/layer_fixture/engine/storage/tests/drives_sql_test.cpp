#include "engine/sql/sql_prepared.h"
