// The mail merge over a real local server on a personal sample folder (dorvik-setup's default
// template included): the launcher and its selection windows, the Word mail merge (the merge
// file, the merged letters read by their XML, the document handed to the recorded opener), the
// e-mail merge through the loopback SMTP server, and the campaign rows each records, read back by
// SQL. The clock is set after start-up; every dialog is answered by the scripted driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPointer>
#include <filesystem>
#include <map>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_word_processor.h"
#include "client/accounts/mail/frm_email_message.h"
#include "client/accounts/merge/cde_mail_merge.h"
#include "client/accounts/merge/frm_advanced_filtered_search.h"
#include "client/accounts/merge/frm_contact_selection.h"
#include "client/accounts/merge/frm_mail_merge.h"
#include "client/accounts/merge/frm_mail_merge_letter.h"
#include "client/accounts/merge/frm_merge_dialogs.h"
#include "client/accounts/merge/mail_merge_registry.h"
#include "client/accounts/reports/reports_registry.h"
#include "client/accounts/tests/documents_fixture.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/navigation.h"
#include "platform/db/memory_dataset.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/mail_message.h"
#include "platform/office/reports/report_preview.h"
#include "platform/office/tests/loopback_mail_server.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedUiDriver::Kind;

// The loopback SMTP server and the client's mail settings are both given this name and password in
// the e-mail merge test, so the two constants are kept in one place for both sides.
constexpr char kUser[] = "ada@dorvik.example";
constexpr char kPassword[] = "smtp-pass";
// Fourteen columns: ten of the account, then four of the contact. Region comes before Switchboard,
// and MergeLine must lay out its values in the same order. The text has no line end;
// ExpectedMergeFile adds it.
constexpr char kHeader[] =
    "Account Name,Address 1,Address 2,Address 3,City,County,Postcode,Country,Region,Switchboard,"
    "Salutation,First Name,Surname,Job Title";

// Two accounts of their own: "MM1" with three contacts (one without an address) and values the
// merge file must quote, and "MM2" with two contacts of one name and one whose address would
// add a header line.
struct MergeContact {
  // The contact's key in the Contacts table. Tests look contacts up by it and not by name, because
  // two of them are called Sam Twin.
  const char* no;
  const char* account;
  const char* salutation;
  const char* first;
  const char* surname;
  const char* job;
  // Written to the table exactly as given, so the tests can tell an empty address, two spellings
  // of one address and an address holding a line break apart.
  const char* email;
};
// AddMergeAccounts writes these rows and MergeLine builds its expected lines from them, so a
// changed value moves both together. Greetings, name lists and recipient lists are spelled out in
// the tests and need changing by hand. The apostrophe in MM2'2 makes any statement that names the
// contact double it.
const MergeContact kContacts[] = {
    {"MMC1", "MM1", "Mr", "Tom", "Hardy", "Skipper", "tom@harbour.example"},
    {"MMC2", "MM1", "Ms", "Ann", "Quay", "Buyer", ""},
    {"MMC3", "MM1", "Dr", "Eve", "Rowe", "Director", "EVE@harbour.example"},
    {"MM2-1", "MM2", "Mr", "Sam", "Twin", "Owner", "sam@mills.example"},
    {"MM2'2", "MM2", "Mr", "Sam", "Twin", "Clerk", "SAM@Mills.example"},
    {"MM2-3", "MM2", "Ms", "Bad", "Address", "Clerk", "bad@mills.example\r\nBcc: evil@x.example"},
};
// The comma and the quotes both force quoting in the merge file, where the name becomes "Harbour
// ""Ropes"", Sails". MergeLine holds that quoted form as a literal, so the two must change
// together.
constexpr char kHarbourName[] = "Harbour \"Ropes\", Sails";
// The campaigns the tests record (the history's own rows left out).
// The campaigns the merges made: neither the test's own two nor the demo's (the sample data's
// kSampleCampaignName).
constexpr char kMerged[] =
    " Where CampaignID <> 'CA1' And CampaignID <> 'CA2' And (Name Is Null Or Name <> 'Support "
    "contracts launch')";

// The fixture fills two accounts before the client starts, then lets a test queue its dialog
// answers and click. Modal answers are used in the order they were queued, so a test must queue
// them in the order the windows open, and before the click, since the click runs the whole merge
// before it returns.
class MailMergeTest : public DocumentsTest {
 protected:
  // The base sets up first. The registrations then make the merge, document and report windows
  // available by class name, which the launcher and CreateFormOfClass depend on.
  void SetUp() override {
    DocumentsTest::SetUp();
    RegisterMailMergeWindows();
    RegisterDocumentWindows();
    RegisterReportWindows();
  }

  // Answers the next page setup with `fill` (then OK), or closes it without OK when empty, and
  // keeps the pages of the preview that follows.
  void AnswerLetter(std::function<void(TdlgReportUnits&)> fill, std::vector<TDrawnPage>& pages) {
    // The page setup opens before the preview, so its answer is queued first. `fill` is captured
    // by value because the handler runs later, when this method has already returned.
    driver_->OnModal([fill](TForm& form) {
      auto& dialog = dynamic_cast<TdlgReportUnits&>(form);
      // An empty std::function tests as false; that is how AnswerLetter({}, pages) asks for a page
      // setup closed without OK. The preview still follows in that case, so the second handler is
      // queued either way.
      if (!fill) {
        dialog.SetModalResult(mrCancel);
        return;
      }
      fill(dialog);
      dialog.cmdOk->click();
    });
    // `pages` is captured by reference and written only when the preview opens, so the caller's
    // vector must live until the printing click has returned. A second print replaces its content,
    // which lets a test use one vector for several letters.
    driver_->OnModal([&pages](TForm& form) {
      auto& preview = dynamic_cast<TReportPreview&>(form);
      EXPECT_EQ(preview.ZoomPercent(), 100);
      pages = preview.Pages();
      form.SetModalResult(mrOk);
    });
  }
  // The texts `item` drew on `page`, top to bottom.
  static std::vector<std::string> Drawn(const TDrawnPage& page, const char* item) {
    std::vector<std::string> texts;
    // An item that drew nothing gives an empty vector, so callers check the size before they read
    // the first text.
    for (const TDrawnElement* e : page.ElementsOf(item)) texts.push_back(e->text);
    return texts;
  }

  // Must run before the client opens its tables; StartWithMergeAccounts sees to that by passing it
  // on as the preparation step.
  void AddMergeAccounts() {
    // Address1 holds a line break, so it is one quoted value over two lines in the merge file and
    // two address lines in a letter. Address2 and Address3 are empty, and a letter must close up
    // over them.
    AddRow("Accounts", {{"AccountNo", std::string("MM1")},
                        {"AccountName", std::string(kHarbourName)},
                        {"Address1", std::string("Quay 4\r\nWest Dock")},
                        {"Address2", std::string()},
                        {"Address3", std::string()},
                        {"City", std::string("Hull")},
                        {"County", std::string("Yorkshire")},
                        {"Postcode", std::string("HU1 1AA")},
                        {"Country", std::string("England")},
                        {"Switchboard", std::string("01482 000")},
                        {"MasterAccountNo", std::string("MM1")},
                        {"Region", std::string("North")},
                        {"RecordState", std::string()}});
    // Address2, Address3, County, Postcode, Country and Switchboard are left out, and MergeLine
    // expects an empty column for each. RecordState is written as an empty text because the
    // searches ask for RecordState <> 'Deleted Record', and in standard SQL a null never satisfies
    // such a comparison.
    AddRow("Accounts", {{"AccountNo", std::string("MM2")},
                        {"AccountName", std::string("Second Mills")},
                        {"Address1", std::string("Mill Road")},
                        {"City", std::string("Leeds")},
                        {"MasterAccountNo", std::string("MM2")},
                        {"Region", std::string("North")},
                        {"RecordState", std::string()}});
    for (const MergeContact& c : kContacts) {
      // FullName is the first name, a blank and the surname, such as "Ann Quay". The selection
      // list and the list of contacts without a usable address are compared with this form.
      AddRow("Contacts", {{"ContactNo", std::string(c.no)},
                          {"AccountNo", std::string(c.account)},
                          {"Salutation", std::string(c.salutation)},
                          {"FirstName", std::string(c.first)},
                          {"Surname", std::string(c.surname)},
                          {"FullName", std::string(c.first) + " " + c.surname},
                          {"JobTitle", std::string(c.job)},
                          {"EMail", std::string(c.email)},
                          {"RecordState", std::string()}});
    }
  }
  void StartWithMergeAccounts() {
    StartWithDocuments([&] { AddMergeAccounts(); });
  }

