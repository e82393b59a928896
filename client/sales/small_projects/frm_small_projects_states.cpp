// The small projects window's screen configuration: the states of its 34 DisplayDefs entries
// (module "Small Projects", names and states compared exactly), read once at creation and
// applied page by page; a page whose every entry is "Disabled" is removed.
#include <functional>

#include "client/core/base/cde_field_states.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/small_projects/frm_small_projects.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr char kModuleName[] = "Small Projects";
constexpr size_t kDetailViewFirst = 0, kDetailView2First = 18, kSummaryFirst = 32;
constexpr size_t kLastUpdatedKey = 21;
// The entries a failed read sets back to "Enabled": from "Product" on.
constexpr size_t kResetFirst = 8;

// A name box with its "..." button: "Read Only" makes the box read-only and grey; "Disabled"
// masks the box, which stays enabled. The button is disabled by both.
bool ApplyNameBoxState(TDBEdit* box, QWidget* button, const std::string& state) {
  if (state == kStateReadOnly) {
    box->SetReadOnly(true);
    SetStateBackground(box, kReadOnlyBackground);
    button->setEnabled(false);
  } else if (state == kStateDisabled) {
    button->setEnabled(false);
    MaskStateEdit(box);
    return true;
  }
  return false;
}

// A box with its button (dates, the decision maker, the receiver): the box as an edit, the
// button disabled by either state.
bool ApplyBoxWithButtonState(TDBEdit* box, QWidget* button, const std::string& state) {
  if (state == kStateReadOnly || state == kStateDisabled) button->setEnabled(false);
  return ApplyEditFieldState(box, state);
}

// The read-only address boxes: only "Disabled" has an effect, a mask.
bool ApplyAddressState(TDBEdit* box, const std::string& state) {
  if (state != kStateDisabled) return false;
  MaskStateEdit(box);
  return true;
}

// A check box of the first page: "Read Only" stops changes, "Disabled" hides it.
bool ApplyCheckState(TDBCheckBox* box, const std::string& state) {
  if (state == kStateReadOnly) {
    box->SetReadOnly(true);
  } else if (state == kStateDisabled) {
    box->hide();
    return true;
  }
  return false;
}

// A control that "Read Only" greys and "Disabled" disables, blackens and hides; `read_only`
// makes it read-only. A data-aware control enables itself again whenever its dataset opens, so
// the hidden one is made read-only as well.
bool ApplyHiddenWhenDisabled(QWidget* control, const std::string& state,
                             const std::function<void()>& read_only) {
  if (state == kStateReadOnly) {
    read_only();
    SetStateBackground(control, kReadOnlyBackground);
  } else if (state == kStateDisabled) {
    read_only();
    control->setEnabled(false);
    SetStateBackground(control, Qt::black);
    control->hide();
    return true;
  }
  return false;
}

}  // namespace

const std::array<const char*, 34>& TfrmSmallProjects::SmallProjectStateKeys() {
  static const std::array<const char*, 34> keys = {
      // Detail View.
      "AccountName", "ContactName", "Address1", "Address2", "Address3", "City", "County",
      "Postcode", "Product", "CallType", "Presentation", "PresentationSaleMade", "Demonstration",
      "DemonstrationSaleMade", "AppointmentDate", "AppointmentTime", "QuotationDone",
      "FollowUpDate",
      // Detail View 2.
      "KeyCompetitor", "CompellingEvent", "DecisionMaker", "LastUpdated", "ContractRenewalDate",
      "EquipmentInPlace", "POExpectedDate", "POExpectedValue", "POActualDate", "POActualValue",
      "POReceivedBy", "LostOrderReason", "LostToCompetitor", "CompetitorPrice",
      // Summary.
      "ViewByAccountSearch", "ViewAllProjectsCheckBox"};
  return keys;
}

void TfrmSmallProjects::ApplyScreenConfiguration() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    ReadFieldStates();
    ApplyFieldStates();
  } catch (const std::exception&) {
  }
}

void TfrmSmallProjects::ReadFieldStates() {
  TSmallProjectsFieldsEnabled& states = SmallProjectsFieldsEnabled;
  states.fill(kStateEnabled);
  try {
    ReadDisplayStates(dm_.tblDisplayDefs, kModuleName, SmallProjectStateKeys().data(),
                      SmallProjectStateKeys().size(), states.data());
  } catch (const std::exception&) {
    // What the first entries (the account, contact and address) and "LastUpdated" read before
    // the failure stays.
    for (size_t i = kResetFirst; i < states.size(); ++i) {
      if (i != kLastUpdatedKey) states[i] = kStateEnabled;
    }
  }
}

void TfrmSmallProjects::ApplyFieldStates() {
  ApplyDetailViewStates();
  ApplyDetailView2States();
  ApplySummaryStates();
}

