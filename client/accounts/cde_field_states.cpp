/*
 * Colours controls through their palette and style sheet, and looks up field states and a settings
 * file for the windows that use them. The caller owns both the definitions table and the array of
 * states. The table is opened on first use and left open, so a later call for another module
 * searches the same rows.
 */
#include "client/accounts/cde_field_states.h"

#include <QPalette>

#include "platform/db/variant.h"
#include "platform/os/paths.h"

namespace dorvik {

void SetStateBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  palette.setColor(QPalette::Button, colour);
  // A disabled control keeps its value readable on the grey.
  palette.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::Base, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void MaskStateEdit(TDBEdit* edit) {
  SetStateBackground(edit, Qt::black);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral(
      "QLineEdit { background: black; color: white; lineedit-password-character: 42; }"));
}

// A key without a row leaves its entry in states untouched, so whatever the caller put there
// beforehand stands as the default.
void ReadDisplayStates(marl::TMarlTable& defs, const std::string& module_name,
                       const char* const* keys, size_t count, std::string* states) {
  if (!defs.Active()) {
    defs.SetTableName("DisplayDefs");
    defs.Open();
  }
  for (size_t i = 0; i < count; ++i) {
    if (defs.Locate("ModuleName;FieldName",
                    Variant::FromArray({Variant(module_name), Variant(keys[i])}), 0)) {
      states[i] = defs.FieldByName("FieldState").AsString();
    }
  }
}

// A lookup that throws counts as no file.
std::optional<std::string> CompDetailsFile() {
  try {
    std::optional<std::string> path = FindFileIgnoringCase(ProgramFolder(), "CompDetails.ini");
    if (path.has_value() && FileExists(*path)) return path;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace dorvik