  // The launcher as the main window's Mail Merge command shows it, driven by `drive`.
  void RunLauncher(const std::function<void(TfrmMailMerge&)>& drive) {
    // Queued before Execute, because the launcher is modal and Execute comes back only once
    // `drive` has closed it. Each `drive` therefore ends by clicking Cancel. A failed ASSERT
    // inside it leaves only the lambda, not the test.
    driver_->OnModal([&](TForm& form) { drive(dynamic_cast<TfrmMailMerge&>(form)); });
    window_->actMailMerge->Execute();
  }

  // The account chosen in the selection's list, as the user picks it.
  void ChooseAccount(TfrmContactSelection& window, const std::string& account_no) {
    // Knows just the two merge accounts: any number other than MM1 is taken as Second Mills.
    const std::string name = account_no == "MM1" ? kHarbourName : "Second Mills";
    const int index = window.DBLookupComboBox1->findText(QString::fromStdString(name));
    // A failed ASSERT returns from this helper alone and the calling test goes on, so later
    // failures in a test may stem from here.
    ASSERT_GE(index, 0) << name;
    window.DBLookupComboBox1->ChooseItem(index);
    // Add is disabled until an account is chosen, and click() on a disabled button does nothing,
    // so the tests rely on this before they add contacts.
    ASSERT_TRUE(window.cmdAdd->isEnabled());
  }
  // Selects the grid's rows of these contacts.
  void SelectRows(TfrmContactSelection& window, const std::vector<std::string>& contact_nos) {
    TDataSet& contacts = *window.dbGrdContacts->DataSet();
    // Cleared first, so that the selection afterwards is exactly `contact_nos` and nothing is left
    // from an earlier call.
    window.dbGrdContacts->SelectedRows().Clear();
    for (const std::string& no : contact_nos) {
      // Locate makes the contact the current row, and the next statement marks whichever row is
      // current. The two must stay paired inside the loop.
      ASSERT_TRUE(contacts.Locate("ContactNo", Variant(no), 0)) << no;
      window.dbGrdContacts->SelectedRows().SetCurrentRowSelected(true);
    }
  }
  // Gives the names as displayed. Both Sam Twins look the same here, so tests that must tell them
  // apart read the contact numbers instead.
  std::vector<std::string> Listed(TfrmContactSelection& window) {
    std::vector<std::string> names;
    for (int i = 0; i < window.lstContacts->count(); ++i) {
      names.push_back(window.lstContacts->item(i)->text().toStdString());
    }
    return names;
  }

  // The campaign name dialog's answer, queued.
  void NameCampaign(const std::string& name) {
    // Joins the end of the answer queue, so it is called after the answers for windows that open
    // before the name dialog. The name is copied into the handler, which runs only at the later
    // click.
    driver_->OnModal([name](TForm& form) {
      auto& dialog = dynamic_cast<TfrmCampaignName&>(form);
      dialog.txtCampaignName->setText(QString::fromStdString(name));
      dialog.cmdOK->click();
    });
  }

  // The merge file's line for a contact of kContacts, as the merge writes it.
  static std::string MergeLine(const std::string& contact_no) {
    // The expected account part is a literal and not the result of MergeDataValue, so a mistake in
    // the quoting cannot cancel itself out. MMC2, for example, gives the ten values of MM1
    // followed by ",Ms,Ann,Quay,Buyer".
    for (const MergeContact& c : kContacts) {
      if (contact_no != c.no) continue;
      // The account is wrapped in a std::string so that its text is compared; == on the two C
      // strings would compare addresses.
      const std::string account =
          std::string(c.account) == "MM1"
              ? "\"Harbour \"\"Ropes\"\", Sails\",\"Quay 4\r\nWest Dock\",,,Hull,Yorkshire,HU1 "
                "1AA,England,North,01482 000"
              : "Second Mills,Mill Road,,,Leeds,,,,North,";
      // The contact's values are appended without quoting, which holds as long as none of these
      // four has a comma, a quote or a line break. A new contact with such a value would need its
      // quoted form here.
      return account + "," + c.salutation + "," + c.first + "," + c.surname + "," + c.job;
    }
    // An unknown number fails the test but still returns, so the caller's comparison shows an
    // empty line in its place.
    ADD_FAILURE() << contact_no;
    return {};
  }
  // The contact numbers of a selection window's rows, in their order.
  std::vector<std::string> MergedContacts(TfrmContactSelection& window) {
    std::vector<std::string> numbers;
    // The rows are those of the window's own query, so this is read after a merge has opened it.
    // The statement ends with the list of numbers and has no Order By, so tests take the order
    // from here and do not assume one. The walk leaves the dataset at its end.
    TDataSet& rows = window.cdsSelectedContacts;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      numbers.push_back(rows.FieldByName("ContactNo").AsString());
    }
    return numbers;
  }
  // The merge file has one fixed name, so each merge overwrites the last. A test with two merges
  // must read it after the first one.
  std::string MergeFileText() const { return ReadWholeFile(Root() + "TempDocs/MailMerge.csv"); }
  // Each line ends in CR LF, the last one included. The order of `contact_nos` matters, as the
  // whole text is compared.
  std::string ExpectedMergeFile(const std::vector<std::string>& contact_nos) const {
    std::string text = std::string(kHeader) + "\r\n";
    for (const std::string& no : contact_nos) text += MergeLine(no) + "\r\n";
    return text;
  }
  // The letters of TempDocs/MailMerge.docx, one text each.
  std::vector<std::string> Letters() const {
    // The letters are parted by form feeds in the document's plain text. Two form feeds mean three
    // letters: the loop takes the text before each, and the rest after the last one is added
    // below.
    const std::string text =
        TDocxDocument::FromFile(Root() + "TempDocs/MailMerge.docx").PlainText();
    std::vector<std::string> letters;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
      letters.push_back(text.substr(start, end - start));
    }
    // The last letter has no form feed after it. A text without any therefore counts as one
    // letter, even when it is empty, so the size is never 0.
    letters.push_back(text.substr(start));
    return letters;
  }
  std::string CampaignId(const std::string& name) {
    const std::vector<std::string> ids =
        Rows("Select CampaignID From Campaigns Where Name = " + QuotedStr(name));
    // Returns the id only when exactly one campaign has the name. None or several give an empty
    // text, so a campaign recorded twice shows up as a failure too.
    return ids.size() == 1 ? ids[0] : std::string();
  }
  std::vector<std::string> CampaignContacts(const std::string& campaign_id) {
    // Each row comes back as "ContactNo|AccountNo". The apostrophe sorts before the hyphen, which
    // is why the expected lists have MM2'2 ahead of MM2-1.
    return Rows("Select ContactNo, AccountNo From CampaignDetails Where CampaignID = " +
                QuotedStr(campaign_id) + " Order By ContactNo");
  }
  // The first column of the first row of `sql` with its memos fetched (empty: no row).
  std::string Memo(const std::string& sql) {
    // A dataset of its own leaves the client's open datasets where they are. It borrows the socket
    // of cdsAccounts, so the client must have been started.
    TRelayClientDataSet query;
    query.SetSocket(dm_->cdsAccounts.Socket());
    query.EditMode = emReadOnly;
    // Set before Open, so that the memo's text comes with the row.
    query.FetchMemos = true;
    query.SetSQL(sql);
    query.Open();
    return query.IsEmpty() ? std::string() : query.Fields()[0].AsString();
  }
  // Read from disk at each call and compared with the campaign's blob, so the stored document must
  // match the template byte for byte.
  std::string TemplateBytes() const {
    return ReadWholeFile(Root() + "MailMergeTemplates/Standard 1.docx");
  }
};

