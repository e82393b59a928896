// The pick-list dialog, the employee and contact pickers, the note editor, the hint window and
// the e-mail text window over a real local server on a personal program folder with sample
// data; every modal form and message is scripted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "client/accounts/contacts/frm_select_single_contact.h"
#include "client/accounts/employees/frm_emp_details.h"
#include "client/accounts/employees/frm_emp_search.h"
#include "client/accounts/mail/frm_email_message.h"
#include "client/accounts/shared/frm_helpfull_hint.h"
#include "client/accounts/shared/frm_note_pad.h"
#include "client/accounts/shared/frm_pick_list.h"
#include "client/accounts/tests/contacts_fixture.h"
#include "client/core/data/periodic_checks.h"
#include "platform/rtl/clock.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;
using ::testing::ElementsAre;

// Compared whole with the text of the message box, so a change of wording in the picker has to be
// repeated here.
constexpr char kNoEmployee[] = "You have not selected an Employee";

// Builds a form through the registry by its class name and hands it back as its own type. The cast
// is the check that the name is registered for T; a mismatch is reported with the class name.
template <class T>
std::unique_ptr<T> Make(const char* class_name) {
  std::unique_ptr<TForm> form(CreateFormOfClass(class_name, nullptr));
  auto* typed = dynamic_cast<T*>(form.get());
  EXPECT_NE(typed, nullptr) << class_name;
  // Gives up the first owner before the same form gets its second one; with both still holding it,
  // the form would be deleted twice.
  form.release();
  return std::unique_ptr<T>(typed);
}

// The position of a key among a list's rows (the order a lookup combo lists them in).
int IndexOf(TDataSet& list, const char* field, const std::string& key) {
  // Walks the list itself, so the list's cursor moves: it ends on the matching row, or past the
  // last one when -1 comes back. A key in the third row gives 2, and of two equal keys the first
  // one counts.
  int index = 0;
  for (list.First(); !list.Eof(); list.Next(), ++index) {
    if (list.FieldByName(field).AsString() == key) return index;
  }
  return -1;
}

// ---- Pick list ------------------------------------------------------------------------------

