// The contact window over a real local server on a personal program folder with sample data:
// its place and bindings, a new contact and its save, the fields while a new account is being
// entered, deleting with the cascade, the note pad page, the searches and the count question,
// the grid's account following, the Pending tab and the pending timer, the field states, and
// the pictures kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_activity_log.h"
#include "client/accounts/documents/frm_contact_docs.h"
#include "client/accounts/documents/frm_documents.h"
#include "client/accounts/reports/frm_rep_cur_account.h"
#include "client/accounts/reports/reports_registry.h"
#include "client/accounts/shared/frm_note_pad.h"
#include "client/accounts/tests/contacts_fixture.h"
#include "client/core/base/dlg_template_error_dialog.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "platform/office/mail_store.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;
using ::testing::ElementsAre;

// Types the way a user would: selecting everything first makes the keystrokes replace the old text
// instead of adding to it. UpdateRecord then hands the text to the bound field, so a test can read
// the dataset at once without moving the focus elsewhere.
void Type(TDBEdit* edit, const char* text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  edit->UpdateRecord();
}

// Position and size in the MDI area belong to the sub-window around a form, not to the form. A
// form whose parent is something else, or that has no parent, is returned as it is, because
// qobject_cast gives null for both.
QWidget* Frame(TForm& form) {
  return qobject_cast<QMdiSubWindow*>(form.parentWidget()) != nullptr ? form.parentWidget() : &form;
}

// Returns the captions from left to right as std::string, so ElementsAre can compare them with
// plain literals and checks their order too.
std::vector<std::string> TabTexts(QTabWidget* tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs->count(); ++i) texts.push_back(tabs->tabText(i).toStdString());
  return texts;
}

TEST_F(ContactsTest, TheWindowIsTheRegisteredModuleWindowBelowTheAccounts) {
  Start();
  TfrmContacts& window = Contacts();
  EXPECT_EQ(window.Name(), "frmContacts");
  EXPECT_EQ(window.Caption(), "Contacts");
  ExpectSizeWithinTheArea(window, QSize(662, 248));
  EXPECT_THAT(TabTexts(window.PageControl1),
              ElementsAre("Contact Info", "Additional Contact Info", "Product Interests",
                          "Competitor Alignment", "Pending"));
  EXPECT_THAT(TabTexts(window.BasePgeCtrl), ElementsAre("Detail View", "Summary", "Note Pad"));
  EXPECT_EQ(window.PageControl1->currentWidget(), window.tsContactInfo);
  // Holding the control through TDBControlLink lets combo boxes, edits, a check box and lookups be
  // checked in one loop.
  struct Bound {
    TDBControlLink* control;
    const char* field;
  };
  // A sample of each kind of control, not the full list. The control arrays count from 0 and the
  // field names from 1, so dblckProdInterest[9] belongs to ProductInterest10 and pckAlignment[5]
  // to Alignment6.
  for (const Bound& b :
       {Bound{window.pckSalutation->cboItemList, "Salutation"}, Bound{window.txtSurname, "Surname"},
        Bound{window.txtPAPhone, "PADirectDial"}, Bound{window.dbChkInActive, "InActive"},
        Bound{window.dblckProdInterest[9], "ProductInterest10"},
        Bound{window.pckAlignment[5]->cboItemList, "Alignment6"}}) {
    SCOPED_TRACE(b.field);
    EXPECT_EQ(b.control->DataField(), b.field);
    EXPECT_EQ(b.control->DataSource(), &window.dsContacts);
  }
  EXPECT_EQ(window.dsContacts.DataSet(), &dm_->cdsContacts);
  EXPECT_EQ(window.DbiMainGrid->DataSet(), &dm_->cdsContacts);
  EXPECT_EQ(window.DBGrid2->DataSet(), &dm_->cdsToDo);
  EXPECT_EQ(window.grdNotePad->DataSet(), &dm_->cdsContactsNotePad);
  // The lookup matches on the description text itself, so the contact's field is compared with
  // descriptions and not with a separate code.
  EXPECT_EQ(window.dblckProdInterest[0]->KeyField(), "Description");

  // Opened again below an account window 300 high, its frame and title bar included: at 0, 300.
  ASSERT_TRUE(window.Close());
  TApplication::ProcessMessages();
  Frame(*accounts_)->resize(Frame(*accounts_)->width(), 300);
  window_->OpenModule("Contacts");
  TApplication::ProcessMessages();
  // The window is fetched anew after the close; the earlier reference is not used from here on.
  TfrmContacts& again = Contacts();
  EXPECT_EQ(Frame(again)->pos(), QPoint(0, 300));
  // Opening the module again must leave a single contact window, not one beside the closed one.
  EXPECT_EQ(OpenCount("TfrmContacts"), 1);
}

// The Helpful Hint comes up by its timer while the user types into a search box: the box keeps
// what was typed before it and takes what is typed while it shows. Entering the box empties it;
// its window handed back by the hint does not.
TEST_F(ContactsTest, TheHintLeavesWhatIsTypedIntoBothSearchBoxes) {
  Start();
  TfrmAccounts& accounts = *accounts_;
  TfrmContacts& contacts = Contacts();
  // Spelling out the pair type turns both window classes into TForm*, which gives the list one
  // element type and lets the same steps run on both windows.
  for (auto [form, search] : {std::pair<TForm*, QLineEdit*>{&accounts, accounts.txtSearch},
                              std::pair<TForm*, QLineEdit*>{&contacts, contacts.txtSearch}}) {
    SCOPED_TRACE(form->Name());
    window_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(Frame(*form)));
    TApplication::ProcessMessages();
    // The old text is there so that the empty box below proves that entering cleared it. The focus
    // is taken away first, since a box that already has the focus would not be entered again.
    search->setText(QStringLiteral("old words"));
    search->clearFocus();
    ASSERT_TRUE(FocusControlWidget(search));
    EXPECT_EQ(search->text().toStdString(), "") << "entering the box empties it";
    QTest::keyClicks(search, QStringLiteral("Zep"));
    bool shown = false;
    // The handler is set before the hint is raised, because it runs while the hint is modal. The
    // shown flag catches the case where no hint came up and the checks inside never ran.
    driver_->OnModal([&](TForm& hint) {
      shown = true;
      EXPECT_EQ(FormClassName(hint), "TfrmHelpfullHint");
      // The hint is open at this point, yet the keyboard must still belong to the search box;
      // otherwise the next letters would go to the hint.
      ASSERT_EQ(QApplication::focusWidget(), search);
      QTest::keyClicks(search, QStringLiteral("hyr"));
      hint.SetModalResult(mrOk);
    });
    // The timer's handler is called directly, so the test does not wait for a real interval.
    dm_->Checks().DeclinedToDoTimerTimer();
    TApplication::ProcessMessages();
    EXPECT_TRUE(shown);
    // "Zep" from before the hint and "hyr" from during it make "Zephyr". Had the returning focus
    // counted as entering the box, the text would have been emptied.
    EXPECT_EQ(search->text().toStdString(), "Zephyr");
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_TRUE(SaveScreenshot(*window_, "walk-07-typed-around-the-hint-" + form->Name()));
  }
}

