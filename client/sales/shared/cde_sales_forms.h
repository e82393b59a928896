// Small pieces the price-list, currency and selection windows share: captions tied to their
// boxes, handing typed text to the fields, the screen-configuration looks of a box, the
// DisplayDefs state of one entry, and what is done with a row whose send the server refused.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/ui/db_controls.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The message box of these windows: caption "Dorvik", information icon.
void SalesInform(const std::string& text);

// A caption whose buddy is `buddy` (Alt + its underlined letter reaches the box).
QLabel* BuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy);

// A bound box the user reads but does not type in (reached by a click only).
TDBEdit* ReadOnlyDBEdit(QWidget* parent, const char* name);
// The calendar button beside a date box, hint "Select a Date".
QToolButton* DateSelectButton(QWidget* parent, const char* name);

// The grid of a tab page: small margins and spacing, as the sales windows lay out their boxes.
QGridLayout* CompactGrid(QWidget* page);

// Hands each box's typed text to its field, as leaving the box does.
void CommitBoxes(std::initializer_list<TDBEdit*> boxes);

// The employees of the data module, opened through the window registry's TfrmEmpSearch and
// TfrmEmpDetails. The search: the EmployeeID chosen, empty on Cancel.
std::string PickEmployeeId(QWidget* owner);
// A double-click (or Enter) in an employee's name box: a name that an employee has exactly shows
// that employee (TfrmEmpDetails), an empty box opens the search. Answers the EmployeeID chosen
// in the search; empty otherwise.
std::string ShowOrPickEmployee(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& name);
// The FullName of the employee with that EmployeeID (exact); none when there is no such employee.
std::optional<std::string> EmployeeFullName(TdmDbiSoloDorvik& dm, const std::string& employee_id);

// True while the dataset is being edited or inserted.
bool IsEditing(const TDataSet& dataset);

// The text of `field` in the current row; empty when the dataset is closed or empty.
std::string CurrentText(TDataSet& dataset, const char* field);

// The FieldState of the local DisplayDefs entry (module, field): "Enabled" when there is none.
// Raises when the table cannot be read.
std::string DisplayState(const std::string& module_name, const std::string& field_name);

// "Read Only": the box cannot be typed in and shows its text in the desktop's inactive colour.
void ShowReadOnly(QWidget* box);
// "Disabled": the box is disabled, painted black and its text masked with "*".
void ShowDisabled(QWidget* box);

// After a save whose post the data module took into the cache but whose send the server
// refused (the guarded send ends silently): sends once more to hear the reason and, when it is
// refused again, puts the row back into editing so that the user can mend it. Answers the
// refusal's text, or empty when there was nothing unsent or the send now went through.
std::string TakeBackRefusedRow(TRelayClientDataSet& dataset);

// Posts the row being edited, which sends it: true when it is saved. A send the server refuses
// is shown with the server's reason and the row goes back into editing (TakeBackRefusedRow); a
// post the dataset's own checks stopped has given its message and stays in editing; any other
// failure of the post is shown. False in those cases.
bool PostShowingRefusal(TRelayClientDataSet& dataset);

// Drops the dataset's unsent changes (a refused row the user gives up on); errors ignored.
void DropUnsentChanges(TRelayClientDataSet& dataset);

}  // namespace dorvik
