// The screen configurator over a personal program folder made by dorvik-setup, its local server
// running: the configuration password, the module ticks and field states it writes into the
// local DisplayDefs table, and a module window that reads them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/shell/frm_screen_config.h"
#include "client/core/testing/main_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/ui/form_registry.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

// The carriage return is part of the text that the program hands to the message box, and the tests
// compare the whole string, so a change in wording or line break on either side fails them.
constexpr char kWrongPassword[] =
    "This is an incorrect password\rPlease contact your administrator for the correct password";
// Expected both after a change made in the configurator and after a successful refresh from the
// server, so the two fixtures below share it.
constexpr char kUpdated[] =
    "Your configuration files have been updated successfully\rYou will need to shut down and "
    "restart Dorvik for any module changes to take effect";

// One DisplayDefs row to seed. ConfigID is absent because Start() numbers the rows itself, and an
// empty field_name makes a row that stands for the module alone.
struct DisplayRow {
  const char* module;
  bool visible;
  const char* field_name;
  const char* caption;
  // Holds the text as stored, which may be a state that the drop-down does not offer, such as
  // "List Off" on Market.
  const char* state;
};

// A configuration as an administrator's copy leaves it: Contacts hidden, no rows for most
// modules.
const DisplayRow kRows[] = {
    {"Accounts", true, "AccountName", "Account Name", "Enabled"},
    {"Accounts", true, "Telephone", "Switchboard", "Enabled"},
    {"Accounts", true, "Fax", "Fax", "Read Only"},
    {"Accounts", true, "Market", "Market", "List Off"},
    {"Contacts", false, "Surname", "Surname", "Enabled"},
    {"Diary", true, "", "Diary", "Enabled"},
    {"Quotations", true, "QuoteNo", "Quote No", "Enabled"},
    {"Quotations", true, "Currency", "Currency", "Enabled"},
};

// Seeds the local table, drives the form and reads the result back through table objects of its
// own, so the expectations rest on what was stored and not on what the form believes.
class ScreenConfigTest : public MainWindowTest {
 protected:
  // The path carries no extension because one table consists of several files;
  // AMissingTableIsReported appends each extension to it in turn.
  std::string DefsPath() const { return Root() + "Data/Marl/DisplayDefs"; }

  // Hands the seeding to StartDataModule as a callback and returns the data module. A test that
  // wants the sample configuration calls StartDataModule() directly instead.
  TdmDbiSoloDorvik& Start() {
    return StartDataModule([this] {
      marl::TMarlTable table;
      table.SetTableName(DefsPath());
      table.Open();
      // This configuration replaces the sample's.
      while (!table.IsEmpty()) {
        // Going back to the first row before each Delete empties the table without stepping
        // through a set that shrinks underneath, and an already empty table skips the loop.
        table.First();
        table.Delete();
      }
      // The increment comes before the use, so the eight rows get Cfg1 to Cfg8 and no two share a
      // ConfigID.
      int id = 0;
      for (const DisplayRow& row : kRows) {
        table.Insert();
        table.FieldByName("ConfigID").SetAsString("Cfg" + std::to_string(++id));
        table.FieldByName("ModuleName").SetAsString(row.module);
        table.FieldByName("ModuleVisible").SetAsBoolean(row.visible);
        table.FieldByName("FieldName").SetAsString(row.field_name);
        table.FieldByName("FieldCaption").SetAsString(row.caption);
        table.FieldByName("FieldState").SetAsString(row.state);
        table.Post();
      }
    });
  }

