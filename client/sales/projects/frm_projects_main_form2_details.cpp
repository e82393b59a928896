// The projects window's detail tabs: the parts of a project with their pricing (Product Info),
// its customer team and sales team with their roles, its milestones and activities.
#include <QEvent>
#include <QKeyEvent>
#include <cmath>
#include <memory>

#include "client/core/base/dlg_date_select.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/products/price_list_steps.h"
#include "client/sales/projects/dlg_project_team_contacts.h"
#include "client/sales/projects/frm_projects_main_form2.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// Saved in ContactType and matched by exact text, so changing it would cut existing main contact
// rows off from their labels and their button.
constexpr char kMainContactRole[] = "Main Project Contact";
// The top of udQty's range; PartQty turns anything above it into 1.
constexpr int kMaxQty = 32766;

// Text that does not parse counts as 0, so a caller that must tell a typed 0 from bad input has to
// call TryStrToFloat itself, as CalculateProjectPartPrice does for the override.
double BoxNumber(const QLineEdit* box) {
  double value = 0;
  return TryStrToFloat(box->text().toStdString(), value) ? value : 0;
}

void SetBox(QLineEdit* box, const std::string& text) { box->setText(QString::fromStdString(text)); }

void Bind(TDBControlLink* control, TDataSource* source, const char* field) {
  control->SetDataSource(source);
  control->SetDataField(field);
}

// Leaves a row that is already being added or edited as it is, so an insert begun earlier goes on
// and is not replaced by an edit of another row.
void PutIntoEditing(TDataSet& dataset) {
  if (!IsEditing(dataset)) dataset.Edit();
}

// The name and job-title labels of each role, in the order of `roles`.
struct RoleLabels {
  const char* role;
  QLabel* name;
  QLabel* job;
};

// Fills the labels in one pass over the rows, using the dataset's own cursor. Every row is
// compared with every role, so a later row with the same role overwrites the earlier one, and a
// row whose role is not listed shows nowhere.
void ShowRoles(TRelayClientDataSet& dataset, const char* role_field, const char* name_field,
               const std::vector<RoleLabels>& roles) {
  // Cleared before the Active test, so a closed dataset or a role without a row shows blank labels
  // and not those of the project shown before.
  for (const RoleLabels& r : roles) {
    r.name->clear();
    r.job->clear();
  }
  if (!dataset.Active()) return;
  // Keeps the bound grids and lookups from following the cursor through each row. The call has to
  // be paired with EnableControls on both ways out, hence the catch that enables them again and
  // rethrows.
  dataset.DisableControls();
  try {
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
      const std::string role = dataset.FieldByName(role_field).AsString();
      for (const RoleLabels& r : roles) {
        if (role != r.role) continue;
        r.name->setText(QString::fromStdString(dataset.FieldByName(name_field).AsString()));
        r.job->setText(QString::fromStdString(dataset.FieldByName("JobTitle").AsString()));
      }
    }
  } catch (...) {
    dataset.EnableControls();
    throw;
  }
  dataset.EnableControls();
}

}  // namespace

// ==== Wiring ===================================================================================