TEST_F(ContactsTest, PickListShowsOneListSortedAndAddsDeletesAndPicksThroughTheFrame) {
  // The caption row is added while the server's data is being set up. The dialog builds its title
  // from it: "Salutation / Title" becomes "Salutation / Title List".
  Start([this] { AddFieldCaption("Contacts", "Salutation", "Salutation / Title"); });
  GoToSampleAccount();
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();

  // The frame of the contact window's salutation, on the data module's contacts.
  TLocalPicklist frame("pckSalutation");
  frame.cboItemList->SetDataSource(&dm_->dsContacts);
  frame.cboItemList->SetDataField("Salutation");

  // Reads the rows afresh at each call and in the order the data set has them, so the comparisons
  // below check the sorting as well as the content.
  auto listed = [this] { return Column(dm_->cdsPicklist, "Value"); };
  // First showing: caption, exact filter, sorted values; the existing "Dr" is deleted (Yes).
  driver_->OnModal([&](TForm& form) {
    auto& pick = dynamic_cast<TfrmPickList&>(form);
    EXPECT_EQ(pick.Caption(), "Salutation / Title List");
    EXPECT_EQ(dm_->cdsPicklist.Filter(),
              "ScreenName = 'Contacts' AND PickListName = 'pckSalutation' AND RecordState <> "
              "'Deleted Record'");
    EXPECT_THAT(listed(), ElementsAre("Dr", "Mr", "Mrs", "Ms"));
    // Add with an empty edit does nothing.
    pick.cmdAdd->click();
    EXPECT_THAT(listed(), ElementsAre("Dr", "Mr", "Mrs", "Ms"));
    // Delete works on the current row, so the cursor has to be on "Dr" first.
    ASSERT_TRUE(dm_->cdsPicklist.Locate("Value", Variant("Dr"), 0));
    // The answer is queued before the click, because the question comes up and has to be answered
    // inside the click itself.
    driver_->AnswerMessage(mrYes);
    pick.cmdDelete->click();
    EXPECT_THAT(listed(), ElementsAre("Mr", "Mrs", "Ms"));
    EXPECT_TRUE(SaveScreenshot(pick, "pick-list"));
    pick.Button1->click();
  });
  // Shows the dialog modally, so the script registered above runs inside this call and has to
  // close the form for the call to return.
  frame.cmdPickListClick();
  // The deletion stays although the dialog was then cancelled. The query does not look at
  // RecordState, so 0 means that the row is gone and not just marked as deleted.
  EXPECT_EQ(Count("Select Count(*) From Picklist Where ScreenName = 'Contacts' And PickListName = "
                  "'pckSalutation' And Value = 'Dr'"),
            0);
  EXPECT_EQ(dm_->cdsContacts.State(), dsBrowse) << "Cancel writes nothing";

  // Second showing: "Dr" added again, selected, and it lands in the field.
  driver_->OnModal([&](TForm& form) {
    auto& pick = dynamic_cast<TfrmPickList&>(form);
    pick.txtItem->setText("Dr");
    pick.cmdAdd->click();
    EXPECT_THAT(listed(), ElementsAre("Dr", "Mr", "Mrs", "Ms"));
    // The row just added is the current one, which is why Select can follow without a Locate.
    EXPECT_EQ(dm_->cdsPicklist.FieldByName("Value").AsString(), "Dr");
    EXPECT_TRUE(pick.cmdSelect->isDefault());
    pick.cmdSelect->click();
  });
  frame.cmdPickListClick();
  // Picking puts the value into the field but leaves the contact in edit state; posting is up to
  // the caller, here the test.
  EXPECT_EQ(dm_->cdsContacts.State(), dsEdit);
  EXPECT_EQ(dm_->cdsContacts.FieldByName("Salutation").AsString(), "Dr");
  dm_->cdsContacts.Post();
  EXPECT_EQ(Rows("Select Salutation From Contacts Where ContactNo = '" + contact_no + "'"),
            std::vector<std::string>{"Dr"});
  EXPECT_EQ(Count("Select Count(*) From Picklist Where ScreenName = 'Contacts' And PickListName = "
                  "'pckSalutation' And Value = 'Dr'"),
            1);
  // A question that came up without a scripted answer would be left over here.
  EXPECT_TRUE(driver_->Unanswered().empty());
}

TEST_F(ContactsTest, PickListCaptionQuotingSelectOnAnEmptyListAndAFailedLoad) {
  Start();
  auto pick = Make<TfrmPickList>("TfrmPickList");
  // These three are what an opener sets before showing the dialog. "Division" has no caption row
  // in this test, and the list name carries a quote to try the filter.
  pick->DataSetName = "cdsContacts";
  pick->ListName = "pckO'Neil";
  pick->DataFieldName = "Division";
  driver_->OnModal([&](TForm&) {
    // No caption for the field: the general one; the list name's quote doubled.
    EXPECT_EQ(pick->Caption(), "Selection List");
    // pckO'Neil has to become 'pckO''Neil' in the filter; a single quote would end the literal
    // after pckO.
    EXPECT_EQ(dm_->cdsPicklist.Filter(),
              "ScreenName = 'Contacts' AND PickListName = 'pckO''Neil' AND RecordState <> "
              "'Deleted Record'");
    EXPECT_TRUE(dm_->cdsPicklist.IsEmpty());
    pick->cmdSelect->click();
    EXPECT_EQ(pick->ModalResult(), mrNone) << "nothing to pick: the dialog stays";
    // The dialog asks before it looks whether there is a row, so an answer is needed even for an
    // empty list.
    driver_->AnswerMessage(mrYes);
    pick->cmdDelete->click();  // asks; an empty list has nothing to delete
    pick->Button1->click();
  });
  EXPECT_EQ(pick->ShowModal(), mrCancel);
  EXPECT_EQ(pick->SelectedValue, "");
  // The first dialog goes before the data set is closed and pointed elsewhere, so that the one
  // made next is alone in meeting the failing provider.
  pick.reset();

  // A list that cannot be loaded: tried twice, then the message; the buttons are off.
  dm_->cdsPicklist.Close();
  // Kept so that the data set can be given its real provider again at the end of the test.
  const std::string provider = dm_->cdsPicklist.ProviderName();
  dm_->cdsPicklist.SetProviderName("RelayDataModule.APNoSuchList");
  driver_->ClearPrompts();
  // The load happens while the form is being created: the message is there before any ShowModal.
  auto broken = Make<TfrmPickList>("TfrmPickList");
  EXPECT_EQ(PromptTextsOf(Kind::MessageBox),
            std::vector<std::string>{"An error has occured while loading this list"});
  EXPECT_FALSE(broken->cmdAdd->isEnabled());
  EXPECT_FALSE(broken->cmdSelect->isEnabled());
  EXPECT_FALSE(broken->cmdDelete->isEnabled());
  // Button1 closes the dialog, so it stays usable when the list could not be loaded.
  EXPECT_TRUE(broken->Button1->isEnabled());
  broken.reset();
  dm_->cdsPicklist.SetProviderName(provider);
}

