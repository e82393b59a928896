#pragma once
#include "engine/include/marl/errors.h"
#include "engine/storage/data_file.h"