// File > Import Contacts with the account and contact windows open: a company new to the data
// becomes an account with its contact, one that is an account already is left alone, and the
// closing message tells what happened.
TEST_F(ContactsTest, AddressBookContactsAreImportedWithTheWindowsOpen) {
  Start();
  const std::string book = Root() + "Contacts";
  // The import reads its contacts from the folder named in this setting, so it is pointed at a
  // folder inside the test's own program folder.
  SetSetting("EMailClient", "ContactsFolder", book);
  std::filesystem::create_directories(book);
  // Any account already in the data will do for the known company; the first by name is taken, so
  // the test does not depend on a certain sample name.
  const std::string existing = Rows("Select AccountName From Accounts Order By AccountName").at(0);
  office::TMailContact known;
  known.CompanyName = existing;
  known.FirstName = "Kim";
  known.LastName = "Known";
  known.Email1Address = "kim@known.example";
  office::WriteContact(book, "1.vcf", known);
  office::TMailContact fresh;
  fresh.CompanyName = "Harbour Lights Ltd";
  fresh.FirstName = "Hattie";
  fresh.LastName = "Quayle";
  fresh.Email1Address = "hattie@harbour.example";
  office::WriteContact(book, "2.vcf", fresh);
  // Remembered so that the end of the test can show that the import leaves the user on the same
  // account, although it adds another one.
  const std::string current = dm_->cdsAccounts.FieldByName("AccountNo").AsString();

  driver_->ClearPrompts();
  // The answer is queued before the action runs, because the confirmation is asked inside Execute.
  driver_->AnswerMessage(mrYes);
  window_->actImportOutlookContacts->Execute();
  TApplication::ProcessMessages();
  // The whole list is compared, so a further message, a missing one or a changed order fails. The
  // \r inside a text is the line break of the message.
  EXPECT_EQ(driver_->Texts({Kind::MessageBox, Kind::ShowMessage}),
            (std::vector<std::string>{
                "The following operation could take a while to complete\rAre you sure you want "
                "to import all your Outlook contacts into Dorvik ?",
                "Outlooks Contact details have been sucessfully imported to Dorvik"}));
  const std::vector<std::string> made =
      Rows("Select AccountNo From Accounts Where AccountName = 'Harbour Lights Ltd'");
  // Exactly one account must have been made. The assertion also guards made[0] in the next query.
  ASSERT_EQ(made.size(), 1u);
  // Rows joins the columns of a row with a bar, so this one string checks first name, surname and
  // address together, and the one-element list shows that a single contact was added.
  EXPECT_EQ(Rows("Select FirstName, Surname, EMail From Contacts Where AccountNo = " +
                 QuotedStr(made[0])),
            std::vector<std::string>{"Hattie|Quayle|hattie@harbour.example"});
  EXPECT_TRUE(Rows("Select ContactNo From Contacts Where EMail = 'kim@known.example'").empty());
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), current);
  EXPECT_TRUE(SaveScreenshot(*window_, "walk-05-after-contacts-import"));
}

