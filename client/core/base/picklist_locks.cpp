/*
 * Holds the fixed list of lock names and a pointer to the host that supplies the mode and the
 * flags. PicklistHost() hands out the installed host, or a built-in one with every lock open while
 * none is installed.
 */
#include "client/core/base/picklist_locks.h"

namespace dorvik {

// The position is the key: flag i of TPicklistLocks belongs to name i, so entries 4 and 9 are the
// two pckInActiveReason locks. Dropping a name without lowering kPicklistLockCount would leave a
// null pointer that ApplyListLock compares with a string.
const std::array<const char*, kPicklistLockCount> kPicklistLockNames = {
    "pckRegion",          "pckCountry",           "pckMarket",      "pckAccountStatus",
    "pckInActiveReason",  "pckSalutation",        "pckJobTitle",    "pckDepartment",
    "pckContactGrade",    "pckInActiveReason",    "pckInterest",    "pckCompetitor1",
    "pckAlignment1",      "pckCompetitor2",       "pckAlignment2",  "pckCompetitor3",
    "pckAlignment3",      "pckCompetitor4",       "pckAlignment4",  "pckCompetitor5",
    "pckAlignment5",      "pckCompetitor6",       "pckAlignment6",  "pckSmlProjCallType",
    "pckCompetitorSP",    "pckSPCompellingEvent", "pckSPLostOrder", "pckCompetitorLostTo",
    "pckProjectStatus",   "pckMainProduct",       "pckApplication", "pckProjectType",
    "pckCustomerTypeCat", "pckBusToDateCat",      "pckBusYTDCat",   "pckBusPotentialCat",
    "pckMilestone",       "pckActivityDesc",
};

namespace {

class DefaultHost : public IPicklistHost {
 public:
  bool PersonalMode() const override { return false; }
  const TPicklistLocks& PicklistLocks() const override { return locks_; }

 private:
  TPicklistLocks locks_{};
};

IPicklistHost* g_host = nullptr;

}  // namespace

// An installed host must be replaced, or null installed, before it is destroyed.
void SetPicklistHost(IPicklistHost* host) { g_host = host; }

IPicklistHost& PicklistHost() {
  static DefaultHost default_host;
  return g_host != nullptr ? *g_host : default_host;
}

}  // namespace dorvik
