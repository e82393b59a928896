// The screen configuration of the projects window: the DisplayDefs states of the module
// "Projects" read for its 54 keys and applied to the controls of each tab; a tab whose every
// item is "Disabled" goes.
#include <array>

#include "client/core/base/picklist_locks.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/projects/frm_projects_main_form2.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr char kModuleName[] = "Projects";
// States are compared letter for letter. One that matches none of these three, such as "Enabled",
// leaves its control as it is.
constexpr char kReadOnly[] = "Read Only";
constexpr char kDisabled[] = "Disabled";
constexpr char kListOff[] = "List Off";

// The kinds of control the configuration knows (see the header of each in ApplyKind).
enum class Kind { E, E0, ED, ED0, P, P0, L, L0, LC, B };

// The coloured way leaves the marking to ShowReadOnly; the plain way only locks a TDBEdit. The
// last test stands apart from both, so a box that is a QLineEdit is locked whichever way was
// taken.
void ReadOnlyEdit(QWidget* box, bool coloured) {
  if (coloured) {
    ShowReadOnly(box);
  } else if (auto* edit = dynamic_cast<TDBEdit*>(box)) {
    edit->SetReadOnly(true);
  }
  if (auto* plain = dynamic_cast<QLineEdit*>(box)) plain->setReadOnly(true);
}

// Takes the application's colour for disabled text, so a box looks inactive whatever its own
// state. Both roles are set because a Qt combo box may draw its text with either, depending on
// whether it is editable and on the style.
void InactiveColour(QWidget* box) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text,
                   QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
  palette.setColor(QPalette::ButtonText,
                   QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
  box->setPalette(palette);
}

// The name must equal an entry of kPicklistLockNames; an unknown name locks nothing. The lock
// lives in the data module, beyond this window, and is only ever set here, not cleared.
void SetPicklistLock(TdmDbiSoloDorvik& dm, const std::string& name) {
  for (int i = 0; i < kPicklistLockCount; ++i) {
    if (name == kPicklistLockNames[static_cast<size_t>(i)])
      dm.PicklistLocks[static_cast<size_t>(i)] = true;
  }
}

// One item of the configuration: its key, kind, control and what goes with it.
struct Item {
  // States are matched to items by position and not by this key, which is why the location boxes
  // can all carry "Location".
  const char* key;
  Kind kind;
  QWidget* control;
  QWidget* extra = nullptr;  // the date button, the up-down, the role's job-title label
  QLabel* name = nullptr;    // the role's name label
  bool lock = false;         // a pick list with a lock of its own
};

// Applies one state; true when it is "Disabled" (it counts towards removing the tab).
bool ApplyItem(TdmDbiSoloDorvik& dm, const Item& item, const std::string& state) {
  // At most one of these is true. "List Off" and "Enabled" leave both false, so they do not count
  // towards removing a tab.
  const bool read_only = state == kReadOnly;
  const bool disabled = state == kDisabled;
  switch (item.kind) {
    case Kind::E:
    case Kind::E0:
    case Kind::ED:
    case Kind::ED0: {
      // The kinds ending in 0 are made read-only without the colouring; "Disabled" treats all four
      // alike.
      const bool coloured = item.kind == Kind::E || item.kind == Kind::ED;
      if (read_only) ReadOnlyEdit(item.control, coloured);
      if (disabled) ShowDisabled(item.control);
      // The date button or up-down goes with its box, or it would remain a way to change a value
      // the box itself refuses.
      if ((read_only || disabled) && item.extra != nullptr) item.extra->setEnabled(false);
      break;
    }
    case Kind::P:
    case Kind::P0: {
      // The cast is unchecked: an item of kind P or P0 must hold a TLocalPicklist, and a wrong
      // kind in the tables below would be undefined behaviour.
      auto* pick = static_cast<TLocalPicklist*>(item.control);
      if (read_only || disabled) pick->setEnabled(false);
      if (read_only && item.kind == Kind::P) InactiveColour(pick->cboItemList);
      if (disabled) ShowDisabled(pick->cboItemList);
      // "List Off" leaves the pick list enabled and only sets its lock. An item without the lock
      // flag, such as Relationship, ignores this state.
      if (state == kListOff && item.lock) SetPicklistLock(dm, pick->Name());
      break;
    }
    case Kind::L:
    case Kind::L0:
    case Kind::LC: {
      auto* box = static_cast<TDBLookupComboBox*>(item.control);
      // "Read Only" has three forms here: L only greys the text, L0 only locks the box, and LC
      // does both. The cast above needs a TDBLookupComboBox for each of them.
      if (read_only) {
        if (item.kind != Kind::L) box->SetReadOnly(true);
        if (item.kind != Kind::L0) InactiveColour(box);
      }
      if (disabled) {
        box->setEnabled(false);
        box->setStyleSheet(QStringLiteral("background: black;"));
        box->hide();
      }
      break;
    }
    case Kind::B:
      // Either state stops the role from being reassigned, but "Read Only" leaves the contact's
      // name and job title legible, while "Disabled" blacks them out.
      if (read_only || disabled) item.control->setEnabled(false);
      if (disabled) {
        // The casts give both pointers one type, which the braced list needs. Either label may be
        // null.
        for (QWidget* label : {static_cast<QWidget*>(item.name), item.extra}) {
          if (label != nullptr)
            label->setStyleSheet(QStringLiteral("background: black; color: black;"));
        }
      }
      break;
  }
  return disabled;
}

}  // namespace

