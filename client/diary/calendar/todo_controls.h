// Controls the diary's windows build alike; internal to the diary library.
#pragma once

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QWidget>
#include <initializer_list>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace dorvik {

// A read-only edit named `name` showing `field` of `source`, added to `form` with its label
// `label` (the label's buddy). Without `tab_stop` the Tab key passes it by; a click still
// focuses it, so that its text can be selected.
TDBEdit* AddShownEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                      TDataSource* source, const char* field, bool tab_stop = true);

// A plain edit named `name`, added to `form` with its label.
QLineEdit* AddLineEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                       bool read_only);

// A memo named `name` on `field` of `source`, read-only unless `editable`.
TDBMemo* NewBoundMemo(QWidget* parent, const char* name, TDataSource* source, const char* field,
                      bool editable = false);

// A read-only list grid named `name` over `source`: whole rows selected, no cell editing (with
// `multi_select` several rows can be selected).
TDBGrid* NewListGrid(QWidget* parent, const char* name, TDataSource* source,
                     bool multi_select = false);

// Columns of `fields` that the grid carries without showing them.
void AddHiddenColumns(TDBGrid& grid, std::initializer_list<const char*> fields);

// "OK" (cmdOK: default, modal result OK) and "Cancel" (cmdCancel: Escape, modal result Cancel)
// at the bottom right of a dialog.
QHBoxLayout* AddOkCancel(QWidget* parent, TButton*& ok, TButton*& cancel);

}  // namespace dorvik
