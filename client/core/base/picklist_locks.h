// The pick-list locks and the pick-list frames' host: what the data module keeps for the frames
// (the mode and one lock flag per list), without the frames' widgets, so that the data module's
// face needs no widget header for them.
#pragma once

#include <array>

namespace dorvik {

// The names the 38 pick-list locks belong to, in order (pckInActiveReason has two).
constexpr int kPicklistLockCount = 38;
extern const std::array<const char*, kPicklistLockCount> kPicklistLockNames;
using TPicklistLocks = std::array<bool, kPicklistLockCount>;

// What the frame needs of the data module: the mode and the lock flags.
class IPicklistHost {
 public:
  virtual ~IPicklistHost() = default;
  virtual bool PersonalMode() const = 0;
  virtual const TPicklistLocks& PicklistLocks() const = 0;
};
// Installs the host (not owned); null puts back the default: not personal, no locks.
void SetPicklistHost(IPicklistHost* host);
IPicklistHost& PicklistHost();

}  // namespace dorvik
