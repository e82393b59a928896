// The window the sales plan works for: the forecast window, which owns the store's plan tables.
// The plan window reads them from here and tells the host when the plan's lines changed; the
// forecast stands above the plan, so the plan knows it only by this face.
#pragma once

#include <string>

#include "platform/db/dataset.h"

namespace dorvik {

class TPlanHost {
 public:
  // The store's plan lines and yearly trends; null while no store is open.
  TDataSet* PlanDataSet = nullptr;
  TDataSet* PlanInfoDataSet = nullptr;
  bool PublicStore = true;
  std::string StoreCaption;

  // True while the host window is closing.
  virtual bool Closing() const = 0;
  // Shows the sales target and the funnel again after the plan's lines changed.
  virtual void RefreshTargetAndFunnel() = 0;

 protected:
  ~TPlanHost() = default;
};

// The open host window that is not being released, or null.
TPlanHost* OpenPlanHost();

}  // namespace dorvik
