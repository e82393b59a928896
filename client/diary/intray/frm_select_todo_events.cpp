#include "client/diary/intray/frm_select_todo_events.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/periodic_checks.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

// ---- TfrmSelectToDoEvents ----------------------------------------------------------------------

TfrmSelectToDoEvents::TfrmSelectToDoEvents(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSelectToDoEvents");
  SetCaption("To Do Events");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsSelectToDo.SetDataSet(&dm_.cdsToDo);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  dbGrdToDoEvents = NewListGrid(area, "dbGrdToDoEvents", &dsSelectToDo);
  for (const char* field : {"ActionType", "DateEntered", "Reference", "SendTo", "AccountName",
                            "ContactName", "Declined", "Completed"}) {
    dbGrdToDoEvents->Columns().Add(field);
  }
  AddHiddenColumns(*dbGrdToDoEvents, {"ToDoId", "AccountNo", "ContactNo", "ActionFor",
                                      "TimeEntered", "Notes", "PriorityUnit", "Alarm", "CreatedBy",
                                      "AlarmDateTime", "ShortNote", "DorCDate", "CreatedDate"});
  dbGrdToDoEvents->OnDblClick = [this] { cmdSelectClick(); };
  column->addWidget(dbGrdToDoEvents, 1);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  cmdClose->SetIconName("window-close");
  cmdSelect = NewControl<TButton>(area, "cmdSelect", "Select");
  cmdSelect->SetDefault(true);
  cmdSelect->SetIconName("dialog-ok");
  // Unlike Close, this button has no modal result of its own. cmdSelectClick sets mrOk once a row
  // is picked, so Select on an empty list leaves the dialog open.
  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  column->addLayout(ButtonRow({cmdClose, cmdSelect}));
  resize(620, 300);
}

// Covers a window destroyed without being closed. After a normal close narrowed_ is already false
// and the call does nothing.
TfrmSelectToDoEvents::~TfrmSelectToDoEvents() { FormClose(); }

void TfrmSelectToDoEvents::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Running FormShow again then would read was_filtered_ from the dataset this window
  // has already filtered, and the original state would be lost.
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TfrmSelectToDoEvents::FormShow() {
  for (const auto& [name, member] :
       {std::pair{"ModuleName", &ModuleName}, std::pair{"AccountNo", &AccountNo},
        std::pair{"ContactNo", &ContactNo}}) {
    // A value may be handed over as a Qt property of the same name. One that was not set reads as
    // an invalid QVariant, and the member keeps what it holds.
    const QVariant handed = property(name);
    if (handed.isValid()) *member = handed.toString().toStdString();
  }
  // Must be read before Narrow, which switches the filter on.
  was_filtered_ = dm_.cdsToDo.Filtered();
  // Set whatever ModuleName says: for another module the list is shown unchanged, and FormClose
  // still sets the open-items filter.
  narrowed_ = true;
  if (ModuleName == "Accounts") {
    FilterAccountToDos();
  } else if (ModuleName == "Contacts") {
    FilterContactToDos();
  }
}

// The filter text is swapped while filtering is off, then switched on. It replaces the former text
// instead of adding to it, so the open-items condition does not apply while the list is narrowed.
void TfrmSelectToDoEvents::Narrow(const std::string& filter) {
  TRelayClientDataSet& todo = dm_.cdsToDo;
  try {
    todo.SetFiltered(false);
    todo.SetFilter(filter);
    todo.SetFiltered(true);
  } catch (const std::exception&) {
    // The list stays as it was.
  }
}

// QuotedStr adds the quotes and doubles any inside the value: the number A12 gives AccountNo =
// 'A12'.
void TfrmSelectToDoEvents::FilterAccountToDos() { Narrow("AccountNo = " + QuotedStr(AccountNo)); }

void TfrmSelectToDoEvents::FilterContactToDos() { Narrow("ContactNo = " + QuotedStr(ContactNo)); }

void TfrmSelectToDoEvents::cmdSelectClick() {
  TRelayClientDataSet& todo = dm_.cdsToDo;
  if (!todo.Active() || todo.IsEmpty()) return;
  // Copied out before the dialog closes, because FormClose changes the filter and needs the key to
  // find the row again.
  ToDoId = todo.FieldByName("ToDoId").AsString();
  SetModalResult(mrOk);
}

void TfrmSelectToDoEvents::DoClose(TCloseAction& action) {
  FormClose();
  TForm::DoClose(action);
}

void TfrmSelectToDoEvents::FormClose() {
  // The flag makes the restore run once, though both DoClose and the destructor come here. The
  // address comparison guards dm_, which is a reference and must not be used once the data module
  // is gone or another has taken its place.
  if (!narrowed_ || dmDbiSoloDorvik() != &dm_) return;
  narrowed_ = false;
  TRelayClientDataSet& todo = dm_.cdsToDo;
  try {
    todo.SetFiltered(false);
    // The text is asked for anew instead of being saved in FormShow; only the on/off state is
    // remembered from there.
    todo.SetFilter(dm_.Checks().GetOpenToDoFilter());
    // The picked item stays current: the open-items filter keeps it.
    const std::string picked = ToDoId;
    todo.SetFiltered(was_filtered_);
    // Comes after the filter is back in force, since refiltering can move the current row. With
    // nothing picked the key is empty and the search is skipped.
    if (!picked.empty() && todo.Active()) todo.Locate("ToDoId", Variant(picked), 0);
  } catch (const std::exception&) {
  }
}

// ---- TfrmActions -------------------------------------------------------------------------------

TfrmActions::TfrmActions(QWidget* owner) : TForm(owner, TFormStyle::fsMDIChild) {
  SetName("frmActions");
  SetCaption("Actions");
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  // Builds one caption, grid and "Delete All" button. The grid and button are passed by reference
  // so that the window's own members are filled, which the OnClick lines below rely on.
  auto grid_with_button = [&](const char* caption, const char* grid_name, const char* button_name,
                              TDBGrid*& grid, TButton*& button) {
    column->addWidget(new QLabel(QString::fromUtf8(caption), area));
    grid = NewControl<TDBGrid>(area, grid_name);
    column->addWidget(grid, 1);
    button = NewControl<TButton>(area, button_name, "Delete All");
    column->addLayout(ButtonRow({button}));
  };
  grid_with_button("Account Actions", "DbGrdAccounts", "Button1", DbGrdAccounts, Button1);
  grid_with_button("Contact Actions", "DbGrdContacts", "Button2", DbGrdContacts, Button2);
  DBMemo1 = NewControl<TDBMemo>(area, "DBMemo1");
  DBMemo1->SetDataField("EMailBody");
  DBMemo1->SetReadOnly(true);
  column->addWidget(DBMemo1);
  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  // Closing destroys the window, so a pointer kept to it is no longer valid afterwards.
  OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  resize(531, 465);
}

TfrmActions::~TfrmActions() = default;

void TfrmActions::DeleteAllOf(TDBGrid& grid) {
  TDataSet* dataset = grid.DataSet();
  // A grid with no dataset, or with a closed one, is left alone. Otherwise IsEmpty is asked before
  // each Delete, so an empty set passes without a deletion; an exception from Delete ends the
  // loop, and the rows after it stay.
  if (dataset == nullptr || !dataset->Active()) return;
  dataset->First();
  while (!dataset->IsEmpty()) dataset->Delete();
}

void TfrmActions::Button1Click() { DeleteAllOf(*DbGrdAccounts); }
void TfrmActions::Button2Click() { DeleteAllOf(*DbGrdContacts); }

}  // namespace dorvik
