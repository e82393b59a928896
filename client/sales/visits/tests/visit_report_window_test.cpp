// The visit report window: its lists (by contact, by account, the account history's one report),
// new reports from the main window, the save's checks and remembered list keys, the project
// link, and the templates dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/accounts/contacts/frm_select_single_contact.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/visits/frm_visit_report_templates.h"
#include "client/sales/visits/tests/visit_report_fixture.h"
#include "client/sales/visits/visit_report_files.h"
#include "platform/office/documents/docx_document.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the visit report window and its templates dialog in a started client through settings,
// buttons and public methods, then checks the data set, the stored rows and the messages. Rows are
// seeded in the function given to Start, so they are in the table before the client opens it. The
// current account and contact and the VisitReportOptions settings decide what an opening lists or
// a new report takes over, so they are set before the window opens. Answers to modal dialogs,
// messages and file choices are likewise handed to driver_ before the click that needs them.
constexpr int kAccount = 6;  // has two sample projects
constexpr int kOtherAccount = 7;

class VisitReportWindowTest : public VisitReportTest {
 protected:
  // Makes the account current with the contact of report `visit_id` as the current contact.
  void GoToVisitContact(int account, const std::string& visit_id) {
    // The account is made current first, then the contact is looked up in cdsContacts. The report
    // has to belong to this account and have a contact.
    GoToAccount(account);
    // Read from the stored row because Seed takes whichever contact it finds first for the
    // account. The report must exist, as at(0) throws on an empty result.
    const std::string contact_no =
        Rows("select ContactNo from VisitReport where VisitID = " + QuotedStr(visit_id)).at(0);
    ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contact_no), 0));
  }
};

TEST_F(VisitReportWindowTest, ListsByContactOrAccountNewestFirstWithoutDocuments) {
  Start("Ada", "Lovelace", [this] {
    // The rows differ in what should keep them off a list: V3 is deleted, V4 has no contact and V5
    // belongs to the other account.
    Seed({{.id = "V1", .account = kAccount, .date = "2026-01-10", .document = "doc 1"},
          {.id = "V2", .account = kAccount, .date = "2026-02-10"},
          {.id = "V3", .account = kAccount, .date = "2026-02-20", .deleted = true},
          {.id = "V4", .account = kAccount, .with_contact = false, .date = "2026-03-01"},
          {.id = "V5", .account = kOtherAccount, .date = "2026-03-05"}});
  });
  GoToVisitContact(kAccount, "V1");
  // "1" makes the window list the current contact's reports; "0" further down makes it list the
  // account's.
  SetSetting("VisitReportOptions", "StartedFromContacts", "1");
  TfrmVisitReport& w = OpenVisitReports();
  EXPECT_EQ(w.Caption(), "Visit Report");
  // V2 of 10 February comes before V1 of 10 January. V4 is missing because it has no contact.
  EXPECT_THAT(ListedIds(), ElementsAre("V2", "V1"));
  // The statement names no order, so the newest-first order of the list does not come from the
  // SQL.
  EXPECT_EQ(Visits().SQL(), "Select * from VisitReport Where ContactNo = " +
                                QuotedStr(CurrentText(dm_->cdsContacts, "ContactNo")) +
                                " And RecordState <> 'Deleted Record'");
  // V1 is the seeded row with document bytes, so an unfetched Template here means they were held
  // back and not that there are none.
  ASSERT_TRUE(Visits().Locate("VisitID", Variant("V1"), 0));
  EXPECT_FALSE(Visits().IsFetched(Visits().FieldByName("Template"))) << "lists carry no documents";
  EXPECT_TRUE(Visits().FetchBlobs) << "switched on again after the list opened";
  w.close();
  TApplication::ProcessMessages();

  SetSetting("VisitReportOptions", "StartedFromContacts", "0");
  OpenVisitReports();
  // V4 joins the list now that the account decides, and leads it with its date of 1 March; the
  // deleted V3 and the other account's V5 stay out.
  EXPECT_THAT(ListedIds(), ElementsAre("V4", "V2", "V1"));
}

