/*
 * Turns the current quotation line into a request for the shared capture routine. The account and
 * product number identify what is being recorded, and a callback copies the account data from the
 * quotation and the product data from the line into the dataset it is handed. CaptureInstallBase,
 * called last, receives both together.
 */
#include "client/sales/quotes/quote_install_base.h"

#include <string>

#include "client/core/data/dialogs/install_base_capture.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"

namespace dorvik {

void CaptureQuotedProduct(TdmDbiSoloDorvik& dm, TDBGrid& lines_grid, QWidget* owner) {
  TRelayClientDataSet& line = dm.cdsQuotationDetails;
  if (!line.Active() || line.IsEmpty() || !lines_grid.SelectedRows().CurrentRowSelected()) {
    SalesInform("No Product has been selected");
    return;
  }
  TRelayClientDataSet& quote = dm.cdsQuotations;
  TInstallBaseCapture capture;
  capture.account_column = "AccountNo";
  capture.account = quote.FieldByName("AccountNo").AsString();
  capture.product_no = line.FieldByName("PartNo").AsString();
  // A quotation's row without a purchase-order date keeps none, not today.
  capture.no_date_clears = true;
  // The callback holds references, not copied values: it reads whichever quotation and line are
  // current when it runs, so neither dataset may move before then.
  capture.fill = [&quote, &line](TDataSet& base) {
    base.FieldByName("AccountNo").SetAsString(quote.FieldByName("AccountNo").AsString());
    base.FieldByName("AccountName").SetAsString(quote.FieldByName("AccountName").AsString());
    base.FieldByName("ProductNo").SetAsString(line.FieldByName("PartNo").AsString());
    base.FieldByName("Description").SetAsString(line.FieldByName("Description").AsString());
    // These columns bear the same name in both datasets, so one loop serves them.
    for (const char* amount : {"UnitCost", "OtherCosts", "DiscPrice", "NetPrice", "Total"}) {
      base.FieldByName(amount).SetAsCurrency(line.FieldByName(amount).AsCurrency());
    }
    base.FieldByName("Qty").SetAsFloat(line.FieldByName("Quantity").AsFloat());
    base.FieldByName("DiscountPercent").SetAsFloat(line.FieldByName("DiscountPercent").AsFloat());
    base.FieldByName("ItemNotes").SetAsString(line.FieldByName("ItemNotes").AsString());
    base.FieldByName("Currency").SetAsString(quote.FieldByName("Currency").AsString());
  };
  CaptureInstallBase(dm, capture, owner);
}

}  // namespace dorvik
