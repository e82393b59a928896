// Only tests may read the sample data's description.
#include "tools/setup/sample_data.h"