// ---- Employee picker and card -------------------------------------------------------------

TEST_F(ContactsTest, EmployeePickerRefusesAnEmptyPickSortsByTitleAndHandsBackTheEmployee) {
  Start();
  auto search = Make<TfrmEmpSearch>("TfrmEmpSearch");
  // Nothing here opened the employees; creating the picker did.
  EXPECT_TRUE(dm_->cdsEmployees.Active());
  EXPECT_EQ(search->Caption(), "Search for Employee");

  // An empty grid: Select refuses and the dialog stays open.
  dm_->cdsEmployees.SetFilter("FullName = 'Nobody At All'");
  dm_->cdsEmployees.SetFiltered(true);
  driver_->OnModal([&](TForm&) {
    search->cmdSelect->click();
    // A refused pick leaves the modal result at mrNone, so the script still needs the other button
    // to end the dialog.
    EXPECT_EQ(search->ModalResult(), mrNone);
    search->Button3->click();
  });
  EXPECT_EQ(search->ShowModal(), mrCancel);
  EXPECT_EQ(PromptTextsOf(Kind::MessageBox), std::vector<std::string>{kNoEmployee});
  // Replaces the filter that matches nobody while Filtered stays on, so the employees are listed
  // again without the deleted ones.
  dm_->cdsEmployees.SetFilter("RecordState <> 'Deleted Record'");

  // Title clicks: FullName ascending, FullName descending, Department ascending.
  auto column = [&](const char* field) -> TColumn& {
    return *search->DbGrdEmp->Columns().Find(field);
  };
  std::vector<std::string> names = Column(dm_->cdsEmployees, "FullName");
  // With fewer than two names, ascending and descending order would look the same and the title
  // clicks would prove nothing.
  ASSERT_GE(names.size(), 2u);
  std::vector<std::string> ascending = names;
  std::sort(ascending.begin(), ascending.end());
  search->DbGrdEmp->OnTitleClick(column("FullName"));
  EXPECT_EQ(Column(dm_->cdsEmployees, "FullName"), ascending);
  // A second click on the same title turns the order round.
  search->DbGrdEmp->OnTitleClick(column("FullName"));
  EXPECT_EQ(Column(dm_->cdsEmployees, "FullName"),
            std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  // Another column starts ascending again, although the previous click had left the order
  // descending.
  search->DbGrdEmp->OnTitleClick(column("Department"));
  std::vector<std::string> departments = Column(dm_->cdsEmployees, "Department");
  // Employees may share a department and their order among themselves is open, so this checks
  // sortedness and not an exact list.
  EXPECT_TRUE(std::is_sorted(departments.begin(), departments.end()));
  EXPECT_FALSE(search->SortDescending);

  // A pick by double-click hands back the row's ID and name.
  dm_->cdsEmployees.First();
  // Read before the showing: this is the row the double-click is expected to take, the first one
  // in department order.
  const std::string id = dm_->cdsEmployees.FieldByName("EmployeeID").AsString();
  const std::string name = dm_->cdsEmployees.FieldByName("FullName").AsString();
  driver_->OnModal([&](TForm&) {
    EXPECT_TRUE(SaveScreenshot(*search, "employee-search"));
    search->DbGrdEmp->OnDblClick();
  });
  EXPECT_EQ(search->ShowModal(), mrOk);
  EXPECT_EQ(search->EmployeeID, id);
  EXPECT_EQ(search->EmployeeName, name);
  // The ID can also be read by property name, without knowing the form's class. An undeclared
  // property would give an empty string here.
  EXPECT_EQ(search->property("EmployeeID").toString().toStdString(), id);

  // The card shows the current employee.
  auto card = Make<TfrmEmpDetails>("TfrmEmpDetails");
  // The card is told no employee; it shows the row on which the pick left cdsEmployees.
  EXPECT_EQ(card->lblFullName->text().toStdString(), name);
  EXPECT_EQ(card->lblEMail->DataField(), "EMail");
  driver_->OnModal([&](TForm&) {
    EXPECT_TRUE(SaveScreenshot(*card, "employee-details"));
    card->cmdClose->click();
  });
  EXPECT_EQ(card->ShowModal(), mrCancel);
}

// ---- Contact picker -----------------------------------------------------------------------

TEST_F(ContactsTest, ContactPickerChecksItsOptionsAndKeepsTwoAccountsOfOneNameApart) {
  // Numbers follow the order of adding: the two "Twin Traders" are TEST1 and TEST2, "Lonely Ltd"
  // is TEST3. Ann is CON1 under TEST1; Bob and Cy are CON2 and CON3 under TEST2. TEST3 has no
  // contacts.
  Start([this] {
    AddAccounts({{"Twin Traders"}, {"Twin Traders", "South"}, {"Lonely Ltd"}});
    AddContacts({{"TEST1", "Ann", "First", "Twin Traders"},
                 {"TEST2", "Bob", "Second", "Twin Traders"},
                 {"TEST2", "Cy", "Third", "Twin Traders"}});
  });
  ASSERT_TRUE(dm_->AccountList().Locate("AccountNo", Variant("TEST3"), 0))
      << "the account list holds the test accounts";

  // One run of the dialog: the options its opener sets, what the user chooses, and the outcome.
  // The message doubles as the switch between the refused and the accepted branch below.
  struct Case {
    const char* name;
    bool account_only;
    bool contact_optional;
    const char* account_no;  // the account chosen in the combo
    bool choose_contact;
    const char* message;  // empty: the dialog closes with OK
  };
  const Case cases[] = {
      {"both needed, no contact", false, false, "TEST3", false,
       "You Must Select Both A Contact And An Account"},
      {"contact optional", false, true, "TEST3", false, ""},
      {"account only", true, false, "TEST3", false, ""},
      {"both given", false, false, "TEST2", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    // A new picker for each case, so that no choice or result carries over from the one before.
    auto picker = Make<TfrmSelectSingleContact>("TfrmSelectSingleContact");
    picker->AccountOnly = c.account_only;
    picker->ContactOptional = c.contact_optional;
    driver_->OnModal([&](TForm&) {
      TDBLookupComboBox& accounts = *picker->DbLckComboAccounts;
      accounts.ChooseItem(accounts.findText("Lonely Ltd"));  // another one first
      // Found by number because the combo's text cannot tell the two "Twin Traders" apart;
      // searching by text would stop at the same one each time.
      const int index = IndexOf(dm_->AccountList(), "AccountNo", c.account_no);
      ASSERT_GE(index, 0);
      accounts.ChooseItem(index);
      if (c.choose_contact) {
        // Has to come after the account: cdsContacts then lists the contacts of TEST2, where CON3
        // can be found.
        picker->DbLckComboContacts->ChooseItem(IndexOf(dm_->cdsContacts, "ContactNo", "CON3"));
      }
      picker->cmdOk->click();
      // A refused OK leaves the dialog open, so Cancel ends it. That makes mrCancel the sign of a
      // refusal in the checks below.
      if (picker->ModalResult() == mrNone) picker->cmdCancel->click();
    });
    const TModalResult result = picker->ShowModal();
    if (*c.message != '\0') {
      EXPECT_EQ(result, mrCancel);
      EXPECT_EQ(PromptTextsOf(Kind::MessageBox), std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(result, mrOk);
      EXPECT_TRUE(PromptTextsOf(Kind::MessageBox).empty());
      EXPECT_EQ(picker->AccountNo, c.account_no);
      EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), c.account_no)
          << "the picked account is the current one";
      EXPECT_EQ(picker->ContactNo, c.choose_contact ? "CON3" : "");
      EXPECT_EQ(picker->ContactName, c.choose_contact ? "Cy Third" : "");
    }
  }

  // Choosing the second of two same-named accounts lists its contacts, not the first one's.
  auto picker = Make<TfrmSelectSingleContact>("TfrmSelectSingleContact");
  // The preset gives the account by name, which fits both TEST1 and TEST2; the picker is expected
  // to settle on TEST1, to which the preset contact CON1 belongs.
  picker->Preset = true;
  picker->PresetAccountName = "Twin Traders";
  picker->PresetContactNo = "CON1";
  driver_->OnModal([&](TForm&) {
    EXPECT_EQ(picker->DbLckComboAccounts->KeyValue().AsString(), "TEST1") << "preset by name";
    EXPECT_EQ(picker->DbLckComboContacts->Text(), "Ann First");
    EXPECT_THAT(Column(dm_->cdsContacts, "FullName"), ElementsAre("Ann First"));
    picker->DbLckComboAccounts->ChooseItem(IndexOf(dm_->AccountList(), "AccountNo", "TEST2"));
    EXPECT_EQ(picker->DbLckComboContacts->Text(), "") << "the contact list was emptied";
    EXPECT_THAT(Column(dm_->cdsContacts, "FullName"), ElementsAre("Bob Second", "Cy Third"));
    picker->DbLckComboContacts->ChooseItem(IndexOf(dm_->cdsContacts, "ContactNo", "CON2"));
    EXPECT_TRUE(SaveScreenshot(*picker, "select-single-contact"));
    picker->cmdOk->click();
  });
  EXPECT_EQ(picker->ShowModal(), mrOk);
  // Both accounts have the same name, so the number is what shows that the second one was taken.
  EXPECT_EQ(picker->AccountNo, "TEST2");
  EXPECT_EQ(picker->AccountName, "Twin Traders");
  EXPECT_EQ(picker->ContactNo, "CON2");
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), "TEST2");
}

