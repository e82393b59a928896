// The account window's "Install Base" tab: what the current account bought, one row per product
// line of the data module's cdsInstallBase, with its price breakdown, the filters by product group
// and type, the product picker and the record operations while the tab is shown.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <optional>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/accounts/accounts/install_base_filter.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Keeps the grid, filter boxes and price boxes of one tab in step with the single dataset
// cdsInstallBase. Showing the tab reopens the rows for the current account; picking a group or
// type reopens them through a filter statement and unticks the view-all box. Enter in a price box
// reaches the window through an event filter, and the computed prices go into the row's fields,
// which must be in edit or insert state. Saving computes once more before posting, and each record
// operation ends by showing the dataset's state.
constexpr char kLayoutName[] = "InstallBase";
constexpr char kOpenFailed[] = "An error occured while trying to open the Install Base table";
constexpr char kNoAccount[] =
    "You do not have an Account open at the moment\rPlease select an Account before inserting "
    "into the Install Base";
constexpr char kNoUnitPrice[] =
    "Warning - No unit price exists for this item.\rThe unit cost will be entered as a zero "
    "value item";
constexpr char kPriceFailed[] =
    "An error occurred trying to work out the Net Sales Price\rPlease check the numbers in the "
    "Value boxes";
// The window takes this height while the tab is shown and goes back to kWindowHeight when it is
// left.
constexpr int kTabHeight = 475;
constexpr int kWindowHeight = 228;

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Insert counts as editing too: in both states the row's fields can be written.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// Sends Enter in the tab's price boxes to the window's key handlers.
class TInstallBaseKeys : public QObject {
 public:
  // The window is the parent and therefore deletes this object. The order of the boxes matters,
  // because eventFilter tells them apart by position: 0 quantity, 1 percent, 2 other costs, 3
  // override price.
  explicit TInstallBaseKeys(TfrmAccounts& window) : QObject(&window), window_(window) {
    for (QWidget* box :
         {static_cast<QWidget*>(window.txtQty), static_cast<QWidget*>(window.txtPercent),
          static_cast<QWidget*>(window.txtOtherCosts),
          static_cast<QWidget*>(window.txtOverrideNetPrice)}) {
      boxes_.push_back(box);
      box->installEventFilter(this);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    // An object that is not in the list gives the list's size, which the next test lets pass
    // untouched.
    const int at =
        static_cast<int>(std::find(boxes_.begin(), boxes_.end(), watched) - boxes_.begin());
    if (at >= static_cast<int>(boxes_.size())) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);
    const bool enter = key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter;
    // The handlers only tell Enter from other keys, so a blank stands in for every other key.
    char key = enter ? '\r' : ' ';
    if (at == 3) {
      // Every key in the override box counts; only Enter is kept from the box.
      RunGuarded([this, &key] { window_.txtOverrideNetPriceKeyPress(key); });
      // Other keys still reach the box and are typed, after the handler has had the chance to put
      // the row into edit mode.
      return enter;
    }
    if (!enter) return false;
    RunGuarded([this, at, &key] {
      if (at == 0) window_.txtQtyKeyPress(key);
      if (at == 1) window_.txtPercentKeyPress(key);
      if (at == 2) window_.txtOtherCostsKeyPress(key);
    });
    // Enter is used up here and does not travel on to the box.
    return true;
  }

 private:
  TfrmAccounts& window_;
  std::vector<QObject*> boxes_;
};

}  // namespace

