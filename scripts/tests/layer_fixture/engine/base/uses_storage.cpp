#include "engine/base/text.h"
#include "engine/storage/files/data_file.h"
