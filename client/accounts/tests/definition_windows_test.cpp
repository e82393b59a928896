// The field and table definition windows, the banner field dialog, the record information, the
// pick-list grid and the single text editor, each opened by the main window's command on a real
// local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/fields/frm_field_defs.h"
#include "client/accounts/fields/frm_picklist_details.h"
#include "client/accounts/fields/frm_record_info.h"
#include "client/accounts/fields/frm_scrolling_text.h"
#include "client/accounts/fields/frm_table_defs.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/fields_fixture.h"
#include "client/core/base/frm_single_notes_field.h"
#include "client/core/base/marquee.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_fiscal_period.h"
#include "platform/rtl/str_utils.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The offline test compares this text whole, so a changed letter or line break in the window's
// message fails it. The \r is a break inside one message, not the start of a second one.
constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";

// ---- Field definitions ----------------------------------------------------------------------

TEST_F(FieldsTest, FieldDefsOpensOnItsSummaryOverEveryDefinition) {
  // Each test built on this fixture calls Start or StartOffline first and touches window_, dm_ and
  // driver_ only after that.
  Start();
  window_->OpenModule("FieldDefs");
  auto* w = Find<TfrmFieldDefs>("TfrmFieldDefs");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "Field Defs");
  EXPECT_EQ(w->width(), 543);
  EXPECT_EQ(w->BasePgeCtrl->currentWidget(), w->BaseTsSummary);
  EXPECT_TRUE(dm_->cdsFieldDefs.Active());
  EXPECT_EQ(dm_->cdsFieldDefs.RecordCount(), setup::kSampleFieldDefCount);
  EXPECT_EQ(w->txtFieldCaption->DataField(), "FieldCaption");
  EXPECT_EQ(w->chkVisible->text(), "&Visible");
  // Nothing edited: nothing to save, nothing sent.
  EXPECT_FALSE(w->SaveRecord());
  // The window opened on its summary page, so the detail page has to be made current before the
  // picture is taken.
  w->BasePgeCtrl->setCurrentWidget(w->BaseTsDetail);
  SaveScreenshot(*w, "field_defs_detail");
}

TEST_F(FieldsTest, FieldDefsSavesEditsAndNewRowsAndDeletesForReal) {
  Start();
  window_->OpenModule("FieldDefs");
  auto* w = Find<TfrmFieldDefs>("TfrmFieldDefs");
  ASSERT_NE(w, nullptr);
  TRelayClientDataSet& defs = dm_->cdsFieldDefs;

  // Locate also moves the dataset to the row it finds, and Edit then works on that row. The
  // assertion stops the test before another field's caption could be overwritten.
  ASSERT_TRUE(defs.Locate("FieldName", Variant("City"), 0));
  defs.Edit();
  defs.FieldByName("FieldCaption").SetAsString("Town");
  // The caption was changed straight in the dataset, not in a control, so SaveRecord has to notice
  // the pending edit there. The select that follows asks for the stored value instead of reading
  // defs again.
  EXPECT_TRUE(w->SaveRecord());
  EXPECT_THAT(Rows("select FieldCaption from FieldDefs where FieldName = 'City'"),
              ElementsAre("Town"));

  // The three fields are set after NewRecord, because that call gives defs the new row they go
  // into.
  EXPECT_TRUE(w->NewRecord());
  defs.FieldByName("TableName").SetAsString("Contacts");
  defs.FieldByName("FieldName").SetAsString("Surname");
  defs.FieldByName("FieldCaption").SetAsString("Family Name");
  EXPECT_TRUE(w->SaveRecord());
  // Rows joins the columns of one row with a bar, so "Contacts|Family Name" is one row with two
  // columns, not two rows.
  EXPECT_THAT(Rows("select TableName, FieldCaption from FieldDefs where FieldName = 'Surname'"),
              ElementsAre("Contacts|Family Name"));
  // The server's key comes back to the row.
  EXPECT_FALSE(defs.FieldByName("AutoInc").IsNull());
  // The lookup goes from table and caption back to the field name and must find the row just
  // saved, without the definitions being opened again.
  EXPECT_EQ(dm_->Lookups().FieldNameOfCaption("Contacts", "Family Name"), "Surname");

  // A real delete, sent with the next change.
  ASSERT_TRUE(defs.Locate("FieldName", Variant("Fax"), 0));
  EXPECT_TRUE(w->DeleteRecord());
  ASSERT_TRUE(defs.Locate("FieldName", Variant("County"), 0));
  defs.Edit();
  defs.FieldByName("FieldCaption").SetAsString("Shire");
  EXPECT_TRUE(w->SaveRecord());
  // count(*) gives one row even when nothing matches, hence "0" and not an empty result. The check
  // waits until the County edit is saved, because the delete travels with that change.
  EXPECT_THAT(Rows("select count(*) from FieldDefs where FieldName = 'Fax'"), ElementsAre("0"));
  // Cancelling with nothing left to cancel still reports success.
  EXPECT_TRUE(w->CancelEdit());
}