TEST_F(ContactsTest, ANewContactTakesTheAccountAndIsSavedWithItsFullName) {
  Start();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  TDataSet& accounts = dm_->cdsAccounts;
  // The page in front decides what NewRecord creates: on the Note Pad page it would start a note,
  // so the detail page is brought forward first.
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  ASSERT_TRUE(window.NewRecord());
  TDataSet& contacts = dm_->cdsContacts;
  ASSERT_EQ(contacts.State(), dsInsert);
  for (const char* field : {"AccountNo", "AccountName", "SwitchBoard", "Fax"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(contacts.FieldByName(field).AsString(), accounts.FieldByName(field).AsString());
  }
  // Two empty values would also have passed the comparisons above, so the account number is
  // checked to be really there.
  EXPECT_FALSE(contacts.FieldByName("AccountNo").AsString().empty());
  Type(window.txtFirstName, "John");
  Type(window.txtSurname, "Smith");
  // The number is already filled in while the row is still being inserted. It is read before the
  // save so that the stored row can be found by it.
  const std::string contact_no = contacts.FieldByName("ContactNo").AsString();
  EXPECT_TRUE(window.SaveRecord());
  EXPECT_EQ(contacts.State(), dsBrowse);
  // FullName was never typed: the save builds it from the two names, "John" and "Smith" giving
  // "John Smith". The query reads the server, so it also proves that the row left the client
  // dataset.
  EXPECT_EQ(Rows("Select FullName, AccountNo, AccountName From Contacts Where ContactNo = '" +
                 contact_no + "'"),
            std::vector<std::string>{"John Smith|" + accounts.FieldByName("AccountNo").AsString() +
                                     "|Hallam Steel"});
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(window.Caption(), "Contacts for Hallam Steel");
  // After the save the search box shows the full name of the current contact, not an earlier
  // search text.
  EXPECT_EQ(window.txtSearch->text(), "John Smith");
}

TEST_F(ContactsTest, WhileANewAccountIsEnteredTheFieldsAreEmptyAndTakeNoTyping) {
  Start();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  const std::string account_no = dm_->cdsAccounts.FieldByName("AccountNo").AsString();
  accounts_->NewRecord();
  ASSERT_EQ(dm_->cdsAccounts.State(), dsInsert);
  // Taking the data source away from every bound control keeps the previous account's contact from
  // being shown, or changed, under an account that does not exist yet.
  for (TDBControlLink* control : window.ContactControls()) {
    EXPECT_EQ(control->DataSource(), nullptr);
  }
  EXPECT_EQ(window.txtSurname->text(), "");
  EXPECT_EQ(window.txtSearch->text(), "");
  // Keys are sent and then pushed with UpdateRecord, the step that normally writes to the field.
  // With no data source there is nothing to write to, so the dataset must not enter edit state and
  // no row may take the text.
  QTest::keyClicks(window.txtSurname, "Typed");
  window.txtSurname->UpdateRecord();
  EXPECT_NE(dm_->cdsContacts.State(), dsEdit);
  EXPECT_EQ(Count("Select Count(*) From Contacts Where Surname = 'Typed'"), 0);

  // Any other data change binds them again.
  accounts_->CancelEdit();
  // Opening the account's contacts is the data change that puts the data source back on each
  // control; the texts below must then come from the current contact again.
  dm_->Navigation().OpenContactsOfAccount(account_no);
  for (TDBControlLink* control : window.ContactControls()) {
    EXPECT_EQ(control->DataSource(), &window.dsContacts);
  }
  EXPECT_EQ(window.txtSurname->text().toStdString(),
            dm_->cdsContacts.FieldByName("Surname").AsString());
  EXPECT_EQ(window.txtSearch->text().toStdString(),
            dm_->cdsContacts.FieldByName("FullName").AsString());

  // Text being typed stays while another field's change reports a data change.
  window.txtFirstName->setFocus();
  window.txtFirstName->selectAll();
  QTest::keyClicks(window.txtFirstName, "Halfway");
  // Setting one field makes the dataset report a change to its bound controls. If they all
  // reloaded from the record at that moment, the half-typed first name would be lost.
  dm_->cdsContacts.FieldByName("Home").SetAsString("01632 960999");
  EXPECT_EQ(window.txtFirstName->text(), "Halfway");
  // Only now does the typed text reach the field, which shows that it had been kept in the control
  // alone until then.
  window.txtFirstName->UpdateRecord();
  EXPECT_EQ(dm_->cdsContacts.FieldByName("FirstName").AsString(), "Halfway");
  // Drops the changes to both the first name and the home number, so the sample contact stays as
  // it was.
  window.CancelEdit();
}

TEST_F(ContactsTest, DeletingAContactMarksItsRowsAndListsTheAccountsContactsAgain) {
  Start([this] {
    // The fixture numbers added rows in order: this account becomes TEST1, and the two contacts
    // below become CON1 and CON2.
    AddAccounts({{"Delta Dairies"}});
    AddContacts(
        {{"TEST1", "Ann", "Gone", "Delta Dairies"}, {"TEST1", "Bea", "Stays", "Delta Dairies"}});
    struct Detail {
      const char* table;
      const char* key;
    };
    // One row in each table that hangs on a contact, all tied to CON1. Each table has its own key
    // field, which is why the key name travels with the table name.
    for (const Detail& d :
         {Detail{"ActivityLog", "ActivityLogID"}, Detail{"Documents", "DocID"},
          Detail{"EMailHistory", "EMailID"}, Detail{"ContactDocs", "ContactDocID"}}) {
      AddRow(d.table, [&](marl::TMarlTable& t) {
        t.FieldByName(d.key).SetAsString(std::string("D-") + d.table);
        t.FieldByName("ContactNo").SetAsString("CON1");
        // The empty state marks a live row, so the text found after the deletion can only have
        // been put there by the cascade.
        t.FieldByName("RecordState").SetAsString("");
      });
    }
  });
  TfrmContacts& window = Contacts();
  Search("Delta");
  GoTo("Delta Dairies");
  dm_->Navigation().OpenContactsOfAccount("TEST1");
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant("CON1"), 0));
  // Delete works on the page in front, so the detail page is chosen to delete the contact and not
  // one of its notes.
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  EXPECT_TRUE(window.DeleteRecord());
  // Deleting marks rows instead of removing them: each table must still return its one row, now
  // with the deleted state.
  for (const char* table : {"ActivityLog", "Documents", "EMailHistory", "ContactDocs"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Rows(std::string("Select RecordState From ") + table + " Where ContactNo = 'CON1'"),
              std::vector<std::string>{"Deleted Record"});
  }
  // Counting the rows that are not marked holds whether the contact itself is marked or gone.
  EXPECT_EQ(Count("Select Count(*) From Contacts Where ContactNo = 'CON1' And RecordState <> "
                  "'Deleted Record'"),
            0);
  // The client list has been read again by now, so only the other contact of the account is left
  // in it.
  EXPECT_THAT(Column(dm_->cdsContacts, "FullName"), ElementsAre("Bea Stays"));
  EXPECT_TRUE(driver_->Prompts().empty()) << "the main window asks; the operation does not";

  // On the Note Pad page with no notes, Delete asks nothing and deletes nothing.
  window.BasePgeCtrl->setCurrentWidget(window.tsNotePad);
  EXPECT_TRUE(dm_->cdsContactsNotePad.IsEmpty());
  // True with nothing to delete means that an empty page is not a failure. The count below shows
  // that the call did not fall through to the contact, which is still current.
  EXPECT_TRUE(window.DeleteRecord());
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(Count("Select Count(*) From Contacts Where ContactNo = 'CON2'"), 1);
}

