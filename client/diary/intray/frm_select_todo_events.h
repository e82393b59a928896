// Two small windows of the to-do side:
//  - TfrmSelectToDoEvents ("To Do Events"): the picker of one of the user's open to-do items of
//    an account or a contact. The caller sets the mode ("Accounts" or "Contacts", also through
//    the "ModuleName" property) and the number ("AccountNo", "ContactNo"), shows it modally and,
//    after OK, works on cdsToDo's current row, the picked item. While it shows, cdsToDo is
//    narrowed to the account or contact; closing puts the user's open-items filter back, switched
//    on only when cdsToDo was filtered before.
//  - TfrmActions ("Actions"): the past actions window, an MDI child with an account-actions and
//    a contact-actions grid that no dataset feeds, so it stays empty.
//
// Requires: dmDbiSoloDorvik() exists while a window lives.
#pragma once

#include <QLabel>
#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmSelectToDoEvents : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSelectToDoEvents(QWidget* owner = nullptr);
  ~TfrmSelectToDoEvents() override;

  // Set by the caller before showing (a property of the same name overrides each).
  std::string ModuleName;
  std::string AccountNo;
  std::string ContactNo;
  // Set by the picker: the picked item.
  std::string ToDoId;

  TDBGrid* dbGrdToDoEvents = nullptr;
  TButton* cmdClose = nullptr;
  TButton* cmdSelect = nullptr;
  TDataSource dsSelectToDo;

  void FormShow();
  // "Select" or a double-click: with no item listed the picker stays open; otherwise the
  // current item is picked and the picker closes with OK.
  void cmdSelectClick();
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void FilterAccountToDos();
  void FilterContactToDos();
  void Narrow(const std::string& filter);
  TdmDbiSoloDorvik& dm_;
  bool was_filtered_ = false;
  bool narrowed_ = false;
};

class TfrmActions : public TForm {
  Q_OBJECT

 public:
  explicit TfrmActions(QWidget* owner = nullptr);
  ~TfrmActions() override;

  TDBGrid* DbGrdAccounts = nullptr;
  TDBGrid* DbGrdContacts = nullptr;
  TDBMemo* DBMemo1 = nullptr;
  TButton* Button1 = nullptr;  // "Delete All" of the account actions
  TButton* Button2 = nullptr;  // "Delete All" of the contact actions

  // "Delete All": every row of the dataset behind the grid, from the first; nothing without one.
  void Button1Click();
  void Button2Click();

 private:
  static void DeleteAllOf(TDBGrid& grid);
};

}  // namespace dorvik
