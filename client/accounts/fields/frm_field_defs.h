// TfrmFieldDefs: "Field Defs", the module window that maintains FieldDefs, the caption users see
// for each field of a module table. It works on the data module's cdsFieldDefs, whose posts the
// data module sends on at once; deletes are real. An MDI child of the main window.
#pragma once

#include <QLabel>

#include "client/core/base/frm_base_form.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmFieldDefs : public TfrmBaseForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives it.
  explicit TfrmFieldDefs(QWidget* owner = nullptr);
  ~TfrmFieldDefs() override;

  TDataSource dsFieldDefs;
  TDBEdit *txtAutoInc = nullptr, *txtTableName = nullptr, *txtFieldName = nullptr,
          *txtFieldCaption = nullptr, *txtFieldType = nullptr, *txtFieldLength = nullptr;
  TDBCheckBox* chkVisible = nullptr;

  // Places the window at (0, 0), 543 wide, and opens cdsFieldDefs when it is closed; the window
  // opens on its summary page.
  void FormCreate() override;
  // Loads the grid layout and moves the window to the top left corner of the main window.
  void FormShow() override;

  // No page to upload and no report: these raise EAbstractError.
  // (ExportUploadHtml, PrintPreview, PrintReport, DesignReport, SetupWindow stay the base's.)
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  // Posts a pending edit (see SaveDefinitionRecord); a new row then gets the key the server gave.
  bool SaveRecord() override;

 private:
  void FetchNewKey();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
