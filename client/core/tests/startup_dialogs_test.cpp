// The start-up and connection dialogs: captions, texts, validation and the settings they write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>

#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_password_prompt.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connecting.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_custom_password.h"
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/data/dialogs/frm_ip_address_setup.h"
#include "client/core/data/dialogs/frm_re_synchronise.h"
#include "client/core/data/dialogs/frm_sending_updates.h"
#include "client/core/data/dialogs/frm_short_message.h"
#include "client/core/data/dialogs/frm_splash_dorvik_tessel.h"
#include "client/core/testing/startup_fixture.h"
#include "relay/client_socket.h"
#include "relay/server_socket.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// Runs the dialogs as a user would: a test builds a dialog, queues a handler with OnModal and
// calls ShowModal, which hands the open form to the handler to fill in and click. The outcome is
// read from the modal result, the dialog's public fields, the prompts the driver recorded and the
// settings file. A modal run leaves a prompt entry of its own, so in a fresh list the first
// message raised inside a dialog has index 1. Prompts and settings outlast a run, so loops that
// depend on them clear them for each row.
class StartUpDialogs : public StartUpTest {};

TEST_F(StartUpDialogs, ConnectionScreenNeedsAChoice) {
  // A row sets the radio buttons through act, presses OK, and states the modal result, the
  // reported choice and the number of warnings. With nothing selected, OK gives 1 warning and no
  // result, and the choice stays empty.
  struct Case {
    const char* name;
    std::function<void(TfrmConnectionScreen&)> act;
    TModalResult result;
    std::string choice;
    int messages;
  };
  const Case cases[] = {
      {"offline", [](TfrmConnectionScreen& f) { f.rdoBriefcase->setChecked(true); }, mrOk,
       "Offline", 0},
      {"online", [](TfrmConnectionScreen& f) { f.rdoUpdateMode->setChecked(true); }, mrOk, "Online",
       0},
      {"neither, then cancel", [](TfrmConnectionScreen&) {}, mrCancel, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    TfrmConnectionScreen screen;
    EXPECT_EQ(screen.Caption(), "Connection Screen");
    EXPECT_EQ(screen.rdoBriefcase->text(), "Work Offline");
    EXPECT_EQ(screen.rdoUpdateMode->text(), "Work Online");
    // Neither option may be preselected; otherwise the third row could not reach the refusal.
    EXPECT_FALSE(screen.rdoBriefcase->isChecked() || screen.rdoUpdateMode->isChecked());
    EXPECT_TRUE(screen.cmdOk->isDefault());
    driver_->OnModal([&](TForm& form) {
      auto& f = dynamic_cast<TfrmConnectionScreen&>(form);
      c.act(f);
      f.cmdOk->click();
      // A refused OK leaves the result at mrNone and the form open, so Cancel has to end it. In
      // the first two rows OK has already set mrOk and this line does nothing.
      if (f.ModalResult() == mrNone) f.cmdCancel->click();
    });
    EXPECT_EQ(screen.ShowModal(), c.result);
    EXPECT_EQ(screen.ConnectionChoice, c.choice);
    int messages = 0;
    // The list also holds the entry for the screen itself, so warnings are counted by kind and not
    // by list size.
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind == Kind::ShowMessage) {
        EXPECT_EQ(prompt.text, "Please Select a Connection option");
        ++messages;
      }
    }
    EXPECT_EQ(messages, c.messages);
  }
}

