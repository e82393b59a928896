/*
 * Exercises the grid helpers against real files and in-memory datasets: text export, saved column
 * layouts, line switches kept in an INI file, column sorting and the whole-number setting. File
 * tests run on the program folder fixture and check what appears below folder_. Layouts and
 * switches are saved from one grid and loaded into a freshly built one, so a pass shows that the
 * state went through the disk. Steps within a test depend on their order, because files left by
 * one step are the input of the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/testing/program_folder_fixture.h"
#include "platform/db/data_source.h"
#include "platform/db/memory_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/scripted_ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each "\r\n" as stored, so exports can be compared byte for byte. A file that
// cannot be opened yields an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using GridHelpersTest = ProgramFolderTest;

TEST_F(GridHelpersTest, ExportWritesHeaderAndRowsWithQuotesDoubled) {
  struct Case {
    const char* name;
    // Notes is never filled: a memo column is exported as the bare word ftMemo. Data rows end in a
    // comma and the header does not, so {"Bo", ""} becomes "Bo","",ftMemo, with the comma last.
    std::vector<std::vector<std::string>> rows;  // Name, City
    const char* expected;
  };
  const Case cases[] = {
      {"empty dataset", {}, "\"Name\",\"City\",\"Notes\"\r\n"},
      {"two rows",
       {{"Anna", "York"}, {"Bo", ""}},
       "\"Name\",\"City\",\"Notes\"\r\n\"Anna\",\"York\",ftMemo,\r\n\"Bo\",\"\",ftMemo,\r\n"},
      {"quotes and commas",
       {{"The \"Big\" One", "Hull, East"}},
       "\"Name\",\"City\",\"Notes\"\r\n\"The \"\"Big\"\" One\",\"Hull, East\",ftMemo,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryDataSet data;
    data.AddColumn("Name", ftString, 30);
    data.AddColumn("City", ftString, 30);
    data.AddColumn("Notes", ftMemo);
    data.Open();
    for (const auto& row : c.rows) {
      data.Append();
      data.FieldByName("Name").SetAsString(row[0]);
      // An empty city is left unassigned, so this also covers a field without a value, which is
      // exported as "".
      if (!row[1].empty()) data.FieldByName("City").SetAsString(row[1]);
      data.Post();
    }
    data.First();
    // All cases export to the same file name in one folder, so the exact comparison also requires
    // each export to replace the previous text, not add to it.
    ExportDataSetToFile(data);
    EXPECT_EQ(ReadFile(folder_ / "ExportFile.txt"), c.expected);
    // The export moves the dataset's own cursor and does not put it back. The empty case is
    // skipped because back() needs at least one row.
    if (!c.rows.empty()) {
      EXPECT_TRUE(data.Eof());
      EXPECT_EQ(data.FieldByName("Name").AsString(), c.rows.back()[0]) << "left on the last row";
    }
  }
}

TEST_F(GridHelpersTest, ExportFailureShowsThePlainMessage) {
  ScriptedUiDriver driver;
  TMemoryDataSet data;
  data.AddColumn("Name", ftString, 30);
  fs::create_directory(folder_ / "ExportFile.txt");  // a folder in the file's place
  data.Open();
  ExportDataSetToFile(data);
  ASSERT_EQ(driver.Prompts().size(), 1u);
  EXPECT_EQ(driver.Prompts()[0].kind, ScriptedUiDriver::Kind::ShowMessage);
  EXPECT_EQ(driver.Prompts()[0].text, "Unable to create an Export file");
}

// Members are destroyed in reverse order, so the grid goes before the source and the source before
// the dataset it points to. No columns are added to the grid here, so it starts with default
// columns.
struct GridOnData {
  GridOnData() {
    data.AddColumn("Name", ftString, 30);
    data.AddColumn("City", ftString, 30);
    data.Open();
    source.SetDataSet(&data);
    grid.setObjectName("dbGrdPlan");
    grid.SetDataSource(&source);
  }
  TMemoryDataSet data;
  TDataSource source;
  TDBGrid grid;
};

TEST_F(GridHelpersTest, LayoutFilesLiveInDataDBGrids) {
  GridOnData a;
  LoadGridLayout(a.grid);
  EXPECT_TRUE(a.grid.Columns().DefaultColumns()) << "no file: the grid keeps its columns";
  EXPECT_FALSE(fs::exists(folder_ / "Data")) << "loading creates nothing";

  // One hand-made column against two dataset fields: a later count of 1 shows that the layout was
  // loaded.
  a.grid.Columns().Add("City", "Town", 80);
  SaveGridLayout(a.grid);
  EXPECT_TRUE(fs::exists(folder_ / "Data/DBGrids/dbGrdPlan.grd"));

  // Has the same object name as the first grid, and that name selects the layout file.
  GridOnData b;
  LoadGridLayout(b.grid);
  ASSERT_EQ(b.grid.Columns().Count(), 1);
  EXPECT_EQ(b.grid.Columns()[0].Title, "Town");

  // Named layouts; a broken file is ignored.
  SaveNamedGridLayout(a.grid, "frmAccounts");
  GridOnData c;
  LoadNamedGridLayout(c.grid, "FRMACCOUNTS");
  EXPECT_EQ(c.grid.Columns().Count(), 1) << "file names match without regard to case";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(folder_ / "Data/DBGrids/broken.grd") << "garbage";
  GridOnData d;
  LoadNamedGridLayout(d.grid, "broken");
  EXPECT_TRUE(d.grid.Columns().DefaultColumns());

  // Deleting the folder between runs: saving makes it again.
  fs::remove_all(folder_ / "Data");
  SaveGridLayout(a.grid);
  EXPECT_TRUE(fs::exists(folder_ / "Data/DBGrids/dbGrdPlan.grd"));
}

TEST_F(GridHelpersTest, LineSwitchesRoundTripThroughTheIniFile) {
  // The backslash path becomes folders below the program folder, with its last part as the file
  // name.
  const std::string ini = "\\Software\\Zembo\\DorvikTessel";
  GridOnData g;
  EXPECT_TRUE(LoadGridRowLines(g.grid, ini, "Accounts")) << "no file: on";
  EXPECT_TRUE(LoadGridColLines(g.grid, ini, "Accounts"));
  EXPECT_TRUE(g.grid.Options() & dgRowLines);

  g.grid.SetOptions(g.grid.Options() & ~dgRowLines);
  // The save functions return the line state they stored, not success: rows were just switched
  // off, columns are still on.
  EXPECT_FALSE(SaveGridRowLines(g.grid, ini, "Accounts"));
  EXPECT_TRUE(SaveGridColLines(g.grid, ini, "Accounts"));
  EXPECT_TRUE(fs::exists(folder_ / "Software/Zembo/DorvikTessel")) << "the folder is created";
  std::string text = ReadFile(folder_ / "Software/Zembo/DorvikTessel");
  EXPECT_NE(text.find("[Grid Options/Accounts]"), std::string::npos) << text;
  EXPECT_NE(text.find("Rows Visible=0"), std::string::npos) << text;
  EXPECT_NE(text.find("Columns Visible=1"), std::string::npos) << text;

  GridOnData next;
  // Loading both returns the stored state and applies it to the grid's options.
  EXPECT_FALSE(LoadGridRowLines(next.grid, ini, "Accounts"));
  EXPECT_FALSE(next.grid.Options() & dgRowLines);
  EXPECT_TRUE(LoadGridColLines(next.grid, ini, "Accounts"));
  EXPECT_TRUE(LoadGridRowLines(next.grid, ini, "Contacts")) << "another grid keeps its default";

  // Any number but 0 is on; a value that is no number reads as the default.
  std::ofstream(folder_ / "Software/Zembo/DorvikTessel")
      << "[Grid Options/Accounts]\nRows Visible=7\nColumns Visible=x\n";
  // 7 counts as on because it is not 0; "x" falls back to the default, which is also on.
  EXPECT_TRUE(LoadGridRowLines(next.grid, ini, "Accounts"));
  EXPECT_TRUE(LoadGridColLines(next.grid, ini, "Accounts"));

  // A file that cannot be written raises the INI write error.
  fs::remove_all(folder_ / "Software");
  // A plain file named Software stops the folder of that name from being created, so the save must
  // fail.
  std::ofstream(folder_ / "Software") << "";
  try {
    SaveGridRowLines(next.grid, ini, "Accounts");
    ADD_FAILURE() << "expected an error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Unable to write to ", 0), 0u) << e.Message();
  }
}

TEST(SortGridColumn, SortsTheClientDatasetInMemoryAndIgnoresTheRest) {
  TRelayClientDataSet ds;
  ds.SetName("cdsAccounts");
  ds.FieldDefs().Add("AccountNo", ftString, 10);
  ds.FieldDefs().Add("Name", ftString, 30);
  ds.CreateDataSet();
  for (const char* name : {"Moss", "Ash", "Kerr"}) {
    ds.Append();
    ds.FieldByName("AccountNo").SetAsString(std::string("A-") + name);
    ds.FieldByName("Name").SetAsString(name);
    ds.Post();
  }
  TDataSource source;
  source.SetDataSet(&ds);
  TDBGrid grid;
  grid.SetDataSource(&source);
  // Reads column 1, the name, through the grid's model, so the checks see the order the grid
  // shows.
  auto names = [&] {
    std::vector<std::string> shown;
    for (int r = 0; r < grid.model()->rowCount(); ++r) {
      shown.push_back(grid.model()->index(r, 1).data().toString().toStdString());
    }
    return shown;
  };
  TColumn by_name;
  by_name.FieldName = "Name";
  // The last argument selects descending order: false gives Ash, Kerr, Moss and true reverses it.
  SortGridColumn(grid, by_name, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"Ash", "Kerr", "Moss"}));
  SortGridColumn(grid, by_name, true);
  EXPECT_EQ(names(), (std::vector<std::string>{"Moss", "Kerr", "Ash"}));

  TColumn no_field, unknown;
  unknown.FieldName = "Nope";
  // Run after the descending sort, so a fall back to entry order (Moss, Ash, Kerr) would be
  // noticed.
  SortGridColumn(grid, no_field, false);
  SortGridColumn(grid, unknown, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"Moss", "Kerr", "Ash"}));

  // Another kind of dataset is not sorted.
  GridOnData other;
  other.data.AppendRecord({Variant("b"), Variant("x")});
  other.data.AppendRecord({Variant("a"), Variant("y")});
  TColumn name_column;
  name_column.FieldName = "Name";
  SortGridColumn(other.grid, name_column, false);
  other.data.First();
  EXPECT_EQ(other.data.FieldByName("Name").AsString(), "b");
}

TEST_F(GridHelpersTest, UseWholeNumbersIsTheSettingsStoresOneValue) {
  const std::string settings = (folder_ / "settings.ini").string();
  const char* old = std::getenv("DORVIK_SETTINGS");
  // Puts the environment variable back on leaving the test, even by an exception. The old value is
  // copied because setenv may invalidate the pointer from getenv, and the optional keeps "unset"
  // apart from "empty".
  struct Restore {
    std::optional<std::string> value;
    ~Restore() {
      if (value) {
        ::setenv("DORVIK_SETTINGS", value->c_str(), 1);
      } else {
        ::unsetenv("DORVIK_SETTINGS");
      }
    }
  } restore{old != nullptr ? std::optional<std::string>(old) : std::nullopt};
  ::setenv("DORVIK_SETTINGS", settings.c_str(), 1);
  EXPECT_FALSE(GetUseWholeNumbers());
  // A settings file in the program folder is not another source of the value.
  fs::create_directories(folder_ / "Software/Zembo");
  std::ofstream(folder_ / "Software/Zembo/DorvikTessel") << "[RunningOptions]\nUseWholeNumbers=1\n";
  EXPECT_FALSE(GetUseWholeNumbers());
  // What the preferences write is what the grids read.
  TRegIniFile().WriteBool("RunningOptions", "UseWholeNumbers", true);
  EXPECT_TRUE(GetUseWholeNumbers());
  TRegIniFile().WriteBool("RunningOptions", "UseWholeNumbers", false);
  // The answer changes from true to false within one process, so the setting must not be cached
  // after the first read.
  EXPECT_FALSE(GetUseWholeNumbers());
}

}  // namespace
}  // namespace dorvik
