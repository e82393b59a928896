// TfrmCurrency: the module window "Currency", in which the currencies quotations can be written
// in are kept, one row per country (key Country). An MDI child of the main window on the data
// module's cdsCurrency; the data module refuses every change without the access rights
// "FullAccessRights" and marks deleted rows. The currency's text is a label only: no amount is
// converted anywhere.
//
// The window has no report: its print operations are not offered (the main window answers that
// there is no report), and its HTML upload says the function is not available.
#pragma once

#include "client/core/base/frm_base_form.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmCurrency : public TfrmBaseForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate.
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmCurrency(QWidget* owner = nullptr);
  ~TfrmCurrency() override;

  TDBEdit* txtCountry = nullptr;   // "Country"
  TDBEdit* txtCurrency = nullptr;  // "Currency Or Symbol"
  TDataSource dsCurrency;

  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  // False after the data module's message (a second row for a country is refused by its key);
  // a refused row stays in editing, and Cancel then drops it.
  bool SaveRecord() override;
  void SetupWindow() override;
  void ExportUploadHtml() override;
  // Opens the currency list when closed (errors ignored) and binds the two boxes.
  void FormCreate() override;
  // Reports the currency list's state to the main window.
  void FormActivate();

 private:
  TdmDbiSoloDorvik& dm_;
  // The row in editing is one whose send the server refused.
  bool refused_row_ = false;
};

}  // namespace dorvik
