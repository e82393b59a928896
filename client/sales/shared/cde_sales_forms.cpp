/*
 * Gathers helpers for the sales windows: control builders, employee look-ups, the look of
 * restricted boxes, and the steps around sending a dataset's change. In the last group
 * PostShowingRefusal posts a row, lets TakeBackRefusedRow send again what is still pending, and
 * shows a refusal through SalesInform; DropUnsentChanges throws pending work away instead. The
 * employee look-ups share the data module's cdsEmployees and move its current row.
 */
#include "client/sales/shared/cde_sales_forms.h"

#include <QApplication>
#include <QPalette>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

void SalesInform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

QLabel* BuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = NewControl<QLabel>(parent, name, QString::fromUtf8(caption));
  label->setBuddy(buddy);
  return label;
}

TDBEdit* ReadOnlyDBEdit(QWidget* parent, const char* name) {
  auto* box = NewControl<TDBEdit>(parent, name);
  box->SetReadOnly(true);
  // Click focus leaves the box out of the tab order while the mouse can still enter it, for
  // instance to select text.
  box->setFocusPolicy(Qt::ClickFocus);
  return box;
}

QToolButton* DateSelectButton(QWidget* parent, const char* name) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setIcon(ThemeIcon("x-office-calendar"));
  button->setToolTip(QStringLiteral("Select a Date"));
  return button;
}

QGridLayout* CompactGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  return grid;
}

void CommitBoxes(std::initializer_list<TDBEdit*> boxes) {
  for (TDBEdit* box : boxes) {
    if (box != nullptr && box->isModified()) box->UpdateRecord();
  }
}

std::string PickEmployeeId(QWidget* owner) {
  std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", owner));
  if (search->ShowModal() != mrOk) return {};
  // The choice is read as a property by name, so no header of the search form is needed, and it
  // must be read while the pointer still holds the form.
  return search->property("EmployeeID").toString().toStdString();
}

std::string ShowOrPickEmployee(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& name) {
  if (name.empty()) return PickEmployeeId(owner);
  dm.OpenEmployees();
  if (dm.cdsEmployees.Locate("FullName", Variant(name), 0)) {
    std::unique_ptr<TForm> details(CreateFormOfClass("TfrmEmpDetails", owner));
    details->ShowModal();
  }
  // Empty also when the name is known and its details were shown, or is unknown; a non-empty
  // result means that an employee was picked.
  return {};
}

std::optional<std::string> EmployeeFullName(TdmDbiSoloDorvik& dm, const std::string& employee_id) {
  dm.OpenEmployees();
  if (!dm.cdsEmployees.Locate("EmployeeID", Variant(employee_id), 0)) return std::nullopt;
  return dm.cdsEmployees.FieldByName("FullName").AsString();
}

bool IsEditing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

std::string CurrentText(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  return dataset.FieldByName(field).AsString();
}

std::string DisplayState(const std::string& module_name, const std::string& field_name) {
  marl::TMarlTable& defs = dmDbiSoloDorvik()->tblDisplayDefs;
  if (!defs.Active()) {
    defs.SetTableName("DisplayDefs");
    defs.Open();
  }
  const Variant key = Variant::FromArray({Variant(module_name), Variant(field_name)});
  // A field without a row counts as Enabled, so the table has to name just the exceptions.
  return defs.Locate("ModuleName;FieldName", key, 0) ? defs.FieldByName("FieldState").AsString()
                                                     : std::string("Enabled");
}

void ShowReadOnly(QWidget* box) {
  if (auto* edit = dynamic_cast<TDBEdit*>(box)) edit->SetReadOnly(true);
  if (auto* memo = dynamic_cast<TDBMemo*>(box)) memo->SetReadOnly(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text,
                   QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
  box->setPalette(palette);
}

void ShowDisabled(QWidget* box) {
  box->setEnabled(false);
  QPalette palette = box->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, Qt::black);
    palette.setColor(group, QPalette::Button, Qt::black);
  }
  box->setPalette(palette);
  box->setAutoFillBackground(true);
  // Password echo changes what is drawn; text() still returns the real content.
  if (auto* edit = dynamic_cast<QLineEdit*>(box)) edit->setEchoMode(QLineEdit::Password);
  box->setStyleSheet(QStringLiteral("background: black; lineedit-password-character: 42;"));
}

std::string TakeBackRefusedRow(TRelayClientDataSet& dataset) {
  // A row still being edited has not been posted, and with no logged change there is nothing to
  // send.
  if (IsEditing(dataset) || dataset.ChangeCount() == 0) return {};
  try {
    dataset.ApplyUpdates();
    return {};
  } catch (const EAbort&) {
    return {};
  } catch (const std::exception& refusal) {
    std::string reason = refusal.what();
    try {
      // Reopens the row for correction. A failure here is swallowed so that it does not replace
      // the reason already copied.
      dataset.Edit();
    } catch (const std::exception&) {
    }
    // The result must not be empty, because PostShowingRefusal takes an empty text for success.
    return reason.empty() ? std::string("The server refused the change") : reason;
  }
}

bool PostShowingRefusal(TRelayClientDataSet& dataset) {
  try {
    TCursorGuard hourglass(TCursor::crHourGlass);
    dataset.Post();
  } catch (const EAbort&) {
    // A check that has spoken, or the guarded send that failed in silence: told apart below.
  } catch (const std::exception& error) {
    SalesInform(error.what());
    return false;
  }
  // A row still open after Post was stopped by a check; one that left edit may still have an
  // unsent change, which is tried below.
  if (IsEditing(dataset)) return false;
  const std::string refusal = TakeBackRefusedRow(dataset);
  if (refusal.empty()) return true;
  SalesInform(refusal);
  return false;
}

void DropUnsentChanges(TRelayClientDataSet& dataset) {
  try {
    // The open edit is ended first; CancelUpdates then drops the changes posted earlier to the
    // log.
    if (IsEditing(dataset)) dataset.Cancel();
    if (dataset.ChangeCount() > 0) dataset.CancelUpdates();
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
