/*
 * Adds one InstallBase row for a product sold to an account, by way of two dialogs. The query for
 * the account's existing rows decides whether the user is first asked to confirm, and the new row
 * is then inserted into that same result. A guard object made before the dataset is touched
 * remembers its query text, so return, cancel and exception all end in the same clean-up. Errors
 * are not caught in the flow itself, only inside the guard's destructor.
 */
#include "client/core/data/dialogs/install_base_capture.h"

#include <QLineEdit>

#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// Puts cdsInstallBase back as its users expect it, also when the capture ends with an error.
class TInstallBaseRestore {
 public:
  explicit TInstallBaseRestore(TRelayClientDataSet& base) : base_(base), sql_(base.SQL()) {}
  ~TInstallBaseRestore() {
    // Runs during stack unwinding too, where an escaping exception would end the program, so
    // errors stop here.
    try {
      if (base_.State() == dsEdit || base_.State() == dsInsert) base_.Cancel();
      base_.Close();
      base_.SetSQL(sql_);
    } catch (const std::exception&) {
    }
  }
  TInstallBaseRestore(const TInstallBaseRestore&) = delete;
  TInstallBaseRestore& operator=(const TInstallBaseRestore&) = delete;

 private:
  TRelayClientDataSet& base_;
  const std::string sql_;
};

}  // namespace

bool CaptureInstallBase(TdmDbiSoloDorvik& dm, const TInstallBaseCapture& capture, QWidget* owner) {
  TRelayClientDataSet& base = dm.cdsInstallBase;
  TInstallBaseRestore restore(base);
  base.Close();
  base.SetSQL("Select * from InstallBase Where " + capture.account_column + " = " +
              QuotedStr(capture.account) + " AND ProductNo = " + QuotedStr(capture.product_no) +
              " AND RecordState <> " + QuotedStr("Deleted Record") + " Order By PODate Desc");
  base.Open();
  if (!base.IsEmpty()) {
    TfrmExistingInstallBaseItems existing(owner);
    if (existing.ShowModal() != mrOk) return false;
  }
  base.Insert();
  TDateTime po_date;
  std::string po_number;
  {
    TfrmInstallBasePOInfo dialog(owner);
    // The dialog opens without a date unless the preset lies after NoDate().
    if (capture.preset_date > TfrmInstallBasePOInfo::NoDate()) {
      dialog.PODate = capture.preset_date;
      dialog.txtPODate->setText(QString::fromStdString(DateToStr(capture.preset_date)));
    }
    if (dialog.ShowModal() != mrOk) {
      base.Cancel();
      return false;
    }
    po_date = dialog.PODate;
    po_number = dialog.PONumber;
  }
  if (po_date > TfrmInstallBasePOInfo::NoDate()) {
    base.FieldByName("PODate").SetAsDateTime(po_date);
  } else if (capture.no_date_clears) {
    // Without this the row keeps the PODate it was given on insert.
    base.FieldByName("PODate").Clear();
  }
  base.FieldByName("PONumber").SetAsString(po_number);
  if (capture.fill) capture.fill(base);
  base.Post();
  return true;
}

}  // namespace dorvik
