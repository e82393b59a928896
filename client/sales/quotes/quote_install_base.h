// Recording a quoted product in the account's install base: the line under the cursor of the
// quotations window's "Extended Product View" grid becomes a new InstallBase row of the
// quotation's account, with the purchase-order date and number asked for. When the account has
// rows of that product already they are shown first and the user says whether to add it again.
//
// The look-up runs on the data module's cdsInstallBase with a query of its own; the dataset's
// query text is always put back and the dataset left closed (its users open it again with their
// own parameters). Messages and dialogs go through the UiDriver.
#pragma once

#include "platform/ui/db_grid.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// Captures the current line of `lines_grid` (a grid over cdsQuotationDetails) of the current
// quotation. A current row that is not selected gives "No Product has been selected" and writes
// nothing. A purchase-order date not after 1 January 2000 leaves PODate empty. Errors of the
// dataset or the dialogs pass on after the query text has been put back and a half-made row
// cancelled.
void CaptureQuotedProduct(TdmDbiSoloDorvik& dm, TDBGrid& lines_grid, QWidget* owner);

}  // namespace dorvik