void TfrmProjectsMainForm2::BindDetailFields() {
  // This lookup stores the person's key in the team row. The name and job title are separate
  // fields of that row, which SaveDetail fills in.
  Bind(dbLckUpProjectTeamMemberContacts, &dsProjectTeam, "ContactNo");
  dbLckUpProjectTeamMemberContacts->SetListSource(&dm_.dsContacts);
  dbLckUpProjectTeamMemberContacts->SetKeyField("ContactNo");
  dbLckUpProjectTeamMemberContacts->SetListField("FullName");
  Bind(pckTeamRelationship->cboItemList, &dsProjectTeam, "Relationship");
  Bind(dbLckUpProjectSalesTeamMemberContacts, &dsProjectSalesTeam, "EmployeeID");
  dbLckUpProjectSalesTeamMemberContacts->SetListSource(&dm_.dsEmployees);
  dbLckUpProjectSalesTeamMemberContacts->SetKeyField("EmployeeID");
  dbLckUpProjectSalesTeamMemberContacts->SetListField("FullName");

  Bind(pckMilestone->cboItemList, &dsMilestones, "Milestone");
  Bind(txtMilestoneByWhen, &dsMilestones, "ByWhen");
  Bind(dbLckUpMilestoneOwner, &dsMilestones, "Owner");
  dbLckUpMilestoneOwner->SetListSource(&dm_.dsContacts);
  // Key and list field are both FullName, so the milestone stores the owner's name as text and not
  // a contact number. The two activity lookups below do the same with employees.
  dbLckUpMilestoneOwner->SetKeyField("FullName");
  dbLckUpMilestoneOwner->SetListField("FullName");
  Bind(txtMilestoneDate, &dsMilestones, "DateCreated");

  Bind(pckActivityDesc->cboItemList, &dsActivities, "Description");
  for (TDBLookupComboBox* who : {dbLckUpActivityByWho, dbLckUpCompletedBy}) {
    who->SetListSource(&dm_.dsEmployees);
    who->SetKeyField("FullName");
    who->SetListField("FullName");
  }
  Bind(dbLckUpActivityByWho, &dsActivities, "ByWho");
  Bind(dbLckUpCompletedBy, &dsActivities, "CompletedBy");
  Bind(txtActivitiesByWhen, &dsActivities, "ByWhen");
  Bind(txtActivityDate, &dsActivities, "DateEntered");
  Bind(txtActivitiesCompletedOn, &dsActivities, "CompletedOn");
  Bind(txtActivityComments, &dsActivities, "Comments");
}

void TfrmProjectsMainForm2::ConnectDetailEvents() {
  connect(cmdDescriptionSearch, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdDescriptionSearchClick(); }); });
  connect(cmdPartNoSearch, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdPartNoSearchClick(); }); });
  // Enter in a search box goes through the button's click, so both ways share one guarded handler.
  connect(txtDescriptionSearch, &QLineEdit::returnPressed, cmdDescriptionSearch,
          &QToolButton::click);
  connect(txtPartNoSearch, &QLineEdit::returnPressed, cmdPartNoSearch, &QToolButton::click);
  // Qt emits editingFinished on Enter as well as when the focus leaves, so either one looks the
  // part number up.
  connect(txtPartNo, &QLineEdit::editingFinished, this,
          [this] { RunGuarded([this] { txtPartNoExit(); }); });
  txtPartNo->installEventFilter(this);
  // Only Enter prices the part from these boxes. Text set by code does not emit returnPressed, so
  // the calculation can refill them without starting itself again.
  for (QLineEdit* box : {txtQty, txtDiscountPercent, txtOverrideSalesPrice}) {
    connect(box, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { PartBoxEnter(); }); });
  }
  // Copies one way only, from the up-down to the box. The price is not worked out here; that waits
  // for Enter or Save.
  connect(udQty, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int value) { txtQty->setText(QString::number(value)); });
  // The net box keeps two decimals, cut rather than rounded.
  connect(txtNetSalesPrice, &QLineEdit::textChanged, this, [this](const QString& text) {
    // For "12.345" the point is at 2 and three digits follow, so left(5) leaves "12.34". Setting
    // the text fires this handler once more, and with two digits after the point it then stops.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0 && text.size() - point - 1 > 2) txtNetSalesPrice->setText(text.left(point + 3));
  });
  DbGrdProjectProducts->OnDblClick = [this] { RunGuarded([this] { TakeProductIntoPart(); }); };
  DbGrdProjectProducts->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { TakeProductIntoPart(); });
  };
  DbGrdProjectPartInfo->OnDblClick = [this] { RunGuarded([this] { EditProjectPart(); }); };
  DbGrdProjectPartInfo->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { EditProjectPart(); });
  };

  // The main contact has a handler of its own because the chosen number must also go into the
  // project row; the other roles touch the team row only.
  cmdNewProjectTeamMainContact->OnClick = [this] { cmdNewProjectTeamMainContactClick(); };
  // These texts are what AddTeamMember stores in ContactType, so they must stay equal to the ones
  // in ShowTeamRoles, or a saved person would not appear beside the role.
  const std::pair<TButton*, const char*> team_roles[] = {
      {cmdNewProjectTeamProjectExecutive, "Project Executive"},
      {cmdNewProjectTeamProjectManager, "Project Manager"},
      {cmdNewProjectTeamPurchasingManager, "Purchasing Manager"}};
  for (const auto& [button, role] : team_roles) {
    // The handler runs long after this loop has ended, so it holds its own copy of the role.
    button->OnClick = [this, role = std::string(role)] { AddTeamMember(role); };
  }
  // The same rule holds for the sales team: the texts go into EmployeeType and must equal those in
  // ShowSalesTeamRoles.
  const std::pair<TButton*, const char*> sales_roles[] = {
      {cmdSalesTeamIntExecSponsor, "Internal Executive Sponsor"},
      {cmdSalesTeamSalesManager, "Sales Manager"},
      {cmdSalesTeamDorvik, "Dorvik"},
      {cmdSalesTeamTechnicalManager, "Technical Manager"},
      {cmdSalesTeamIntSalesContact, "Internal Sales Contact"}};
  for (const auto& [button, role] : sales_roles) {
    button->OnClick = [this, role = std::string(role)] { AddSalesTeamMember(role); };
  }

  connect(cmdMilestoneByWhen, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdMilestoneByWhenClick(); }); });
  connect(cmdActivitiesByWhen, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdActivitiesByWhenClick(); }); });
  connect(cmdActivitiesCompletedOn, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdActivitiesCompletedOnClick(); }); });
  // Ticking switches the dataset's filter off and unticking switches it on again; the filter
  // expression itself is not changed here.
  connect(chkAllActivities, &QCheckBox::toggled, this, [this](bool all) {
    RunGuarded([this, all] { dm_.cdsProjectActivities.SetFiltered(!all); });
  });
}

