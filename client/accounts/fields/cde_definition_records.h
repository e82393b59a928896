// The record operations the definition windows (field and table definitions, TfrmFieldDefs and
// TfrmTableDefs) run on their dataset for the main window's New, Cancel, Delete and Save, and the
// detail panel they both show.
#pragma once

#include <QFormLayout>
#include <QWidget>

#include "client/core/base/frm_base_form.h"
#include "platform/db/dataset.h"

namespace dorvik {

// Inserts a row. False when the insert raises (a refused insert has shown its own message).
bool InsertDefinitionRecord(TDataSet& dataset);
// Cancels the pending edit; false when that raises.
bool CancelDefinitionRecord(TDataSet& dataset);
// Deletes the current row for real (no soft-delete mark); false for an empty or closed dataset
// or when the delete raises.
bool DeleteDefinitionRecord(TDataSet& dataset);
// Posts a pending edit or insert. False when nothing is being edited, or when the database
// refuses the row (a key already taken): then "This record already exists" is shown. Other
// errors pass to the caller.
bool SaveDefinitionRecord(TDataSet& dataset);

// The labelled detail controls of a definition window, placed on its "Detail View" page below
// the navigator; the window adds its rows to the returned layout.
QFormLayout* AddDefinitionDetailPanel(TfrmBaseForm& window);

// Moves a module window to the top left corner of the main window's client area.
void PlaceAtTopLeft(TForm& window);

}  // namespace dorvik
