// The e-mail windows over a real local server on a personal sample folder: composing and sending
// to a contact through the loopback SMTP server with the log it writes, the message viewer on
// stored and received messages, the attachment window, and the history detail views. Files are
// opened through the data module's seam, which records them; nothing starts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_activity_log.h"
#include "client/accounts/mail/email_dispatch.h"
#include "client/accounts/mail/email_registry.h"
#include "client/accounts/mail/frm_attachment.h"
#include "client/accounts/mail/frm_compose_email.h"
#include "client/accounts/mail/frm_email_cc_selection.h"
#include "client/accounts/mail/frm_email_client_selection.h"
#include "client/accounts/mail/frm_history_details.h"
#include "client/accounts/mail/frm_message.h"
#include "client/accounts/mail/frm_message2.h"
#include "client/accounts/tests/account_history_fixture.h"
#include "client/core/data/mail_imports.h"
#include "client/core/data/navigation.h"
#include "platform/office/mail_message.h"
#include "platform/office/mail_store.h"
#include "platform/office/tests/loopback_mail_server.h"
#include "platform/os/desktop_opener.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedUiDriver::Kind;

// One address plays three parts: the SMTP login, the envelope sender that the first test expects,
// and the recipient of the messages built for the viewer. Changing it keeps the tests consistent
// as long as all three go on using this constant.
constexpr char kUser[] = "ada@dorvik.example";
// Goes both to the loopback server and into the settings written by UseSmtp, so that the login of
// the two sides agrees.
constexpr char kPassword[] = "smtp-pass";

// Reads in binary mode so the bytes compare exactly with what was written. A file that cannot be
// opened gives an empty string, the same as an empty file, so a check is only telling when it
// expects some content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A TCP listener on loopback that counts who connects (the remote image must reach nobody).
class Listener {
 public:
  // Binds to port 0, which makes the system pick a free port, then asks the socket which one it
  // got. Nothing here accepts a connection: the system completes it into the queue of four, and
  // that is enough for Connected to see it.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    // Passed by address because getsockname reads it as the room available and writes back the
    // length used.
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    // The socket address holds the port in network byte order; Port must return it in host order
    // to be printed into a URL.
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }
  // Polls with a timeout of zero, so it answers at once: a listening socket is readable when a
  // connection waits to be accepted. It tells whether there was one, not how many, and says
  // nothing of a connection attempted later, so pending events must be processed before asking.
  bool Connected() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Adds to the account history fixture what the e-mail windows need: their registration, a
// recording opener in place of the desktop, and helpers for SMTP settings, files and contacts. The
// tests share one pattern: queue an answer with OnModal, clear the prompts, then make the call
// that shows the window, because a modal call does not return until its window is closed.
class EMailWindowsTest : public AccountHistoryTest {
 protected:
  // The base fixture is set up first, and the opener is made anew for each test, so Opened() holds
  // nothing from an earlier one.
  void SetUp() override {
    AccountHistoryTest::SetUp();
    RegisterEMailWindows();
    opener_ = std::make_unique<RecordedDocumentOpener>();
  }
  // Undoes SetUp in reverse: the recorder goes before the base fixture is taken down.
  void TearDown() override {
    opener_.reset();
    AccountHistoryTest::TearDown();
  }

  // Kept apart from creating the server, so that a test can have a server running while the
  // settings do not yet name it. It is also the way back after a test has blanked the server or
  // sender setting.
  void UseSmtp(const testing::LoopbackSmtpServer& server) {
    UseLoopbackSmtp(server.Port(), kUser, kPassword);
  }

  // Creates the folder when needed and replaces a file of the same name, as the rich-text cases do
  // with Rich.eml. The stream is a temporary, closed at the end of its statement, so the bytes are
  // on disk before the path is returned. Root() must end in a slash.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = Root() + "Files/" + name;
    fs::create_directories(Root() + "Files");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Two contacts of the sample data with addresses: the one written to and one for CC.
  std::vector<std::vector<std::string>> ContactsWithAddresses() {
    // The cells of a contact follow the select list: 0 is the contact number, 1 the address, 2 the
    // account number, 3 the account name and 4 the full name. The tests index them directly, so
    // the columns must not be reordered. The order by ContactNo also matters, since the log
    // queries sort the same way and are compared with contacts[0], then contacts[1].
    std::vector<std::vector<std::string>> contacts;
    for (const std::string& row :
         Rows("Select C.ContactNo, C.EMail, C.AccountNo, A.AccountName, C.FullName From Contacts "
              "C JOIN Accounts A On C.AccountNo = A.AccountNo Where C.EMail <> '' Order By "
              "C.ContactNo")) {
      std::vector<std::string> cells;
      std::stringstream in(row);
      // An empty cell between two bars is kept as an empty string, so the positions after it do
      // not shift: "7||3" gives "7", "" and "3".
      for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
      contacts.push_back(cells);
    }
    return contacts;
  }

  // The texts of the message boxes and plain messages shown, in order.
  std::vector<std::string> MessageTexts() const {
    // Both kinds come in one list in the order shown. Tests call ClearPrompts before an action so
    // that indexes and sizes count from that action.
    return driver_->Texts({Kind::MessageBox, Kind::ShowMessage});
  }

  // What went to the desktop (nothing starts).
  std::vector<std::string> Opened() const { return opener_->Opened(); }

  // Held by pointer so that SetUp and TearDown decide when the recording begins and ends.
  std::unique_ptr<RecordedDocumentOpener> opener_;
};

