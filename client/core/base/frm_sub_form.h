// TfrmSubForm: a module window base that only adds an empty NewRecord to TfrmBaseForm (form
// name and caption "frmSubForm").
#pragma once

#include "client/core/base/frm_base_form.h"

namespace dorvik {

class TfrmSubForm : public TfrmBaseForm {
  Q_OBJECT

 public:
  explicit TfrmSubForm(QWidget* owner = nullptr);

  // Does nothing; answers false.
  bool NewRecord() override;
};

}  // namespace dorvik
