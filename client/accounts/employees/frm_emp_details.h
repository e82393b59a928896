// TfrmEmpDetails: "Employee Details", a read-only card of the current row of the data module's
// cdsEmployees (the caller positions it). Modal; Close gives Cancel.
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmEmpDetails : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the card.
  explicit TfrmEmpDetails(QWidget* owner = nullptr);

  TDBText *lblFullName = nullptr, *lblDirectDial = nullptr, *lblMobile = nullptr, *lblFax = nullptr,
          *lblJobTitle = nullptr, *lblDepartment = nullptr, *lblOfficeLocation = nullptr,
          *lblEMail = nullptr;
  TButton* cmdClose = nullptr;

  // Binds the eight labels to their fields of dsEmployees.
  void FormCreate();
};

}  // namespace dorvik