// Drives a whole Word merge from the launcher and then checks each result in turn: the merge file,
// the letters, the opened document, the timers, the current account and the recorded campaign.
TEST_F(MailMergeTest, SendToWordMergesTheSelectedContactsAndRecordsTheCampaign) {
  StartWithMergeAccounts();
  // Begins on a different account, so that the check for MM1 further down shows a real change.
  dm_->Navigation().GotoAccount(kAccountNo);
  // What the desktop gets, and whether the periodic checks waited meanwhile.
  std::vector<std::string> opened;
  bool timers_waited = false;
  // Replaces the recorded opener for this test, because the timers have to be looked at during the
  // merge, at the moment the document is handed over. The previous opener is kept and must be put
  // back, since the lambda refers to locals of this test.
  DocumentOpener previous = SetDocumentOpener([&](const std::string& target) {
    opened.push_back(target);
    timers_waited = !dm_->InvitesTimer.Enabled() && !dm_->PendingTimer.Enabled();
  });
  // Taken before the launcher opens, to compare with the state after the merge: the merge must
  // restore the timer, not simply switch it on.
  const bool timers_before = dm_->InvitesTimer.Enabled();
  std::vector<std::string> merged;
  RunLauncher([&](TfrmMailMerge& launcher) {
    EXPECT_EQ(launcher.Caption(), "Mail / EMail Merge");
    // Index 0 gives the contact selection; index 1, used in the launcher's own test, gives the
    // filtered search.
    EXPECT_EQ(launcher.rdoGroup->ItemIndex(), 0);
    launcher.chkSendToWord->setChecked(true);
    // OK opens the selection window and leaves the launcher open behind it, so both can be driven
    // from this one handler.
    launcher.cmdOK->click();
    ASSERT_EQ(launcher.SelectionWindows().size(), 1u);
    auto* window = dynamic_cast<TfrmContactSelection*>(launcher.SelectionWindows()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible()) << "shown beside the modal launcher";
    EXPECT_EQ(window->parentWidget(), &launcher);
    EXPECT_EQ(window->Caption(), "Contact Selection");
    EXPECT_TRUE(window->lblSelected->isVisible());
    // With Word or e-mail merge ticked, E-Mail and Send To Word can be used and the basic Mail
    // Merge cannot. A basic merge turns E-Mail off and Mail Merge on.
    EXPECT_TRUE(window->cmdEMail->isEnabled());
    EXPECT_FALSE(window->cmdMailMerge->isEnabled());
    EXPECT_TRUE(window->cmdSendToWord->isEnabled());
    ChooseAccount(*window, "MM1");
    window->cmdAddAll->click();
    EXPECT_EQ(Listed(*window), (std::vector<std::string>{"Ann Quay", "Eve Rowe", "Tom Hardy"}));
    NameCampaign("Autumn");
    window->cmdSendToWord->click();
    // Read while the window still exists: its dataset goes with it when the launcher closes.
    merged = MergedContacts(*window);
    launcher.cmdCancel->click();
  });
  SetDocumentOpener(previous);

  // The merge file: the header and a line per contact in the result's order.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(MergeFileText(), ExpectedMergeFile(merged));
  // Three letters, in that order, each filled; the empty address lines are gone.
  const std::vector<std::string> letters = Letters();
  ASSERT_EQ(letters.size(), 3u);
  // Keyed by contact number because the order of the letters follows the query's result, which is
  // not fixed.
  std::map<std::string, std::string> greeting = {
      {"MMC1", "Dear Mr Hardy,"}, {"MMC2", "Dear Ms Quay,"}, {"MMC3", "Dear Dr Rowe,"}};
  // Letter i belongs to merged[i], so this also shows that the letters keep the order of the merge
  // file.
  for (std::size_t i = 0; i < letters.size(); ++i) {
    SCOPED_TRACE(merged[i]);
    EXPECT_NE(letters[i].find(greeting[merged[i]]), std::string::npos) << letters[i];
    // Hull directly after West Dock shows that the two empty address lines left no gap. The line
    // break stored in Address1 reads as a single line feed in the letter's plain text.
    EXPECT_NE(letters[i].find(std::string(kHarbourName) + "\nQuay 4\nWest Dock\nHull\n"),
              std::string::npos)
        << letters[i];
    EXPECT_EQ(letters[i].find("\xC2\xAB"), std::string::npos) << "no field left unfilled";
  }
  EXPECT_EQ(opened, (std::vector<std::string>{Root() + "TempDocs/MailMerge.docx"}));
  EXPECT_TRUE(timers_waited);
  EXPECT_EQ(dm_->InvitesTimer.Enabled(), timers_before);
  // The test began on kAccountNo, yet MM1, the account chosen in the selection window, is current
  // after the merge, with its three contacts loaded.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "MM1");
  EXPECT_EQ(dm_->cdsContacts.RecordCount(), 3);

  // One campaign with the template's bytes, one detail row per merged contact.
  const std::string id = CampaignId("Autumn");
  ASSERT_FALSE(id.empty());
  // The expected date is the day of the test's clock, not the day the test runs.
  EXPECT_EQ(Rows("Select Type, EnteredBy, Date From Campaigns Where CampaignID = " + QuotedStr(id)),
            (std::vector<std::string>{"Mail Merge|" + dm_->GetUserFullName() + "|" +
                                      DateToStr(EncodeDate(2026, 3, 14))}));
  EXPECT_EQ(Blob("Select MailMergeDocument From Campaigns Where CampaignID = " + QuotedStr(id)),
            TemplateBytes());
  EXPECT_EQ(CampaignContacts(id), (std::vector<std::string>{"MMC1|MM1", "MMC2|MM1", "MMC3|MM1"}));
  EXPECT_EQ(Count("Select Count(*) From Campaigns" + std::string(kMerged)), 1);
}

// Sends one mail to all contacts that have a usable address and records one campaign. The same
// window is then reused for the ways the merge can stop, so the counts of messages and campaigns
// carry over from step to step.
TEST_F(MailMergeTest, TheEMailMergeSendsBlindCopiesToTheContactsWithAddresses) {
  StartWithMergeAccounts();
  testing::LoopbackSmtpServer server(kUser, kPassword);
  UseLoopbackSmtp(server.Port(), kUser, kPassword);
  const std::string attachment = WriteFile("Autumn offer.pdf", "%PDF-1.4 offer");
  TfrmContactSelection window(accounts_);
  // There is no launcher here, so the test sets the two values a launcher hands to its selection
  // windows. In an e-mail merge the file in LetterFile is sent as the attachment.
  window.EMailOrWordMerge = true;
  window.LetterFile = attachment;
  window.Show();
  ChooseAccount(window, "MM1");
  window.cmdAddAll->click();

  // "Continue Anyway": the others get it.
  std::vector<std::string> listed;
  // The answers follow the order of the windows: subject, body, the contacts without an address,
  // the campaign's name.
  driver_->AnswerInput(true, "Autumn news");
  driver_->OnModal([](TForm& form) {
    auto& body = dynamic_cast<TfrmEMailMessage&>(form);
    body.memEMailMessage->setPlainText(QStringLiteral("Dear all,\nour autumn offer."));
    body.cmdOK->click();
  });
  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmInvalidContactEMails&>(form);
    EXPECT_EQ(list.Caption(), "Invalid Contact E-Mails");
    for (int i = 0; i < list.lstContacts->count(); ++i) {
      listed.push_back(list.lstContacts->item(i)->text().toStdString());
    }
    list.cmdContinue->click();
  });
  NameCampaign("Autumn mail");
  // Forgets the prompts recorded so far; the answers queued above stay in place.
  driver_->ClearPrompts();
  window.cmdEMail->click();
  EXPECT_EQ(listed, std::vector<std::string>{"Ann Quay"});
  ASSERT_EQ(server.Messages().size(), 1u);
  const testing::LoopbackSmtpServer::Envelope sent = server.Messages()[0];
  std::vector<std::string> recipients = sent.recipients;
  // Sorted so that the order in which the recipients were named to the server does not matter.
  // Upper case sorts before lower case, hence EVE first.
  std::sort(recipients.begin(), recipients.end());
  EXPECT_EQ(recipients, (std::vector<std::string>{"EVE@harbour.example", "tom@harbour.example"}));
  const office::TMailContent mail = office::ParseMessage(sent.data);
  EXPECT_TRUE(mail.To.empty());
  EXPECT_TRUE(mail.Cc.empty());
  // The headers end at the first empty line. Only the recipients are at harbour.example, so
  // finding that name before the empty line would mean that one contact can see another's address.
  const std::string headers = sent.data.substr(0, sent.data.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("harbour.example"), std::string::npos) << "no recipient in the headers";
  EXPECT_EQ(mail.Subject, "Autumn news");
  EXPECT_NE(mail.PlainText.find("our autumn offer."), std::string::npos);
  ASSERT_EQ(mail.Attachments.size(), 1u);
  EXPECT_EQ(mail.Attachments[0].FileName, "Autumn offer.pdf");
  EXPECT_EQ(MessageTexts().back(), "EMail(s) have been sent to your Mail program");
  const std::string id = CampaignId("Autumn mail");
  ASSERT_FALSE(id.empty());
  // The type tells an e-mail campaign from a Word one, which is recorded as "Mail Merge".
  // AttachmentName holds the file's name without its folder.
  EXPECT_EQ(Rows("Select Type, EMailSubject, AttachmentName From Campaigns Where CampaignID = " +
                 QuotedStr(id)),
            (std::vector<std::string>{"EMail|Autumn news|Autumn offer.pdf"}));
  EXPECT_EQ(Memo("Select EMailMessage From Campaigns Where CampaignID = " + QuotedStr(id)),
            "Dear all,\nour autumn offer.");
  EXPECT_EQ(Blob("Select Attachment From Campaigns Where CampaignID = " + QuotedStr(id)),
            "%PDF-1.4 offer");
  EXPECT_EQ(CampaignContacts(id), (std::vector<std::string>{"MMC1|MM1", "MMC2|MM1", "MMC3|MM1"}))
      << "one row per merged row, with or without an address";

  // "Exit E-Mail Merge": nothing recorded, nothing sent. The cancelled body window keeps the
  // body confirmed before.
  driver_->AnswerInput(true, "Second try");
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmEMailMessage&>(form).cmdCancel->click(); });
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmInvalidContactEMails&>(form).cmdExit->click(); });
  window.cmdEMail->click();
  EXPECT_EQ(server.Messages().size(), 1u);
  // Still the one campaign from the first part: leaving at the list of contacts without an address
  // comes before anything is recorded.
  EXPECT_EQ(Count("Select Count(*) From Campaigns" + std::string(kMerged)), 1);
  EXPECT_EQ(window.Outputs().Body(), "Dear all,\nour autumn offer.");

  // A subject with a line break is refused before anything else.
  driver_->AnswerInput(true, "Hello\r\nBcc: evil@x.example");
  driver_->ClearPrompts();
  window.cmdEMail->click();
  // Only this message is expected and no further window is answered, so the subject is checked
  // before the body window opens.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "The Subject of the EMail(s) must be on one line\rPlease type it "
                                "again without line breaks"});
  // No subject (Cancel gives none).
  driver_->AnswerInput(false, "ignored");
  driver_->ClearPrompts();
  window.cmdEMail->click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You must put in a Subject for the EMail(s)"});

  // Only the contact without an address: nothing to send, no campaign.
  window.cmdClearAllClick();
  // MMC2 is the one contact of MM1 with an empty address.
  SelectRows(window, {"MMC2"});
  window.cmdAdd->click();
  driver_->AnswerInput(true, "Nobody");
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmEMailMessage&>(form).cmdOK->click(); });
  driver_->ClearPrompts();
  window.cmdEMail->click();
  // Neither the list of contacts without an address nor the name dialog has an answer queued: with
  // nobody to write to, this message ends the merge first.
  EXPECT_EQ(MessageTexts().back(), "No EMail addresses were found for the specified contacts");
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Count("Select Count(*) From Campaigns" + std::string(kMerged)), 1);

  // Two contacts of one name are each themselves; an address is sent to once whatever its
  // letter case; an address that would add a header line is no address.
  ChooseAccount(window, "MM2");
  // Choosing MM2 has dropped the MMC2 entry left from the step before; otherwise Ann Quay would be
  // listed below and recorded with the campaign.
  window.cmdAddAll->click();
  listed.clear();
  driver_->AnswerInput(true, "Twins");
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmEMailMessage&>(form).cmdOK->click(); });
  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmInvalidContactEMails&>(form);
    for (const std::string& name : list.Contacts) listed.push_back(name);
    list.cmdContinue->click();
  });
  NameCampaign("Twins");
  window.cmdEMail->click();
  EXPECT_EQ(listed, std::vector<std::string>{"Bad Address"});
  ASSERT_EQ(server.Messages().size(), 2u);
  // MM2-1 and MM2'2 have the same address in different letter case and MM2-3 has none that can be
  // used, so three contacts leave one recipient. Which of the two spellings is kept is left open,
  // so the next check compares it in lower case.
  ASSERT_EQ(server.Messages()[1].recipients.size(), 1u) << "one address, whatever its case";
  EXPECT_EQ(LowerCase(server.Messages()[1].recipients[0]), "sam@mills.example");
  // The campaign still has a row for each of the three contacts, the one that got no mail among
  // them.
  EXPECT_EQ(CampaignContacts(CampaignId("Twins")),
            (std::vector<std::string>{"MM2'2|MM2", "MM2-1|MM2", "MM2-3|MM2"}));
}