const std::vector<std::string>& TfrmProjectsMainForm2::ProjectFieldKeys() {
  // The order is a contract: the state at index i belongs to key i, and ApplyProjectFieldStates
  // takes them in the same order. Notes is index 15, CustomerType 16, PartNo 23, and
  // ViewAllProjectsButton 53. A key added, removed or moved here needs the same change in the item
  // lists there, or the states after it land on the wrong controls.
  static const std::vector<std::string> keys = {
      // Project Info (16)
      "AccountList", "ProjectSelection", "ProjectStatus", "ProjectStartDate", "CompletionDate",
      "QtyPerYear", "CustomerProduct", "FinalApplication", "ProjectType", "ProjectHQ", "Location1",
      "Location2", "Location3", "Location4", "Location5", "Notes",
      // Relationship (7)
      "CustomerType", "BusinessToDateCat", "BusinessToDateValue", "BusinessYTDCat",
      "BusinessYTDValue", "BusinessPotentialCat", "BusinessPotentialValue",
      // Product Info (7)
      "PartNo", "Description", "ListPrice", "Qty", "Discount", "NetSalesPrice",
      "OverrideNetSalesPrice",
      // Project Contacts (6)
      "MainProjectContact", "ProjectExecutive", "ProjectManager", "PurchasingManager",
      "ContactName", "Relationship",
      // Sales Team (6)
      "IntExecutiveSponsor", "SalesManager", "Dorvik", "TechnicalManager", "InternalSalesContact",
      "Contacts",
      // Customer Key Milestones (4)
      "Milestone", "ByWhen", "Owner", "DateCreated",
      // Activity (7)
      "ActivityDescription", "ActivityByWho", "ActivityByWhen", "ActivityDateCreated",
      "ActivityCompletedOn", "ActivityCompletedBy", "ActivityComments",
      // All Project History (1)
      "ViewAllProjectsButton"};
  return keys;
}

void TfrmProjectsMainForm2::LoadProjectFieldStates() {
  const std::vector<std::string>& keys = ProjectFieldKeys();
  // The vector is given its full size first, as the loop below assigns by index.
  FieldStates.assign(keys.size(), "Enabled");
  try {
    for (size_t i = 0; i < keys.size(); ++i) FieldStates[i] = DisplayState(kModuleName, keys[i]);
  } catch (const std::exception&) {
    // All or nothing: if reading fails at the twentieth key, the nineteen states already read are
    // dropped too, and the window opens with every control as built instead of half configured.
    FieldStates.assign(keys.size(), "Enabled");
  }
}

void TfrmProjectsMainForm2::ConfigureProjectScreen() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Loading must come first, as applying reads only FieldStates. "Enabled" does not turn a control
  // back on, so a second run with milder states does not undo the first.
  LoadProjectFieldStates();
  ApplyProjectFieldStates();
}

void TfrmProjectsMainForm2::RemoveTab(QTabWidget* pages, QWidget* tab) {
  try {
    const int index = pages->indexOf(tab);
    // indexOf gives -1 for a page no longer in the tab widget, so removing the same tab twice does
    // no harm.
    if (index < 0) return;
    // Out of the page control for good; the page itself stays with the window (hidden), as the
    // window's operations hold its controls.
    pages->removeTab(index);
    tab->hide();
  } catch (...) {
  }
}

