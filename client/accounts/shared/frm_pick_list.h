// TfrmPickList: the "Selection List" dialog that the pick-list frames open: the values of one
// list of the Picklist table (one ScreenName and PickListName pair) through the data module's
// cdsPicklist, with adding, deleting and picking a value. Modal; OK means SelectedValue holds
// the value picked.
//
// Before showing it, the frame sets DataSetName (the dataset component's name, "cdsContacts"),
// ListName and DataFieldName (TPickListWindow). Messages go through the UiDriver, caption
// "Dorvik".
#pragma once

#include <QLineEdit>
#include <string>

#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmPickList : public TPickListWindow {
  Q_OBJECT

 public:
  // Builds the dialog and runs FormCreate (which opens cdsPicklist).
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmPickList(QWidget* owner = nullptr);
  ~TfrmPickList() override;

  QLineEdit* txtItem = nullptr;
  TButton* cmdAdd = nullptr;     // "&Add"
  TButton* cmdDelete = nullptr;  // "&Delete"
  TButton* cmdSelect = nullptr;  // "&Select"
  TButton* Button1 = nullptr;    // "&Cancel"
  TDBGrid* DBGrid1 = nullptr;    // the single column Value
  TDataSource dsPicklist;

  // Opens cdsPicklist, once more when that fails; when the second try fails too, says so and
  // disables Add, Select and Delete.
  void FormCreate();
  // Caption, filter, focus on the grid.
  void FormShow();
  void cmdAddClick();
  void cmdDeleteClick();
  void cmdSelectClick();
  void DBGrid1KeyPress(char& key);
  void DBGrid1Enter();
  void DBGrid1Exit();

  // The screen name: DataSetName less its three-letter prefix.
  std::string ScreenName() const;
  // FieldCaption + " List" of the FieldDefs row of the screen and field, else "Selection List".
  std::string ListCaption();
  // Shows only the live values of this list, sorted by Value.
  void FilterPickList();
  // The filter FilterPickList sets.
  std::string FilterText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
