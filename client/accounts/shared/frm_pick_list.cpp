/*
 * Shows one pick list out of a shared dataset and returns the chosen value. The constructor opens
 * the dataset; the frame then names the list, and only on show are the caption and filter worked
 * out from those names. Adding and deleting change the shared dataset and filter it again, while
 * selecting copies the current row's value to SelectedValue and closes the dialog. The default
 * button follows the focus, so Enter adds from the text box and selects from the grid.
 */
#include "client/accounts/shared/frm_pick_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kLoadFailed[] = "An error has occured while loading this list";
constexpr char kDeleteQuestion[] = "Are you sure you want to delete this item ?";
constexpr char kNotSaved[] = "Can't save the current entry\rMake sure it is not a duplicate entry";
constexpr int kHelpContext = 1082;

}  // namespace

TfrmPickList::TfrmPickList(QWidget* owner) : TPickListWindow(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmPickList");
  SetCaption("Selection List");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", kHelpContext);

  QWidget* area = ClientArea();
  txtItem = NewControl<QLineEdit>(area, "txtItem");
  cmdAdd = NewControl<TButton>(area, "cmdAdd", "&Add");
  cmdDelete = NewControl<TButton>(area, "cmdDelete", "&Delete");
  cmdSelect = NewControl<TButton>(area, "cmdSelect", "&Select");
  Button1 = NewControl<TButton>(area, "Button1", "&Cancel");
  Button1->SetCancel(true);
  Button1->SetModalResult(mrCancel);
  DBGrid1 = NewControl<TDBGrid>(area, "DBGrid1");
  dsPicklist.SetName("dsPicklist");
  dsPicklist.SetDataSet(&dm_.cdsPicklist);
  DBGrid1->SetDataSource(&dsPicklist);
  DBGrid1->SetReadOnly(true);
  // The highlight covers the whole row, and without dgEditing a key press or double click picks a
  // value instead of opening a cell editor.
  DBGrid1->SetOptions((DBGrid1->Options() | dgRowSelect) & ~dgEditing & ~dgIndicator);
  DBGrid1->Columns().Add("Value", "Value", 230);

  auto* top = new QHBoxLayout;
  top->addWidget(txtItem, 1);
  top->addWidget(cmdAdd);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cmdSelect);
  buttons->addWidget(cmdDelete);
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(DBGrid1, 1);
  middle->addLayout(buttons);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  resize(340, 300);

  cmdAdd->OnClick = [this] { cmdAddClick(); };
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };
  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  DBGrid1->OnDblClick = [this] { cmdSelectClick(); };
  DBGrid1->OnKeyPress = [this](char& key) { DBGrid1KeyPress(key); };
  // Focus changes of the grid are caught in eventFilter, which switches the default button.
  DBGrid1->installEventFilter(this);
  OnShow = [this] { FormShow(); };
  cmdAdd->SetDefault(true);
  FormCreate();
}

TfrmPickList::~TfrmPickList() {
  // The grid (a child widget) outlives this member data source: unhook it first.
  DBGrid1->SetDataSource(nullptr);
}

