// The contact window's configurable field states: read once from the local DisplayDefs table
// (module "Contacts", keys and states compared exactly), applied tab by tab by the kind of each
// control; a tab whose every field is "Disabled" is removed, and "List Off" locks a pick list
// until the program ends.
#include "client/accounts/contacts/frm_contacts.h"
#include "client/core/base/cde_field_states.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

namespace {

// Turns a list of state texts into settings on the window's controls. ReadFieldStates fills
// FieldStates, then ApplyFieldStates hands a range of it to ApplyTabStates for each of four tabs
// and ends with ApplyContactPageStates for the Documents button and the Pending tab. Key, state
// and control are linked by position alone, so the key list, the control list and the ranges must
// change together. The controls must exist before the states are applied, and the states must be
// read first.
constexpr char kModuleName[] = "Contacts";
// Positions 0 to 41 belong to fields and have a control in ApplyTabStates. Positions 42 and 43 are
// the button and the tab, which are handled separately.
constexpr int kFieldKeyCount = 42;
constexpr int kDocumentsButtonKey = 42;
constexpr int kPendingTabKey = 43;

}  // namespace

// The order is a contract with ApplyFieldStates and ApplyTabStates: 0 to 9 are Contact Info, 10 to
// 19 Additional Contact Info, 20 to 29 Product Interests, 30 to 35 the competitors and 36 to 41
// the alignments. A key inserted in the middle shifts all those after it. The array is built at
// the first call and shared from then on.
const std::array<const char*, 44>& TfrmContacts::FieldStateKeys() {
  static const std::array<const char*, 44> keys = {"Salutation",
                                                   "FirstName",
                                                   "Surname",
                                                   "SwitchBoard",
                                                   "Home",
                                                   "DirectDial",
                                                   "Mobile",
                                                   "Fax",
                                                   "JobTitle",
                                                   "EMail",
                                                   "PAName",
                                                   "PADirectDial",
                                                   "PAEMail",
                                                   "Department",
                                                   "Division",
                                                   "ContactGrade",
                                                   "Manager",
                                                   "Interest",
                                                   "InActive",
                                                   "InActiveReason",
                                                   "ProductInterest1",
                                                   "ProductInterest2",
                                                   "ProductInterest3",
                                                   "ProductInterest4",
                                                   "ProductInterest5",
                                                   "ProductInterest6",
                                                   "ProductInterest7",
                                                   "ProductInterest8",
                                                   "ProductInterest9",
                                                   "ProductInterest10",
                                                   "Competitor1",
                                                   "Competitor2",
                                                   "Competitor3",
                                                   "Competitor4",
                                                   "Competitor5",
                                                   "Competitor6",
                                                   "Alignment1",
                                                   "Alignment2",
                                                   "Alignment3",
                                                   "Alignment4",
                                                   "Alignment5",
                                                   "Alignment6",
                                                   "DocumentsButton",
                                                   "PendingTab"};
  return keys;
}

// Searches the keys from the start and returns the state at the same position. An unknown key
// gives "Enabled", so a misspelt key looks just like a field without restrictions.
std::string TfrmContacts::FieldState(const std::string& key) const {
  const auto& keys = FieldStateKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (key == keys[i]) return FieldStates[i];
  }
  return kStateEnabled;
}

void TfrmContacts::ReadFieldStates() {
  // Every state starts as "Enabled", so a key for which the read delivers nothing leaves its field
  // unrestricted.
  FieldStates.fill(kStateEnabled);
  try {
    // Keys and results are passed as bare pointers with a single length, so both arrays must keep
    // the same size, 44.
    ReadDisplayStates(dm_.tblDisplayDefs, kModuleName, FieldStateKeys().data(),
                      FieldStateKeys().size(), FieldStates.data());
  } catch (const std::exception&) {
    // A read that fails halfway may already have stored some states; resetting the 42 field
    // entries avoids a half-restricted window. Entries 42 and 43 keep what they held when the read
    // failed. The exception ends here, so the window still opens.
    for (int i = 0; i < kFieldKeyCount; ++i) FieldStates[static_cast<size_t>(i)] = kStateEnabled;
  }
}

// Each call names the first key of a tab and the number of its keys. The ranges follow one another
// without a gap: 10 + 10 + 10 + 12 = 42. The last one starts at 30 and covers 30 to 41.
void TfrmContacts::ApplyFieldStates() {
  ApplyTabStates(tsContactInfo, 0, 10);
  ApplyTabStates(tsAdditionalInfo, 10, 10);
  ApplyTabStates(tsProductInterests, 20, 10);
  ApplyTabStates(tsCompetitorAlignment, 30, 12);
  ApplyContactPageStates();
}