// ==== Record operations of the detail tabs =====================================================

bool TfrmProjectsMainForm2::NewDetail(QWidget* tab) {
  if (tab == tsProductInfo) {
    // The part boxes are not bound to the dataset, so a new row would not empty them by itself.
    ClearPartEntry();
    dm_.cdsProjectParts.Insert();
  } else if (tab == tsProjectContacts) {
    dbLckUpProjectTeamMemberContacts->setFocus();
    dm_.cdsProjectTeam.Insert();
  } else if (tab == tsProjectSalesTeam) {
    dbLckUpProjectSalesTeamMemberContacts->setFocus();
    dm_.cdsProjectSalesTeam.Insert();
  } else if (tab == tsMilestones) {
    pckMilestone->cboItemList->setFocus();
    dm_.cdsProjectMilestones.Insert();
  } else if (tab == tsActivity) {
    pckActivityDesc->cboItemList->setFocus();
    dm_.cdsProjectActivities.Insert();
  } else {
    return false;
  }
  return true;
}

bool TfrmProjectsMainForm2::CancelDetail(QWidget* tab) {
  TRelayClientDataSet* dataset = DataSetOfTab(tab);
  // Project Info and Relationship are turned away even if they have a dataset, because their
  // records are not cancelled here.
  if (dataset == nullptr || tab == tsProjectInfo || tab == tsRelationships) return false;
  dataset->Cancel();
  if (tab == tsProductInfo) ClearPartEntry();
  return true;
}

// True means that the tab belongs here, not that something was saved: it is also returned when no
// row is being edited or the price was refused.
bool TfrmProjectsMainForm2::SaveDetail(QWidget* tab) {
  if (tab == tsProductInfo) {
    if (!IsEditing(dm_.cdsProjectParts)) return true;
    // When the pricing fails, the boxes keep their text and the row is not posted, so the user can
    // correct the entry and save again.
    if (CalculateProjectPartPrice()) {
      WriteProjectPart();
      ClearPartEntry();
    }
    return true;
  }
  if (tab == tsProjectContacts || tab == tsProjectSalesTeam) {
    // Both team tabs save in the same way and differ only in their datasets and in the key and
    // name fields, which this flag selects.
    const bool team = tab == tsProjectContacts;
    TRelayClientDataSet& dataset = team ? dm_.cdsProjectTeam : dm_.cdsProjectSalesTeam;
    if (!IsEditing(dataset)) return true;
    TRelayClientDataSet& person = team ? dm_.cdsContacts : dm_.cdsEmployees;
    // The lookup made its person current; the row keeps the name and job title it had then.
    const Variant key = team ? dbLckUpProjectTeamMemberContacts->KeyValue()
                             : dbLckUpProjectSalesTeamMemberContacts->KeyValue();
    // Puts the person dataset on the row of the chosen key, since the name and job title below are
    // read from its current row. An empty lookup or a closed dataset skips the move.
    if (!key.IsNull() && person.Active()) {
      person.Locate(team ? "ContactNo" : "EmployeeID", key, 0);
    }
    dataset.FieldByName(team ? "ContactName" : "FullName")
        .SetAsString(CurrentText(person, "FullName"));
    dataset.FieldByName("JobTitle").SetAsString(CurrentText(person, "JobTitle"));
    PostShowingRefusal(dataset);
    return true;
  }
  if (tab == tsMilestones || tab == tsActivity) {
    TRelayClientDataSet* dataset = DataSetOfTab(tab);
    // One call covers the boxes of both tabs. It comes before the post so that text still waiting
    // in a box is saved with the row.
    CommitBoxes({txtActivitiesCompletedOn, txtActivityComments, pckMilestone->cboItemList,
                 pckActivityDesc->cboItemList});
    if (IsEditing(*dataset)) PostShowingRefusal(*dataset);
    return true;
  }
  return false;
}