void TfrmProjectsMainForm2::ApplyProjectFieldStates() {
  const std::vector<std::string>& s = FieldStates;
  // The states below are read without a bounds check, and this test is what keeps the index within
  // the vector. If they have not been loaded, nothing is applied.
  if (s.size() != ProjectFieldKeys().size()) return;
  size_t next = 0;
  // Applies the items of one tab in order; true when all of them are "Disabled".
  auto apply_tab = [this, &s, &next](const std::vector<Item>& items) {
    size_t disabled = 0;
    for (const Item& item : items) {
      // The position moves on for every item, whatever its state, so that the next tab starts at
      // its own first key. The Relationship tab takes indexes 16 to 22; with six of its seven
      // items "Disabled" the count is 6, and the tab stays.
      if (ApplyItem(dm_, item, s[next])) ++disabled;
      ++next;
    }
    return disabled == items.size();
  };

  std::vector<Item> project_info = {
      {"AccountList", Kind::L, dbLcklstAccountName},
      {"ProjectSelection", Kind::L, dbLckLstProjectName},
      {"ProjectStatus", Kind::P, pckProjectStatus, nullptr, nullptr, true},
      {"ProjectStartDate", Kind::ED, txtProjectStartDate, cmdStartDate},
      {"CompletionDate", Kind::ED, txtCompletionDate, cmdCompletionDate},
      {"QtyPerYear", Kind::E, txtQtyPerYear},
      {"CustomerProduct", Kind::P, pckMainProduct, nullptr, nullptr, true},
      {"FinalApplication", Kind::P, pckApplication, nullptr, nullptr, true},
      {"ProjectType", Kind::P, pckProjectType, nullptr, nullptr, true},
      {"ProjectHQ", Kind::E, txtProjectHQ}};
  // Ten items stand above, so these must add exactly five, one for each of the keys Location1 to
  // Location5. Otherwise Notes and everything after it would read a neighbour's state.
  for (TDBEdit* location : txtLocations) project_info.push_back({"Location", Kind::E, location});
  bool info_gone = apply_tab(project_info);
  // Notes: a button of its own kind.
  const std::string& notes = s[next++];
  if (notes == kReadOnly || notes == kDisabled) cmdNotes->setEnabled(false);
  if (notes == kDisabled) cmdNotes->SetHint("Button Disabled");
  // Notes counts as the sixteenth item: the tab goes only if the fifteen boxes and this button are
  // all "Disabled".
  info_gone = info_gone && notes == kDisabled;
  if (info_gone) RemoveTab(PageControl1, tsProjectInfo);

  if (apply_tab({{"CustomerType", Kind::P, pckCustomerTypeCat, nullptr, nullptr, true},
                 {"BusinessToDateCat", Kind::P, pckBusToDateCat, nullptr, nullptr, true},
                 {"BusinessToDateValue", Kind::E, txtBusToDateValue},
                 {"BusinessYTDCat", Kind::P, pckBusYTDCat, nullptr, nullptr, true},
                 {"BusinessYTDValue", Kind::E, txtBusYTDValue},
                 {"BusinessPotentialCat", Kind::P, pckBusPotentialCat, nullptr, nullptr, true},
                 {"BusinessPotentialValue", Kind::E, txtBusPotentialValue}})) {
    RemoveTab(PageControl1, tsRelationships);
    // Each of these flags records that a whole tab has gone; they are read together at the end.
    RelationshipTabRemoved = true;
  }
  if (apply_tab({{"PartNo", Kind::E, txtPartNo},
                 {"Description", Kind::E, txtDescription},
                 {"ListPrice", Kind::E, txtListPrice},
                 {"Qty", Kind::E, txtQty, udQty},
                 {"Discount", Kind::E, txtDiscountPercent},
                 {"NetSalesPrice", Kind::E, txtNetSalesPrice},
                 {"OverrideNetSalesPrice", Kind::E, txtOverrideSalesPrice}})) {
    RemoveTab(PageControl1, tsProductInfo);
    ProductInfoTabRemoved = true;
  }
  // For a role the control is the button that assigns it. The job-title label comes next, then the
  // name label, in the field order of Item.
  if (apply_tab({{"MainProjectContact", Kind::B, cmdNewProjectTeamMainContact,
                  lblProjectTeamMainContact, txtProjectTeamMainContact},
                 {"ProjectExecutive", Kind::B, cmdNewProjectTeamProjectExecutive,
                  lblProjectTeamProjectExecutive, txtProjectTeamProjectExecutive},
                 {"ProjectManager", Kind::B, cmdNewProjectTeamProjectManager,
                  lblProjectTeamProjectManager, txtProjectTeamProjectManager},
                 {"PurchasingManager", Kind::B, cmdNewProjectTeamPurchasingManager,
                  lblProjectTeamPurchasingManager, txtProjectTeamPurchasingManager},
                 {"ContactName", Kind::L0, dbLckUpProjectTeamMemberContacts},
                 {"Relationship", Kind::P0, pckTeamRelationship}})) {
    RemoveTab(PageControl1, tsProjectContacts);
    ProjectContactsTabRemoved = true;
  }
  // Five role buttons and one lookup box; as on the contacts tab, "Disabled" on the buttons alone
  // does not remove the page.
  if (apply_tab({{"IntExecutiveSponsor", Kind::B, cmdSalesTeamIntExecSponsor,
                  lblSalesTeamIntExecSponsor, txtSalesTeamIntExecSponsor},
                 {"SalesManager", Kind::B, cmdSalesTeamSalesManager, lblSalesTeamSalesManager,
                  txtSalesTeamSalesManager},
                 {"Dorvik", Kind::B, cmdSalesTeamDorvik, lblSalesTeamDorvik, txtSalesTeamDorvik},
                 {"TechnicalManager", Kind::B, cmdSalesTeamTechnicalManager,
                  lblSalesTeamTechnicalManager, txtSalesTeamTechnicalManager},
                 {"InternalSalesContact", Kind::B, cmdSalesTeamIntSalesContact,
                  lblSalesTeamIntSalesContact, txtSalesTeamIntSalesContact},
                 {"Contacts", Kind::L0, dbLckUpProjectSalesTeamMemberContacts}})) {
    RemoveTab(PageControl1, tsProjectSalesTeam);
    SalesTeamTabRemoved = true;
  }
  // The milestone kinds are the uncoloured ones, so "Read Only" locks these controls without
  // greying them. The pick list still has its lock for "List Off".
  if (apply_tab({{"Milestone", Kind::P0, pckMilestone, nullptr, nullptr, true},
                 {"ByWhen", Kind::ED0, txtMilestoneByWhen, cmdMilestoneByWhen},
                 {"Owner", Kind::L0, dbLckUpMilestoneOwner},
                 {"DateCreated", Kind::E0, txtMilestoneDate}})) {
    RemoveTab(PageControl1, tsMilestones);
    MilestonesTabRemoved = true;
  }
  // ActivityCompletedBy is the one LC item, both locked and greyed when "Read Only", while
  // ActivityByWho is only locked.
  if (apply_tab(
          {{"ActivityDescription", Kind::P0, pckActivityDesc, nullptr, nullptr, true},
           {"ActivityByWho", Kind::L0, dbLckUpActivityByWho},
           {"ActivityByWhen", Kind::ED, txtActivitiesByWhen, cmdActivitiesByWhen},
           {"ActivityDateCreated", Kind::E, txtActivityDate},
           {"ActivityCompletedOn", Kind::ED, txtActivitiesCompletedOn, cmdActivitiesCompletedOn},
           {"ActivityCompletedBy", Kind::LC, dbLckUpCompletedBy},
           {"ActivityComments", Kind::E, txtActivityComments}})) {
    RemoveTab(PageControl1, tsActivity);
    ActivityTabRemoved = true;
  }
  // The last state, index 53. "Read Only" leaves the button visible but dead; "Disabled" hides it
  // and takes its page out of the outer tab control as well.
  const std::string& all_projects = s[next++];
  if (all_projects == kReadOnly || all_projects == kDisabled) cmdAllProjects->setEnabled(false);
  if (all_projects == kDisabled) {
    cmdAllProjects->hide();
    RemoveTab(BasePgeCtrl, TabSheet1);
  }
  // The detail and summary pages go only when all six flagged tabs are gone. Project Info has no
  // flag and plays no part in this test, and one remaining tab of the six keeps both pages.
  if (RelationshipTabRemoved && ProductInfoTabRemoved && ProjectContactsTabRemoved &&
      SalesTeamTabRemoved && MilestonesTabRemoved && ActivityTabRemoved) {
    RemoveTab(BasePgeCtrl, BaseTsDetail);
    RemoveTab(BasePgeCtrl, BaseTsSummary);
  }
}

}  // namespace dorvik
