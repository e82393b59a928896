// What the account and contact windows share about their record lists: the question before every
// row of the table is fetched, the grid's line options, and the grid's pop-up menu.
#pragma once

#include <QMenu>
#include <QWidget>
#include <string>

#include "platform/ui/db_grid.h"

namespace dorvik {

// Where both windows keep their grids' line options.
inline constexpr char kGridOptionsFile[] = "\\Software\\Zembo\\DorvikTessel";

// Before a search that lists every row: with more than `limit` rows (`count`), asks "This query
// could return N records..." (Yes/No/Cancel). True when the list may be fetched: no question, or
// Yes. The account and contact lists ask above 200, the search engine above 1000.
bool ConfirmListingAll(int count, int limit = 200);

// The grid's column and row lines as last saved for `grid_name` ("Accounts", "Contacts").
void LoadGridLineOptions(TDBGrid& grid, const std::string& grid_name);
// Switches the column (or row) lines on or off and saves the choice for `grid_name`.
void SaveGridLineOption(TDBGrid& grid, bool columns, bool on, const std::string& grid_name);

// Shows `menu` where the user right-clicks in the grid.
void PopUpOnGrid(QWidget& owner, TDBGrid& grid, QMenu& menu);

}  // namespace dorvik
