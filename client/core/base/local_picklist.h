// TLocalPicklist: the pick-list frame: a data-aware edit with a button that
// opens the pick-list window for the frame's list. The frame's component name
// (pckRegion, pckCountry, ...) selects the list and its lock.
//
// The pick-list window is not part of the client core; it is made through the
// form registry under "TfrmPickList" and must derive from TPickListWindow.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>
#include <string>

#include "client/core/base/picklist_locks.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

// The contract of the pick-list window "TfrmPickList": before showing it the
// frame sets the three names; after mrOk, SelectedValue holds the value
// chosen. Its controls cmdAdd, cmdDelete and txtItem are found by name.
class TPickListWindow : public TForm {
  Q_OBJECT

 public:
  using TForm::TForm;
  std::string DataSetName;
  std::string ListName;
  std::string DataFieldName;
  std::string SelectedValue;
};

class TLocalPicklist : public QWidget {
  Q_OBJECT

 public:
  // `name` is the frame's component name, e.g. "pckRegion".
  explicit TLocalPicklist(const std::string& name, QWidget* parent = nullptr);

  std::string Name() const { return objectName().toStdString(); }
  QToolButton* cmdPickList = nullptr;
  TDBEdit* cboItemList = nullptr;

  // Opens the pick-list window and, after OK, writes the chosen value into the
  // edit's field. Does nothing without an active dataset behind the edit;
  // errors while preparing the window are swallowed (it is then not shown).
  void cmdPickListClick();
  // The Enter key in the edit acts as a click of the button.
  void cboItemListKeyPress(char& key);
  // Disables the window's cmdAdd, cmdDelete and txtItem when the frame's list
  // is locked (the first lock of the frame's name that is set).
  void ApplyListLock(TForm& pick_list);

  // The list name and dataset name the window gets for a frame name, and
  // whether the edit is made writable for it.
  struct ListChoice {
    std::string list_name;
    std::string dataset_name;  // empty: the edit's own dataset
    bool named_case = false;
  };
  static ListChoice ChooseList(const std::string& frame_name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace dorvik
