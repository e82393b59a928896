/*
 * Builds the labelled edits, memos, list grids and button rows that the diary's dialogs share,
 * each control made through NewControl with its parent and component name. The two edit builders
 * end in AddRow, which also places the edit in the form layout. The memo, the grid and the button
 * row come back unplaced, so the caller must add them to a layout. Nothing is kept between calls.
 */
#include "client/diary/calendar/todo_controls.h"

#include <QLabel>

#include "platform/ui/form.h"

namespace dorvik {

namespace {

template <class Control>
void AddRow(QWidget* parent, QFormLayout* form, const char* label, Control* control) {
  auto* text = new QLabel(label, parent);
  text->setBuddy(control);
  form->addRow(text, control);
}

}  // namespace

TDBEdit* AddShownEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                      TDataSource* source, const char* field, bool tab_stop) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  edit->SetReadOnly(true);
  if (!tab_stop) edit->setFocusPolicy(Qt::ClickFocus);
  AddRow(parent, form, label, edit);
  return edit;
}

QLineEdit* AddLineEdit(QWidget* parent, QFormLayout* form, const char* label, const char* name,
                       bool read_only) {
  auto* edit = NewControl<QLineEdit>(parent, name);
  edit->setReadOnly(read_only);
  AddRow(parent, form, label, edit);
  return edit;
}

TDBMemo* NewBoundMemo(QWidget* parent, const char* name, TDataSource* source, const char* field,
                      bool editable) {
  auto* memo = NewControl<TDBMemo>(parent, name);
  memo->SetDataSource(source);
  memo->SetDataField(field);
  memo->SetReadOnly(!editable);
  memo->setMinimumHeight(60);
  return memo;
}

TDBGrid* NewListGrid(QWidget* parent, const char* name, TDataSource* source, bool multi_select) {
  auto* grid = NewControl<TDBGrid>(parent, name);
  grid->SetReadOnly(true);
  // The options the grid starts with are kept and only adjusted. The mask is applied after the
  // additions, so dgEditing ends up off whatever the defaults were.
  TDBGridOptions options = (grid->Options() | dgRowSelect | dgAlwaysShowSelection) & ~dgEditing;
  if (multi_select) options |= dgMultiSelect;
  grid->SetOptions(options);
  grid->SetDataSource(source);
  return grid;
}

void AddHiddenColumns(TDBGrid& grid, std::initializer_list<const char*> fields) {
  for (const char* field : fields) grid.Columns().Add(field).Visible = false;
}

QHBoxLayout* AddOkCancel(QWidget* parent, TButton*& ok, TButton*& cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok = NewControl<TButton>(parent, "cmdOK", "OK");
  ok->SetDefault(true);
  // The button itself carries the result, so a dialog whose own check refuses the click has to set
  // it back to mrNone, as TfrmSelectAccountTeam::cmdOKClick does.
  ok->SetModalResult(mrOk);
  ok->SetIconName("dialog-ok");
  cancel = NewControl<TButton>(parent, "cmdCancel", "Cancel");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  cancel->SetIconName("dialog-cancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  return buttons;
}

}  // namespace dorvik