void TfrmPickList::FormCreate() {
  auto open = [this] {
    try {
      if (!dm_.cdsPicklist.Active()) dm_.cdsPicklist.Open();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The second call runs only when the first returned false, so a working dataset is opened once.
  // After two failures Cancel stays enabled as the way out.
  if (open() || open()) return;
  MessageBox(kLoadFailed, kDorvik, TMsgIcon::Information);
  for (TButton* button : {cmdAdd, cmdSelect, cmdDelete}) button->setEnabled(false);
}

void TfrmPickList::FormShow() {
  // The names the caption and filter depend on are set after construction, so this cannot move
  // into FormCreate.
  SetCaption(ListCaption());
  if (dm_.cdsPicklist.Active()) FilterPickList();
  DBGrid1->setFocus();
}

std::string TfrmPickList::ScreenName() const {
  // "cdsContacts" gives "Contacts". A name of three characters or fewer gives an empty string,
  // which also keeps substr within range.
  return DataSetName.size() > 3 ? DataSetName.substr(3) : std::string();
}

std::string TfrmPickList::ListCaption() {
  try {
    TRelayClientDataSet& defs = dm_.cdsFieldDefs;
    if (!defs.Active()) defs.Open();
    // The values must follow the order of the field names: the screen name is matched with
    // TableName, DataFieldName with FieldName. A missing row or a failed open falls through to the
    // general caption.
    if (defs.Locate("TableName;FieldName",
                    Variant::FromArray({Variant(ScreenName()), Variant(DataFieldName)}), 0)) {
      return defs.FieldByName("FieldCaption").AsString() + " List";
    }
  } catch (const std::exception&) {
  }
  return "Selection List";
}

std::string TfrmPickList::FilterText() const {
  // For "cdsContacts" and a list named "Title" this reads ScreenName = 'Contacts' AND PickListName
  // = 'Title' AND RecordState <> 'Deleted Record'. Deleted items are thus recognised by their
  // RecordState.
  return "ScreenName = " + QuotedStr(ScreenName()) + " AND PickListName = " + QuotedStr(ListName) +
         " AND RecordState <> 'Deleted Record'";
}

void TfrmPickList::FilterPickList() {
  TRelayClientDataSet& list = dm_.cdsPicklist;
  // Off, changed, then on again, so the rows are chosen anew even when the text is the same;
  // cmdAddClick and cmdDeleteClick rely on that.
  list.SetFiltered(false);
  list.SetFilter(FilterText());
  list.SetFiltered(true);
  list.SortOnFields("Value");
}

void TfrmPickList::cmdAddClick() {
  const std::string value = txtItem->text().toStdString();
  if (value.empty()) return;
  TRelayClientDataSet& list = dm_.cdsPicklist;
  try {
    list.Insert();
    list.FieldByName("Value").SetAsString(value);
    // Without the screen and list names the new row would fail FilterText and vanish from the
    // grid.
    list.FieldByName("ScreenName").SetAsString(ScreenName());
    list.FieldByName("PickListName").SetAsString(ListName);
    list.Post();
  } catch (const std::exception&) {
    // The row the server refused must not stay in the list to be sent again later.
    try {
      // Cancel drops a row that was never posted; CancelUpdates drops one that was posted locally
      // but is still waiting to be sent. It clears every pending change of the dataset, not just
      // this row.
      if (list.State() == dsInsert || list.State() == dsEdit) list.Cancel();
      if (list.UpdatesPending()) list.CancelUpdates();
    } catch (const std::exception&) {
    }
    MessageBox(kNotSaved, kDorvik, TMsgIcon::Information);
    return;
  }
  FilterPickList();
  // The next Enter now picks the value just added, which Locate makes the current row.
  cmdSelect->SetDefault(true);
  // Comes after FilterPickList, since filtering and sorting can move the current row.
  list.Locate("PicklistName;ScreenName;Value",
              Variant::FromArray({Variant(ListName), Variant(ScreenName()), Variant(value)}), 0);
}

void TfrmPickList::cmdDeleteClick() {
  if (MessageBox(kDeleteQuestion, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  TRelayClientDataSet& list = dm_.cdsPicklist;
  // With no current row there is nothing to delete, even after a Yes.
  if (!list.Active() || list.IsEmpty()) return;
  dm_.Deletions().DeleteCurrentPicklistItem();
  // The marked row leaves the list now, not at the next filtering.
  FilterPickList();
}

void TfrmPickList::cmdSelectClick() {
  std::string value;
  try {
    TRelayClientDataSet& list = dm_.cdsPicklist;
    if (list.Active() && !list.IsEmpty()) value = list.FieldByName("Value").AsString();
  } catch (const std::exception&) {
    value.clear();
  }
  // SelectedValue is overwritten on each attempt. An empty list, a blank value or a read error
  // leaves it empty and the dialog open, so OK is returned only with a real value.
  SelectedValue = value;
  if (!value.empty()) SetModalResult(mrOk);
}

void TfrmPickList::DBGrid1KeyPress(char& key) {
  // Enter in the grid picks the row directly; other keys are left to the grid.
  if (key == '\r') cmdSelectClick();
}

void TfrmPickList::DBGrid1Enter() { cmdSelect->SetDefault(true); }

// Leaving the grid, for instance for the text box, makes Enter add again.
void TfrmPickList::DBGrid1Exit() { cmdAdd->SetDefault(true); }

bool TfrmPickList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid1) {
    if (event->type() == QEvent::FocusIn) DBGrid1Enter();
    if (event->type() == QEvent::FocusOut) DBGrid1Exit();
  }
  // The event is only observed: passing it on lets the grid still handle its own focus change.
  return TPickListWindow::eventFilter(watched, event);
}

}  // namespace dorvik