TEST_F(ContactsTest, TheNotePadPageListsAddsAndDeletesTheContactsNotes) {
  Start();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  window.BasePgeCtrl->setCurrentWidget(window.tsNotePad);
  // Merely turning to the page points the notes query at the current contact; no separate search
  // is needed.
  EXPECT_EQ(dm_->cdsContactsNotePad.Params().ParamByName("sContactNo").AsString(), contact_no);
  // Counts on the server and not in the grid's dataset, and leaves out marked rows, so a deleted
  // note counts as gone.
  auto notes = [&] {
    return Count("Select Count(*) From ContactsNotePad Where ContactNo = '" + contact_no +
                 "' And RecordState <> 'Deleted Record'");
  };

  // New: the note editor on a new note; OK saves it and the list shows it.
  driver_->OnModal([&](TForm& form) {
    // The cast to a reference throws if some other window came up, so a wrong form cannot pass
    // unnoticed.
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    // The editor is bound to the contact window's own notes source. It edits the very dataset the
    // grid lists, which is why a saved note appears there.
    EXPECT_EQ(pad.txtTitle->DataSource(), &window.dsContactsNotePad);
    Type(pad.txtTitle, "Called about the renewal");
    pad.cmdOK->click();
  });
  EXPECT_TRUE(window.NewRecord());
  EXPECT_EQ(notes(), 1);
  EXPECT_THAT(Column(dm_->cdsContactsNotePad, "Title"), ElementsAre("Called about the renewal"));

  // New and Cancel: nothing kept.
  driver_->OnModal([&](TForm& form) {
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    Type(pad.txtTitle, "Thrown away");
    pad.cmdCancel->click();
  });
  // Cancelling the editor still counts as a completed New, so the result is true although no note
  // was kept.
  EXPECT_TRUE(window.NewRecord());
  EXPECT_EQ(notes(), 1);

  // A double-click opens the note with its text; the list keeps it current afterwards.
  driver_->OnModal([&](TForm& form) {
    auto& pad = dynamic_cast<TfrmNotePad&>(form);
    EXPECT_EQ(pad.txtTitle->text(), "Called about the renewal");
    pad.cmdOK->click();
  });
  window.grdNotePadDblClick();
  EXPECT_EQ(dm_->cdsContactsNotePad.FieldByName("Title").AsString(), "Called about the renewal");

  // Delete asks; Yes deletes the note and the list is read again.
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window.DeleteRecord());
  EXPECT_EQ(PromptTextsOf(Kind::MessageBox),
            std::vector<std::string>{"All the Notes corresponding to this title will be deleted\r"
                                     "Are you sure you want to delete this Note Pad record ?"});
  EXPECT_EQ(notes(), 0);
  EXPECT_TRUE(dm_->cdsContactsNotePad.IsEmpty());
}

TEST_F(ContactsTest, SearchesBySurnameAnywhereAndAllWithTheCountQuestionAbove200) {
  Start([this] {
    AddAccounts({{"Quill Papers"}});
    std::vector<ExtraContact> rows;
    // With the 100 sample contacts: 200 rows.
    for (int i = 0; i < 100; ++i) rows.push_back({"TEST1", "Q", "Quillon" + std::to_string(i)});
    AddContacts(rows);
  });
  TfrmContacts& window = Contacts();
  TParams& params = dm_->cdsContacts.Params();
  window.txtSearch->setText("Quillon1");
  window.cmdSearch->click();
  EXPECT_EQ(params.ParamByName("MethodType").AsString(), "SearchContacts");
  EXPECT_EQ(params.ParamByName("ContactParam").AsString(), "Quillon1");
  std::vector<std::string> found = Column(dm_->cdsContacts, "Surname");
  EXPECT_EQ(found.size(), 11u);  // Quillon1, Quillon10 .. Quillon19
  // The found surnames must come in ascending text order, in which Quillon10 stands before
  // Quillon2.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  // A search brings the Summary page forward, where its result is listed, and the caption no
  // longer names an account.
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsSummary);
  EXPECT_EQ(window.Caption(), "Contacts");

  // Empty: 200 rows list without a question; ContactParam keeps its value.
  window.txtSearch->setText("");
  // Return in the search box takes the same path as the button.
  QTest::keyClick(window.txtSearch, Qt::Key_Return);
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(params.ParamByName("MethodType").AsString(), "AllContacts");
  // The old parameter is left in place by the full list, so MethodType alone tells which query
  // ran; ContactParam must not be read as the text in the box.
  EXPECT_EQ(params.ParamByName("ContactParam").AsString(), "Quillon1");
  // The list holds 198 of the 200 rows because two belong to a deleted account. The question
  // further down counts 201 after one more contact, so its limit works on the rows before those
  // two drop out.
  EXPECT_EQ(Column(dm_->cdsContacts, "Surname").size(), 198u) << "the deleted account's two go";

  // F12: anywhere in the name.
  window.txtSearch->setText("llon7");
  QTest::keyClick(window.txtSearch, Qt::Key_F12);
  EXPECT_EQ(params.ParamByName("MethodType").AsString(), "ContactAnyWhereSearch");
  // Quillon7 and Quillon70 to Quillon79 make 11. The check allows more, as a sample surname might
  // also contain the text.
  EXPECT_GE(Column(dm_->cdsContacts, "Surname").size(), 11u);

  // The 201st row: the question; No keeps the list, Yes lists all.
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  ASSERT_TRUE(window.NewRecord());
  Type(window.txtFirstName, "Extra");
  Type(window.txtSurname, "Row");
  ASSERT_TRUE(window.SaveRecord());
  // Clears what was recorded so far, so the comparison below sees only the count question.
  driver_->ClearPrompts();
  window.txtSearch->setText("");
  driver_->AnswerMessage(mrNo);
  window.SearchContacts();
  // After No the parameters still describe the F12 search, which shows that the question is asked
  // before the query is changed.
  EXPECT_EQ(params.ParamByName("MethodType").AsString(), "ContactAnyWhereSearch");
  EXPECT_EQ(
      PromptTextsOf(Kind::MessageBox),
      std::vector<std::string>{
          "This query could return 201 records, which could take a while to process\rYou "
          "should try to narrow down your search\rAre you sure you want to run this query ?"});
  driver_->AnswerMessage(mrYes);
  window.SearchContacts();
  EXPECT_EQ(params.ParamByName("MethodType").AsString(), "AllContacts");
  // An empty search does not write ContactParam, so the text of the last real search remains even
  // after the full list has run.
  EXPECT_EQ(params.ParamByName("ContactParam").AsString(), "llon7");
}

