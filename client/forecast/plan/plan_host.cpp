/*
 * Finds the plan's host by testing each open form for the TPlanHost interface, passing over forms
 * already released.
 */
#include "client/forecast/plan/plan_host.h"

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace dorvik {

TPlanHost* OpenPlanHost() {
  if (ApplicationOrNull() == nullptr) return nullptr;
  for (TForm* form : Application().Forms()) {
    auto* host = dynamic_cast<TPlanHost*>(form);
    if (host != nullptr && !form->Released()) return host;
  }
  return nullptr;
}

}  // namespace dorvik
