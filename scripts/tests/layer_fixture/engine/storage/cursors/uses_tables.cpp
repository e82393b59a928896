// Keeps the rules: a cursor works on the open table below it.
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tables/open_table.h"
