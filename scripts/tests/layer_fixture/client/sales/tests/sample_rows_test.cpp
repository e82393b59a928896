// A test checks the sample rows against their description.
#include "tools/setup/sample_data.h"
