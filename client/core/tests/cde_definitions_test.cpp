/*
 * Checks the helpers for program folders, text and amounts, folder removal and processes. The
 * folder tests run in the fixture's scratch program folder and build their expected paths from
 * Root(), while the others need no folder. Most checks are tables of cases, with SCOPED_TRACE
 * naming the failing row. The amounts test changes the process-wide format settings and must put
 * them back.
 */
#include "client/core/base/cde_definitions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client/core/base/cde_windows_stuff.h"
#include "client/core/testing/program_folder_fixture.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

using DefinitionsTest = ProgramFolderTest;

// Compares each routine's text exactly and then looks for the folder on disk, so a routine has to
// both name and create it.
TEST_F(DefinitionsTest, FolderRoutinesCreateTheirFolderAndEndWithASeparator) {
  struct Case {
    std::function<std::string()> routine;
    const char* relative;
  };
  const Case cases[] = {
      {GetQuoteTemplatesFolder, "QuoteTemplates/"},
      {GetQuotationTemplatesFolder, "QuoteTemplates/Quotations/"},
      {GetQuotationProductsFolder, "QuoteTemplates/QuotationProducts/"},
      {GetEndingNotesFolder, "QuoteTemplates/EndingNotes/"},
      {GetTempHolderFolder, "QuoteTemplates/TempHolder/"},
      {GetMailMergeTemplatesFolder, "MailMergeTemplates/"},
      {GetVisitTemplatesFolder, "VisitTemplates/"},
      {GetTempDocsFolder, "TempDocs/"},
      {GetContactDocsFolder, "ContactDocs/"},
      {GetActualDocsFolder, "ActualDocs/"},
      {GetHTMLDocsFolder, "HTMLDocs/"},
      {GetSalesMeetingFolder, "SalesMeeting"},
      {GetForecastFolder, "Forecast/"},
      {GetForecastLocalDataFolder, "Forecast/LocalData/"},
      {GetLocalBackupsFolder, "LocalBackups/"},
      {GetForecastBackupsFolder, "FCastBackups/"},
      {GetDataFolder, "Data/"},
      {GetMarlFolder, "Data/Marl/"},
      {GetLocalDataFolder, "Data/LocalData/"},
      {GetLettersFolder, "Data/Letters/"},
      {GetReportsFolder, "Data/Reports/"},
      {GetReportTemplatesFolder, "Data/Reports/Templates/"},
      {GetDBGridsFolder, "Data/DBGrids/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // Removing the parents before each case makes a nested routine build its whole path. For
    // "Data/Reports/Templates/" that is three levels, which an earlier case would otherwise have
    // left behind.
    fs::remove_all(folder_ / "QuoteTemplates");
    fs::remove_all(folder_ / "Data");
    fs::remove_all(folder_ / "Forecast");
    EXPECT_EQ(c.routine(), Root() + c.relative);
    EXPECT_TRUE(fs::is_directory(Root() + c.relative));
  }
}

TEST_F(DefinitionsTest, FileRoutinesBuildPathsAndCreateOnlyTheirFolder) {
  EXPECT_EQ(GetVisitReportCsvPath(), Root() + "TempDocs/VisitReport.csv");
  EXPECT_TRUE(fs::is_directory(folder_ / "TempDocs"));
  // Asking for a path makes the folder ready for writing but must not leave an empty file that
  // looks like a report.
  EXPECT_FALSE(fs::exists(folder_ / "TempDocs/VisitReport.csv"));
  EXPECT_EQ(GetAllUsersFilePath(), Root() + "Data/LocalData/AllUsers.cds");
  EXPECT_TRUE(fs::is_directory(folder_ / "Data/LocalData"));
  EXPECT_EQ(LocalServerPath(), Root() + "DorvikDbiLocalServer");
  EXPECT_EQ(SynchroniserPath(), Root() + "DorvikSynchronize");
  EXPECT_EQ(GetHelpFilePath(), Root() + "Help/Halvorn Help.hlp");
  EXPECT_EQ(GetRBuilderIniPath(), Root() + "RBuilder.ini");
  EXPECT_FALSE(fs::exists(folder_ / "Help"));

  // The check before the file is made shows that the marker, and not something in the fixture,
  // turns the answer to true.
  EXPECT_FALSE(PersonalMarkerExists());
  std::ofstream(folder_ / "VERSION.INI") << "";
  EXPECT_TRUE(PersonalMarkerExists()) << "file names match without regard to case";
}

// Integer text may carry a minus sign but no decimal point. Month names match with exact case, and
// "May" is both a short and a long one. BracketNegative works on the text alone: "-12.50" loses
// its sign and becomes "(12.50)", with the decimals kept.
TEST(Helpers, TextHelpers) {
  struct Case {
    const char* text;
    bool integer, short_month, long_month;
    const char* bracketed;
  };
  const Case cases[] = {
      {"-7", true, false, false, "(7)"},
      {"12.0", false, false, false, "12.0"},
      {"12", true, false, false, "12"},
      {"", false, false, false, ""},
      {"Jan", false, true, false, "Jan"},
      {"JAN", false, false, false, "JAN"},
      {"May", false, true, true, "May"},
      {"September", false, false, true, "September"},
      {"september", false, false, false, "september"},
      {"-12.50", false, false, false, "(12.50)"},
      {"12.50", false, false, false, "12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsInteger(c.text), c.integer);
    EXPECT_EQ(IsShortMonthName(c.text), c.short_month);
    EXPECT_EQ(IsLongMonthName(c.text), c.long_month);
    EXPECT_EQ(BracketNegative(c.text), c.bracketed);
  }
  // Each comma becomes one space, so the empty item between two commas shows as two spaces.
  EXPECT_EQ(ReplaceCommasWithSpaces("a,b,,c"), "a b  c");
}

TEST(Helpers, AmountsRoundTiesToEvenAndKeepTextThatIsNoNumber) {
  FormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().CurrencyString = "";  // as the client sets it at start
  struct Case {
    const char* amount;
    const char* whole;
    const char* currency;
  };
  const Case cases[] = {
      {"2.5", "2", "2.50"},
      {"3.5", "4", "3.50"},
      {"-2.5", "-2", "(2.50)"},
      {"-0.4", "0", "(0.40)"},
      {"1234567.891", "1234568", "1,234,567.89"},
      {"abc", "abc", "abc"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    // The whole form keeps a minus sign but gives plain "0" for -0.4, while the currency form puts
    // negatives in brackets. Text that is no number comes back unchanged from both.
    EXPECT_EQ(FormatWholeNumberText(c.amount), c.whole);
    EXPECT_EQ(FormatCurrencyText(c.amount), c.currency);
    EXPECT_EQ(FormatAmount(c.amount, true), c.whole);
    EXPECT_EQ(FormatAmount(c.amount, false), c.currency);
  }
  // On the exact amount: all digits, halves to the even neighbour at the cent or the unit.
  struct ExactCase {
    // Counts ten-thousandths, so 25000 is 2.5. A raw 150 is 1.5 cents, a tie that goes to the even
    // 2 cents.
    std::int64_t raw;
    const char* whole;
    const char* currency;
  };
  const ExactCase exact[] = {
      {25000, "2", "2.50"},
      {35000, "4", "3.50"},
      {-25000, "-2", "(2.50)"},
      {125, "0", "0.01"},  // 0.0125: the half goes to the even cent
      {135, "0", "0.01"},  // 0.0135 is above the half
      {150, "0", "0.02"},  // 0.015 -> 0.02
      {1234567800000, "123456780", "123,456,780.00"},
      {12345678901234567, "1234567890123", "1,234,567,890,123.46"},  // past a double's 15 digits
  };
  for (const ExactCase& c : exact) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(FormatAmount(Currency::FromRaw(c.raw), true), c.whole);
    EXPECT_EQ(FormatAmount(Currency::FromRaw(c.raw), false), c.currency);
  }
  // The checks above are EXPECT and not ASSERT, so a failing case still reaches this line and
  // later tests see the old settings.
  DefaultFormatSettings() = saved;
}

TEST_F(DefinitionsTest, DeleteFolderTreeRemovesATreeWithoutFollowingLinks) {
  fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  fs::path tree = folder_ / "tree";
  fs::create_directories(tree / "a/b");
  std::ofstream(tree / "top.txt") << "x";
  std::ofstream(tree / "a/b/deep.txt") << "x";
  // The link sits inside the tree but points to a folder outside it. Only the link may go; its
  // target must keep its file.
  fs::create_directory_symlink(outside, tree / "a/link");
  fs::path cwd = fs::current_path();

  EXPECT_TRUE(DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "the link was not followed";
  // The removal must not leave the process in another working directory, since that would shift
  // every relative path used later.
  EXPECT_EQ(fs::current_path(), cwd);
  // A folder that does not exist counts as removed.
  EXPECT_TRUE(DeleteFolderTree((folder_ / "missing").string()));
}

TEST_F(DefinitionsTest, DeleteFolderTreeLeavesReadOnlyFilesAndTheirFolders) {
  fs::path tree = folder_ / "tree";
  fs::create_directories(tree / "sub");
  std::ofstream(tree / "sub/locked.txt") << "x";
  std::ofstream(tree / "free.txt") << "x";
  fs::permissions(tree / "sub/locked.txt", fs::perms::owner_read | fs::perms::group_read);

  // True does not mean that the tree is gone: a read-only file stays, and with it the folders that
  // hold it. Linux would let the owner delete such a file, as that depends on the folder's
  // permissions, so the routine has to spare it itself.
  EXPECT_TRUE(DeleteFolderTree(tree.string()));
  EXPECT_TRUE(fs::exists(tree / "sub/locked.txt"));
  EXPECT_FALSE(fs::exists(tree / "free.txt"));
}

TEST(ProcessHelpers, RunProgramAndProcessList) {
  EXPECT_FALSE(RunProgram("/nonexistent/DorvikSynchronize", {}));
  EXPECT_TRUE(RunProgram("/bin/true", {"; rm -rf /", "$(id)"}))
      << "arguments go to the program as they are";
  // A null list must be accepted without a crash.
  ListProcesses(nullptr);
  std::vector<std::string> list;
  ListProcesses(&list);
  // The link gives the test program's full path, the form in which the list holds its entries.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(std::find(list.begin(), list.end(), self), list.end());
  EXPECT_TRUE(IsProgramRunning(self, true));
}

TEST(ProcessHelpers, LocalAddressFallsBackOrGivesADottedAddress) {
  std::string address = GetLocalIPAddress("fallback");
  // A machine without a usable address gets the caller's text back, so both outcomes pass;
  // otherwise three dots are required.
  if (address != "fallback") {
    EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << address;
  }
}

}  // namespace
}  // namespace dorvik
