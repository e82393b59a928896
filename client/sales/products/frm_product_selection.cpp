/*
 * Lets the user find one product in the shared list and hands its values to the caller. Searches
 * move the current row of cdsProducts, while the group, type and "View All Parts" choices set its
 * one filter, so each choice replaces the one before and clears the other selector. cmdSelectClick
 * copies the current row into the result members and properties before the dialog closes, and
 * DoClose then removes the filter for the list's other users. Errors while opening or searching
 * are swallowed, while a failed group or type filter is reported.
 */
#include "client/sales/products/frm_product_selection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/products/price_list_steps.h"
#include "client/sales/quotes/quote_lines.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// Products marked as deleted stay in the list as rows, so even the view of all parts needs a
// filter to hide them.
constexpr char kNotDeleted[] = "RecordState <> 'Deleted Record'";
constexpr char kNoGroup[] =
    "You have not selected a valid group or there are no groups to search on\rPlease make sure "
    "you have set up your groups in the Price List Module";
constexpr char kGroupFilterFailed[] =
    "There was a problem filtering products for the selected group";
constexpr char kNoType[] = "You have not selected a product type from the list";
constexpr char kTypeFilterFailed[] = "An error occured while filtering for this product type";
constexpr char kNoProduct[] = "No Product has been selected";

QToolButton* FindButton(QWidget* parent, const char* name, const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setIcon(ThemeIcon("edit-find"));
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

}  // namespace

TfrmProductSelection::TfrmProductSelection(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmProductSelection");
  SetCaption("Product Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  resize(640, 420);
  QWidget* area = ClientArea();
  dsProducts.SetDataSet(&dm_.cdsProducts);
  dsProductGroups.SetDataSet(&dm_.cdsProductGroups);

  txtDescSearch = NewControl<QLineEdit>(area, "txtDescSearch");
  cmdSearchByDesc = FindButton(area, "cmdSearchByDesc", "Search By Description");
  txtPartNoSearch = NewControl<QLineEdit>(area, "txtPartNoSearch");
  cmdSearchByPartNo = FindButton(area, "cmdSearchByPartNo", "Search By Part Number");
  dbLckGroups = NewControl<TDBLookupComboBox>(area, "dbLckGroups");
  dbLckGroups->SetListSource(&dsProductGroups);
  dbLckGroups->SetKeyField("GroupName");
  dbLckGroups->SetListField("GroupName");
  cboProductType = NewControl<QComboBox>(area, "cboProductType");
  cmdViewAllParts = NewControl<TButton>(area, "cmdViewAllParts", "View All Parts");
  DbGrdProducts = NewControl<TDBGrid>(area, "DbGrdProducts");
  DbGrdProducts->SetReadOnly(true);
  DbGrdProducts->SetOptions(DbGrdProducts->Options() | dgRowSelect | dgMultiSelect);
  DbGrdProducts->SetDataSource(&dsProducts);
  // The braced list compiles only if every tuple deduces to the same type, here two const char*
  // and an int. A width written as 80.0 would break it.
  for (const auto& [field, title, width] :
       {std::tuple{"PartNo", "Part No", 150}, std::tuple{"Description", "Description", 150},
        std::tuple{"GroupRef", "Group Ref", 100}, std::tuple{"UnitCost", "Unit Cost", 80},
        std::tuple{"PackQuantity", "Pack Quantity", 80},
        std::tuple{"ShippingInfo", "Shipping Info", 100},
        std::tuple{"ShippingCost", "Shipping Cost", 80},
        std::tuple{"TechnicalSupport", "Technical Support", 120},
        std::tuple{"WebLink", "Web Link", 120}, std::tuple{"SupportCosts", "Support Costs", 80}}) {
    DbGrdProducts->Columns().Add(field, title, width);
  }
  cmdSelect = NewControl<TButton>(area, "cmdSelect", "Select");
  cmdSelect->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);

  auto* search = new QHBoxLayout;
  search->addWidget(BuddyLabel(area, "lblDescSearch", "Search By Description", txtDescSearch));
  search->addWidget(txtDescSearch, 1);
  search->addWidget(cmdSearchByDesc);
  search->addSpacing(10);
  search->addWidget(BuddyLabel(area, "lblPartNoSearch", "Search By Part Number", txtPartNoSearch));
  search->addWidget(txtPartNoSearch, 1);
  search->addWidget(cmdSearchByPartNo);
  auto* views = new QHBoxLayout;
  views->addWidget(BuddyLabel(area, "lblViewByGroup", "View By Group", dbLckGroups));
  views->addWidget(dbLckGroups, 1);
  views->addSpacing(10);
  views->addWidget(BuddyLabel(area, "lblViewByType", "View By Product Type", cboProductType));
  views->addWidget(cboProductType, 1);
  views->addWidget(cmdViewAllParts);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(search);
  layout->addLayout(views);
  layout->addWidget(DbGrdProducts, 1);
  layout->addLayout(ButtonRow({cmdSelect, cmdCancel}));

  connect(cmdSearchByDesc, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSearchByDescClick(); }); });
  connect(cmdSearchByPartNo, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSearchByPartNoClick(); }); });
  dbLckGroups->OnChange = [this] { dbLckGroupsClick(); };
  // Qt emits activated only when the user picks an entry. Resetting the box with
  // setCurrentIndex(-1) in the other handlers therefore does not come back here, and this box
  // needs no guard like clearing_.
  connect(cboProductType, &QComboBox::activated, this,
          [this] { RunGuarded([this] { cboProductTypeChange(); }); });
  cmdViewAllParts->OnClick = [this] { cmdViewAllPartsClick(); };
  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  DbGrdProducts->OnDblClick = [this] { cmdSelectClick(); };
  DbGrdProducts->OnTitleClick = [this](TColumn& column) { DbGrdProductsTitleClick(column); };
  // Enter in the two search boxes reaches eventFilter only through these registrations.
  txtDescSearch->installEventFilter(this);
  txtPartNoSearch->installEventFilter(this);

  // The two opens are guarded separately, so a failure to open the products does not keep the
  // groups from being opened.
  try {
    dm_.Navigation().OpenProducts();
  } catch (const std::exception&) {
  }
  try {
    if (!dm_.cdsProductGroups.Active()) dm_.cdsProductGroups.Open();
  } catch (const std::exception&) {
  }
  FillProductTypes();
  SetActiveControl(txtDescSearch);
}

