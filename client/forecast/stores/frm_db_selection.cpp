/*
 * Runs the dialog over two engine objects: a table that stays open on the store list, and a
 * connection that is pointed at a new store's folder just while its tables are made. Choosing and
 * deleting start from the name selected in the list box, find its row in the table and read Path
 * there. Creating goes from the name checks to the folder, the connection, the five tables and
 * last the list row. The outcome is left in StoreName and StorePath for the caller to read after
 * the dialog closes. Most engine errors are caught here and show up as an empty result or an
 * unchanged list.
 */
#include "client/forecast/stores/frm_db_selection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/db/variant.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;

constexpr char kNameUsed[] =
    "This forecast name is already being used for another forecast\rPlease make sure all new "
    "forecast names are unique";
constexpr char kNoFolder[] =
    "A directory for this new Forecast could not be created\rPlease make sure you have used only "
    "standard characters in the Forecast name";
constexpr char kNothingSelected[] =
    "You have not selected a forecast to work with\rPlease select a forecast from the list";
// DeleteSelectedStore puts the store's name in place of %s by plain text replacement.
constexpr char kDeleteQuestion[] =
    "You have chosen to delete the private forecast - %s\rAre you sure you want to delete this "
    "forecast ?";
constexpr char kListTable[] = "DBNames";
constexpr char kOldTableVersion[] = "2.00";
const QColor kNavy(0x00, 0x00, 0x80);

}  // namespace

// The order counts: FormCreate opens the table through the database name set here and fills the
// list box that SetupControls makes.
TfrmDBSelection::TfrmDBSelection(QWidget* owner, const std::string& list_database) : TForm(owner) {
  SetName("frmDBSelection");
  SetCaption("Forecast Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  DBNewForecast.SetDatabaseName(kIdleDatabaseName);
  tblForecastNames.SetDatabaseName(list_database);
  SetupControls();
  FormCreate();
}

// Covers a dialog destroyed without having been closed. After a normal close the connection
// already has its idle name, and CloseConnection leaves that name alone.
TfrmDBSelection::~TfrmDBSelection() {
  tblForecastNames.Close();
  CloseConnection();
}

void TfrmDBSelection::SetupControls() {
  QWidget* area = ClientArea();
  area->setAutoFillBackground(true);
  QPalette colours = area->palette();
  colours.setColor(QPalette::Window, kNavy);
  colours.setColor(QPalette::WindowText, Qt::white);
  area->setPalette(colours);
  Label1 = NewControl<QLabel>(area, "Label1", "Forecast Name");
  txtDBName = NewControl<QLineEdit>(area, "txtDBName");
  Label1->setBuddy(txtDBName);
  cmdCreateNew = NewControl<TButton>(area, "cmdCreateNew", "Create New");
  cmdCreateNew->OnClick = [this] { cmdCreateNewClick(); };
  Label2 = NewControl<QLabel>(area, "Label2", "Existing Forecasts");
  lstDBNames = NewControl<QListWidget>(area, "lstDBNames");
  Label2->setBuddy(lstDBNames);
  // This handler hangs on a bare Qt signal, and Qt does not support exceptions thrown out of a
  // slot, hence the guard around it.
  connect(lstDBNames, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded([this] { lstDBNamesDblClick(); }); });
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  // The button proposes mrOk by itself; cmdOKClick takes that back with mrNone when nothing is
  // selected.
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetDefault(true);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);
  cmdDelete = NewControl<TButton>(area, "cmdDelete", "Delete");
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };

  auto* name_row = new QHBoxLayout;
  name_row->addWidget(txtDBName, 1);
  name_row->addWidget(cmdCreateNew);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(Label1);
  layout->addLayout(name_row);
  layout->addWidget(Label2);
  layout->addWidget(lstDBNames, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDelete);
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  resize(340, 320);
}

// The steps depend on each other: the list file must exist before its version can be read, and an
// old format is upgraded before the table is opened for the dialog's lifetime.
void TfrmDBSelection::FormCreate() {
  try {
    forecast::EnsureStoreList();
    tblForecastNames.SetTableName(kListTable);
    if (tblForecastNames.GetTableVersion() == kOldTableVersion) {
      // Exclusive use is asked for just around the upgrade and dropped again before Open, so the
      // list isn't held exclusively while the dialog is up.
      tblForecastNames.SetExclusive(true);
      tblForecastNames.UpgradeTable();
      tblForecastNames.SetExclusive(false);
    }
    tblForecastNames.Open();
  } catch (const std::exception&) {
    // Without its list the dialog shows none; creating and choosing then come to nothing.
    tblForecastNames.SetExclusive(false);
  }
  RefreshList();
}

void TfrmDBSelection::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

void TfrmDBSelection::DoClose(TCloseAction& action) {
  CloseConnection();
  TForm::DoClose(action);
}

