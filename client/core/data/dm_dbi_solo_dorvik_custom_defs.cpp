// The data module's service for the custom-field definitions the account window and the
// custom-field editor read.
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

bool TdmDbiSoloDorvik::OpenCustomDefs() {
  try {
    // An open table keeps its name: renaming an open table is refused.
    if (!tblCustomDefs.Active()) {
      tblCustomDefs.SetTableName("CustomDefs");
      tblCustomDefs.Open();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dorvik