  // Every local DisplayDefs row as "module|caption" -> "visible|state".
  std::map<std::string, std::string> Rows() const {
    // Opened anew on each call and closed with the function, so a second call after a change sees
    // the rows as they are then.
    marl::TMarlTable table;
    table.SetTableName(DefsPath());
    table.Open();
    std::map<std::string, std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      // Rows with the same module and caption would fall together and the last would win, so kRows
      // must keep that pair unique. The seeded Fax row comes out as "Accounts|Fax" -> "1|Read
      // Only".
      rows[table.FieldByName("ModuleName").AsString() + "|" +
           table.FieldByName("FieldCaption").AsString()] =
          std::string(table.FieldByName("ModuleVisible").AsBoolean() ? "1" : "0") + "|" +
          table.FieldByName("FieldState").AsString();
    }
    return rows;
  }

  // Gives null for a name that is not in the list. The tests use the result without checking it,
  // so the name must match a listed module exactly, including case.
  static QListWidgetItem* Module(TfrmScreenConfig& config, const std::string& name) {
    auto found = config.chkLstModules->findItems(QString::fromStdString(name), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  // Keeps the order of the list on screen, which lets a comparison with a vector check the sorting
  // as well as the contents.
  static std::vector<std::string> Fields(TfrmScreenConfig& config) {
    std::vector<std::string> fields;
    for (int i = 0; i < config.chkLstFields->count(); ++i) {
      fields.push_back(config.chkLstFields->item(i)->text().toStdString());
    }
    return fields;
  }
  // A click on a module as the user makes it.
  static void ClickModule(TfrmScreenConfig& config, const std::string& name) {
    // This moves the selection only and leaves the tick as it was; tests that want to tick or
    // untick call setCheckState on the item.
    config.chkLstModules->setCurrentItem(Module(config, name));
  }
  // The list holds the fields of the current module, so ClickModule has to come first. A failed
  // assertion leaves only this helper, and the calling test carries on; the void return type is
  // what allows ASSERT_FALSE here.
  static void SelectField(TfrmScreenConfig& config, const std::string& caption) {
    auto found = config.chkLstFields->findItems(QString::fromStdString(caption), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << caption;
    config.chkLstFields->setCurrentItem(found.front());
  }
  // Chooses a state in the drop-down as the user does.
  static void ChooseState(TfrmScreenConfig& config, const std::string& state) {
    // A state that is not offered gives -1, which would clear the selection instead of choosing
    // something.
    int index = config.cboControlState->findText(QString::fromStdString(state));
    config.cboControlState->setCurrentIndex(index);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand for the form to take this as a real choice.
    emit config.cboControlState->activated(index);
  }
};

// Runs the same action once per case on one window. The password is accepted in any case while the
// code must match exactly, blanks included, and a stored setting takes the place of the built-in
// value.
TEST_F(ScreenConfigTest, PasswordRules) {
  TdmDbiSoloDorvik& dm = Start();
  TfrmStartScreen& window = MakeWindow();
  struct Case {
    const char* name;
    bool personal;
    std::map<std::string, std::string> settings;  // StartupOptions values
    bool ok;                                      // the box's OK (false: cancelled)
    // Null means that no input box is expected at all, while an empty string is an answer the user
    // really gave.
    const char* answer;
    bool opens;
  };
  const Case cases[] = {
      {"the password in capitals", false, {}, true, "MOSAIC", true},
      {"the password in any case", false, {}, true, "mosaic", true},
      {"the code as typed", false, {}, true, "527391", true},
      {"the code with a leading blank", false, {}, true, " 527391", false},
      {"an empty answer", false, {}, true, "", false},
      {"a cancelled box", false, {}, false, "mosaic", false},
      {"another word", false, {}, true, "mosaics", false},
      {"a password the administrator set",
       false,
       {{"ConfigurationPassword", "Harbour"}},
       true,
       "HARBOUR",
       true},
      {"the built-in one after it changed",
       false,
       {{"ConfigurationPassword", "Harbour"}},
       true,
       "mosaic",
       false},
      {"a code the administrator set", false, {{"ConfigurationCode", "Qx81"}}, true, "Qx81", true},
      {"that code in capitals", false, {{"ConfigurationCode", "Qx81"}}, true, "QX81", false},
      {"personal mode asks nothing", true, {}, true, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings go before each case, since a value stored by one case would otherwise still
    // replace the built-in one in the next.
    for (const char* name : {"ConfigurationPassword", "ConfigurationCode"}) {
      SettingsStore::ForPath(settings_path_)->DeleteValue("StartupOptions", name);
    }
    for (const auto& [name, value] : c.settings) SetSetting("StartupOptions", name, value);
    dm.PersonalMode = c.personal;
    driver_->ClearPrompts();
    // The cancelled case types a correct password on purpose: the refusal then comes from the
    // cancel and not from the text.
    if (c.answer != nullptr) driver_->AnswerInput(c.ok, c.answer);
    bool shown = false;
    // The handler is scripted only where the form should open. It runs inside Execute(), notes the
    // form's class and closes it without touching anything.
    if (c.opens) {
      driver_->OnModal([&shown](TForm& form) {
        shown = dynamic_cast<TfrmScreenConfig*>(&form) != nullptr;
        form.SetModalResult(mrCancel);
      });
    }
    window.actSetConfiguration->Execute();
    const auto& prompts = driver_->Prompts();
    // Counts the prompts already accounted for: 1 after the password box, 0 in personal mode. One
    // more entry must follow, so the list holds two prompts in the first case and one in the
    // second.
    size_t next = 0;
    if (c.answer != nullptr) {
      ASSERT_GT(prompts.size(), next);
      EXPECT_EQ(prompts[next].kind, ScriptedUiDriver::Kind::InputBox);
      EXPECT_EQ(prompts[next].caption, "Configuration Password");
      EXPECT_EQ(prompts[next].text, "Please enter password");
      EXPECT_TRUE(prompts[next].password) << "the typing is masked";
      ++next;
    }
    if (c.opens) {
      // Closed without a change: nothing was written, so no success is reported.
      EXPECT_TRUE(shown);
      // The remaining entry is the configurator form itself, which the driver records like a
      // message; a success message would make the count one higher.
      ASSERT_EQ(prompts.size(), next + 1);
    } else {
      ASSERT_EQ(prompts.size(), next + 1);
      EXPECT_EQ(prompts[next].text, kWrongPassword);
      EXPECT_EQ(prompts[next].caption, "Dorvik");
      EXPECT_EQ(prompts[next].icon, TMsgIcon::Information);
    }
    // The stored secrets never appear in what the user is shown.
    for (const auto& prompt : prompts) {
      for (const char* secret : {"MOSAIC", "527391", "Harbour", "Qx81"}) {
        EXPECT_EQ(prompt.text.find(secret), std::string::npos) << prompt.text;
      }
    }
  }
  // Puts back the mode that the personal folder started with, since the last case is not the only
  // thing that uses the data module before teardown.
  dm.PersonalMode = true;
}

TEST_F(ScreenConfigTest, TheSampleConfigurationShowsEveryModuleAndSuccessFollowsAWrite) {
  // The demo's folder: dorvik-setup's sample configuration, every module in use.
  StartDataModule();
  // The window serves both openings of the configurator, first only looking and then changing a
  // tick, so the second starts from the untouched sample rows.
  TfrmStartScreen& window = MakeWindow();
  std::vector<std::string> modules;
  std::vector<std::string> unticked;
  bool written = false;
  // The handler runs while Execute() is still waiting for the form, so it fills the variables
  // outside and the checks on them follow after the call returns.
  driver_->OnModal([&](TForm& form) {
    // Casting to a reference throws if some other form was opened, so a wrong form cannot pass
    // unnoticed.
    auto& config = dynamic_cast<TfrmScreenConfig&>(form);
    for (int row = 0; row < config.chkLstModules->count(); ++row) {
      modules.push_back(config.chkLstModules->item(row)->text().toStdString());
      if (config.chkLstModules->item(row)->checkState() != Qt::Checked) {
        unticked.push_back(modules.back());
      }
    }
    ClickModule(config, "Accounts");
    EXPECT_EQ(Fields(config).size(), setup::kSampleAccountDisplayFields.size());
    EXPECT_EQ(config.lblModuleState->text(), "Accounts Module Enabled");
    ClickModule(config, "Quotations");
    EXPECT_TRUE(Fields(config).empty()) << "a module row without a field lists none";
    config.cmdClose->click();
  });
  window.actSetConfiguration->Execute();
  EXPECT_EQ(modules, std::vector<std::string>(setup::kSampleDisplayModules.begin(),
                                              setup::kSampleDisplayModules.end()));
  EXPECT_TRUE(unticked.empty());
  // The single prompt is the configurator form, recorded when it opened.
  EXPECT_TRUE(driver_->Prompts().size() == 1) << "no success without a change";

  driver_->ClearPrompts();
  driver_->OnModal([&](TForm& form) {
    auto& config = dynamic_cast<TfrmScreenConfig&>(form);
    // The change of tick reaches the form at once, so RowsWritten() is already above zero on the
    // next line, before the form is closed.
    Module(config, "Quotations")->setCheckState(Qt::Unchecked);
    written = config.RowsWritten() > 0;
    config.cmdClose->click();
  });
  window.actSetConfiguration->Execute();
  EXPECT_TRUE(written);
  // Entry 0 is the form and entry 1 the message that follows its closing.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, kUpdated);
}

// Builds the form directly, without the main window or a password. The steps share one form and
// one table, so each depends on the ticks and states left by those before it.
TEST_F(ScreenConfigTest, TicksFieldsAndStates) {
  Start();
  TfrmScreenConfig config;
  EXPECT_EQ(config.Caption(), "Dorvik Configurator");
  EXPECT_EQ(config.HelpContext(), 1075);
  // The seeded rows name only four modules, so the nineteen entries come from the form's own list
  // and not from the table.
  ASSERT_EQ(config.chkLstModules->count(), 19);
  EXPECT_EQ(config.chkLstModules->item(0)->text(), "Accounts");
  EXPECT_EQ(config.chkLstModules->item(18)->text(), "Account History");

  // The first row of each module gives its tick; a module without rows stays unticked.
  struct Tick {
    const char* module;
    bool ticked;
  };
  // Small Projects and Employees have no row in kRows; Contacts has one, but with ModuleVisible
  // false. Both situations end up unticked.
  for (const Tick& t :
       {Tick{"Accounts", true}, Tick{"Contacts", false}, Tick{"Diary", true},
        Tick{"Quotations", true}, Tick{"Small Projects", false}, Tick{"Employees", false}}) {
    EXPECT_EQ(Module(config, t.module)->checkState() == Qt::Checked, t.ticked) << t.module;
  }

  // A ticked module of the six lists its fields, sorted; another module lists none.
  ClickModule(config, "Accounts");
  // The list shows captions, not field names, which is why Telephone appears as Switchboard. It is
  // stored second but sorts last.
  EXPECT_EQ(Fields(config),
            (std::vector<std::string>{"Account Name", "Fax", "Market", "Switchboard"}));
  EXPECT_EQ(config.lblModuleState->text(), "Accounts Module Enabled");
  // Diary does have a row with a caption, yet nothing is listed, although the module is ticked.
  ClickModule(config, "Diary");
  EXPECT_TRUE(Fields(config).empty());
  EXPECT_EQ(config.lblModuleState->text(), "Diary Module Enabled");
  ClickModule(config, "Contacts");
  EXPECT_TRUE(Fields(config).empty()) << "an unticked module lists no fields";
  EXPECT_EQ(config.lblModuleState->text(), "Contacts Module Disabled");
  EXPECT_EQ(config.lblModuleState->palette().color(QPalette::WindowText), QColor(Qt::red));

  // A field shows its state; choosing another posts it into that row alone.
  ClickModule(config, "Accounts");
  SelectField(config, "Fax");
  EXPECT_EQ(config.cboControlState->currentText(), "Read Only");
  SelectField(config, "Market");
  // "List Off" is no entry of the drop-down, so nothing can be selected and the stored text is
  // shown as the placeholder.
  EXPECT_EQ(config.cboControlState->currentIndex(), -1);
  EXPECT_EQ(config.cboControlState->placeholderText(), "List Off") << "shown, not offered";
  SelectField(config, "Switchboard");
  EXPECT_EQ(config.cboControlState->currentText(), "Enabled");
  // A snapshot of the whole table is taken, the one expected change is made in it by hand, and the
  // two maps are compared. Any other row touched by the choice would show up as a difference.
  std::map<std::string, std::string> before = Rows();
  ChooseState(config, "Read Only");
  std::map<std::string, std::string> after = Rows();
  before["Accounts|Switchboard"] = "1|Read Only";
  EXPECT_EQ(after, before);

  // Unticking Quotations writes every module's tick into every one of its rows.
  Module(config, "Quotations")->setCheckState(Qt::Unchecked);
  after = Rows();
  for (const auto& [key, value] : after) {
    const std::string module = key.substr(0, key.find('|'));
    // Contacts was unticked from the start and Quotations has just been, which leaves these two
    // visible. For example, "Quotations|Currency" goes from "1|Enabled" to "0|Enabled".
    const bool visible = module == "Accounts" || module == "Diary";
    EXPECT_EQ(value.substr(0, 1), visible ? "1" : "0") << key;
  }
  // Accounts was the selected module until now, so changing a tick also moves the label and the
  // field list to the module that was ticked or unticked.
  EXPECT_EQ(config.lblModuleState->text(), "Quotations Module Disabled");
  EXPECT_TRUE(Fields(config).empty());

  // Ticking Contacts again shows it: its fields are listed.
  Module(config, "Contacts")->setCheckState(Qt::Checked);
  // The seeded value was "0|Enabled": only the visible part changes and the field keeps its state.
  EXPECT_EQ(Rows()["Contacts|Surname"], "1|Enabled");
  EXPECT_EQ(Fields(config), (std::vector<std::string>{"Surname"}));
  EXPECT_EQ(config.cboControlState->currentIndex(), -1) << "no field chosen, no state shown";

  config.show();
  // Lets the pending show and paint events run before the picture is taken.
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(config, "screen-configurator"));
  // Ticks and state choices are stored silently. In the other tests the success message appears
  // only once the form has been closed through the main window's action.
  EXPECT_TRUE(driver_->Prompts().empty());
}

TEST_F(ScreenConfigTest, AMissingTableIsReported) {
  Start();
  // The data module may hold the table open, so it lets go before the files are deleted.
  dm_->tblDisplayDefs.Close();
  // Both spellings are tried because file names differ by case on some platforms. Removing a file
  // that does not exist returns false and does no harm.
  for (const char* ext : {".DAT", ".IDX", ".BLB", ".dat", ".idx", ".blb"}) {
    std::filesystem::remove(DefsPath() + ext);
  }
  // Constructing the form is enough to bring up the message; it is never shown here.
  TfrmScreenConfig config;
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].kind, ScriptedUiDriver::Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "Unable to open the Dorvik DisplayDefs Table\rPlease Restart Dorvik And Try Again");
  // The module names are still listed without the table, but with no rows to read none of them is
  // ticked.
  for (int i = 0; i < config.chkLstModules->count(); ++i) {
    EXPECT_EQ(config.chkLstModules->item(i)->checkState(), Qt::Unchecked);
  }
}