// Closes first and renames afterwards, so the name changes on a closed connection. Errors stop
// here because the destructor calls this too, and an exception leaving a destructor would end the
// program.
void TfrmDBSelection::CloseConnection() {
  try {
    DBNewForecast.Close();
    if (DBNewForecast.DatabaseName() != kIdleDatabaseName) {
      DBNewForecast.SetDatabaseName(kIdleDatabaseName);
    }
  } catch (const std::exception&) {
  }
}

// Rebuilds the list box from the table and selects the earlier name again if it is still there.
// The walk moves the table's cursor to the end, so code that needs a certain row must call
// LocateStore afterwards.
void TfrmDBSelection::RefreshList() {
  // Must be read before clear(), which drops the items and the selection with them.
  const std::string selected = SelectedName();
  lstDBNames->clear();
  if (!tblForecastNames.Active()) return;
  // An error midway keeps the names read so far in the list box.
  try {
    tblForecastNames.Refresh();
    for (tblForecastNames.First(); !tblForecastNames.Eof(); tblForecastNames.Next()) {
      lstDBNames->addItem(
          QString::fromStdString(tblForecastNames.FieldByName("DBName").AsString()));
    }
  } catch (const std::exception&) {
  }
  for (int row = 0; row < lstDBNames->count(); ++row) {
    if (lstDBNames->item(row)->text().toStdString() == selected) {
      lstDBNames->setCurrentRow(row);
      break;
    }
  }
}

std::vector<std::string> TfrmDBSelection::ListedNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < lstDBNames->count(); ++row) {
    names.push_back(lstDBNames->item(row)->text().toStdString());
  }
  return names;
}

std::string TfrmDBSelection::SelectedName() const {
  QListWidgetItem* item = lstDBNames->currentItem();
  // In Qt the current item may be unselected, as when the selection was cleared but the focus
  // stayed; such an item doesn't count as chosen.
  if (item == nullptr || !item->isSelected()) return {};
  return item->text().toStdString();
}

// Walks the table itself rather than the list box, so the answer comes from the stored rows. It
// leaves the cursor on the match or at the end.
bool TfrmDBSelection::NameListed(const std::string& name) {
  if (!tblForecastNames.Active()) return false;
  lstDBNames->setEnabled(false);
  // The destructor switches the list box on again on each way out: match, no match or exception.
  struct Enable {
    QListWidget* list;
    ~Enable() { list->setEnabled(true); }
  } enable{lstDBNames};
  for (tblForecastNames.First(); !tblForecastNames.Eof(); tblForecastNames.Next()) {
    if (tblForecastNames.FieldByName("DBName").AsString() == name) return true;
  }
  return false;
}

// Leaves the cursor on the found row; callers then read Path from it or delete it. With a closed
// list it returns false without calling Locate.
bool TfrmDBSelection::LocateStore(const std::string& name) {
  return tblForecastNames.Active() && tblForecastNames.Locate("DBName", Variant(name), 0);
}

// ==== Creating a store ========================================================================

void TfrmDBSelection::cmdCreateNewClick() {
  TCursorGuard busy(TCursor::crHourGlass);
  // On failure the dialog stays open, so the user can correct the name and try again.
  if (CreatePrivateForecast()) SetModalResult(mrOk);
}

// Name checks come first and touch nothing on disk. Then the folder is made, the connection is
// moved onto it and the tables are created. StoreName and StorePath are filled only after the
// tables and the list row are in place, and the return value is read from them.
bool TfrmDBSelection::CreatePrivateForecast() {
  const std::string name = txtDBName->text().toStdString();
  const forecast::TStoreNameFault fault = forecast::CheckStoreName(name);
  if (fault != forecast::TStoreNameFault::kNone) {
    Inform(std::string(forecast::StoreNameFaultMessage(fault)));
    return false;
  }
  if (NameListed(name)) {
    Inform(kNameUsed);
    return false;
  }
  // A name that is no plain folder name would put the store, or later delete a tree, elsewhere.
  if (!forecast::IsStoreFolderName(name)) {
    Inform(kNoFolder);
    return false;
  }
  const std::string folder = forecast::StoreFolder(name);
  // Has to be noted before the folder is made: the cleanup below may remove only a folder that
  // this call created.
  const bool existed = std::filesystem::is_directory(folder);
  try {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
      Inform(kNoFolder);
      return false;
    }
    // The connection is closed before its folder and name change. It takes the store's name
    // because the new tables find their database by that name.
    DBNewForecast.Close();
    DBNewForecast.SetDirectory(folder);
    DBNewForecast.SetDatabaseName(name);
    DBNewForecast.Open();
    if (CreateStoreTables(name, folder)) {
      StoreName = name;
      StorePath = folder;
    } else {
      StoreName.clear();
      StorePath.clear();
    }
  } catch (const std::exception&) {
    StoreName.clear();
    StorePath.clear();
    std::error_code ignored;
    // Only an empty folder goes; one that already holds files is left as it is.
    if (!existed && std::filesystem::is_empty(folder, ignored)) {
      std::filesystem::remove(folder, ignored);
    }
  }
  // Gives the store's name free again after success and after failure, so another connection can
  // take it.
  CloseConnection();
  return !StoreName.empty() && !StorePath.empty();
}