// Presses Button1 once per row. A refused row breaks a single rule, so its message shows which
// check stopped it: 90x0 can fail only as a port, because both addresses are filled and no time
// difference is asked for.
TEST_F(StartUpDialogs, IpAddressSetupChecksInOrderAndWritesTheSettings) {
  struct Case {
    const char* name;
    std::string address, port, local;
    bool difference;
    int unit;  // index into "-", "+"; -1 none
    // The rows show 2 accepted and both 0 and 24 refused.
    int hours;
    std::string message;  // the plain message, empty when none
    // In this table a row either closes and writes or does neither. Staying open and still writing
    // is the case of the missing local address, which has its own test below.
    bool closes;
    bool writes;
  };
  const Case cases[] = {
      {"no server address", "", "9000", "10.0.0.5", false, -1, 0,
       "You need to put a value for the IPAddress", false, false},
      {"port not a number", "192.0.2.7", "90x0", "10.0.0.5", false, -1, 0,
       "Your port number needs to be a valid number", false, false},
      {"difference without unit", "192.0.2.7", "9000", "10.0.0.5", true, -1, 2,
       "You must select the Time Difference Units", false, false},
      {"difference of 0 hours", "192.0.2.7", "9000", "10.0.0.5", true, 1, 0,
       "You must select a valid Time Difference in Hours", false, false},
      {"difference of 24 hours", "192.0.2.7", "9000", "10.0.0.5", true, 1, 24,
       "You must select a valid Time Difference in Hours", false, false},
      {"all good", "192.0.2.7", "9100", "10.0.0.5", true, 1, 2, "", true, true},
      {"no difference", "server.example", "9000", "10.0.0.5", false, -1, 0, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    // Drops what the preceding row stored. The "all good" row writes a TimeDiffUnit of "+", and
    // the "no difference" row after it expects that setting to be absent.
    std::filesystem::remove(settings_path_);
    TfrmIPAddressSetup setup;
    EXPECT_EQ(setup.Caption(), "IPAddress and Port Setup");
    EXPECT_EQ(setup.txtPort->text(), "9000");
    EXPECT_TRUE(setup.txtIPAddress->text().isEmpty());
    // The unit and hours controls start disabled and must follow the check box, which the two
    // comparisons after setChecked confirm for both states.
    EXPECT_FALSE(setup.cboDiffUnits->isEnabled());
    EXPECT_FALSE(setup.spDiffHours->isEnabled());
    setup.txtIPAddress->setText(QString::fromStdString(c.address));
    setup.txtPort->setText(QString::fromStdString(c.port));
    setup.txtLocalIPAddress->setText(QString::fromStdString(c.local));
    setup.chkEnableTimeDiff->setChecked(c.difference);
    EXPECT_EQ(setup.cboDiffUnits->isEnabled(), c.difference);
    EXPECT_EQ(setup.spDiffHours->isEnabled(), c.difference);
    // Index -1 clears the selection of a combo box, which is how the "difference without unit" row
    // leaves the unit open.
    setup.cboDiffUnits->setCurrentIndex(c.unit);
    setup.spDiffHours->setValue(c.hours);
    driver_->OnModal([](TForm& form) { dynamic_cast<TfrmIPAddressSetup&>(form).Button1->click(); });
    TModalResult result = setup.ShowModal();
    // After a refusal the handler returns with the window still open, and it is then closed from
    // outside. The mrCancel stands for that close, not for anything Button1 does.
    EXPECT_EQ(result, c.closes ? mrOk : mrCancel);
    if (c.message.empty()) {
      // The single entry is the setup window itself; a message would have been a second one.
      EXPECT_TRUE(driver_->Prompts().size() == 1) << "no message";
    } else {
      // An assertion and not an expectation, because the next lines read index 1 and must not run
      // on a shorter list.
      ASSERT_GE(driver_->Prompts().size(), 2u);
      EXPECT_EQ(driver_->Prompts()[1].kind, Kind::ShowMessage);
      EXPECT_EQ(driver_->Prompts()[1].text, c.message);
    }
    if (c.writes) {
      EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), c.address);
      EXPECT_EQ(Setting("ConnectionSettings", "PortNo"), c.port);
      EXPECT_EQ(Setting("ConnectionSettings", "LocalIPAddress"), c.local);
      // Only the "all good" row gets here with a difference. Its unit index 1 selects "+", so the
      // sign can be written out instead of being derived from the row.
      if (c.difference) {
        EXPECT_EQ(Setting("RunningOptions", "TimeDiffUnit"), "+");
        EXPECT_EQ(Setting("RunningOptions", "TimeDiffHours"), std::to_string(c.hours));
      } else {
        EXPECT_FALSE(Setting("RunningOptions", "TimeDiffUnit").has_value());
      }
    } else {
      // A refused row must leave the address unstored, so the checks have to run before this value
      // is written.
      EXPECT_FALSE(Setting("ConnectionSettings", "IPAddress").has_value());
    }
  }
}

