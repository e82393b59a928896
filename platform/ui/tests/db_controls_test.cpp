/*
 * Binds each data-aware control to an in-memory dataset and checks both directions: moving to
 * another record changes what the control shows, and a user's change reaches the field. A change
 * first puts the dataset into edit state; some controls write the field at once, while the text
 * edits hold the text until the control is left, UpdateRecord is called or the dataset posts.
 * Cancel goes the other way and reloads the control from the record. Datasets and sources are
 * declared before the controls that use them, so the controls are destroyed first. Steps within a
 * test build on the record and state left by the earlier ones.
 */
#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFocusEvent>
#include <QImage>
#include <QRadioButton>
#include <memory>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/tests/data_aware_fixture.h"

namespace dorvik {
namespace {

// Sends the focus-out event by hand, so a control that was never shown or focused still runs its
// leaving code.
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
  // The limit comes from the field: City was added with size 20.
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
  // Moving away and back reads the record again, which shows that the value was stored and not
  // just held in the edit.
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
  // Nothing has left the control or called UpdateRecord, so Post itself must collect the typed
  // text before it stores the record.
  contacts.data.Post();
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Anne");

  edit.selectAll();
  TypeText(&edit, "Zed");
  contacts.data.Cancel();
  // The text goes back to the last posted value, "Anne", not to the "Anna Berg" the record began
  // with.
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
  // The conversion error comes out of UpdateRecord to the caller, and the field is not changed to
  // a made-up number.
  EXPECT_THROW(calls.UpdateRecord(), EConvertError);
  EXPECT_EQ(calls.text(), "many") << "the control keeps what the user typed";
  calls.selectAll();
  TypeText(&calls, "7");
  calls.UpdateRecord();
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 7);

  // An empty text clears a number field instead of failing.
  calls.clear();
  TypeText(&calls, "");
  // clear() changes the text from the program and not by a key press, so the pending change is
  // marked by hand for UpdateRecord to write it.
  calls.DataLink().Modified();
  calls.UpdateRecord();
  EXPECT_TRUE(contacts.data.FieldByName("Calls").IsNull());