void TfrmProjectsMainForm2::PickDetailDate(TRelayClientDataSet& dataset, const char* field) {
  TdlgDateSelect dialog(this);
  // The row goes into editing only after OK, so a cancelled picker leaves the dataset untouched.
  if (dialog.ShowModal() != mrOk) return;
  PutIntoEditing(dataset);
  dataset.FieldByName(field).SetAsDateTime(dialog.SelectedDate);
}

void TfrmProjectsMainForm2::cmdMilestoneByWhenClick() {
  PickDetailDate(dm_.cdsProjectMilestones, "ByWhen");
}
void TfrmProjectsMainForm2::cmdActivitiesByWhenClick() {
  PickDetailDate(dm_.cdsProjectActivities, "ByWhen");
}
void TfrmProjectsMainForm2::cmdActivitiesCompletedOnClick() {
  PickDetailDate(dm_.cdsProjectActivities, "CompletedOn");
}

// ==== Product Info =============================================================================

int TfrmProjectsMainForm2::PartQty() const {
  int qty = 0;
  // Outside the up-down's range a quantity is taken as 1: 0 priced a line at nothing and gave
  // wild discounts from an override.
  if (!TryStrToInt(txtQty->text().toStdString(), qty) || qty < 1 || qty > kMaxQty) return 1;
  return qty;
}

double TfrmProjectsMainForm2::PartListPrice() const { return BoxNumber(txtListPrice); }
double TfrmProjectsMainForm2::PartDiscountPercent() const { return BoxNumber(txtDiscountPercent); }
double TfrmProjectsMainForm2::OverridePrice() const { return BoxNumber(txtOverrideSalesPrice); }

// The choice depends on whether the override box holds text, not on its value: a typed "0" still
// wins over the net box and gives 0.
double TfrmProjectsMainForm2::FinalNetPrice() const {
  return txtOverrideSalesPrice->text().isEmpty() ? BoxNumber(txtNetSalesPrice)
                                                 : BoxNumber(txtOverrideSalesPrice);
}

// Empties the boxes only; a part row being edited keeps its values.
void TfrmProjectsMainForm2::ClearPartEntry() {
  for (QLineEdit* box : {txtPartNo, txtDescription, txtQty, txtListPrice, txtDiscountPercent,
                         txtNetSalesPrice, txtOverrideSalesPrice}) {
    box->clear();
  }
}

void TfrmProjectsMainForm2::cmdDescriptionSearchClick() {
  const std::string text = txtDescriptionSearch->text().toStdString();
  if (!text.empty()) LocateProductStarting(dm_.cdsProducts, "Description", text);
}

// The part-number box searches descriptions too, as the system always has.
void TfrmProjectsMainForm2::cmdPartNoSearchClick() {
  const std::string text = txtPartNoSearch->text().toStdString();
  if (!text.empty()) LocateProductStarting(dm_.cdsProducts, "Description", text);
}

void TfrmProjectsMainForm2::txtPartNoExit() {
  const std::string part_no = txtPartNo->text().toStdString();
  if (part_no.empty() || !dm_.cdsProducts.Active()) return;
  // The search is skipped when the current product already has this number, so if several products
  // share it, the one the user is on stays chosen.
  if (CurrentText(dm_.cdsProducts, "PartNo") != part_no &&
      !dm_.cdsProducts.Locate("PartNo", Variant(part_no), 0)) {
    // An unknown number is no error: the boxes stay as typed and no part row is begun.
    return;
  }
  TakeProductIntoPart();
}

