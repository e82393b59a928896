/*
 * Turns a chosen table, field, comparison and text into a SELECT, shows its rows in two grids and
 * hands the keys of the current row back as Qt properties. Control runs from cmdExecuteClick,
 * which gathers the controls into a TSearchRequest, through RunSearch to BuildSearchEngineSql and
 * AddSearchUserRestriction. The rows come back through the data module's cdsLiveQuery. Both grids,
 * cmdGotoRecordClick and the separate test query window work on that one dataset, so a new
 * statement replaces the rows for all of them. The keys must be copied out before DoClose closes
 * it.
 */
#include "client/accounts/tools/frm_search_screen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <optional>

#include "client/accounts/shared/cde_record_lists.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

// Both the filter list and IsComparison read this array, so an entry added here is offered and
// accepted alike. Its size must match the extern declaration in the header.
const char* const kSearchComparisons[7] = {"Like", "=", "<", ">", "<=", ">=", "<>"};

namespace {

constexpr char kNotDeleted[] = "RecordState <> 'Deleted Record'";
constexpr char kCannotRun[] =
    "Can not run this filter. Please try again\rMake sure you have made a selection from each box";
constexpr int kCountQuestionLimit = 1000;
constexpr char kPriceList[] = "Price List";

// An optional sign and digits only: such a text goes into the statement unquoted.
bool IsWholeNumber(const std::string& text) {
  // Skips one leading sign: "-12" passes, while "-" and "" fail because no digit is left. "1.5"
  // fails on the point and is quoted as text.
  std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start >= text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The match is exact and case-sensitive: "Like" passes, "like" does not.
bool IsComparison(const std::string& text) {
  return std::find_if(std::begin(kSearchComparisons), std::end(kSearchComparisons),
                      [&text](const char* c) { return text == c; }) != std::end(kSearchComparisons);
}

// The change stamps (…OU_D, …U_D) that "Remove Duplicate Fields From List" takes out.

// The join of a category's records to the regions of the user, or nothing for a category that is
// not restricted.
std::optional<std::string> RestrictionOf(const std::string& table, const std::string& user) {
  // Both forms of the restriction end in an open Where clause, so whatever follows must be joined
  // with AND, not with a second Where.
  const std::string regions = " JOIN Regions R On Accounts.Region = R.Region ";
  const std::string region_user = "Where R.Username = " + QuotedStr(user);
  if (table == "Accounts") return regions + region_user;
  if (table == "Contacts" || table == "Projects" || table == "Quotations" || table == "ToDo") {
    // The region is read from Accounts, so records that only carry an AccountNo reach it through
    // an extra join.
    return " JOIN Accounts On " + table + ".AccountNo = Accounts.AccountNo " + regions +
           region_user;
  }
  if (table == "Diary") return " Where Diary.Username = " + QuotedStr(user);
  return std::nullopt;
}

// The keys a category hands over, the first being the one a row must have (none for contacts,
// which always close the window).
struct TCategoryKeys {
  const char* category;
  // Each key is both the column read from the result row and the name of the property it is stored
  // under. The list must not be empty, as cmdGotoRecordClick takes its front.
  std::vector<const char*> keys;
  // When true, a row without the first key keeps the window open. For "Quotations" an empty
  // QuoteNo stops the hand-over, an empty AccountNo does not.
  bool needs_main_key;
};
const std::vector<TCategoryKeys>& CategoryKeys() {
  // Built once, on the first call, and shared by later calls.
  static const std::vector<TCategoryKeys> keys = {
      {"Accounts", {"AccountNo"}, true},
      {"Contacts", {"AccountNo", "ContactNo"}, false},
      {"Diary", {"ReminderID"}, true},
      {"Quotations", {"QuoteNo", "AccountNo"}, true},
      {"Forecast", {"ForecastID"}, true},
      {"Projects", {"ProjectID", "AccountNo", "ProjectName"}, true},
      {kPriceList, {"PartNo"}, true},
      {"ToDo", {"ToDoId"}, true},
      {"Opportunities", {"OpportunityID"}, true},
  };
  return keys;
}

// A column absent from the dataset gives an empty text instead of an error, so callers treat it
// like a key without a value.
std::string FieldText(TDataSet& dataset, const char* field) {
  TField* f = dataset.FindField(field);
  return f != nullptr ? f->AsString() : std::string();
}

}  // namespace

bool IsWholeTableSearch(const TSearchRequest& request) {
  // This test comes first so that a "*" typed for the number of employees goes on to the number
  // check in BuildSearchEngineSql and is refused there.
  if (request.field == "TotalEmployees" && request.table == "Accounts") return false;
  return request.text == "*" || request.field == "*";
}

// Works on the text alone: it cuts the statement behind the table name, inserts the joins and the
// user condition, and hangs the old conditions on with AND. It expects the form
// BuildSearchEngineSql produces, with the table name first occurring after From and the keyword
// spelled "Where".
std::string AddSearchUserRestriction(const std::string& base, const std::string& table,
                                     const std::string& user_name, bool whole_table, bool& added) {
  added = false;
  const std::optional<std::string> restriction = RestrictionOf(table, user_name);
  const std::size_t at = base.find(table);
  if (!restriction || at == std::string::npos) return base;
  // The extra character takes the blank behind the table name along. In a whole-table statement
  // the name ends the text, and substr simply stops there.
  const std::string head = base.substr(0, at + table.size() + 1) + *restriction;
  added = true;
  // A whole-table statement has no conditions of its own yet; the caller appends the one on
  // RecordState.
  if (whole_table) return head;
  const std::size_t where = base.find("Where");
  if (where == std::string::npos) return head;
  // Skips the five letters of "Where", since the restriction has already opened the clause.
  // "Select * from Diary Where X = 5 Order By X" becomes "... Where Diary.Username = 'ann' AND  X
  // = 5 Order By X", so the sort order stays last.
  return head + " AND " + base.substr(where + 5);
}

// Table, field and comparison are put into the statement unquoted, which is why field and
// comparison are checked against their lists first. The text goes in unquoted only when it is a
// whole number.
std::string BuildSearchEngineSql(const TSearchRequest& r) {
  if (r.table.empty() || r.field.empty()) throw Exception("No category or field chosen");
  if (r.field != "*" && std::find(r.fields.begin(), r.fields.end(), r.field) == r.fields.end()) {
    throw Exception("The field " + r.field + " is not a field of " + r.table);
  }
  // A whole-table search uses no comparison, so none has to be chosen for it.
  const bool whole_table = IsWholeTableSearch(r);
  if (!whole_table && !IsComparison(r.comparison)) {
    throw Exception("Not a comparison: " + r.comparison);
  }
  const std::string& t = r.table;
  const std::string& f = r.field;
  const std::string& c = r.comparison;
  std::string sql;
  if (f == "TotalEmployees" && t == "Accounts") {
    if (!IsWholeNumber(r.text)) throw Exception("The number of employees must be a number");
    sql = "Select * from " + t + " Where " + f + " " + c + " " + r.text + " Order By " + f;
  } else if (whole_table) {
    sql = "Select * From " + t;
  } else if (c == "Like") {
    // Matches beginnings regardless of case: "smi" becomes like 'SMI%'. This branch stands before
    // the number test, so "12" under Like is also a quoted prefix, '12%'.
    sql = "Select * From " + t + " Where Upper(" + f + ") like " +
          QuotedStr(AnsiUpperCase(r.text) + "%") + " AND " + kNotDeleted + " Order By " + f;
  } else if (IsWholeNumber(r.text)) {
    sql = "Select * from " + t + " Where " + f + " " + c + " " + r.text + " AND " + kNotDeleted +
          " Order By " + f;
  } else {
    // QuotedStr makes the text a string literal, doubling any quotes inside it.
    sql = "Select * from " + t + " Where " + f + " " + c + " " + QuotedStr(r.text) + " AND " +
          kNotDeleted + " Order By " + f;
  }
  bool restricted = false;
  if (!r.personal_mode)
    sql = AddSearchUserRestriction(sql, t, r.user_name, whole_table, restricted);
  // With a restriction the Where clause is already open, so the condition continues it; otherwise
  // it has to open one itself.
  if (whole_table) sql += std::string(restricted ? " AND " : " WHERE ") + kNotDeleted;
  return sql;
}

// ---- The window --------------------------------------------------------------------------------

TfrmSearchScreen::TfrmSearchScreen(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSearchScreen");
  SetCaption("Search Engine");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 1084);
  // Set at the start so that a window closed by Cancel still reports that no record was chosen.
  setProperty("GotoRecord", false);
  ds_live_query_.SetDataSet(&dm_.cdsLiveQuery);
  // The controls must exist before the dataset is opened for the grids and before the categories
  // are listed.
  SetUpControls();
  try {
    dm_.cdsLiveQuery.Close();
    // The condition is never true, so the statement brings columns but no rows, and rows of an
    // earlier search do not show.
    dm_.cdsLiveQuery.SetSQL("Select * from Accounts Where 1 = 2");
    dm_.cdsLiveQuery.Open();
  } catch (const std::exception&) {
    // Without a connection the grids stay empty; the categories still show.
  }
  ListSearchCategories();
}

