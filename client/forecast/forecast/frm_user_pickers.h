// Four small modal pickers that hand one choice back to their caller, which makes the dialog,
// shows it, reads the result after OK and frees it:
//  - TfrmGetFromUserList ("Users"): one user by full name, handed back as its UserName;
//  - TfrmSelectUsers ("User Selection"): several users moved between two lists;
//  - TdlgChoosePlanToImport ("Plan Selection"): one private forecast store of the store list;
//  - TfrmSelectRegion ("Select Region"): one region (also as the form's "Region" property, which
//    the main window's Outlook import reads through the window registry).
// The user pickers read the data module's cdsUsers, the region picker its cdsLiveQuery.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <string>
#include <vector>

#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The full name of every user into `list` (which keeps its lines sorted), cdsUsers fetched again
// (or opened); on failure "Cannot connect to the Users table" and the list keeps what it holds.
void LoadUserNames(TdmDbiSoloDorvik& dm, QListWidget& list);

class TfrmGetFromUserList : public TForm {
  Q_OBJECT

 public:
  explicit TfrmGetFromUserList(QWidget* owner = nullptr);

  QListWidget* lstUsers = nullptr;  // sorted, one choice
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  std::string ChosenUserName;  // after OK

  // The selected full name's UserName (the first cdsUsers row of that name); the dialog stays,
  // without a message, when there is none.
  bool cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmSelectUsers : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSelectUsers(QWidget* owner = nullptr);

  QListWidget* lstUserList = nullptr;       // "User List": every user at first, sorted
  QListWidget* lstSelectedUsers = nullptr;  // "Selected Users": the choice, sorted
  TButton* cmdAdd = nullptr;                // "Add >"
  TButton* cmdRemove = nullptr;             // "< Remove"
  TButton* cmdAddAll = nullptr;             // "Add All >>"
  TButton* cmdRemoveAll = nullptr;          // "<< Remove All"
  TButton* cmdOK = nullptr;                 // "Ok"
  TButton* cmdCancel = nullptr;

  // The full names chosen, in the list's order.
  std::vector<std::string> SelectedUsers() const;

  void cmdAddClick();
  void cmdRemoveClick();
  void cmdAddAllClick();
  void cmdRemoveAllClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TdlgChoosePlanToImport : public TForm {
  Q_OBJECT

 public:
  // Lists every store of Forecast/LocalData/DBNames (the folder made when missing), the one the
  // forecast window shows included.
  explicit TdlgChoosePlanToImport(QWidget* owner = nullptr);
  ~TdlgChoosePlanToImport() override;

  QLabel* lblInfo = nullptr;          // "Choose which database you want to import from"
  QListWidget* lstDBNames = nullptr;  // the stores' names
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  // The dialog's own connection to Forecast/LocalData/ and its store list.
  marl::TMarlDatabase DBChoosePlan;
  marl::TMarlTable tblDBNames;

  std::string ChosenDBName, ChosenPath;  // after OK

  // OK: a store must be selected and listed with its path, and the user confirms it.
  bool cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfrmSelectRegion : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSelectRegion(QWidget* owner = nullptr);

  QListWidget* lstRegions = nullptr;
  TButton* cmdSelect = nullptr;  // "Select"
  TButton* cmdCancel = nullptr;

  std::string ChosenRegion;  // after OK

  // Every region of the Regions table, in the order read; an error stops the loading silently.
  void LoadRegions();
  // "Select": needs a selected line; then the region is taken (and the dialog closes).
  bool cmdSelectClick();
  // A double-click: "Select" without closing.
  void TakeSelectedRegion();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