// A module window as the account window reads its field states: a field "Disabled" in
// DisplayDefs is hidden.
class TStateReadingWindow : public TForm {
 public:
  // Reads the state once, while it is being built, so a window that is already open would not
  // notice a later change in the configurator.
  explicit TStateReadingWindow(QWidget* owner) : TForm(owner, TFormStyle::fsMDIChild) {
    SetName("frmAccounts");
    txtFax = NewControl<QLineEdit>(ClientArea(), "txtFax");
    TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
    // Shares the data module's table object, and opens it only if nobody has done so yet.
    if (!dm.tblDisplayDefs.Active()) {
      dm.tblDisplayDefs.SetTableName("DisplayDefs");
      dm.tblDisplayDefs.Open();
    }
    // FieldByName reads the row that Locate moved to, so the state may be looked at only after
    // Locate has succeeded. If there is no such row the field stays visible.
    if (dm.tblDisplayDefs.Locate("ModuleName;FieldName",
                                 Variant::FromArray({Variant("Accounts"), Variant("Fax")}), 0) &&
        dm.tblDisplayDefs.FieldByName("FieldState").AsString() == "Disabled") {
      txtFax->hide();
    }
    OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  }
  QLineEdit* txtFax = nullptr;
};

// The state must be stored before the accounts window opens, as the window reads it only on
// creation.
TEST_F(ScreenConfigTest, ADisabledFieldIsHiddenInTheModuleWindow) {
  Start();
  // While this object lives, opening the class named TfrmAccounts creates the small window above.
  ScopedFormClass accounts("TfrmAccounts",
                           [](QWidget* owner) { return new TStateReadingWindow(owner); });
  // The accounts window opens afterwards, not at the start.
  SetSetting("StartupOptions", "ShowAccounts", "0");
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // Makes sure that the window found further down was opened by the action and did not already
  // exist.
  ASSERT_EQ(FindFormOfClass("TfrmAccounts"), nullptr);
  driver_->ClearPrompts();

  driver_->OnModal([this](TForm& form) {
    auto& config = dynamic_cast<TfrmScreenConfig&>(form);
    ClickModule(config, "Accounts");
    SelectField(config, "Fax");
    ChooseState(config, "Disabled");
    config.cmdClose->click();
  });
  // Answers the success message that comes up after the form has closed.
  driver_->AnswerMessage(mrOk);
  window.actSetConfiguration->Execute();  // personal mode: no password
  ASSERT_EQ(PromptTexts(), (std::vector<std::string>{"dorvik::TfrmScreenConfig", kUpdated}));

  window.actOpenAccounts->Execute();
  auto* accounts_window = dynamic_cast<TStateReadingWindow*>(FindFormOfClass("TfrmAccounts"));
  ASSERT_NE(accounts_window, nullptr);
  // isHidden() looks at the field's own flag. Testing for not visible would also succeed if merely
  // the window around it were not shown.
  EXPECT_TRUE(accounts_window->txtFax->isHidden());
  EXPECT_EQ(Rows()["Accounts|Fax"], "1|Disabled");
}