  TDBEdit missing;
  missing.SetDataSource(&contacts.source);
  missing.SetDataField("NoSuchField");
  // An unknown field name does not throw: the control stays without a field and refuses typing.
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
  // The dataset is already in edit state from the check box, and the memo joins the same edit.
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
  // One Post stores all three changes: the check box's value, already in the field, and the texts
  // of the memo and the combo box.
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
  // A record posted without a value leaves Due null.
  data.Append();
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  TDBDateEdit due;
  due.SetDataSource(&source);
  due.SetDataField("Due");
  // A date edit has no blank value of its own, so the control uses its minimum date to stand for
  // null.
  EXPECT_EQ(due.date(), due.minimumDate());
  due.setDate(QDate(2026, 5, 17));
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(data.FieldByName("Due").AsDateTime(), EncodeDate(2026, 5, 17));
  data.Post();
  data.Close();
  // Closing the dataset takes the field away from the control, which must not keep a pointer to
  // it.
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
  // The rows run in order and each starts where the last one ended. With three records, Next
  // stands on the second, so both directions are enabled; Last disables Next; Edit enables Post
  // and disables Edit itself.
  const Case cases[] = {
      {"at the first record", [] {}, false, true, false, true},
      {"after next", [&] { nav.BtnClick(nbNext); }, true, true, false, true},
      {"at the last record", [&] { nav.BtnClick(nbLast); }, true, false, false, true},
      {"editing", [&] { nav.BtnClick(nbEdit); }, true, false, true, false},
      {"cancelled and back at the end",
       [&] {
         // Edit has to be cancelled first, which disables Post and enables Edit again as the row
         // expects.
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
  // The answer is queued before the click because the question is asked inside BtnClick. Cancel
  // keeps all three records; the later OK leaves two.
  driver.AnswerMessage(mrCancel);
  nav.BtnClick(nbDelete);
  EXPECT_EQ(contacts.data.RecordCount(), 3);
  driver.AnswerMessage(mrOk);
  nav.BtnClick(nbDelete);
  EXPECT_EQ(contacts.data.RecordCount(), 2);
  ASSERT_EQ(driver.Prompts().size(), 2u);
  EXPECT_EQ(driver.Prompts()[0].text, "Delete record?");

  nav.SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  // The navigator is not shown, so isVisible() would be false for every button; isVisibleTo asks
  // whether the button would appear if the navigator did.
  EXPECT_FALSE(nav.Button(nbInsert)->isVisibleTo(&nav));
  EXPECT_TRUE(nav.Button(nbPrior)->isVisibleTo(&nav));
}

TEST(DBControls, CheckBoxShowsNullGreyedAndCyclesThroughIt) {
  ContactsData contacts;
  // Add can only write true or false, so the null is made by clearing the field in a second edit.
  contacts.Add("Dee Ash", "Bath", 1, false);
  contacts.data.Last();
  contacts.data.Edit();
  contacts.data.FieldByName("Active").Clear();
  contacts.data.Post();
  TDBCheckBox active;
  active.SetDataSource(&contacts.source);
  active.SetDataField("Active");
  EXPECT_EQ(active.checkState(), Qt::PartiallyChecked) << "null shows greyed";
  active.click();
  EXPECT_EQ(active.checkState(), Qt::Checked) << "greyed goes to checked";
  EXPECT_TRUE(contacts.data.FieldByName("Active").AsBoolean());
  // Off until now, so the first click could only choose between the two values. With it on, the
  // two clicks go from checked to unchecked and then to greyed, which writes null.
  active.AllowGrayed = true;
  active.click();
  active.click();
  EXPECT_EQ(active.checkState(), Qt::PartiallyChecked) << "checked, unchecked, then greyed";
  EXPECT_TRUE(contacts.data.FieldByName("Active").IsNull());

  // A text field with two values; anything else shows greyed.
  TDBCheckBox city;
  // A list separated by semicolons: a field equal to any entry shows checked.
  city.ValueChecked = "York;Yorkshire";
  city.ValueUnchecked = "Elsewhere";
  city.SetDataSource(&contacts.source);
  city.SetDataField("City");
  // The clicks above left the last record in edit state; this drops that edit before moving on.
  contacts.data.Cancel();
  contacts.data.First();
  EXPECT_EQ(city.checkState(), Qt::Checked);
  contacts.data.Next();
  EXPECT_EQ(city.checkState(), Qt::PartiallyChecked) << "Leeds is neither";
  city.click();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "York") << "the first value is written";
}

TEST(DBControls, DropDownListComboOffersOnlyItsItems) {
  ContactsData contacts;
  TDBComboBox city;
  city.SetItems({"Hull", "York"});
  city.SetStyle(csDropDownList);
  city.SetDataSource(&contacts.source);
  city.SetDataField("City");
  EXPECT_FALSE(city.isEditable());
  EXPECT_EQ(city.Text(), "York");
  contacts.data.Next();
  EXPECT_EQ(city.currentIndex(), -1) << "Leeds is not an item: the box is empty";
  // Index 0 is "Hull", so the box goes from no choice to a real item, which UpdateRecord then
  // writes over "Leeds".
  city.setCurrentIndex(0);
  city.UpdateRecord();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Hull");
}

TEST(DBControls, DateEditCanBeClearedAndOpensOnToday) {
  TMemoryDataSet data;
  data.AddColumn("Due", ftDate);
  data.Open();
  data.Append();
  data.FieldByName("Due").SetAsDateTime(EncodeDate(2026, 5, 17));
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  TDBDateEdit due;
  due.SetDataSource(&source);
  due.SetDataField("Due");
  EXPECT_FALSE(due.IsEmpty());
  // Delete writes null to the field straight away; no UpdateRecord is needed.
  PressKey(&due, Qt::Key_Delete);
  EXPECT_TRUE(due.IsEmpty());
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_TRUE(data.FieldByName("Due").IsNull());
  data.Post();
  // Post ended the edit, so a new one is opened before the date is set again.
  data.Edit();
  due.setDate(QDate(2027, 1, 2));
  EXPECT_EQ(data.FieldByName("Due").AsDateTime(), EncodeDate(2027, 1, 2));
  // The program's way to do what the Delete key does, with the same null in the field.
  due.Clear();
  EXPECT_TRUE(data.FieldByName("Due").IsNull());
}

TEST(DBControls, SpinEditWritesWholeNumbersAndShowsNullEmpty) {
  ContactsData contacts;
  TDBSpinEdit calls;
  // 0 is a valid value in this range, so the control must tell an empty box from a zero; the last
  // checks of this test rely on that.
  calls.SetRange(0, 50);
  calls.SetDataSource(&contacts.source);
  calls.SetDataField("Calls");
  EXPECT_EQ(calls.value(), 3);
  // Stepping counts as a change by the user: 3 becomes 4 and the dataset goes into edit state, as
  // with typing.
  calls.stepUp();
  EXPECT_EQ(contacts.data.State(), dsEdit);
  calls.UpdateRecord();
  EXPECT_EQ(contacts.data.FieldByName("Calls").AsInteger(), 4);
  calls.setValue(80);
  EXPECT_EQ(calls.value(), 50) << "kept within MaxValue";
  // The inner line edit is emptied as a user would do it, and interpretText makes the spin box
  // take in the new text now and not when it loses focus.
  calls.findChild<QLineEdit*>()->clear();
  calls.interpretText();
  EXPECT_TRUE(calls.IsEmpty());
  calls.UpdateRecord();
  EXPECT_TRUE(contacts.data.FieldByName("Calls").IsNull());
  contacts.data.Post();
  contacts.data.Next();
  // The next record, "Bo Lind", holds a real 0, which must show as a value and not as the null
  // just stored.
  EXPECT_EQ(calls.value(), 0);
  EXPECT_FALSE(calls.IsEmpty());
}

TEST(DBControls, MaskedAndNumericEdits) {
  TMemoryDataSet data;
  data.AddColumn("Phone", ftString, 20);
  data.AddColumn("Code", ftString, 10);
  data.AddColumn("Price", ftFloat);
  data.Open();
  data.Append();
  data.FieldByName("Phone").SetAsString("0123456789");
  data.FieldByName("Code").SetAsString("AB-12");
  data.FieldByName("Price").SetAsFloat(1234.5);
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);

  TDBEdit phone;
  // The second part, 0, leaves the brackets and the space out of the field; the third, "_", is the
  // blank.
  phone.SetEditMask("(00000) 000000;0;_");
  phone.SetDataSource(&source);
  phone.SetDataField("Phone");
  // Ten digits in eleven places: 01234 fills the brackets, 56789 follows, and the last place stays
  // blank and is left out of text().
  EXPECT_EQ(phone.text(), "(01234) 56789");
  phone.setCursorPosition(0);
  phone.selectAll();
  TypeText(&phone, "98765432101");
  EXPECT_EQ(phone.FieldValueText(), "98765432101") << "literals are not saved";
  phone.UpdateRecord();
  EXPECT_EQ(data.FieldByName("Phone").AsString(), "98765432101");

  TDBEdit code;
  // ">" turns letters into upper case and the 1 saves the literals. The user types cd34 without a
  // hyphen; the mask adds it, giving CD-34.
  code.SetEditMask(">LL-00;1;_");
  code.SetDataSource(&source);
  code.SetDataField("Code");
  EXPECT_EQ(code.text(), "AB-12");
  code.selectAll();
  TypeText(&code, "cd34");
  EXPECT_EQ(code.FieldValueText(), "CD-34") << "upper case, literal saved";

  TDBNumericEdit price;
  price.SetDecimals(2);
  price.SetDataSource(&source);
  price.SetDataField("Price");
  EXPECT_TRUE(price.alignment() & Qt::AlignRight);
  // The shown text is compared with the field's own display text, so the test does not depend on
  // the decimal sign in use.
  EXPECT_EQ(price.text().toStdString(), data.FieldByName("Price").DisplayText());
  price.selectAll();
  // Each key is judged on its own: 1 and 2 go in, a is refused, the point, 3 and 4 go in, and 5
  // would be a third decimal.
  TypeText(&price, "12a.345");
  EXPECT_EQ(price.text(), "12.34") << "letters and a third decimal are refused";
  price.UpdateRecord();
  EXPECT_DOUBLE_EQ(data.FieldByName("Price").AsFloat(), 12.34);
}

TEST(EditMask, ConvertsToQtMasksAndReadsValues) {
  struct Case {
    const char* mask;
    const char* qt;
    const char* shown;
    const char* value;
  };
  // The two notations use 9 and 0 the opposite way round: here 9 is an optional digit and 0 a
  // required one, in Qt 0 is optional and 9 required, so 99/99/0000 becomes 00/00/9999. A leading
  // "!" has no Qt counterpart and is dropped. Without a second and third part the literals are not
  // saved and the blank is "_", so NX-5 gives 5.
  const Case cases[] = {
      {"!99/99/0000;1;_", "00/00/9999;_", "12/05/2026", "12/05/2026"},
      {"!99/99/0000;0;_", "00/00/9999;_", "12/05/2026", "12052026"},
      {"00:00;1;_", "99:99;_", "__:__", ""},
      {"LLL-999;0; ", "AAA-000; ", "ABC-12 ", "ABC12"},
      {">aaa<ccc", ">nnn<xxx;_", "X1Yab_", "X1Yab"},
      {"\\N\\X-0", "\\N\\X-9;_", "NX-5", "5"},
      {"", "", "free text", "free text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TEditMask mask(c.mask);
    EXPECT_EQ(mask.QtInputMask().toStdString(), c.qt);
    EXPECT_EQ(mask.ValueOf(QString::fromUtf8(c.shown)), c.value);
  }
}

TEST(DBControls, ListBoxAndRadioGroupWriteTheChosenValue) {
  ContactsData contacts;
  TDBListBox list;
  list.SetItems({"Hull", "Leeds", "York"});
  list.SetDataSource(&contacts.source);
  list.SetDataField("City");
  EXPECT_EQ(list.currentRow(), 2);
  // Choosing a row writes the field at once; no UpdateRecord or Post comes before the check.
  list.setCurrentRow(0);
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Hull");
  // Puts "York" back, so the radio group below starts from the stored value at index 2.
  contacts.data.Cancel();

  TDBRadioGroup group;
  group.setObjectName("rgCity");
  group.SetCaption("City");
  group.SetColumns(2);
  // The & marks the shortcut letter; it is left out both when the field is matched with a caption
  // and when the caption is written.
  group.SetItems({"&Hull", "&Leeds", "&York"});
  group.SetDataSource(&contacts.source);
  group.SetDataField("City");
  EXPECT_EQ(group.ItemIndex(), 2);
  contacts.data.Next();
  EXPECT_EQ(group.ItemIndex(), 1);
  int changes = 0;
  group.OnChange = [&] { ++changes; };
  // The buttons are found by the group's object name followed by "Item" and the index, so the
  // group must have a name.
  group.findChild<QRadioButton*>("rgCityItem0")->click();
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Hull") << "the caption without &";
  EXPECT_EQ(changes, 1);
  // From here the field is matched with these values and no longer with the captions. It still
  // holds "Hull", so no button is chosen.
  group.SetValues({"H", "L", "Y"});
  EXPECT_EQ(group.ItemIndex(), -1) << "Hull is no value now";
  group.SetItemIndex(2);
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "Y");
  contacts.data.Cancel();
  EXPECT_EQ(group.ItemIndex(), -1) << "Leeds is no value either";
  // Value gives the field's text even when no button stands for it, so the program can still see
  // what is stored.
  EXPECT_EQ(group.Value(), "Leeds");

  // Unbound: a plain radio group that keeps its choice.
  TDBRadioGroup plain;
  plain.setObjectName("rdoPlain");
  plain.SetItems({"One", "Two"});
  int plain_changes = 0;
  plain.OnChange = [&] { ++plain_changes; };
  plain.SetItemIndex(0);
  EXPECT_EQ(plain.ItemIndex(), 0);
  plain.findChild<QRadioButton*>("rdoPlainItem1")->click();
  EXPECT_EQ(plain.ItemIndex(), 1);
  EXPECT_EQ(plain.Value(), "Two");
  // Both the program's SetItemIndex and the user's click count as changes.
  EXPECT_EQ(plain_changes, 2);
}

TEST(DBControls, LookupComboWritesTheKeyOfTheChosenRecord) {
  TMemoryDataSet regions;
  regions.AddColumn("RegionID", ftInteger);
  regions.AddColumn("Name", ftString, 20);
  regions.AddColumn("Manager", ftString, 20);
  regions.Open();
  for (auto [id, name, manager] :
       {std::tuple{1, "North", "Ann"}, std::tuple{2, "South", "Bo"}, std::tuple{3, "West", "Cy"}}) {
    regions.AppendRecord({Variant(id), Variant(name), Variant(manager)});
  }
  regions.First();
  TDataSource regions_source;
  regions_source.SetDataSet(&regions);
  TMemoryDataSet accounts;
  accounts.AddColumn("Name", ftString, 20);
  accounts.AddColumn("RegionID", ftInteger);
  accounts.Open();
  accounts.AppendRecord({Variant("Acme"), Variant(2)});
  // A null key: this account belongs to no region, and the combo box must show no choice for it.
  accounts.AppendRecord({Variant("Brick"), Variant()});
  accounts.First();
  TDataSource accounts_source;
  accounts_source.SetDataSet(&accounts);

  TDBLookupComboBox region;
  region.SetListSource(&regions_source);
  region.SetKeyField("RegionID");
  // Several list fields are shown joined by " - ", as in "South - Bo"; the field written is still
  // the key alone.
  region.SetListField("Name;Manager");
  region.SetDataSource(&accounts_source);
  region.SetDataField("RegionID");
  ASSERT_EQ(region.count(), 3);
  EXPECT_EQ(region.Text(), "South - Bo");
  EXPECT_EQ(region.KeyValue().AsInteger(), 2);
  // The combo box has to walk through the regions to fill its list, so it must bring the dataset
  // back to the record it was on.
  EXPECT_EQ(regions.FieldByName("Name").AsString(), "North")
      << "the list dataset stays where it was";
  accounts.Next();
  EXPECT_EQ(region.currentIndex(), -1) << "no region";
  // Index 2 is the third region, "West", and what goes into the account is its key 3, not its
  // index or name.
  region.ChooseItem(2);
  EXPECT_EQ(accounts.State(), dsEdit);
  EXPECT_EQ(accounts.FieldByName("RegionID").AsInteger(), 3);
  PressKey(&region, Qt::Key_Delete);
  EXPECT_TRUE(accounts.FieldByName("RegionID").IsNull());
  accounts.Cancel();

  // The list follows its dataset.
  regions.AppendRecord({Variant(4), Variant("East"), Variant("Di")});
  // No refresh is called: the new record reaches the open list through its data source.
  EXPECT_EQ(region.count(), 4);

  // Unbound: the key is the control's own.
  TDBLookupComboBox chooser;
  chooser.SetListSource(&regions_source);
  chooser.SetKeyField("RegionID");
  chooser.SetListField("Name");
  // With no data field the key is kept in the control: 3 shows "West", and choosing index 0
  // changes it to 1, the key of "North".
  chooser.SetKeyValue(Variant(3));
  EXPECT_EQ(chooser.Text(), "West");
  chooser.ChooseItem(0);
  EXPECT_EQ(chooser.KeyValue().AsInteger(), 1);
}

TEST(DBControls, ManyLookupsOfOneListEachReadItOnce) {
  TMemoryDataSet products;
  products.AddColumn("Description", ftString, 30);
  products.Open();
  for (const char* name : {"Boiler", "Pump", "Valve", "Gauge"}) {
    products.AppendRecord({Variant(name)});
  }
  TDataSource source;
  source.SetDataSet(&products);
  // Ten lists on one dataset: the end of one list's reading tells the others that the dataset
  // changed, which must not start them reading it in turn.
  std::vector<std::unique_ptr<TDBLookupComboBox>> lists;
  for (int i = 0; i < 10; ++i) {
    auto list = std::make_unique<TDBLookupComboBox>();
    list->SetListField("Description");
    list->SetKeyField("Description");
    list->SetListSource(&source);
    lists.push_back(std::move(list));
  }
  // The four products become five, and each of the ten lists has to take up the new one from this
  // single change.
  products.AppendRecord({Variant("Filter")});
  for (const auto& list : lists) EXPECT_EQ(list->count(), 5);
  // A refresh asked of one list reads the shared dataset again; the last list must come through it
  // with its five items intact.
  lists.front()->RefreshList();
  EXPECT_EQ(lists.back()->count(), 5);
}

TEST(DBControls, ImageShowsAndStoresPictures) {
  TMemoryDataSet data;
  data.AddColumn("Name", ftString, 20);
  data.AddColumn("Photo", ftGraphic);
  data.Open();
  QImage red(8, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  // The picture is encoded into memory here, because the field holds the bytes of an image file
  // and not bare pixels. PNG loses nothing, so the colours can be compared exactly later.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  data.Append();
  data.FieldByName("Name").SetAsString("with");
  data.FieldByName("Photo").SetAsVariant(
      Variant::FromBytes(Variant::Bytes(png.begin(), png.end())));
  data.Post();
  // The second record has a null photo, which must clear the picture shown for the first.
  data.AppendRecord({Variant("without"), Variant()});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TDBImage photo;
  photo.SetDataSource(&source);
  photo.SetDataField("Photo");
  EXPECT_EQ(photo.Picture().size(), QSize(8, 6));
  EXPECT_EQ(photo.Picture().pixelColor(1, 1), QColor(Qt::red));
  data.Next();
  EXPECT_TRUE(photo.Picture().isNull());

  QImage blue(4, 4, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  // Setting a picture opens the edit itself; Post then stores it without a separate UpdateRecord.
  EXPECT_TRUE(photo.SetPicture(blue));
  EXPECT_EQ(data.State(), dsEdit);
  data.Post();
  EXPECT_FALSE(data.FieldByName("Photo").IsNull());
  // Leaving the record and returning makes the control decode the stored bytes again, so this
  // checks what was saved and not the picture it was given.
  data.First();
  data.Next();
  EXPECT_EQ(photo.Picture().pixelColor(0, 0), QColor(Qt::blue));
  PressKey(&photo, Qt::Key_Delete);
  EXPECT_TRUE(photo.Picture().isNull());
  EXPECT_TRUE(data.FieldByName("Photo").IsNull());
  // A file that cannot be loaded throws, unlike a null field, which just shows nothing.
  EXPECT_THROW(photo.LoadFromFile("/nonexistent/photo.png"), Exception);
}

TEST(DBEdit, EscapeDropsWhatWasTyped) {
  ContactsData contacts;
  TDBEdit city;
  city.SetDataSource(&contacts.source);
  city.SetDataField("City");
  city.selectAll();
  TypeText(&city, "Bath");
  PressKey(&city, Qt::Key_Escape);
  EXPECT_EQ(city.text(), "York");
  // Escape must also drop the pending change, not just the text; otherwise this call or a later
  // Post could still write "Bath".
  city.UpdateRecord();
  EXPECT_EQ(contacts.data.FieldByName("City").AsString(), "York");
}

// A value wider than its box shows its beginning, as the user reads it: the line edit would put
// its cursor after the last character and scroll the start out of sight ("ucation" for
// "Further Education"). Typing still starts from what the user selected.
TEST(DBEdit, AValueWiderThanTheBoxShowsItsBeginning) {
  ContactsData contacts;
  contacts.data.First();
  contacts.data.Edit();
  contacts.data.FieldByName("Name").SetAsString("Further Education College of Enfield");
  contacts.data.Post();
  QWidget window;
  // A second edit gives the focus somewhere to go, so the name box can be checked both without and
  // with it.
  auto* other = new QLineEdit(&window);
  auto* name = new TDBEdit(&window);
  name->move(0, 40);
  name->setFixedWidth(60);
  name->SetDataSource(&contacts.source);
  name->SetDataField("Name");
  window.show();
  other->setFocus();
  ASSERT_FALSE(name->hasFocus());
  // Makes sure that the text really is too wide for the 60 pixel box; if it fitted, the cursor
  // position would prove little.
  ASSERT_GT(name->fontMetrics().horizontalAdvance(name->text()), name->width());
  EXPECT_EQ(name->cursorPosition(), 0) << "shown when the record loads";

  contacts.data.Next();
  contacts.data.Prior();
  EXPECT_EQ(name->cursorPosition(), 0) << "shown again when the record comes back";

  name->setFocus();
  name->selectAll();
  TypeText(name, "Ellis Hartley Kowalczyk");
  other->setFocus();
  // Qt may hold back focus events while the window is not the active one, so the event is also
  // sent directly to be certain that the box writes its text.
  LeaveControl(name);
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Ellis Hartley Kowalczyk");
  EXPECT_EQ(name->cursorPosition(), 0) << "shown from the start after the user leaves the box";
}

TEST(DBNavigator, BeforeActionCanTakeOverAButton) {
  ScriptedUiDriver driver;
  ContactsData contacts;
  TDBNavigator nav;
  nav.SetDataSource(&contacts.source);
  std::vector<TNavigateBtn> seen;
  int soft_deleted = 0;
  // Called before the button's own action. Leaving `proceed` alone lets the action run, as for
  // Next here; setting it to false stops it, along with the question Delete would ask.
  nav.BeforeAction = [&](TNavigateBtn button, bool& proceed) {
    seen.push_back(button);
    if (button == nbDelete) {
      ++soft_deleted;  // the window's own delete instead of the navigator's
      proceed = false;
    }
  };
  nav.Button(nbNext)->click();
  nav.Button(nbDelete)->click();
  EXPECT_EQ(seen, (std::vector<TNavigateBtn>{nbNext, nbDelete}));
  EXPECT_EQ(soft_deleted, 1);
  EXPECT_EQ(contacts.data.RecordCount(), 3);
  EXPECT_TRUE(driver.Prompts().empty()) << "no question of the navigator's own";
  // Next did move to the second record, and the Delete that was taken over neither removed it nor
  // moved away from it.
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Bo Lind");

  // An error of the hook reaches the application's handler from a click.
  std::vector<std::string> errors;
  Application().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  nav.BeforeAction = [](TNavigateBtn, bool&) { throw Exception("Not allowed"); };
  // An exception must not travel through Qt's event handling, so a click hands it to OnException.
  // The move to the last record is not made, so "Bo Lind" stays current.
  EXPECT_NO_THROW(nav.Button(nbLast)->click());
  Application().OnException = nullptr;
  EXPECT_EQ(errors, std::vector<std::string>{"Not allowed"});
  EXPECT_EQ(contacts.data.FieldByName("Name").AsString(), "Bo Lind");

  // The buttons pack: hidden ones take no room.
  nav.SetVisibleButtons({nbFirst, nbLast});
  nav.show();
  // Two buttons are left visible, so the whole bar must be narrower than three; room kept for the
  // hidden ones would break this.
  EXPECT_LT(nav.sizeHint().width(), nav.Button(nbFirst)->width() * 3);
  EXPECT_FALSE(nav.Button(nbFirst)->icon().isNull());
}

}  // namespace
}  // namespace dorvik
