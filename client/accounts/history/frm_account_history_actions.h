// What the account history does with a row: a double click shows the record's detail, hands it
// to its own module window (through the ProjectsScreen and VisitReportOptions settings sections,
// or the main window's operations), reopens a stored Word document merged with today's data, or
// opens a received e-mail; a Delete button soft-deletes the tab's selected rows after one
// question. Every action reads the window's own list (HistoryList()); windows of other modules
// open through the window registry.
#pragma once

#include "client/accounts/history/frm_account_history.h"

namespace dorvik {

// Sets the window's OnRowDblClick and OnDeleteClick to the actions below.
void InstallAccountHistoryActions(TfrmAccountHistory& window);

// The double-click action of the tab on the current row; a row without its key does nothing.
// The Quotes, Projects, Project Activities and Visit Reports actions close the window once the
// record is handed over.
void HistoryRowDblClick(TfrmAccountHistory& window, TfrmAccountHistory::TTab tab);

// The Delete button of the tab: the selected rows (on Activity Log and To Do's the current row
// when none is selected), one question ("Are you sure you want to delete this ..."), then each
// row soft-deleted through the data module and the tab listed again. Nothing on the other tabs.
void HistoryDeleteClick(TfrmAccountHistory& window, TfrmAccountHistory::TTab tab);

}  // namespace dorvik