// Two selection windows of one launcher share its lifetime and the merge file's name, but each has
// its own list, query and campaign. The test interleaves the two to show that neither disturbs the
// other.
TEST_F(MailMergeTest, EachSelectionWindowOfALauncherMergesItsOwnContacts) {
  StartWithMergeAccounts();
  // A QPointer turns null when its object is destroyed, so these can be examined after the
  // launcher has gone. Plain pointers would dangle.
  QPointer<TForm> first, second;
  std::string first_file, second_file;
  std::vector<std::string> first_rows, second_rows;
  RunLauncher([&](TfrmMailMerge& launcher) {
    launcher.chkSendToWord->setChecked(true);
    launcher.cmdOK->click();
    // A second OK adds another window beside the first instead of reusing it.
    launcher.cmdOK->click();
    ASSERT_EQ(launcher.SelectionWindows().size(), 2u);
    first = launcher.SelectionWindows()[0];
    second = launcher.SelectionWindows()[1];
    auto& one = dynamic_cast<TfrmContactSelection&>(*first);
    auto& two = dynamic_cast<TfrmContactSelection&>(*second);
    ChooseAccount(one, "MM1");
    SelectRows(one, {"MMC1", "MMC3"});
    one.cmdAdd->click();
    ChooseAccount(two, "MM2");
    two.cmdAddAll->click();
    // The second window's choice of account does not change the first one's selection.
    NameCampaign("First");
    one.cmdSendToWord->click();
    // Kept at once, because the second merge overwrites the file.
    first_file = MergeFileText();
    first_rows = MergedContacts(one);
    NameCampaign("Second");
    two.cmdSendToWord->click();
    second_file = MergeFileText();
    second_rows = MergedContacts(two);
    // "Close" hides a selection window; the launcher keeps it.
    one.cmdPrevious->click();
    EXPECT_FALSE(one.isVisible());
    EXPECT_FALSE(first.isNull());
    launcher.cmdCancel->click();
  });
  ASSERT_EQ(first_rows.size(), 2u);
  EXPECT_EQ(first_file, ExpectedMergeFile(first_rows));
  ASSERT_EQ(second_rows.size(), 3u);
  EXPECT_EQ(second_file, ExpectedMergeFile(second_rows));
  EXPECT_EQ(CampaignContacts(CampaignId("First")),
            (std::vector<std::string>{"MMC1|MM1", "MMC3|MM1"}));
  EXPECT_EQ(CampaignContacts(CampaignId("Second")),
            (std::vector<std::string>{"MM2'2|MM2", "MM2-1|MM2", "MM2-3|MM2"}));
  // The selection windows went with the launcher.
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

// Uses a window on its own, without a launcher, so it starts in the basic merge mode. It follows a
// selection from the list through the contact numbers to the SQL statement and, at the end, to the
// letter form.
TEST_F(MailMergeTest, TheContactSelectionKeepsEachContactOnce) {
  StartWithMergeAccounts();
  TfrmContactSelection window(accounts_);
  window.Show();
  EXPECT_FALSE(window.lblSelected->isVisible());
  EXPECT_FALSE(window.cmdAdd->isEnabled()) << "no account chosen yet";
  EXPECT_TRUE(window.cmdMailMerge->isEnabled()) << "a basic mail merge";
  EXPECT_FALSE(window.cmdEMail->isEnabled());

  // Nothing listed.
  window.cmdSendToWord->click();
  // The click had an effect, so Send To Word is enabled in the basic mode as well; click() does
  // nothing on a disabled button.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You have not selected any contacts"});

  // Two contacts of one name: ">>" lists each once, by its own number.
  ChooseAccount(window, "MM2");
  SelectRows(window, {"MM2-1", "MM2'2"});
  window.cmdAdd->click();
  // Adds the same two rows again. The list must stay at two entries, so a contact is recognised by
  // its number: going by the name would have left one Sam Twin even after the first click.
  window.cmdAdd->click();
  EXPECT_EQ(Listed(window), (std::vector<std::string>{"Sam Twin", "Sam Twin"}));
  window.cmdAddAll->click();
  EXPECT_EQ(Listed(window), (std::vector<std::string>{"Bad Address", "Sam Twin", "Sam Twin"}));
  ASSERT_TRUE(window.CheckSelection());
  // The selection is resolved into contact numbers first; the test reads the numbers and builds
  // the statement only after that.
  window.ResolveSelectedContacts();
  std::vector<std::string> numbers = window.ResolvedContacts();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"MM2'2", "MM2-1", "MM2-3"}));
  // Every number is quoted in the statement.
  const std::string sql = window.BuildSelectionSql();
  EXPECT_NE(sql.find("From Contacts C JOIN Accounts A On C.AccountNo = A.AccountNo Where "
                     "C.ContactNo IN ("),
            std::string::npos)
      << sql;
  // The apostrophe in MM2'2 is doubled inside the literal. Without that the literal would end
  // early and the statement would break.
  EXPECT_NE(sql.find("'MM2''2'"), std::string::npos) << sql;
  // The statement stops at the closing bracket of the number list, so nothing sets an order for
  // the rows.
  EXPECT_EQ(sql.back(), ')');
  ASSERT_TRUE(window.OpenSelectionQuery());
  EXPECT_EQ(window.cdsSelectedContacts.RecordCount(), 3);

  // Removing the highlighted entry; dropping the account list down empties the list.
  window.lstContacts->setCurrentRow(0);
  window.cmdRemove->click();
  // Three entries were listed before, so exactly one was removed.
  EXPECT_EQ(Listed(window).size(), 2u);
  window.DBLookupComboBox1DropDown();
  EXPECT_TRUE(Listed(window).empty());

  // A basic mail merge prints the merge letter, a form of this window's own.
  window.LetterFile = WriteFile("Letter.zbd", "{\\rtf1 Dear}");
  SelectRows(window, {"MM2-1"});
  window.cmdAdd->click();
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });  // the page setup
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrOk); });      // the preview
  window.cmdMailMerge->click();
  // The letter form outlives the print, because it belongs to the selection window; that is why it
  // can be found by its class here.
  TForm* letter = FindFormOfClass("TfrmMailMergeLetter");
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->parentWidget(), &window);
  EXPECT_EQ(dynamic_cast<TfrmMailMergeLetter&>(*letter).ContactNumbers,
            std::vector<std::string>{"MM2-1"});
}