void TfrmAccounts::ConnectInstallBase() {
  // No pointer is kept, since the window owns the object as its parent.
  new TInstallBaseKeys(*this);
  cmdGetPart->OnClick = [this] { cmdGetPartClick(); };
  connect(cmdPODate, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdPODateClick(); }); });
  // Qt emits "clicked", and "activated" for the two lists below, only on user action. Code that
  // ticks the box or resets the lists therefore does not set off another query.
  connect(chkViewAll, &QCheckBox::clicked, this,
          [this] { RunGuarded([this] { chkViewAllClick(); }); });
  connect(dbLckGroups, &QComboBox::activated, this,
          [this] { RunGuarded([this] { dbLckGroupsClick(); }); });
  connect(cboProductTypes, &QComboBox::activated, this,
          [this] { RunGuarded([this] { cboProductTypesChange(); }); });
  dbGrdInstallBase->OnTitleClick = [this](TColumn& column) { dbGrdInstallBaseTitleClick(column); };
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    QWidget* tab = PageControl1->currentWidget();
    // The signal names only the new tab, so the flag remembers whether this one was showing
    // before. Moving between two other tabs calls neither handler.
    QWidget* left = install_base_tab_shown_ ? tsInstallBase : nullptr;
    // Updated before the handlers run, so that one that fails does not leave the flag wrong.
    install_base_tab_shown_ = tab == tsInstallBase && tab != nullptr;
    RunGuarded([this, tab, left] {
      if (left != nullptr && tab != tsInstallBase) tsInstallBaseHide();
      if (tab != nullptr && tab == tsInstallBase) tsInstallBaseShow();
    });
  });
  dbLckGroups->setEditable(false);
}

// ---- Set-up -------------------------------------------------------------------------------------

bool TfrmAccounts::InstallBaseVisible() {
  try {
    // A table object of its own, so looking up the row does not move the cursor of the data
    // module's DisplayDefs table.
    marl::TMarlTable defs;
    defs.SetTableName(GetMarlFolder() + "DisplayDefs");
    defs.SetReadOnly(true);
    defs.Open();
    // Without a row for the module the tab is shown, as it is when the table cannot be read; only
    // an explicit false hides it.
    if (!defs.Locate("ModuleName", Variant("Install Base"), 0)) return true;
    return defs.FieldByName("ModuleVisible").AsBoolean();
  } catch (const std::exception&) {
    return true;
  }
}

void TfrmAccounts::SetUpInstallBaseTab() {
  if (!InstallBaseVisible()) {
    const int index = PageControl1->indexOf(tsInstallBase);
    if (index >= 0) PageControl1->removeTab(index);
    tsInstallBase->hide();
    // A hidden tab needs neither layout nor filters, so neither is loaded.
    return;
  }
  // A layout that cannot be read leaves the grid's own columns; the filters are set up still.
  try {
    LoadInstallBaseGridLayout();
  } catch (const std::exception&) {
  }
  try {
    SetUpInstallBaseFilters();
  } catch (const std::exception&) {
  }
}

void TfrmAccounts::SetUpInstallBaseFilters() {
  TRelayClientDataSet& groups = dm_.cdsProductGroups;
  if (!groups.Active()) groups.Open();
  dbLckGroups->clear();
  // The blank first entry stands for no group; index 0 therefore means unfiltered wherever the
  // lists are reset.
  dbLckGroups->addItem(QString());
  // The groups dataset is shared through the data module, so its position is put back after the
  // loop.
  TBookmark kept = groups.GetBookmark();
  for (groups.First(); !groups.Eof(); groups.Next()) {
    dbLckGroups->addItem(QString::fromStdString(groups.FieldByName("GroupName").AsString()));
  }
  groups.GotoBookmark(kept);
  dbLckGroups->setCurrentIndex(0);
  // The groups are rebuilt on each call, the types are queried only while their list is empty.
  if (cboProductTypes->count() == 0) LoadProductTypes();
}

void TfrmAccounts::LoadProductTypes() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  // The query object is shared, so what it last held is closed before the new statement is set.
  query.Close();
  query.SetSQL("Select Distinct ProductType from Products");
  query.Open();
  // Entries are appended without clearing, so the list has to be empty on entry; the caller checks
  // that.
  cboProductTypes->addItem(QString());
  for (query.First(); !query.Eof(); query.Next()) {
    cboProductTypes->addItem(QString::fromStdString(query.Fields()[0].AsString()));
  }
  cboProductTypes->setCurrentIndex(0);
}

void TfrmAccounts::LoadInstallBaseGridLayout() {
  if (std::filesystem::exists(GetDBGridsFolder() + kLayoutName + ".grd")) {
    LoadNamedGridLayout(*dbGrdInstallBase, kLayoutName);
  }
}

void TfrmAccounts::SaveInstallBaseGridLayout() {
  // A removed tab never had its layout loaded, so saving it would overwrite the stored layout with
  // the grid's own columns.
  if (PageControl1->indexOf(tsInstallBase) < 0) return;
  // Does nothing when the folder exists already.
  std::filesystem::create_directories(GetDBGridsFolder());
  SaveNamedGridLayout(*dbGrdInstallBase, kLayoutName);
}