// Restarts the entry from the current product with quantity 1 and discount 0. Boxes and row are
// filled side by side, because the boxes are not bound and the pricing reads from them.
void TfrmProjectsMainForm2::TakeProductIntoPart() {
  TRelayClientDataSet& products = dm_.cdsProducts;
  if (!products.Active() || products.IsEmpty()) return;
  ClearPartEntry();
  txtQty->setText(QStringLiteral("1"));
  SetBox(txtPartNo, CurrentText(products, "PartNo"));
  SetBox(txtDescription, CurrentText(products, "Description"));
  txtDiscountPercent->setText(QStringLiteral("0"));
  TRelayClientDataSet& parts = dm_.cdsProjectParts;
  // If a part is already being added or edited, the product goes into that row; otherwise a new
  // row is begun, which the pricing below needs, as it refuses a dataset that is not in editing.
  if (!IsEditing(parts)) parts.Insert();
  parts.FieldByName("PartNo").SetAsString(txtPartNo->text().toStdString());
  parts.FieldByName("Description").SetAsString(txtDescription->text().toStdString());
  // Has to be set before the calculation, which takes the list price from this box.
  SetBox(txtListPrice, FloatToStr(products.FieldByName("UnitCost").AsFloat()));
  CalculateProjectPartPrice();
}

// Works in one of two directions. Without an override the net price follows from list price,
// quantity and discount; with one, the discount is worked back from the override. Both treat the
// net price as the total for the whole quantity, not per unit.
bool TfrmProjectsMainForm2::CalculateProjectPartPrice() {
  TRelayClientDataSet& parts = dm_.cdsProjectParts;
  // The figures go into the part row: without a row being added or edited there is none.
  if (!IsEditing(parts)) return false;
  const int qty = PartQty();
  const double discount = PartDiscountPercent();
  double list_price = 0;
  bool result = true;
  if (txtOverrideSalesPrice->text().isEmpty()) {
    // Leaves before the row is touched: without an override there is nothing to price from unless
    // the list price is a number.
    if (!TryStrToFloat(txtListPrice->text().toStdString(), list_price)) return false;
    if (list_price != 0) {
      // List price 12.50, quantity 3 and discount 15 give a gross of 37.50 and a net of 31.875.
      // The net box cuts that to 31.87, and the cut figure is the one saved, as FinalNetPrice
      // reads the box.
      const Currency gross = Currency::FromDouble(list_price * qty);
      const Currency net = gross - Currency::FromDouble(gross.ToDouble() * discount / 100);
      // The figures actually used are written back, so a quantity that was taken as 1 shows as 1.
      SetBox(txtQty, std::to_string(qty));
      SetBox(txtListPrice, FloatToStr(list_price));
      SetBox(txtDiscountPercent, FloatToStr(discount));
      SetBox(txtNetSalesPrice, FloatToStr(net.ToDouble()));
    }
  } else {
    list_price = PartListPrice();
    // The override is the net price as typed: a text that is no number would be saved as 0.
    double override_price = 0;
    const bool override_is_number =
        TryStrToFloat(txtOverrideSalesPrice->text().toStdString(), override_price);
    if (list_price != 0 && !txtPartNo->text().isEmpty()) {
      try {
        // Thrown to reach the catch below, so a bad override gives the same message and result as
        // a calculation that fails.
        if (!override_is_number) throw EConvertError("The override price is no number");
        Currency gross = Currency::FromDouble(list_price * qty);
        // List price is not 0 and the quantity is at least 1 here, so the gross can be zero only
        // through the conversion to Currency. It is replaced by 1 so that the percentage is not
        // taken of nothing.
        if (gross == Currency()) gross = Currency::FromInt(1);
        // The override as a whole percentage of the gross; the discount is the rest. List price 50
        // and quantity 4 give a gross of 200, so an override of 150 keeps 75 and shows a discount
        // of 25.
        const std::int64_t kept = WholePercent(Currency::FromDouble(override_price), gross);
        SetBox(txtDiscountPercent, std::to_string(100 - kept));
        txtNetSalesPrice->setText(txtOverrideSalesPrice->text());
      } catch (const std::exception&) {
        SalesInform("Could not calculate this value\rPlease check your entries");
        result = false;
      }
    } else if (list_price != 0) {
      if (override_is_number) {
        SetBox(txtQty, std::to_string(qty));
        SetBox(txtDiscountPercent, FloatToStr(discount));
        txtNetSalesPrice->setText(txtOverrideSalesPrice->text());
      } else {
        SalesInform("The Net Sales price you have entered is invalid");
        result = false;
      }
    }
  }
  // Provisional figures in the row; Save writes the final ones.
  parts.FieldByName("PartNo").SetAsString(txtPartNo->text().toStdString());
  parts.FieldByName("Description").SetAsString(txtDescription->text().toStdString());
  parts.FieldByName("Qty").SetAsInteger(PartQty());
  parts.FieldByName("DiscPercent").SetAsFloat(PartDiscountPercent());
  parts.FieldByName("ListPrice").SetAsCurrency(Currency::FromDouble(list_price));
  // Read from the boxes, so it has to follow the branches above that fill the net box.
  parts.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromDouble(FinalNetPrice()));
  return result;
}

