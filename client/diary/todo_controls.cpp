/*
 * Binds the edit to its source and field, makes it read-only, then appends label and edit as one
 * form row; the buddy link lets a label's mnemonic focus the edit.
 */
#include "client/diary/todo_controls.h"

#include <QLabel>

#include "platform/ui/form.h"

namespace dorvik {

TDBEdit* AddShownEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                      TDataSource* source, const char* field, bool tab_stop) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  edit->SetReadOnly(true);
  if (!tab_stop) edit->setFocusPolicy(Qt::ClickFocus);
  auto* text = new QLabel(label, parent);
  text->setBuddy(edit);
  form->addRow(text, edit);
  return edit;
}

}  // namespace dorvik
