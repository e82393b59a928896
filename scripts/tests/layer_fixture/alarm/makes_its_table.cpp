// Programs make their own tables from the table descriptions.
#include "schema/table_schema.h"