// ---- The keyboard in the pickers ------------------------------------------------------------

TEST_F(ContactsTest, EnterInEachPickerTakesTheRowTheUserIsOn) {
  Start([this] {
    AddAccounts({{"Keyboard Traders"}});
    AddContacts({{"TEST1", "Kay", "Board", "Keyboard Traders"}});
  });
  // The steps run in the order prepare, choose, taken: before the showing, while the picker is
  // open, and after it has closed. A picker that needs no setting up keeps the default, which does
  // nothing.
  struct Case {
    const char* class_name;
    // Moves to a row as the user does and says what the picker must hand back.
    std::function<std::string(TForm&)> choose;
    std::function<std::string(TForm&)> taken;
    // What the opener sets before the picker shows.
    std::function<void(TForm&)> prepare = [](TForm&) {};
  };
  const Case cases[] = {
      {"TfrmPickList",
       [this](TForm& form) {
         auto& pick = dynamic_cast<TfrmPickList&>(form);
         // The key has to reach the grid for the cursor to move; the value is then read from the
         // data set, so the test does not depend on which row comes second.
         pick.DBGrid1->setFocus();
         QTest::keyClick(pick.DBGrid1, Qt::Key_Down);
         return dm_->cdsPicklist.FieldByName("Value").AsString();
       },
       [](TForm& form) { return dynamic_cast<TfrmPickList&>(form).SelectedValue; },
       [](TForm& form) {
         auto& pick = dynamic_cast<TfrmPickList&>(form);
         pick.DataSetName = "cdsContacts";
         pick.ListName = "pckSalutation";
         pick.DataFieldName = "Salutation";
       }},
      {"TfrmEmpSearch",
       [this](TForm& form) {
         auto& search = dynamic_cast<TfrmEmpSearch&>(form);
         search.DbGrdEmp->setFocus();
         QTest::keyClick(search.DbGrdEmp, Qt::Key_Down);
         return dm_->cdsEmployees.FieldByName("FullName").AsString();
       },
       [](TForm& form) { return dynamic_cast<TfrmEmpSearch&>(form).EmployeeName; }},
      {"TfrmSelectSingleContact",
       [this](TForm& form) {
         auto& picker = dynamic_cast<TfrmSelectSingleContact&>(form);
         // The account goes first, since the contact is looked up among the chosen account's
         // contacts.
         picker.DbLckComboAccounts->ChooseItem(IndexOf(dm_->AccountList(), "AccountNo", "TEST1"));
         picker.DbLckComboContacts->ChooseItem(IndexOf(dm_->cdsContacts, "ContactNo", "CON1"));
         picker.DbLckComboContacts->setFocus();
         return std::string("Kay Board");
       },
       [](TForm& form) { return dynamic_cast<TfrmSelectSingleContact&>(form).ContactName; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    // The form stays a plain TForm because its class varies with the case; the functions of each
    // case cast it to what they need.
    std::unique_ptr<TForm> picker(CreateFormOfClass(c.class_name, nullptr));
    c.prepare(*picker);
    std::string expected;
    driver_->OnModal([&](TForm& form) {
      // The picker is the active window once the activation its showing asked for has come.
      TApplication::ProcessMessages();
      expected = c.choose(form);
      // Sent to whatever has the focus and not to a button, so the picker itself must turn Enter
      // into a pick.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(picker->ShowModal(), mrOk);
    // Without this, an empty pick would equal an empty expectation and the case would pass without
    // testing anything.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(c.taken(*picker), expected);
  }
}

// ---- Note pad, hint, e-mail text ----------------------------------------------------------

TEST_F(ContactsTest, NotePadPostsOnOkDiscardsOnCancelAndPutsTheNewerStampFirst) {
  Start();
  GoToSampleAccount();
  // Fixes the time at 09:05 so that the stamps in the note can be compared as exact text.
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 9, 5, 0, 0));
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  TRelayClientDataSet& notes = dm_->cdsContactsNotePad;
  // The parameter picks the contact whose notes are loaded, so it is set before Open.
  notes.Params().ParamByName("sContactNo").SetAsString(contact_no);
  notes.Open();
  TDataSource source;
  source.SetDataSet(&notes);
  // Counts in the database and not in the data set, so a note that is merely being edited does not
  // count.
  auto count_notes = [&] {
    return Count("Select Count(*) From ContactsNotePad Where ContactNo = '" + contact_no + "'");
  };

  // Cancel on a new note leaves no row.
  notes.Insert();
  auto pad = Make<TfrmNotePad>("TfrmNotePad");
  // The pad edits the record the source stands on. Inserting it is the opener's job, which is why
  // Insert comes before each new note.
  pad->SetDataSource(&source);
  EXPECT_EQ(pad->txtTitle->DataField(), "Title");
  EXPECT_EQ(pad->memNotes->DataField(), "Notes");
  driver_->OnModal([&](TForm&) {
    pad->txtTitle->setText("Thrown away");
    pad->cmdCancel->click();
  });
  EXPECT_EQ(pad->ShowModal(), mrCancel);
  // Cancel has to end the insert as well; otherwise the thrown-away note would still be open for
  // editing here.
  EXPECT_EQ(notes.State(), dsBrowse);
  EXPECT_EQ(count_notes(), 0);

  // Two stamps, the newer first; OK posts.
  notes.Insert();
  driver_->OnModal([&](TForm&) {
    pad->txtTitle->setText("Visit");
    pad->cmdAddTimeStamp->click();
    // Moves the clock between the two clicks, so the stamps differ: 09:05 am for the first and
    // 02:40 pm for the second.
    clock.Set(EncodeDateTime(2026, 3, 14, 14, 40, 0, 0));
    pad->cmdAddTimeStamp->click();
    EXPECT_TRUE(SaveScreenshot(*pad, "note-pad"));
    pad->cmdOK->click();
  });
  EXPECT_EQ(pad->ShowModal(), mrOk);
  EXPECT_EQ(count_notes(), 1);
  const std::string user = dm_->GetUserFullName();
  const std::string text =
      Rows("Select Notes From ContactsNotePad Where ContactNo = '" + contact_no + "'")[0];
  const std::string newer = "Note put in by " + user + " on 14 Mar 2026 at 02:40 pm";
  const std::string older = "Note put in by " + user + " on 14 Mar 2026 at 09:05 am";
  // Searching backwards from position 0 can match only at the start, so 0 means that the text
  // begins with the newer stamp.
  EXPECT_EQ(text.rfind(newer, 0), 0u) << text;
  EXPECT_NE(text.find(older), std::string::npos) << text;
  EXPECT_LT(text.find(newer), text.find(older));

  // OK on a note that nobody changed posts nothing.
  driver_->OnModal([&](TForm&) { pad->cmdOK->click(); });
  EXPECT_EQ(pad->ShowModal(), mrOk);
  EXPECT_FALSE(notes.UpdatesPending());
  EXPECT_EQ(notes.State(), dsBrowse);
}

TEST_F(ContactsTest, HintSwitchesItselfOffOnlyWhenTicked) {
  Start();
  auto hint = Make<TfrmHelpfullHint>("TfrmHelpfullHint");
  EXPECT_EQ(hint->Caption(), "Helpful Hint");
  driver_->OnModal([&](TForm&) {
    EXPECT_TRUE(SaveScreenshot(*hint, "helpful-hint"));
    hint->cmdClose->click();
  });
  EXPECT_EQ(hint->ShowModal(), mrOk);
  // Closing with the box unticked writes no setting at all, not even a "true".
  EXPECT_FALSE(Setting("StartupOptions", "ShowHelpfullHints").has_value());
  driver_->OnModal([&](TForm&) {
    hint->chkReminderOff->setChecked(true);
    hint->cmdClose->click();
  });
  EXPECT_EQ(hint->ShowModal(), mrOk);
  // The default passed is true, so a missing setting would fail here; false proves that the tick
  // was written.
  EXPECT_FALSE(TRegIniFile().ReadBool("StartupOptions", "ShowHelpfullHints", true));
  hint.reset();
  // The data module's check shows it no more.
  driver_->ClearPrompts();
  // Calls the timer's handler directly instead of waiting for the timer; the prompts were cleared
  // first, so a hint found below could come from this call alone.
  dm_->Checks().DeclinedToDoTimerTimer();
  for (const auto& prompt : driver_->Prompts()) EXPECT_NE(prompt.form_name, "frmHelpfullHint");
}

TEST_F(ContactsTest, EMailTextIsReadAfterOk) {
  Start();
  auto message = Make<TfrmEMailMessage>("TfrmEMailMessage");
  driver_->OnModal([&](TForm&) {
    message->memEMailMessage->setPlainText("Dear all,\nour prices change in May.");
    EXPECT_TRUE(SaveScreenshot(*message, "email-message"));
    message->cmdOK->click();
  });
  EXPECT_EQ(message->ShowModal(), mrOk);
  // The text is read from the form after it has closed, which works because the form is hidden and
  // not destroyed; the line break must survive.
  EXPECT_EQ(message->MessageText(), "Dear all,\nour prices change in May.");
  driver_->OnModal([&](TForm&) { message->cmdCancel->click(); });
  EXPECT_EQ(message->ShowModal(), mrCancel);
  EXPECT_TRUE(message->cmdOK->isDefault());
}

}  // namespace
}  // namespace dorvik