// Refresh Configuration, online against the central server stand-in: the user's configuration
// there replaces the local rows.
class RefreshConfigurationTest : public MainWindowOnlineTest {
 protected:
  // The login dialog is a static default that StartOnline() sets, so it is taken away again before
  // the next test, ahead of the base class's own teardown.
  void TearDown() override {
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
    MainWindowOnlineTest::TearDown();
  }
  // Serves the central and the local table alike, depending on the path. The caption repeats the
  // field name and the state is fixed, as these tests look at neither.
  static void AddDisplayRow(const std::string& table_path, const char* config, const char* id,
                            const char* module, bool visible, const char* field) {
    marl::TMarlTable table;
    table.SetTableName(table_path);
    table.Open();
    table.Insert();
    table.FieldByName("ConfigurationName").SetAsString(config);
    table.FieldByName("ConfigID").SetAsString(id);
    table.FieldByName("ModuleName").SetAsString(module);
    table.FieldByName("ModuleVisible").SetAsBoolean(visible);
    table.FieldByName("FieldName").SetAsString(field);
    table.FieldByName("FieldCaption").SetAsString(field);
    table.FieldByName("FieldState").SetAsString("Enabled");
    table.Post();
  }
  // The local rows as "module|visible|field", sorted by the table's key.
  std::vector<std::string> LocalRows() const {
    marl::TMarlTable table;
    table.SetTableName(Root() + "Data/Marl/DisplayDefs");
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.FieldByName("ModuleName").AsString() + "|" +
                     (table.FieldByName("ModuleVisible").AsBoolean() ? "1" : "0") + "|" +
                     table.FieldByName("FieldName").AsString());
    }
    // Sorting the finished strings makes the expected lists independent of the order in which the
    // table returns its rows.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The order matters: the servers, the user's configuration name and the rows on both sides must
  // exist before the data module is created and logs in. It returns with the login's prompts
  // cleared away.
  TdmDbiSoloDorvik& StartOnline() {
    MakeFolder(false, false);
    InstallServer();
    SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    StartCentral({{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}});
    {
      // The inner block closes the Users table before the login needs it.
      marl::TMarlTable users;
      users.SetTableName(CentralFolder() + "Data/Marl/Users");
      users.Open();
      EXPECT_TRUE(users.Locate("UserName", Variant("ALICE"), 0));
      users.Edit();
      users.FieldByName("ClientConfiguration").SetAsString("Sales");
      users.Post();
    }
    const std::string central = CentralFolder() + "Data/Marl/DisplayDefs";
    AddDisplayRow(central, "Sales", "S1", "Accounts", true, "AccountName");
    AddDisplayRow(central, "Sales", "S2", "Quotations", false, "");
    // Belongs to another configuration than the user's "Sales", so this row must not arrive in the
    // local table.
    AddDisplayRow(central, "Service", "V1", "Diary", false, "");
    AddDisplayRow(Root() + "Data/Marl/DisplayDefs", "", "Old1", "Contacts", false, "");
    InstallRelayLoginDialog();
    AnswerOnlineLogin("ALICE", "wonderland");
    // Any form that comes up during the login is accepted with OK. The default is removed straight
    // afterwards, so that it does not answer forms in the test itself.
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    driver_->ClearPrompts();
    return dm;
  }
};