TEST_F(VisitReportWindowTest, ANewReportFromTheMainWindowTakesAccountAndContactOrOnlyTheAccount) {
  Start("Ada", "Lovelace", [this] { Seed({{.id = "V1", .account = kAccount}}); });
  GoToVisitContact(kAccount, "V1");
  const std::string account_no = SampleAccountNo(kAccount);
  struct Case {
    const char* started_from_accounts;
    bool contact;
  };
  // "0" takes over both account and contact, "1" the account alone, with the contact's number and
  // name left empty.
  for (const Case& c : {Case{"0", true}, Case{"1", false}}) {
    SCOPED_TRACE(c.started_from_accounts);
    SetSetting("VisitReportOptions", "StartedFromAccounts", c.started_from_accounts);
    window_->NewVisitReport();
    TApplication::ProcessMessages();
    auto* w = dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Visits().State(), dsInsert);
    EXPECT_EQ(Current("AccountNo"), account_no);
    EXPECT_EQ(Current("AccountName"), setup::kSampleAccountNames[kAccount - 1]);
    EXPECT_EQ(Current("ContactNo"), c.contact ? CurrentText(dm_->cdsContacts, "ContactNo") : "");
    EXPECT_EQ(Current("ContactName"), c.contact ? CurrentText(dm_->cdsContacts, "FullName") : "");
    EXPECT_EQ(Current("EnteredBy"), dm_->GetUserFullName());
    // The key is already there while the report is still being entered, before any save.
    EXPECT_FALSE(Current("VisitID").empty());
    // Cancelled before any save: the list of the remembered (empty) account, that is nothing.
    EXPECT_TRUE(w->CancelEdit());
    EXPECT_EQ(Visits().State(), dsBrowse);
    // V1 belongs to the current account, so an empty list shows that the cancel does not fall back
    // to that account.
    EXPECT_THAT(ListedIds(), IsEmpty());
    // Closed in each round so that the second case starts with a newly opened window.
    w->close();
    TApplication::ProcessMessages();
  }
}

TEST_F(VisitReportWindowTest, TheAccountHistorysReportShowsEvenWhenDeletedAndTheHandOverIsReset) {
  Start("Ada", "Lovelace", [this] {
    // The deleted report's key contains a quote, so it is found only if the window quotes the key
    // properly in its statement.
    Seed({{.id = "V1", .account = kAccount},
          {.id = "V'9", .account = kAccount, .title = "Old one", .deleted = true}});
  });
  GoToVisitContact(kAccount, "V1");
  // The first two settings hand one report over to the window; the third would check the writer
  // box in an ordinary opening, as the end of this test shows.
  SetSetting("VisitReportOptions", "StartFromAHVisitReport", "1");
  SetSetting("VisitReportOptions", "AHVisitID", "V'9");
  SetSetting("VisitReportOptions", "UseMSWordForReports", "1");
  TfrmVisitReport& w = OpenVisitReports();
  EXPECT_THAT(ListedIds(), ElementsAre("V'9"));
  EXPECT_EQ(Current("Title"), "Old one");
  EXPECT_FALSE(w.chkBuiltInWriter->isChecked()) << "the box keeps its first state";
  // The opening uses up the hand-over: flag and key are both reset, otherwise the next opening
  // would show the same single report again.
  EXPECT_EQ(Setting("VisitReportOptions", "StartFromAHVisitReport"), "0");
  EXPECT_EQ(Setting("VisitReportOptions", "AHVisitID"), "");
  w.close();
  TApplication::ProcessMessages();

  // The next opening lists as usual, and takes the writer from the setting.
  TfrmVisitReport& again = OpenVisitReports();
  // V'9 is left out here, since the ordinary lists filter deleted records.
  EXPECT_THAT(ListedIds(), ElementsAre("V1"));
  // The value "1" checks the built-in writer's box, although the setting's name reads as if it
  // chose Word.
  EXPECT_TRUE(again.chkBuiltInWriter->isChecked());
}