// Walks the tab's range, finds each control at the position of its key and applies the state in
// the way its type allows. It counts the disabled fields as it goes and removes the tab when the
// count equals key_count.
void TfrmContacts::ApplyTabStates(QWidget* tab, int first_key, int key_count) {
  // The control of each key, in the keys' order.
  const std::array<QWidget*, kFieldKeyCount> controls = {pckSalutation,
                                                         txtFirstName,
                                                         txtSurname,
                                                         txtSwitchBoard,
                                                         txtHome,
                                                         txtDirectDial,
                                                         txtMobile,
                                                         txtFax,
                                                         pckJobTitle,
                                                         txtEMail,
                                                         txtPAName,
                                                         txtPAPhone,
                                                         txtPAEMail,
                                                         pckDepartment,
                                                         txtDivision,
                                                         pckContactGrade,
                                                         txtManager,
                                                         pckInterest,
                                                         dbChkInActive,
                                                         pckInActiveReason,
                                                         dblckProdInterest[0],
                                                         dblckProdInterest[1],
                                                         dblckProdInterest[2],
                                                         dblckProdInterest[3],
                                                         dblckProdInterest[4],
                                                         dblckProdInterest[5],
                                                         dblckProdInterest[6],
                                                         dblckProdInterest[7],
                                                         dblckProdInterest[8],
                                                         dblckProdInterest[9],
                                                         pckCompetitor[0],
                                                         pckCompetitor[1],
                                                         pckCompetitor[2],
                                                         pckCompetitor[3],
                                                         pckCompetitor[4],
                                                         pckCompetitor[5],
                                                         pckAlignment[0],
                                                         pckAlignment[1],
                                                         pckAlignment[2],
                                                         pckAlignment[3],
                                                         pckAlignment[4],
                                                         pckAlignment[5]};
  int disabled = 0;
  for (int k = first_key; k < first_key + key_count; ++k) {
    const std::string& state = FieldStates[static_cast<size_t>(k)];
    QWidget* control = controls[static_cast<size_t>(k)];
    if (auto* pick = dynamic_cast<TLocalPicklist*>(control)) {
      // The result is added to the count, so it has to be 1 for a disabled field and 0 otherwise.
      // The locks are kept in the data module, which outlives the window, so a locked list stays
      // locked when the window is closed and opened again.
      disabled += ApplyPicklistFieldState(pick, state, dm_.PicklistLocks);
    } else if (auto* lookup = dynamic_cast<TDBLookupComboBox*>(control)) {
      // Only "Read Only" and "Disabled" have an effect on a product list; with another state,
      // "List Off" included, it stays as it was created.
      if (state == kStateReadOnly) {
        lookup->SetReadOnly(true);
        SetStateBackground(lookup, kReadOnlyBackground);
      } else if (state == kStateDisabled) {
        lookup->setEnabled(false);
        SetStateBackground(lookup, Qt::black);
        lookup->hide();
        ++disabled;
      }
    } else if (auto* check = dynamic_cast<TDBCheckBox*>(control)) {
      if (state == kStateReadOnly) {
        // A read-only check box is disabled but stays visible, so the user still sees the value.
        // It does not count towards removing the tab.
        check->setEnabled(false);
      } else if (state == kStateDisabled) {
        check->hide();
        ++disabled;
      }
    } else if (auto* edit = dynamic_cast<TDBEdit*>(control)) {
      disabled += ApplyEditFieldState(edit, state);
    }
  }
  // A single field that is not disabled keeps the tab. With nine product lists disabled and one
  // read-only the count is 9, not 10, and Product Interests stays.
  if (disabled != key_count) return;
  // The position is looked up now because earlier removals shift the tabs: once Contact Info is
  // gone, Additional Contact Info is at 0. A tab that is already out gives -1 and is not counted a
  // second time.
  const int index = PageControl1->indexOf(tab);
  if (index < 0) return;
  // removeTab takes the page out of the tab widget without deleting it, so the pointers to its
  // controls stay valid and binding them still works.
  PageControl1->removeTab(index);
  ++RemovedTabCount;
  if (tab == tsContactInfo) ContactInfoRemoved = true;
}

// Acts on "Disabled" only; other states leave the button and the tab alone. An exception is
// swallowed, so a failure here does not stop the window from opening.
void TfrmContacts::ApplyContactPageStates() {
  try {
    if (FieldStates[kDocumentsButtonKey] == kStateDisabled) {
      // Unlike a disabled field the button stays visible, greyed out, with a hint that says why.
      cmdDocuments->setEnabled(false);
      cmdDocuments->SetHint("Docuemnts Button Disabled");
    }
    // The Pending tab has one state of its own instead of field states, so it is removed directly.
    // It adds to the same RemovedTabCount, which can therefore reach 5.
    if (FieldStates[kPendingTabKey] == kStateDisabled) {
      const int index = PageControl1->indexOf(tsContactPending);
      if (index >= 0) {
        PageControl1->removeTab(index);
        ++RemovedTabCount;
      }
    }
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