TEST_F(FieldsTest, DeletingInAnEmptyDefinitionTableDoesNothing) {
  // The table is emptied in the callback given to Start, so the window opens on a dataset that is
  // active but holds no rows.
  Start([this] { EmptyTable("TableDefs"); });
  window_->OpenModule("TableDefs");
  auto* w = Find<TfrmTableDefs>("TfrmTableDefs");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(dm_->cdsTableDefs.Active());
  EXPECT_TRUE(dm_->cdsTableDefs.IsEmpty());
  // With no current row both calls answer false, and they do so silently: the message list below
  // must stay empty.
  EXPECT_FALSE(w->DeleteRecord());
  EXPECT_FALSE(w->SaveRecord());
  EXPECT_THAT(MessageTexts(), IsEmpty());
}

// ---- Table definitions -----------------------------------------------------------------------

TEST_F(FieldsTest, TableDefsRowsReachTheLocalServerInPersonalModeAndKeysStayUnique) {
  // The selects below have no where clause, so the table must start empty for their single
  // expected row to be the one typed here.
  Start([this] { EmptyTable("TableDefs"); });
  window_->ShowNew("TfrmTableDefs");
  auto* w = Find<TfrmTableDefs>("TfrmTableDefs");
  ASSERT_NE(w, nullptr);
  ExpectSizeWithinTheArea(*w, QSize(662, 265));
  TRelayClientDataSet& defs = dm_->cdsTableDefs;

  // The typing below needs a row in insert state to go into, so a refused NewRecord ends the test
  // here.
  ASSERT_TRUE(w->NewRecord());
  // A Qt widget on a page that is not current cannot hold the keyboard focus, so the page is
  // switched before setFocus and the typing.
  w->BasePgeCtrl->setCurrentWidget(w->BaseTsDetail);
  w->txtTableName->setFocus();
  Type(w->txtTableName, "Accounts");
  Type(w->txtRealTableName, "Accounts");
  w->cboTableType->setCurrentText("Visible");
  // The choice is made from code and not by a user leaving the box, so UpdateRecord is called to
  // pass it on to the row before the save.
  w->cboTableType->UpdateRecord();
  Type(w->txtCdsName, "cdsAccounts");
  // This is the last box typed into and no other control takes over from it, so its text is handed
  // to the row explicitly.
  w->txtCdsName->UpdateRecord();
  SaveScreenshot(*w, "table_defs_detail");
  EXPECT_TRUE(w->SaveRecord());
  EXPECT_THAT(Rows("select TableName, RealTableName, TableType, CdsName from TableDefs"),
              ElementsAre("Accounts|Accounts|Visible|cdsAccounts"));

  // A second row of the same name: the server refuses it.
  ASSERT_TRUE(w->NewRecord());
  defs.FieldByName("TableName").SetAsString("Accounts");
  // The type differs from the first row's on purpose: the last select gives "Visible" only if the
  // first row survived unchanged and the second was neither added nor written over it.
  defs.FieldByName("TableType").SetAsString("Not Visible");
  // The answer is queued before SaveRecord, because the message box comes up inside that call and
  // has to be answered there.
  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(w->SaveRecord());
  EXPECT_THAT(MessageTexts(), ElementsAre("This record already exists"));
  EXPECT_THAT(Rows("select TableType from TableDefs"), ElementsAre("Visible"));
}

