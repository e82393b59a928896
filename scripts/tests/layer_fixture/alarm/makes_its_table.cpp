// Programs make their own tables from the setup's descriptions.
#include "tools/setup/schema.h"
