// TfrmSearchScreen: "Search Engine", one kind of record (a category: a visible table of the table
// definitions) queried by one field with one comparison through the data module's cdsLiveQuery;
// a row found is handed to the main window, which opens its module.
//
// The result is read after the modal showing from the Qt properties the main window reads
// (frm_start_screen.h): "GotoRecord", "Category" and the chosen row's keys under their field
// names. The search field is taken only from the category's fields, the comparison only from the
// seven, and "TotalEmployees" only with a number; anything else is a search that cannot run.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The comparisons of "List Of Filter Options", in list order.
extern const char* const kSearchComparisons[7];

// One search: the category's table ("Products" for "Price List"), field, comparison and text.
struct TSearchRequest {
  std::string table;
  std::string field;
  std::string comparison;
  std::string text;
  // The fields of the category the field must be one of ("*" is always allowed).
  std::vector<std::string> fields;
  bool personal_mode = true;
  std::string user_name;
};

// Whether the request reads the whole table (the text or the field is "*"; not for the number
// of employees of accounts, which is always a comparison).
bool IsWholeTableSearch(const TSearchRequest& request);

// The SELECT of the search, with the user's restriction outside personal mode and the deleted
// rows left out of a whole table. Raises Exception for an empty table, a field that is not one
// of the category's, a comparison that is not one of the seven, or "TotalEmployees" of accounts
// with a text that is no whole number.
std::string BuildSearchEngineSql(const TSearchRequest& request);

// The base text restricted to the user's regions (accounts and the records tied to them) or
// own diary; other tables unchanged. `added` tells whether a condition was added.
std::string AddSearchUserRestriction(const std::string& base, const std::string& table,
                                     const std::string& user_name, bool whole_table, bool& added);

class TfrmSearchScreen : public TForm {
  Q_OBJECT

 public:
  // Starts the grids empty and lists the categories. Requires: dmDbiSoloDorvik() exists and
  // outlives the window.
  explicit TfrmSearchScreen(QWidget* owner = nullptr);
  ~TfrmSearchScreen() override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsCreateSearch = nullptr;  // "Create Search"
  QWidget* tsViewResults = nullptr;   // "View Results"
  QComboBox* cboTableNames = nullptr;
  QComboBox* cboFieldNames = nullptr;
  QComboBox* cboFilters = nullptr;
  QLineEdit* txtFilterText = nullptr;
  TButton* cmdExecute = nullptr;
  QCheckBox* chkRemoveDuplicates = nullptr;  // "Remove Duplicate Fields From List"
  TDBGrid* DbGrdQueryDetail = nullptr;
  TDBGrid* DbGrdQueryResults = nullptr;
  TButton* cmdGotoRecord = nullptr;  // "Go To Record"
  TButton* cmdCancel = nullptr;      // "Cancel"

  // The result the main window reads (also as Qt properties once the window closes).
  bool GotoRecord = false;

  // The visible tables of the table definitions into cboTableNames.
  void ListSearchCategories();
  // The table behind the chosen category ("Price List" reads "Products"); empty for none.
  std::string ChosenTable() const;
  // cboFieldNames refilled: "*" and the category's fields (without the change stamps while the
  // box is ticked).
  void FillFieldNames();
  // The fields of a table: the data module's dataset named by its table definition, or the
  // table's own columns when that dataset has no fields yet.
  std::vector<std::string> FieldsOf(const std::string& table);
  // Runs the search; "Can not run this filter..." when it could not run (not after the count
  // question was declined). True when rows were read.
  bool cmdExecuteClick();
  // The chosen row's keys into the result; the window closes unless the category needs a key
  // and the row has none.
  void cmdGotoRecordClick();
  // Sorts cdsLiveQuery by the column's field, ascending and descending in turn.
  void GridTitleClick(TDBGrid& grid, TColumn& column);
  // Key columns of both grids hidden.
  void HideKeyColumns();

 protected:
  void DoClose(TCloseAction& action) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUpControls();
  void SetResult(const char* name, const std::string& value);
  // The search's SQL on cdsLiveQuery; false when the user declined the count question.
  bool RunSearch(const TSearchRequest& request);

  TdmDbiSoloDorvik& dm_;
  TDataSource ds_live_query_;
  bool sort_descending_ = false;
};

// TfrmTestQueryForm: "Test Query Form", any SQL text run on cdsLiveQuery (the test options menu).
class TfrmTestQueryForm : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmTestQueryForm(QWidget* owner = nullptr);
  ~TfrmTestQueryForm() override;

  QLineEdit* txtQueryText = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  TButton* cmdRun = nullptr;    // "Run"
  TButton* cmdClose = nullptr;  // "Close"

  // Runs the edit's text; an error goes to the application's error report.
  void cmdRunClick();

 private:
  TdmDbiSoloDorvik& dm_;
  TDataSource ds_live_query_;
};

}  // namespace dorvik