// The local address is left as the constructor sets it. Unlike the refusals above, this case
// stores the server address and port, then keeps the window open behind a message box, so the
// modal result alone does not tell whether anything was saved.
TEST_F(StartUpDialogs, IpAddressSetupWithoutLocalAddressWarnsStaysAndStillWrites) {
  TfrmIPAddressSetup setup;
  setup.txtIPAddress->setText("192.0.2.7");
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmIPAddressSetup&>(form).Button1->click(); });
  EXPECT_EQ(setup.ShowModal(), mrCancel) << "the window stayed open until it was closed";
  // One entry for the window and one for the box: the warning must come up once, not once per
  // setting.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].kind, Kind::MessageBox);
  EXPECT_EQ(driver_->Prompts()[1].caption, "Dorvik");
  EXPECT_EQ(driver_->Prompts()[1].icon, TMsgIcon::Information);
  EXPECT_EQ(driver_->Prompts()[1].text,
            "The IP Address for this machine is invalid\rYou need to go to Preferences to put in "
            "your IP Address before changing any data");
  EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), "192.0.2.7");
  EXPECT_EQ(Setting("ConnectionSettings", "PortNo"), "9000");
  // The setting has to be absent, which is different from being stored as an empty string.
  EXPECT_FALSE(Setting("ConnectionSettings", "LocalIPAddress").has_value());
}

TEST_F(StartUpDialogs, IpAddressSetupForANewClientShowsTheAddressAlone) {
  SetSetting("ConnectionSettings", "PortNo", "7777");
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.9.9.9");
  // The presence of this file switches the window to its reduced form. It is created before the
  // form is built, so the form can find it at any stage.
  Touch("NEWCLIENT.INI");
  TfrmIPAddressSetup setup;
  // A Qt widget reports itself visible only while its window is shown. Without this call the loop
  // over the hidden controls would pass whatever the form did.
  setup.Show();
  TApplication::ProcessMessages();
  EXPECT_EQ(setup.Caption(), "Server IP Address");
  EXPECT_EQ(setup.height(), 166);
  EXPECT_EQ(setup.Label7->text(),
            "Please enter the IP Address which should have been sent to you via Email");
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           setup.txtPort, setup.txtLocalIPAddress, setup.Button3, setup.chkEnableTimeDiff,
           setup.cboDiffUnits, setup.spDiffHours, setup.imgNetwork, setup.Bevel1}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
  EXPECT_TRUE(setup.txtIPAddress->isVisible());
  EXPECT_TRUE(SaveScreenshot(setup, "frmIPAddressSetup-new-client"));
  // Ends the modeless showing before the same form is run as a modal one.
  setup.hide();
  setup.txtIPAddress->setText("198.51.100.1");
  // Only the server address was typed. The port and the local address are hidden from the user, so
  // the dialog has to supply both for OK to be accepted.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmIPAddressSetup&>(form).Button1->click(); });
  EXPECT_EQ(setup.ShowModal(), mrOk);
  EXPECT_EQ(Setting("ConnectionSettings", "PortNo"), "9000");
  EXPECT_EQ(Setting("ConnectionSettings", "LocalIPAddress"), "127.0.0.1");
  EXPECT_EQ(Setting("ConnectionSettings", "IPAddress"), "198.51.100.1");
}

TEST_F(StartUpDialogs, IpAddressSetupFindWarnsThenFillsTheAddress) {
  TfrmIPAddressSetup setup;
  // The click handler is called directly, with no modal run around it, so the warning is entry 0
  // here and not entry 1.
  setup.Button3Click();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik");
  EXPECT_EQ(driver_->Prompts()[0].text,
            "Before you try to retrieve this machines IP Address, you must make sure you are not "
            "connected to the internet\rIf you are connected to the internet you will get the "
            "incorrect IP Address, and synchronization may not work correctly");
  std::string address = setup.txtLocalIPAddress->text().toStdString();
  // The address depends on the machine running the test and may be empty. When there is one, only
  // its shape is checked: three dots, as in 10.0.0.5.
  if (!address.empty()) {
    EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << address;
  }
}

