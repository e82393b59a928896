/*
 * Exports a dataset to a text file, keeps the column layouts and line switches of grids on disk,
 * and sorts and colours grids. The named load and save functions for layouts and the row and
 * column pairs for lines are thin wrappers: the path comes from LayoutPath or ProgramRelative, and
 * the work of the switches is done once in LoadSwitch and SaveSwitch. A grid's own options hold
 * the state of its lines, so saving reads them back from the grid. Some functions swallow errors
 * while others let them reach the caller, so check which kind you are calling.
 */
#include "client/core/base/cde_grid_helpers.h"

#include <fstream>

#include "client/core/base/cde_definitions.h"
#include "platform/os/paths.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

constexpr char kExportFileName[] = "ExportFile.txt";
constexpr char kLineEnd[] = "\r\n";
constexpr char kGridOptionsSection[] = "Grid Options/";
constexpr char kRowsVisible[] = "Rows Visible";
constexpr char kColumnsVisible[] = "Columns Visible";

// A quote inside the text is doubled: 6" pipe becomes "6"" pipe".
std::string Quoted(const std::string& text) { return AnsiQuotedStr(text, '"'); }

bool IsMemo(const TField& field) {
  return field.DataType() == ftMemo || field.DataType() == ftFmtMemo;
}

// An existing file is found whatever its case, so a save overwrites that file instead of adding a
// second one that differs only in case. `folder` must end with a separator, as the name is
// appended directly.
std::string LayoutPath(const std::string& folder, const std::string& name) {
  std::string file = name + ".grd";
  if (auto found = FindFileIgnoringCase(folder, file)) return *found;
  return folder + file;
}

// The program folder joined with a name given in the original's form, which
// may start with a separator and use backslashes.
std::string ProgramRelative(const std::string& name) {
  // A name such as \A\b becomes /A/b and then A/b, which can be appended to the program folder.
  std::string relative = NativePath(name);
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  return ProgramFolder() + relative;
}

bool LoadSwitch(TDBGrid& grid, const std::string& ini_file_name, const std::string& grid_name,
                const char* key, TDBGridOption option) {
  bool visible = true;
  try {
    TIniFile ini(ProgramRelative(ini_file_name));
    // Reading a number makes 2 count as on just like 1; the default 1 shows the lines when the key
    // is missing.
    visible = ini.ReadInteger(kGridOptionsSection + grid_name, key, 1) != 0;
  } catch (const std::exception&) {
    visible = true;
  }
  // Only the bit of `option` changes; the grid's other options are kept.
  grid.SetOptions(visible ? (grid.Options() | option) : (grid.Options() & ~option));
  return visible;
}

bool SaveSwitch(TDBGrid& grid, const std::string& ini_file_name, const std::string& grid_name,
                const char* key, TDBGridOption option) {
  // The value comes from the grid, so a caller must change the option before saving it.
  bool visible = (grid.Options() & option) != 0;
  std::string path = ProgramRelative(ini_file_name);
  ForceDirectories(ExtractFilePath(path));
  TIniFile ini(path);
  ini.WriteBool(kGridOptionsSection + grid_name, key, visible);
  return visible;
}

}  // namespace

void ExportDataSetToFile(TDataSet& dataset) {
  try {
    // Binary mode keeps the stream from altering the CR LF written below.
    std::ofstream file(ProgramFolder() + kExportFileName, std::ios::binary | std::ios::trunc);
    if (!file) throw Exception("cannot create");
    std::string header;
    for (TField* field : dataset.Fields()) header += Quoted(field->FieldName()) + ",";
    // Removes the comma after the last name. The test matters for a dataset without fields, since
    // pop_back on an empty string is undefined. Rows keep their last comma: fields Id and Name
    // with the row 7, Ann give "Id","Name" and then "7","Ann",.
    if (!header.empty()) header.pop_back();
    file << header << kLineEnd;
    dataset.First();
    while (!dataset.Eof()) {
      std::string line;
      for (TField* field : dataset.Fields()) {
        line += IsMemo(*field) ? std::string("ftMemo") : Quoted(field->AsString());
        line += ",";
      }
      file << line << kLineEnd;
      dataset.Next();
    }
    // Closing flushes the buffer, so a write that fails only at the end, as on a full disk, is
    // still seen by the check that follows.
    file.close();
    if (!file) throw Exception("cannot write");
  } catch (const std::exception&) {
    ShowMessage("Unable to create an Export file");
  }
}

