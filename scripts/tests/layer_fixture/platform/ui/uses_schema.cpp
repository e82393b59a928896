// The UI layer comes before the programs that may use the descriptions.
#include "tools/setup/schema.h"