// Sends one message through the compose window with a CC contact and two files, then checks it in
// three places: the envelope and content at the server, the rows in EMailHistory and
// EMailAttachments, and the text shown to the user. The same steps are then repeated against a
// refusing server.
TEST_F(EMailWindowsTest, AComposedEMailIsSentToItsRecipientsAndLoggedOnce) {
  Start();
  testing::LoopbackSmtpServer server(kUser, kPassword);
  // The server has to exist first, because its port goes into the settings.
  UseSmtp(server);
  const auto contacts = ContactsWithAddresses();
  ASSERT_GE(contacts.size(), 2u);
  const std::vector<std::string>& to = contacts[0];
  const std::vector<std::string>& cc = contacts[1];
  const std::string quote = WriteFile("Quote 7.pdf", "%PDF-1.4 quote");
  const std::string terms = WriteFile("terms.txt", "Terms");
  // Aggregate initialisation, in another order than the cells: address, account number, account
  // name, contact number, full name.
  const TEMailContact contact{to[1], to[2], to[3], to[0], to[4]};

  // Queues the answer to the compose window and then opens it, returning whether the message was
  // sent. The handler runs inside SendEMailToContact, so what it captures by reference is still
  // alive then, and the picker's handler is in turn queued from within it, just before the button
  // that opens the picker.
  auto compose = [&](const std::string& subject) {
    driver_->OnModal([&, subject](TForm& form) {
      auto& window = dynamic_cast<TfrmComposeEMail&>(form);
      EXPECT_EQ(window.Caption(), "EMail Message - " + to[1]);
      // The CC picker: a search by surname, the CC contact added, OK.
      driver_->OnModal([&](TForm& picker_form) {
        auto& picker = dynamic_cast<TfrmEMailCCSelection&>(picker_form);
        // The search fills cdsLiveQuery, and Add takes the row the query stands on. That is why a
        // Locate comes before adding another contact.
        picker.cmdSearchClick();
        ASSERT_TRUE(dm_->cdsLiveQuery.Locate("EMail", Variant(cc[1]), 0));
        picker.cmdAddClick();
        // The same contact is added a second time on purpose: the CC text below must still hold
        // the address once.
        picker.cmdAddClick();
        ASSERT_TRUE(dm_->cdsLiveQuery.Locate("EMail", Variant(to[1]), 0));
        // The main recipient is put on the CC list too. The address must not appear in the CC
        // text, and the server must see it once, as the To address.
        picker.cmdAddClick();
        picker.cmdOK->click();
      });
      window.cmdDorvikCCClick();
      EXPECT_EQ(window.txtDorvikCCEntries->text().toStdString(), cc[1] + ";")
          << "the main recipient is never shown there";
      window.txtSubject->setText(QString::fromStdString(subject));
      window.memMessage->setPlainText(QStringLiteral("Dear customer,\nthe quote."));
      window.AddAttachment(quote);
      window.AddAttachment(terms);
      window.cmdSend->click();
    });
    // Clears what was shown before, such as the messages of an earlier call. The modal answer
    // queued above stays in place and is used by the next line.
    driver_->ClearPrompts();
    return SendEMailToContact(*dm_, accounts_, contact);
  };

  ASSERT_TRUE(compose("Your quote"));
  ASSERT_EQ(server.Messages().size(), 1u);
  // Copied out of the server's list, so the checks below do not depend on what the server receives
  // later.
  const testing::LoopbackSmtpServer::Envelope sent = server.Messages()[0];
  EXPECT_EQ(sent.from, kUser);
  EXPECT_EQ(sent.recipients, (std::vector<std::string>{to[1], cc[1]}))
      << "To, then the CC list (the main recipient's own CC entry goes once)";
  const office::TMailContent mail = office::ParseMessage(sent.data);
  EXPECT_EQ(mail.Subject, "Your quote");
  EXPECT_NE(mail.PlainText.find("the quote."), std::string::npos);
  ASSERT_EQ(mail.Attachments.size(), 2u);
  EXPECT_EQ(mail.Attachments[0].FileName, "terms.txt") << "added last, attached first";
  EXPECT_EQ(mail.Attachments[1].Data, "%PDF-1.4 quote");
  EXPECT_EQ(MessageTexts().back(), "Your EMail(s) have been sent to your outbox");

  // One row for the contact and one for the CC contact, each with its two files.
  const std::vector<std::string> rows = Rows(
      "Select ContactNo, Subject, Status, AccountNo From EMailHistory Where Subject = 'Your quote' "
      "Order By ContactNo");
  // The log has a row per contact, not per message: one message sent with one CC gives two rows.
  // Rows joins the columns with bars, which is why each expectation is one string.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], to[0] + "|Your quote|Outgoing|" + to[2]);
  EXPECT_EQ(rows[1], cc[0] + "|Your quote|Outgoing|" + cc[2]);
  // Each of the two history rows has its own attachment rows: 2 rows times 2 files makes 4.
  EXPECT_EQ(Rows("Select A.FileName, A.FilePath From EMailAttachments A JOIN EMailHistory H On "
                 "A.EMailID = H.EMailID Where H.Subject = 'Your quote' Order By A.FileName")
                .size(),
            4u);
  // FilePath holds the folder alone, without the file name and without a closing slash; the detail
  // view test stores its rows in the same form.
  EXPECT_EQ(Rows("Select FilePath From EMailAttachments Where FileName = 'terms.txt'")[0],
            Root() + "Files");

  // A refused send shows the server's reason and logs nothing.
  server.RefuseMessages(true);
  EXPECT_FALSE(compose("Refused quote"));
  const std::string refusal = MessageTexts().back();
  // rfind with position 0 can only match at the very start, so this asks whether the text begins
  // with the sentence. The server's reason follows after the carriage return.
  EXPECT_EQ(refusal.rfind("Your EMail could not be sent\r", 0), 0u) << refusal;
  // The server's reply code has to reach the user, not just the general sentence.
  EXPECT_NE(refusal.find("554"), std::string::npos);
  EXPECT_TRUE(Rows("Select EMailID From EMailHistory Where Subject = 'Refused quote'").empty());

  // No subject: the compose window says so and stays.
  TfrmComposeEMail window;
  driver_->ClearPrompts();
  // The window is never shown here, so SendClick is called directly. It returns false and gives
  // the missing subject as its single message.
  EXPECT_FALSE(window.SendClick());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You must put in a Subject for the EMail(s)"});
  const std::string search = TfrmEMailCCSelection::SearchStatement("smi");
  // Just the condition is compared, from "Where" on. The search is a prefix match in upper case,
  // so "smi" becomes 'SMI%', and contacts without an address are left out.
  EXPECT_EQ(search.substr(search.find("Where")), "Where Surname Like 'SMI%' And C.EMail <> ''");
}

