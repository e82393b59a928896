// Making a program folder: its folders, Version.ini, tables and secret; a second run on the same
// folder adds what is missing and keeps every row; and the command line's errors.

#include "tools/setup/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "alarm/notify_tone.h"
#include "engine/include/marl/table.h"
#include "platform/office/documents/docx_document.h"
#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/settings/installation_secret.h"
#include "schema/table_schema.h"
#include "tools/setup/sample_data.h"
#include "tools/setup/setup_cli.h"
#include "tools/setup/tests/setup_test_util.h"

namespace dorvik::setup {
namespace {

using testing::ScratchFolder;
using testing::SelectCount;
using testing::SelectRows;

// Every test keeps the installation secret in its own scratch settings folder.
class ProgramFolderTest : public ::testing::Test {
 protected:
  // Runs before each test's body, so the variable points into the scratch folder before any call
  // can look for the secret.
  void SetUp() override {
    const char* old = std::getenv("DORVIK_SETTINGS");
    if (old != nullptr) old_settings_ = old;
    // Kept apart from the text, because a variable set to "" and one not set at all would both
    // leave old_settings_ empty.
    had_settings_ = old != nullptr;
    setenv("DORVIK_SETTINGS", (settings_ / "settings.ini").c_str(), 1);
  }
  // Puts the environment back as it was, since it belongs to the whole process and would otherwise
  // reach the tests that run after this one.
  void TearDown() override {
    if (had_settings_) {
      setenv("DORVIK_SETTINGS", old_settings_.c_str(), 1);
    } else {
      unsetenv("DORVIK_SETTINGS");
    }
  }

  // Ends in a slash, as the tests append table names to it directly.
  std::string Tables() const { return folder_ / kTableFolder; }

