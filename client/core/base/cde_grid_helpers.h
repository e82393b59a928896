// Grid helpers: the quick export of a dataset to ExportFile.txt, the column
// layout files of the grids (Data/DBGrids/<grid name>.grd) and the row-line
// and column-line switches kept in an INI file.
#pragma once

#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/db_grid.h"

namespace dorvik {

// Writes the dataset to ExportFile.txt in the program folder (replaced; lines
// end with CR LF): a header line of the field names, each in double quotes and
// followed by a comma except the last, then one line per row from the first:
// each value in double quotes followed by a comma (a memo field is the bare
// text ftMemo followed by a comma). Double quotes inside a value or name are
// doubled. The dataset is left on its last row. Any error shows the plain
// message "Unable to create an Export file" and ends the export.
void ExportDataSetToFile(TDataSet& dataset);

// Loads the grid's columns from Data/DBGrids/<grid's objectName>.grd; a
// missing or bad file is ignored and the grid keeps its columns.
void LoadGridLayout(TDBGrid& grid);
// Saves the grid's columns there, creating Data/DBGrids/ when missing.
// Raises Exception when the file cannot be written.
void SaveGridLayout(TDBGrid& grid);
// As Load/SaveGridLayout with a file named `name`; every error is ignored.
void LoadNamedGridLayout(TDBGrid& grid, const std::string& name);
void SaveNamedGridLayout(TDBGrid& grid, const std::string& name);

// The line switches: `ini_file_name` is relative to the program folder (the
// callers pass "\Software\Zembo\DorvikTessel"), the section is
// "Grid Options/" + grid_name, the values "Rows Visible" and "Columns
// Visible" ("1"/"0"; any other number is true; missing reads true).
// Loading sets the grid's option and answers it; it never raises.
bool LoadGridRowLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name);
bool LoadGridColLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name);
// Saving writes the grid's current option and answers it; the INI file's
// folder is created when missing. Raises Exception "Unable to write to <path>"
// when the file cannot be written.
bool SaveGridRowLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name);
bool SaveGridColLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name);
// A line switch of a grid's menu: the option set or cleared, then saved as above.
void SwitchGridLines(TDBGrid& grid, bool columns, bool on, const std::string& ini_file_name,
                     const std::string& grid_name);

// A summary grid's cell of an in-active record (its dataset's "InActive" field true), unless
// selected: white on red.
void ColourInActiveCell(TDrawColumnCellArgs& cell);

// Sorts the middleware client dataset behind the column's field by that field
// in memory (descending when set), which shows its rows again in the new
// order from the first. A column without a field name, a dataset of another
// kind and any error leave everything as it was.
void SortGridColumn(TDBGrid& grid, const TColumn& column, bool descending);

// RunningOptions\UseWholeNumbers of the settings store, default false: the one value the
// preferences write and every module reads.
bool GetUseWholeNumbers();

}  // namespace dorvik