TEST_F(RefreshConfigurationTest, TheAdministratorsRowsReplaceTheLocalOnes) {
  TdmDbiSoloDorvik& dm = StartOnline();
  ASSERT_TRUE(dm.IsOnline());
  TfrmStartScreen& window = MakeWindow();
  ASSERT_TRUE(window.actRefreshConfigDefs->Enabled());
  const std::string question =
      "This function will reset your current configuration to the Administrators settings.\rAre "
      "you sure you want to refresh your configuration files ?";
  const std::vector<std::string> old_rows = {"Contacts|0|"};
  ASSERT_EQ(LocalRows(), old_rows);

  // Both refusals are tried, and each must leave the old row alone and show nothing beyond the
  // question.
  for (TModalResult answer : {mrNo, mrCancel}) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(answer);
    window.actRefreshConfigDefs->Execute();
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{question});
    EXPECT_EQ(LocalRows(), old_rows);
  }

  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window.actRefreshConfigDefs->Execute();
  EXPECT_EQ(PromptTexts(), (std::vector<std::string>{question, kUpdated}));
  // Only the two "Sales" rows arrive, the Diary row of "Service" stays behind, and the old
  // Contacts row is gone: the refresh replaces and does not merge.
  EXPECT_EQ(LocalRows(), (std::vector<std::string>{"Accounts|1|AccountName", "Quotations|0|"}));
  ASSERT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Question);

  // Without the server's rows nothing was updated, and the user is not told it was.
  dm.tblDisplayDefs.Close();
  // A query on a table that does not exist makes opening the server's rows fail after the user has
  // already said yes.
  dm.cdsDisplayDefs.SetSQL("Select * from NoSuchDisplayDefs Where UserName = :sUserName");
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window.actRefreshConfigDefs->Execute();
  EXPECT_EQ(PromptTexts(),
            (std::vector<std::string>{
                question, "An error occured while opening the Server DisplayDefs table"}));
  // The rows of the earlier refresh survive, so the local table must not be emptied before the
  // server's rows have been opened.
  EXPECT_EQ(LocalRows(), (std::vector<std::string>{"Accounts|1|AccountName", "Quotations|0|"}));
}

}  // namespace
}  // namespace dorvik