// ---- Showing, refreshing, filters ---------------------------------------------------------------

void TfrmAccounts::RefreshInstallBase() {
  try {
    TCursorGuard hourglass(TCursor::crHourGlass);
    TRelayClientDataSet& rows = dm_.cdsInstallBase;
    // Closed first, so that reopening runs the query with the new account number.
    rows.Close();
    rows.Params().ParamByName("sAccountNo").SetAsString(CurrentAccountNo());
    rows.Open();
  } catch (const std::exception&) {
    Inform(kOpenFailed);
  }
  // The full list is back, so both filters return to their blank entry, even after a failed open.
  // An empty list gets -1, because it has no entry 0.
  dbLckGroups->setCurrentIndex(dbLckGroups->count() > 0 ? 0 : -1);
  cboProductTypes->setCurrentIndex(cboProductTypes->count() > 0 ? 0 : -1);
}

void TfrmAccounts::tsInstallBaseShow() {
  // Tab changes before the window is activated neither resize it nor run a query.
  if (!Activated) return;
  SetHeight(kTabHeight);
  RefreshInstallBase();
  dm_.ShowDataSetState(dm_.cdsInstallBase);
  // Ticked by code, this emits no click, so the rows just loaded are not fetched a second time.
  chkViewAll->setChecked(true);
}

void TfrmAccounts::tsInstallBaseHide() {
  if (!Activated) return;
  SetHeight(kWindowHeight);
  dm_.ShowDataSetState(dm_.cdsAccounts);
}

void TfrmAccounts::chkViewAllClick() {
  if (CurrentAccountNo().empty()) {
    Inform(kNoAccount);
    return;
  }
  // Only ticking reloads the rows; unticking leaves them as they are.
  if (!chkViewAll->isChecked()) return;
  RefreshInstallBase();
}

std::string TfrmAccounts::InstallBaseFilterSql(const std::string& group,
                                               const std::string& type) const {
  // The qualifier is needed: without it the name would find this method instead of the free
  // function.
  return dorvik::InstallBaseFilterSql(CurrentAccountNo(), group, type);
}

void TfrmAccounts::dbLckGroupsClick() {
  if (CurrentAccountNo().empty()) {
    Inform(kNoAccount);
    return;
  }
  chkViewAll->setChecked(false);
  // A new group starts without a type, so the statement below filters by group alone.
  cboProductTypes->setCurrentIndex(cboProductTypes->count() > 0 ? 0 : -1);
  const std::string group = dbLckGroups->currentText().toStdString();
  if (group.empty()) return;
  OpenInstallBaseFiltered(dm_.cdsInstallBase, InstallBaseFilterSql(group, ""));
}

void TfrmAccounts::cboProductTypesChange() {
  if (CurrentAccountNo().empty()) {
    Inform(kNoAccount);
    return;
  }
  chkViewAll->setChecked(false);
  const std::string type = cboProductTypes->currentText().toStdString();
  if (type.empty()) return;
  // The type narrows the group already chosen; with the blank group entry the group is passed as
  // empty text. Choosing the group first and the type second combines both, the other way round
  // the type is dropped.
  OpenInstallBaseFiltered(dm_.cdsInstallBase,
                          InstallBaseFilterSql(dbLckGroups->currentText().toStdString(), type));
}

void TfrmAccounts::dbGrdInstallBaseTitleClick(TColumn& column) {
  // One flag serves all columns, so each title click reverses the direction, even when it lands on
  // another column.
  InstallBaseSortDescending = !InstallBaseSortDescending;
  SortGridColumn(*dbGrdInstallBase, column, InstallBaseSortDescending);
}

// ---- Product and date ---------------------------------------------------------------------------

