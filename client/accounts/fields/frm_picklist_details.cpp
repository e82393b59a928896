/*
 * Gives cdsPicklist a single grid that fills the detail page, though the window opens on the
 * summary page. The constructor fits the grid into the layout made by the base class, then
 * FormCreate lifts the dataset's filter.
 */
#include "client/accounts/fields/frm_picklist_details.h"

#include <QVBoxLayout>

#include "client/accounts/fields/cde_definition_records.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

TfrmPicklistDetails::TfrmPicklistDetails(QWidget* owner)
    : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmPicklistDetails");
  SetCaption("frmPicklistDetails");
  dsPicklist.SetName("dsPicklist");
  dsPicklist.SetDataSet(&dm_.cdsPicklist);
  DBGrid1 = NewControl<TDBGrid>(BaseTsDetail, "DBGrid1");
  DBGrid1->SetDataSource(&dsPicklist);
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the item over to the caller, hence the delete. It must run before addWidget,
  // while the stretch is still the last item.
  delete detail->takeAt(detail->count() - 1);  // the page's closing stretch: the grid fills it
  detail->addWidget(DBGrid1, 1);
  resize(640, 360);
  FormCreate();
}

TfrmPicklistDetails::~TfrmPicklistDetails() = default;

void TfrmPicklistDetails::FormCreate() {
  dm_.cdsPicklist.SetFiltered(false);
  BasePgeCtrl->setCurrentWidget(BaseTsSummary);
}

void TfrmPicklistDetails::FormShow() {
  TfrmSubForm::FormShow();
  PlaceAtTopLeft(*this);
}

bool TfrmPicklistDetails::NewRecord() { return false; }
bool TfrmPicklistDetails::CancelEdit() { return false; }
bool TfrmPicklistDetails::DeleteRecord() { return false; }
bool TfrmPicklistDetails::SaveRecord() { return false; }

}  // namespace dorvik
