/*
 * Edits the FieldDefs rows through the data module's cdsFieldDefs, which the detail controls, the
 * navigator and the grid all reach through dsFieldDefs. The constructor builds and binds the
 * controls and then runs FormCreate, which opens the dataset if it is closed. The record commands
 * pass to shared helper functions. Only saving a new row adds a step: FetchNewKey asks for the key
 * and writes it into the local row.
 */
#include "client/accounts/fields/frm_field_defs.h"

#include <QMdiSubWindow>

#include "client/accounts/fields/cde_definition_records.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

TfrmFieldDefs::TfrmFieldDefs(QWidget* owner) : TfrmBaseForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmFieldDefs");
  SetCaption("Field Defs");
  dsFieldDefs.SetName("dsFieldDefs");
  dsFieldDefs.SetDataSet(&dm_.cdsFieldDefs);

  QFormLayout* form = AddDefinitionDetailPanel(*this);
  QWidget* panel = form->parentWidget();
  // Takes the member pointer by reference and fills it. The field name serves three times: as the
  // bound field, as the label's text and, after "lbl", as the label's name, so "TableName" gives
  // lblTableName.
  auto edit = [&](TDBEdit*& box, const char* name, const char* field) {
    box = NewControl<TDBEdit>(panel, name);
    box->SetDataSource(&dsFieldDefs);
    box->SetDataField(field);
    auto* label =
        NewControl<QLabel>(panel, (std::string("lbl") + field).c_str(), QString::fromUtf8(field));
    label->setBuddy(box);
    form->addRow(label, box);
  };
  edit(txtAutoInc, "txtAutoInc", "AutoInc");
  edit(txtTableName, "txtTableName", "TableName");
  edit(txtFieldName, "txtFieldName", "FieldName");
  edit(txtFieldCaption, "txtFieldCaption", "FieldCaption");
  edit(txtFieldType, "txtFieldType", "FieldType");
  edit(txtFieldLength, "txtFieldLength", "FieldLength");
  // The key is the server's to give.
  txtAutoInc->SetReadOnly(true);
  chkVisible = NewControl<TDBCheckBox>(panel, "chkVisible");
  chkVisible->setText(QStringLiteral("&Visible"));
  chkVisible->SetDataSource(&dsFieldDefs);
  chkVisible->SetDataField("Visible");
  form->addRow(QString(), chkVisible);

  DBNavigator1->SetDataSource(&dsFieldDefs);
  DbiMainGrid->SetDataSource(&dsFieldDefs);
  FormCreate();
}

TfrmFieldDefs::~TfrmFieldDefs() = default;

void TfrmFieldDefs::FormCreate() {
  resize(543, 320);
  if (!dm_.cdsFieldDefs.Active()) dm_.cdsFieldDefs.Open();
  BasePgeCtrl->setCurrentWidget(BaseTsSummary);
}

void TfrmFieldDefs::FormShow() {
  TfrmBaseForm::FormShow();
  PlaceAtTopLeft(*this);
}

bool TfrmFieldDefs::NewRecord() { return InsertDefinitionRecord(dm_.cdsFieldDefs); }
bool TfrmFieldDefs::CancelEdit() { return CancelDefinitionRecord(dm_.cdsFieldDefs); }
bool TfrmFieldDefs::DeleteRecord() { return DeleteDefinitionRecord(dm_.cdsFieldDefs); }
bool TfrmFieldDefs::SaveRecord() {
  TRelayClientDataSet& defs = dm_.cdsFieldDefs;
  // Must be read before the save, because a successful post takes the dataset out of dsInsert.
  const bool inserting = defs.State() == dsInsert;
  if (!SaveDefinitionRecord(defs)) return false;
  if (inserting) FetchNewKey();
  return true;
}

void TfrmFieldDefs::FetchNewKey() {
  TRelayClientDataSet& defs = dm_.cdsFieldDefs;
  try {
    const std::int64_t key = defs.FetchAutoIncrement("FieldDefs", "AutoInc");
    // The key is the server's own: writing it into the row is nothing to send back.
    TDataSet::TDataSetNotifyEvent after_post = std::move(defs.AfterPost);
    // A moved-from handler may still hold a target, so it is cleared explicitly before the post
    // below.
    defs.AfterPost = nullptr;
    struct Restore {
      TRelayClientDataSet& defs;
      TDataSet::TDataSetNotifyEvent& after_post;
      // Runs on every way out of the try block, before the catch body, so the Cancel there already
      // finds the handler back in place.
      ~Restore() { defs.AfterPost = std::move(after_post); }
    } restore{defs, after_post};
    defs.Edit();
    defs.FieldByName("AutoInc").SetAsLargeInt(key);
    defs.Post();
    // The post above is itself a logged change. Merging the log makes it part of the base data.
    defs.MergeChangeLog();
  } catch (const std::exception&) {
    // Without its key the row still shows; the next opening reads it.
    if (defs.State() == dsEdit) defs.Cancel();
  }
}

}  // namespace dorvik
