// The preferences window over a personal program folder made by dorvik-setup, its local server
// running: every setting read and written back, the interval against the invitations timer, the
// time difference and whole-number warnings, the personal name change, the purge behind its
// password and the account history's tab order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/connection.h"
#include "client/core/shell/frm_preferences.h"
#include "client/core/testing/main_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/office/mail_account.h"
#include "platform/office/tests/loopback_mail_server.h"
#include "platform/rtl/clock.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

// These texts are compared whole with what the dialog shows, so a change of wording in the dialog,
// or of the \r between two lines of a message, has to be made here as well.
constexpr char kTimeWarning[] =
    "Warning - You have changed the time difference values\rChanging these values has a direct "
    "effect on the synchronisation process. Are you sure you want to make these changes ?";
constexpr char kWholeNumbers[] =
    "You have changed the value of the Whole numbers setting\rYou must shut down and restart this "
    "program for the change to take effect.";
constexpr char kInvalidAddress[] =
    "The IP Address for this machine is invalid\rYou need to go to Preferences to put in your IP "
    "Address before changing any data";
constexpr char kWrongPassword[] =
    "This is an incorrect password\rPlease contact your administrator for the correct password";
constexpr char kPurgeQuestion[] =
    "This will permanently remove all local records marked for deletion\rAre you sure you want to "
    "continue with this process ?";
constexpr char kNameWarning[] =
    "Warning - Changing the Dorvik name will make some data obselete, such as "
    "Diary/Pending/Forecasts and Projects\rYou will not be able to access your old data, are you "
    "sure you want to make the change ?";
constexpr char kFinalWarning[] =
    "Final Warning - Are you sure you want to change the Dorvik name ?";

// One stored setting, with its value as the text that stands in the settings. The same shape
// serves to fill the settings before a showing and to list what must stand there after it.
struct SettingValue {
  const char* section;
  const char* name;
  const char* value;
};