TEST_F(ContactsTest, TheGridOpensTheContactsAccountOnADifferenceAndOnEveryKey) {
  Start([this] {
    AddAccounts({{"Alpha Mills"}, {"Beta Mills"}});
    // Three contacts share a surname, so one search lists them all: CON1 and CON2 belong to
    // different accounts, and CON3 has none.
    AddContacts({{"TEST1", "Al", "Quaxley", "Alpha Mills"},
                 {"TEST2", "Bo", "Quaxley", "Beta Mills"},
                 {"", "Cy", "Quaxley", ""}});
  });
  TfrmContacts& window = Contacts();
  window.txtSearch->setText("Quaxley");
  window.SearchContacts();
  ASSERT_EQ(Column(dm_->cdsContacts, "FirstName").size(), 3u);
  // Makes the account of CON1 the current one, so the first double-click below finds no
  // difference.
  dm_->Navigation().GotoAccount("TEST1");
  TParams& params = dm_->cdsAccounts.Params();
  auto method = [&] { return params.ParamByName("MethodType").AsString(); };
  // Puts a contact under the grid's cursor, then overwrites MethodType with a marker. Opening an
  // account writes its own method there, so a surviving marker proves that none was opened. The
  // marker comes last, so nothing done by the page change or the move can disturb it.
  auto on_summary = [&](const char* contact_no) {
    window.BasePgeCtrl->setCurrentWidget(window.BaseTsSummary);
    ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contact_no), 0));
    params.ParamByName("MethodType").SetAsString("unchanged");
  };

  on_summary("CON1");
  window.DbiMainGridDblClick();
  EXPECT_EQ(method(), "unchanged") << "the same account is not opened again";
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsDetail);

  on_summary("CON1");
  char key = 'x';
  // The key is passed by reference, hence the variable. Unlike the double-click, this handler does
  // not compare accounts first.
  window.DbiMainGridKeyPress(key);
  EXPECT_EQ(method(), "AccountForContact") << "a key always opens the account";

  on_summary("CON2");
  window.DbiMainGridDblClick();
  EXPECT_EQ(method(), "AccountForContact");
  // The method shows which query was asked for; this shows that it really arrived at the account
  // of CON2.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "TEST2");
  EXPECT_EQ(window.Caption(), "Contacts for Beta Mills");

  // A contact without an account opens none: the account list stays as it is.
  on_summary("CON3");
  key = 'x';
  window.DbiMainGridKeyPress(key);
  EXPECT_EQ(method(), "unchanged");
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "TEST2");
}

TEST_F(ContactsTest, ThePendingTabListsTheContactsOpenItemsAndTheTimerGetsItsStateBack) {
  Start([this] {
    AddAccounts({{"Pending Pumps"}});
    AddContacts({{"TEST1", "Pat", "Pending", "Pending Pumps"}});
    struct Item {
      const char* id;
      const char* contact;
      bool completed;
      bool declined;
      const char* state;
    };
    // Each row but T1 breaks exactly one condition of the pending list: T2 is completed, T3
    // declined, T4 deleted and T5 belongs to another contact. An item that slips through therefore
    // names the condition that failed.
    for (const Item& item :
         {Item{"T1", "CON1", false, false, ""}, Item{"T2", "CON1", true, false, ""},
          Item{"T3", "CON1", false, true, ""}, Item{"T4", "CON1", false, false, "Deleted Record"},
          Item{"T5", "OTHER", false, false, ""}}) {
      AddRow("ToDo", [&](marl::TMarlTable& t) {
        t.FieldByName("ToDoId").SetAsString(item.id);
        t.FieldByName("ContactNo").SetAsString(item.contact);
        t.FieldByName("ActionType").SetAsString("Call");
        t.FieldByName("SendTo").SetAsString("Anna Berg");  // the sample folder's user
        t.FieldByName("Completed").SetAsBoolean(item.completed);
        t.FieldByName("Declined").SetAsBoolean(item.declined);
        t.FieldByName("RecordState").SetAsString(item.state);
      });
    }
  });
  TfrmContacts& window = Contacts();
  window.txtSearch->setText("Pending");
  window.SearchContacts();
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant("CON1"), 0));
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  // The timer must run before the window is activated, because FormActivate takes note of its
  // state and leaving the window puts that state back.
  dm_->PendingTimer.SetEnabled(true);
  window.FormActivate();
  EXPECT_TRUE(window.PendingTimerWasEnabled);

  window.PageControl1->setCurrentWidget(window.tsContactPending);
  // The tab and the timer share cdsToDo. A tick while the tab is in front would replace the
  // contact's items with the user's, so the timer rests meanwhile.
  EXPECT_FALSE(dm_->PendingTimer.Enabled());
  EXPECT_EQ(dm_->cdsToDo.SQL(),
            "Select * from ToDo where ContactNo = 'CON1' AND Completed <> TRUE AND Declined <> "
            "TRUE AND RecordState <> 'Deleted Record'");
  EXPECT_THAT(Column(dm_->cdsToDo, "ToDoId"), ElementsAre("T1"));
  EXPECT_EQ(window.HelpContext(), 3004);

  // The details of a row, then the list read again.
  ScopedFormClass details("TfrmToDoPendingDetails", [](QWidget* owner) {
    auto* form = new TForm(owner);
    form->SetName("frmToDoPendingDetails");
    return form;
  });
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrOk); });
  window.DBGrid2DblClick();
  EXPECT_THAT(Column(dm_->cdsToDo, "ToDoId"), ElementsAre("T1"));

  // Leaving the window gives the timer back its state; its next tick lists the user's items.
  window.FormDeactivate();
  EXPECT_TRUE(dm_->PendingTimer.Enabled());
  // The tick is called directly. It puts its own query back into the dataset the tab had used, now
  // choosing by user and not by contact.
  dm_->Checks().PendingTimerTimer();
  EXPECT_NE(dm_->cdsToDo.SQL().find("SendTo = :sUsername"), std::string::npos);
  // T5 appears although it belongs to another contact, because it is sent to the same user. The
  // superset check leaves room for other items the user may have.
  EXPECT_THAT(Column(dm_->cdsToDo, "ToDoId"), ::testing::IsSupersetOf({"T1", "T5"}));
}