// A send that fails, with no SMTP server set or with the server refusing, says why and leaves
// the compose window open with its subject, text and files, so that Send can be tried again.
TEST_F(EMailWindowsTest, AFailedSendKeepsTheComposeWindowOpenWithWhatWasTyped) {
  Start();
  testing::LoopbackSmtpServer server(kUser, kPassword);
  const auto contacts = ContactsWithAddresses();
  ASSERT_FALSE(contacts.empty());
  const std::vector<std::string>& to = contacts[0];
  const TEMailContact contact{to[1], to[2], to[3], to[0], to[4]};
  const std::string terms = WriteFile("terms.txt", "Terms");
  // The loopback server is already running, but with this setting blank the program has no server
  // to send through, which is the first failure.
  SetSetting("EMailClient", "SmtpServer", "");

  std::vector<std::string> failures;
  // One handler covers all three attempts, because the window stays open after a failure and no
  // second modal window appears. It ends with the successful Send, which closes the window.
  driver_->OnModal([&](TForm& form) {
    auto& window = dynamic_cast<TfrmComposeEMail&>(form);
    window.txtSubject->setText(QStringLiteral("Kept quote"));
    window.memMessage->setPlainText(QStringLiteral("Typed with care."));
    window.AddAttachment(terms);
    // What must hold after a failure: the window is visible, its fields and file are as typed, and
    // its result is still mrNone, the value that keeps a modal form open.
    auto kept = [&] {
      EXPECT_TRUE(window.isVisible());
      EXPECT_EQ(window.ModalResult(), mrNone);
      EXPECT_EQ(window.txtSubject->text().toStdString(), "Kept quote");
      EXPECT_EQ(window.memMessage->toPlainText().toStdString(), "Typed with care.");
      EXPECT_EQ(window.lstAttachments->count(), 1);
    };
    // Each failed Send says why while the window is still open: one message, kept in failures.
    auto send_failing = [&] {
      // The count taken before the click shows that this one attempt added exactly one message,
      // whatever was shown earlier.
      const std::size_t before = MessageTexts().size();
      window.cmdSend->click();
      kept();
      const std::vector<std::string> texts = MessageTexts();
      EXPECT_EQ(texts.size(), before + 1);
      // If no message came, an empty string is stored instead of an older text. The list still
      // gets one entry per attempt, and the check on the beginning of the text then fails for the
      // right attempt.
      failures.push_back(texts.size() > before ? texts.back() : std::string());
    };
    send_failing();  // no server set
    // The settings change while the window is open and the next Send must work with them, so they
    // have to be read at Send and not when the window was made.
    UseSmtp(server);
    server.RefuseMessages(true);
    send_failing();  // the server refuses
    EXPECT_TRUE(SaveScreenshot(window, "walk-04-compose-after-a-failed-send"));
    server.RefuseMessages(false);
    window.cmdSend->click();
    // The window now closes with mrOk, and that is what lets SendEMailToContact below return.
    EXPECT_EQ(window.ModalResult(), mrOk);
  });
  driver_->ClearPrompts();
  ASSERT_TRUE(SendEMailToContact(*dm_, accounts_, contact));
  ASSERT_EQ(failures.size(), 2u);
  for (const std::string& failure : failures) {
    EXPECT_EQ(failure.rfind("Your EMail could not be sent\r", 0), 0u) << failure;
  }
  // Three clicks, one message: what the server refused is not among its messages.
  ASSERT_EQ(server.Messages().size(), 1u);
  const office::TMailContent mail = office::ParseMessage(server.Messages()[0].data);
  EXPECT_EQ(mail.Subject, "Kept quote");
  EXPECT_NE(mail.PlainText.find("Typed with care."), std::string::npos);
  // The log agrees: the two failed attempts left no row behind.
  EXPECT_EQ(Rows("Select ContactNo From EMailHistory Where Subject = 'Kept quote'"),
            std::vector<std::string>{to[0]});
  EXPECT_EQ(MessageTexts().back(), "Your EMail(s) have been sent to your outbox");
}

// Covers the other compose window, TFrmMessage, which can save as well as send and accepts an
// address typed by hand. It checks who receives the message, who is logged, and that saving is not
// mistaken for sending.
TEST_F(EMailWindowsTest, TheComposerSendsItsRecipientsAndLogsItsCCContacts) {
  Start();
  testing::LoopbackSmtpServer server(kUser, kPassword);
  UseSmtp(server);
  // This folder is where the saved message is looked for at the end of the test.
  SetSetting("EMailClient", "InboxFolder", Root() + "Maildir");
  const auto contacts = ContactsWithAddresses();
  ASSERT_GE(contacts.size(), 2u);
  const TEMailContact contact{contacts[0][1], contacts[0][2], contacts[0][3], contacts[0][0],
                              contacts[0][4]};
  const std::string cc = contacts[1][1];
  const std::string file = WriteFile("plan.txt", "Plan");
  // Runs the query anew at each call, so the same lambda serves to check for no rows after saving
  // and for two rows after sending.
  auto logged = [this] {
    return Rows(
        "Select ContactNo From EMailHistory Where Subject = 'Composed' Order By "
        "ContactNo");
  };
  driver_->OnModal([&](TForm& form) {
    auto& composer = dynamic_cast<TFrmMessage&>(form);
    EXPECT_EQ(composer.Caption(), "New message To - " + contact.Address);
    // The CC picker's result, as its OK leaves it.
    dm_->cdsLiveQuery.Close();
    // The picker leaves two things behind: an open search in cdsLiveQuery and the chosen addresses
    // in EMailCCList. Both are set by hand, since no picker is shown in this test.
    dm_->cdsLiveQuery.SetSQL(TfrmEMailCCSelection::SearchStatement(""));
    dm_->cdsLiveQuery.Open();
    dm_->EMailCCList = {cc};
    // This address belongs to no contact used here. It is typed but not added to the recipients by
    // any further step, and must still be sent to.
    composer.EdtTo->setText(QStringLiteral("typed@elsewhere.example"));
    composer.EdtSubject->setText(QStringLiteral("Composed"));
    composer.MemoMsgText->setPlainText(QStringLiteral("Composed text"));
    composer.AddAttachment(file);
    // Saving alone logs nothing.
    composer.actSaveMessage->trigger();
    // Checked between the two actions, since after Send the rows would be there anyway.
    EXPECT_TRUE(logged().empty());
    composer.actSend->trigger();
  });
  driver_->ClearPrompts();
  ASSERT_TRUE(ComposeEMailToContact(*dm_, accounts_, contact));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(server.Messages()[0].recipients,
            (std::vector<std::string>{"typed@elsewhere.example", contact.Address, cc}))
      << "a typed address goes too, unchecked or not";
  const office::TMailContent sent = office::ParseMessage(server.Messages()[0].data);
  EXPECT_EQ(sent.Subject, "Composed");
  ASSERT_EQ(sent.Attachments.size(), 1u);
  EXPECT_EQ(sent.Attachments[0].Data, "Plan");
  // Three recipients but two rows: the typed address has no contact to be logged for.
  EXPECT_EQ(logged(), (std::vector<std::string>{contacts[0][0], contacts[1][0]}));
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{"The message is saved.",
                                      "The Email(s) have been sent to your outbox."}));
  // The folder holds the copy made by saving and nothing more, so sending added no second one.
  EXPECT_EQ(office::ReadInbox(Root() + "Maildir").size(), 1u);
}