// A test calls Start once, queues the answers to the messages it expects, then calls Show with a
// callback that works the controls. Show builds a new dialog each time, so a second showing reads
// its values from the settings again and not from leftover controls. What the dialog asked is read
// afterwards through Messages, what it stored through Setting.
class PreferencesTest : public MainWindowTest {
 protected:
  // The base fixture is set up first, and the window class is registered on top of it; TearDown
  // undoes the steps in the opposite order.
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterPreferencesWindow();
  }
  // The clock override goes first, so the real time is back before the window class is
  // unregistered and the base fixture takes its own parts down.
  void TearDown() override {
    clock_.reset();
    UnregisterFormClass("TfrmPreferences");
    MainWindowTest::TearDown();
  }

  // The personal folder with its sample data; `personal` false then works as an offline client
  // of the same local server would. The clock is set once the servers are up.
  TdmDbiSoloDorvik& Start(bool personal, const std::function<void()>& prepare = {}) {
    // PersonalMode is set only after the data module has started, so both modes run over the same
    // started folder and server, and the flag affects just what reads it from here on.
    TdmDbiSoloDorvik& dm = StartDataModule(prepare);
    dm.PersonalMode = personal;
    // Fixes the time at 14 March 2026, 10:30. The override lasts as long as its object, which is
    // why the fixture holds it and not a local variable: it has to outlive Start and stay in force
    // until TearDown.
    clock_ =
        std::make_unique<ScopedClockOverride>(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0), 1000000);
    return dm;
  }

  // Shows the dialog modally; `act` plays the user (and presses a button).
  TModalResult Show(const std::function<void(TfrmPreferences&)>& act) {
    // The dialog lives on the stack for one showing. The callback can hold act by reference
    // because ShowModal returns before act goes out of scope. The cast is to a reference, so if
    // another kind of form came up modally it would throw std::bad_cast and not hand act a wrong
    // object.
    TfrmPreferences dialog(*dm_);
    driver_->OnModal([&act](TForm& form) { act(dynamic_cast<TfrmPreferences&>(form)); });
    return dialog.ShowModal();
  }

  // Reads in binary mode so that line ends arrive as they stand in the file, which the tab order
  // test depends on. A file that cannot be opened gives an empty string, not an error.
  std::string FileText(const std::string& name) const {
    std::ifstream in(Root() + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The raw bytes of the settings file, for comparing it before and after a showing. This catches
  // a write to any setting, also one the test doesn't name.
  std::string SettingsFileText() const {
    std::ifstream in(settings_path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The message texts since the last ClearPrompts (modal forms left out).
  std::vector<std::string> Messages() const {
    // Leaves out only the Modal kind, so the text of an input box is in the list too, in the order
    // shown. The purge test allows for that extra entry.
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind != ScriptedUiDriver::Kind::Modal) texts.push_back(prompt.text);
    }
    return texts;
  }
  // Runs the query through the local server and not on the table files, so it sees what a client
  // would see. With no row at all the result is -1, which no real count can equal, so a failed
  // query can't pass for an empty table.
  int Count(const std::string& sql) {
    std::vector<std::string> rows = ServerRows(&dm_->Connection().RelayClientSocket2, sql);
    return rows.empty() ? -1 : std::stoi(rows.front());
  }
  // The texts from the top row to the bottom, so comparing two results also compares the order.
  static std::vector<std::string> Items(QListWidget* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    return items;
  }
  // Picks a month as a user would. Qt sends activated only for a choice made by the user, not for
  // setCurrentIndex, so the signal is emitted by hand; without it a handler connected to activated
  // would not run. A month that is not in the list gives index -1, which clears the selection.
  static void ChooseMonth(TfrmPreferences& dialog, const QString& month) {
    const int index = dialog.cboMonth->findText(month);
    dialog.cboMonth->setCurrentIndex(index);
    emit dialog.cboMonth->activated(index);
  }
};

TEST_F(PreferencesTest, EverySettingIsShownAndWrittenBack) {
  // InvitesInterval is stored in milliseconds but shown in minutes: 300000 / 60000 gives the 5
  // expected in the spin edit below.
  const SettingValue stored[] = {
      {"StartupOptions", "ShowAccounts", "0"},
      {"StartupOptions", "ShowContacts", "1"},
      {"StartupOptions", "ScrollingText", "1"},
      {"StartupOptions", "ShowOfflinePassword", "1"},
      {"StartupOptions", "WorkingCurrency", "Euro"},
      {"StartupOptions", "EMailClientAsOutlook", "1"},
      {"StartupOptions", "ExcahngeServer", "1"},
      {"RunningOptions", "UseWholeNumbers", "0"},
      {"RunningOptions", "InvitesInterval", "300000"},
      {"RunningOptions", "FiscalYearStartMonth", "April"},
      {"RunningOptions", "DefaultCountry", "Wales"},
      {"RunningOptions", "QuotesFormatWordTable", "1"},
      {"RunningOptions", "TimeDiffUnit", "-"},
      {"RunningOptions", "TimeDiffHours", "3"},
      {"ConnectionSettings", "IPAddress", "10.0.0.9"},
      {"ConnectionSettings", "PortNo", "9100"},
      {"ConnectionSettings", "LocalPortNo", "9101"},
      {"ConnectionSettings", "LocalIPAddress", "192.0.2.44"},
      {"ConnectionSettings", "RCSPortNo", "2323"},
  };
  TdmDbiSoloDorvik& dm = Start(false);
  // The table overwrites the port that the fixture had put in the settings, so the old value is
  // kept here and put back as the last step of the test.
  const std::string local_port = *Setting("ConnectionSettings", "LocalPortNo");
  for (const SettingValue& s : stored) SetSetting(s.section, s.name, s.value);

  // Answers are queued before the dialog opens and used up in the order the messages appear. OK
  // asks about the time difference first and then tells of the restart; the comparison of Messages
  // below holds it to that order.
  driver_->AnswerMessage(mrYes);  // the time difference
  driver_->AnswerMessage(mrOk);   // the restart for whole numbers
  TModalResult result = Show([](TfrmPreferences& d) {
    EXPECT_EQ(d.Caption(), "Preferences");
    // Personal mode adds one page, so the name change test expects 8 where this one expects 7.
    EXPECT_EQ(d.PageControl1->count(), 7) << "no personal page outside personal mode";
    EXPECT_EQ(d.tsPersonalVersion, nullptr);
    EXPECT_EQ(d.PageControl1->currentWidget(), d.tsStartUpOptions);
    // What was stored.
    EXPECT_FALSE(d.chkShowCustomer->isChecked());
    EXPECT_TRUE(d.chkShowContacts->isChecked());
    EXPECT_TRUE(d.chkScrollingtext->isChecked());
    EXPECT_TRUE(d.chkShowPasswordDialog->isChecked());
    EXPECT_EQ(d.cboCurrency->currentText(), "Euro");
    EXPECT_TRUE(d.rdoOutlookAsEMailClient->isChecked());
    EXPECT_TRUE(d.chkExchangeServer->isChecked());
    EXPECT_FALSE(d.chkWholeNumbers->isChecked());
    EXPECT_EQ(d.txtInterval->value(), 5);
    EXPECT_EQ(d.lblFiscalStart->text(), "April");
    EXPECT_EQ(d.txtDefaultCountry->text(), "Wales");
    EXPECT_TRUE(d.chkFormatQuoteWordTable->isChecked());
    // A hidden control still takes part in loading and saving. This box shows the stored 1, is
    // unticked further down and must then be written as 0; the remote port field is handled the
    // same way.
    EXPECT_TRUE(d.chkFormatQuoteWordTable->isHidden());
    EXPECT_EQ(d.cboTimeDiff->currentText(), "-");
    EXPECT_EQ(d.spHours->value(), 3);
    // Filling the unit and hours controls must not count as a change by the user. If it did, OK
    // would ask the time difference question even when nobody had touched them.
    EXPECT_FALSE(d.TimeDiffChanged) << "loading changes nothing";
    EXPECT_EQ(d.txtIPAddress->text(), "10.0.0.9");
    EXPECT_EQ(d.txtPortNo->text(), "9100");
    EXPECT_EQ(d.txtLocalPortNo->text(), "9101");
    EXPECT_EQ(d.txtLocalIPAddress->text(), "192.0.2.44");
    EXPECT_EQ(d.txtRCPortNo->text(), "2323");
    EXPECT_TRUE(d.txtRCPortNo->isHidden());
    EXPECT_TRUE(d.chkShowSplash->isHidden());

    // The user's changes.
    d.chkShowCustomer->setChecked(true);
    d.chkShowContacts->setChecked(false);
    d.chkScrollingtext->setChecked(false);
    d.chkShowPasswordDialog->setChecked(false);
    d.PageControl1->setCurrentWidget(d.tsQuotations);
    // The text has to be the exact name of a currency row; other text would leave the stored Euro
    // in place, as the currency test shows.
    d.cboCurrency->setEditText("US Dollars");
    d.chkFormatQuoteWordTable->setChecked(false);
    d.rdoOtherEMailClient->setChecked(true);
    d.chkExchangeServer->setChecked(false);
    d.chkWholeNumbers->setChecked(true);
    // 7 minutes are written as 7 * 60000 = 420000, and the invitations timer must be running at
    // the same figure after OK.
    d.txtInterval->setValue(7);
    ChooseMonth(d, "October");
    EXPECT_EQ(d.lblFiscalStart->text(), "October");
    d.txtDefaultCountry->setText("Scotland");
    d.cboTimeDiff->setCurrentIndex(d.cboTimeDiff->findText("+"));
    d.spHours->setValue(5);
    // Set as soon as the controls change, before OK is pressed. It is what makes OK ask for
    // confirmation.
    EXPECT_TRUE(d.TimeDiffChanged);
    d.txtIPAddress->setText("10.0.0.10");
    // Text that is no number doesn't keep the stored 9100. The port falls back to the default, so
    // 9000 is expected among the written values.
    d.txtPortNo->setText("not a port");
    d.txtLocalPortNo->setText("9201");
    d.txtLocalIPAddress->setText("192.0.2.45");
    d.txtRCPortNo->setText("24");
    d.Button1->click();
  });
  EXPECT_EQ(result, mrOk);
  // Compares the complete list, so an extra message fails the test just as a missing one does.
  EXPECT_EQ(Messages(), (std::vector<std::string>{kTimeWarning, kWholeNumbers}));

  const SettingValue written[] = {
      {"StartupOptions", "ShowAccounts", "1"},
      {"StartupOptions", "ShowContacts", "0"},
      {"StartupOptions", "ScrollingText", "0"},
      {"StartupOptions", "ShowOfflinePassword", "0"},
      {"StartupOptions", "WorkingCurrency", "US Dollars"},
      {"StartupOptions", "EMailClientAsOutlook", "0"},
      {"StartupOptions", "ExcahngeServer", "0"},
      {"RunningOptions", "UseWholeNumbers", "1"},
      {"RunningOptions", "InvitesInterval", "420000"},
      {"RunningOptions", "FiscalYearStartMonth", "October"},
      {"RunningOptions", "DefaultCountry", "Scotland"},
      {"RunningOptions", "QuotesFormatWordTable", "0"},
      {"RunningOptions", "TimeDiffUnit", "+"},
      {"RunningOptions", "TimeDiffHours", "5"},
      {"ConnectionSettings", "IPAddress", "10.0.0.10"},
      {"ConnectionSettings", "PortNo", "9000"},
      {"ConnectionSettings", "LocalPortNo", "9201"},
      {"ConnectionSettings", "LocalIPAddress", "192.0.2.45"},
      {"ConnectionSettings", "RCSPortNo", "24"},
  };
  // The section and name are added to the failure text, since the values alone, often just 0 or 1,
  // would not tell which row went wrong.
  for (const SettingValue& s : written) {
    EXPECT_EQ(Setting(s.section, s.name), s.value) << s.section << "\\" << s.name;
  }
  EXPECT_EQ(dm.InvitesTimer.Interval(), 420000);
  // Every module reads the one whole-numbers value.
  EXPECT_TRUE(TdmDbiSoloDorvik::ReadUseWholeNumbers());
  SetSetting("ConnectionSettings", "LocalPortNo", local_port);
}

TEST_F(PreferencesTest, DefaultsAndCancel) {
  Start(false);
  // The values are deleted, not stored as empty text, so that the dialog has to supply its own
  // defaults for them.
  for (const char* name : {"InvitesInterval", "FiscalYearStartMonth", "TimeDiffUnit"}) {
    SettingsStore::ForPath(settings_path_)->DeleteValue("RunningOptions", name);
  }
  // Taken after the deletions above, so the only difference that could show up later is one made
  // by the dialog.
  const std::string before = SettingsFileText();
  TModalResult result = Show([](TfrmPreferences& d) {
    EXPECT_EQ(d.txtInterval->value(), 1) << "no interval stored: one minute";
    EXPECT_EQ(d.lblFiscalStart->text(), "Not Set Yet");
    EXPECT_EQ(d.cboMonth->currentIndex(), -1);
    EXPECT_EQ(d.txtDefaultCountry->text(), "England");
    EXPECT_EQ(d.txtPortNo->text(), "9000");
    EXPECT_EQ(d.txtRCPortNo->text(), "23");
    EXPECT_EQ(d.cboCurrency->currentText(), "£");
    EXPECT_TRUE(d.rdoOtherEMailClient->isChecked());
    EXPECT_EQ(d.cboTimeDiff->currentText(), "+");
    EXPECT_TRUE(d.chkShowCustomer->isChecked());
    EXPECT_TRUE(d.chkShowContacts->isChecked());
    // Two fields are altered before Cancel; with untouched controls, a Cancel that saved by
    // mistake could go unnoticed.
    d.chkShowCustomer->setChecked(false);
    d.txtDefaultCountry->setText("Wales");
    d.Button2->click();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(SettingsFileText(), before) << "Cancel writes nothing";

  // OK with the defaults writes them, the interval as milliseconds; "Not Set Yet" goes back.
  EXPECT_EQ(Show([](TfrmPreferences& d) { d.Button1->click(); }), mrOk);
  // No prompts were cleared since the first showing, so this covers both: neither Cancel nor an OK
  // on untouched defaults asks anything.
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Setting("RunningOptions", "InvitesInterval"), "60000");
  EXPECT_EQ(Setting("RunningOptions", "FiscalYearStartMonth"), "Not Set Yet");
  EXPECT_EQ(Setting("RunningOptions", "TimeDiffUnit"), std::nullopt) << "unchanged: not written";
  EXPECT_EQ(dm_->InvitesTimer.Interval(), 60000);
}

TEST_F(PreferencesTest, TheIntervalInMinutesSetsTheTimersAtOnce) {
  TdmDbiSoloDorvik& dm = Start(true);
  // The stored text, the minutes it must show, the minutes then chosen, and the milliseconds that
  // must be written.
  struct Case {
    const char* stored;
    int shown;
    int chosen;
    const char* written;
  };
  // Stored milliseconds are divided by 60000 and held between 1 and 1000 minutes. So 90000 is 1.5
  // and shows 1, 5000 comes to 0 and shows 1, and 999999999 comes to 16666 and shows 1000, written
  // back as 1000 * 60000 = 60000000. Text that is no number shows 1 as well.
  const Case cases[] = {
      {"180000", 3, 3, "180000"},       {"90000", 1, 4, "240000"},  // whole minutes, rounded down
      {"5000", 1, 1, "60000"},  // below a minute: the spin edit's least
      {"not a number", 1, 2, "120000"}, {"999999999", 1000, 1000, "60000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetSetting("RunningOptions", "InvitesInterval", c.stored);
    // The driver goes on recording over the whole test, so each round starts with an empty list.
    driver_->ClearPrompts();
    Show([&c](TfrmPreferences& d) {
      EXPECT_EQ(d.txtInterval->value(), c.shown);
      d.txtInterval->setValue(c.chosen);
      d.Button1->click();
    });
    EXPECT_EQ(Setting("RunningOptions", "InvitesInterval"), c.written);
    const int interval = std::stoi(c.written);
    EXPECT_EQ(dm.InvitesTimer.Interval(), interval);
    // The other checks keep their distance from the invitations.
    EXPECT_EQ(dm.PendingTimer.Interval(), interval - 5000);
    EXPECT_EQ(dm.DeclinedToDoTimer.Interval(), interval - 10000);
    EXPECT_EQ(dm.ToDoIncoming.Interval(), interval + 10000);
  }
}

TEST_F(PreferencesTest, TimeDifference) {
  struct Case {
    const char* name;
    bool personal;
    const char* unit;  // stored
    const char* hours;
    int choose_unit;      // index into "-", "+"; -1 leaves it
    int choose_hours;     // -1 leaves it
    TModalResult answer;  // mrNone: no warning expected
    const char* shown_unit;
    int shown_hours;
    const char* written_unit;
    const char* written_hours;
  };
  // Only a change confirmed with Yes reaches the settings. From -2 hours, choosing 4 and answering
  // No leaves 2 stored. A value the controls cannot show survives an untouched OK: 30 shows as 23
  // and stays 30, and the unit x shows as blank and stays x. In personal mode the controls start
  // blank and at 0 whatever is stored, yet a confirmed change is still written.
  const Case cases[] = {
      {"hours changed, No", false, "-", "2", -1, 4, mrNo, "-", 2, "-", "2"},
      {"hours changed, Yes", false, "-", "2", -1, 4, mrYes, "-", 2, "-", "4"},
      {"unit changed, Yes", false, "-", "2", 1, -1, mrYes, "-", 2, "+", "2"},
      {"nothing changed", false, "+", "6", -1, -1, mrNone, "+", 6, "+", "6"},
      {"a unit neither - nor +", false, "x", "1", -1, -1, mrNone, "", 1, "x", "1"},
      {"a day or more shows 23 hours", false, "+", "30", -1, -1, mrNone, "+", 23, "+", "30"},
      {"personal mode loads nothing", true, "-", "2", -1, -1, mrNone, "", 0, "-", "2"},
      {"personal mode, changed, Yes", true, "-", "2", 1, 3, mrYes, "", 0, "+", "3"},
  };
  TdmDbiSoloDorvik& dm = Start(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One data module serves all the cases; the mode is switched before the dialog is built, since
    // it decides whether the stored difference is loaded.
    dm.PersonalMode = c.personal;
    SetSetting("RunningOptions", "TimeDiffUnit", c.unit);
    SetSetting("RunningOptions", "TimeDiffHours", c.hours);
    driver_->ClearPrompts();
    // An answer is queued only when a question is expected. One left unused could otherwise be
    // taken by the question of a later case.
    if (c.answer != mrNone) driver_->AnswerMessage(c.answer);
    Show([&c](TfrmPreferences& d) {
      EXPECT_EQ(d.cboTimeDiff->currentText(), c.shown_unit);
      EXPECT_EQ(d.spHours->value(), c.shown_hours);
      if (c.choose_unit >= 0) d.cboTimeDiff->setCurrentIndex(c.choose_unit);
      if (c.choose_hours >= 0) d.spHours->setValue(c.choose_hours);
      d.Button1->click();
    });
    // A single warning covers both controls: the last case changes the unit and the hours and
    // still expects the text once.
    EXPECT_EQ(Messages(), c.answer == mrNone ? std::vector<std::string>{}
                                             : std::vector<std::string>{kTimeWarning});
    EXPECT_EQ(Setting("RunningOptions", "TimeDiffUnit"), c.written_unit);
    EXPECT_EQ(Setting("RunningOptions", "TimeDiffHours"), c.written_hours);
  }
  dm.PersonalMode = true;
}

TEST_F(PreferencesTest, AnEmptyLocalAddressKeepsTheDialogOpen) {
  Start(false);
  bool stayed = false;
  TModalResult result = Show([&stayed, this](TfrmPreferences& d) {
    d.txtLocalIPAddress->clear();
    d.txtDefaultCountry->setText("Cornwall");
    d.txtInterval->setValue(9);
    d.Button1->click();
    // A ModalResult still at mrNone after the click on OK means that the dialog refused to close.
    // It has to be read here in the callback, because the later Cancel sets another result.
    stayed = d.ModalResult() == mrNone;
    // The dialog brings forward the page with the faulty field, so the user sees what to put
    // right.
    EXPECT_EQ(d.PageControl1->currentWidget(), d.tsConnectionOptions);
    EXPECT_EQ(Messages(), std::vector<std::string>{kInvalidAddress});
    // "Find..." warns first, then fills in this machine's address.
    driver_->AnswerMessage(mrOk);
    // The answer to the warning is queued before this click because the message comes up, and must
    // be answered, while the click is still being handled.
    d.cmdGetLocalIPAddress->click();
    EXPECT_EQ(d.txtLocalIPAddress->text().toStdString(), GetLocalIPAddress(""));
    d.Button2->click();
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(result, mrCancel);
  // The other steps of that OK wrote their values.
  EXPECT_EQ(Setting("RunningOptions", "DefaultCountry"), "Cornwall");
  // 9 minutes, written as 9 * 60000. The refused OK does not roll back the steps that went
  // through, and the Cancel after it doesn't undo them either.
  EXPECT_EQ(Setting("RunningOptions", "InvitesInterval"), "540000");
  // The dialog itself is the first prompt, the address warning the second and the message of the
  // Find button the third, hence index 2 below.
  ASSERT_EQ(driver_->Prompts().size(), 3u);
  EXPECT_EQ(driver_->Prompts()[2].text.substr(0, 45),
            "Before you try to retrieve this machines IP A");
}

TEST_F(PreferencesTest, WholeNumbersRestartMessageOnlyWhenChanged) {
  Start(true);
  struct Case {
    const char* stored;
    int toggles;
    bool message;
  };
  // What counts is the state at OK compared with the stored one, not whether the box was touched:
  // two toggles from 0 end at 0 again and bring no message.
  for (const Case& c :
       {Case{"0", 1, true}, Case{"1", 1, true}, Case{"0", 2, false}, Case{"1", 0, false}}) {
    SCOPED_TRACE(std::string(c.stored) + " toggled " + std::to_string(c.toggles));
    SetSetting("RunningOptions", "UseWholeNumbers", c.stored);
    driver_->ClearPrompts();
    if (c.message) driver_->AnswerMessage(mrOk);
    Show([&c](TfrmPreferences& d) {
      for (int i = 0; i < c.toggles; ++i) d.chkWholeNumbers->toggle();
      d.Button1->click();
    });
    EXPECT_EQ(Messages(),
              c.message ? std::vector<std::string>{kWholeNumbers} : std::vector<std::string>{});
    // An odd number of toggles flips the stored value and an even number keeps it. Stored 1 with
    // one toggle gives true != true, so the setting must now be off.
    EXPECT_EQ(GetUseWholeNumbers(), (std::string(c.stored) == "1") != (c.toggles % 2 == 1));
  }
}

TEST_F(PreferencesTest, TheCurrencyMustNameACurrencyRow) {
  Start(true);
  SetSetting("StartupOptions", "WorkingCurrency", "Euro");
  struct Case {
    const char* typed;
    const char* stored;
  };
  // The match is exact, including upper and lower case, so "us dollars" is refused and Euro stays.
  // The setting is stored once before the loop and carried from round to round, which is why the
  // accepted name has to come last.
  for (const Case& c :
       {Case{"Yen", "Euro"}, Case{"us dollars", "Euro"}, Case{"US Dollars", "US Dollars"}}) {
    SCOPED_TRACE(c.typed);
    Show([&c](TfrmPreferences& d) {
      d.PageControl1->setCurrentWidget(d.tsQuotations);
      d.cboCurrency->showPopup();
      std::vector<std::string> list;
      for (int i = 0; i < d.cboCurrency->count(); ++i) {
        list.push_back(d.cboCurrency->itemText(i).toStdString());
      }
      d.cboCurrency->hidePopup();
      // Sorted because the test is about which names are offered, not about their order in the
      // list.
      std::sort(list.begin(), list.end());
      EXPECT_EQ(list, (std::vector<std::string>{"Euro", "Pounds Sterling", "US Dollars"}));
      d.cboCurrency->setEditText(c.typed);
      d.Button1->click();
    });
    EXPECT_EQ(Setting("StartupOptions", "WorkingCurrency"), c.stored);
  }
}

TEST_F(PreferencesTest, PersonalNameChange) {
  TdmDbiSoloDorvik& dm = Start(true);
  // The personal user is the first row of the folder's Users table.
  const std::string original = dm.CurrentUserName;
  // A row comes back as one string with its columns joined by a bar, as in the "Grace Hopper|Grace
  // Hopper" expected after the change.
  const std::vector<std::string> users_before =
      ServerRows(&dm.Connection().RelayClientSocket2, "Select UserName, FullName From Users");
  std::string first_name, surname;
  // A first showing only to learn how the dialog splits the name into its two fields; it is
  // cancelled, so nothing is written.
  Show([&](TfrmPreferences& d) {
    ASSERT_NE(d.tsPersonalVersion, nullptr);
    EXPECT_EQ(d.PageControl1->count(), 8);
    first_name = d.txtFirstname->text().toStdString();
    surname = d.txtSurname->text().toStdString();
    EXPECT_EQ(d.OriginalFullName, first_name + " " + surname);
    d.Button2->click();
  });
  // The later cases depend on this. If the two fields did not join up to the current user's name
  // again, an untouched dialog would look like a name change.
  ASSERT_EQ(first_name + " " + surname, original);
  // A null name leaves the field as the dialog loaded it, while an empty one clears it. The
  // answers are used in order, one for each expected message.
  struct Case {
    const char* name;
    const char* first;  // null: as loaded
    const char* surname;
    std::vector<TModalResult> answers;
    std::vector<std::string> messages;
    bool stays_open;
    bool changed;
  };
  // The case that really changes the name stands last: until then the original name and the saved
  // Users rows are valid for comparison, and afterwards they no longer are.
  const Case cases[] = {
      {"unchanged", nullptr, nullptr, {}, {}, false, false},
      {"no surname",
       "Grace",
       "",
       {mrOk},
       {"The User must have both a First Name and a Surname"},
       true,
       false},
      {"No to the first warning", "Grace", "Hopper", {mrNo}, {kNameWarning}, false, false},
      {"Cancel to the final warning",
       "Grace",
       "Hopper",
       {mrYes, mrCancel},
       {kNameWarning, kFinalWarning},
       false,
       false},
      {"Yes to both",
       "Grace",
       "Hopper",
       {mrYes, mrYes},
       {kNameWarning, kFinalWarning},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    for (TModalResult answer : c.answers) driver_->AnswerMessage(answer);
    bool stayed = false;
    Show([&c, &stayed](TfrmPreferences& d) {
      if (c.first != nullptr) d.txtFirstname->setText(c.first);
      if (c.surname != nullptr) d.txtSurname->setText(c.surname);
      d.Button1->click();
      stayed = d.ModalResult() == mrNone;
      // When a name part is missing OK leaves the dialog open, so it has to be cancelled here or
      // ShowModal would not return.
      if (stayed) d.Button2->click();
    });
    EXPECT_EQ(stayed, c.stays_open);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(dm.CurrentUserName, c.changed ? "Grace Hopper" : original);
    // The new name replaces every row of the local Users table.
    EXPECT_EQ(
        ServerRows(&dm.Connection().RelayClientSocket2, "Select UserName, FullName From Users"),
        c.changed ? std::vector<std::string>{"Grace Hopper|Grace Hopper"} : users_before);
  }
  // The new name is an employee once, and the dialog loads it next time.
  EXPECT_EQ(Count("Select Count(*) From Employees Where FirstName = 'Grace' And Surname = "
                  "'Hopper' And FullName = 'Grace Hopper'"),
            1);
  // OriginalFullName is loaded anew by each dialog, so this shows that a later change would be
  // measured against the new name and not the old one.
  Show([](TfrmPreferences& d) {
    EXPECT_EQ(d.OriginalFullName, "Grace Hopper");
    d.Button2->click();
  });
}

TEST_F(PreferencesTest, PurgeBehindItsPassword) {
  // The sample data's marked rows, and one more marked in each of three tables.
  auto mark_first = [this](const char* table_name) {
    marl::TMarlTable table;
    table.SetTableName(Root() + "Data/Marl/" + table_name);
    table.Open();
    table.First();
    table.Edit();
    table.FieldByName("RecordState").SetAsString("Deleted Record");
    table.Post();
  };
  TdmDbiSoloDorvik& dm = Start(true, [&] {
    for (const char* table : {"Accounts", "Contacts", "Currency"}) mark_first(table);
  });
  const char* kMarked[] = {"Accounts", "Contacts", "Currency"};
  auto marked = [this](const std::string& table) {
    return Count("Select Count(*) From " + table + " Where RecordState = 'Deleted Record'");
  };
  // The total before any purge; together with the marked rows it gives the number that must be
  // left at the end.
  const int accounts = Count("Select Count(*) From Accounts");
  std::map<std::string, int> marked_before;
  for (const char* table : kMarked) {
    marked_before[table] = marked(table);
    // Without a marked row in each table a purge that did nothing would pass.
    ASSERT_GE(marked_before[table], 1) << table;
  }
  // At least one account must be unmarked, or a purge that emptied the whole table would look
  // right.
  ASSERT_GT(accounts, marked_before["Accounts"]);
  // The field ok tells how the password box is closed, false being its Cancel. The messages listed
  // leave out the text of that box, which the loop checks separately.
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    bool ok;
    const char* typed;
    std::vector<TModalResult> answers;
    std::vector<std::string> messages;
    bool purged;
  };
  // The password is accepted in upper and lower case alike, and a cancelled box does nothing even
  // with the right text in it. Once the administrator has set a password, the built-in one is
  // refused. The case that purges is last, because it removes the rows the others count.
  const Case cases[] = {
      {"an empty answer", {}, true, "", {}, {}, false},
      {"a cancelled box", {}, false, "purge marked items", {}, {}, false},
      {"a wrong password", {}, true, "purge", {mrOk}, {kWrongPassword}, false},
      {"No to the question", {}, true, "PURGE MARKED ITEMS", {mrNo}, {kPurgeQuestion}, false},
      {"the built-in one after the administrator changed it",
       {{"PurgePassword", "Sweep It"}},
       true,
       "purge marked items",
       {mrOk},
       {kWrongPassword},
       false},
      {"the password in lower case, Yes",
       {},
       true,
       "purge marked items",
       {mrYes, mrOk},
       {kPurgeQuestion, "All deleted records have now been removed"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case stored; otherwise "Sweep It" would still be in force in the
    // last case, where the built-in password must work.
    SettingsStore::ForPath(settings_path_)->DeleteValue("StartupOptions", "PurgePassword");
    for (const auto& [name, value] : c.settings) SetSetting("StartupOptions", name, value);
    driver_->ClearPrompts();
    driver_->AnswerInput(c.ok, c.typed);
    for (TModalResult answer : c.answers) driver_->AnswerMessage(answer);
    Show([](TfrmPreferences& d) {
      d.PageControl1->setCurrentWidget(d.tsHouseKeeping);
      d.cmdDeleteAll->click();
      // Closing with Cancel is deliberate: the purge is carried out by its own button, so the rows
      // must be gone although the dialog was not left with OK.
      d.Button2->click();
    });
    ASSERT_FALSE(driver_->Prompts().empty());
    // The first prompt is the dialog itself, so the password box is at index 1.
    EXPECT_TRUE(driver_->Prompts()[1].password) << "the password is typed masked";
    EXPECT_EQ(driver_->Prompts()[1].text, "Please type in the password");
    EXPECT_EQ(Messages().size(), c.messages.size() + 1);
    std::vector<std::string> messages = Messages();
    // Messages also returns the text of the password box, always the first here. It is dropped so
    // that the rest can be compared with the case's own list.
    messages.erase(messages.begin());
    EXPECT_EQ(messages, c.messages);
    for (const char* table : kMarked) {
      EXPECT_EQ(marked(table), c.purged ? 0 : marked_before[table]) << table;
    }
    // The rows that were not marked stay.
    EXPECT_EQ(Count("Select Count(*) From Accounts"),
              c.purged ? accounts - marked_before["Accounts"] : accounts);
  }
  (void)dm;
}

TEST_F(PreferencesTest, AccountHistoryTabOrder) {
  Start(true);
  const std::string path = Root() + "AHTabOrder.txt";
  // Makes sure that no order file exists; removing a file that isn't there is not an error.
  std::filesystem::remove(path);
  // Without the file the default order shows; dragging "Campaigns" onto "Activity Log" puts it
  // first and writes the file at once, also when the dialog is then cancelled.
  Show([](TfrmPreferences& d) {
    d.PageControl1->setCurrentWidget(d.tsAccountHistory);
    EXPECT_EQ(Items(d.lstAccountHistory), DefaultHistoryTabOrder());
    // The dragged item is the current row, and the drop gets only the target row, so the row must
    // be selected before the drop handler is called.
    d.lstAccountHistory->setCurrentRow(5);
    ASSERT_EQ(d.lstAccountHistory->currentItem()->text(), "Campaigns");
    EXPECT_TRUE(d.lstAccountHistoryDragOver());
    d.lstAccountHistoryDragDrop(0);
    d.Button2->click();
  });
  // The same move on a plain list: "Campaigns" is taken out at index 5 and put in at the front,
  // which pushes the others down by one.
  std::vector<std::string> expected = DefaultHistoryTabOrder();
  expected.erase(expected.begin() + 5);
  expected.insert(expected.begin(), "Campaigns");
  std::string text;
  for (const std::string& name : expected) text += name + "\n";
  EXPECT_EQ(FileText("AHTabOrder.txt"), text);

  // The file's lines are what shows; a drop below the last item puts the name at the end.
  std::ofstream(path) << "Quotes\r\nActivity Log\r\nProjects\r\n";
  // The stream that wrote the file was a temporary, closed at the end of its statement, so the
  // lines are on disk before the dialog reads them. They end in \r\n here, but the names must show
  // without the \r, and the file is written back with \n alone.
  Show([](TfrmPreferences& d) {
    d.PageControl1->setCurrentWidget(d.tsAccountHistory);
    EXPECT_EQ(Items(d.lstAccountHistory),
              (std::vector<std::string>{"Quotes", "Activity Log", "Projects"}));
    d.lstAccountHistory->setCurrentRow(0);
    // -1 stands for a drop on no item.
    d.lstAccountHistoryDragDrop(-1);
    EXPECT_EQ(Items(d.lstAccountHistory),
              (std::vector<std::string>{"Activity Log", "Projects", "Quotes"}));
    d.lstAccountHistory->setCurrentRow(2);
    // The dropped name takes the place of the target row: "Quotes" goes from row 2 to row 1 and
    // "Projects" moves down behind it.
    d.lstAccountHistoryDragDrop(1);
    d.Button2->click();
  });
  EXPECT_EQ(FileText("AHTabOrder.txt"), "Activity Log\nQuotes\nProjects\n");
}

TEST_F(PreferencesTest, TheEMailPageKeepsTheAccountAndItsTestConnectsWithoutShowingAPassword) {
  Start(true);
  constexpr char kUser[] = "sales@dorvik.example";
  constexpr char kPassword[] = "Lantern-Pw-7731";
  // Within this test the name hides the message text of the same name at the top of the file; here
  // it is a password that the servers refuse.
  constexpr char kWrongPassword[] = "Wrong-Pw-4409";
  // Both servers listen on this machine and give their port through Port(). They are declared
  // outside the callback because their records are still read after the dialog has closed.
  testing::LoopbackSmtpServer smtp(kUser, kPassword);
  testing::LoopbackImapServer imap(kUser, kPassword);
  driver_->ClearPrompts();
  std::vector<std::string> tests;
  std::vector<TMsgIcon> icons;
  TModalResult result = Show([&](TfrmPreferences& d) {
    d.PageControl1->setCurrentWidget(d.tsEMailAccount);
    EXPECT_EQ(d.PageControl1->tabText(d.PageControl1->currentIndex()), "E-mail");
    EXPECT_EQ(d.txtSmtpPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.txtImapPassword->echoMode(), QLineEdit::Password);
    d.txtSmtpServer->setText("127.0.0.1");
    d.txtSmtpPort->setText(QString::number(smtp.Port()));
    d.cboSmtpTLS->setCurrentText("None");
    d.txtSmtpUser->setText(kUser);
    d.txtSmtpPassword->setText(kPassword);
    d.txtSenderAddress->setText(kUser);
    d.txtSenderName->setText("Anna Berg");
    d.txtImapServer->setText("127.0.0.1");
    d.txtImapPort->setText(QString::number(imap.Port()));
    d.cboImapTLS->setCurrentText("None");
    d.txtImapUser->setText(kUser);
    d.txtImapPassword->setText(kPassword);
    d.txtContactsFolder->setText(QString::fromStdString(Root() + "Contacts"));
    // Tested as the page says, before anything is kept: both servers take the login.
    d.cmdTestEMail->click();
    EXPECT_EQ(smtp.Logins(), 1);
    EXPECT_EQ(imap.Logins(), 1);
    EXPECT_TRUE(smtp.Messages().empty()) << "a test sends nothing";
    // A refused login: each part says it failed and why, with no password in the text.
    d.txtSmtpPassword->setText(kWrongPassword);
    d.txtImapPassword->setText(kWrongPassword);
    d.cmdTestEMail->click();
    // A part without a server says so.
    d.txtImapServer->clear();
    d.txtInboxFolder->setText(QString::fromStdString(Root() + "NoMaildir"));
    d.cmdTestEMail->click();
    d.txtImapServer->setText("127.0.0.1");
    d.txtSmtpPassword->setText(kPassword);
    d.txtImapPassword->setText(kPassword);
    // Copied before OK is pressed, so that the list holds just the results of the three tests. The
    // icons are picked with the same filter, so that both lists match by index.
    tests = Messages();
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind != ScriptedUiDriver::Kind::Modal) icons.push_back(prompt.icon);
    }
    d.Button1->click();
  });
  EXPECT_EQ(result, mrOk);
  ASSERT_EQ(tests.size(), 3u);
  const std::string where = "127.0.0.1:" + std::to_string(smtp.Port()) + " as " + kUser;
  EXPECT_EQ(tests[0], "Sending: connected to " + where + ".\rInbox: connected to 127.0.0.1:" +
                          std::to_string(imap.Port()) + " as " + kUser + ", folder INBOX.");
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[0], TMsgIcon::Information);
  // rfind with start position 0 matches only at the very beginning, so the message must open with
  // these words. The reason that follows is not fixed by the test.
  EXPECT_EQ(tests[1].rfind("Sending failed: ", 0), 0u) << tests[1];
  EXPECT_NE(tests[1].find("\rInbox failed: "), std::string::npos) << tests[1];
  EXPECT_EQ(icons[1], TMsgIcon::Warning);
  EXPECT_NE(
      tests[2].find("Inbox failed: the Maildir folder " + Root() + "NoMaildir does not exist"),
      std::string::npos)
      << tests[2];

  // Kept in the settings the mail layer reads.
  const office::TSmtpAccount sending = office::ReadSmtpAccount();
  EXPECT_EQ(sending.Server.Host, "127.0.0.1");
  EXPECT_EQ(sending.Server.Port, smtp.Port());
  EXPECT_EQ(sending.Server.Tls, office::TTlsMode::kNone);
  EXPECT_EQ(sending.Server.User, kUser);
  EXPECT_EQ(sending.Server.Password, kPassword);
  EXPECT_EQ(sending.SenderName, "Anna Berg");
  const office::TImapAccount reading = office::ReadImapAccount();
  EXPECT_EQ(reading.Server.Port, imap.Port());
  EXPECT_EQ(reading.Server.Password, kPassword);
  EXPECT_EQ(Setting("EMailClient", "ContactsFolder"), Root() + "Contacts");
  EXPECT_EQ(Setting("EMailClient", "ImapFolder"), "");

  // Neither password ever reached a message, the exception log or the servers' records.
  for (const auto& prompt : driver_->Prompts()) {
    for (const char* secret : {kPassword, kWrongPassword}) {
      EXPECT_EQ(prompt.text.find(secret), std::string::npos) << prompt.text;
    }
  }
  const std::string log = FileText("Except.txt");
  for (const char* secret : {kPassword, kWrongPassword}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const std::string& command : smtp.Commands())
      EXPECT_EQ(command.find(secret), std::string::npos);
    for (const std::string& command : imap.Commands())
      EXPECT_EQ(command.find(secret), std::string::npos);
  }

  // The next showing reads them back, the password again masked.
  Show([&](TfrmPreferences& d) {
    EXPECT_EQ(d.txtSmtpServer->text(), "127.0.0.1");
    EXPECT_EQ(d.cboSmtpTLS->currentText(), "None");
    EXPECT_EQ(d.txtImapUser->text(), kUser);
    EXPECT_EQ(d.txtSmtpPassword->echoMode(), QLineEdit::Password);
    d.Button2->click();
  });
}

TEST_F(PreferencesTest, TheMainWindowOpensItAndEveryPageIsDrawn) {
  Start(true);
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  driver_->ClearPrompts();
  std::vector<std::string> pages;
  // The callback is set directly and not through Show, because here the main window creates the
  // dialog itself.
  driver_->OnModal([&pages](TForm& form) {
    auto& d = dynamic_cast<TfrmPreferences&>(form);
    for (int i = 0; i < d.PageControl1->count(); ++i) {
      d.PageControl1->setCurrentIndex(i);
      // Changing the page only asks for a repaint; the waiting messages have to be handled before
      // the picture is taken.
      TApplication::ProcessMessages();
      const std::string name = d.PageControl1->widget(i)->objectName().toStdString();
      pages.push_back(d.PageControl1->tabText(i).toStdString());
      EXPECT_TRUE(SaveScreenshot(d, "preferences-" + name));
    }
    d.Button2->click();
  });
  // Execute returns once the dialog has been closed, so the page names are complete when they are
  // compared below.
  window.actShowPreferences->Execute();
  EXPECT_EQ(pages, (std::vector<std::string>{"Start-Up Options", "Quotations", "Connection Options",
                                             "Personal Version", "House Keeping", "Account History",
                                             "EMail Settings", "E-mail"}));
}

}  // namespace
}  // namespace dorvik