TEST_F(VisitReportWindowTest, ASaveWithoutAnAccountIsRefusedAndTheReportStaysInEditing) {
  Start();
  GoToAccount(kAccount);
  TfrmVisitReport& w = NewReport("Visit without account");
  // Emptied in the record itself, because a new report starts with the current account already
  // filled in.
  Visits().FieldByName("AccountNo").SetAsString("");
  driver_->ClearPrompts();
  EXPECT_FALSE(w.SaveRecord());
  EXPECT_THAT(MessageTexts(),
              ElementsAre("You have not selected an Account to link this Visit Report with\rPlease "
                          "select an Account from the Account list"));
  EXPECT_EQ(Visits().State(), dsInsert);
  EXPECT_EQ(Count("select count(*) from VisitReport"),
            static_cast<int>(setup::kSampleVisits.size()))
      << "only the demo's reports";
  w.CancelEdit();
}

// A stored report edited in its boxes keeps its kind of document and its account's name, also
// while the writer box says the other kind and another account is current.
TEST_F(VisitReportWindowTest, AnEditedReportKeepsItsDocumentKindAndItsAccountsName) {
  Start("Ada", "Lovelace", [this] {
    // The stored kind is the built-in one, while the box is left unchecked and the other account
    // is made current. A save that took either from the window would change the row.
    Seed({{.id = "V1", .account = kAccount, .word = false, .document = "{\\rtf1 stored}"}});
  });
  GoToAccount(kOtherAccount);
  TfrmVisitReport& w = OpenVisitReports();
  EXPECT_FALSE(w.chkBuiltInWriter->isChecked());
  w.ListVisitReportsOfAccount(SampleAccountNo(kAccount));
  ASSERT_TRUE(Visits().Locate("VisitID", Variant("V1"), 0));
  Visits().Edit();  // as typing in the title does
  // Starting the edit is enough to write the stored document to the temporary file; nothing was
  // opened from the grid.
  EXPECT_EQ(ReadFileBytes(BuiltInDocument()), "{\\rtf1 stored}");
  Visits().FieldByName("Title").SetAsString("Changed");
  w.txtVisitTitle->setText(QStringLiteral("Changed"));
  EXPECT_TRUE(w.SaveRecord());
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // Rows joins the columns of a row with "|". Title is the changed value here; the account name
  // and the document bytes are the seeded ones.
  EXPECT_THAT(Rows("select Title, AccountName, Template from VisitReport where VisitID = 'V1'"),
              ElementsAre("Changed|" + std::string(setup::kSampleAccountNames[kAccount - 1]) +
                          "|{\\rtf1 stored}"));
  // A count of 1 over the whole table holds only while none of the sample reports is stored with
  // FALSE.
  EXPECT_EQ(Count("select count(*) from VisitReport where OpenWithWord = FALSE"), 1);
}

TEST_F(VisitReportWindowTest, TheAccountPickerFillsAReportBeingEnteredAndListsOtherwise) {
  Start("Ada", "Lovelace", [this] {
    Seed({{.id = "V1", .account = kAccount}, {.id = "V7", .account = kOtherAccount}});
  });
  GoToVisitContact(kAccount, "V1");
  TfrmVisitReport& w = NewReport("Visit");
  const std::string other_no = SampleAccountNo(kOtherAccount);
  const std::string other_name(setup::kSampleAccountNames[kOtherAccount - 1]);
  // Set before the click because the picker is modal: the handler runs inside cmdAccountClick,
  // while the locals it captures by reference still exist.
  driver_->OnModal([&](TForm& form) {
    auto& picker = dynamic_cast<TfrmSelectSingleContact&>(form);
    // The picker starts from the report's account and allows a choice without a contact, which the
    // handler makes use of below.
    EXPECT_EQ(picker.PresetAccountName, setup::kSampleAccountNames[kAccount - 1]);
    EXPECT_TRUE(picker.ContactOptional);
    EXPECT_FALSE(picker.AccountOnly);
    picker.AccountNo = other_no;
    picker.AccountName = other_name;
    picker.ContactNo = "";
    picker.ContactName = "";
    picker.SetModalResult(mrOk);
  });
  w.cmdAccountClick();
  // The choice changes the fields of the report being entered and does not post it. The old
  // contact is emptied, as it belongs to the previous account.
  EXPECT_EQ(Visits().State(), dsInsert);
  EXPECT_EQ(Current("AccountNo"), other_no);
  EXPECT_EQ(Current("ContactNo"), "");
  w.CancelEdit();

  // Browsing: the chosen account's visits are listed.
  driver_->OnModal([&](TForm& form) {
    auto& picker = dynamic_cast<TfrmSelectSingleContact&>(form);
    picker.AccountNo = other_no;
    picker.AccountName = other_name;
    picker.SetModalResult(mrOk);
  });
  // The contact button leads to the same picker. With no report being entered, the chosen account
  // selects the list, so only V7 is shown.
  w.cmdContactClick();
  EXPECT_THAT(ListedIds(), ElementsAre("V7"));
}

TEST_F(VisitReportWindowTest, ABrowsedReportIsLinkedToAProjectAtOnce) {
  Start("Ada", "Lovelace",
        [this] { Seed({{.id = "V1", .account = kAccount, .document = "stored"}}); });
  GoToVisitContact(kAccount, "V1");
  OpenVisitReports();
  auto& w = *dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
  driver_->OnModal([this](TForm& form) {
    auto& picker = dynamic_cast<TfrmLinkToProject&>(form);
    EXPECT_EQ(picker.GridLayoutName, "VPLinkToProject");
    EXPECT_EQ(picker.InAccountNo, SampleAccountNo(kAccount));
    picker.FormShow();
    // A failed ASSERT leaves only this handler, not the test. The project is chosen by making its
    // row current before cmdSelect is clicked.
    ASSERT_TRUE(dm_->cdsLiveQuery.Locate("ProjectName", Variant("Workshop Upgrade"), 0));
    picker.cmdSelect->click();
  });
  w.cmdLinkToProject->click();
  // No save is called: the link is already in the table while the data set is back in browsing.
  EXPECT_EQ(Visits().State(), dsBrowse);
  // Lists do not fetch the document, so the link has to be stored without writing an empty
  // Template over the bytes.
  EXPECT_THAT(Rows("select ProjectName, Template from VisitReport where VisitID = 'V1'"),
              ElementsAre("Workshop Upgrade|stored"));

  // Without an account: the message and no picker.
  ASSERT_TRUE(w.NewRecord());
  Visits().FieldByName("AccountNo").SetAsString("");
  driver_->ClearPrompts();
  w.LinkVisitReportToProject();
  EXPECT_THAT(MessageTexts(), ElementsAre("You must select an Account for this Visit Report to "
                                          "start the Project linking process"));
  // The prompts were cleared just before, so the picker opened earlier in the test does not count
  // here.
  EXPECT_THAT(driver_->Texts({ScriptedUiDriver::Kind::Modal}), IsEmpty());
}

TEST_F(VisitReportWindowTest, TheTemplatesDialogChoosesUnlinksAndDesigns) {
  Start();
  const std::string folder = Root() + "VisitTemplates/";
  // Set before the dialog is constructed, because its caption, folder and template names are
  // checked without ever showing it.
  SetSetting("VisitReportOptions", "MSWordTemplate", folder + "Kept.docx");
  TfrmVisitReportTemplates dialog;
  EXPECT_EQ(dialog.Caption(), "Visit Report Templates");
  EXPECT_EQ(dialog.OpenWordDocs.InitialDir, folder);
  // The box shows the file name alone, while the setting keeps the full path.
  EXPECT_EQ(dialog.txtVisitReportWordTemplate->text(), "Kept.docx");

  // An .rtf is no Word document: its message, the value kept.
  driver_->AnswerFile(true, folder + "Notes.rtf");
  dialog.cmdDefaultWordTemplate->click();
  EXPECT_THAT(MessageTexts(), ElementsAre("The file you have choosen is not an MSWord Document\r"
                                          "Please select another file to make the default "
                                          "document"));
  EXPECT_EQ(Setting("VisitReportOptions", "MSWordTemplate"), folder + "Kept.docx");
  // Letter case does not matter.
  driver_->AnswerFile(true, folder + "Visit.ZBD");
  dialog.cmdSetDefaultQuoteDetailDoc->click();
  // The path is stored as it was picked, with its capitals.
  EXPECT_EQ(Setting("VisitReportOptions", "BuiltInTemplate"), folder + "Visit.ZBD");
  EXPECT_EQ(dialog.txtVisitReportBuiltInTemplate->text(), "Visit.ZBD");
  driver_->AnswerFile(true, folder + "Visit.docx.txt");
  dialog.cmdSetDefaultQuoteDetailDoc->click();
  // Only the last extension counts, so ".docx.txt" is refused. The list still holds the earlier
  // refusal, hence back().
  EXPECT_EQ(MessageTexts().back(),
            "This file is not an Dorvik Document file\rPlease select a valid "
            "Dorvik Document as your Template");
  EXPECT_EQ(Setting("VisitReportOptions", "BuiltInTemplate"), folder + "Visit.ZBD");

  // Unlinking: No and Cancel keep the value, Yes empties it.
  for (TModalResult answer : {mrNo, mrCancel}) {
    driver_->AnswerMessage(answer);
    dialog.cmdCancelBuiltInTemplate->click();
    EXPECT_EQ(Setting("VisitReportOptions", "BuiltInTemplate"), folder + "Visit.ZBD");
  }
  driver_->AnswerMessage(mrYes);
  dialog.cmdCancelWordTemplat->click();
  EXPECT_EQ(driver_->Prompts().back().text,
            "Are you sure you want to cancel any links to a Word Template ?");
  EXPECT_EQ(Setting("VisitReportOptions", "MSWordTemplate"), "");
  EXPECT_EQ(dialog.txtVisitReportWordTemplate->text(), "");

  // Designing with no Word template linked: one made with the merge file's fields, opened, and
  // not linked.
  const std::string designed = folder + "Visit Report Template.docx";
  dialog.cmdDesignMainQuote->click();
  ASSERT_TRUE(TDocxDocument::IsDocx(ReadFileBytes(designed)));
  // One field for each of the 19 columns of the merge file.
  EXPECT_EQ(TDocxDocument::FromFile(designed).MergeFields().size(),
            static_cast<std::size_t>(kVisitReportMergeColumns));
  EXPECT_THAT(opener_->Opened(), ElementsAre(designed));
  EXPECT_EQ(Setting("VisitReportOptions", "MSWordTemplate"), "");
  // Designing again over the existing file asks first; No keeps the user's file.
  WriteFileReplacing(designed, "the user's own design");
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  dialog.cmdDesignMainQuote->click();
  EXPECT_EQ(driver_->Prompts().at(0).text,
            "A template called 'Visit Report Template.docx' already "
            "exists\rDo you want to replace it?");
  EXPECT_EQ(ReadFileBytes(designed), "the user's own design");
  // Answering No also skips the opening, so the count stays at the first design's one.
  EXPECT_EQ(opener_->Opened().size(), 1u);
  driver_->AnswerMessage(mrYes);
  dialog.cmdDesignMainQuote->click();
  EXPECT_TRUE(TDocxDocument::IsDocx(ReadFileBytes(designed)));
  EXPECT_EQ(opener_->Opened().size(), 2u);
  // A linked template opens as it is.
  SetSetting("VisitReportOptions", "MSWordTemplate", designed);
  opener_->Clear();
  dialog.cmdDesignMainQuote->click();
  // With a template linked there is no question and nothing is made; the linked file itself is
  // opened.
  EXPECT_THAT(opener_->Opened(), ElementsAre(designed));

  // A desktop with no program for the document: the user learns which file it is and where,
  // and may open its folder instead.
  opener_->Clear();
  opener_->Fail = true;
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  dialog.cmdDesignMainQuote->click();
  // front() on an empty list is undefined, so the test stops here if no message came.
  ASSERT_FALSE(driver_->Prompts().empty());
  const std::string told = driver_->Prompts().front().text;
  EXPECT_NE(told.find("\"Visit Report Template.docx\""), std::string::npos) << told;
  EXPECT_NE(told.find(folder), std::string::npos) << told;
  // The recorder also notes openings that fail: first the document, then the folder that the Yes
  // asked for.
  EXPECT_THAT(opener_->Opened(), ElementsAre(designed, folder));
  opener_->Fail = false;
}

}  // namespace
}  // namespace dorvik