// Walks through the launcher in one session: choosing a letter, the kinds of selection window, the
// template list, the options dialog and composing a letter. Later steps build on the template
// stored by earlier ones, so their order matters.
TEST_F(MailMergeTest, TheLaunchersTemplatesLettersAndOptions) {
  StartWithMergeAccounts();
  const std::string folder = Root() + "MailMergeTemplates/";
  // The capital extension checks that a Word document is recognised whatever its letter case. The
  // stream is a temporary, so the file is written and closed by the end of the statement.
  std::ofstream(folder + "Old.DOC") << "old";
  std::ofstream(folder + "Letter.dot") << "dot";
  fs::create_directories(folder + "Archive");
  // A named pipe is neither a regular file nor a folder, so the template list must leave it out.
  ASSERT_EQ(::mkfifo((folder + "pipe").c_str(), 0600), 0);
  const std::string letter = WriteFile("Letter.zbd", "{\\rtf1 Dear}");
  std::vector<std::string> listed;
  RunLauncher([&](TfrmMailMerge& launcher) {
    // A basic mail merge needs an existing letter.
    driver_->ClearPrompts();
    launcher.cmdOK->click();
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"You have not chosen a letter to be used in Mail Merge"});
    EXPECT_TRUE(launcher.SelectionWindows().empty());
    driver_->AnswerFile(true, letter);
    launcher.cmdGetLetter->click();
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), letter);
    launcher.cmdOK->click();
    ASSERT_EQ(launcher.SelectionWindows().size(), 1u);
    // Both values are read as Qt properties by name, which works in the same way for the contact
    // selection and for the filtered search below.
    EXPECT_FALSE(launcher.SelectionWindows()[0]->property("EMailOrWordMerge").toBool());
    EXPECT_EQ(launcher.SelectionWindows()[0]->property("LetterFile").toString().toStdString(),
              letter);
    // The filtered selection opens through the registry.
    launcher.rdoGroup->SetItemIndex(1);
    launcher.chkEMailMerge->setChecked(true);
    // With e-mail merge ticked, OK opens the filtered search as a second window and keeps the
    // first.
    launcher.cmdOK->click();
    ASSERT_EQ(launcher.SelectionWindows().size(), 2u);
    EXPECT_EQ(FormClassName(*launcher.SelectionWindows()[1]), "TfrmAdvancedFilteredSearch");
    EXPECT_TRUE(launcher.SelectionWindows()[1]->property("EMailOrWordMerge").toBool());

    // The template list: the folder's regular files and folders.
    launcher.cboTemplateFiles->FillTemplates();
    // Collected here while the launcher exists and compared after it has closed, sorted, because
    // the order of the entries is not what is being tested.
    for (int i = 0; i < launcher.cboTemplateFiles->count(); ++i) {
      listed.push_back(launcher.cboTemplateFiles->itemText(i).toStdString());
    }
    auto choose = [&](const char* name) {
      launcher.cboTemplateFiles->setCurrentIndex(launcher.cboTemplateFiles->findText(name));
      launcher.cboTemplateFilesChange();
    };
    driver_->ClearPrompts();
    choose("Letter.dot");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                  "The file you have choosen is not an MSWord Document\rPlease "
                                  "select another file to make the default document"});
    // "none" is the default handed to ReadString, so getting it back shows that the refused choice
    // was never stored.
    EXPECT_EQ(TRegIniFile().ReadString("MailMergeOptions", "TemplateFile", "none"), "none");
    choose("Old.DOC");
    // The setting holds the full path, while the list and the options dialog show only the file's
    // name.
    EXPECT_EQ(TRegIniFile().ReadString("MailMergeOptions", "TemplateFile", ""), folder + "Old.DOC");
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), folder + "Old.DOC");
    EXPECT_EQ(launcher.lblFile->text().toStdString(), "File to be used in Mail Merge");

    // The options dialog: the stored template shown; another chosen; designing opens it.
    driver_->OnModal([&](TForm& form) {
      auto& options = dynamic_cast<TfrmMailMergeOptions&>(form);
      EXPECT_EQ(options.txtDefaultFileName->text().toStdString(), "Old.DOC");
      // The answer is queued inside the handler, just before the click that needs it. A text file
      // is no Word document, so the name shown must stay Old.DOC.
      driver_->AnswerFile(true, Root() + "Files/notes.txt");
      options.cmdDefaultMainQuote->click();
      EXPECT_EQ(options.txtDefaultFileName->text().toStdString(), "Old.DOC");
      driver_->AnswerFile(true, folder + "Standard 1.docx");
      options.cmdDefaultMainQuote->click();
      EXPECT_EQ(options.OpenDialog1.InitialDir, folder);
      EXPECT_EQ(options.txtDefaultFileName->text().toStdString(), "Standard 1.docx");
      options.cmdDesignMainQuote->click();
      options.cmdClose->click();
    });
    launcher.cmdDesignTemplate->click();
    // The launcher takes over the template chosen in the options dialog once that dialog closes,
    // in both the file box and the list.
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), folder + "Standard 1.docx");
    EXPECT_EQ(launcher.cboTemplateFiles->currentText().toStdString(), "Standard 1.docx");
    EXPECT_EQ(Opened(), std::vector<std::string>{folder + "Standard 1.docx"});

    // Composing: the file the word processor saved; leaving it unsaved gives none.
    const std::string composed = Root() + "Files/Composed.zbd";
    driver_->OnModal([&](TForm& form) {
      auto& processor = dynamic_cast<TfrmWordProcessor&>(form);
      EXPECT_FALSE(processor.actPrint->isVisible());
      EXPECT_FALSE(processor.actPrinterSetup->isEnabled());
      processor.RichEdit1->insertPlainText(QStringLiteral("Dear customer"));
      driver_->AnswerFile(true, composed);
      // Saving first means that leaving raises no question; no message answer is queued for it.
      // The second visit below leaves without saving and needs one.
      processor.actSave->Execute();
      processor.actExit->Execute();
    });
    launcher.cmdComposeLetter->click();
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), composed);
    driver_->AnswerMessage(mrNo);
    driver_->OnModal([&](TForm& form) {
      auto& processor = dynamic_cast<TfrmWordProcessor&>(form);
      processor.RichEdit1->insertPlainText(QStringLiteral("Thrown away"));
      processor.actExit->Execute();
    });
    launcher.cmdComposeLetter->click();
    // The path from the first visit does not survive: a letter thrown away clears the box instead
    // of leaving an older file selected.
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), "");
    launcher.cmdCancel->click();
  });
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"Archive", "Letter.dot", "Old.DOC", "Standard 1.docx"}))
      << "no pipe, no temporary file";

  // Without a stored template and without its file: the options dialog says so, and the
  // launcher then shows "No File Selected".
  TRegIniFile().DeleteKey("MailMergeOptions", "TemplateFile");
  // Both the stored choice and the default file must be gone; with either present there would
  // still be a template to show.
  fs::remove(folder + "Standard 1.docx");
  RunLauncher([&](TfrmMailMerge& launcher) {
    driver_->ClearPrompts();
    driver_->OnModal([](TForm& form) {
      auto& options = dynamic_cast<TfrmMailMergeOptions&>(form);
      EXPECT_TRUE(options.txtDefaultFileName->text().isEmpty());
      options.cmdDesignMainQuote->click();
      options.cmdClose->click();
    });
    launcher.cmdDesignTemplate->click();
    // The message is expected twice during this one visit to the options dialog.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(2, kMailMergeTemplateMissing));
    EXPECT_EQ(launcher.txtFileName->text().toStdString(), "No File Selected");
    // In a Qt combo box, index -1 means that no entry is selected.
    EXPECT_EQ(launcher.cboTemplateFiles->currentIndex(), -1);
    launcher.cmdCancel->click();
  });
}

