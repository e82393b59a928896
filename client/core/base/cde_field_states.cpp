/*
 * Turns field states kept as text in a table into the look and behaviour of edits and pick lists.
 * ReadDisplayStates fills an array of state strings; the two Apply functions each take one such
 * string and change a control through SetStateBackground and MaskStateEdit. A string that matches
 * no branch changes nothing, so a control is not switched back to enabled or writable here.
 */
#include "client/core/base/cde_field_states.h"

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
  // 42 is the character code of the asterisk. The white text must come from the sheet, because the
  // palette's disabled text is black and would vanish on the black ground.
  edit->setStyleSheet(QStringLiteral(
      "QLineEdit { background: black; color: white; lineedit-password-character: 42; }"));
}

bool ApplyEditFieldState(TDBEdit* edit, const std::string& state) {
  if (state == kStateReadOnly) {
    edit->SetReadOnly(true);
    SetStateBackground(edit, kReadOnlyBackground);
  } else if (state == kStateDisabled) {
    edit->setEnabled(false);
    MaskStateEdit(edit);
    return true;
  }
  return false;
}

// Every pick list's edit is made read-only by "Read Only", not only recoloured: a grey box that
// still takes typing would say one thing and do another.
bool ApplyPicklistFieldState(TLocalPicklist* pick, const std::string& state,
                             TPicklistLocks& locks) {
  if (state == kStateReadOnly) {
    pick->setEnabled(false);
    pick->cboItemList->SetReadOnly(true);
    SetStateBackground(pick->cboItemList, kReadOnlyBackground);
  } else if (state == kStateDisabled) {
    pick->setEnabled(false);
    MaskStateEdit(pick->cboItemList);
    return true;
  } else if (state == kStateListOff) {
    // The position of a name in kPicklistLockNames is also its index in `locks`. Locks are only
    // set here, so those set by earlier calls stay.
    for (size_t i = 0; i < kPicklistLockNames.size(); ++i) {
      if (pick->Name() == kPicklistLockNames[i]) locks[i] = true;
    }
  }
  return false;
}

void ReadDisplayStates(marl::TMarlTable& defs, const std::string& module_name,
                       const char* const* keys, size_t count, std::string* states) {
  // A table that is already open is used as it stands, and the table is left open afterwards.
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

std::optional<std::string> CompDetailsFile() {
  try {
    std::optional<std::string> path = FindFileIgnoringCase(ProgramFolder(), "CompDetails.ini");
    // An exception during the search ends in the same empty result as a missing file.
    if (path.has_value() && FileExists(*path)) return path;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace dorvik