void LoadGridLayout(TDBGrid& grid) { LoadNamedGridLayout(grid, grid.objectName().toStdString()); }

void SaveGridLayout(TDBGrid& grid) {
  // Nothing is caught here, unlike in SaveNamedGridLayout, so the caller learns of a failed save.
  grid.Columns().SaveToFile(LayoutPath(GetDBGridsFolder(), grid.objectName().toStdString()));
}

void LoadNamedGridLayout(TDBGrid& grid, const std::string& name) {
  try {
    grid.Columns().LoadFromFile(LayoutPath(ProgramFolder() + "Data/DBGrids/", name));
  } catch (const std::exception&) {
    // No layout yet, or an unreadable one: the grid keeps its columns.
  }
}

void SaveNamedGridLayout(TDBGrid& grid, const std::string& name) {
  try {
    grid.Columns().SaveToFile(LayoutPath(GetDBGridsFolder(), name));
  } catch (const std::exception&) {
  }
}

bool LoadGridRowLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name) {
  return LoadSwitch(grid, ini_file_name, grid_name, kRowsVisible, dgRowLines);
}

bool LoadGridColLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name) {
  return LoadSwitch(grid, ini_file_name, grid_name, kColumnsVisible, dgColLines);
}

bool SaveGridRowLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name) {
  return SaveSwitch(grid, ini_file_name, grid_name, kRowsVisible, dgRowLines);
}

bool SaveGridColLines(TDBGrid& grid, const std::string& ini_file_name,
                      const std::string& grid_name) {
  return SaveSwitch(grid, ini_file_name, grid_name, kColumnsVisible, dgColLines);
}

void SortGridColumn(TDBGrid& grid, const TColumn& column, bool descending) {
  if (column.FieldName.empty()) return;
  try {
    TField* field = grid.ColumnField(column);
    TDataSet* dataset = field != nullptr ? field->DataSet() : nullptr;
    // A dynamic_cast of a null pointer gives null, so this one test covers both a column without a
    // field and a dataset of another kind.
    if (auto* client = dynamic_cast<TRelayClientDataSet*>(dataset)) {
      client->SortOnFields(column.FieldName, descending);
    }
  } catch (const std::exception&) {
    // A field the dataset cannot sort by leaves the order as it was.
  }
}

bool GetUseWholeNumbers() {
  try {
    // A settings store that cannot be read gives the same answer as a missing value.
    return TRegIniFile().ReadBool("RunningOptions", "UseWholeNumbers", false);
  } catch (const std::exception&) {
    return false;
  }
}

void SwitchGridLines(TDBGrid& grid, bool columns, bool on, const std::string& ini_file_name,
                     const std::string& grid_name) {
  const TDBGridOptions flag = columns ? dgColLines : dgRowLines;
  // This must come before the save, which stores whatever the grid's options hold at that moment.
  grid.SetOptions(on ? grid.Options() | flag : grid.Options() & ~flag);
  if (columns) {
    SaveGridColLines(grid, ini_file_name, grid_name);
  } else {
    SaveGridRowLines(grid, ini_file_name, grid_name);
  }
}

void ColourInActiveCell(TDrawColumnCellArgs& cell) {
  // A selected cell keeps its selection colours, and the null test must precede the use of Field
  // below.
  if ((cell.State & gdSelected) != 0 || cell.Field == nullptr) return;
  TField* in_active = cell.Field->DataSet()->FindField("InActive");
  // A dataset without the field, or a row where it is null, keeps the normal colours.
  if (in_active != nullptr && !in_active->IsNull() && in_active->AsBoolean()) {
    cell.Style.Color = Qt::red;
    cell.Style.FontColor = Qt::white;
  }
}

}  // namespace dorvik
