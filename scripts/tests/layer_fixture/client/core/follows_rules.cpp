#include <QWidget>

#include "client/core/other.h"
#include "engine/include/marl/session.h"
#include "platform/ui/form.h"