// Takes the activity window as the starting point and follows its e-mail option down both ways,
// chosen by the EMailClientAsOutlook setting: the compose window or the composer. The steps build
// on each other, as the settings and the server's refusal stay in force until a later step changes
// them.
TEST_F(EMailWindowsTest, TheHubSendsByTheChosenWayAndLogsOnlyWhatTheServerTook) {
  Start();
  // The hub is created by its class name below, so its class has to be registered before.
  RegisterDocumentWindows();
  testing::LoopbackSmtpServer server(kUser, kPassword);
  UseSmtp(server);
  const auto contacts = ContactsWithAddresses();
  ASSERT_GE(contacts.size(), 2u);
  const std::vector<std::string>& to = contacts[0];
  const std::vector<std::string>& cc = contacts[1];
  dm_->Navigation().GotoAccount(to[2]);
  dm_->Navigation().OpenContactsOfAccount(to[2]);
  // Puts the contact dataset on the same contact that the hub is given through its properties.
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(to[0]), 0));
  const std::string terms = WriteFile("terms.txt", "Terms");
  auto logged = [this](const std::string& subject) {
    return Rows("Select ContactNo From EMailHistory Where Subject = '" + subject +
                "' Order By ContactNo");
  };
  // The hub as the contact window makes it, its e-mail option chosen and OK pressed; `then`
  // answers what follows.
  auto hub = [&](const std::function<void()>& then) {
    // The pointer owns the form until the lambda returns, so the window reference is valid
    // throughout the modal call, and the result is taken before the form is destroyed.
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmActivityLog", accounts_));
    auto& window = dynamic_cast<TfrmActivityLog&>(*form);
    window.rdoEMail->setVisible(true);
    window.setProperty("SourceModule", QStringLiteral("Contacts"));
    window.setProperty("AccountNo", QString::fromStdString(to[2]));
    window.setProperty("AccountName", QString::fromStdString(to[3]));
    window.setProperty("ContactNo", QString::fromStdString(to[0]));
    window.setProperty("ContactName", QString::fromStdString(to[4]));
    driver_->OnModal([&window](TForm&) {
      window.rdoEMail->click();
      window.cmdOK->click();
    });
    // Answers are used in the order they are queued. The hub's own handler is therefore queued
    // first, and then() adds those for the windows that follow it.
    then();
    driver_->ClearPrompts();
    return form->ShowModal();
  };
  // Queues an answer and opens nothing; the window comes up as a result of the hub's OK. It must
  // be called from within then(), after the hub's handler has been queued.
  auto compose = [&](const std::string& subject) {
    driver_->OnModal([&, subject](TForm& form) {
      auto& window = dynamic_cast<TfrmComposeEMail&>(form);
      driver_->OnModal([&](TForm& picker_form) {
        auto& picker = dynamic_cast<TfrmEMailCCSelection&>(picker_form);
        picker.cmdSearchClick();
        ASSERT_TRUE(dm_->cdsLiveQuery.Locate("EMail", Variant(cc[1]), 0));
        picker.cmdAddClick();
        picker.cmdOK->click();
      });
      window.cmdDorvikCCClick();
      window.txtSubject->setText(QString::fromStdString(subject));
      window.AddAttachment(terms);
      window.cmdSend->click();
    });
  };

  // The program is asked for once, then the default path sends to the contact and the CC.
  EXPECT_FALSE(Setting("StartupOptions", "EMailClientAsOutlook"));
  const std::string notes_of_contact =
      "Select Count(ActivityLogID) From ActivityLog Where ContactNo = '" + to[0] + "'";
  // Counted beforehand, because the sample data may already hold activities for this contact; the
  // check afterwards compares with this number instead of zero.
  const int notes_before = Count(notes_of_contact);
  EXPECT_EQ(hub([&] {
              // Two windows follow the hub the first time: the question about the e-mail program,
              // then the compose window. OK without a change keeps the other client, which is
              // stored as "0".
              driver_->OnModal([](TForm& form) {
                dynamic_cast<TfrmEMailClientSelection&>(form).cmdOK->click();
              });
              compose("From the hub");
            }),
            mrOk);
  EXPECT_EQ(Setting("StartupOptions", "EMailClientAsOutlook"), "0");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(server.Messages()[0].recipients, (std::vector<std::string>{to[1], cc[1]}));
  const office::TMailContent mail = office::ParseMessage(server.Messages()[0].data);
  ASSERT_EQ(mail.Attachments.size(), 1u);
  EXPECT_EQ(mail.Attachments[0].Data, "Terms");
  EXPECT_EQ(logged("From the hub"), (std::vector<std::string>{to[0], cc[0]}));
  // One file logged for each of the two contacts, the recipient and the CC.
  EXPECT_EQ(Count("Select Count(A.AttachmentID) From EMailAttachments A JOIN EMailHistory H On "
                  "A.EMailID = H.EMailID Where H.Subject = 'From the hub'"),
            2);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Your EMail(s) have been sent to your outbox"});
  EXPECT_EQ(Count(notes_of_contact), notes_before)
      << "choosing the e-mail dropped the activity row";

  // A refused send: its reason, and no row.
  server.RefuseMessages(true);
  // Just the compose window is answered this time. The choice was stored by the first run, so the
  // question must not come again.
  hub([&] { compose("Refused from the hub"); });
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind("Your EMail could not be sent\r", 0), 0u) << MessageTexts()[0];
  EXPECT_TRUE(logged("Refused from the hub").empty());

  // The composer path needs a mail account to send through.
  SetSetting("StartupOptions", "EMailClientAsOutlook", "1");
  // The server is still set and the sender is blank: this gives the message about a failed log on.
  // The blank server further down gives the other message, so the two settings must be cleared in
  // this order to tell them apart.
  SetSetting("EMailClient", "SenderAddress", "");
  // No further answer is queued, as no compose window may open when there is nothing to send
  // through.
  hub([] {});
  const std::string preferences =
      "If you do not want to use Microsoft Outlook with Dorvik you must change your EMail setting "
      "in the Preferences module";
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{
                "Dorvik could not log on to the Microsoft Outlook EMail program\rPlease make sure "
                "you have Microsoft Outlook selected as you default Mail program within Windows",
                preferences}));
  SetSetting("EMailClient", "SmtpServer", "");
  hub([] {});
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{"You do not appear to have Microsoft Outlook installed",
                                      preferences}));
  // Restores the settings blanked above, and the next line ends the refusal that has been in force
  // since the refused send. Both are needed for the last send to succeed.
  UseSmtp(server);
  server.RefuseMessages(false);
  hub([&] {
    driver_->OnModal([&](TForm& form) {
      auto& composer = dynamic_cast<TFrmMessage&>(form);
      EXPECT_EQ(composer.RecipientAddress, to[1]);
      composer.EdtSubject->setText(QStringLiteral("Composed in the hub"));
      composer.AddAttachment(terms);
      composer.actSend->trigger();
    });
  });
  // A single row, as no CC was picked for this message. The CC choices of the earlier sends must
  // not be carried over into it.
  EXPECT_EQ(logged("Composed in the hub"), std::vector<std::string>{to[0]});
  EXPECT_EQ(Rows("Select A.FileName From EMailAttachments A JOIN EMailHistory H On A.EMailID = "
                 "H.EMailID Where H.Subject = 'Composed in the hub'"),
            std::vector<std::string>{"terms.txt"});
  // The first send and this one; the refused message in between does not count.
  ASSERT_EQ(server.Messages().size(), 2u);
  EXPECT_EQ(office::ParseMessage(server.Messages()[1].data).Attachments.size(), 1u);
  EXPECT_EQ(MessageTexts().back(), "The Email(s) have been sent to your outbox.");
}

