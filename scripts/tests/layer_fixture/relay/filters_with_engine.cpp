#include "engine/include/marl/compiled_filter.h"
#include "platform/db/dataset.h"
