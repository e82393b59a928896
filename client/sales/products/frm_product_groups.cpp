/*
 * Runs two modal dialogs directly on the data module's shared group and product lists. The first
 * fills a combo box from cdsProductGroups, checks the typed name against that box, and then posts
 * a new group or has the named one deleted. The second filters cdsProducts to the group picked, so
 * that its grid shows that group's products, and keeps the current part number for its caller.
 * Because the lists are shared, the code restores the current group row after reading and takes
 * the product filter off on closing.
 */
#include "client/sales/products/frm_product_groups.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/products/price_list_steps.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kGroupExists[] = "This group already exists\rAll Group names must be unique";
constexpr char kGroupExistsOnServer[] =
    "This group already exists on the Server\rAll Group names must be unique";

}  // namespace

// ==== TfrmProductGroups ========================================================================

TfrmProductGroups::TfrmProductGroups(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmProductGroups");
  SetCaption("Maintain Groups");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  resize(330, 130);
  cboGroups = NewControl<QComboBox>(ClientArea(), "cboGroups");
  cboGroups->setEditable(true);
  // With Qt's default policy, Enter would add the typed text to the box's own items. GroupNames
  // reads those items, so cmdAddGroupClick would then find the new name and report it as already
  // existing.
  cboGroups->setInsertPolicy(QComboBox::NoInsert);
  cmdAddGroup = NewControl<TButton>(ClientArea(), "cmdAddGroup", "Add Group");
  cmdAddGroup->SetDefault(true);
  cmdDeleteGroup = NewControl<TButton>(ClientArea(), "cmdDeleteGroup", "Delete Group");
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(BuddyLabel(ClientArea(), "lblGroups", "Group Name", cboGroups));
  layout->addWidget(cboGroups);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdAddGroup, cmdDeleteGroup, cmdClose}));
  cmdAddGroup->OnClick = [this] { cmdAddGroupClick(); };
  cmdDeleteGroup->OnClick = [this] { cmdDeleteGroupClick(); };
  try {
    if (!dm_.cdsProductGroups.Active()) dm_.cdsProductGroups.Open();
  } catch (const std::exception&) {
  }
  FillGroupList();
  cboGroups->setCurrentText({});
  SetActiveControl(cboGroups);
}

void TfrmProductGroups::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

std::vector<std::string> TfrmProductGroups::GroupNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < cboGroups->count(); ++i)
    names.push_back(cboGroups->itemText(i).toStdString());
  return names;
}

void TfrmProductGroups::FillGroupList() {
  std::vector<std::string> names;
  try {
    TRelayClientDataSet& groups = dm_.cdsProductGroups;
    // The walk below moves the current row of a list other windows may be bound to. The bookmark
    // brings that row back, and DisableControls keeps bound controls from following each step.
    TBookmark here = groups.GetBookmark();
    groups.DisableControls();
    for (groups.First(); !groups.Eof(); groups.Next()) {
      names.push_back(groups.FieldByName("GroupName").AsString());
    }
    if (groups.BookmarkValid(here)) groups.GotoBookmark(here);
    groups.EnableControls();
  } catch (const std::exception&) {
  }
  // The order is by character code, not alphabetical across cases: "Zinc" comes before "cables",
  // because capitals have the lower codes.
  std::sort(names.begin(), names.end());
  // The text is read before clear() empties it and is put back last, because Qt makes the first
  // item added to an empty box current, which would replace what the user typed.
  const QString typed = cboGroups->currentText();
  cboGroups->clear();
  for (const std::string& name : names) cboGroups->addItem(QString::fromStdString(name));
  cboGroups->setCurrentText(typed);
}

void TfrmProductGroups::cmdAddGroupClick() {
  const std::string name = cboGroups->currentText().toStdString();
  // An empty name counts as giving up: the dialog closes with the Cancel result and nothing is
  // inserted.
  if (name.empty()) {
    SetModalResult(mrCancel);
    return;
  }
  const std::vector<std::string> names = GroupNames();
  // This check needs no server and compares exactly, so "Cables" and "cables" pass as two names
  // here. The dialog stays open after the message, so that the name can be corrected.
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    SalesInform(kGroupExists);
    return;
  }
  TRelayClientDataSet& groups = dm_.cdsProductGroups;
  try {
    groups.Insert();
    groups.FieldByName("GroupName").SetAsString(name);
    groups.Post();
  } catch (const std::exception&) {
    // The new group is not kept, neither as a row being made nor as an unsent change.
    DropUnsentChanges(groups);
    SalesInform(kGroupExistsOnServer);
    return;
  }
  SetModalResult(mrOk);
}

