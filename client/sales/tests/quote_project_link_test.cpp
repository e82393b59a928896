// The quotation's date button and its link to a project of its account: the project picker on
// the quotation's account, a browsed quotation linked and saved at once, one being edited left
// for the user's save, a second link replacing the first, and a quotation without an account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>

#include "client/core/base/dlg_date_select.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kNoAccount[] =
    "You must select an Account for this Quotation to start the Project linking process";

// Drives the link through the real window and compares two places: cdsQuotations, the client's row
// that may hold unsaved changes, and the stored row read by SQL. The difference between them shows
// whether linking has saved.
class QuoteProjectLinkTest : public QuotationWindowTest {
 protected:
  // Two live projects of the quoted account and one marked deleted; for Start's `prepare`.
  void SeedProjects() {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    const std::string name(setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]);
    // Leaves the cursor on the quoted account, whose number each project below copies. Without
    // that row the projects would belong to another account and the picker would not list them.
    ASSERT_TRUE(accounts.Locate("AccountName", Variant(name), 0));
    marl::TMarlTable projects;
    projects.SetTableName(Tables() + "Projects");
    projects.Open();
    // The quote in "O'Neill Yard" checks that a name with an apostrophe survives being stored. The
    // third row must stay out of the picker's list.
    const struct {
      const char *id, *name, *state;
    } rows[] = {{"PRJ-1", "Harbour Crane", ""},
                {"PRJ-2", "O'Neill Yard", ""},
                {"PRJ-3", "Old Depot", "Deleted Record"}};
    for (const auto& row : rows) {
      projects.Insert();
      projects.FieldByName("ProjectId").SetAsString(row.id);
      projects.FieldByName("ProjectName").SetAsString(row.name);
      projects.FieldByName("Description").SetAsString(std::string(row.name) + " works");
      projects.FieldByName("AccountNo").SetAsString(accounts.FieldByName("AccountNo").AsString());
      projects.FieldByName("AccountName").SetAsString(name);
      projects.FieldByName("StartDate").SetAsDateTime(marl::SqlStrToDate("2026-02-01"));
      projects.FieldByName("RecordState").SetAsString(row.state);
      projects.Post();
    }
  }

  // The quotations window on the quoted account's quotation "Q-1001", browsed.
  TfrmQuotations& BrowseQuotation() {
    // Makes the quoted account current before the window opens, and gives the number by which its
    // quotations are loaded below.
    const std::string account_no = GoToQuotedAccount();
    window_->OpenQuotationForEdit();
    TfrmQuotations& window = Window();
    window.FormActivate();
    dm_->Navigation().OpenQuotationsOfAccount(account_no);
    TRelayClientDataSet& quotes = dm_->cdsQuotations;
    // An expectation rather than an assertion, because GoogleTest's fatal assertions cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
    EXPECT_EQ(quotes.State(), dsBrowse);
    // Remembered while the cursor is on Q-1001, so that later reads of the stored row do not
    // depend on the cursor.
    quote_no_ = quotes.FieldByName("QuoteNo").AsString();
    return window;
  }

  // Answers the picker with the project of that name; checks what it was given.
  void ChooseProject(const std::string& project_name) {
    // Must be called before the click that opens the picker, since the dialog runs inside that
    // click. The name is captured by value because the handler runs after this method has
    // returned.
    driver_->OnModal([this, project_name](TForm& form) {
      // The cast to a reference throws if another form opens, so a wrong dialog cannot pass
      // unnoticed.
      auto& picker = dynamic_cast<TfrmLinkToProject&>(form);
      EXPECT_EQ(picker.Caption(), "Link To Project");
      EXPECT_EQ(picker.GridLayoutName, "QLinkToProject");
      EXPECT_EQ(picker.InAccountNo, CurrentText(dm_->cdsQuotations, "AccountNo"));
      picker.FormShow();
      // Three projects were seeded for the account, and the one marked deleted must be missing.
      EXPECT_EQ(dm_->cdsLiveQuery.RecordCount(), 2) << "the live projects only";
      ASSERT_TRUE(dm_->cdsLiveQuery.Locate("ProjectName", Variant(project_name), 0));
      picker.cmdSelect->click();
    });
  }

  // Reads the stored project number and name, joined by "|". A quotation without a link therefore
  // gives just "|". BrowseQuotation must have run first, because it sets the number used here.
  std::string StoredLink() {
    return Rows("select ProjectID, ProjectName from Quotations where QuoteNo = " +
                QuotedStr(quote_no_))
        .at(0);
  }

  // The number of the quotation under test, set by BrowseQuotation.
  std::string quote_no_;
};

