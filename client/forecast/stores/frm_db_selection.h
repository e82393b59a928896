// TfrmDBSelection ("Forecast Selection"): chooses, creates or deletes a private forecast store.
// The list of stores is the table DBNames of Forecast/LocalData/, read through the engine
// database the forecast window points there (its connection "DBLocalForecast"); the list is made
// first when it is missing.
//
// Results: StoreName and StorePath, both empty unless a store was chosen or created. OK (or a
// double-click on a listed store) takes the selected store; "Create New" makes a store and closes
// the dialog with OK when it was made; "Delete" deletes the selected store after a question.
// A store's folder is deleted only when its listed path is that store's own folder under
// Forecast/LocalData/; otherwise only its list row goes.
//
// Closing the dialog gives its own connection a name no store can have, so that the forecast
// window's connection may take the chosen store's name next (engine database names are matched
// without regard to case).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "client/forecast/stores/forecast_stores.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmDBSelection : public TForm {
  Q_OBJECT

 public:
  // `list_database`: the engine database (open or openable, pointing at Forecast/LocalData/)
  // through which the store list is read. Opening the list fails quietly: the list stays empty.
  explicit TfrmDBSelection(QWidget* owner = nullptr,
                           const std::string& list_database = "DBLocalForecast");
  ~TfrmDBSelection() override;

  QLabel* Label1 = nullptr;  // "Forecast Name"
  QLineEdit* txtDBName = nullptr;
  TButton* cmdCreateNew = nullptr;
  QLabel* Label2 = nullptr;  // "Existing Forecasts"
  QListWidget* lstDBNames = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TButton* cmdDelete = nullptr;
  marl::TMarlTable tblForecastNames;
  marl::TMarlDatabase DBNewForecast;

  std::string StoreName;
  std::string StorePath;

  // The database name the dialog's own connection carries while it makes no store.
  static constexpr char kIdleDatabaseName[] = "_DBNewForecast";

  // Upgrades a list of the older format, opens the list and shows it.
  void FormCreate();
  void cmdCreateNewClick();
  void cmdOKClick();
  void lstDBNamesDblClick();
  void cmdDeleteClick();

  // The steps of "Create New": true when the store was made (StoreName and StorePath set).
  bool CreatePrivateForecast();
  // Makes the five tables on the database named `name` (stopping at the first that fails) and
  // lists the store. False when any step failed.
  bool CreateStoreTables(const std::string& name, const std::string& folder);
  bool CreateForecastTable(const std::string& database_name);
  bool CreatePlanForecastTable(const std::string& database_name);
  bool CreateDateTrackerTable(const std::string& database_name);
  bool CreatePlanInfoTable(const std::string& database_name);
  bool CreateBusinessLostTable(const std::string& database_name);
  // Appends the store's row to the list and shows the list again.
  bool RegisterStore(const std::string& name, const std::string& folder);
  // StoreName and StorePath from the selected entry's row (both empty when it has vanished).
  void TakeSelectedStore();
  void DeleteSelectedStore();

  // The listed store names, as the list shows them.
  std::vector<std::string> ListedNames() const;
  // The selected store's name; empty when none is selected.
  std::string SelectedName() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  // Reads the list's rows into lstDBNames.
  void RefreshList();
  // Whether a list row has exactly this DBName (the list's controls are off meanwhile).
  bool NameListed(const std::string& name);
  // Goes to the list row whose DBName is exactly `name`.
  bool LocateStore(const std::string& name);
  void CloseConnection();
};

}  // namespace dorvik