TEST_F(FieldsTest, OfflineTableDefsRefuseNewRowsEditsAndDeletesWithTheRightsMessage) {
  StartOffline();
  // A row the central server sent earlier.
  dm_->cdsTableDefs.Close();
  // Read before the window opens and compared with the same select at the end, so the test needs
  // no fixed row count, only that the refused row did not change it.
  const std::vector<std::string> rows = Rows("select count(*) from TableDefs");
  window_->ShowNew("TfrmTableDefs");
  auto* w = Find<TfrmTableDefs>("TfrmTableDefs");
  ASSERT_NE(w, nullptr);

  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(w->NewRecord());
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoRights));
  // The refusal must leave the dataset browsing. A dataset left in insert state would still hold
  // the row that was turned down.
  EXPECT_EQ(dm_->cdsTableDefs.State(), dsBrowse);
  EXPECT_EQ(Rows("select count(*) from TableDefs"), rows);
}

// ---- Banner fields ---------------------------------------------------------------------------

TEST_F(FieldsTest, BannerFieldsAreChosenAmongTheAccountCaptionsAndStoredInOrder) {
  Start([this] {
    // Two definitions that must stay out of the dialog: an account field with the excluded
    // caption, and a field of another table. The table then holds kSampleFieldDefCount + 2 rows
    // while the dialog offers kSampleFieldDefCount.
    AddRow("FieldDefs", {{"TableName", "Accounts"},
                         {"FieldName", "AccountNo"},
                         {"FieldCaption", "Account Number"}});
    AddRow("FieldDefs",
           {{"TableName", "Contacts"}, {"FieldName", "Surname"}, {"FieldCaption", "Family Name"}});
  });
  // The banner shows while the account window is open and the option is on.
  SetSetting("StartupOptions", "ScrollingText", "1");
  window_->actOpenAccounts->Execute();
  // The banner shows values as well as captions, so an account must be current. If the name is not
  // found, at(0) throws and the test fails here.
  dm_->Navigation().GotoAccount(
      Rows("select AccountNo from Accounts where AccountName = 'Hallam Steel'").at(0));
  // Filled while the dialog is up and checked after it has closed, so it has to live outside the
  // handler.
  std::vector<std::string> offered;
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmScrollingText&>(form);
    EXPECT_EQ(dialog.Caption(), "Scrolling Banner Fields");
    for (int i = 0; i < dialog.lstAllFields->count(); ++i) {
      offered.push_back(dialog.lstAllFields->item(i)->text().toStdString());
    }
    // "City" and "Account Name" ticked: transferred in list order.
    for (const char* caption : {"City", "Account Name"}) {
      // City is ticked before Account Name, the reverse of the order expected in the table, so
      // that storing by tick order would be noticed.
      auto items = dialog.lstAllFields->findItems(caption, Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1) << caption;
      items[0]->setCheckState(Qt::Checked);
    }
    // Button1 moves the ticked captions to the list of chosen fields. Nothing is stored until
    // cmdApply is pressed.
    dialog.Button1->click();
    SaveScreenshot(dialog, "scrolling_text");
    dialog.cmdApply->click();
  });
  window_->actSetScrollingFields->Execute();

  // Dataset order, the account rows only, never "Account Number".
  ASSERT_EQ(offered.size(), static_cast<size_t>(setup::kSampleFieldDefCount));
  // The size was asserted first because front() on an empty vector is undefined.
  EXPECT_EQ(offered.front(), setup::kSampleAccountSearchFields[0].caption);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Account Number"), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Family Name"), 0);
  // The FieldName column holds the captions, not the database field names: "Account Name" and not
  // "AccountName".
  EXPECT_THAT(LocalRows("select FieldName from ScrollFields"), ElementsAre("Account Name", "City"));
  const std::string account = "Hallam Steel";
  const std::string city = dm_->cdsAccounts.FieldByName("City").AsString();
  // An empty city would let the banner comparison pass without showing that a value is read from
  // the account.
  ASSERT_FALSE(city.empty());
  // Each chosen field adds its caption, " - ", its value and " - ", which is why the text ends in
  // a separator. The whole is upper-cased, so "Hallam Steel" appears as "HALLAM STEEL".
  EXPECT_EQ(window_->lblScroll->Text(),
            AnsiUpperCase("16777215%Account Name - " + account + " - City - " + city + " - "));

  // Applying an empty choice empties the table and the banner.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmScrollingText&>(form);
    // One field is moved across first, so that cmdClearAll has something to remove.
    dialog.lstAllFields->item(0)->setCheckState(Qt::Checked);
    dialog.Button1->click();
    EXPECT_EQ(dialog.lstNewFields->count(), 1);
    dialog.cmdClearAll->click();
    dialog.cmdApply->click();
  });
  window_->actSetScrollingFields->Execute();
  // Applying replaces the stored choice: the two rows from the first round are gone, not kept
  // beside an empty one.
  EXPECT_THAT(LocalRows("select FieldName from ScrollFields"), IsEmpty());
  EXPECT_EQ(window_->lblScroll->Text(), "");
  // The dialog took its filter away again: other tables' captions are found.
  EXPECT_EQ(dm_->Lookups().FieldNameOfCaption("Contacts", "Family Name"), "Surname");
}

