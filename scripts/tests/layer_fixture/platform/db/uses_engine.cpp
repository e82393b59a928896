#include "engine/include/marl/table.h"
