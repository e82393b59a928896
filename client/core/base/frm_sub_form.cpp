/*
 * Gives module windows a NewRecord that answers false instead of raising EAbstractError.
 */
#include "client/core/base/frm_sub_form.h"

namespace dorvik {

TfrmSubForm::TfrmSubForm(QWidget* owner) : TfrmBaseForm(owner) {
  SetName("frmSubForm");
  SetCaption("frmSubForm");
}

bool TfrmSubForm::NewRecord() { return false; }

}  // namespace dorvik