TEST_F(StartUpDialogs, PersonalUserNameClosesOnlyWithBothNames) {
  // The refusals are counted because a refused close does not end in mrCancel: ShowModal then
  // answers mrNone. The same rule guards both ways out, so a missing name can be refused twice in
  // one run.
  struct Case {
    const char* name;
    std::string first, surname;
    bool use_ok;  // else the window's close button
    TModalResult result;
    int refusals;
  };
  const Case cases[] = {
      {"ok with both", "Ada", "Lovelace", true, mrOk, 0},
      // OK is refused, and so is the close that follows when the user gives up.
      {"ok without surname", "Ada", "", true, mrNone, 2},
      {"close without first name", "", "Lovelace", false, mrNone, 1},
      {"close with both", "Ada", "Lovelace", false, mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    TfrmDorvikPersonalUsername dialog;
    EXPECT_EQ(dialog.Caption(), "User Name");
    EXPECT_EQ(dialog.lblExplanation->text(),
              "Please enter a user name. This name will be used as the default Dorvik name.");
    EXPECT_EQ(dialog.FindComponent<QPushButton>("Button1")->text(), "OK");
    driver_->OnModal([&](TForm& form) {
      auto& d = dynamic_cast<TfrmDorvikPersonalUsername&>(form);
      d.txtFirstName->setText(QString::fromStdString(c.first));
      d.txtSurname->setText(QString::fromStdString(c.surname));
      // When the row does not use OK, the handler returns with the form open, and the close that
      // follows plays the part of the window's close button.
      if (c.use_ok) d.Button1->click();
    });
    EXPECT_EQ(dialog.ShowModal(), c.result);
    int refusals = 0;
    for (const auto& prompt : driver_->Prompts()) {
      // Skips the entry the dialog itself leaves in the list.
      if (prompt.kind != Kind::MessageBox) continue;
      EXPECT_EQ(prompt.text, "The User must have both a First Name and a Surname");
      EXPECT_EQ(prompt.caption, "Dorvik");
      ++refusals;
    }
    EXPECT_EQ(refusals, c.refusals);
  }
}

TEST_F(StartUpDialogs, LoginDialogMasksThePasswordAndEnterMovesToOk) {
  TfrmCustomPassword login;
  EXPECT_EQ(login.Caption(), "Login Dialog");
  EXPECT_EQ(login.lblPleaseLogin->text(), "Please Login");
  EXPECT_EQ(login.lblUsername->text(), "User Name");
  EXPECT_EQ(login.lblPassword->text(), "Password");
  EXPECT_EQ(login.txtPassword->echoMode(), QLineEdit::Password);
  // The form has to be shown and its events processed before setFocus, since a widget in a hidden
  // window does not take the keyboard focus.
  login.Show();
  TApplication::ProcessMessages();
  login.txtPassword->setFocus();
  // The key is passed by reference. Setting it to 0 marks it as consumed, so Enter moves the focus
  // on and is not handled again as a character.
  char key = '\r';
  login.txtPasswordKeyPress(key);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(login.cmdOK->hasFocus() || QApplication::focusWidget() == login.cmdOK);
  EXPECT_TRUE(SaveScreenshot(login, "frmCustomPassword"));
  login.hide();

  driver_->OnModal([](TForm& form) {
    auto& f = dynamic_cast<TfrmCustomPassword&>(form);
    f.txtUsername->setText("alice");
    f.txtPassword->setText("s3cret");
    f.cmdOK->click();
  });
  EXPECT_EQ(login.ShowModal(), mrOk);
  EXPECT_EQ(login.UserName(), "alice");
  EXPECT_EQ(login.Password(), "s3cret");
  // The same form runs a second time. Its result has to start afresh, or the mrOk of the first run
  // would show up here in place of mrCancel.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmCustomPassword&>(form).cmdCancel->click(); });
  EXPECT_EQ(login.ShowModal(), mrCancel);
}

// The dates are fixed, so the test relies on the fixture's clock standing at 14 March 2026. The
// date picker starts there and 13 March is the nearest day that counts as past.
TEST_F(StartUpDialogs, ReSynchroniseNeedsADateInThePast) {
  TfrmReSynchronise dialog;
  EXPECT_EQ(dialog.Caption(), "Resynchronise Tables");
  EXPECT_EQ(TfrmReSynchronise::HelpContext, 1070);
  // The count is asserted first because item(35) is the last of 36 entries and would be null in a
  // shorter list.
  ASSERT_EQ(dialog.lstTables->count(), 36);
  EXPECT_EQ(dialog.lstTables->item(0)->text(), "Accounts");
  EXPECT_EQ(dialog.lstTables->item(35)->text(), "ContactDocs");
  // The list is disabled and the select-all box hidden, so the user cannot narrow the selection;
  // this is why ChosenTables must equal the full list in the end.
  EXPECT_FALSE(dialog.lstTables->isEnabled());
  // The dialog is not shown yet, so isVisible would be false for any child. Asking relative to the
  // dialog tells whether the box itself was hidden.
  EXPECT_FALSE(dialog.FindComponent<QCheckBox>("chkSelectAll")->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.dtpStartDate->date(), QDate(2026, 3, 14)) << "starts on today";

  driver_->OnModal([](TForm& form) {
    auto& d = dynamic_cast<TfrmReSynchronise&>(form);
    d.Button1->click();  // today: refused
    d.dtpStartDate->setDate(QDate(2026, 3, 13));
    d.Button1->click();
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // The dialog and one refusal. The second click, made with yesterday's date, must add nothing.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text,
            "You must select a Date in the past to perform a Resynchronisation");
  EXPECT_EQ(driver_->Prompts()[1].caption, "Dorvik");
  EXPECT_EQ(dialog.StartDate, EncodeDate(2026, 3, 13));
  EXPECT_EQ(dialog.ChosenTables, TfrmReSynchronise::Tables());
  EXPECT_EQ(dialog.ChosenTables.size(), 36u);
}

TEST_F(StartUpDialogs, NoticesCarryTheirTexts) {
  TfrmConnecting connecting;
  EXPECT_EQ(connecting.Caption(), "Connecting...");
  EXPECT_EQ(connecting.Marquee->Text(), "Attemping to connect to server...");
  EXPECT_TRUE(connecting.Marquee->Active()) << "scrolls from creation";
  connecting.Show();
  // The timer is ticked by hand, so the text moves on for the screenshot without real time
  // passing.
  for (int i = 0; i < 10; ++i) connecting.Marquee->Timer().Tick();
  EXPECT_TRUE(SaveScreenshot(connecting, "frmConnecting"));
  connecting.StopAndHide();
  EXPECT_FALSE(connecting.Marquee->Active());
  EXPECT_FALSE(connecting.isVisible());

  TfrmShortMessage message;
  EXPECT_EQ(message.Caption(), "Message From Administrator");
  message.AddLine("Server restarts at noon");
  message.AddLine("Please save your work");
  EXPECT_EQ(message.Memo1->toPlainText(), "Server restarts at noon\nPlease save your work");
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmShortMessage&>(form).Button1->click(); });
  EXPECT_EQ(message.ShowModal(), mrCancel) << "its OK button has the modal result Cancel";

  TfrmSendingUpdates sending;
  EXPECT_EQ(sending.Caption(), "Sending Updates");
  EXPECT_EQ(sending.lblSending->text(), "Sending Updates...");

  TfrmSplashDorvikTessel splash;
  EXPECT_TRUE(splash.Caption().empty());
  EXPECT_EQ(splash.BorderStyle(), TFormBorderStyle::bsNone);
  // A null pixmap would mean that no image was put on the splash form.
  EXPECT_FALSE(splash.imgSplash->pixmap().isNull());
}