void TfrmAccounts::cmdGetPartClick() {
  if (CurrentAccountNo().empty()) {
    Inform(kNoAccount);
    return;
  }
  // The picker is created by its class name, so this code knows it only as a TForm and reads the
  // choice through named properties. It is deleted when the method returns.
  std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmProductSelection", this));
  if (picker->ShowModal() != mrOk) return;
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  // While browsing, the product starts a new row. In a row being edited or inserted it replaces
  // that row's product instead.
  if (rows.State() == dsBrowse) rows.Insert();
  auto text = [&picker](const char* name) {
    return picker->property(name).toString().toStdString();
  };
  rows.FieldByName("ProductNo").SetAsString(text("PartNo"));
  rows.FieldByName("Description").SetAsString(text("Description"));
  Currency unit_cost;
  // Text that is no amount becomes a cost of zero; ComputeInstallBasePrices later warns about
  // that.
  if (!TryStrToCurr(text("UnitCost"), unit_cost, DefaultFormatSettings())) unit_cost = Currency();
  rows.FieldByName("UnitCost").SetAsCurrency(unit_cost);
  rows.FieldByName("ItemNotes").SetAsString(text("Notes"));
  dm_.ShowDataSetState(rows);
}

void TfrmAccounts::cmdPODateClick() {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  if (!Editing(rows)) rows.Edit();
  rows.FieldByName("PODate").SetAsDateTime(dialog.SelectedDate);
}

// ---- Prices -------------------------------------------------------------------------------------

bool TfrmAccounts::UseWholeNumbers() { return TdmDbiSoloDorvik::ReadUseWholeNumbers(); }

bool TfrmAccounts::OverridePriceValid() const {
  return ReadOverride(txtOverrideNetPrice->text().toStdString()).has_value();
}

bool TfrmAccounts::ApplyOverrideNetPrice() {
  const std::string text = txtOverrideNetPrice->text().toStdString();
  // An empty box is no error: nothing is overridden and the fields stay as they are.
  if (text.empty()) return true;
  const std::optional<Currency> price = ReadOverride(text);
  if (!price) {
    // Unreadable text is removed and false returned before any field is written, so the caller
    // decides what becomes of the row.
    txtOverrideNetPrice->clear();
    return false;
  }
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  const Currency unit_cost = rows.FieldByName("UnitCost").AsCurrency();
  const double quantity = rows.FieldByName("Qty").AsFloat();
  // Without a unit cost no discount can be told from the price: it stays 0.
  const double discount = unit_cost == Currency()
                              ? 0
                              : DiscountOfOverride(*price, unit_cost, quantity == 0 ? 1 : quantity);
  rows.FieldByName("DiscountPercent").SetAsFloat(discount);
  rows.FieldByName("DiscPrice").SetAsCurrency(*price);
  return true;
}

void TfrmAccounts::ComputeInstallBasePrices() {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  // Prices are written only into a row being edited or inserted; Enter while browsing changes
  // nothing.
  if (!rows.Active() || !Editing(rows)) return;
  // The box being typed in hands its text to its field (the focus moves to the notes).
  QWidget* focused = QApplication::focusWidget();
  if (focused != nullptr && tsInstallBase->isAncestorOf(focused)) {
    if (auto* control = dynamic_cast<TDBControlLink*>(focused)) control->DataLink().UpdateRecord();
  }
  memLineItemNotes->setFocus();
  // Product, description and unit cost are read before the calculation and written back after it,
  // so they come through unchanged whether it succeeds or fails.
  const std::string product_no = rows.FieldByName("ProductNo").AsString();
  const std::string description = rows.FieldByName("Description").AsString();
  const Currency unit_cost = rows.FieldByName("UnitCost").AsCurrency();
  const std::optional<Currency> override_price =
      ReadOverride(txtOverrideNetPrice->text().toStdString());
  // Runs before the inputs are gathered, so the DiscountPercent read below is already the one
  // derived from the override. Its result can be ignored because the text has just been read
  // successfully.
  if (override_price) ApplyOverrideNetPrice();
  // A warning only; the calculation goes on with a cost of zero.
  if (unit_cost == Currency()) Inform(kNoUnitPrice);
  std::optional<TLinePrice> priced;
  try {
    // An empty or zero quantity becomes 1 in the row itself, so a line entered without a quantity
    // is priced and stored as one item.
    if (rows.FieldByName("Qty").AsFloat() == 0) rows.FieldByName("Qty").SetAsFloat(1);
    TLinePriceInput input;
    input.unit_cost = unit_cost;
    input.quantity = rows.FieldByName("Qty").AsFloat();
    input.discount_percent = rows.FieldByName("DiscountPercent").AsFloat();
    input.other_costs = rows.FieldByName("OtherCosts").AsCurrency();
    input.override_price = override_price;
    input.whole_numbers = UseWholeNumbers();
    priced = PriceLine(input);
    rows.FieldByName("NetPrice").SetAsCurrency(priced->net_price);
    rows.FieldByName("DiscPrice").SetAsCurrency(priced->disc_price);
    rows.FieldByName("OtherCosts").SetAsCurrency(priced->other_costs);
    rows.FieldByName("Total").SetAsCurrency(priced->total);
  } catch (const std::exception&) {
    Inform(kPriceFailed);
  }
  rows.FieldByName("ProductNo").SetAsString(product_no);
  rows.FieldByName("Description").SetAsString(description);
  rows.FieldByName("UnitCost").SetAsCurrency(unit_cost);
  // Quantity and discount are taken over as PriceLine returned them. When it failed there is no
  // result, and both fields keep their values.
  if (priced) {
    try {
      rows.FieldByName("Qty").SetAsFloat(priced->quantity);
      rows.FieldByName("DiscountPercent").SetAsFloat(priced->discount_percent);
    } catch (const std::exception&) {
    }
  }
}

