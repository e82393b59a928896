/*
 * Edits the current line of the caller's plan dataset in place. The boxes are bound to that line's
 * fields, except the override box, which is plain text and reaches the line only through the
 * calculation or OK. A product taken from the price list grid resets the line's figures,
 * Recalculate derives the value from list price, quantity and discount or from the override, and
 * OK recalculates once more before it posts. Until then the changes stay pending in the dataset,
 * where Cancel can drop them.
 */
#include "client/forecast/plan/frm_plan_edit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/plan/dlg_existing_projects.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kListPriceRequired[] = "A list price is required for this item";
constexpr char kSaveFailed[] =
    "An error occurred while trying to save these changes to the Plan item";

// Fields can be written in either state, so a caller needs Edit only when this is false.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

}  // namespace

TfrmPlanEdit::TfrmPlanEdit(QWidget* owner, TDataSource& plan)
    : TForm(owner), dm_(*dmDbiSoloDorvik()), plan_(plan) {
  SetName("frmPlanEdit");
  SetCaption("Sales Plan Editor");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  dbGrdPriceList = NewControl<TDBGrid>(area, "dbGrdPriceList");
  dbGrdPriceList->SetReadOnly(true);
  dbGrdPriceList->SetOptions(dbGrdPriceList->Options() | dgRowSelect);
  for (const char* field :
       {"Description", "PartNo", "UnitCost", "GroupRef", "PackQuantity", "ShippingInfo",
        "ShippingCost", "TechnicalSupport", "WebLink", "Notes", "SupportCosts"}) {
    dbGrdPriceList->Columns().Add(field);
  }
  dbGrdPriceList->OnDblClick = [this] { RunGuarded([this] { TakeProductFromPriceList(); }); };
  dbGrdPriceList->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { TakeProductFromPriceList(); });
  };
  dbcboCompany = NewControl<TDBLookupComboBox>(area, "dbcboCompany");
  dbedtProject = NewControl<TDBEdit>(area, "dbedtProject");
  cmdProject = NewControl<TButton>(area, "cmdProject", "...");
  cmdProject->OnClick = [this] { cmdProjectClick(); };
  dbedtProduct = NewControl<TDBEdit>(area, "dbedtProduct");
  dbedtPartNo = NewControl<TDBEdit>(area, "dbedtPartNo");
  dbcboMonth = NewControl<TDBComboBox>(area, "dbcboMonth");
  dbcboMonth->SetItems(
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  dbedtQty = NewControl<TDBEdit>(area, "dbedtQty");
  dbedtDiscount = NewControl<TDBEdit>(area, "dbedtDiscount");
  dbedtValue = NewControl<TDBEdit>(area, "dbedtValue");
  dbedtListPrice = NewControl<TDBEdit>(area, "dbedtListPrice");
  txtOverride = NewControl<QLineEdit>(area, "txtOverride");
  // Enter in the quantity, discount or override box runs the calculation, so the figures can be
  // tried out without closing the dialog.
  for (QLineEdit* box : std::initializer_list<QLineEdit*>{dbedtQty, dbedtDiscount, txtOverride}) {
    connect(box, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { Recalculate(); }); });
  }
  cmdCalculate = NewControl<TButton>(area, "cmdCalculate", "Calculate");
  cmdCalculate->OnClick = [this] { Recalculate(); };
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // Enter takes the calculation, not the dialog's close.
  cmdOK->SetDefault(false);
  cmdOK->OnClick = [this] {
    // False means the line was not calculated and nothing was posted; resetting the modal result
    // keeps the dialog open for a correction.
    if (!cmdOKClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  cmdCancel->OnClick = [this] { cmdCancelClick(); };

  auto* project = new QHBoxLayout;
  project->addWidget(dbedtProject, 1);
  project->addWidget(cmdProject);
  auto* boxes = new QFormLayout;
  boxes->addRow("Company", dbcboCompany);
  boxes->addRow("Project", project);
  boxes->addRow("Product", dbedtProduct);
  boxes->addRow("Part Number", dbedtPartNo);
  boxes->addRow("Month", dbcboMonth);
  boxes->addRow("Qty", dbedtQty);
  boxes->addRow("Discount %", dbedtDiscount);
  boxes->addRow("Net Value", dbedtValue);
  boxes->addRow("List Price", dbedtListPrice);
  boxes->addRow("Override Value", txtOverride);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(new QLabel("   Price List", area));
  layout->addWidget(dbGrdPriceList, 1);
  layout->addLayout(boxes);
  layout->addLayout(ButtonRow({cmdCalculate, cmdOK, cmdCancel}));
  resize(560, 520);
  // Comes last because it attaches data sources to the boxes created above.
  BindFields();
}

TfrmPlanEdit::~TfrmPlanEdit() {
  // The plan source and the price list source belong to others, while the boxes are child widgets
  // that the base class destroys after this body. They are detached here so that none is still
  // linked to a source when it goes.
  for (TDBControlLink* box : std::initializer_list<TDBControlLink*>{
           dbcboCompany, dbedtProject, dbedtProduct, dbedtPartNo, dbcboMonth, dbedtQty,
           dbedtDiscount, dbedtValue, dbedtListPrice}) {
    box->SetDataSource(nullptr);
  }
  dbGrdPriceList->SetDataSource(nullptr);
}

void TfrmPlanEdit::BindFields() {
  dbGrdPriceList->SetDataSource(&dm_.dsProducts);
  ds_accounts_.SetDataSet(&dm_.AccountList());
  dbcboCompany->SetListSource(&ds_accounts_);
  // Key and list field are both the account name, so the line's Company holds the name itself and
  // not an account key.
  dbcboCompany->SetKeyField("AccountName");
  dbcboCompany->SetListField("AccountName");
  const std::pair<TDBControlLink*, const char*> bindings[] = {
      {dbcboCompany, "Company"},   {dbedtProject, "ProjectName"}, {dbedtProduct, "Product"},
      {dbedtPartNo, "PartNo"},     {dbcboMonth, "Month"},         {dbedtQty, "Qty"},
      {dbedtDiscount, "Discount"}, {dbedtValue, "Value"},         {dbedtListPrice, "ListPrice"},
  };
  for (const auto& [box, field] : bindings) {
    box->SetDataSource(&plan_);
    box->SetDataField(field);
  }
}

void TfrmPlanEdit::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  cmdCalculate->setFocus();
}

