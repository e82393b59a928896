// The export utility and the import tool on the local tables of a personal folder made by
// dorvik-setup with its sample data, opened from the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/accounts/tests/fields_fixture.h"
#include "client/accounts/tools/frm_export.h"
#include "client/accounts/tools/frm_import.h"
#include "client/accounts/tools/tools_registry.h"
#include "platform/office/import/import_wizard.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// Works the export window and the import tool through handlers queued on the scripted driver, then
// compares files, prompts and table rows with the expected ones. The name splitter is checked by
// itself against a list of cases. An import nests two modal forms: the tool's handler runs the
// test's own function, which queues the wizard's handler before it presses the tool's button. What
// the handlers learn is kept in variables that outlive the forms, so it can be checked after they
// close.
std::string ReadFile(const std::string& path) {
  // Binary mode keeps "\r\n" as written, which the line count of the export relies on. A file that
  // cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Registers the tool windows on top of the field windows and reads the driver's prompts back as
// two lists in the same order, one of kinds and one of texts. They include modal forms and plain
// messages, which MessageTexts leaves out.
class ImportExportTest : public FieldsTest {
 protected:
  void SetUp() override {
    FieldsTest::SetUp();
    RegisterToolWindows();
  }
  std::vector<Kind> PromptKinds() const {
    std::vector<Kind> kinds;
    for (const auto& p : driver_->Prompts()) kinds.push_back(p.kind);
    return kinds;
  }
  std::vector<std::string> PromptTexts() const {
    std::vector<std::string> texts;
    for (const auto& p : driver_->Prompts()) texts.push_back(p.text);
    return texts;
  }
};

TEST_F(ImportExportTest, TheExportWritesEachTickedTableIntoTheDatedFolder) {
  Start();
  // The day comes first, so 5 March 2024 gives "05_03_2024". Now() is asked after Start, which
  // sets the test clock. The closing slash is part of the text the window is expected to show.
  const std::string dated = Root() + "Export/" + FormatDateTime("dd_mm_yyyy", Now()) + "/";
  // Kept only to compare addresses after the modal run, to see that the main window still owns
  // this same form.
  TfrmExport* kept = nullptr;
  driver_->OnModal([&](TForm& form) {
    auto& w = dynamic_cast<TfrmExport&>(form);
    kept = &w;
    EXPECT_EQ(w.Caption(), "Export Utility");
    // The dated folder is made on opening and shown.
    EXPECT_EQ(w.txtSaveDirectory->text().toStdString(), dated);
    EXPECT_TRUE(std::filesystem::is_directory(dated));
    ASSERT_EQ(w.lstTables->count(), 20);
    // Nothing ticked: the message and nothing written.
    w.cmdRunExportClick();
    EXPECT_TRUE(std::filesystem::is_empty(dated));
    // Each check in its order, with its plain message.
    QListWidgetItem* sales_team = w.lstTables->findItems("Project Sales Team", Qt::MatchExactly)[0];
    sales_team->setCheckState(Qt::Checked);
    // Delimiter and extension are both emptied, but a run stops at its first failed check, so only
    // the delimiter is reported. Each later run mends one thing and reaches the next check: the
    // directory, then the extension.
    w.cboDelimiter->setEditText("");
    w.cboExtension->setEditText("");
    w.cmdRunExportClick();
    w.cboDelimiter->setEditText(";");
    // A plain file of this name makes "NotAFolder/Export" impossible as a directory. The temporary
    // stream closes at the end of the statement, so the file exists before the run.
    std::ofstream(Root() + "NotAFolder") << "x";
    w.txtSaveDirectory->setText(QString::fromStdString(Root() + "NotAFolder/Export"));
    w.cmdRunExportClick();
    // The folder is now given without its closing slash, and the files are still expected inside
    // it.
    w.txtSaveDirectory->setText(QString::fromStdString(dated.substr(0, dated.size() - 1)));
    w.cmdRunExportClick();
    w.cboExtension->setEditText("txt");
    w.lstTables->findItems("Accounts", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    w.cmdRunExportClick();
    // Accounts was ticked last but comes first, so the order is not that of the ticking.
    EXPECT_EQ(w.TableList, (std::vector<std::string>{"Accounts", "ProjectSalesTeam"}));
    EXPECT_EQ(w.Caption(), "Export Utility");
    form.SetModalResult(mrCancel);
  });
  window_->ExportTool1->Execute();
  // The first text is the modal form's own entry. The other five belong to the five runs above,
  // one each.
  EXPECT_EQ(
      PromptTexts(),
      (std::vector<std::string>{
          "dorvik::TfrmExport", "You have not selected any tables to export",
          "You need to select a field delimiter", "The directory you have choosen is not valid",
          "You must put in an extension for the export files", "Finished Exporting Data"}));
  // The four refusals are plain messages, and only the finished run reports in a message box with
  // a caption.
  EXPECT_EQ(PromptKinds(),
            (std::vector<Kind>{Kind::Modal, Kind::ShowMessage, Kind::ShowMessage, Kind::ShowMessage,
                               Kind::ShowMessage, Kind::MessageBox}));
  EXPECT_EQ(driver_->Prompts().back().caption, "Dorvik Administrator");
  // The window stays with the main window.
  EXPECT_EQ(window_->findChild<TfrmExport*>(), kept);

  // One header line and a line per row, the values quoted and joined by the delimiter.
  const std::string team = ReadFile(dated + "ProjectSalesTeam.txt");
  ASSERT_FALSE(team.empty());
  EXPECT_EQ(team.substr(0, 1), "\"");
  EXPECT_NE(team.find("\";\""), std::string::npos);
  int lines = 0;
  // The search goes on two characters after each find, past the pair just counted. A line break
  // inside a value would be counted too, so the total fits only while these rows hold none.
  for (std::size_t at = team.find("\r\n"); at != std::string::npos;
       at = team.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1 + 3) << "the header and the three sample projects' rows";
  const std::string accounts = ReadFile(dated + "Accounts.txt");
  EXPECT_NE(accounts.find("\"Hallam Steel\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dated + "Accounts.csv"));
}

TEST(ImportTool, AFullNameSplitsIntoSalutationFirstAndLastName) {
  struct Case {
    const char* full_name;
    TSplitName split;
  };
  // Dots and blanks both separate, and a run of them counts once: "..  Miss.Jones" gives Miss and
  // Jones. A salutation is taken only when a name follows, so "Mr" alone becomes the first name. A
  // single name after it is also a first name, as in "Dr. Who", and the surname stays empty.
  const Case cases[] = {
      {"Mr J. Example", {"Mr", "J", "Example"}},
      {"Mrs Ann Other", {"Mrs", "Ann", "Other"}},
      {"J.Example", {"", "J", "Example"}},
      {"Example", {"", "Example", ""}},
      {"Dream Team", {"", "Dream", "Team"}},  // a salutation only as a whole word
      {"Dr. Who", {"Dr", "Who", ""}},
      {"Sir  Ian  Blair.", {"Sir", "Ian", "Blair"}},
      {"..  Miss.Jones", {"Miss", "Jones", ""}},
      {"Mr", {"", "Mr", ""}},
      {"", {"", "", ""}},
      {" . ", {"", "", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitFullName(c.full_name), c.split) << c.full_name;
  }
}

// Writes `text` (bytes as given) into the folder and answers the wizard with it: the source
// page's choices, the mapping (field -> column) beyond the matched names, then the run.
struct WizardAnswer {
  // The tests fill the first three fields by position, as in {file, true} or {file, false,
  // mapping}, so their order matters.
  std::string file;
  // Picks the second entry of the encoding box when true, the first when false.
  bool latin1 = false;
  std::vector<std::pair<std::string, std::string>> mapping;
  // This field and those below are filled by the handler while the wizard runs.
  TImportResult result;
  // The source box's text before the handler overwrites it, which shows whether the last file is
  // offered again.
  std::string offered_file;
  std::string offered_hint;
  // The fields the mapping page lists, and whether mapping a change stamp was refused.
  std::vector<std::string> mapped_fields;
  bool stamp_refused = false;
};

// Adds source files, wizard answers and short readings of the results. AnswerWizard only queues
// its handler, so it has to be called just before the button that opens the wizard.
class ImportToolTest : public ImportExportTest {
 protected:
  std::string WriteSource(const std::string& name, const std::string& bytes) {
    const std::string path = Root() + name;
    // The bytes go out unchanged, and the stream closes with this statement, so the file is
    // complete when its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The next modal form is the wizard: it reads the file, maps, runs and finishes.
  void AnswerWizard(WizardAnswer& answer) {
    // The handler holds a reference to answer and reads it only when the wizard opens, so the
    // object has to live until then.
    driver_->OnModal([this, &answer](TForm& form) {
      auto& wizard = dynamic_cast<TImportWizard&>(form);
      EXPECT_EQ(wizard.Caption(), "Dorvik Import Tool");
      answer.offered_file = wizard.txtSourceFile->text().toStdString();
      answer.offered_hint = wizard.txtSourceFile->placeholderText().toStdString();
      wizard.txtSourceFile->setText(QString::fromStdString(answer.file));
      wizard.cboEncoding->setCurrentIndex(answer.latin1 ? 1 : 0);
      wizard.cmdNextClick();  // source -> preview
      // A failure here leaves only this handler, so the test goes on with the result still empty.
      ASSERT_EQ(wizard.pgWizard->currentWidget(), wizard.tsPreview);
      wizard.cmdNextClick();  // preview -> mapping
      for (int row = 0; row < wizard.grdMapping->rowCount(); ++row) {
        answer.mapped_fields.push_back(wizard.grdMapping->item(row, 0)->text().toStdString());
      }
      // MapField returns false when it refuses a field. This is noted on each run, but only the
      // accounts import checks it.
      answer.stamp_refused = !wizard.MapField("AccountNameOU_D", "");
      // Only names that differ from the table's fields need an entry, such as the contacts file's
      // Company for AccountName.
      for (const auto& [field, column] : answer.mapping) {
        EXPECT_TRUE(wizard.MapField(field, column)) << field;
      }
      wizard.cmdNextClick();  // the run
      // The result is copied before the last click finishes the wizard.
      answer.result = wizard.Result();
      wizard.cmdNextClick();  // finish
    });
  }
  // Opens the import tool from the main window; `work` runs while it is shown.
  void WithImportTool(const std::function<void(TfrmImport&)>& work) {
    // work can be held by reference because the tool opens and closes within the Execute call
    // below.
    driver_->OnModal([&work](TForm& form) {
      auto& tool = dynamic_cast<TfrmImport&>(form);
      work(tool);
      form.SetModalResult(mrCancel);
    });
    window_->ImportTool1->Execute();
  }
  int Count(const std::string& sql) {
    const std::vector<std::string> rows = Rows(sql);
    // -1 is no possible count, so a query that does not return exactly one row fails the
    // comparison.
    return rows.size() == 1 ? std::stoi(rows[0]) : -1;
  }
  std::vector<std::string> LeftOut(const TImportResult& result) {
    std::vector<std::string> rows;
    for (const TLeftOutRow& row : result.left_out) {
      // Lines are counted from 1 with the header included, so the third contact, for Nobody Ltd,
      // is reported as "4: ...".
      rows.push_back(std::to_string(row.line) + ": " + row.reason);
    }
    return rows;
  }
};

TEST_F(ImportToolTest, AccountsContactsAndPricesComeInCompleted) {
  Start();
  // The first record has a comma, doubled quotes and a line break inside quoted values. The second
  // is in Latin-1, where \xFC, \xDF and \xF6 are ü, ß and ö. The e after \xDF is written as \x65
  // because a plain e would be read as one more hex digit of the escape.
  const std::string accounts_file = WriteSource(
      "accounts.csv",
      "AccountName,Address1,City,Notes\r\n"
      "\"Quayle, Hart & Co\",\"1 \"\"The\"\" Wharf\",Bristol,\"First line\r\nsecond line\"\r\n"
      "M\xFCller Brot,Hauptstra\xDF\x65 2,K\xF6ln,\r\n"
      "Zephyr Kites,,Leeds,\r\n");
  // Two of the four contacts can be stored: the third names an unknown account and the fourth has
  // no name.
  const std::string contacts_file = WriteSource("contacts.csv",
                                                "Company,FullName,JobTitle\n"
                                                "\"Quayle, Hart & Co\",Mr J. Example,Buyer\n"
                                                "Zephyr Kites,Dream Team,Owner\n"
                                                "Nobody Ltd,Ann Other,Clerk\n"
                                                "Zephyr Kites,,Nameless\n");
  // Gadgets comes twice and Widgets only in the last row, to see that a new group is made once and
  // that the last one is not missed. "12,50" is quoted because the comma also separates the
  // columns.
  const std::string prices_file = WriteSource("prices.csv",
                                              "PartNo,Description,GroupRef,UnitCost\n"
                                              "G-1,First gadget,Gadgets,\"12,50\"\n"
                                              "G-2,Second gadget,Gadgets,3\n"
                                              "H-1,Hammer,Hardware,7\n"
                                              "W-1,Widget,Widgets,1\n");
  const FormatSettings kept = DefaultFormatSettings();
  // With the comma as decimal separator, "12,50" is read as 12.5. The settings are shared, so a
  // copy was taken first.
  DefaultFormatSettings().DecimalSeparator = ',';

  WizardAnswer accounts{accounts_file, true};
  WizardAnswer contacts{contacts_file, false, {{"AccountName", "Company"}}};
  WizardAnswer prices{prices_file};
  WithImportTool([&](TfrmImport& tool) {
    EXPECT_EQ(tool.Caption(), "Import Tool");
    // Nothing chosen: the message and no wizard.
    tool.Button1Click();
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Accounts"));
    EXPECT_TRUE(tool.chkIncludeRegion->isVisibleTo(&tool));
    tool.chkIncludeRegion->setChecked(true);
    tool.txtRegion->setText("West");
    // Queued only now, because the press without a table opens no wizard and would have left the
    // handler waiting.
    AnswerWizard(accounts);
    tool.Button1Click();
    EXPECT_TRUE(tool.AccountsImported);

    // Contacts find their account by name, so the accounts have to be imported before them.
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Contacts"));
    EXPECT_FALSE(tool.chkIncludeRegion->isVisibleTo(&tool));
    AnswerWizard(contacts);
    tool.Button1Click();

    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Price List"));
    AnswerWizard(prices);
    tool.Button1Click();
  });
  // A decimal comma left in the shared settings would reach the tests that run later in this
  // process.
  DefaultFormatSettings() = kept;
  // The contacts come after an accounts import of this window: no question, only the hint.
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{
                "You have not yet choosen a table to import into",
                "!!! When choosing your field mappings on Step 6,you must make sure you assign the "
                "AccountName field to the Account Name or Company Name from your source file\rIf "
                "this is not done then the Account to Contact relationship will fail !!!"}));
  // The first time the box is empty, its hint saying what goes there.
  EXPECT_EQ(accounts.offered_file, "");
  EXPECT_EQ(accounts.offered_hint, "Choose Import Source File");
  // The change stamps are the program's: the mapping page neither lists nor maps them.
  EXPECT_NE(std::find(accounts.mapped_fields.begin(), accounts.mapped_fields.end(), "AccountName"),
            accounts.mapped_fields.end());
  for (const std::string& field : accounts.mapped_fields) {
    EXPECT_EQ(field.find("U_D"), std::string::npos) << field;
  }
  EXPECT_TRUE(accounts.stamp_refused);
  EXPECT_EQ(contacts.offered_file, accounts_file) << "the last file is offered again";

  // Accounts: every one its own master, with rising "Import" keys.
  EXPECT_EQ(accounts.result.stored, 3);
  EXPECT_TRUE(accounts.result.left_out.empty());
  const std::vector<std::string> rows = Rows(
      "Select AccountNo, AccountName, Address1, City, Region, MasterAccountYN, SubsidaryYN, "
      "MasterAccountName, MasterAccountNo, RecordState From Accounts Where AccountNo Like "
      "'Import%' Order By AccountNo");
  ASSERT_EQ(rows.size(), 3u);
  // The names stand in the order of the file and in UTF-8, so \xFC is now \xC3\xBC. Comparing them
  // with rows sorted by key also shows that the keys were given in file order.
  const std::vector<std::string> names = {"Quayle, Hart & Co", "M\xC3\xBCller Brot",
                                          "Zephyr Kites"};
  std::string last_key;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string key = rows[i].substr(0, rows[i].find('|'));
    // Keys are compared as text, and the strict comparison also rules out two equal ones.
    EXPECT_GT(key, last_key);
    last_key = key;
    EXPECT_NE(rows[i].find("|" + names[i] + "|"), std::string::npos) << rows[i];
    // West comes from the tool's region box, as the file has no such column. The account's own
    // name and key follow as those of its master.
    EXPECT_NE(rows[i].find("|West|True|False|" + names[i] + "|" + key + "|"), std::string::npos)
        << rows[i];
  }
  EXPECT_NE(rows[0].find("|1 \"The\" Wharf|Bristol|"), std::string::npos);
  EXPECT_NE(rows[1].find("|Hauptstra\xC3\x9F\x65 2|K\xC3\xB6ln|"), std::string::npos);
  EXPECT_EQ(Rows("Select Notes From Accounts Where AccountName = 'Quayle, Hart & Co'"),
            (std::vector<std::string>{"First line\r\nsecond line"}));
  EXPECT_EQ(Count("Select Count(*) From Accounts Where AccountNo Like 'Import%' And "
                  "Insert_Date Is Not Null"),
            3);

  // Contacts: tied by account name; the unmatched and the nameless are listed as left out.
  EXPECT_EQ(contacts.result.stored, 2);
  EXPECT_EQ(LeftOut(contacts.result),
            (std::vector<std::string>{"4: no account is named 'Nobody Ltd'",
                                      "5: the contact has no name"}));
  // The join shows that each contact holds its account's real key. The full name stays as it was
  // in the file, "Mr J. Example", while the first name loses its dot.
  const std::vector<std::string> people = Rows(
      "Select C.Salutation, C.FirstName, C.Surname, C.FullName, A.AccountName From Contacts "
      "C Join Accounts A On A.AccountNo = C.AccountNo Where C.ContactNo Like 'Import%' "
      "Order By C.FullName");
  EXPECT_EQ(people, (std::vector<std::string>{"|Dream|Team|Dream Team|Zephyr Kites",
                                              "Mr|J|Example|Mr J. Example|Quayle, Hart & Co"}));

  // Products keep the group's name; a new group is made once, with an "ADMIN" key, the last
  // row's group too.
  EXPECT_EQ(prices.result.stored, 4);
  // Hardware is missing here because the group already existed and was used as it stood, so no
  // second one was made.
  EXPECT_EQ(Rows("Select GroupName From ProductGroups Where GroupRef Like 'ADMIN%' Order By "
                 "GroupName"),
            (std::vector<std::string>{"Gadgets", "Widgets"}));
  EXPECT_EQ(Count("Select Count(*) From ProductGroups Where GroupName = 'Hardware'"), 1);
  EXPECT_EQ(Rows("Select GroupRef, UnitCost From Products Where PartNo = 'G-1'"),
            (std::vector<std::string>{"Gadgets|12.5"}));
}

TEST_F(ImportToolTest, OutsidePersonalModeTheTableChoiceAsksThePasswordOnce) {
  StartOffline();
  WithImportTool([&](TfrmImport& tool) {
    // The window opens on Contacts, which asks for no password and is the choice it falls back to
    // after a refusal.
    EXPECT_TRUE(tool.chkContactsForAccount->isChecked());
    EXPECT_EQ(tool.cboTables->currentText(), "Contacts");
    EXPECT_GT(tool.dbLckAccounts->count(), 40) << "the local accounts by name";
    // Cancel and a wrong password both choose "Contacts" again.
    driver_->AnswerInput(false, "");
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Accounts"));
    EXPECT_EQ(tool.cboTables->currentText(), "Contacts");
    driver_->AnswerInput(true, "let me in");
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Price List"));
    EXPECT_EQ(tool.cboTables->currentText(), "Contacts");
    // A refused password is not remembered, so the next choice asks again.
    EXPECT_FALSE(tool.PasswordGiven);
    // The right one in any case; not asked again in this window.
    driver_->AnswerInput(true, "allow loading");
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Accounts"));
    EXPECT_EQ(tool.cboTables->currentText(), "Accounts");
    EXPECT_TRUE(tool.PasswordGiven);
    // No answer is queued, since the password already given covers this choice.
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Price List"));
    EXPECT_EQ(tool.cboTables->currentText(), "Price List");
  });
  int asked = 0;
  for (const auto& p : driver_->Prompts()) {
    if (p.kind != Kind::InputBox) continue;
    ++asked;
    EXPECT_EQ(p.caption, "Import Password");
    EXPECT_EQ(p.text, "Please enter password to continue");
    EXPECT_TRUE(p.password) << "the typing is masked";
  }
  // Four choices were made but only three asked: the cancelled, the wrong and the right answer.
  // Going back to Contacts asked nothing.
  EXPECT_EQ(asked, 3);
  // Cancelling gives no message, so the only one comes from the wrong password.
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"This is the incorrect password"}));
}

}  // namespace
}  // namespace dorvik
