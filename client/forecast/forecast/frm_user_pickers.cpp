/*
 * Holds four modal pickers: one user, several users, a database to import a plan from, and a
 * region. Each constructor builds the controls and loads its list, and the caller reads the result
 * after the form has closed with mrOk. Where a choice is required, the OK button's handler checks
 * it and sets mrNone to keep the form open. The user and region pickers read through the shared
 * data module's datasets, while the plan picker opens a connection of its own and keeps it until
 * it is destroyed.
 */
#include "client/forecast/forecast/frm_user_pickers.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kNoUsersTable[] = "Cannot connect to the Users table";
constexpr char kNoStoreChosen[] = "You need to choose a database to import from";
// Format puts the store's name in place of %s.
constexpr char kConfirmStore[] =
    "You have choosen the %s database to import this plan data\rPlease confirm if this is correct "
    "Y/N ?";
constexpr char kNoStorePath[] =
    "No location was found for this database\rPlease select another database from the list";
constexpr char kNoRegion[] = "You have not choosen a Region yet";
// A store's name starts with a letter, and the forecast window's connection takes that name: the
// picker's own connection must never clash with it.
constexpr char kChooserDatabase[] = "_DBChoosePlan";

// The list sorts itself as lines are added, so names moved back and forth land in order without
// further work.
QListWidget* SortedList(QWidget* parent, const char* name) {
  auto* list = NewControl<QListWidget>(parent, name);
  list->setSortingEnabled(true);
  return list;
}

// The selected line's text; empty when none is selected.
std::string SelectedText(const QListWidget& list) {
  const QListWidgetItem* item = list.currentItem();
  // In Qt a line can be current without being selected; that counts as no choice here.
  return item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
}

}  // namespace

// Adds the full name of each user to the list. The list is not cleared first, so a caller that
// reloads must do that. If reading fails, the user is told and the names already added stay. The
// dataset is left open, and TfrmGetFromUserList needs it open when OK is pressed.
void LoadUserNames(TdmDbiSoloDorvik& dm, QListWidget& list) {
  try {
    TDataSet& users = dm.cdsUsers;
    // An open dataset is closed first, so that the names are read afresh.
    if (users.Active()) users.Close();
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
      list.addItem(QString::fromStdString(users.FieldByName("FullName").AsString()));
    }
  } catch (const std::exception&) {
    Inform(kNoUsersTable);
  }
}

// ==== TfrmGetFromUserList =====================================================================