// PasswordBox returns the typed text after Cancel as well as after OK, so a caller cannot tell
// from the result which button was pressed.
TEST_F(StartUpDialogs, PasswordPromptAnswersTheTextInTheBoxEitherWay) {
  for (bool ok : {true, false}) {
    driver_->OnModal([ok](TForm& form) {
      auto& p = dynamic_cast<TdlgPasswordPrompt&>(form);
      EXPECT_EQ(p.txtPassword->echoMode(), QLineEdit::Password);
      p.txtPassword->setText("typed");
      (ok ? p.cmdOK : p.cmdCancel)->click();
    });
    EXPECT_EQ(PasswordBox("Dorvik Logon", "Please Enter Your Password"), "typed");
  }
  // The list is not cleared between the two rounds, so it holds one entry per box.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik Logon");
}

// Runs a real client against a real server on the loopback address. The socket asks for the login
// dialog, the dialog starts with the socket's user name, and what is typed there must arrive in
// the server's OnClientLogin.
TEST_F(StartUpDialogs, RelayLoginDialogHandsTheCredentialsToTheSocket) {
  // This sets a default shared by the client sockets, so the test puts it back to null at the end.
  InstallRelayLoginDialog();
  TRelayServerSocket server;
  // Port 0 lets the system choose a free port; the client then learns the number from
  // ListeningPort.
  server.Port = 0;
  server.BindAddress = "127.0.0.1";
  std::vector<std::string> logins;
  server.OnClientLogin = [&](TRelayServerSocket&, const std::string& user,
                             const std::string& password, const std::string&, bool& verified) {
    // Recorded before the verdict, so even a rejected login would be counted.
    logins.push_back(user);
    verified = user == "ALICE" && password == "pw";
  };
  server.Open();
  struct Case {
    const char* name;
    bool ok;
    bool active;
  };
  for (const Case& c : {Case{"ok", true, true}, Case{"cancel", false, false}}) {
    SCOPED_TRACE(c.name);
    logins.clear();
    bool asked = false;
    // Captures this round's asked flag by reference, so the handler has to be queued anew in each
    // round.
    driver_->OnModal([&](TForm& form) {
      auto& d = dynamic_cast<TdlgRelayLogin&>(form);
      asked = true;
      EXPECT_EQ(d.Caption(), "Server Login");
      EXPECT_EQ(d.txtUserName->text(), "ALICE") << "starts with the socket's user";
      EXPECT_EQ(d.txtPassword->echoMode(), QLineEdit::Password);
      d.txtPassword->setText("pw");
      (c.ok ? d.cmdOK : d.cmdCancel)->click();
    });
    TRelayClientSocket socket;
    socket.Port = server.ListeningPort();
    socket.UserName = "ALICE";
    socket.LoginMode = lmLoginDialog;
    socket.Open();
    QDeadlineTimer deadline(10000);
    // With OK the loop waits for the dialog and then for the connection. After Cancel no
    // connection will come, so having been asked is enough.
    while (!asked || (c.ok && !socket.Active())) {
      ASSERT_FALSE(deadline.hasExpired());
      // Waits by processing events, not by sleeping, so that work queued for this thread can go
      // on. The deadline of 10 seconds turns a hang into a failure.
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_EQ(socket.Active(), c.active);
    EXPECT_EQ(logins.size(), c.ok ? 1u : 0u) << "a cancelled dialog sends no login";
  }
  TRelayClientSocket::SetDefaultLoginDialog(nullptr);
}

TEST_F(StartUpDialogs, ButtonsCarryTheirDialogRoles) {
  struct Case {
    // A factory and not a form: the dialog is created when its row is reached and destroyed with
    // it, so rows share no state.
    std::function<std::unique_ptr<TForm>()> make;
    const char* button;
    // The default button answers Enter and the cancel button answers Escape. Both are independent
    // of the modal result: the short message's Button1 yields mrCancel without being the cancel
    // button.
    bool is_default, is_cancel;
    TModalResult result;
  };
  auto connection = [] { return std::make_unique<TfrmConnectionScreen>(); };
  auto setup = [] { return std::make_unique<TfrmIPAddressSetup>(); };
  auto login = [] { return std::make_unique<TfrmCustomPassword>(); };
  auto resync = [] { return std::make_unique<TfrmReSynchronise>(); };
  const Case cases[] = {
      {connection, "cmdOk", true, false, mrOk},
      {connection, "cmdCancel", false, true, mrCancel},
      {setup, "Button1", true, false, mrOk},
      {setup, "Button2", false, true, mrCancel},
      {[] { return std::make_unique<TfrmDorvikPersonalUsername>(); }, "Button1", true, false, mrOk},
      {login, "cmdOK", false, false, mrOk},
      {login, "cmdCancel", false, true, mrCancel},
      {[] { return std::make_unique<TfrmShortMessage>(); }, "Button1", false, false, mrCancel},
      {resync, "Button1", false, false, mrOk},
      {resync, "Button2", false, true, mrCancel},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TForm> form = c.make();
    SCOPED_TRACE(form->Name() + "." + c.button);
    auto* button = form->FindComponent<TButton>(c.button);
    // Stops at a button name the form does not have, before the pointer is used.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Default(), c.is_default);
    EXPECT_EQ(button->Cancel(), c.is_cancel);
    EXPECT_EQ(button->ModalResult(), c.result);
  }
  // Escape on the connection screen cancels it; Enter with a choice made closes it with OK.
  for (bool enter : {false, true}) {
    TfrmConnectionScreen screen;
    driver_->OnModal([enter](TForm& form) {
      auto& f = dynamic_cast<TfrmConnectionScreen&>(form);
      // Checked in both rounds: Enter needs a choice to be accepted, and Escape has to discard
      // one.
      f.rdoUpdateMode->setChecked(true);
      QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
      // The key goes to the radio button, not to OK or Cancel, so the form has to pass it on to
      // the right button. sendEvent delivers at once, so the event can live on the stack.
      QApplication::sendEvent(f.rdoUpdateMode, &press);
    });
    EXPECT_EQ(screen.ShowModal(), enter ? mrOk : mrCancel);
    // After Escape the choice is empty although the online option was checked, so the choice may
    // be taken over only when OK is accepted.
    EXPECT_EQ(screen.ConnectionChoice, enter ? "Online" : "");
  }
}

TEST_F(StartUpDialogs, DialogsRenderOffscreen) {
  struct Shot {
    const char* name;
    std::function<std::unique_ptr<TForm>()> make;
  };
  const Shot shots[] = {
      {"frmConnectionScreen", [] { return std::make_unique<TfrmConnectionScreen>(); }},
      {"frmIPAddressSetup", [] { return std::make_unique<TfrmIPAddressSetup>(); }},
      {"frmDorvikPersonalUsername", [] { return std::make_unique<TfrmDorvikPersonalUsername>(); }},
      {"frmReSynchronise", [] { return std::make_unique<TfrmReSynchronise>(); }},
      {"frmShortMessage",
       [] {
         // Given a line of text so that the picture shows the memo filled.
         auto f = std::make_unique<TfrmShortMessage>();
         f->AddLine("The server will restart at 12:00");
         return f;
       }},
      {"frmSendingUpdates", [] { return std::make_unique<TfrmSendingUpdates>(); }},
      {"frmSplashDorvikTessel", [] { return std::make_unique<TfrmSplashDorvikTessel>(); }},
      {"dlgRelayLogin", [] { return std::make_unique<TdlgRelayLogin>("ALICE"); }},
      {"dlgPasswordPrompt",
       [] {
         return std::make_unique<TdlgPasswordPrompt>("Dorvik Logon", "Please Enter Your Password");
       }},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    std::unique_ptr<TForm> form = shot.make();
    // Shown modelessly, so no driver handler is needed and the form stays up while it is captured.
    form->Show();
    TApplication::ProcessMessages();
    // Loose lower limits that catch a form collapsed to nothing without tying the test to an exact
    // layout.
    EXPECT_GT(form->width(), 100);
    EXPECT_GT(form->height(), 40);
    EXPECT_TRUE(SaveScreenshot(*form, shot.name));
  }
}

}  // namespace
}  // namespace dorvik