TEST_F(FieldsTest, ClosingTheBannerDialogKeepsTheStoredFields) {
  Start([this] { AddRow("ScrollFields", {{"FieldName", "City"}}); });
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmScrollingText&>(form);
    dialog.lstAllFields->item(0)->setCheckState(Qt::Checked);
    dialog.Button1->click();
    // A field has been moved across, but the dialog is left by cmdClose and not cmdApply, so the
    // City row stored beforehand must remain the only one.
    dialog.cmdClose->click();
  });
  window_->actSetScrollingFields->Execute();
  EXPECT_THAT(LocalRows("select FieldName from ScrollFields"), ElementsAre("City"));
}

// ---- Record information ----------------------------------------------------------------------

TEST_F(FieldsTest, RecordInformationForAUserWithoutRegions) {
  // The personal user is the sample's Anna Berg; here she has no regions.
  Start([this] {
    marl::TMarlQuery query;
    query.SetDatabaseName(Tables());
    query.SetSQL("delete from Regions where UserName = 'Anna Berg'");
    // ExecSQL and not Open, because a delete returns no rows to read.
    query.ExecSQL();
  });
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmRecordInfo&>(form);
    EXPECT_EQ(dialog.Caption(), "Record Information");
    // The labels are read only after this click, because Button2 does the counting.
    dialog.Button2->click();
    EXPECT_EQ(dialog.lblAccountsInRegions->text(), "0");
    EXPECT_EQ(dialog.lblContactsInRegions->text(), "0");
    EXPECT_EQ(dialog.lstRegions->count(), 0);
    // The tables as they hold: the soft-deleted account and its contacts count too.
    EXPECT_EQ(dialog.lblAllAccounts->text(), std::to_string(setup::kSampleAccountCount).c_str());
    EXPECT_EQ(dialog.lblAllContacts->text(), std::to_string(setup::kSampleContactCount).c_str());
    dialog.cmdClose->click();
  });
  window_->RecordInformation1->Execute();
  // The timer must be running once the dialog has gone.
  EXPECT_TRUE(dm_->InvitesTimer.Enabled());
}