TfrmSearchScreen::~TfrmSearchScreen() {
  // The grids are child widgets, deleted by the base class only after the member ds_live_query_ is
  // gone. They must let go of it here.
  DbGrdQueryDetail->SetDataSource(nullptr);
  DbGrdQueryResults->SetDataSource(nullptr);
}

void TfrmSearchScreen::SetUpControls() {
  QWidget* area = ClientArea();
  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  tsCreateSearch = NewControl<QWidget>(PageControl1, "tsCreateSearch");
  tsViewResults = NewControl<QWidget>(PageControl1, "tsViewResults");
  PageControl1->addTab(tsCreateSearch, QStringLiteral("Create Search"));
  PageControl1->addTab(tsViewResults, QStringLiteral("View Results"));
  auto* outer = new QVBoxLayout(area);
  outer->addWidget(PageControl1);

  auto* create = new QVBoxLayout(tsCreateSearch);
  create->addWidget(NewControl<QLabel>(
      tsCreateSearch, "lblIntro",
      QStringLiteral("Select A Table And A Field From That Table To Make A Custom View Of The Data "
                     "You Require")));
  cboTableNames = NewControl<QComboBox>(tsCreateSearch, "cboTableNames");
  cboFieldNames = NewControl<QComboBox>(tsCreateSearch, "cboFieldNames");
  cboFilters = NewControl<QComboBox>(tsCreateSearch, "cboFilters");
  for (const char* comparison : kSearchComparisons) {
    cboFilters->addItem(QString::fromUtf8(comparison));
  }
  // Qt selects the first item added to an empty combo box; this undoes it so that the user has to
  // choose a comparison.
  cboFilters->setCurrentIndex(-1);
  txtFilterText = NewControl<QLineEdit>(tsCreateSearch, "txtFilterText");
  cmdExecute = NewControl<TButton>(tsCreateSearch, "cmdExecute", "");
  cmdExecute->setToolTip(QStringLiteral("Execute query"));
  std::optional<std::string> icon;
  if (std::optional<std::string> icons = FindFileIgnoringCase(ProgramFolder(), "Icons")) {
    icon = FindFileIgnoringCase(*icons + "/", "SmallFind.bmp");
  }
  // Without the bitmap in the program's Icons folder the theme's search icon is used.
  cmdExecute->setIcon(icon ? QIcon(QString::fromStdString(*icon)) : ThemeIcon("edit-find"));
  chkRemoveDuplicates = NewControl<QCheckBox>(tsCreateSearch, "chkRemoveDuplicates",
                                              QStringLiteral("Remove Duplicate Fields From List"));
  chkRemoveDuplicates->setChecked(true);
  auto label = [this](const char* name, const char* caption, QWidget* buddy) {
    auto* l = NewControl<QLabel>(tsCreateSearch, name, QString::fromUtf8(caption));
    l->setBuddy(buddy);
    return l;
  };
  auto* row = new QHBoxLayout;
  row->addLayout(
      LabelledRows({{label("lblCategory", "Select A Category", cboTableNames), cboTableNames},
                    {label("lblField", "Select The Required Field", cboFieldNames), cboFieldNames},
                    {label("lblFilters", "List Of Filter Options", cboFilters), cboFilters},
                    {label("lblFilterText", "Filter Text", txtFilterText), txtFilterText}}));
  row->addWidget(cmdExecute);
  create->addLayout(row);
  create->addWidget(chkRemoveDuplicates);
  create->addWidget(NewControl<QLabel>(tsCreateSearch, "lblResults", QStringLiteral("Results")));
  DbGrdQueryDetail = NewControl<TDBGrid>(tsCreateSearch, "DbGrdQueryDetail");
  create->addWidget(DbGrdQueryDetail);
  cmdGotoRecord = NewControl<TButton>(tsCreateSearch, "cmdGotoRecord", "Go To Record");
  cmdCancel = NewControl<TButton>(tsCreateSearch, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  create->addLayout(ButtonRow({cmdGotoRecord, cmdCancel}));

  auto* results = new QVBoxLayout(tsViewResults);
  DbGrdQueryResults = NewControl<TDBGrid>(tsViewResults, "DbGrdQueryResults");
  results->addWidget(DbGrdQueryResults);
  for (TDBGrid* grid : {DbGrdQueryDetail, DbGrdQueryResults}) {
    grid->SetReadOnly(true);
    grid->SetDataSource(&ds_live_query_);
    // The grid pointer is captured by value, because the loop variable is gone by the time a title
    // is clicked.
    grid->OnTitleClick = [this, grid](TColumn& column) { GridTitleClick(*grid, column); };
    grid->OnDblClick = [this] { cmdGotoRecordClick(); };
  }
  resize(640, 520);

  connect(cboTableNames, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded([this] { FillFieldNames(); }); });
  // The list is read again each time it drops down, as the dataset's fields may have grown.
  cboFieldNames->installEventFilter(this);
  txtFilterText->installEventFilter(this);
  cmdExecute->OnClick = [this] { cmdExecuteClick(); };
  cmdGotoRecord->OnClick = [this] { cmdGotoRecordClick(); };
}