TEST_F(ContactsTest, TheContactOpensItsActivityHubDocumentsAndWordDocuments) {
  Start();
  // The document windows are registered before the contact window is asked to open them.
  RegisterDocumentWindows();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  const std::string full_name = dm_->cdsContacts.FieldByName("FullName").AsString();
  // With an empty number the comparisons below could pass without showing that anything was handed
  // over.
  ASSERT_FALSE(contact_no.empty());

  driver_->OnModal([&](TForm& form) {
    auto& hub = dynamic_cast<TfrmActivityLog&>(form);
    // isVisibleTo asks whether the button would show once the hub does, so the answer does not
    // depend on whether the hub is on screen yet.
    EXPECT_TRUE(hub.rdoEMail->isVisibleTo(&hub));
    EXPECT_EQ(hub.SourceModule, "Contacts");
    EXPECT_EQ(hub.ContactNo, contact_no);
    EXPECT_EQ(hub.ContactName, full_name);
    EXPECT_EQ(hub.AccountName, dm_->cdsContacts.FieldByName("AccountName").AsString());
    EXPECT_EQ(hub.ActivityContactNo(), contact_no);
    hub.cmdCancel->click();
  });
  window.ShowActivityHub();

  driver_->OnModal([&](TForm& form) {
    auto& documents = dynamic_cast<TfrmDocuments&>(form);
    EXPECT_EQ(documents.ContactNo, contact_no);
    EXPECT_TRUE(dm_->cdsDocuments.Active());
    EXPECT_EQ(dm_->cdsDocuments.Params().ParamByName("sContactNo").AsString(), contact_no);
    documents.cmdClose->click();
  });
  window.cmdDocumentsClick();

  driver_->OnModal([&](TForm& form) {
    auto& list = dynamic_cast<TfrmViewContactDocs&>(form);
    EXPECT_EQ(list.ContactNo, contact_no);
    // The list reads through the shared live query, so its SQL text is where the limit to this
    // contact can be seen.
    EXPECT_NE(dm_->cdsLiveQuery.SQL().find("Where ContactNo = '" + contact_no + "'"),
              std::string::npos);
    list.cmdClose->click();
  });
  window.MSWordDocuments1Click();
  EXPECT_TRUE(driver_->Unanswered().empty());
}

TEST_F(ContactsTest, FieldStatesGovernTheFieldsTabsButtonAndPickListLocks) {
  Start();
  marl::TMarlTable& defs = dm_->tblDisplayDefs;
  if (!defs.Active()) {
    defs.SetTableName("DisplayDefs");
    defs.Open();
  }
  // Counts on across all calls of set_states, so no ConfigID is used twice in the test.
  int keys = 0;
  auto set_states = [&](const std::vector<std::pair<std::string, std::string>>& states) {
    // Delete already moves to the following row, so Next is called only when nothing was deleted.
    // Calling it in both cases would skip the row after each deleted one.
    for (defs.First(); !defs.Eof();) {
      if (defs.FieldByName("ModuleName").AsString() == "Contacts") {
        defs.Delete();
      } else {
        defs.Next();
      }
    }
    for (const auto& [field, state] : states) {
      defs.Insert();
      defs.FieldByName("ConfigID").SetAsString("C" + std::to_string(++keys));
      defs.FieldByName("ModuleName").SetAsString("Contacts");
      defs.FieldByName("ModuleVisible").SetAsBoolean(true);
      defs.FieldByName("FieldName").SetAsString(field);
      defs.FieldByName("FieldState").SetAsString(state);
      defs.Post();
    }
  };
  // The states take effect while a window is being built, so every case needs a new window made
  // after its rows are in place.
  auto open = [&] { return std::make_unique<TfrmContacts>(); };

  {
    SCOPED_TRACE("no rows");
    set_states({});
    auto window = open();
    EXPECT_EQ(window->RemovedTabCount, 0);
    EXPECT_EQ(window->PageControl1->count(), 5);
    EXPECT_TRUE(window->txtFirstName->isEnabled());
    EXPECT_TRUE(window->cmdDocuments->isEnabled());
  }
  {
    SCOPED_TRACE("nine disabled, one read-only: the tab stays");
    std::vector<std::pair<std::string, std::string>> states;
    // Nine of the ten fields on the first tab. A tab goes only when all its fields are disabled,
    // so the read-only EMail keeps this one.
    for (const char* key : {"Salutation", "FirstName", "Surname", "SwitchBoard", "Home",
                            "DirectDial", "Mobile", "Fax", "JobTitle"}) {
      states.emplace_back(key, "Disabled");
    }
    states.emplace_back("EMail", "Read Only");
    set_states(states);
    auto window = open();
    EXPECT_EQ(window->RemovedTabCount, 0);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->tsContactInfo);
    EXPECT_FALSE(window->txtFirstName->isEnabled());
    // A disabled field does not just refuse typing: its content is masked as well.
    EXPECT_EQ(window->txtFirstName->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window->pckSalutation->isEnabled());
    // Read-only differs from disabled: the field stays enabled and readable but takes no changes.
    EXPECT_TRUE(window->txtEMail->isEnabled());
    EXPECT_TRUE(window->txtEMail->ReadOnly());
  }
  {
    SCOPED_TRACE("all of Contact Info and all product interests disabled");
    std::vector<std::pair<std::string, std::string>> states;
    for (int i = 0; i < 10; ++i) {
      // The first ten state keys are those of the Contact Info tab. Together with ProductInterest1
      // to ProductInterest10 they empty two tabs completely.
      states.emplace_back(TfrmContacts::FieldStateKeys()[static_cast<size_t>(i)], "Disabled");
      states.emplace_back("ProductInterest" + std::to_string(i + 1), "Disabled");
    }
    set_states(states);
    auto window = open();
    EXPECT_EQ(window->RemovedTabCount, 2);
    EXPECT_TRUE(window->ContactInfoRemoved);
    EXPECT_THAT(TabTexts(window->PageControl1),
                ElementsAre("Additional Contact Info", "Competitor Alignment", "Pending"));
    EXPECT_TRUE(window->dblckProdInterest[0]->isHidden());
  }
  {
    SCOPED_TRACE("states differing in case, List Off on a plain edit and on a pick list");
    // Locks set by an earlier window stay in the data module, so they are cleared to make sure
    // that those found below come from this one.
    dm_->ClearPicklistLocks();
    // State texts are matched by exact case, so "read only" changes nothing. "List Off" has a
    // meaning only for pick lists: on FirstName it has no effect, on Salutation and Competitor3 it
    // sets a lock.
    set_states({{"Surname", "read only"},
                {"FirstName", "List Off"},
                {"Salutation", "List Off"},
                {"Competitor3", "List Off"},
                {"DocumentsButton", "Disabled"},
                {"PendingTab", "Disabled"}});
    auto window = open();
    EXPECT_FALSE(window->txtSurname->ReadOnly());
    EXPECT_TRUE(window->txtFirstName->isEnabled());
    EXPECT_FALSE(window->txtFirstName->ReadOnly());
    // The names and the lock flags are parallel arrays, so the place of a name gives its flag. A
    // name not in the table answers false.
    auto lock = [&](const char* name) {
      for (int i = 0; i < kPicklistLockCount; ++i) {
        if (std::string(kPicklistLockNames[static_cast<size_t>(i)]) == name) {
          return dm_->PicklistLocks[static_cast<size_t>(i)];
        }
      }
      return false;
    };
    EXPECT_TRUE(lock("pckSalutation"));
    EXPECT_TRUE(lock("pckCompetitor3"));
    EXPECT_FALSE(lock("pckJobTitle"));
    EXPECT_FALSE(window->cmdDocuments->isEnabled());
    EXPECT_EQ(window->cmdDocuments->toolTip().toStdString(), "Docuemnts Button Disabled");
    // Only the Pending tab goes here; single fields with other states do not remove the tab they
    // are on.
    EXPECT_EQ(window->RemovedTabCount, 1);
    EXPECT_EQ(window->PageControl1->indexOf(window->tsContactPending), -1);
    // FieldState returns the text as stored, even when it matches none of the states the window
    // acts on.
    EXPECT_EQ(window->FieldState("Surname"), "read only");
  }
  // The rows and locks live outside the window, so they are emptied when the last case is done.
  set_states({});
  dm_->ClearPicklistLocks();
}