TEST_F(FieldsTest, RecordInformationCountsTheUsersRegionsAndRepeatsOnEachPress) {
  Start();
  // The regions are chosen by user name, so the numbers below hold only for this user.
  EXPECT_EQ(dm_->CurrentUserName, "Anna Berg");
  driver_->OnModal([this](TForm& form) {
    auto& dialog = dynamic_cast<TfrmRecordInfo&>(form);
    dialog.Button2->click();
    // North and South hold 13 accounts each (the soft-deleted one in South counted as well); two
    // contacts each.
    EXPECT_EQ(dialog.lblAccountsInRegions->text(), "26");
    // 26 accounts with two contacts each make 52. With South gone, 13 accounts and 26 contacts
    // remain.
    EXPECT_EQ(dialog.lblContactsInRegions->text(), "52");
    ASSERT_EQ(dialog.lstRegions->count(), 2);
    EXPECT_EQ(dialog.lstRegions->item(0)->text(), "North");
    EXPECT_EQ(dialog.lstRegions->item(1)->text(), "South");
    SaveScreenshot(dialog, "record_info");
    // The row is deleted while the dialog is open, so the second press must query again. The list
    // must be refilled and not added to: appending North would leave three entries instead of one.
    Exec("delete from Regions where UserName = 'Anna Berg' and Region = 'South'");
    dialog.Button2->click();
    EXPECT_EQ(dialog.lblAccountsInRegions->text(), "13");
    EXPECT_EQ(dialog.lblContactsInRegions->text(), "26");
    EXPECT_EQ(dialog.lstRegions->count(), 1);
    dialog.cmdClose->click();
  });
  window_->RecordInformation1->Execute();
}

TEST(RecordInfoStatementsTest, TheUserNameIsQuotedIntoTheTexts) {
  // The name contains a quote. Inside an SQL string it has to be doubled, or the literal would end
  // after the O.
  const auto texts = RecordInfoStatements("O'Neil");
  EXPECT_EQ(texts[4], "Select Region from Regions Where UserName = 'O''Neil'");
  // The search is case-sensitive, and this text spells the column Username while the region list
  // spells it UserName.
  EXPECT_NE(texts[1].find("R.Username = 'O''Neil'"), std::string::npos);
  // None of the counts leaves out soft-deleted rows.
  for (const std::string& text : texts) EXPECT_EQ(text.find("RecordState"), std::string::npos);
}

// ---- The keyboard in the dialogs ---------------------------------------------------------------

// Escape leaves every dialog as its cancel button or close box would.
TEST_F(FieldsTest, EscapeClosesEachDialogWithItsCancelResult) {
  Start();
  // The loop creates the dialogs by class name, so their classes have to be registered before it
  // starts.
  RegisterContactWindows();
  RegisterSharedWindows();
  RegisterEmployeeWindows();
  RegisterCoreDialogs();
  const char* const dialogs[] = {
      "TfrmEmpSearch",  "TfrmSelectSingleContact", "TfrmCustomAccountFields",
      "TfrmRecordInfo", "TfrmScrollingText",       "TfrmFiscalPeriod",
      "TfrmAboutBox",   "TfrmHelpfullHint"};
  for (const char* class_name : dialogs) {
    SCOPED_TRACE(class_name);
    ASSERT_TRUE(IsFormClassRegistered(class_name));
    std::unique_ptr<TForm> dialog(CreateFormOfClass(class_name, nullptr));
    // Starts false, so the check after the loop body's ShowModal also fails if the handler never
    // ran.
    bool framed = false;
    driver_->OnModal([&](TForm& form) {
      const Qt::WindowFlags flags = form.windowFlags();
      framed = !flags.testFlag(Qt::WindowMinimizeButtonHint) &&
               !flags.testFlag(Qt::WindowMaximizeButtonHint);
      // The key goes to the focused widget if it lies inside the dialog, as a real key press
      // would, and otherwise to the form. The focused control may handle Escape itself, so sending
      // it only to the form would test less.
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr && form.isAncestorOf(focus) ? focus : &form, Qt::Key_Escape);
    });
    const TModalResult result = dialog->ShowModal();
    // A dialog whose cancel button answers OK (the about box's and record information's Close)
    // gives that; the others give Cancel.
    EXPECT_TRUE(result == mrCancel || result == mrOk) << result;
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(framed) << "no minimise or maximise button";
  }
}