// Expects a part row in editing and a calculation that has just returned true; SaveDetail makes
// sure of both. The values are taken afresh from the boxes, so these must not be cleared before it
// returns.
void TfrmProjectsMainForm2::WriteProjectPart() {
  TRelayClientDataSet& parts = dm_.cdsProjectParts;
  parts.FieldByName("PartNo").SetAsString(txtPartNo->text().toStdString());
  parts.FieldByName("Description").SetAsString(txtDescription->text().toStdString());
  parts.FieldByName("Qty").SetAsInteger(PartQty());
  parts.FieldByName("ListPrice").SetAsCurrency(Currency::FromDouble(PartListPrice()));
  parts.FieldByName("DiscPercent").SetAsFloat(PartDiscountPercent());
  parts.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromDouble(FinalNetPrice()));
  PostShowingRefusal(parts);
}

void TfrmProjectsMainForm2::EditProjectPart() {
  TRelayClientDataSet& parts = dm_.cdsProjectParts;
  if (!parts.Active() || parts.IsEmpty()) return;
  // The override box stays empty from here on, so with a list price other than 0 the next
  // calculation works the net price out again from list price and discount.
  ClearPartEntry();
  SetBox(txtPartNo, CurrentText(parts, "PartNo"));
  SetBox(txtDescription, CurrentText(parts, "Description"));
  SetBox(txtQty, CurrentText(parts, "Qty"));
  SetBox(txtDiscountPercent, FloatToStr(parts.FieldByName("DiscPercent").AsFloat()));
  SetBox(txtNetSalesPrice, FloatToStr(parts.FieldByName("NetSalesPrice").AsFloat()));
  SetBox(txtListPrice, FloatToStr(parts.FieldByName("ListPrice").AsFloat()));
  // From here on Enter in a part box and Save act on this row; until a row is in editing, both
  // leave the list alone.
  parts.Edit();
  ReportState(parts);
}

void TfrmProjectsMainForm2::PartBoxEnter() {
  // While the list only shows its parts there is no row to price.
  if (!IsEditing(dm_.cdsProjectParts)) return;
  CalculateProjectPartPrice();
}

// ==== Teams ====================================================================================

std::string TfrmProjectsMainForm2::AddTeamMember(const std::string& role) {
  TRelayClientDataSet& team = dm_.cdsProjectTeam;
  const bool had_rows = team.Active() && !team.IsEmpty();
  // Taken before Locate or Insert moves the cursor, so a cancelled dialog can go back to the row
  // the user was on.
  const TBookmark kept = had_rows ? team.GetBookmark() : TBookmark();
  if (!team.Locate("ContactType", Variant(role), 0)) team.Insert();
  TfrmProjectsTeamContact dialog(role, this);
  std::string chosen = "-1";
  if (dialog.ShowModal() == mrOk) {
    // Only the main contact's number is handed back. For the other roles the result stays "-1"
    // even after a save, and their buttons ignore it.
    if (role == kMainContactRole) chosen = dialog.ChosenContactNo;
    PutIntoEditing(team);
    team.FieldByName("ContactType").SetAsString(role);
    team.FieldByName("ContactNo").SetAsString(dialog.ChosenContactNo);
    // Name and job title come from the current row of cdsContacts, so the chosen person has to be
    // current there when the dialog closes.
    team.FieldByName("ContactName").SetAsString(CurrentText(dm_.cdsContacts, "FullName"));
    team.FieldByName("JobTitle").SetAsString(CurrentText(dm_.cdsContacts, "JobTitle"));
    PostShowingRefusal(team);
  } else {
    // Drops the row that Insert may have begun. For a role that was found, no edit has started yet
    // at this point.
    team.Cancel();
    if (had_rows) {
      try {
        // A bookmark that cannot be reached is ignored, so the cancelled dialog still ends
        // normally.
        team.GotoBookmark(kept);
      } catch (const std::exception&) {
      }
    }
  }
  ShowTeamRoles();
  return chosen;
}