void TfrmSmallProjects::ApplyDetailViewStates() {
  const TSmallProjectsFieldsEnabled& s = SmallProjectsFieldsEnabled;
  const size_t k = kDetailViewFirst;
  int disabled = 0;
  disabled += ApplyNameBoxState(txtAccountName, cmdGetAccount, s[k + 0]);
  disabled += ApplyNameBoxState(txtContactName, cmdGetContact, s[k + 1]);
  TDBEdit* const address[] = {txtAddress1, txtAddress2, txtAddress3,
                              txtCity,     txtCounty,   txtPostcode};
  for (size_t i = 0; i < std::size(address); ++i) {
    disabled += ApplyAddressState(address[i], s[k + 2 + i]);
  }
  disabled += ApplyHiddenWhenDisabled(dbLckCboProduct, s[k + 8],
                                      [this] { dbLckCboProduct->SetReadOnly(true); });
  disabled += ApplyPicklistFieldState(pckSmlProjCallType, s[k + 9], dm_.PicklistLocks);
  disabled += ApplyCheckState(DbChkPresentation, s[k + 10]);
  disabled += ApplyCheckState(dbChkPresentationSalesMade, s[k + 11]);
  disabled += ApplyCheckState(dbChkDemonstration, s[k + 12]);
  disabled += ApplyCheckState(dbChkDemoSaleMade, s[k + 13]);
  disabled += ApplyBoxWithButtonState(txtAppointmentDate, cmdAppointmentDate, s[k + 14]);
  disabled += ApplyHiddenWhenDisabled(dtpAppointmentTime, s[k + 15],
                                      [this] { dtpAppointmentTime->setReadOnly(true); });
  disabled += ApplyCheckState(dbChkQuotationDone, s[k + 16]);
  disabled += ApplyBoxWithButtonState(txtFollowUpDate, cmdFollowUpDate, s[k + 17]);
  if (disabled == 18) RemovePage(BaseTsDetail);
}

void TfrmSmallProjects::ApplyDetailView2States() {
  const TSmallProjectsFieldsEnabled& s = SmallProjectsFieldsEnabled;
  const size_t k = kDetailView2First;
  int disabled = 0;
  disabled += ApplyPicklistFieldState(pckCompetitorSP, s[k + 0], dm_.PicklistLocks);
  disabled += ApplyPicklistFieldState(pckSPCompellingEvent, s[k + 1], dm_.PicklistLocks);
  disabled += ApplyBoxWithButtonState(txtDecisionMaker, cmdDecisionMaker, s[k + 2]);
  disabled += ApplyEditFieldState(txtLastUpdated, s[k + 3]);
  disabled += ApplyBoxWithButtonState(txtContractRenewalDate, cmdContractRnewalDate, s[k + 4]);
  disabled += ApplyHiddenWhenDisabled(DBChkEquipmentInPlace, s[k + 5],
                                      [this] { DBChkEquipmentInPlace->SetReadOnly(true); });
  disabled += ApplyBoxWithButtonState(txtPOExpectedDate, cmdPOExpectedDate, s[k + 6]);
  disabled += ApplyEditFieldState(txtPOExpectedValue, s[k + 7]);
  disabled += ApplyBoxWithButtonState(txtPOAcualDate, cmdPOActualDate, s[k + 8]);
  disabled += ApplyEditFieldState(txtPOActualValue, s[k + 9]);
  // A read-only receiver opens neither the employee nor the search from its box.
  if (s[k + 10] == kStateReadOnly) ReceivedByReacts = false;
  disabled += ApplyBoxWithButtonState(txtPOReceivedBy, cmdPOReceivedBy, s[k + 10]);
  disabled += ApplyPicklistFieldState(pckSPLostOrder, s[k + 11], dm_.PicklistLocks);
  disabled += ApplyPicklistFieldState(pckCompetitorLostTo, s[k + 12], dm_.PicklistLocks);
  disabled += ApplyEditFieldState(txtCompetitorPrice, s[k + 13]);
  if (disabled == 14) RemovePage(tsDetailView2);
}

void TfrmSmallProjects::ApplySummaryStates() {
  const TSmallProjectsFieldsEnabled& s = SmallProjectsFieldsEnabled;
  const size_t k = kSummaryFirst;
  int disabled = 0;
  if (s[k] == kStateReadOnly) {
    dbLckAccSearch->SetReadOnly(true);
    SetStateBackground(dbLckAccSearch, kReadOnlyBackground);
  } else if (s[k] == kStateDisabled) {
    dbLckAccSearch->setEnabled(false);
    SetStateBackground(dbLckAccSearch, Qt::black);
    ++disabled;
  }
  if (s[k + 1] == kStateDisabled) {
    chkGetAllProjects->setEnabled(false);
    SetStateBackground(chkGetAllProjects, Qt::black);
    ++disabled;
  }
  if (disabled == 2) RemovePage(BaseTsSummary);
}

}  // namespace dorvik