bool TfrmSearchScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboFieldNames && event->type() == QEvent::MouseButtonPress) {
    const QString chosen = cboFieldNames->currentText();
    RunGuarded([this] { FillFieldNames(); });
    // The refill clears the choice, so it is restored by its text. If the field is no longer
    // listed, findText gives -1 and nothing is selected.
    cboFieldNames->setCurrentIndex(cboFieldNames->findText(chosen));
  }
  if (watched == txtFilterText && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      RunGuarded([this] { cmdExecuteClick(); });
      // Consumes the key press, so that Enter runs the search and is not handled further by the
      // edit or the dialog.
      return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

void TfrmSearchScreen::ListSearchCategories() {
  cboTableNames->clear();
  try {
    TRelayClientDataSet& defs = dm_.cdsTableDefs;
    if (!defs.Active()) defs.Open();
    // The first item added becomes current and triggers FillFieldNames, whose FieldsOf moves this
    // same cursor. It stops on the first row with that table name, from where Next goes on.
    for (defs.First(); !defs.Eof(); defs.Next()) {
      if (FieldText(defs, "TableType") != "Visible") continue;
      const std::string table = FieldText(defs, "RealTableName");
      if (table == "ActivityLog" || table == "Documents") continue;
      // ChosenTable maps the shown name back, so both places must use kPriceList.
      cboTableNames->addItem(QString::fromStdString(table == "Products" ? kPriceList : table));
    }
  } catch (const std::exception&) {
    MessageBox("Cannot open the TableDefs table", kDorvik, TMsgIcon::Information);
  }
  // Leaves no category chosen; the change signal then empties the field list as well.
  cboTableNames->setCurrentIndex(-1);
}

std::string TfrmSearchScreen::ChosenTable() const {
  const std::string category = cboTableNames->currentText().toStdString();
  return category == kPriceList ? "Products" : category;
}

// Searches cdsTableDefs from its first row and leaves the shared cursor on the row found, or at
// the end.
std::vector<std::string> TfrmSearchScreen::FieldsOf(const std::string& table) {
  std::vector<std::string> names;
  TRelayClientDataSet& defs = dm_.cdsTableDefs;
  if (!defs.Active()) defs.Open();
  TRelayClientDataSet* dataset = nullptr;
  for (defs.First(); !defs.Eof(); defs.Next()) {
    if (FieldText(defs, "RealTableName") == table) {
      dataset = dm_.FindRemoteDataSet(FieldText(defs, "CdsName"));
      break;
    }
  }
  if (dataset != nullptr) {
    for (const TField* field : dataset->Fields()) names.push_back(field->FieldName());
  }
  if (names.empty()) {
    // A dataset not opened in this run has no fields yet: the table's own columns stand in.
    TRelayClientDataSet columns;
    columns.EditMode = emReadOnly;
    columns.SetSocket(dm_.cdsLiveQuery.Socket());
    columns.SetSQL("Select * From " + table + " Where 1 = 2");
    columns.Open();
    for (const TField* field : columns.Fields()) names.push_back(field->FieldName());
  }
  return names;
}

void TfrmSearchScreen::FillFieldNames() {
  cboFieldNames->clear();
  const std::string table = ChosenTable();
  if (table.empty()) return;
  cboFieldNames->addItem(QStringLiteral("*"));
  std::vector<std::string> names = FieldsOf(table);
  if (chkRemoveDuplicates->isChecked()) {
    // remove_if only moves the kept names forward; erase then cuts off the rest.
    names.erase(std::remove_if(names.begin(), names.end(), IsChangeStampField), names.end());
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  for (const std::string& name : names) cboFieldNames->addItem(QString::fromStdString(name));
  // Adding items has selected "*"; clearing that keeps a whole-table search from being preset.
  cboFieldNames->setCurrentIndex(-1);
}

// Errors of the server or of BuildSearchEngineSql pass through to cmdExecuteClick, which reports
// them. A false result means only that the user declined.
bool TfrmSearchScreen::RunSearch(const TSearchRequest& request) {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  if (IsWholeTableSearch(request)) {
    // The count is of the whole table, before any restriction of the user.
    query.Close();
    query.SetSQL("Select Count(*) From " + request.table);
    query.Open();
    if (!ConfirmListingAll(query.Fields()[0].AsInteger(), kCountQuestionLimit)) return false;
  }
  const std::string sql = BuildSearchEngineSql(request);
  // Set after the question, so the hourglass covers just the search itself and ends with the
  // scope, also when Open raises.
  TCursorGuard hourglass(TCursor::crHourGlass);
  query.Close();
  query.SetSQL(sql);
  query.Open();
  // Has to follow Open, as it goes through the columns of the new result.
  HideKeyColumns();
  return true;
}

bool TfrmSearchScreen::cmdExecuteClick() {
  TSearchRequest request;
  try {
    request.table = ChosenTable();
    request.field = cboFieldNames->currentText().toStdString();
    request.comparison = cboFilters->currentText().toStdString();
    request.text = txtFilterText->text().toStdString();
    TDateTime date = 0;
    // A text that reads as a date in the local format is rewritten in the server's mask, whatever
    // the field. With the fallback mask it contains dashes, so it is no whole number and gets
    // quoted.
    if (TryStrToDate(request.text, date, DefaultFormatSettings())) {
      const std::string mask = dm_.SQLDateMask.empty() ? "yyyy-mm-dd" : dm_.SQLDateMask;
      request.text = FormatDateTime(mask, date);
    }
    request.personal_mode = dm_.PersonalMode;
    request.user_name = dm_.CurrentUserName;
    // Read afresh for each search, as BuildSearchEngineSql accepts only a field from this list or
    // "*".
    if (!request.table.empty()) request.fields = FieldsOf(request.table);
    if (!RunSearch(request)) return false;
    return true;
  } catch (const std::exception&) {
    MessageBox(kCannotRun, kDorvik, TMsgIcon::Information);
    return false;
  }
}

void TfrmSearchScreen::SetResult(const char* name, const std::string& value) {
  setProperty(name, QString::fromStdString(value));
}

void TfrmSearchScreen::cmdGotoRecordClick() {
  const std::string category = cboTableNames->currentText().toStdString();
  setProperty("Category", QString::fromStdString(category));
  const auto& all = CategoryKeys();
  const auto found = std::find_if(all.begin(), all.end(), [&category](const TCategoryKeys& k) {
    return category == k.category;
  });
  if (found != all.end()) {
    TRelayClientDataSet& rows = dm_.cdsLiveQuery;
    const bool has_row = rows.Active() && !rows.IsEmpty();
    // Without a row the keys are overwritten with empty texts, so none from an earlier attempt
    // remain.
    for (const char* key : found->keys) SetResult(key, has_row ? FieldText(rows, key) : "");
    const std::string main_key = has_row ? FieldText(rows, found->keys.front()) : "";
    // The window stays open here, and GotoRecord remains false although the category and keys are
    // already set.
    if (found->needs_main_key && main_key.empty()) return;
  }
  GotoRecord = true;
  setProperty("GotoRecord", true);
  SetModalResult(mrOk);
  // A modal showing ends through the modal result; a window shown otherwise has to be closed
  // explicitly.
  if (!IsShownModal()) Close();
}

void TfrmSearchScreen::GridTitleClick(TDBGrid& grid, TColumn& column) {
  if (column.Title.empty() && column.FieldName.empty()) return;
  SortGridColumn(grid, column, sort_descending_);
  // One flag serves both grids and every column: the first click sorts ascending, and the next
  // sorts descending even on another column.
  sort_descending_ = !sort_descending_;
}

void TfrmSearchScreen::HideKeyColumns() {
  static const char* const kHidden[] = {"AccountNo", "_Date", "IPLocation", "QuoteNo", "ContactNo"};
  for (TDBGrid* grid : {DbGrdQueryDetail, DbGrdQueryResults}) {
    TDBGridColumns& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
      TColumn& column = columns[i];
      bool hide = UpperCase(column.FieldName).find("ID") != std::string::npos;
      for (const char* part : kHidden)
        hide = hide || column.FieldName.find(part) != std::string::npos;
      // The change stamps are the program's bookkeeping: no user sets or reads them.
      if (hide || IsChangeStampField(column.FieldName)) column.Visible = false;
    }
    grid->viewport()->update();
  }
}

void TfrmSearchScreen::DoClose(TCloseAction& action) {
  // The account and contact lists keep their filters: without them soft-deleted rows would show.
  try {
    // A failure to close the query is swallowed, so it cannot keep the window from closing.
    if (dm_.cdsLiveQuery.Active()) dm_.cdsLiveQuery.Close();
  } catch (const std::exception&) {
  }
  TForm::DoClose(action);
}

// ---- Test query window
// ---------------------------------------------------------------------------

TfrmTestQueryForm::TfrmTestQueryForm(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmTestQueryForm");
  SetCaption("Test Query Form");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  ds_live_query_.SetDataSet(&dm_.cdsLiveQuery);
  QWidget* area = ClientArea();
  txtQueryText = NewControl<QLineEdit>(area, "txtQueryText");
  // The preset condition is never true, so running it unchanged shows the columns of Contacts
  // without rows.
  txtQueryText->setText(QStringLiteral("Select * from Contacts Where 1 <> 1"));
  DBGrid1 = NewControl<TDBGrid>(area, "DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetDataSource(&ds_live_query_);
  cmdRun = NewControl<TButton>(area, "cmdRun", "Run");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(txtQueryText);
  layout->addWidget(DBGrid1);
  layout->addLayout(ButtonRow({cmdRun, cmdClose}));
  resize(600, 400);
  cmdRun->OnClick = [this] { cmdRunClick(); };
}

// As in the search window, the grid outlives the member data source and must be detached first.
TfrmTestQueryForm::~TfrmTestQueryForm() { DBGrid1->SetDataSource(nullptr); }

void TfrmTestQueryForm::cmdRunClick() {
  try {
    // Declared inside the try block, so the guard is already released when the handler reports the
    // error.
    TCursorGuard hourglass(TCursor::crHourGlass);
    dm_.cdsLiveQuery.Close();
    dm_.cdsLiveQuery.SetSQL(txtQueryText->text().toStdString());
    dm_.cdsLiveQuery.Open();
  } catch (const std::exception& error) {
    Application().HandleException(error);
  }
}

}  // namespace dorvik