void TfrmProjectsMainForm2::cmdNewProjectTeamMainContactClick() {
  const std::string chosen = AddTeamMember(kMainContactRole);
  // The team row has been dealt with by now; the project row is changed only if a person was
  // chosen.
  if (chosen != "-1") SetMainContact(chosen);
}

void TfrmProjectsMainForm2::SetMainContact(const std::string& contact_no) {
  TRelayClientDataSet& projects = dm_.cdsProjects;
  // If the project is already being edited, the post below also saves the user's other pending
  // changes to it.
  PutIntoEditing(projects);
  projects.FieldByName("MainContactNo").SetAsString(contact_no);
  PostShowingRefusal(projects);
}

void TfrmProjectsMainForm2::AddSalesTeamMember(const std::string& role) {
  TRelayClientDataSet& team = dm_.cdsProjectSalesTeam;
  const bool had_rows = team.Active() && !team.IsEmpty();
  const TBookmark kept = had_rows ? team.GetBookmark() : TBookmark();
  if (team.Locate("EmployeeType", Variant(role), 0)) {
    // Unlike AddTeamMember, the row is in editing before the dialog opens, so OK can write to it
    // directly and the Cancel further down always has an edit or an insert to end.
    team.Edit();
  } else {
    team.Insert();
  }
  TfrmProjectSalesTeamContact dialog(role, this);
  if (dialog.ShowModal() == mrOk) {
    team.FieldByName("EmployeeID").SetAsString(dialog.ChosenEmployeeID);
    team.FieldByName("FullName").SetAsString(CurrentText(dm_.cdsEmployees, "FullName"));
    team.FieldByName("JobTitle").SetAsString(CurrentText(dm_.cdsEmployees, "JobTitle"));
    team.FieldByName("EmployeeType").SetAsString(role);
    PostShowingRefusal(team);
    // The labels are refreshed only after OK; a cancelled dialog has changed no row.
    ShowSalesTeamRoles();
    return;
  }
  team.Cancel();
  if (had_rows) {
    try {
      team.GotoBookmark(kept);
    } catch (const std::exception&) {
    }
  }
}

// ContactName is the copy kept in the team row, so the label shows the name as it was when the
// person was saved there.
void TfrmProjectsMainForm2::ShowTeamRoles() {
  ShowRoles(
      dm_.cdsProjectTeam, "ContactType", "ContactName",
      {{kMainContactRole, txtProjectTeamMainContact, lblProjectTeamMainContact},
       {"Project Executive", txtProjectTeamProjectExecutive, lblProjectTeamProjectExecutive},
       {"Project Manager", txtProjectTeamProjectManager, lblProjectTeamProjectManager},
       {"Purchasing Manager", txtProjectTeamPurchasingManager, lblProjectTeamPurchasingManager}});
}

void TfrmProjectsMainForm2::ShowSalesTeamRoles() {
  ShowRoles(dm_.cdsProjectSalesTeam, "EmployeeType", "FullName",
            {{"Internal Executive Sponsor", txtSalesTeamIntExecSponsor, lblSalesTeamIntExecSponsor},
             {"Sales Manager", txtSalesTeamSalesManager, lblSalesTeamSalesManager},
             {"Dorvik", txtSalesTeamDorvik, lblSalesTeamDorvik},
             {"Technical Manager", txtSalesTeamTechnicalManager, lblSalesTeamTechnicalManager},
             {"Internal Sales Contact", txtSalesTeamIntSalesContact, lblSalesTeamIntSalesContact}});
}

}  // namespace dorvik