TfrmGetFromUserList::TfrmGetFromUserList(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmGetFromUserList");
  SetCaption("Users");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstUsers = SortedList(area, "lstUsers");
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // The button's own mrOk stands only if a user name was found.
  cmdOK->OnClick = [this] {
    if (!cmdOKClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lstUsers, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(260, 300);
  LoadUserNames(dm_, *lstUsers);
}

// Turns the chosen full name into the user name the caller works with. The old result is cleared
// first, so no selection, no match and an error all leave it empty, and false then keeps the form
// open.
bool TfrmGetFromUserList::cmdOKClick() {
  ChosenUserName.clear();
  const std::string full_name = SelectedText(*lstUsers);
  if (!full_name.empty()) {
    try {
      TDataSet& users = dm_.cdsUsers;
      // The dataset is shared with the rest of the client, so it may have been closed since the
      // list was filled.
      if (users.Active() && users.Locate("FullName", Variant(full_name), 0)) {
        ChosenUserName = users.FieldByName("UserName").AsString();
      }
    } catch (const std::exception&) {
      ChosenUserName.clear();
    }
  }
  return !ChosenUserName.empty();
}

void TfrmGetFromUserList::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TfrmSelectUsers =========================================================================

TfrmSelectUsers::TfrmSelectUsers(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSelectUsers");
  SetCaption("User Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstUserList = SortedList(area, "lstUserList");
  lstSelectedUsers = SortedList(area, "lstSelectedUsers");
  cmdAdd = NewControl<TButton>(area, "cmdAdd", "Add >");
  cmdAdd->OnClick = [this] { cmdAddClick(); };
  cmdRemove = NewControl<TButton>(area, "cmdRemove", "< Remove");
  cmdRemove->OnClick = [this] { cmdRemoveClick(); };
  cmdAddAll = NewControl<TButton>(area, "cmdAddAll", "Add All >>");
  cmdAddAll->OnClick = [this] { cmdAddAllClick(); };
  cmdRemoveAll = NewControl<TButton>(area, "cmdRemoveAll", "<< Remove All");
  cmdRemoveAll->OnClick = [this] { cmdRemoveAllClick(); };
  // Double-clicking a line does the same as the button that moves it.
  connect(lstUserList, &QListWidget::itemDoubleClicked, this, [this] { cmdAddClick(); });
  connect(lstSelectedUsers, &QListWidget::itemDoubleClicked, this, [this] { cmdRemoveClick(); });
  // No check is attached to this button: the form closes with mrOk even if nobody was selected, so
  // the caller must be ready for an empty list.
  cmdOK = NewDialogButton(area, "cmdOK", "Ok", mrOk);
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  for (TButton* button : {cmdAdd, cmdRemove, cmdAddAll, cmdRemoveAll}) moves->addWidget(button);
  moves->addStretch(1);
  auto* lists = new QGridLayout;
  lists->addWidget(NewControl<QLabel>(area, "lblUserList", "User List"), 0, 0);
  lists->addWidget(NewControl<QLabel>(area, "lblSelectedUsers", "Selected Users"), 0, 2);
  lists->addWidget(lstUserList, 1, 0);
  lists->addLayout(moves, 1, 1);
  lists->addWidget(lstSelectedUsers, 1, 2);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(lists, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(460, 320);
  LoadUserNames(dm_, *lstUserList);
}

namespace {

// Moves the selected line of `from` to `to` unless `to` already holds that exact text.
void MoveSelected(QListWidget& from, QListWidget& to) {
  QListWidgetItem* item = from.currentItem();
  if (item == nullptr || !item->isSelected() || item->text().isEmpty()) return;
  // A name the other list already has is not added twice; the line then simply stays where it is.
  if (!to.findItems(item->text(), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) return;
  to.addItem(item->text());
  // takeItem hands the line over to the caller, so it must be deleted here. The text is copied to
  // the other list before that, while the item still exists.
  delete from.takeItem(from.row(item));
}

}  // namespace

void TfrmSelectUsers::cmdAddClick() { MoveSelected(*lstUserList, *lstSelectedUsers); }

void TfrmSelectUsers::cmdRemoveClick() { MoveSelected(*lstSelectedUsers, *lstUserList); }

void TfrmSelectUsers::cmdAddAllClick() {
  lstSelectedUsers->clear();
  for (int i = 0; i < lstUserList->count(); ++i)
    lstSelectedUsers->addItem(lstUserList->item(i)->text());
  lstUserList->clear();
}

// The user list is read again from the table instead of being refilled from the selection, so it
// returns to the full set of users whatever was moved before.
void TfrmSelectUsers::cmdRemoveAllClick() {
  lstSelectedUsers->clear();
  lstUserList->clear();
  LoadUserNames(dm_, *lstUserList);
}

// These are the full names as displayed, in the list's sorted order, and not the login names that
// TfrmGetFromUserList returns.
std::vector<std::string> TfrmSelectUsers::SelectedUsers() const {
  std::vector<std::string> names;
  for (int i = 0; i < lstSelectedUsers->count(); ++i) {
    names.push_back(lstSelectedUsers->item(i)->text().toStdString());
  }
  return names;
}

void TfrmSelectUsers::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TdlgChoosePlanToImport ==================================================================

TdlgChoosePlanToImport::TdlgChoosePlanToImport(QWidget* owner) : TForm(owner) {
  SetName("dlgChoosePlanToImport");
  SetCaption("Plan Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblInfo = NewControl<QLabel>(area, "lblInfo", "Choose which database you want to import from");
  lstDBNames = NewControl<QListWidget>(area, "lstDBNames");
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdOK->OnClick = [this] {
    if (!cmdOKClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblInfo);
  layout->addWidget(lstDBNames, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 280);

  // The picker's connection is set up under its own name and pointed at the local data folder
  // while closed. No error is caught in this part: if the folder or the table cannot be opened,
  // the exception leaves the constructor and reaches whoever creates the dialog.
  DBChoosePlan.SetHandleShared(true);
  DBChoosePlan.SetSessionName("Default");
  DBChoosePlan.SetDatabaseName(kChooserDatabase);
  DBChoosePlan.Close();
  DBChoosePlan.SetDirectory(GetForecastLocalDataFolder());
  DBChoosePlan.Open();
  // The table finds its connection by database name, so the connection has to carry that name and
  // be open before the table is opened.
  tblDBNames.SetDatabaseName(kChooserDatabase);
  tblDBNames.SetTableName("DBNames");
  // The table stays open after the list is filled, because cmdOKClick looks up the path in it.
  tblDBNames.Open();
  for (tblDBNames.First(); !tblDBNames.Eof(); tblDBNames.Next()) {
    lstDBNames->addItem(QString::fromStdString(tblDBNames.FieldByName("DBName").AsString()));
  }
}

TdlgChoosePlanToImport::~TdlgChoosePlanToImport() {
  // The table is closed before the connection it reads through.
  tblDBNames.Close();
  DBChoosePlan.Close();
}

// Accepts a store only when one is selected, its record is found and the user confirms it. Any
// other outcome returns false and the dialog stays open for another try.
bool TdlgChoosePlanToImport::cmdOKClick() {
  const std::string name = SelectedText(*lstDBNames);
  if (name.empty()) {
    Inform(kNoStoreChosen);
    return false;
  }
  // The name is stored before the lookup and the question, and the path before the question. Both
  // can therefore hold a store the user then declined, and they count only once the form has
  // closed with mrOk.
  ChosenDBName = name;
  if (!tblDBNames.Locate("DBName", Variant(name), 0)) {
    // The path of an earlier attempt must not remain beside the new name.
    ChosenPath.clear();
    Inform(kNoStorePath);
    return false;
  }
  ChosenPath = tblDBNames.FieldByName("Path").AsString();
  // Answering no returns false, which leads back to the list. For a store called North the
  // question names "the North database".
  return AskYes(Format(kConfirmStore, name));
}

void TdlgChoosePlanToImport::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TfrmSelectRegion ========================================================================

TfrmSelectRegion::TfrmSelectRegion(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSelectRegion");
  SetCaption("Select Region");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstRegions = NewControl<QListWidget>(area, "lstRegions");
  // A double-click notes the region but sets no modal result, so the dialog stays open until a
  // button closes it.
  connect(lstRegions, &QListWidget::itemDoubleClicked, this, [this] { TakeSelectedRegion(); });
  // Double-clicks that reach the area around the list are watched as well; eventFilter handles
  // them like those on a line.
  area->installEventFilter(this);
  cmdSelect = NewDialogButton(area, "cmdSelect", "Select", mrOk);
  cmdSelect->OnClick = [this] {
    if (!cmdSelectClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lstRegions, 1);
  layout->addLayout(ButtonRow({cmdSelect, cmdCancel}));
  resize(260, 280);
  // Loading comes last, since it fills the list made above.
  LoadRegions();
}

// Reads the regions afresh and forgets any earlier choice. An error is not reported: the list
// keeps the lines read so far, possibly none.
void TfrmSelectRegion::LoadRegions() {
  ChosenRegion.clear();
  lstRegions->clear();
  try {
    TCursorGuard wait(TCursor::crSQLWait);
    TRelayClientDataSet& rows = dm_.cdsLiveQuery;
    // The query dataset is shared, so whatever it held before is closed before the new statement
    // is set.
    rows.Close();
    // Distinct gives each region a single line however many records name it.
    rows.SetSQL("Select Distinct Region From Regions");
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      lstRegions->addItem(QString::fromStdString(rows.FieldByName("Region").AsString()));
    }
  } catch (const std::exception&) {
  }
}

void TfrmSelectRegion::TakeSelectedRegion() {
  const std::string region = SelectedText(*lstRegions);
  // With no line selected the user is told, and ChosenRegion is not touched.
  if (region.empty()) {
    Inform(kNoRegion);
    return;
  }
  ChosenRegion = region;
  // The region is also stored as a Qt property, so that code holding the form just as a QObject
  // can read it by name.
  setProperty("Region", QString::fromStdString(region));
}

// Returns whether a region is held after the selection has been taken; false keeps the dialog
// open.
bool TfrmSelectRegion::cmdSelectClick() {
  TakeSelectedRegion();
  return !ChosenRegion.empty();
}

bool TfrmSelectRegion::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ClientArea() && event->type() == QEvent::MouseButtonDblClick) {
    TakeSelectedRegion();
  }
  // The double-click is passed on to the base form as well, so taking the region does not stop the
  // normal handling.
  return TForm::eventFilter(watched, event);
}

void TfrmSelectRegion::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik
