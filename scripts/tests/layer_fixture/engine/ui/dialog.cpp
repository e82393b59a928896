#include <QDialog>

#include "engine/storage/engine_session.h"
#include "platform/ui/form.h"
