// The UI layer comes before the table descriptions.
#include "schema/table_schema.h"