// Fetched from the data source at each call, so the methods work on whatever dataset it holds at
// that moment. It must hold one, as the pointer is not checked.
TDataSet& TfrmPlanEdit::Line() const { return *plan_.DataSet(); }

void TfrmPlanEdit::TakeProductFromPriceList() {
  TDataSet& products = dm_.cdsProducts;
  // With the price list closed or empty there is no current product to copy, and the line stays
  // untouched.
  if (!products.Active() || products.IsEmpty()) return;
  TDataSet& line = Line();
  if (line.State() == dsBrowse) line.Edit();
  const Currency unit_cost = products.FieldByName("UnitCost").AsCurrency();
  line.FieldByName("ListPrice").SetAsCurrency(unit_cost);
  line.FieldByName("Product").SetAsString(products.FieldByName("Description").AsString());
  line.FieldByName("PartNo").SetAsString(products.FieldByName("PartNo").AsString());
  // One piece at no discount is worth its list price: a unit cost of 250 gives ListPrice 250, Qty
  // 1, Discount 0 and Value 250, with no calculation needed.
  line.FieldByName("Value").SetAsCurrency(unit_cost);
  line.FieldByName("Qty").SetAsInteger(1);
  line.FieldByName("Discount").SetAsFloat(0);
  // A leftover override would win over the new product's price at the next Recalculate.
  txtOverride->clear();
}

bool TfrmPlanEdit::Recalculate() {
  TDataSet& line = Line();
  // Quantity and discount are read from the boxes' text and not from the fields, so the
  // calculation uses what is on the screen.
  const int quantity = forecast::ReadPlanQuantity(dbedtQty->text().toStdString());
  Currency list_price;
  try {
    list_price = line.FieldByName("ListPrice").AsCurrency();
  } catch (const std::exception&) {
    // A list price that cannot be read counts as zero and is refused below like a missing one.
    list_price = Currency();
  }
  const double discount = forecast::ReadPlanPercent(dbedtDiscount->text().toStdString());
  if (list_price == Currency()) {
    Inform(kListPriceRequired);
    return false;
  }
  // Edit starts only after the list price check, so a refused calculation does not put a browsed
  // line into edit.
  if (line.State() == dsBrowse) line.Edit();
  const std::string override_text = txtOverride->text().toStdString();
  if (!dbedtPartNo->text().isEmpty() && !override_text.empty()) {
    // The override fixes the value, so the discount is worked out backwards from it, the list
    // price and the quantity, and replaces the typed one.
    line.FieldByName("Discount")
        .SetAsFloat(forecast::PlanOverrideDiscount(forecast::ReadPlanAmount(override_text),
                                                   list_price, quantity));
    // An override that is no number fails here, and the line is not posted.
    line.FieldByName("Value").SetAsCurrency(StrToCurr(override_text));
    return true;
  }
  cmdCalculate->setFocus();
  line.FieldByName("Value").SetAsCurrency(forecast::PlanLineValue(list_price, quantity, discount));
  return true;
}

bool TfrmPlanEdit::cmdOKClick() {
  // Runs before the post so that figures typed since the last calculation are included; a missing
  // list price stops OK here.
  if (!Recalculate()) return false;
  cmdCalculate->setFocus();
  TDataSet& line = Line();
  try {
    if (line.State() != dsEdit) line.Edit();
    const std::string override_text = txtOverride->text().toStdString();
    if (!override_text.empty()) {
      // Recalculate uses the override only when the line has a part number; here it is written as
      // the value for a line without one too.
      line.FieldByName("Value").SetAsCurrency(forecast::ReadPlanAmount(override_text));
    }
    line.Post();
  } catch (const EAbort&) {
    // A silent abort passes on to the caller, without the save message and without the Cancel
    // below.
    throw;
  } catch (const std::exception&) {
    Inform(kSaveFailed);
    try {
      line.Cancel();
    } catch (const std::exception&) {
    }
    // After a failed save the edit is gone, so the dialog closes as cancelled. The method still
    // returns true, because false would make the OK handler reset this result and keep the dialog
    // open.
    SetModalResult(mrCancel);
  }
  return true;
}

void TfrmPlanEdit::cmdCancelClick() {
  TDataSet& line = Line();
  // Cancel is called only when an edit is pending; a line still in browse has nothing to undo.
  if (line.State() == dsEdit) line.Cancel();
}

void TfrmPlanEdit::cmdProjectClick() {
  TdlgExistingProjects picker(this);
  if (picker.ShowModal() != mrOk) return;
  TDataSet& line = Line();
  // The line may still be in browse if nothing was typed yet. The project name is only set here
  // and is stored when OK posts the line.
  if (!Editing(line)) line.Edit();
  line.FieldByName("ProjectName").SetAsString(picker.SelectedProjectName);
}

}  // namespace dorvik
