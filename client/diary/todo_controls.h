// Controls the to-do windows build alike; internal to the diary library.
#pragma once

#include <QFormLayout>
#include <QWidget>

#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

// A read-only edit named `name` showing `field` of `source`, added to `form` with its label
// `label` (the label's buddy). Without `tab_stop` the Tab key passes it by; a click still
// focuses it, so that its text can be selected.
TDBEdit* AddShownEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                      TDataSource* source, const char* field, bool tab_stop = true);

}  // namespace dorvik