TEST_F(ContactsTest, AFailedSaveShowsWhyAndStillColoursTheLabels) {
  Start();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  const std::string taken = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  // The new row starts with a number of its own, which is then overwritten with one already in use
  // to force the refusal.
  ASSERT_TRUE(window.NewRecord());
  // A number another contact has: the server refuses the row.
  dm_->cdsContacts.FieldByName("ContactNo").SetAsString(taken);
  // Set before the save so that there is a colour to show: the surname label must be red
  // afterwards, although the save failed.
  dm_->cdsContacts.FieldByName("InActive").SetAsBoolean(true);
  Type(window.txtSurname, "Nofirst");
  EXPECT_FALSE(window.SaveRecord());
  const std::vector<std::string> messages = PromptTextsOf(Kind::MessageBox);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  EXPECT_EQ(messages[0].find("Unable to save this record"), std::string::npos)
      << "without a first name the server's own reason is shown: " << messages[0];
  QLabel* label = window.findChild<QLabel*>("lblSurname");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(Count("Select Count(*) From Contacts Where Surname = 'Nofirst'"), 0);
  // The refused row is still waiting in the client dataset; this discards it so that it is not
  // sent again.
  dm_->cdsContacts.CancelUpdates();
}

// Records how the account report was run.
class FakeReport : public TRepCurAccountWindow {
 public:
  using TRepCurAccountWindow::TRepCurAccountWindow;
  // DeviceType is recorded at the moment of the call, so the list shows that the window had chosen
  // the target before printing.
  void Print() override { runs().push_back("print " + DeviceType); }
  void ShowDesigner() override { runs().push_back("design " + DeviceType); }
  // The report object is made through the form registry, out of the test's reach, so the record is
  // kept in one static list that outlives each object. It has to be cleared before use.
  static std::vector<std::string>& runs() {
    static std::vector<std::string> list;
    return list;
  }
};

TEST_F(ContactsTest, TheAccountReportRunsForTheContactsAccountOnly) {
  Start([this] {
    AddAccounts({{"Report Rigs"}});
    AddContacts({{"TEST1", "Rae", "Reported", "Report Rigs"}, {"", "Nia", "Reported", ""}});
  });
  ScopedFormClass report("TfrmRepCurAccount", [](QWidget* owner) { return new FakeReport(owner); });
  FakeReport::runs().clear();
  TfrmContacts& window = Contacts();
  window.txtSearch->setText("Reported");
  window.SearchContacts();
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant("CON1"), 0));
  window.PrintPreview();
  window.PrintReport();
  window.DesignReport();
  // Preview and print are the same call with a different device, Screen or Printer, and the
  // designer also runs with Screen.
  EXPECT_THAT(FakeReport::runs(), ElementsAre("print Screen", "print Printer", "design Screen"));
  // The search alone does not name an account to the report: running it has made the contact's
  // account current and pointed the install base query at it.
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "TEST1");
  EXPECT_EQ(dm_->cdsInstallBase.Params().ParamByName("sAccountNo").AsString(), "TEST1");
  // A contact without an account prints nothing.
  window.txtSearch->setText("Reported");
  window.SearchContacts();
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant("CON2"), 0));
  window.PrintPreview();
  // Still the three runs from above, so the preview for CON2 added nothing.
  EXPECT_EQ(FakeReport::runs().size(), 3u);
}