void TfrmProductSelection::FillProductTypes() {
  TCursorGuard wait(TCursor::crSQLWait);
  try {
    TRelayClientDataSet& query = dm_.cdsLiveQuery;
    // cdsLiveQuery is shared: the price list's part number check runs its own SQL on it. It is
    // closed before the text is changed, and the result is copied into the box at once instead of
    // being relied on later.
    query.Close();
    query.SetSQL("Select Distinct ProductType from Products");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      cboProductType->addItem(QString::fromStdString(query.Fields()[0].AsString()));
    }
  } catch (const std::exception&) {
  }
  // Qt selects the first item added to an empty box. Without this reset a type would appear chosen
  // while the grid is not filtered by it.
  cboProductType->setCurrentIndex(-1);
}

void TfrmProductSelection::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  // A grid linked to the shared list while it stands on a later row reads its rows from there:
  // a visit to the first row lets it read the list from the top, and the row stays current.
  try {
    TRelayClientDataSet& products = dm_.cdsProducts;
    if (products.Active() && !products.IsEmpty()) {
      const TBookmark here = products.GetBookmark();
      products.First();
      if (products.BookmarkValid(here)) products.GotoBookmark(here);
    }
  } catch (const std::exception&) {
  }
}

void TfrmProductSelection::cmdSearchByDescClick() {
  try {
    FindProduct(dm_.cdsProducts, "Description", txtDescSearch->text().toStdString());
  } catch (const std::exception&) {
  }
}

void TfrmProductSelection::cmdSearchByPartNoClick() {
  try {
    FindProduct(dm_.cdsProducts, "PartNo", txtPartNoSearch->text().toStdString());
  } catch (const std::exception&) {
  }
}