// Builds an HTML message with a script, an outside image, an embedded image and a local file
// reference, and checks what the viewer makes of each. The attachment window, a plain message and
// rich-text variants follow, most of them without showing a window, so their slots are called
// directly.
TEST_F(EMailWindowsTest, TheViewerShowsAStoredMessageWithoutRunningOrFetchingAnything) {
  Start();
  // Its port goes into the image address below, so a fetch by the viewer would arrive here as a
  // connection.
  Listener remote;
  const std::string html =
      "<html><body><p>Price list</p><script>document.write('SCRIPTED')</script>"
      "<img src=\"http://127.0.0.1:" +
      std::to_string(remote.Port()) +
      "/track.png\"><img src=\"cid:logo.gif\">"
      "<img src=\"file:///etc/hostname\"></body></html>";
  office::TOutgoingMail mail;
  mail.From = {"Alice", "alice@archer.example"};
  mail.To = {kUser};
  mail.Subject = "Prices";
  mail.Body = html;
  mail.Format = office::TMailFormat::kHtml;
  // The third value of the logo is the name that cid:logo.gif refers to in the HTML. The order
  // counts: the checks below take entry 1 as prices.pdf and attachment 2 as setup.desktop.
  mail.Files = {{WriteFile("logo.gif", "GIF89a"), "", "logo.gif"},
                {WriteFile("prices.pdf", "%PDF prices"), "", ""},
                {WriteFile("setup.desktop", "[Desktop Entry]\nExec=rm -rf ~"), "", ""}};
  // The message is written to a file and read back, so the viewer gets what the parser makes of it
  // and not the structure filled in above.
  const std::string eml = WriteFile("Prices.eml", office::BuildMessage(mail));

  TFrmMessage2 viewer;
  // Before a message is given to it, the viewer shows neither a text page nor any entries.
  EXPECT_FALSE(viewer.PageShown(viewer.tsPlainText));
  EXPECT_FALSE(viewer.lvAttachments->isVisible() && viewer.lvAttachments->count() > 0);
  viewer.InitForMessage(ReadMailFile(eml));
  EXPECT_TRUE(viewer.PageShown(viewer.tsPlainText));
  EXPECT_TRUE(viewer.PageShown(viewer.tsHTML));
  EXPECT_FALSE(viewer.PageShown(viewer.tsRTF));
  EXPECT_EQ(viewer.pcMessageText->currentWidget(), viewer.tsHTML);
  EXPECT_TRUE(viewer.RdBtnHTML->isChecked());
  EXPECT_EQ(viewer.Caption(), "Outlook EMail Message");
  EXPECT_EQ(viewer.EdtTo->text().toStdString(), "alice@archer.example") << "shown as From";
  EXPECT_EQ(viewer.BtnTo->text().toStdString(), "From");
  EXPECT_FALSE(viewer.actSend->isEnabled());
  // The plain page holds the HTML source as it is. This is why the script check below looks at the
  // rendered page instead, where the word would appear if the script had run.
  EXPECT_EQ(viewer.MemoPlainText->toPlainText().toStdString(), html);
  // Gives work that the viewer has queued, such as loading an image, its chance to run. Without it
  // the check for a connection could pass just because nothing had started yet.
  QApplication::processEvents();
  const std::string shown = viewer.MemoHTMLText->toPlainText().toStdString();
  EXPECT_NE(shown.find("Price list"), std::string::npos);
  EXPECT_EQ(shown.find("SCRIPTED"), std::string::npos) << "no script runs";
  EXPECT_FALSE(remote.Connected()) << "nothing is fetched from outside";
  // Asks the document for a resource by its address, as Qt does when laying out an image. What the
  // viewer declines to supply comes back as an empty string.
  auto resource = [&viewer](const char* url) {
    return viewer.MemoHTMLText->document()
        ->resource(QTextDocument::ImageResource, QUrl(QString::fromUtf8(url)))
        .toByteArray()
        .toStdString();
  };
  EXPECT_EQ(resource("cid:logo.gif"), "GIF89a") << "a cid: image comes from the message's part";
  EXPECT_EQ(resource("file:///etc/hostname"), "") << "no local file is read";
  // The embedded logo is listed as well, next to the two ordinary files.
  ASSERT_EQ(viewer.lvAttachments->count(), 3);
  EXPECT_EQ(viewer.EntryData(1).Path, "prices.pdf");
  // Number is the place in the message's own attachment list, counted from 0. A file added by hand
  // has no such place and gets -1, as the plain message shows further down.
  EXPECT_EQ(viewer.EntryData(1).Number, 1);

  // The attachment window: a file opens from a private copy; a desktop entry never.
  TFrmAttachment window;
  window.InitForAttachment(viewer.Message()->Content.Attachments[1]);
  const std::string props = window.memoAttachmentProps->toPlainText().toStdString();
  EXPECT_NE(props.find("Displayname      : prices.pdf\nType             : Binary attachment "
                       "inside message\nFilename         : prices.pdf"),
            std::string::npos)
      << props;
  EXPECT_TRUE(window.btnOpen->isEnabled());
  window.btnOpenClick();
  ASSERT_EQ(Opened().size(), 1u);
  // The copy keeps the file's name, so that the desktop can choose the program by its extension.
  EXPECT_EQ(fs::path(Opened()[0]).filename(), "prices.pdf");
  EXPECT_EQ(ReadFile(Opened()[0]), "%PDF prices");
  // The mask leaves just the nine read, write and execute bits, so set-id or sticky bits do not
  // disturb the comparison. The folder must be 0700: its owner has all rights, and others have
  // none.
  EXPECT_EQ(fs::status(fs::path(Opened()[0]).parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(Opened()[0].find(Root()), std::string::npos) << "never the program folder";
  window.InitForAttachment(viewer.Message()->Content.Attachments[2]);
  driver_->ClearPrompts();
  window.btnOpenClick();
  // ClearPrompts does not touch the opener's record, so the number still includes the PDF; staying
  // at 1 means that the desktop entry was not passed on.
  EXPECT_EQ(Opened().size(), 1u);
  ASSERT_EQ(MessageTexts().size(), 1u);
  // The expected text is made from the name and the content by the same function the program
  // offers for it, so the wording is kept in one place.
  EXPECT_EQ(MessageTexts()[0], RefusalToOpen("setup.desktop", "[Desktop Entry]\nExec=rm -rf ~"));

  // A link is only shown: neither opened nor saved.
  office::TMailAttachment link;
  link.Kind = office::TAttachmentKind::kLink;
  link.FileName = "price list.xls";
  // A link carries a path in place of file data.
  link.LinkPath = "/srv/share/price list.xls";
  window.InitForAttachment(link);
  EXPECT_FALSE(window.btnOpen->isEnabled());
  EXPECT_FALSE(window.btnSaveAs->isEnabled());
  EXPECT_NE(window.memoAttachmentProps->toPlainText().toStdString().find(
                "Type             : Link to file (ByRefOnly)\n"),
            std::string::npos);

  // A plain message shows its one page and no list until a file is added.
  office::TOutgoingMail plain;
  plain.From = {"", "bob@baker.example"};
  plain.To = {kUser};
  plain.Subject = "Plain";
  plain.Body = "Just text";
  TFrmMessage2 second;
  second.InitForMessage(ReadMailFile(WriteFile("Plain.eml", office::BuildMessage(plain))));
  EXPECT_TRUE(second.PageShown(second.tsPlainText));
  EXPECT_FALSE(second.PageShown(second.tsHTML));
  // The window itself is never shown, and isVisible would then be false for every child.
  // isVisibleTo asks whether the list would appear if the window did, so it can tell a hidden list
  // from a shown one.
  EXPECT_FALSE(second.lvAttachments->isVisibleTo(&second));
  second.AddAttachment(WriteFile("added.txt", "x"));
  EXPECT_TRUE(second.lvAttachments->isVisibleTo(&second));
  EXPECT_EQ(second.EntryData(0).Number, -1);

  // Rich text is read into the RTF page; an HTML message shows its rich-text form too only when
  // that form was made from the HTML.
  struct Case {
    // Completes the header that the loop begins with From and Subject. Each text therefore starts
    // with its Content-Type line and contains the blank line that ends the header.
    const char* content;
    // The pages expected. The first case has no HTML part, so just the RTF page shows. The second
    // has \fromhtml1 among the opening control words, and both pages show. In the third the same
    // word comes after a nested group, where it no longer counts as a mark of origin, and the RTF
    // page stays hidden.
    bool rtf_page, html_page;
  } cases[] = {
      {"Content-Type: text/rtf\r\n\r\n{\\rtf1\\ansi {\\b Rich} text}\r\n", true, false},
      {"Content-Type: multipart/alternative; boundary=\"x\"\r\n\r\n--x\r\nContent-Type: "
       "text/rtf\r\n\r\n{\\rtf1\\ansi\\fromhtml1 \\deff0{\\*\\htmltag19 <p>}Rich text}\r\n"
       "--x\r\nContent-Type: text/html\r\n\r\n<p>Rich text</p>\r\n--x--\r\n",
       true, true},
      {"Content-Type: multipart/alternative; boundary=\"x\"\r\n\r\n--x\r\nContent-Type: "
       "text/rtf\r\n\r\n{\\rtf1\\ansi{\\*\\htmltag19 <p>}\\fromhtml1 Rich text}\r\n"
       "--x\r\nContent-Type: text/html\r\n\r\n<p>Rich text</p>\r\n--x--\r\n",
       false, true},
  };
  for (const Case& c : cases) {
    // A new viewer for each case, so that no page is left showing from the one before.
    TFrmMessage2 rich;
    rich.InitForMessage(ReadMailFile(
        WriteFile("Rich.eml", std::string("From: a@b.example\r\nSubject: Rich\r\n") + c.content)));
    EXPECT_EQ(rich.PageShown(rich.tsRTF), c.rtf_page) << c.content;
    EXPECT_EQ(rich.PageShown(rich.tsHTML), c.html_page) << c.content;
    if (c.rtf_page) {
      EXPECT_NE(rich.MemoRTFText->toPlainText().toStdString().find("Rich text"), std::string::npos);
    }
  }
}

// Follows a received message from the mail folder through the import into the history and back to
// the viewer. In between, the file is moved as a mail program does on reading it, and at the end
// it is removed.
TEST_F(EMailWindowsTest, AnImportedMessageOpensFromTheHistoryAlsoAfterItWasRead) {
  Start();
  const auto contacts = ContactsWithAddresses();
  ASSERT_FALSE(contacts.empty());
  const std::string maildir = Root() + "Maildir";
  SetSetting("EMailClient", "InboxFolder", maildir);
  // Set well before the date of the message, 14 March 2026, so that the message is newer than the
  // last synchronisation.
  SetSetting("RunningOptions", "LastEmailSynchDate", DateTimeToStr(EncodeDate(2020, 1, 1)));
  // The file name follows the Maildir habit of starting with the time in seconds since 1970:
  // 1773480600 is 14 March 2026, 09:30 UTC, the same moment as the Date header.
  office::DeliverMessage(maildir, "1773480600.M1P1.host",
                         "From: <" + contacts[0][1] +
                             ">\r\nSubject: Order 12\r\nDate: Sat, 14 Mar 2026 09:30:00 +0000\r\n"
                             "Content-Type: text/plain\r\n\r\nPlease deliver.\r\n");
  driver_->ClearPrompts();
  dm_->MailImports().ImportInboxEMails();
  const std::vector<std::string> ids =
      Rows("Select EMailID From EMailHistory Where Subject = 'Order 12'");
  ASSERT_EQ(ids.size(), 1u);
  // In a Maildir a read message moves from new to cur, and its name gains ":2," and its flags,
  // here S for seen. Folder and full name both differ from those at import, so the message must be
  // found without relying on either.
  fs::rename(maildir + "/new/1773480600.M1P1.host", maildir + "/cur/1773480600.M1P1.host:2,S");

  // A double click on the history's Received Emails row opens the viewer.
  RegisterAccountHistoryWindows();
  HandOverHistoryScope(contacts[0][2], contacts[0][0]);
  TfrmAccountHistory& history = OpenHistoryFromMenu(*window_);
  ShowHistoryTab(history, TfrmAccountHistory::tabReceivedEmails);
  // The double click below works on the row the list stands on, so the row is looked up first.
  ASSERT_TRUE(history.HistoryList().Locate("EMailID", Variant(ids[0]), 0));
  std::string subject, body;
  // Starts as true so that the check below fails if the viewer never opens and the handler never
  // runs. The empty subject and body serve the same end.
  bool timers_ran = true;
  driver_->OnModal([&](TForm& form) {
    auto& viewer = dynamic_cast<TFrmMessage2&>(form);
    // Read while the viewer is open. One running timer is enough to make it true, so both have to
    // be stopped.
    timers_ran = dm_->InvitesTimer.Enabled() || dm_->PendingTimer.Enabled();
    subject = viewer.EdtSubject->text().toStdString();
    body = viewer.MemoPlainText->toPlainText().toStdString();
  });
  driver_->ClearPrompts();
  history.grids[TfrmAccountHistory::tabReceivedEmails]->OnDblClick();
  EXPECT_EQ(subject, "Order 12");
  // The message was delivered with CR LF line ends; the text box gives back a single line feed.
  EXPECT_EQ(body, "Please deliver.\n");
  EXPECT_FALSE(timers_ran) << "the periodic timers wait while the viewer shows";
  // Both must be running again once the viewer has closed, or the periodic work would stop after
  // the first message viewed.
  EXPECT_TRUE(dm_->InvitesTimer.Enabled() && dm_->PendingTimer.Enabled());

  // Gone from the Inbox: the message says where it was sent.
  fs::remove(maildir + "/cur/1773480600.M1P1.host:2,S");
  driver_->ClearPrompts();
  // Called directly and with no modal answer queued, as a message that is gone must lead to a text
  // and not to a viewer.
  OpenReceivedEMail(*dm_, accounts_, ids[0]);
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind(
                "The selected message could not be found in your EMail program\rPlease Note: You "
                "can only view messages that were sent directly to your EMail program\rThe "
                "selected message was originally sent to ",
                0),
            0u);
}

// Seeds its own rows, then opens the detail windows for sent messages, campaigns and activities.
// The files behind the attachments cover three cases: present, missing, and of a kind that is
// refused.
TEST_F(EMailWindowsTest, TheDetailViewsShowTheirRowsAndOpenOnlyWhatIsSafe) {
  Start([this] {
    // Both rows have the same plain text. Format and blob make the difference: empty for E1, which
    // shows as text, and HTML for E2, which shows in the browser.
    auto email = [this](const char* id, const char* format, const char* blob) {
      AddRow("EMailHistory", {{"EMailID", std::string(id)},
                              {"Subject", std::string("Sent one")},
                              {"Message", std::string("Plain body")},
                              {"Status", std::string("Outgoing")},
                              {"AccountName", std::string("Acme")},
                              {"ContactName", std::string("Ann")},
                              {"MessageFormat", std::string(format)},
                              {"MessageAsBlob", std::string(blob)}});
    };
    email("E1", "", "");
    email("E2", "HTML", "<p>Formatted</p>");
    // Three rows, but just two files are written below: moved.doc stays without one and stands for
    // a file that has since been moved.
    for (const char* name : {"report.doc", "moved.doc", "run.desktop"}) {
      AddRow("EMailAttachments", {{"AttachmentID", std::string("A") + name},
                                  {"EMailID", std::string("E1")},
                                  {"FileName", std::string(name)},
                                  {"FilePath", Root() + "Files"}});
    }
    AddRow("Campaigns", {{"CampaignID", std::string("C1")},
                         {"Name", std::string("Spring")},
                         {"Type", std::string("EMail")},
                         {"EMailSubject", std::string("Offer")}});
    AddRow("Campaigns", {{"CampaignID", std::string("C2")},
                         {"Name", std::string("Letters")},
                         {"Type", std::string("Mail Merge")},
                         {"MailMergeDocument", std::string("PK-docx")}});
  });
  // The path is kept because it appears both in the question to the user and in the record of
  // opened files.
  const std::string report = WriteFile("report.doc", "DOC");
  WriteFile("run.desktop", "[Desktop Entry]");
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmEMailHistoryDetails&>(form);
    EXPECT_EQ(details.Caption(), "EMail Details");
    EXPECT_EQ(details.memMessage->Text(), "Plain body");
    EXPECT_EQ(details.txtSubject->text().toStdString(), "Sent one");
    EXPECT_EQ(details.WebBrowser, nullptr) << "a plain message has no browser";
    EXPECT_TRUE(details.MainImage->isVisibleTo(&details));
    // The double click acts on the current row of the attachment dataset, so the row is found
    // first. A failed assertion leaves this lambda alone, and the handler goes on.
    auto open = [&](const char* name) {
      ASSERT_TRUE(dm_->cdsEMailAttachments.Locate("FileName", Variant(std::string(name)), 0));
      details.grdAttachmentsDblClick();
    };
    driver_->ClearPrompts();
    // Answers the question asked for report.doc. The other two files give a notice instead of a
    // question.
    driver_->AnswerMessage(mrYes);
    open("report.doc");
    open("moved.doc");
    open("run.desktop");
    const std::vector<std::string> texts = MessageTexts();
    // One text per double click, in the order of the clicks: a question, a missing file and a
    // refusal.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Do you want to open this file ?\r" + report);
    EXPECT_EQ(texts[1].rfind("The file you have selected was not found at the location", 0), 0u);
    EXPECT_EQ(texts[2], RefusalToOpen(Root() + "Files/run.desktop", "[Desktop Entry]"));
    // The file that opened a moment ago is tried again. With the flag off it must be turned down
    // before any question is asked.
    details.AttachmentsOpenable = false;
    driver_->ClearPrompts();
    open("report.doc");
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"Unable to open an attached file from an imported EMail "
                                       "in this version of Dorvik"});
  });
  ShowSentEMailDetails(*dm_, accounts_, "E1");
  // Four double clicks, one opened file: report.doc, on the first attempt.
  EXPECT_EQ(Opened(), std::vector<std::string>{report});

  // An HTML row shows in the browser from TempDocs/EMail.HTM.
  driver_->OnModal([&](TForm& form) {
    auto& details = dynamic_cast<TfrmEMailHistoryDetails&>(form);
    ASSERT_NE(details.WebBrowser, nullptr);
    EXPECT_TRUE(details.WebBrowser->isVisibleTo(&details));
    EXPECT_NE(details.WebBrowser->toPlainText().toStdString().find("Formatted"), std::string::npos);
  });
  ShowSentEMailDetails(*dm_, accounts_, "E2");
  // The blob reaches the file unchanged, with nothing added around the fragment.
  EXPECT_EQ(ReadFile(Root() + "TempDocs/EMail.HTM"), "<p>Formatted</p>");

  // A campaign: the e-mail group in a window 369 high, the merge group in one 172 high; the
  // merge document goes to the desktop as TempDocs/Campaign.docx.
  for (const char* id : {"C1", "C2"}) {
    dm_->cdsCampaigns.Close();
    // Both flags are set while the dataset is closed, before Open reads the row, since the merge
    // document is stored in the campaign row itself.
    dm_->cdsCampaigns.FetchBlobs = true;
    dm_->cdsCampaigns.FetchMemos = true;
    dm_->cdsCampaigns.SetSQL(std::string("Select * from Campaigns Where CampaignID = '") + id +
                             "'");
    dm_->cdsCampaigns.Open();
    TfrmCampaignDetails campaign;
    // Calls the show handler without showing the window, which is why the groups are tested with
    // isVisibleTo.
    campaign.FormShow();
    const bool email = std::string(id) == "C1";
    EXPECT_EQ(campaign.grpEMailDetails->isVisibleTo(&campaign), email);
    EXPECT_EQ(campaign.grpMailMerge->isVisibleTo(&campaign), !email);
    if (!email) {
      // Pressed for C2 alone, the campaign that has a merge document.
      campaign.cmdViewMergeDocumentClick();
      EXPECT_EQ(Opened().back(), Root() + "TempDocs/Campaign.docx");
      EXPECT_EQ(ReadFile(Opened().back()), "PK-docx");
    }
  }

  // This window is filled through its fields and not from a dataset, so all of them are set before
  // FormShow puts them into the controls.
  TfrmActivityDetails activity;
  activity.AccountName = "Acme";
  activity.ContactName = "Ann";
  activity.ShortNote = "Called about the quote";
  activity.ActivityType = "Phone Call";
  activity.EnteredBy = "Ada Lovelace";
  activity.ActivityDate = EncodeDateTime(2026, 3, 14, 9, 30, 0, 0);
  activity.FormShow();
  EXPECT_EQ(activity.Caption(), "Activity Details");
  EXPECT_EQ(activity.txtDate->text().toStdString(),
            DateTimeToStr(EncodeDateTime(2026, 3, 14, 9, 30, 0, 0)));
  EXPECT_EQ(activity.memShortNote->toPlainText().toStdString(), "Called about the quote");

  // The e-mail program's choice is written when its dialog closes.
  TfrmEMailClientSelection choice;
  EXPECT_TRUE(choice.rbOtherClient->isChecked());
  choice.rbOutlook->setChecked(true);
  // Closing writes the choice, without any OK being pressed.
  choice.FormClose();
  // The default passed is false, so a value that was never written would fail the check.
  EXPECT_TRUE(TRegIniFile().ReadBool("StartupOptions", "EMailClientAsOutlook", false));
}

}  // namespace
}  // namespace dorvik
