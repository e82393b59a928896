// Recording a quoted product in the install base from the quotations window's extended product
// view, over a real local server on a personal program folder with sample data: the purchase-order
// dialog with and without a date, the existing rows shown before a second capture, "No", a part
// number with an apostrophe, and the install-base query put back afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/sales/tests/quotation_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

class InstallBaseCaptureTest : public QuotationWindowTest {
 protected:
  // A saved quotation of the quoted account with one line of the part "O'B-1" (2 at 125.00).
  TfrmQuotations& QuotationWithLine() {
    Start("Ada", "Lovelace", [this] {
      marl::TMarlTable products;
      products.SetTableName(Tables() + "Products");
      products.Open();
      products.Insert();
      products.FieldByName("PartNo").SetAsString("O'B-1");
      products.FieldByName("Description").SetAsString("Bracket");
      products.FieldByName("UnitCost").SetAsCurrency(Currency::FromRaw(1250000));
      products.FieldByName("RecordState").SetAsString("");
      products.Post();
    });
    account_no_ = GoToQuotedAccount();
    TfrmQuotations& window = SavedQuotationOnProductInfo();
    AddPart(window, "O'B-1");
    Type(window.txtQty, "2");
    EXPECT_TRUE(window.SaveRecord());
    window.PgCtrlQuotations->setCurrentWidget(window.tsPartsForQuote);
    return window;
  }
  void DoubleClickLine(TfrmQuotations& window) {
    window.DbGrdPartForQuote->SelectedRows().SetCurrentRowSelected(true);
    window.DbGrdPartForQuote->OnDblClick();
  }
  std::vector<std::string> Captured() {
    return Rows(
        "select ProductNo, Description, PODate, PONumber, UnitCost, Qty, NetPrice, Total, "
        "AccountNo, Currency from InstallBase where ProductNo = 'O''B-1' order by "
        "PONumber");
  }
  std::string account_no_;
};

TEST_F(InstallBaseCaptureTest, ALineIsCapturedOnceThenAgainOnlyWhenTheUserSaysYes) {
  TfrmQuotations& window = QuotationWithLine();
  const std::string kept_sql = dm_->cdsInstallBase.SQL();
  const std::string currency(setup::kSampleCurrencies[0].currency);

  // No date chosen: the row has no PODate.
  driver_->OnModal([](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    EXPECT_EQ(po.Caption(), "Purchase Order Information");
    EXPECT_EQ(po.PODate, TfrmInstallBasePOInfo::NoDate());
    po.txtPONumber->setText("PO-1");
    po.cmdOK->click();
  });
  DoubleClickLine(window);
  EXPECT_TRUE(driver_->Unanswered().empty());
  EXPECT_THAT(Captured(),
              ElementsAre("O'B-1|Bracket||PO-1|125|2|250|250|" + account_no_ + "|" + currency));
  EXPECT_FALSE(dm_->cdsInstallBase.Active());
  EXPECT_EQ(dm_->cdsInstallBase.SQL(), kept_sql);

  // Again: the existing row is listed; Yes and a date from the calendar add a second row.
  driver_->OnModal([](TForm& form) {
    auto& existing = dynamic_cast<TfrmExistingInstallBaseItems&>(form);
    EXPECT_EQ(existing.Caption(), "Existing Items");
    EXPECT_EQ(existing.DbGrdExistingItems->DataSet()->RecordCount(), 1);
    existing.cmdYes->click();
  });
  driver_->OnModal([this](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    driver_->OnModal([](TForm& calendar) {
      auto& dialog = dynamic_cast<TdlgDateSelect&>(calendar);
      dialog.POCalendar->setSelectedDate(QDate(2026, 3, 2));
      dialog.cmdOk->click();
    });
    po.cmdPODate->click();
    EXPECT_FALSE(po.txtPODate->text().isEmpty());
    po.txtPONumber->setText("PO-2");
    po.cmdOK->click();
  });
  DoubleClickLine(window);
  EXPECT_TRUE(driver_->Unanswered().empty());
  const std::vector<std::string> rows = Captured();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].find("O'B-1|Bracket||"), std::string::npos) << "the second row has its date";
  EXPECT_EQ(Count("select count(*) from InstallBase where PODate = '2026-03-02'"), 1);

  // A third time, "No": nothing is added.
  driver_->OnModal([](TForm& form) {
    auto& existing = dynamic_cast<TfrmExistingInstallBaseItems&>(form);
    EXPECT_EQ(existing.DbGrdExistingItems->DataSet()->RecordCount(), 2);
    existing.cmdNo->click();
  });
  DoubleClickLine(window);
  EXPECT_EQ(Captured().size(), 2u);
  EXPECT_EQ(dm_->cdsInstallBase.SQL(), kept_sql);
}

TEST_F(InstallBaseCaptureTest, WithoutASelectedRowOrWhenCancelledNothingIsWritten) {
  TfrmQuotations& window = QuotationWithLine();
  window.DbGrdPartForQuote->SelectedRows().Clear();
  window.DbGrdPartForQuote->OnDblClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("No Product has been selected"));
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmInstallBasePOInfo&>(form).cmdCancel->click(); });
  DoubleClickLine(window);
  EXPECT_TRUE(Captured().empty());
  EXPECT_FALSE(dm_->cdsInstallBase.Active());
  EXPECT_EQ(dm_->cdsInstallBase.ChangeCount(), 0);
}

TEST_F(InstallBaseCaptureTest, ThePicturesForAPersonToLookAt) {
  TfrmQuotations& window = QuotationWithLine();
  TfrmInstallBasePOInfo po(&window);
  po.show();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(po, "install_base_po_info"));
  po.close();
  dm_->cdsInstallBase.Close();
  dm_->cdsInstallBase.Params().ParamByName("sAccountNo").SetAsString(account_no_);
  dm_->cdsInstallBase.Open();
  TfrmExistingInstallBaseItems existing(&window);
  existing.show();
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(existing, "existing_install_base_items"));
  existing.close();
}

}  // namespace
}  // namespace dorvik