void TfrmAccounts::txtQtyKeyPress(char& key) {
  if (key == '\r') ComputeInstallBasePrices();
}
void TfrmAccounts::txtPercentKeyPress(char& key) {
  if (key == '\r') ComputeInstallBasePrices();
}
void TfrmAccounts::txtOtherCostsKeyPress(char& key) {
  if (key == '\r') ComputeInstallBasePrices();
}

void TfrmAccounts::txtOverrideNetPriceKeyPress(char& key) {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  if (!rows.Active()) return;
  if (key != '\r') {
    // Typing an override starts the edit early. An empty list has no row to edit, and a row
    // already in edit or insert is left alone.
    if (rows.State() == dsBrowse && !rows.IsEmpty()) rows.Edit();
    return;
  }
  if (!Editing(rows)) rows.Edit();
  // Cancel drops all unsaved changes of the row, not just the price. A valid price writes only the
  // discount and DiscPrice here; the total follows with the next full calculation, at the latest
  // on saving.
  if (!ApplyOverrideNetPrice()) rows.Cancel();
}

// ---- Record operations --------------------------------------------------------------------------

bool TfrmAccounts::InstallBaseNewRecord() {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  // A row already being edited or inserted is kept, and no second one is started.
  if (rows.State() == dsBrowse || !rows.Active()) {
    if (CurrentAccountNo().empty()) {
      Inform(kNoAccount);
      if (rows.Active()) rows.Cancel();
    } else {
      // A closed dataset is opened for the current account first, since a row can only be inserted
      // into an open one.
      if (!rows.Active()) RefreshInstallBase();
      rows.Insert();
    }
  }
  dm_.ShowDataSetState(rows);
  return false;
}

bool TfrmAccounts::InstallBaseCancelEdit() {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  if (rows.Active() && Editing(rows)) rows.Cancel();
  dm_.ShowDataSetState(rows);
  return false;
}

bool TfrmAccounts::InstallBaseDeleteRecord() {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  // Deletes only while browsing on an existing row; an unsaved row is not passed to the deletion.
  if (rows.Active() && rows.State() == dsBrowse && !rows.IsEmpty()) {
    dm_.Deletions().DeleteCurrentInstallBaseItem();
  }
  // Runs even when nothing was deleted, and sets both filter lists back to blank.
  RefreshInstallBase();
  dm_.ShowDataSetState(rows);
  return false;
}

bool TfrmAccounts::InstallBaseSaveRecord() {
  TRelayClientDataSet& rows = dm_.cdsInstallBase;
  if (rows.Active() && Editing(rows)) {
    // Computed before posting, so that values typed without Enter still enter the stored prices.
    ComputeInstallBasePrices();
    try {
      TCursorGuard hourglass(TCursor::crHourGlass);
      rows.Post();
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
      // The server's reason; the row keeps what was typed.
      Inform(error.what());
    }
  }
  dm_.ShowDataSetState(rows);
  // The override belongs to the row just handled. Left in the box, it would be applied to the next
  // row that is computed.
  txtOverrideNetPrice->clear();
  return false;
}

}  // namespace dorvik
