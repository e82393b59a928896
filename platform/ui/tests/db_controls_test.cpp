#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QFocusEvent>

#include "platform/rtl/exceptions.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"

namespace dorvik {
namespace {

void LeaveControl(QWidget* widget) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

TEST(DBEdit, FollowsTheDatasetAndWritesBackOnExit) {
  ContactsData contacts;
  TDBEdit edit;
  edit.SetDataSource(&contacts.source);
  edit.SetDataField("City");
  ASSERT_NE(edit.Field(), nullptr);
  EXPECT_EQ(edit.text(), "York");
  EXPECT_EQ(edit.maxLength(), 20);
  contacts.data.Next();
  EXPECT_EQ(edit.text(), "Leeds");

  edit.selectAll();
  TypeText(&edit, "Bath");
  EXPECT_EQ(contacts.data.State(), dsEdit) << "typing puts the dataset into edit state";
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Leeds") << "not written yet";
  LeaveControl(&edit);
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Bath");
  contacts.data.Post();
  contacts.data.First();
  contacts.data.Next();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Bath");
}

TEST(DBEdit, PostWritesThePendingTextAndCancelRestoresIt) {
  ContactsData contacts;
  TDBEdit edit;
  edit.SetDataSource(&contacts.source);
  edit.SetDataField("Name");
  edit.selectAll();
  TypeText(&edit, "Anne");
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Anne");

  edit.selectAll();
  TypeText(&edit, "Zed");
  contacts.data.Cancel();
  EXPECT_EQ(edit.text(), "Anne");
  EXPECT_EQ(contacts.data.State(), dsBrowse);
}

TEST(DBEdit, ReadOnlyAndBadValues) {
  ContactsData contacts;
  TDBEdit calls;
  calls.SetDataSource(&contacts.source);
  calls.SetDataField("Calls");
  EXPECT_EQ(calls.text(), "3");

  calls.SetReadOnly(true);
  EXPECT_TRUE(calls.isReadOnly());
  calls.SetReadOnly(false);
  calls.selectAll();
  TypeText(&calls, "many");
  EXPECT_THROW(calls.UpdateRecord(), EConvertError);
  EXPECT_EQ(calls.text(), "many") << "the control keeps what the user typed";
  calls.selectAll();
  TypeText(&calls, "7");
  calls.UpdateRecord();
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 7);

  // An empty text clears a number field instead of failing.
  calls.clear();
  TypeText(&calls, "");
  calls.DataLink().Modified();
  calls.UpdateRecord();
  EXPECT_TRUE(contacts.data.FieldByName("Calls").IsNull());

  TDBEdit missing;
  missing.SetDataSource(&contacts.source);
  missing.SetDataField("NoSuchField");
  EXPECT_EQ(missing.Field(), nullptr);
  EXPECT_TRUE(missing.isReadOnly());
}

TEST(DBControls, CheckBoxMemoTextAndCombo) {
  ContactsData contacts;
  TDBCheckBox active;
  active.SetDataSource(&contacts.source);
  active.SetDataField("Active");
  EXPECT_TRUE(active.isChecked());
  active.click();
  EXPECT_EQ(contacts.data.State(), dsEdit);
  EXPECT_FALSE(contacts.data.FieldByName("Active").AsBoolean()) << "a click writes at once";

  TDBMemo notes;
  notes.SetDataSource(&contacts.source);
  notes.SetDataField("Notes");
  EXPECT_EQ(notes.Text(), "");
  EXPECT_TRUE(notes.SetTextAsUser("first line\nsecond"));
  TDBText label;
  label.SetDataSource(&contacts.source);
  label.SetDataField("Name");
  EXPECT_EQ(label.text(), "Anna Berg");
  TDBComboBox city;
  city.SetDataSource(&contacts.source);
  city.SetDataField("City");
  city.SetItems({"Hull", "Leeds", "York"});
  EXPECT_EQ(city.Text(), "York");
  city.setCurrentText("Hull");
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("Notes").AsString(), "first line\nsecond");
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Hull");

  contacts.data.Next();
  EXPECT_EQ(label.text(), "Bo Lind");
  EXPECT_EQ(notes.Text(), "");
  EXPECT_FALSE(active.isChecked());
  contacts.data.Prior();
  EXPECT_EQ(notes.Text(), "first line\nsecond");
}

TEST(DBControls, DateEditShowsNullAsEmptyAndWritesDates) {
  TMemoryDataSet data;
  data.AddColumn("Due", ftDate);
  data.Open();
  data.Append();
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  TDBDateEdit due;
  due.SetDataSource(&source);
  due.SetDataField("Due");
  EXPECT_EQ(due.date(), due.minimumDate());
  due.setDate(QDate(2026, 5, 17));
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(data.FieldByName("Due").AsDateTime(), EncodeDate(2026, 5, 17));
  data.Post();
  data.Close();
  EXPECT_EQ(due.Field(), nullptr);
}

TEST(DBNavigator, ButtonsFollowPositionAndStateAndDeleteAsks) {
  ScriptedUiDriver driver;
  ContactsData contacts;
  TDBNavigator nav;
  nav.SetDataSource(&contacts.source);
  struct Case {
    const char* name;
    std::function<void()> act;
    bool first, next, post, edit;
  };
  const Case cases[] = {
      {"at the first record", [] {}, false, true, false, true},
      {"after next", [&] { nav.BtnClick(nbNext); }, true, true, false, true},
      {"at the last record", [&] { nav.BtnClick(nbLast); }, true, false, false, true},
      {"editing", [&] { nav.BtnClick(nbEdit); }, true, false, true, false},
      {"cancelled and back at the end",
       [&] {
         nav.BtnClick(nbCancel);
         nav.BtnClick(nbLast);
       },
       true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(nav.Button(nbFirst)->isEnabled(), c.first);
    EXPECT_EQ(nav.Button(nbNext)->isEnabled(), c.next);
    EXPECT_EQ(nav.Button(nbPost)->isEnabled(), c.post);
    EXPECT_EQ(nav.Button(nbEdit)->isEnabled(), c.edit);
  }
  driver.AnswerMessage(mrCancel);
  nav.BtnClick(nbDelete);
  EXPECT_EQ(contacts.data.RecordCount(), 3);
  driver.AnswerMessage(mrOk);
  nav.BtnClick(nbDelete);
  EXPECT_EQ(contacts.data.RecordCount(), 2);
  ASSERT_EQ(driver.Prompts().size(), 2u);
  EXPECT_EQ(driver.Prompts()[0].text, "Delete record?");

  nav.SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  EXPECT_FALSE(nav.Button(nbInsert)->isVisibleTo(&nav));
  EXPECT_TRUE(nav.Button(nbPrior)->isVisibleTo(&nav));
}

}  // namespace
}  // namespace dorvik
