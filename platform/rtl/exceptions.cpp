#include "platform/rtl/exceptions.h"

namespace dorvik {

void Abort() { throw EAbort(); }

}  // namespace dorvik
