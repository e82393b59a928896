#include <QString>

#include "engine/include/marl/errors.h"
#include "platform/db/field.h"