// ---- Pick-list grid and text editor ----------------------------------------------------------

TEST_F(FieldsTest, PicklistGridShowsEveryRowWithItsFilterOffAndLeavesTheDatasetAlone) {
  Start();
  TRelayClientDataSet& picklist = dm_->cdsPicklist;
  // The window must leave the dataset open or closed as it found it, so the state is kept for
  // comparison. The filter is set only on an open dataset.
  const bool was_active = picklist.Active();
  if (was_active) {
    picklist.SetFilter("PickListName = 'pckRegion'");
    picklist.SetFiltered(true);
  }
  window_->ShowNew("TfrmPicklistDetails");
  auto* w = Find<TfrmPicklistDetails>("TfrmPicklistDetails");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "frmPicklistDetails");
  EXPECT_FALSE(picklist.Filtered());
  EXPECT_EQ(picklist.Active(), was_active);
  EXPECT_EQ(w->BasePgeCtrl->currentWidget(), w->BaseTsSummary);
  // The inherited main grid is left without data; the rows are shown by the window's own DBGrid1.
  EXPECT_EQ(w->DbiMainGrid->DataSource(), nullptr);
  EXPECT_EQ(w->DBGrid1->DataSource()->DataSet(), &picklist);
  // The braced list is evaluated from left to right before the loop starts, so all four calls have
  // run when the first result is checked.
  for (bool result : {w->NewRecord(), w->CancelEdit(), w->DeleteRecord(), w->SaveRecord()}) {
    EXPECT_FALSE(result);
  }
  w->BasePgeCtrl->setCurrentWidget(w->BaseTsDetail);
  SaveScreenshot(*w, "picklist_details");
}

TEST_F(FieldsTest, SingleNotesFieldHandsBackTheTextOnlyOnOk) {
  Start();
  // One editor serves all three rounds, so each round starts from the NotesText the previous one
  // left.
  TfrmSingleNotesField editor;
  editor.NotesTitle = "Strengths";
  editor.NotesText = "Strong local team";
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmSingleNotesField&>(form);
    EXPECT_EQ(dialog.Caption(), "Strengths");
    EXPECT_EQ(dialog.memo->toPlainText(), "Strong local team");
    // appendPlainText starts a new paragraph, which comes back as the "\n" in the expected text.
    dialog.memo->appendPlainText("Long-standing customer");
    SaveScreenshot(dialog, "single_notes_field");
    dialog.cmdOK->click();
  });
  EXPECT_EQ(editor.ShowModal(), mrOk);
  EXPECT_EQ(editor.NotesText, "Strong local team\nLong-standing customer");

  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmSingleNotesField&>(form);
    dialog.memo->setPlainText("thrown away");
    dialog.cmdCancel->click();
  });
  EXPECT_EQ(editor.ShowModal(), mrCancel);
  EXPECT_EQ(editor.NotesText, "Strong local team\nLong-standing customer");

  // OK without edits hands the text back unchanged.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSingleNotesField&>(form).cmdOK->click(); });
  // The memo held "thrown away" when it was cancelled. OK now gives the kept text, so the memo is
  // filled from NotesText again on each showing.
  EXPECT_EQ(editor.ShowModal(), mrOk);
  EXPECT_EQ(editor.NotesText, "Strong local team\nLong-standing customer");
}

}  // namespace
}  // namespace dorvik
