// Breaks the rules: the platform includes the engine, though its layer is ordered after it.
#include "engine/include/marl/table.h"