void TfrmProductSelection::dbLckGroupsClick() {
  // The other views clear this box through SetKeyValue. A change event raised by that would arrive
  // with an empty group, show the "no valid group" message and reset the type just chosen.
  if (clearing_) return;
  const std::string group = dbLckGroups->Text();
  TRelayClientDataSet& products = dm_.cdsProducts;
  if (group.empty()) {
    SalesInform(kNoGroup);
  } else {
    try {
      FilterProducts(products, "GroupRef", group);
    } catch (const std::exception&) {
      SalesInform(kGroupFilterFailed);
      try {
        // After a failed filter the full list is shown again, rather than whatever the attempt
        // left behind. This call may fail too, and that error is dropped because the user has
        // already been told.
        products.SetFiltered(false);
      } catch (const std::exception&) {
      }
    }
  }
  // Only one filter is in force at a time, so the type box must not go on showing a type that the
  // grid no longer follows.
  cboProductType->setCurrentIndex(-1);
}

void TfrmProductSelection::cboProductTypeChange() {
  const std::string type = cboProductType->currentText().toStdString();
  TRelayClientDataSet& products = dm_.cdsProducts;
  if (type.empty()) {
    SalesInform(kNoType);
  } else {
    try {
      FilterProducts(products, "ProductType", type);
    } catch (const std::exception&) {
      SalesInform(kTypeFilterFailed);
      try {
        products.SetFiltered(false);
      } catch (const std::exception&) {
      }
    }
  }
  // The flag is raised only around the clearing, so that dbLckGroupsClick ignores this change but
  // still answers the user's own picks.
  clearing_ = true;
  dbLckGroups->SetKeyValue(Variant());
  clearing_ = false;
}

// Replaces a group or type filter with the one that hides deleted products, then empties both
// selectors so that neither claims to be in force. The group box is cleared under clearing_ for
// the same reason as in cboProductTypeChange.
void TfrmProductSelection::cmdViewAllPartsClick() {
  dm_.cdsProducts.SetFilter(kNotDeleted);
  dm_.cdsProducts.SetFiltered(true);
  clearing_ = true;
  dbLckGroups->SetKeyValue(Variant());
  clearing_ = false;
  cboProductType->setCurrentIndex(-1);
}

void TfrmProductSelection::cmdSelectClick() {
  TRelayClientDataSet& products = dm_.cdsProducts;
  // The order matters: the grid is asked about its selection only once the list is known to be
  // open and to have a row.
  if (!products.Active() || products.IsEmpty() ||
      !DbGrdProducts->SelectedRows().CurrentRowSelected()) {
    SalesInform(kNoProduct);
    return;
  }
  PartNo = products.FieldByName("PartNo").AsString();
  Description = products.FieldByName("Description").AsString();
  UnitCost = products.FieldByName("UnitCost").AsCurrency();
  Notes = products.FieldByName("Notes").AsString();
  ProductType = products.FieldByName("ProductType").AsString();
  // The result members are already overwritten at this point, so a caller must go by the modal
  // result and not by their content.
  if (PartNo.empty()) return;
  setProperty("PartNo", QString::fromStdString(PartNo));
  setProperty("Description", QString::fromStdString(Description));
  // This property carries the field's text, whereas the member UnitCost holds a Currency. A caller
  // that reads the property gets a string and has to convert it.
  setProperty("UnitCost", QString::fromStdString(products.FieldByName("UnitCost").AsString()));
  setProperty("Notes", QString::fromStdString(Notes));
  setProperty("ProductType", QString::fromStdString(ProductType));
  SetModalResult(mrOk);
}

void TfrmProductSelection::DbGrdProductsTitleClick(TColumn& column) {
  // The flag is flipped before use, so the first title click passes true, the second false, the
  // third true. It is one flag for all columns: clicking a different title continues the
  // alternation instead of starting over.
  sort_descending_ = !sort_descending_;
  SortGridColumn(*DbGrdProducts, column, sort_descending_);
}

void TfrmProductSelection::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  try {
    dm_.cdsProducts.SetFiltered(false);
  } catch (const std::exception&) {
  }
}

// Enter in a search box runs that box's search. Returning true ends the key press there; passed
// on, it could trigger the default button "Select" and close the dialog with the current row.
// Other keys and other widgets go to the base class.
bool TfrmProductSelection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == txtDescSearch) {
        RunGuarded([this] { cmdSearchByDescClick(); });
        return true;
      }
      if (watched == txtPartNoSearch) {
        RunGuarded([this] { cmdSearchByPartNoClick(); });
        return true;
      }
    }
  }
  return TForm::eventFilter(watched, event);
}

}  // namespace dorvik