// The account report as the account and contact windows print it: the shipped Accounts.rtm over
// the current account, in the preview; a damaged template is logged, never shown.
TEST_F(ContactsTest, ThePrintPreviewShowsTheCurrentAccount) {
  Start([this] {
    AddAccounts({{"Report Rigs"}, {"Other Rigs"}});
    AddContacts({{"TEST1", "Rae", "Reported", "Report Rigs"}});
  });
  RegisterReportWindows();
  std::vector<std::vector<TDrawnPage>> previews;
  // Copies the drawn pages while the preview is open, then closes it with OK. The test examines
  // the copies after the window has finished.
  auto capture = [&previews](TForm& form) {
    auto& preview = dynamic_cast<TReportPreview&>(form);
    EXPECT_EQ(preview.ZoomPercent(), 100);
    previews.push_back(preview.Pages());
    form.SetModalResult(mrOk);
  };
  struct Case {
    const char* name;
    std::function<void()> print;
  };
  // Two ways to the same printout: the account window prints the account it stands on, while the
  // contact window has to reach it through the contact.
  const Case cases[] = {
      {"account window",
       [&] {
         Search("Report Rigs");
         GoTo("Report Rigs");
         accounts_->PrintPreview();
       }},
      {"contact window",
       [&] {
         TfrmContacts& window = Contacts();
         window.txtSearch->setText("Reported");
         window.SearchContacts();
         ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant("CON1"), 0));
         window.PrintPreview();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so a count of one means that this very call opened one preview.
    previews.clear();
    driver_->OnModal(capture);
    c.print();
    ASSERT_EQ(previews.size(), 1u);
    // Also guards the access to the first page below.
    ASSERT_EQ(previews[0].size(), 1u) << "one page";
    const TDrawnPage& page = previews[0][0];
    EXPECT_TRUE(page.FindText("Accounts") != nullptr) << page.Text();
    EXPECT_TRUE(page.FindText("Report Rigs") != nullptr) << page.Text();
    EXPECT_TRUE(page.FindText("England") != nullptr) << page.Text();
    EXPECT_FALSE(page.ContainsText("Other Rigs")) << "the current account only";
    EXPECT_TRUE(page.FindText("Global Account Yes/No") != nullptr);
  }
  // The log file is made only when a template fails, so good templates must leave none behind.
  EXPECT_FALSE(std::filesystem::exists(Root() + "event.report.log"));

  // A damaged template: two log entries in order, no dialog, the built-in layout printed.
  std::ofstream(Root() + "Data/Reports/Templates/Accounts.rtm") << "<dorvik-report version=";
  driver_->ClearPrompts();
  // Printing twice shows that each failure adds an entry to the log and does not overwrite the one
  // before.
  for (int run = 0; run < 2; ++run) {
    previews.clear();
    driver_->OnModal(capture);
    accounts_->PrintPreview();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_TRUE(previews[0][0].FindText("Report Rigs") != nullptr);
  }
  // Only message kinds are ruled out, because prompts of other kinds may rightly have been
  // recorded.
  for (const auto& p : driver_->Prompts()) {
    EXPECT_NE(p.kind, ScriptedUiDriver::Kind::MessageBox) << p.text;
    EXPECT_NE(p.kind, ScriptedUiDriver::Kind::ShowMessage) << p.text;
  }
  // Binary mode keeps the \r\n pairs as they are in the file, as they are part of what is checked.
  std::ifstream in(Root() + "event.report.log", std::ios::binary);
  // The extra brackets round the first iterator keep the line from being read as a function
  // declaration.
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string dashes = std::string(34, '-') + "\r\n";
  // The search starts at the separator after the date and time, since those change with every run.
  const std::size_t first = log.find(" : Cannot load the report template '");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("Accounts.rtm", first), std::string::npos) << log;
  const std::size_t second = log.find(" : Cannot load the report template '", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - dashes.size()), dashes);
  // Searching backwards from the second entry finds the dashes that close the first; the check
  // above covers the end of the last entry.
  EXPECT_NE(log.rfind("\r\n" + dashes, second), std::string::npos)
      << "each entry ends with its dashes";
}

TEST(TemplateErrorLog, EntriesTakeTheDateTheMessageAndTheDashes) {
  // The format settings are shared by the whole process, so a copy is kept and put back at the
  // end. The check between is an EXPECT, which does not leave the test early and skip that.
  const FormatSettings kept = DefaultFormatSettings();
  DefaultFormatSettings().ShortDateFormat = "dd/mm/yyyy";
  // In these patterns nn stands for minutes, as mm means the month. The slash and the colon stand
  // for the separators, so those are fixed as well.
  DefaultFormatSettings().LongTimeFormat = "hh:nn:ss";
  DefaultFormatSettings().DateSeparator = '/';
  DefaultFormatSettings().TimeSeparator = ':';
  // Date and time are added into one value, and every part is padded to its full width: 9, 5 and 7
  // come out as 09:05:07.
  EXPECT_EQ(TemplateErrorLogEntry(EncodeDate(2026, 3, 14) + EncodeTime(9, 5, 7, 0), "Bad field"),
            "14/03/2026 09:05:07 : Bad field\r\n----------------------------------\r\n");
  DefaultFormatSettings() = kept;
}

TEST_F(ContactsTest, ThePicturesAPersonLooksAt) {
  Start();
  GoToSampleAccount();
  TfrmContacts& window = Contacts();
  window.BasePgeCtrl->setCurrentWidget(window.BaseTsDetail);
  // One file name for each tab, in tab order. The loop runs to the real tab count, so it relies on
  // all five tabs being there and none removed by a field state.
  const char* tabs[] = {"contact-info", "additional", "product-interests", "competitors",
                        "pending"};
  for (int i = 0; i < window.PageControl1->count(); ++i) {
    window.PageControl1->setCurrentIndex(i);
    // Gives the window a turn to lay out and paint the new tab before its picture is taken.
    TApplication::ProcessMessages();
    EXPECT_TRUE(SaveScreenshot(window, std::string("contacts-window-") + tabs[i]));
  }
  EXPECT_TRUE(SaveScreenshot(*window_, "contacts-main-window"));
  // An empty search lists the contacts and brings the Summary page forward, which is the page
  // wanted for the last picture.
  window.txtSearch->setText("");
  window.SearchContacts();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(window, "contacts-window-summary"));
}

}  // namespace
}  // namespace dorvik