// The && chain stops at the first failure, and the list row comes last. If DateTracker fails,
// PlanInfo and BusinessLost are not tried and the store is not listed.
bool TfrmDBSelection::CreateStoreTables(const std::string& name, const std::string& folder) {
  try {
    return CreateForecastTable(name) && CreatePlanForecastTable(name) &&
           CreateDateTrackerTable(name) && CreatePlanInfoTable(name) &&
           CreateBusinessLostTable(name) && RegisterStore(name, folder);
  } catch (const std::exception&) {
    return false;
  }
}

// This and the next four methods each pass one fixed index into StoreTables(), so they must stay
// in step with its order.
bool TfrmDBSelection::CreateForecastTable(const std::string& database_name) {
  return forecast::CreateStoreTable(database_name, forecast::StoreTables()[0]);
}

bool TfrmDBSelection::CreatePlanForecastTable(const std::string& database_name) {
  return forecast::CreateStoreTable(database_name, forecast::StoreTables()[1]);
}

bool TfrmDBSelection::CreateDateTrackerTable(const std::string& database_name) {
  return forecast::CreateStoreTable(database_name, forecast::StoreTables()[2]);
}

bool TfrmDBSelection::CreatePlanInfoTable(const std::string& database_name) {
  return forecast::CreateStoreTable(database_name, forecast::StoreTables()[3]);
}

bool TfrmDBSelection::CreateBusinessLostTable(const std::string& database_name) {
  return forecast::CreateStoreTable(database_name, forecast::StoreTables()[4]);
}

bool TfrmDBSelection::RegisterStore(const std::string& name, const std::string& folder) {
  try {
    tblForecastNames.Append();
    tblForecastNames.FieldByName("DBName").SetAsString(name);
    tblForecastNames.FieldByName("Path").SetAsString(folder);
    tblForecastNames.Post();
    RefreshList();
    return true;
  } catch (const std::exception&) {
    // Drops the half-entered row, so the table is out of its insert state before the next use.
    if (tblForecastNames.Active()) tblForecastNames.Cancel();
    return false;
  }
}

// ==== Choosing and deleting ===================================================================

void TfrmDBSelection::cmdOKClick() {
  if (SelectedName().empty()) {
    Inform(kNothingSelected);
    // Overrides the button's preset mrOk and so keeps the dialog open.
    SetModalResult(mrNone);
    return;
  }
  TakeSelectedStore();
}

void TfrmDBSelection::lstDBNamesDblClick() {
  if (SelectedName().empty()) {
    Inform(kNothingSelected);
    return;
  }
  TakeSelectedStore();
  // A list box has no modal result of its own as the OK button has, so the close is asked for
  // here.
  SetModalResult(mrOk);
}

void TfrmDBSelection::TakeSelectedStore() {
  StoreName = SelectedName();
  StorePath.clear();
  try {
    if (LocateStore(StoreName)) {
      StorePath = tblForecastNames.FieldByName("Path").AsString();
      return;
    }
  } catch (const std::exception&) {
  }
  // Reached when the row is gone or reading it failed; the results are then emptied together, so a
  // name never stands without its path.
  StoreName.clear();
  StorePath.clear();
}

void TfrmDBSelection::cmdDeleteClick() {
  TCursorGuard busy(TCursor::crHourGlass);
  DeleteSelectedStore();
}

void TfrmDBSelection::DeleteSelectedStore() {
  const std::string name = SelectedName();
  if (name.empty()) {
    Inform(kNothingSelected);
    return;
  }
  std::string question = kDeleteQuestion;
  question.replace(question.find("%s"), 2, name);
  if (MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) return;
  try {
    if (LocateStore(name)) {
      const std::string path = tblForecastNames.FieldByName("Path").AsString();
      if (!path.empty()) {
        // A path the list was made to hold elsewhere (another store's folder, a folder outside
        // the stores) loses only its row.
        if (forecast::IsOwnStoreFolder(path, name)) {
          // The folder goes before the row: if the deletion throws, the row remains and the store
          // can still be selected and deleted again.
          DeleteFolderTree(ExcludeTrailingPathDelimiter(path));
        }
        tblForecastNames.Delete();
      }
    }
  } catch (const std::exception&) {
  }
  // Runs after an error as well, so the list box shows what the table now holds.
  RefreshList();
}

}  // namespace dorvik