TEST_F(QuoteProjectLinkTest, ABrowsedQuotationIsLinkedAtOnceAndASecondLinkReplacesIt) {
  Start("Ada", "Lovelace", [this] { SeedProjects(); });
  TfrmQuotations& window = BrowseQuotation();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  EXPECT_TRUE(window.cmdLinkToProject->isEnabled());
  EXPECT_EQ(StoredLink(), "|");

  ChooseProject("Harbour Crane");
  window.cmdLinkToProject->click();
  // Linking starts an edit and posts it by itself, so the row is back in browse state without a
  // save by the user.
  EXPECT_EQ(quotes.State(), dsBrowse);
  EXPECT_EQ(StoredLink(), "PRJ-1|Harbour Crane");

  ChooseProject("O'Neill Yard");
  window.cmdLinkToProject->click();
  EXPECT_EQ(quotes.State(), dsBrowse);
  // Number and name change together; a mix of the two projects would show here.
  EXPECT_EQ(StoredLink(), "PRJ-2|O'Neill Yard");

  // Cancel changes nothing.
  driver_->OnModal([](TForm& form) {
    // Makes sure that the picker did open, since the unchanged link below would also be seen if
    // nothing had happened.
    ASSERT_NE(dynamic_cast<TfrmLinkToProject*>(&form), nullptr);
    form.SetModalResult(mrCancel);
  });
  window.LinkQuoteToProject();
  EXPECT_EQ(quotes.State(), dsBrowse);
  EXPECT_EQ(StoredLink(), "PRJ-2|O'Neill Yard");
  EXPECT_THAT(MessageTexts(), IsEmpty());
}

TEST_F(QuoteProjectLinkTest, AQuotationBeingEditedKeepsTheLinkForTheUsersSave) {
  Start("Ada", "Lovelace", [this] { SeedProjects(); });
  TfrmQuotations& window = BrowseQuotation();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // The user's own edit is open before the link is made, so posting now would save unfinished
  // changes with it.
  quotes.Edit();
  ChooseProject("Harbour Crane");
  window.LinkQuoteToProject();
  // The link is written into the client's row only, and the edit stays open.
  EXPECT_EQ(quotes.State(), dsEdit);
  EXPECT_EQ(quotes.FieldByName("ProjectID").AsString(), "PRJ-1");
  EXPECT_EQ(StoredLink(), "|") << "not saved before the user saves";
  window.PgCtrlQuotations->setCurrentWidget(window.tsMainView);
  // The ordinary save carries the link to the stored row along with the other changes.
  EXPECT_TRUE(window.SaveRecord());
  EXPECT_EQ(StoredLink(), "PRJ-1|Harbour Crane");
}

TEST_F(QuoteProjectLinkTest, WithoutAnAccountOnlyTheMessageAndNoPicker) {
  Start("Ada", "Lovelace", [this] { SeedProjects(); });
  TfrmQuotations& window = BrowseQuotation();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  quotes.Insert();
  ASSERT_EQ(quotes.State(), dsInsert);
  // Emptied explicitly, so the case does not depend on what inserting a row fills in.
  quotes.FieldByName("AccountNo").SetAsString("");
  // Drops earlier prompts, so the list checked below holds only what linking shows.
  driver_->ClearPrompts();
  window.LinkQuoteToProject();
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoAccount));
  EXPECT_THAT(driver_->Texts({ScriptedUiDriver::Kind::Modal}), IsEmpty());
  EXPECT_EQ(driver_->Prompts().at(0).caption, "Dorvik");
  EXPECT_EQ(driver_->Prompts().at(0).icon, TMsgIcon::Information);
  // Discards the unsaved row before the list is closed.
  quotes.Cancel();

  // No open quotation list: the same.
  quotes.Close();
  driver_->ClearPrompts();
  // A closed dataset has no current row to read an account from; this must give the same message
  // and not an error.
  window.LinkQuoteToProject();
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoAccount));
  EXPECT_THAT(driver_->Texts({ScriptedUiDriver::Kind::Modal}), IsEmpty());
}

TEST_F(QuoteProjectLinkTest, TheDateButtonEditsABrowsedQuotationWithoutSavingIt) {
  Start();
  TfrmQuotations& window = BrowseQuotation();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // Read before the dialog is used, to compare with the stored value after the date was chosen.
  const std::string stored_date =
      Rows("select Date from Quotations where QuoteNo = " + QuotedStr(quote_no_)).at(0);
  EXPECT_TRUE(window.cmdQuotationDate->isEnabled());
  // The box takes no typing, so the date changes through the button's dialog.
  EXPECT_TRUE(window.txtQuotationDate->ReadOnly());

  // Cancel: nothing.
  driver_->OnModal([](TForm& form) { dynamic_cast<TdlgDateSelect&>(form).cmdCancel->click(); });
  window.cmdQuotationDate->click();
  EXPECT_EQ(quotes.State(), dsBrowse);

  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgDateSelect&>(form);
    dialog.POCalendar->setSelectedDate(QDate(2026, 3, 14));
    dialog.cmdOk->click();
  });
  window.cmdQuotationDate->click();
  // Choosing a date starts the edit and leaves it open, unlike linking a project, which posts at
  // once.
  EXPECT_EQ(quotes.State(), dsEdit);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", quotes.FieldByName("Date").AsDateTime()), "2026-03-14");
  // The new date is in the client's row only, and the stored one is still the old one.
  EXPECT_EQ(Rows("select Date from Quotations where QuoteNo = " + QuotedStr(quote_no_)).at(0),
            stored_date);
  // The cursor is still on the same quotation, so the date went into the right row.
  EXPECT_EQ(quote_no_, quotes.FieldByName("QuoteNo").AsString());
}

}  // namespace
}  // namespace dorvik