void TfrmProductGroups::cmdDeleteGroupClick() {
  const std::string name = cboGroups->currentText().toStdString();
  const std::vector<std::string> names = GroupNames();
  // A name that was typed but is not in the list does nothing: there is no message and the dialog
  // stays open.
  if (std::find(names.begin(), names.end(), name) == names.end()) return;
  if (MessageBox("Are you sure you want to delete the " + name + " group ?", kDorvik,
                 TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    try {
      // The deletion works on the current row, so the named group has to be made current first. If
      // it cannot be located, nothing is deleted.
      if (dm_.cdsProductGroups.Locate("GroupName", Variant(name), 0)) {
        dm_.Deletions().DeleteCurrentProductGroup();
      }
    } catch (const std::exception&) {
    }
  }
  FillGroupList();
  SetModalResult(mrOk);
}

// ==== TfrmViewProductGroup =====================================================================

TfrmViewProductGroup::TfrmViewProductGroup(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmViewProductGroup");
  SetCaption("View Product Group");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  resize(360, 360);
  dsProducts.SetDataSet(&dm_.cdsProducts);
  dsProductGroups.SetDataSet(&dm_.cdsProductGroups);
  cboGroupName = NewControl<TDBLookupComboBox>(ClientArea(), "cboGroupName");
  cboGroupName->SetListSource(&dsProductGroups);
  cboGroupName->SetKeyField("GroupName");
  cboGroupName->SetListField("GroupName");
  lstProducts = NewControl<TDBGrid>(ClientArea(), "lstProducts");
  lstProducts->SetReadOnly(true);
  lstProducts->SetOptions(lstProducts->Options() | dgRowSelect);
  lstProducts->SetDataSource(&dsProducts);
  lstProducts->Columns().Add("Description", "Product Descriptions", 300);
  cmdGotoPart = NewControl<TButton>(ClientArea(), "cmdGotoPart", "Goto Part");
  cmdGotoPart->SetDefault(true);
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(BuddyLabel(ClientArea(), "lblGroupName", "Group Name", cboGroupName));
  layout->addWidget(cboGroupName);
  layout->addWidget(BuddyLabel(ClientArea(), "lblProducts", "Product Descriptions", lstProducts));
  layout->addWidget(lstProducts, 1);
  layout->addLayout(ButtonRow({cmdGotoPart, cmdClose}));
  cboGroupName->OnChange = [this] { cboGroupNameChange(); };
  cmdGotoPart->OnClick = [this] { cmdGotoPartClick(); };
  lstProducts->OnDblClick = [this] { cmdGotoPartClick(); };
  try {
    if (!dm_.cdsProductGroups.Active()) dm_.cdsProductGroups.Open();
  } catch (const std::exception&) {
  }
  SetActiveControl(cboGroupName);
}

void TfrmViewProductGroup::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

void TfrmViewProductGroup::cboGroupNameChange() {
  const std::string group = cboGroupName->Text();
  TRelayClientDataSet& products = dm_.cdsProducts;
  try {
    FilterProducts(products, "GroupRef", group);
  } catch (const std::exception&) {
    SalesInform("Error");
  }
}

// The part number is copied into the dialog's own member because the caller reads it after the
// dialog has closed, when the filter is off and the shared list may stand on another row.
void TfrmViewProductGroup::cmdGotoPartClick() {
  PartNo = CurrentText(dm_.cdsProducts, "PartNo");
  SetModalResult(mrOk);
}

// The filter belongs to the shared product list, not to this dialog. Left on, it would keep other
// windows on cdsProducts narrowed to the last group viewed. An error here is swallowed so that it
// cannot stop the closing.
void TfrmViewProductGroup::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  try {
    dm_.cdsProducts.SetFiltered(false);
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