  // The permission bits with the set-id and sticky bits, so a stray special bit fails a comparison
  // with 0700 too. A path that cannot be read gives 0, which equals none of the expected modes.
  // stat follows a link and reports on its target.
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  // Two separate folders: the secret belongs beside the settings file, not inside the installation
  // under test.
  ScratchFolder settings_;
  ScratchFolder folder_;
  std::string old_settings_;
  bool had_settings_ = false;
};

TEST_F(ProgramFolderTest, MakesEveryFolderTableAndTheSecret) {
  const std::string root = folder_ / "Dorvik";  // made with its parent
  const SetupResult result = MakeProgramFolder(root, SetupOptions{});
  // Nothing was there before, so the list of folders made must be the full list, in the same
  // order.
  EXPECT_EQ(result.created_folders, ProgramFolderDirectories());
  // Spelled out as well as taken from ProgramFolderDirectories(): the comparison above would still
  // hold if a folder were dropped from that list, while this loop would fail.
  for (const char* folder :
       {"Data/Marl/", "Data/LocalData/", "Data/DBGrids/", "Data/Reports/Templates/", "TempDocs/",
        "QuoteTemplates/", "MailMergeTemplates/", "VisitTemplates/", "ContactDocs/",
        "Forecast/LocalData/", "LocalBackups/", "FCastBackups/", "Export/", "Help/", "Requests/",
        "Sound/", "HTMLDocs/"}) {
    EXPECT_TRUE(DirectoryExists(root + "/" + folder)) << folder;
  }
  // The installation is private to the user who made it.
  EXPECT_EQ(Mode(root), 0700u);
  for (const std::string& folder : ProgramFolderDirectories()) {
    EXPECT_EQ(Mode(root + "/" + folder), 0700u) << folder;
  }
  EXPECT_EQ(Mode(root + "/Sound/Notify.wav"), 0600u);
  // Folders that this run made itself do not count as closed to others; only ones found open are
  // reported.
  EXPECT_TRUE(result.made_private.empty());
  EXPECT_FALSE(result.version_ini_created);
  EXPECT_FALSE(FileExists(root + "/Version.ini"));
  EXPECT_EQ(result.created_tables.size(), AllTableSchemas().size());
  EXPECT_TRUE(result.kept_tables.empty());
  for (const TableSchema& schema : AllTableSchemas()) {
    // Looked up without regard to case, so the test does not depend on how the engine spells the
    // file names it makes.
    EXPECT_TRUE(FindFileIgnoringCase(root + "/" + schema.folder, schema.file_name).has_value())
        << schema.name;
  }
  EXPECT_FALSE(result.sample_data_added);
  // The table can be queried but holds nothing, as no sample data was asked for.
  EXPECT_EQ(SelectCount(root + "/Data/Marl/", "select count(*) from Accounts"), 0);
  // The forecast texts' one row, written once.
  EXPECT_TRUE(result.forecast_text_row_added);
  EXPECT_EQ(SelectRows(root + "/Data/Marl/", "select ForecastTextID from ForecastText"),
            std::vector<std::string>{kForecastTextRowKey});
  // The list of private forecast stores lives beside the stores, so the first one can be made.
  EXPECT_TRUE(FindFileIgnoringCase(root + "/Forecast/LocalData/", "DBNames.DAT").has_value());
  // Looks in the main table folder too, so that a second copy of the list made there would be
  // noticed.
  EXPECT_FALSE(FindFileIgnoringCase(root + "/Data/Marl/", "DBNames.DAT").has_value());
  // The secret is made beside the settings file, private to the user.
  ASSERT_TRUE(FileExists(InstallationSecretPath()));
  EXPECT_EQ(Mode(InstallationSecretPath()), 0600u);
  // Read before the second run, to be compared with what that run leaves.
  const std::string secret = InstallationSecret();
  // The second run reports no new row, and the count below confirms it: one row, not two.
  EXPECT_FALSE(MakeProgramFolder(root, SetupOptions{}).forecast_text_row_added);
  EXPECT_EQ(SelectCount(root + "/Data/Marl/", "select count(*) from ForecastText"), 1);
  EXPECT_EQ(InstallationSecret(), secret);  // never replaced
}

TEST_F(ProgramFolderTest, TheReminderSoundIsWrittenOnceAndAnOwnSoundKept) {
  const std::string sound = folder_ / "Sound/Notify.wav";
  EXPECT_TRUE(MakeProgramFolder(folder_.path(), SetupOptions{}).notify_sound_created);
  std::ifstream made(sound, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::string bytes((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
  const std::vector<std::uint8_t> tone = NotifyToneWav();
  // Compared with the tone generator's own output byte for byte, so a cut or altered file would
  // show.
  EXPECT_EQ(bytes, std::string(tone.begin(), tone.end()));
  // A sound of the user's own, in any spelling, is kept as it is.
  std::filesystem::remove(sound);
  // The written file was removed first, so on a file system that tells case apart only this
  // spelling is left. A check for the exact name alone would miss it and add a second sound.
  std::ofstream(folder_ / "Sound/NOTIFY.WAV") << "mine";
  EXPECT_FALSE(MakeProgramFolder(folder_.path(), SetupOptions{}).notify_sound_created);
  // The usual spelling is still absent: nothing was written beside the user's file.
  EXPECT_FALSE(FileExists(sound));
}

// A folder made before installations were private is closed to other users at the next run,
// which says so; what the folders hold is kept.
TEST_F(ProgramFolderTest, FoldersOpenToOthersAreMadePrivateAndReported) {
  const std::string root = folder_ / "Dorvik";
  MakeProgramFolder(root, SetupOptions{});
  // A file with known contents in one of the folders opened below, to show that only the modes
  // change.
  std::ofstream(root + "/Data/LocalData/cdsAccounts.sut") << "kept";
  // The modes differ on purpose. 0750 lets in the group only, and 0701 gives others nothing but
  // the right to pass through; both must still count as open.
  for (const auto& [folder, mode] :
       std::vector<std::pair<std::string, mode_t>>{{"", 0755},
                                                   {"/Data", 0755},
                                                   {"/Data/Marl", 0750},
                                                   {"/Data/LocalData", 0701},
                                                   {"/ContactDocs", 0777},
                                                   {"/Requests", 0777}}) {
    ASSERT_EQ(::chmod((root + folder).c_str(), mode), 0) << folder;
  }
  std::ostringstream out, err;
  ASSERT_EQ(RunSetup({root}, out, err), 0) << err.str();
  // The whole line is compared: the root appears as "./", each folder ends in a slash and is
  // followed by its old mode in four octal digits. It also fixes the order, with the root first
  // and Data/ ahead of what lies in it.
  EXPECT_NE(out.str().find("Made private to this user (0700), as they were open to other users: "
                           "./ (was 0755) Data/ (was 0755) Data/Marl/ (was 0750) Data/LocalData/ "
                           "(was 0701) ContactDocs/ (was 0777) Requests/ (was 0777)\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(Mode(root), 0700u);
  // Goes over all folders, not just the six opened above, so one left open or given a wrong mode
  // by the repair would be found.
  for (const std::string& folder : ProgramFolderDirectories()) {
    EXPECT_EQ(Mode(root + "/" + folder), 0700u) << folder;
  }
  std::ifstream kept(root + "/Data/LocalData/cdsAccounts.sut");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  // Nothing more to say the next time.
  std::ostringstream again;
  // Everything is at 0700 by now, so this run finds nothing to close and the line must be missing
  // altogether.
  ASSERT_EQ(RunSetup({root}, again, err), 0);
  EXPECT_EQ(again.str().find("Made private"), std::string::npos) << again.str();
}

// The files of a folder opened to others (chmod -R g+rX) are closed too, wherever they lie, and
// named; the owner keeps what he had (an executable stays his to run). A link is not followed:
// what it points to is not the installation's.
TEST_F(ProgramFolderTest, FilesOpenToOthersAreMadePrivateAndReported) {
  const std::string root = folder_ / "Dorvik";
  MakeProgramFolder(root, SetupOptions{});
  // A folder that setup does not make itself, to show that the search goes down into the user's
  // own subfolders.
  std::filesystem::create_directories(root + "/ContactDocs/ACME");
  std::ofstream(root + "/ContactDocs/ACME/Letter.docx") << "letter";
  std::ofstream(root + "/DorvikDbiLocalServer") << "program";
  // A new stream's file has no execute bit, so it is set here; the loop below then treats the file
  // as a program.
  ASSERT_EQ(::chmod((root + "/DorvikDbiLocalServer").c_str(), 0700), 0);
  const std::string elsewhere = folder_ / "Elsewhere.txt";
  std::ofstream(elsewhere) << "not the installation's";
  // Open to the group like the files inside, but outside the root. The link made next is the only
  // way to it from there.
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0640), 0);
  std::filesystem::create_symlink(elsewhere, root + "/Export/Link.txt");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    // Both stat and chmod follow links, so without this the loop would change the file elsewhere
    // and spoil the check on it.
    if (entry.is_symlink()) continue;
    // chmod -R go-rwx,g+rX: whatever the umask gave, only the group is let in
    const mode_t mode = Mode(path);
    // Works like the capital X of chmod: the group may execute only folders and files that
    // somebody can already execute. A file of 0600 becomes 0640, the program of 0700 becomes 0750,
    // and a folder of 0700 becomes 0750.
    const mode_t x = (entry.is_directory() || (mode & 0111) != 0) ? 010 : 0;
    ASSERT_EQ(::chmod(path.c_str(), (mode & 0700) | 040 | x), 0) << path;
    // Cuts off the root and its slash, which leaves the path in the form the report uses.
    if (entry.is_regular_file()) files.push_back(path.substr(root.size() + 1));
  }
  // One file gets a mode of its own, so the report must show each file's real old mode and not the
  // same text for all.
  ASSERT_EQ(::chmod((root + "/Data/Marl/Users.DAT").c_str(), 0660), 0);
  // Guards the loop below, which would pass without checking anything if the walk had found no
  // files.
  ASSERT_GT(files.size(), 100u);

  std::ostringstream out, err;
  ASSERT_EQ(RunSetup({root}, out, err), 0) << err.str();
  const std::string said = out.str();
  EXPECT_NE(said.find("Files made private to this user, as they were open to other users: "),
            std::string::npos)
      << said;
  for (const std::string& file : files) {
    EXPECT_EQ(Mode(root + "/" + file) & 077, 0u) << file;
    // The leading space and the " (was " behind it tie the match to a whole name, so a file that
    // is merely the tail of another's path does not pass.
    EXPECT_NE(said.find(" " + file + " (was "), std::string::npos) << file;
  }
  EXPECT_NE(said.find(" Data/Marl/Users.DAT (was 0660)"), std::string::npos) << said;
  EXPECT_NE(said.find(" ContactDocs/ACME/Letter.docx (was 0640)"), std::string::npos) << said;
  EXPECT_EQ(Mode(root + "/Data/Marl/Users.DAT"), 0600u);
  EXPECT_EQ(Mode(root + "/ContactDocs/ACME/Letter.docx"), 0600u);
  // The owner's execute bit outlives the repair: 0750 goes to 0700, not to the 0600 of a plain
  // file.
  EXPECT_EQ(Mode(root + "/DorvikDbiLocalServer"), 0700u);
  // The link's target keeps its mode, and the next check shows that the link is not named either.
  EXPECT_EQ(Mode(elsewhere), 0640u);
  EXPECT_EQ(said.find("Link.txt"), std::string::npos) << said;
  // Nothing more to say the next time.
  std::ostringstream again;
  ASSERT_EQ(RunSetup({root}, again, err), 0);
  // The missing first letter is intended: "ade private" matches both "Made private" for folders
  // and "Files made private" for files.
  EXPECT_EQ(again.str().find("ade private"), std::string::npos) << again.str();
}

TEST_F(ProgramFolderTest, TheMailMergeTemplateHoldsTheFourteenFieldsAndAnOwnOneIsKept) {
  const std::string path = folder_ / "MailMergeTemplates/Standard 1.docx";
  EXPECT_TRUE(MakeProgramFolder(folder_.path(), SetupOptions{}).mail_merge_template_created);
  const TDocxDocument letter = TDocxDocument::FromFile(path);
  std::set<std::string> names;
  // Both sides go through MergeFieldKey, so the names are compared by key and not by spelling. A
  // set leaves order and repeated fields out of the comparison, but a missing or an additional
  // field still fails.
  for (const TMergeFieldInfo& field : letter.MergeFields()) names.insert(MergeFieldKey(field.name));
  std::set<std::string> expected;
  for (const char* column :
       {"Account Name", "Address 1", "Address 2", "Address 3", "City", "County", "Postcode",
        "Country", "Region", "Switchboard", "Salutation", "First Name", "Surname", "Job Title"}) {
    expected.insert(MergeFieldKey(column));
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Mode(path), 0600u);
  // A template the user designed under that name, in any spelling, stays.
  std::filesystem::remove(path);
  std::ofstream(folder_ / "MailMergeTemplates/standard 1.DOCX") << "mine";
  // The user's file differs from the usual name only in case, and that is enough for it to count
  // as present.
  EXPECT_FALSE(MakeProgramFolder(folder_.path(), SetupOptions{}).mail_merge_template_created);
  EXPECT_FALSE(FileExists(path));
}

TEST_F(ProgramFolderTest, TheReportTemplatesGoToTheirFoldersAndAnOwnOneIsKept) {
  const SetupResult made = MakeProgramFolder(folder_.path(), SetupOptions{});
  for (const char* path :
       {"Data/Reports/Templates/Accounts.rtm", "Data/Reports/Templates/PriceList.rtm",
        "QuoteTemplates/Basic Quote Without Notes.rtm"}) {
    EXPECT_TRUE(FileExists(folder_ / path)) << path;
    EXPECT_EQ(Mode(folder_ / path), 0600u) << path;
    // The result names templates relative to the root, just as they are written here. Searching
    // the list lets setup write further templates without breaking this test.
    EXPECT_NE(
        std::find(made.report_templates_created.begin(), made.report_templates_created.end(), path),
        made.report_templates_created.end())
        << path;
  }
  std::filesystem::remove(folder_ / "QuoteTemplates/Basic Quote Without Notes.rtm");
  std::ofstream(folder_ / "QuoteTemplates/basic quote without notes.RTM") << "mine";
  const SetupResult again = MakeProgramFolder(folder_.path(), SetupOptions{});
  // The other templates are still in place from the first run, so an empty list means that the
  // user's spelling was recognised as well.
  EXPECT_TRUE(again.report_templates_created.empty());
  EXPECT_FALSE(FileExists(folder_ / "QuoteTemplates/Basic Quote Without Notes.rtm"));
}

// The quotation's example Word templates: the main one with the product placeholder and merge
// fields, the product table as one row of fields, the ending notes as text; a user's own file
// under an example's name (in any case) is kept.
TEST_F(ProgramFolderTest, TheQuotationsExampleWordTemplatesAreWrittenAndAnOwnOneIsKept) {
  const SetupResult made = MakeProgramFolder(folder_.path(), SetupOptions{});
  const std::string main = "QuoteTemplates/Quotations/Example Quote Template 1.docx";
  const std::string products = "QuoteTemplates/QuotationProducts/Example Products Table 1.docx";
  const std::string notes = "QuoteTemplates/EndingNotes/Example Ending Notes 1.docx";
  // Compared as a whole, so both the order and the absence of further templates are part of the
  // check.
  EXPECT_EQ(made.word_templates_created, (std::vector<std::string>{main, products, notes}));
  for (const std::string& path : {main, products, notes})
    EXPECT_EQ(Mode(folder_ / path), 0600u) << path;

  const TDocxDocument quote = TDocxDocument::FromFile(folder_ / main);
  EXPECT_TRUE(quote.ContainsText("<Place product details here>"));
  std::vector<std::string> fields;
  for (const TMergeFieldInfo& field : quote.MergeFields()) fields.push_back(field.name);
  for (const char* name : {"Account_Name", "Quote_Reference", "Quotation_Date", "Grand_Total"}) {
    EXPECT_NE(std::find(fields.begin(), fields.end(), name), fields.end()) << name;
  }
  const TDocxDocument table = TDocxDocument::FromFile(folder_ / products);
  // Stops the test here if there is no table, since the next line reads the first one.
  ASSERT_EQ(table.Tables().size(), 1u);
  EXPECT_EQ(table.Tables()[0].size(), 1u) << "one row, merged once per line";
  fields.clear();
  for (const TMergeFieldInfo& field : table.MergeFields()) fields.push_back(field.name);
  // Order matters here, unlike for the main template: the fields must stand in this sequence from
  // left to right.
  EXPECT_EQ(fields,
            (std::vector<std::string>{"ItemNo", "PartNo", "Description", "Quantity", "UnitCost",
                                      "DiscountPercent", "DiscPrice", "Total"}));
  EXPECT_NE(TDocxDocument::FromFile(folder_ / notes).PlainText().find("Terms of this quotation"),
            std::string::npos);

  std::filesystem::remove(folder_ / notes);
  std::ofstream(folder_ / "QuoteTemplates/EndingNotes/example ending notes 1.DOCX") << "mine";
  const SetupResult again = MakeProgramFolder(folder_.path(), SetupOptions{});
  // Only the ending notes were replaced; the main and product templates are unchanged, so nothing
  // at all should be written.
  EXPECT_TRUE(again.word_templates_created.empty());
  EXPECT_FALSE(FileExists(folder_ / notes));
}

TEST_F(ProgramFolderTest, PersonalModeWritesVersionIniOnce) {
  SetupOptions options;
  options.personal = true;
  // The folder is new, so the marker has to be made; the second call below uses the same options
  // and must not make it again.
  EXPECT_TRUE(MakeProgramFolder(folder_.path(), options).version_ini_created);
  EXPECT_TRUE(FileExists(folder_ / "Version.ini"));
  EXPECT_EQ(Mode(folder_ / "Version.ini"), 0600u);
  // A marker that is there (in any spelling) is kept as it is.
  std::filesystem::remove(folder_ / "Version.ini");
  std::ofstream(folder_ / "VERSION.INI") << "mine";
  EXPECT_FALSE(MakeProgramFolder(folder_.path(), options).version_ini_created);
  EXPECT_FALSE(FileExists(folder_ / "Version.ini"));
  // Reads the contents back, because a marker overwritten under the user's own spelling would pass
  // both checks above.
  std::ifstream kept(folder_ / "VERSION.INI");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "mine");
}

TEST_F(ProgramFolderTest, AFolderMadeTwiceKeepsItsRowsAndGetsWhatItLacks) {
  SetupOptions options;
  options.sample_data = true;
  // A fixed day keeps the sample dates the same whenever the test runs.
  options.sample_day = EncodeDate(2026, 3, 16);
  ASSERT_TRUE(MakeProgramFolder(folder_.path(), options).sample_data_added);
  {
    // Adds a row of the user's own through the engine and closes the table before the second run
    // opens the folder. The row must survive next to the sample rows.
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    accounts.Insert();
    accounts.FieldByName("AccountNo").SetAsString("Mine1");
    accounts.FieldByName("AccountName").SetAsString("My Own Account");
    accounts.Post();
    accounts.Close();
  }
  // Lost since: a folder, a table's files.
  std::filesystem::remove_all(folder_ / "TempDocs");
  // Removes each file the table may have, so that setup finds the table wholly absent; remove does
  // not mind a file that is not there.
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::filesystem::remove(Tables() + "Competitors" + extension);
  }

  // Runs with the sample data asked for again, to show that the repair and the sample data are
  // decided separately.
  const SetupResult again = MakeProgramFolder(folder_.path(), options);
  EXPECT_EQ(again.created_folders, std::vector<std::string>{"TempDocs/"});
  EXPECT_EQ(again.created_tables, std::vector<std::string>{"Competitors"});
  // Every table but the one just made again counts as kept.
  EXPECT_EQ(again.kept_tables.size(), AllTableSchemas().size() - 1);
  EXPECT_TRUE(again.layout_differences.empty());
  EXPECT_FALSE(again.sample_data_added);
  // One table with rows is enough to refuse the whole set. The new Competitors table is empty but
  // is not filled on its own.
  EXPECT_EQ(again.sample_data_skipped, "the table Users holds rows already");
  // The sample rows plus the one added above: a second fill would give more, and a table made anew
  // would lose the user's row.
  EXPECT_EQ(SelectCount(Tables(), "select count(*) from Accounts"), kSampleAccountCount + 1);
  EXPECT_EQ(SelectCount(Tables(), "select count(*) from Contacts"), kSampleContactCount);
  EXPECT_EQ(SelectCount(Tables(), "select count(*) from Users"), kSampleUserCount);
  EXPECT_EQ(SelectRows(Tables(), "select AccountName from Accounts where AccountNo = 'Mine1'"),
            std::vector<std::string>{"My Own Account"});
}

TEST_F(ProgramFolderTest, ATableOfAnotherLayoutIsReportedAndLeftAlone) {
  // Setup has not run yet, so the table's folder must be made by hand before the engine can create
  // a table in it.
  std::filesystem::create_directories(Tables());
  {
    marl::TMarlTable regions;
    regions.SetTableName(Tables() + "Regions");
    // A single column where the schema starts with RegionID, so the very first column already
    // differs.
    regions.FieldDefs().Add("Region", ftString, 40);
    regions.CreateTable();
    regions.Open();
    regions.Insert();
    regions.FieldByName("Region").SetAsString("Old");
    regions.Post();
    regions.Close();
  }
  SetupOptions options;
  options.sample_data = true;
  const SetupResult result = MakeProgramFolder(folder_.path(), options);
  // The table counts as kept in spite of its layout, and as the only one, since all the others
  // were made by this run.
  EXPECT_EQ(result.kept_tables, std::vector<std::string>{"Regions"});
  ASSERT_FALSE(result.layout_differences.empty());
  // The text names the table, the column counted from 1, what was found there and what the schema
  // describes.
  EXPECT_EQ(result.layout_differences[0],
            "Regions: column 1: Region string 40 instead of RegionID autoinc");
  // This time Regions is the table that stops the sample data, so the reason names the table found
  // with rows and is not a fixed text.
  EXPECT_EQ(result.sample_data_skipped, "the table Regions holds rows already");
  // Selecting every column gives just the old value, so no column was added and the row is still
  // there.
  EXPECT_EQ(SelectRows(Tables(), "select * from Regions"), std::vector<std::string>{"Old"});
}

TEST_F(ProgramFolderTest, AFileInThePlaceOfAFolderIsAnError) {
  std::ofstream(folder_ / "file") << "x";
  // Here the root itself is a file; the second half puts a file where a folder below the root
  // belongs.
  EXPECT_THROW(MakeProgramFolder(folder_ / "file", SetupOptions{}), EOSError);
  std::ofstream(folder_ / "Data") << "x";
  // A plain try is used in place of EXPECT_THROW because the message is examined as well: it must
  // name the path that could not be made.
  try {
    MakeProgramFolder(folder_.path(), SetupOptions{});
    ADD_FAILURE() << "no error";
  } catch (const EOSError& error) {
    EXPECT_NE(error.Message().find(folder_ / "Data/"), std::string::npos) << error.Message();
  }
}

TEST_F(ProgramFolderTest, CommandLine) {
  // Each case is one command line with its exit status. The message is only a beginning, so the
  // usage text that follows need not be repeated.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // the start of what is written on err
  };
  const std::string dir = folder_ / "cli";
  const Case cases[] = {
      {{}, 2, "dorvik-setup: no program folder given\nusage: dorvik-setup DIR"},
      {{"--sample-data"}, 2, "dorvik-setup: no program folder given"},
      {{dir, "--colour"}, 2, "dorvik-setup: unknown option '--colour'"},
      {{dir, "other"}, 2, "dorvik-setup: one program folder only"},
      {{""}, 2, "dorvik-setup: the program folder's name is empty"},
      {{dir, "--sample-day"}, 2, "dorvik-setup: --sample-day needs a day (YYYY-MM-DD)"},
      {{dir, "--sample-day", "2026-02-30"},
       2,
       "dorvik-setup: '2026-02-30' is not a day of the form YYYY-MM-DD"},
      {{dir, "--sample-day", "16.03.2026"}, 2, "dorvik-setup: '16.03.2026' is not a day"},
      {{folder_ / "cli-file"}, 1, "dorvik-setup: "},
  };
  // Made before the loop for the last case, where the arguments are good and the folder itself
  // fails, hence status 1 and not 2.
  std::ofstream(folder_ / "cli-file") << "x";
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunSetup(c.args, out, err), c.status);
    // rfind with position 0 tests for a beginning: it can match only at the very start, so a
    // message further along does not count.
    EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  // Several of the cases name this folder correctly and fail on another argument, so none of them
  // may have started to make it.
  EXPECT_FALSE(DirectoryExists(dir));  // bad arguments change nothing

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunSetup({"--help"}, out, err), 0);
  EXPECT_EQ(out.str().rfind("usage: dorvik-setup DIR", 0), 0u);
  // Empties the stream, so that the checks below see only the next run's output.
  out.str("");
  EXPECT_EQ(RunSetup({dir, "--personal", "--sample-data", "--sample-day", "2026-03-16"}, out, err),
            0);
  // A clean run writes no warnings: freshly made tables match their descriptions.
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("Version.ini written (personal mode)"), std::string::npos);
  EXPECT_NE(out.str().find("Sample data added"), std::string::npos);
  out.str("");
  // The same folder once more: the tables stay, and asking for sample data that cannot be added is
  // still a success with status 0.
  EXPECT_EQ(RunSetup({dir, "--sample-data"}, out, err), 0);
  EXPECT_NE(out.str().find("0 tables made"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Sample data not added: the table Users holds rows already"),
            std::string::npos);
}

// Runs the built program as its own process, which covers what RunSetup called directly cannot:
// main's handling of the arguments and the status the system receives.
TEST_F(ProgramFolderTest, TheProgramExitsWithItsStatus) {
  EXPECT_EQ(testing::RunProgram(DORVIK_SETUP_PROGRAM, {}), 2);
  EXPECT_EQ(testing::RunProgram(DORVIK_SETUP_PROGRAM, {folder_ / "p", "--bad"}), 2);
  // The same folder as in the call before, which failed on its option and so left nothing in the
  // way.
  EXPECT_EQ(testing::RunProgram(DORVIK_SETUP_PROGRAM, {folder_ / "p"}), 0);
  EXPECT_TRUE(FileExists(folder_ / "p/Data/Marl/Accounts.DAT"));
  std::ofstream(folder_ / "f") << "x";
  EXPECT_EQ(testing::RunProgram(DORVIK_SETUP_PROGRAM, {folder_ / "f"}), 1);
}

}  // namespace
}  // namespace dorvik::setup