// Takes one window through the points at which a Word merge can stop and checks what each leaves
// behind. Files, campaigns and opened documents carry over from step to step, so the counts depend
// on the order of the blocks.
TEST_F(MailMergeTest, AWordMergeStopsCleanlyWhereItCannotGoOn) {
  StartWithMergeAccounts();
  TfrmContactSelection window(accounts_);
  window.EMailOrWordMerge = true;
  window.Show();
  ChooseAccount(window, "MM1");
  window.cmdAddAll->click();

  // The name dialog: an empty name is refused, Cancel stops with nothing written.
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmCampaignName&>(form);
    dialog.cmdOK->click();
    EXPECT_EQ(MessageTexts().back(), "You must enter a name for this campaign");
    // mrNone keeps the dialog open, which is why Cancel can still be clicked in the same handler.
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    dialog.cmdCancel->click();
  });
  window.cmdSendToWord->click();
  EXPECT_EQ(Count("Select Count(*) From Campaigns" + std::string(kMerged)), 0);
  EXPECT_FALSE(fs::exists(Root() + "TempDocs/MailMerge.csv"));
  EXPECT_TRUE(Opened().empty());

  // A name of blanks is a name; the engine keeps it without its trailing blanks.
  NameCampaign("   ");
  window.cmdSendToWord->click();
  // The blanks pass the dialog's check for an empty name, yet the name reads back as an empty
  // text.
  EXPECT_EQ(Rows("Select Name From Campaigns" + std::string(kMerged)),
            std::vector<std::string>{""});
  EXPECT_EQ(Opened().size(), 1u);

  // A merge file that cannot be written stops the merge: no letters from a stale file.
  fs::remove(Root() + "TempDocs/MailMerge.csv");
  // A folder with the merge file's name makes writing the file fail. The real file has to be
  // removed first, because a folder cannot be created over it.
  fs::create_directories(Root() + "TempDocs/MailMerge.csv");
  // The letters of the earlier merge are removed, so that a document found afterwards could only
  // have been written by this run.
  fs::remove(Root() + "TempDocs/MailMerge.docx");
  NameCampaign("Unwritable");
  driver_->ClearPrompts();
  window.cmdSendToWord->click();
  EXPECT_EQ(driver_->Prompts().back().kind, Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts().back().text, "Error occured while creating the Export file");
  EXPECT_FALSE(fs::exists(Root() + "TempDocs/MailMerge.docx"));
  EXPECT_EQ(Opened().size(), 1u);
  // Takes the folder away again, or the merges that follow could not write their file either.
  fs::remove_all(Root() + "TempDocs/MailMerge.csv");

  // The letters cannot be written: the merge's message, then the error goes on; the timers
  // run again, and the account that was current is current again with its contacts.
  fs::create_directories(Root() + "TempDocs/MailMerge.docx");
  ChooseAccount(window, "MM1");
  window.cmdAddAll->click();
  // The selection holds contacts of MM1 while MM2 is made current, so the check below can tell
  // whether the merge returns to the account the user was on.
  dm_->Navigation().GotoAccount("MM2");
  NameCampaign("Unwritten");
  std::string reported;
  // The error leaves the button's handler and reaches the application's OnException, which keeps
  // its text here. The handler refers to a local variable, so it is cleared straight after the
  // click.
  Application().OnException = [&](const std::exception& error) { reported = error.what(); };
  driver_->ClearPrompts();
  window.cmdSendToWord->click();
  Application().OnException = nullptr;
  fs::remove_all(Root() + "TempDocs/MailMerge.docx");
  EXPECT_EQ(driver_->Prompts().back().kind, Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts().back().text, "Error Creating Word Quote Details Export");
  EXPECT_NE(reported.find("MailMerge.docx"), std::string::npos) << reported;
  EXPECT_TRUE(dm_->InvitesTimer.Enabled());
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "MM2");
  EXPECT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(std::string("MM2-1")), 0));
  // The campaign is there although the letters failed, so it is recorded before they are written.
  EXPECT_EQ(Blob("Select MailMergeDocument From Campaigns Where Name = 'Unwritten'"),
            TemplateBytes());
  EXPECT_EQ(Opened().size(), 1u);

  // A template that is gone: its message, and nothing is recorded.
  SetSetting("MailMergeOptions", "TemplateFile", Root() + "MailMergeTemplates/Gone.docx");
  driver_->ClearPrompts();
  const int campaigns = Count("Select Count(*) From Campaigns" + std::string(kMerged));
  // No campaign name is queued: the template is checked before the name dialog would open.
  window.cmdSendToWord->click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kMailMergeTemplateMissing});
  EXPECT_EQ(Count("Select Count(*) From Campaigns" + std::string(kMerged)), campaigns);

  // The desktop cannot take the letters: the Word message.
  SetSetting("MailMergeOptions", "TemplateFile", Root() + "MailMergeTemplates/Standard 1.docx");
  ChooseAccount(window, "MM1");
  // Makes the opener refuse the document. It is switched back right after the click, so the
  // failure affects this merge alone.
  opener_->Fail = true;
  NameCampaign("No desktop");
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);  // the letters' folder not opened
  window.cmdSendToWord->click();
  opener_->Fail = false;
  EXPECT_EQ(MessageTexts().back(),
            "Unable to load the MS Word application needed for this function\rMake sure you have "
            "MS Word installed on your computer\r\rNo program on this desktop could open the "
            "document \"MailMerge.docx\".\rIt is kept in the folder " +
                Root() + "TempDocs/\r\rDo you want to open that folder ?");
}

// Prints the basic letter twice, first with a page setup that was filled in and then with one
// closed without OK, and reads positions and texts from the drawn pages.
TEST_F(MailMergeTest, TheContactsLetterPrintsAPageForEachSelectedContact) {
  StartWithMergeAccounts();
  TfrmContactSelection window(accounts_);
  window.Show();
  // The names in angle brackets are replaced by the contact's own values on each page.
  window.LetterFile =
      WriteFile("Letter.rtf", "{\\rtf1\\ansi We write to <Surname> of <JobTitle> fame.\\par}");
  ChooseAccount(window, "MM2");
  SelectRows(window, {"MM2-1", "MM2-3"});
  window.cmdAdd->click();
  std::vector<TDrawnPage> pages;
  AnswerLetter(
      [](TdlgReportUnits& dialog) {
        // The tick comes before the text: a date or reference counts only while its box is ticked,
        // and the edit of an unticked box is disabled.
        dialog.chkDate->click();
        dialog.txtDate->setText("1 March 2026");
        dialog.chkReference->click();
        dialog.txtReference->setText("R-7");
        // With the first name left out, Sam Twin is greeted as "Dear Mr Twin".
        dialog.chkFirstname->setChecked(false);
      },
      pages);
  window.cmdMailMerge->click();
  // Two of the account's three contacts: two pages, each block from its own row.
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::string> letters;
  for (const TDrawnPage& page : pages) {
    const std::vector<std::string> memo = Drawn(page, "ConMailMergeMemo");
    ASSERT_GE(memo.size(), 5u) << page.Text();
    EXPECT_EQ(memo[0], "Second Mills");
    EXPECT_EQ(memo[1], "Mill Road");
    // The city follows the first address line directly, as MM2 has no further address lines.
    EXPECT_EQ(memo[2], "Leeds");
    EXPECT_NE(std::find(memo.begin(), memo.end(), "1 March 2026"), memo.end()) << page.Text();
    EXPECT_EQ(memo.back(), "Reference - R-7") << page.Text();
    for (const std::string& line : memo) {
      // rfind with position 0 can match only at the start of the line, so this is a starts-with
      // test.
      if (line.rfind("Dear ", 0) == 0) letters.push_back(line);
    }
    const TDrawnElement* first = page.ElementsOf("ConMailMergeMemo").front();
    // Positions are in millimetres: 20 from the page setup and a 6.35 offset give 26.35. Without
    // OK the block begins at 80 + 6.35 = 86.35 instead, as checked further down.
    EXPECT_NEAR(first->rect.top, 20 + 6.35, 0.01) << "2 cm below the margin";
    EXPECT_NEAR(first->rect.left, 20 + 6.35, 0.01);
    const TDrawnElement* text = page.ElementsOf("ppConRichText").front();
    EXPECT_NEAR(text->rect.left, 20 - 0.75 + 6.35, 0.01);
  }
  std::sort(letters.begin(), letters.end());
  EXPECT_EQ(letters, (std::vector<std::string>{"Dear Mr Twin", "Dear Ms Address"}));
  // The first page may belong to either contact, the Owner MM2-1 or the Clerk MM2-3, because the
  // order of the rows is not fixed.
  EXPECT_TRUE(pages[0].ContainsText("Clerk") || pages[0].ContainsText("Owner"));
  EXPECT_FALSE(pages[0].ContainsText("<Surname>")) << pages[0].Text();

  // Page setup closed without OK: the block at 8 cm, no date, no reference.
  AnswerLetter({}, pages);
  window.cmdMailMerge->click();
  ASSERT_EQ(pages.size(), 2u);
  const TDrawnElement* first = pages[0].ElementsOf("ConMailMergeMemo").front();
  EXPECT_NEAR(first->rect.top, 80 + 6.35, 0.01);
  EXPECT_FALSE(pages[0].ContainsText("Reference - "));
}

