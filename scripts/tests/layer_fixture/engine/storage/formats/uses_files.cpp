// Breaks the rules: an on-disk layout reaches up to the files that hold it.
#include "engine/storage/files/data_file.h"
