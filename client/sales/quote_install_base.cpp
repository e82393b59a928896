/*
 * Turns the current quotation line into a row of the InstallBase table. CaptureQuotedProduct
 * borrows the shared cdsInstallBase dataset, queries it for rows of the same account and product,
 * asks the user to confirm when there are some, and lets AddInstallBaseRow insert and post the new
 * row. Both read the current records of cdsQuotations and cdsQuotationDetails, which must be
 * positioned beforehand.
 */
#include "client/sales/quote_install_base.h"

#include <string>

#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/sales/cde_sales_forms.h"
#include "client/sales/frm_install_base_dialogs.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// Inserts a row, asks the purchase order and fills the row from the line and its quotation;
// a cancelled dialog cancels the row.
void AddInstallBaseRow(TdmDbiSoloDorvik& dm, QWidget* owner) {
  TRelayClientDataSet& base = dm.cdsInstallBase;
  TRelayClientDataSet& quote = dm.cdsQuotations;
  TRelayClientDataSet& line = dm.cdsQuotationDetails;
  // From here the row is in insert state, so it must end in Post or Cancel; after an exception the
  // caller's put_back cancels it.
  base.Insert();
  TfrmInstallBasePOInfo dialog(owner);
  if (dialog.ShowModal() != mrOk) {
    base.Cancel();
    return;
  }
  if (dialog.PODate > TfrmInstallBasePOInfo::NoDate()) {
    base.FieldByName("PODate").SetAsDateTime(dialog.PODate);
  } else {
    // No date chosen: the row keeps none (not the new row's default of today).
    base.FieldByName("PODate").Clear();
  }
  base.FieldByName("PONumber").SetAsString(dialog.PONumber);
  base.FieldByName("AccountNo").SetAsString(quote.FieldByName("AccountNo").AsString());
  base.FieldByName("AccountName").SetAsString(quote.FieldByName("AccountName").AsString());
  base.FieldByName("ProductNo").SetAsString(line.FieldByName("PartNo").AsString());
  base.FieldByName("Description").SetAsString(line.FieldByName("Description").AsString());
  for (const char* amount : {"UnitCost", "OtherCosts", "DiscPrice", "NetPrice", "Total"}) {
    base.FieldByName(amount).SetAsCurrency(line.FieldByName(amount).AsCurrency());
  }
  base.FieldByName("Qty").SetAsFloat(line.FieldByName("Quantity").AsFloat());
  base.FieldByName("DiscountPercent").SetAsFloat(line.FieldByName("DiscountPercent").AsFloat());
  base.FieldByName("ItemNotes").SetAsString(line.FieldByName("ItemNotes").AsString());
  base.FieldByName("Currency").SetAsString(quote.FieldByName("Currency").AsString());
  base.Post();
}

}  // namespace

void CaptureQuotedProduct(TdmDbiSoloDorvik& dm, TDBGrid& lines_grid, QWidget* owner) {
  TRelayClientDataSet& line = dm.cdsQuotationDetails;
  if (!line.Active() || line.IsEmpty() || !lines_grid.SelectedRows().CurrentRowSelected()) {
    SalesInform("No Product has been selected");
    return;
  }
  TRelayClientDataSet& base = dm.cdsInstallBase;
  // A copy, declared before put_back: locals are destroyed in reverse order, so the text still
  // exists when put_back uses it.
  const std::string kept_sql = base.SQL();
  struct PutBack {
    TRelayClientDataSet& base;
    const std::string& sql;
    ~PutBack() {
      // An exception leaving a destructor during unwinding would end the program, so it stops
      // here.
      try {
        if (IsEditing(base)) base.Cancel();
        base.Close();
        base.SetSQL(sql);
      } catch (const std::exception&) {
      }
    }
  } put_back{base, kept_sql};
  const std::string account_no = dm.cdsQuotations.FieldByName("AccountNo").AsString();
  const std::string part_no = line.FieldByName("PartNo").AsString();
  base.Close();
  // For account A1 and product P7 this selects AccountNo = 'A1' AND ProductNo = 'P7', newest order
  // first.
  base.SetSQL("Select * from InstallBase Where AccountNo = " + QuotedStr(account_no) +
              " AND ProductNo = " + QuotedStr(part_no) + " AND RecordState <> " +
              QuotedStr("Deleted Record") + " Order By PODate Desc");
  base.Open();
  if (!base.IsEmpty()) {
    TfrmExistingInstallBaseItems existing(owner);
    if (existing.ShowModal() != mrOk) return;
  }
  AddInstallBaseRow(dm, owner);
}

}  // namespace dorvik