// Checks the lines of the address block from two in-memory rows, without a server or a window.
TEST(MergeLetter, TheAddressBlockAndItsSalutationLine) {
  TMemoryDataSet account;
  for (const char* field :
       {"AccountName", "Address1", "Address2", "Address3", "City", "County", "Postcode"}) {
    account.AddColumn(field, ftString, 40);
  }
  account.Open();
  account.Append();
  account.FieldByName("AccountName").SetAsString("Acme");
  account.FieldByName("Address1").SetAsString("1 Road");
  account.FieldByName("Postcode").SetAsString("AB1 2CD");
  account.Post();
  TMemoryDataSet person;
  for (const char* field : {"Salutation", "FirstName", "Surname"})
    person.AddColumn(field, ftString, 20);
  person.Open();
  person.Append();
  person.FieldByName("Salutation").SetAsString("Ms");
  person.FieldByName("FirstName").SetAsString("Ann");
  person.FieldByName("Surname").SetAsString("Lee");
  person.Post();
  struct Case {
    const char* name;
    TLetterSetup setup;
    std::vector<std::string> lines;
  };
  // A setup left at its defaults has the greeting and all three name parts ticked, and neither
  // date nor reference.
  TLetterSetup all;
  TLetterSetup dear_only;
  dear_only.salutation = dear_only.first_name = dear_only.surname = false;
  TLetterSetup nothing = dear_only;
  nothing.dear = false;
  TLetterSetup dated;
  dated.date_text = "1 May";
  dated.reference_text = "X1";
  // Empty address fields give no line. The address is followed by a blank line, then date,
  // greeting and reference, each with a blank line after it. The blank after the greeting stays
  // even when the greeting is left out, so "nothing ticked" ends in two blank lines.
  const Case cases[] = {
      {"all ticked", all, {"Acme", "1 Road", "AB1 2CD", "", "Dear Ms Ann Lee", ""}},
      {"only Dear", dear_only, {"Acme", "1 Road", "AB1 2CD", "", "Dear ", ""}},
      {"nothing ticked", nothing, {"Acme", "1 Road", "AB1 2CD", "", ""}},
      {"date and reference",
       dated,
       {"Acme", "1 Road", "AB1 2CD", "", "1 May", "", "Dear Ms Ann Lee", "", "Reference - X1", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LetterAddressBlock(account, person, c.setup), c.lines) << c.name;
  }
}

// Calls the dialog's handlers directly, without showing it, and checks what ends up in its Setup.
TEST(MergeLetter, ThePageSetupTakesCentimetresInTheUsersLocale) {
  ScriptedUiDriver driver;
  // The format settings are global, so they are copied here and put back at the end for the tests
  // that run after this one.
  const FormatSettings kept = DefaultFormatSettings();
  DefaultFormatSettings().DecimalSeparator = '.';
  TdlgReportUnits dialog;
  dialog.txtTop->setText("2,5");
  dialog.cmdOkClick();
  EXPECT_EQ(dialog.ModalResult(), mrNone) << "stays open";
  dialog.txtTop->setText("2.5");
  dialog.txtLeft->setText("1");
  dialog.cmdOkClick();
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  // The edits hold centimetres and Setup holds millimetres: 2.5 becomes 25, and the left value 1
  // becomes 10. With a point as the decimal separator, "2,5" was refused above.
  EXPECT_DOUBLE_EQ(dialog.Setup.top_mm, 25);
  EXPECT_DOUBLE_EQ(dialog.Setup.left_mm, 10);
  // The font dialog cancelled: Times New Roman, 10.
  driver.AnswerFont(false);
  dialog.cmdFontClick();
  EXPECT_EQ(dialog.Setup.font.family, "Times New Roman");
  EXPECT_EQ(dialog.Setup.font.size, 10);
  QFont chosen("Courier New");
  chosen.setPointSize(14);
  chosen.setBold(true);
  driver.AnswerFont(true, chosen);
  dialog.cmdFontClick();
  // An untick empties the edit; the date is kept only when ticked.
  dialog.chkDate->click();
  dialog.txtDate->setText("today");
  dialog.chkReference->click();
  dialog.txtReference->setText("ref");
  // The second click unticks the box, which both empties and disables its edit.
  dialog.chkReference->click();
  EXPECT_TRUE(dialog.txtReference->text().isEmpty());
  EXPECT_FALSE(dialog.txtReference->isEnabled());
  // The texts of the edits and the chosen font are read from Setup only after this call.
  dialog.FormClose();
  EXPECT_EQ(dialog.Setup.date_text, "today");
  EXPECT_EQ(dialog.Setup.reference_text, "");
  EXPECT_EQ(dialog.Setup.font.size, 14);
  EXPECT_TRUE(dialog.Setup.font.bold);
  DefaultFormatSettings() = kept;
}

// Compares whole statements, so spacing and letter case count as well. Each case sets just the
// filters it needs on a fresh search.
TEST(FilteredSearch, TheFiltersMakeOneStatement) {
  const std::string columns =
      "Select C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,C.FullName,A.AccountName,"
      "A.Address1,A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,"
      "A.AccountNo,C.ContactNo,A.Region";
  const std::string contacts_base =
      columns + " From Contacts C  RIGHT JOIN Accounts A On C.AccountNo = A.AccountNo";
  // substr(6) drops the word "Select" from the column list, so that Distinct can stand between it
  // and the columns.
  const std::string install_base_base =
      "Select Distinct" + columns.substr(6) +
      ",I.Description From Accounts A  Join InstallBase I on I.AccountNo = A.AccountNo Join "
      "Contacts C on C.AccountNo = A.AccountNo ";
  // Ends each statement in the table. When no other condition comes first, as with "All" accounts,
  // its first AND gives way to WHERE.
  const std::string live =
      " AND A.RecordState <> 'Deleted Record' AND C.RecordState <> 'Deleted Record'";
  using Filter = TFilteredSearch::Filter;
  struct Case {
    const char* name;
    std::function<void(TFilteredSearch&)> set;
    std::string sql;
  };
  const Case cases[] = {
      {"accounts =",
       [](TFilteredSearch& s) {
         // A filter is made of the tick, the field, the option and the search text, in that order.
         s.accounts = Filter{true, "Region", "=", "North"};
       },
       contacts_base + " WHERE A.Region = 'North'" + live},
      {"accounts Like, not personal",
       [](TFilteredSearch& s) {
         s.accounts = Filter{true, "Region", "Like", "North"};
         // Outside personal mode the statement also joins Regions and keeps only the regions of
         // `user_name`, ahead of the filter itself.
         s.personal_mode = false;
         s.user_name = "ada";
       },
       contacts_base + " JOIN Regions R On R.Region = A.Region Where R.UserName = 'ada' AND " +
           "A.Region Like '%North%'" + live},
      {"only accounts with contacts, a quote",
       [](TFilteredSearch& s) {
         s.accounts = Filter{true, "AccountName", "=", "O'Neil"};
         // Turns the RIGHT JOIN into a LEFT JOIN; the condition is built as before, with the
         // apostrophe of O'Neil doubled.
         s.only_accounts_with_contacts = true;
       },
       columns + " From Contacts C  LEFT JOIN Accounts A On C.AccountNo = A.AccountNo WHERE " +
           "A.AccountName = 'O''Neil'" + live},
      {"All accounts: no condition",
       [](TFilteredSearch& s) {
         // "All" needs neither a field nor a text: both are empty here and no condition is written
         // for them.
         s.accounts = Filter{true, "", "All", ""};
       },
       contacts_base + " WHERE A.RecordState <> 'Deleted Record' AND C.RecordState <> 'Deleted "
                       "Record'"},
      {"All contacts: the rows with a contact",
       [](TFilteredSearch& s) {
         s.contacts = Filter{true, "", "All", ""};
       },
       contacts_base + " WHERE C.ContactNo IS NOT NULL" + live},
      {"accounts and contacts",
       [](TFilteredSearch& s) {
         s.accounts = Filter{true, "City", "<>", "York"};
         s.contacts = Filter{true, "Surname", "Like", "Tw"};
       },
       contacts_base + " WHERE A.City <> 'York' AND C.Surname Like '%Tw%'" + live},
      {"all three and a product group",
       [](TFilteredSearch& s) {
         s.accounts = Filter{true, "City", "=", "Leeds"};
         s.contacts = Filter{true, "Surname", "Like", "Tw"};
         s.install_base = Filter{true, "Description", ">=", "P"};
         // Adds the join to Products and the condition on GroupRef after the three filters. "Like"
         // wraps its text in percent signs, while ">=" takes it as it stands.
         s.use_product_groups = true;
         s.product_group = "Printers";
       },
       install_base_base + " Join Products P On I.ProductNo = P.PartNo  WHERE A.City = 'Leeds' " +
           "AND C.Surname Like '%Tw%' AND I.Description >= 'P' AND P.GroupRef = 'Printers'" + live},
      {"install base unfinished: the group alone, no products join",
       [](TFilteredSearch& s) {
         s.install_base = Filter{true, "Description", "", ""};
         s.use_product_groups = true;
       },
       install_base_base + " WHERE P.GroupRef = ''" + live},
      {"accounts and install base without groups",
       [](TFilteredSearch& s) {
         s.accounts = Filter{true, "City", "<", "M"};
         s.install_base = Filter{true, "Description", "Like", "Lathe"};
       },
       install_base_base + " WHERE A.City < 'M' AND I.Description Like '%Lathe%'" + live},
      {"contacts and install base without accounts: no search",
       [](TFilteredSearch& s) {
         // An empty statement means that there is no search to run; the same comes back when
         // nothing is ticked.
         s.contacts = Filter{true, "Surname", "=", "X"};
         s.install_base = Filter{true, "Description", "=", "Y"};
       },
       ""},
      {"nothing ticked: no search", [](TFilteredSearch&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFilteredSearch search;
    // A field can be used only if it is in these lists, so they are filled before the case sets
    // its filters.
    search.account_fields = {"AccountName", "City", "Region"};
    search.contact_fields = {"Surname"};
    search.install_base_fields = {"Description"};
    c.set(search);
    EXPECT_EQ(BuildFilteredSearchSql(search), c.sql);
  }
  // Fields only from the lists, options only from the eight.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Region = 'x' OR 1", "="}, {"", "="}, {"City", "= 'a' OR A.City"}, {"City", ""}};
  // The four pairs are a field that is not listed, no field, an option that is not one of the
  // known ones, and no option. Fields and options go into the statement as bare text and cannot be
  // quoted like a value, so an unknown one throws.
  for (const auto& [field, option] : refused) {
    TFilteredSearch search;
    search.account_fields = {"City", "Region"};
    search.accounts = Filter{true, field, option, "a"};
    EXPECT_ANY_THROW(BuildFilteredSearchSql(search)) << field << " " << option;
  }
}

// Runs the filtered search as a user would and then prints, merges and closes from its result. The
// rows of the last search are what the later steps work on.
TEST_F(MailMergeTest, TheFilteredSearchFindsRowsAndPrintsALetterPerRow) {
  StartWithMergeAccounts();
  auto* form = CreateFormOfClass("TfrmAdvancedFilteredSearch", accounts_);
  auto& window = dynamic_cast<TfrmAdvancedFilteredSearch&>(*form);
  window.LetterFile = WriteFile("Letter.rtf", "{\\rtf1 Hello <FirstName>\\par}");
  window.Show();
  EXPECT_TRUE(window.cmdMailMerge->isEnabled());
  EXPECT_FALSE(window.cmdEMail->isEnabled());
  // The contact fields stay disabled until the contacts' box is ticked.
  EXPECT_FALSE(window.cboContactFieldNames->isEnabled());

  // The field lists: the table's columns without the change stamps.
  window.chkAccounts->click();
  EXPECT_GE(window.cboAccountFieldNames->findText("AccountNo"), 0);
  for (int i = 0; i < window.cboAccountFieldNames->count(); ++i) {
    EXPECT_EQ(window.cboAccountFieldNames->itemText(i).indexOf("U_D"), -1);
  }
  // No field chosen: an invalid filter, the page stays.
  window.cboAccountSearchOptions->setCurrentText("=");
  window.txtAccountsSearchText->setText("MM1");
  driver_->ClearPrompts();
  // Called directly instead of through the button, because the result tells whether the search
  // ran.
  EXPECT_FALSE(window.cmdRunQueryClick());
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"This is an invalid filter, please try again"});
  EXPECT_EQ(window.PageControl1->currentWidget(), window.tsBuildSearch);

  window.cboAccountFieldNames->setCurrentText("AccountNo");
  window.cboAccountSearchOptions->setCurrentText("Like");
  window.txtAccountsSearchText->setText("MM");
  // "Like" finds the text anywhere in the value, so "MM" covers both MM1 and MM2 and brings all
  // six of their contacts.
  ASSERT_TRUE(window.cmdRunQueryClick());
  EXPECT_EQ(window.PageControl1->currentWidget(), window.tsSearchResults);
  std::vector<std::string> found;
  for (window.cdsSearchResults.First(); !window.cdsSearchResults.Eof();
       window.cdsSearchResults.Next()) {
    found.push_back(window.cdsSearchResults.FieldByName("ContactNo").AsString());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"MM2'2", "MM2-1", "MM2-3", "MMC1", "MMC2", "MMC3"}));

  // With the contacts' surname: two rows.
  window.PageControl1->setCurrentWidget(window.tsBuildSearch);
  window.chkContacts->click();
  window.cboContactFieldNames->setCurrentText("Surname");
  window.cboContactSearchOptions->setCurrentText("=");
  window.txtContactSearchText->setText("Twin");
  ASSERT_TRUE(window.cmdRunQueryClick());
  EXPECT_EQ(window.cdsSearchResults.RecordCount(), 2);
  // Unticks the contacts again and repeats the search, since the letters and the merge below need
  // all six rows and not just the two Twins.
  window.chkContacts->click();
  ASSERT_TRUE(window.cmdRunQueryClick());

  // The search letter: a letter per row, a new page when the account changes, the block at
  // 10 cm when the page setup is closed without OK.
  std::vector<TDrawnPage> pages;
  AnswerLetter({}, pages);
  window.cmdMailMerge->click();
  ASSERT_EQ(pages.size(), 6u);
  std::vector<std::string> accounts;
  for (const TDrawnPage& page : pages) {
    const std::vector<std::string> memo = Drawn(page, "ppTestMemo");
    ASSERT_FALSE(memo.empty()) << page.Text();
    accounts.push_back(memo[0]);
    // Without OK this letter puts its block at 100 + 6.35 = 106.35 mm, lower than the 86.35 mm of
    // the contact selection's letter.
    EXPECT_NEAR(page.ElementsOf("ppTestMemo").front()->rect.top, 100 + 6.35, 0.01);
    EXPECT_TRUE(page.ContainsText("Hello ")) << page.Text();
  }
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{kHarbourName, kHarbourName, kHarbourName,
                                                "Second Mills", "Second Mills", "Second Mills"}));
  EXPECT_EQ(FindFormOfClass("TfrmMailMergeLetter")->parentWidget(), &window);

  // Send To Word merges the search's rows.
  NameCampaign("Searched");
  window.cmdSendToWordClick();
  EXPECT_EQ(CampaignContacts(CampaignId("Searched")).size(), 6u);
  EXPECT_EQ(Letters().size(), 6u);

  // The letters cannot be written: the filtered search's own message, then the error goes on.
  fs::remove(Root() + "TempDocs/MailMerge.docx");
  // A folder in place of the document makes writing the letters fail, while the merge file can
  // still be written.
  fs::create_directories(Root() + "TempDocs/MailMerge.docx");
  NameCampaign("Searched again");
  std::string reported;
  Application().OnException = [&](const std::exception& error) { reported = error.what(); };
  driver_->ClearPrompts();
  window.cmdSendToWord->click();
  Application().OnException = nullptr;
  fs::remove_all(Root() + "TempDocs/MailMerge.docx");
  ASSERT_FALSE(driver_->Prompts().empty());
  EXPECT_EQ(driver_->Prompts().back().kind, Kind::ShowMessage);
  // The contact selection reports the same failure with a different text, so the two messages must
  // not be merged into one.
  EXPECT_EQ(driver_->Prompts().back().text, "Error Creating Word Export");
  EXPECT_NE(reported.find("MailMerge.docx"), std::string::npos) << reported;

  QPointer<TForm> alive(form);
  window.cmdPrevious->click();
  TApplication::ProcessMessages();
  // A deferred delete is a posted event that ordinary event processing may leave waiting, so it is
  // sent explicitly here; otherwise the form could still be alive at the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull()) << "closing frees it";
}

TEST(MailMergeData, ValuesThatWouldBreakALineOrAColumnAreQuoted) {
  struct Case {
    const char* value;
    const char* written;
  };
  // A value is quoted only when it holds a comma, a quote, or a line break, be it CR LF or a lone
  // line feed; quotes inside it are doubled. Blanks at either end and bytes beyond ASCII pass
  // through unchanged, and an empty value stays empty without quotes.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"  blanks kept ", "  blanks kept "},
      {"Smith, Jones", "\"Smith, Jones\""},
      {"The \"Anchor\"", "\"The \"\"Anchor\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeDataValue(c.value), c.written) << c.value;
}

}  // namespace
}  // namespace dorvik
