// The account window's configuration without program changes: the field states of DisplayDefs
// (module "Accounts"), the custom fields' captions and visibility from CustomDefs, the custom
// tabs from CompDetails.ini, the custom fields in the search list, the custom date pickers, and
// one customer's overdue-date marking.
#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <memory>
#include <optional>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_field_states.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Turns stored settings into the state of the account window, in separate passes that share the
// data module's tables. Field states are loaded into AccountFieldStates by position and then
// applied tab by tab through the same positions; a tab whose counted controls are all disabled is
// taken out. Custom fields find their label and controls by their place in kCustomFields and read
// the current row of tblCustomDefs, so that table has to be open before captions or search entries
// are built. Custom tabs depend on the ini file alone.
constexpr char kModuleName[] = "Accounts";
constexpr char kSection[] = "CustomFields";
constexpr char kNoCustomTabCaption[] = "NoCustomTabCaptionFound";
// These two are positions in AccountFieldStateKeys, counted from 0, and must move with the list:
// entry 12 is "WebAddressButton" and entry 30, the last, is "NotesTimeStampButton".
constexpr int kWebAddressButtonKey = 12;
constexpr int kTimeStampButtonKey = 30;

// The custom fields in the order the window sets them up.
constexpr const char* kCustomFields[] = {
    "sCustom1", "sCustom2", "sCustom3", "sCustom4", "sCustom5",        "sCustom6",
    "sCustom7", "sCustom8", "nCustom1", "nCustom2", "nCustom3",        "nCustom4",
    "nCustom5", "dCustom1", "dCustom2", "dCustom3", "CustomShortNotes"};

// Hands double clicks on the watched labels to a callback.
class DoubleClickFilter : public QObject {
 public:
  // The parent owns the filter and deletes it. Creating it watches nothing yet; each label must
  // still install it.
  DoubleClickFilter(QObject* parent, std::function<void()> on_double_click)
      : QObject(parent), on_double_click_(std::move(on_double_click)) {}

 protected:
  // A double click is consumed here, so the label itself never receives it. Other events go on to
  // the base class, which lets them through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      RunGuarded(on_double_click_);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_double_click_;
};

// Returns true only for "Disabled", so that callers can add the result to their count of vanished
// controls. A read-only box is greyed but stays visible and counts as 0, which keeps its tab
// alive.
bool ApplyCheckBoxState(TDBCheckBox* box, const std::string& state) {
  if (state == kStateReadOnly) {
    box->setEnabled(false);
  } else if (state == kStateDisabled) {
    box->hide();
    return true;
  }
  return false;
}

// Both states grey the button and neither hides it. Only "Disabled" returns true and so counts
// towards removing the tab.
bool ApplyButtonState(QWidget* button, const std::string& state) {
  if (state == kStateReadOnly || state == kStateDisabled) {
    button->setEnabled(false);
    return state == kStateDisabled;
  }
  return false;
}

}  // namespace

// The order is a contract: position n here is position n in AccountFieldStates, and the Apply
// methods use the numbers directly, such as s[9] for "Region" and s[27] for "Notes". An entry put
// in the middle would shift every later state onto the wrong control.
const std::array<const char*, 31>& TfrmAccounts::AccountFieldStateKeys() {
  static const std::array<const char*, 31> keys = {"AccountName",
                                                   "Address1",
                                                   "Address2",
                                                   "Address3",
                                                   "City",
                                                   "County",
                                                   "Postcode",
                                                   "Switchboard",
                                                   "Fax",
                                                   "Region",
                                                   "Country",
                                                   "WebAddress",
                                                   "WebAddressButton",
                                                   "DorvikName",
                                                   "IntSalesContactName",
                                                   "GlobalDorvikName",
                                                   "TechSupportContactName",
                                                   "StrategicAccountYN",
                                                   "GlobalAccountYN",
                                                   "GlobalDorvikYN",
                                                   "Market",
                                                   "Status",
                                                   "AnnualTurnover",
                                                   "TotalEmployees",
                                                   "MasterAccountYN",
                                                   "SubsidaryYN",
                                                   "MasterAccountName",
                                                   "Notes",
                                                   "InActive",
                                                   "InActiveReason",
                                                   "NotesTimeStampButton"};
  return keys;
}

// Searches the key list and returns the state at the same position, so "Country" gives
// AccountFieldStates[10]. A key that is not in the list counts as enabled.
std::string TfrmAccounts::AccountFieldState(const std::string& key) const {
  const auto& keys = AccountFieldStateKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (key == keys[i]) return AccountFieldStates[i];
  }
  return kStateEnabled;
}

// ---- Field states -------------------------------------------------------------------------------

void TfrmAccounts::ApplyAccountFieldStates() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Loading comes first because the tab methods look only at the array, not at the table.
  LoadAccountFieldStates();
  ApplyFieldStatesToTabs();
}

void TfrmAccounts::LoadAccountFieldStates() {
  // Gives each key a defined state before the table is read.
  AccountFieldStates.fill(kStateEnabled);
  try {
    ReadDisplayStates(dm_.tblDisplayDefs, kModuleName, AccountFieldStateKeys().data(),
                      AccountFieldStateKeys().size(), AccountFieldStates.data());
  } catch (const std::exception&) {
    // A read that fails halfway may have filled part of the array, so the fields go back to
    // enabled. The two button keys are left out and keep whatever they held when the read failed.
    for (size_t i = 0; i < AccountFieldStates.size(); ++i) {
      if (i != kWebAddressButtonKey && i != kTimeStampButtonKey) {
        AccountFieldStates[i] = kStateEnabled;
      }
    }
  }
}

// Each of the four methods keeps its own count of disabled controls, and each may remove its own
// tab.
void TfrmAccounts::ApplyFieldStatesToTabs() {
  ApplyDetailsFieldStates();
  ApplyTeamFieldStates();
  ApplyInformationFieldStates();
  ApplyNotesFieldStates();
}

namespace {

// Removes a tab whose counted entries were all "Disabled".
bool RemoveTabWhenAllDisabled(QTabWidget& tabs, QWidget* tab, int disabled, int counted) {
  // The caller's total must equal the number of controls it adds up. With 13 counted, 12 disabled
  // leave the tab in place and 13 remove it; a control added to a tab needs the total raised as
  // well.
  if (disabled != counted) return false;
  const int index = tabs.indexOf(tab);
  // A page that is no longer in the tab control gives -1. Returning false then keeps the caller
  // from counting one removal twice.
  if (index < 0) return false;
  // Qt takes the page out of the tab control without deleting it, so the pointers to its controls
  // stay valid.
  tabs.removeTab(index);
  return true;
}

}  // namespace

void TfrmAccounts::ApplyDetailsFieldStates() {
  const auto& s = AccountFieldStates;
  int disabled = 0;
  TDBEdit* const edits[] = {txtAccountName, txtAddress1, txtAddress2,    txtAddress3, txtCity,
                            txtCounty,      txtPostcode, txtSwitchboard, txtFax};
  // The boxes stand in key order, entries 0 to 8, so one index serves both arrays. Each true
  // result adds 1 to the count.
  for (size_t i = 0; i < std::size(edits); ++i) disabled += ApplyEditFieldState(edits[i], s[i]);
  disabled += ApplyPicklistFieldState(pckRegion, s[9], dm_.PicklistLocks);
  disabled += ApplyPicklistFieldState(pckCountry, s[10], dm_.PicklistLocks);
  disabled += ApplyEditFieldState(txtWebAddress, s[11]);
  disabled += ApplyButtonState(cmdWWW, s[12]);
  // The total is 9 edit boxes, 2 picklists, the web address and its button: 13.
  if (RemoveTabWhenAllDisabled(*PageControl1, tsAccount1, disabled, 13)) {
    ++RemovedStateTabCount;
    // Set for this tab only; the other three tabs just raise the shared count.
    AccountDetailsRemoved = true;
  }
}

void TfrmAccounts::ApplyTeamFieldStates() {
  const auto& s = AccountFieldStates;
  int disabled = 0;
  // Boxes and buttons run in parallel with keys 13 to 16: index 2 is txtGlobalManagerName,
  // cmdChangeGlobalDorvik and s[15]. Reordering one list means reordering the others.
  TZBHighlightDBEdit* const boxes[] = {txtManagerName, txtIntContactName, txtGlobalManagerName,
                                       txtTechContactName};
  QToolButton* const buttons[] = {cmdChangeDorvikName, cmdChangeIntSalesContact,
                                  cmdChangeGlobalDorvik, cmdChangeTechSupContact};
  for (size_t i = 0; i < 4; ++i) {
    const std::string& state = s[13 + i];
    // The team's handlers ask the window for the role's state, not the box.
    if (TTeamMember* member = TeamMemberOf(boxes[i])) member->FieldState = state;
    if (state == kStateReadOnly) {
      // A read-only box opens nothing on a double click or Enter: its handlers check ReadOnly.
      ApplyEditFieldState(boxes[i], state);
      buttons[i]->setEnabled(false);
    } else if (state == kStateDisabled) {
      ApplyEditFieldState(boxes[i], state);
      buttons[i]->setEnabled(false);
      // Counts the role once, although both its box and its button are switched off; that is why
      // the total for this tab is 4.
      ++disabled;
    }
  }
  if (RemoveTabWhenAllDisabled(*PageControl1, tsAccount2, disabled, 4)) ++RemovedStateTabCount;
}

void TfrmAccounts::ApplyInformationFieldStates() {
  const auto& s = AccountFieldStates;
  int disabled = 0;
  disabled += ApplyCheckBoxState(chkStrategicAccount, s[17]);
  disabled += ApplyCheckBoxState(chkGlobalAccount, s[18]);
  disabled += ApplyCheckBoxState(chkGlobalDorvik, s[19]);
  disabled += ApplyPicklistFieldState(pckMarket, s[20], dm_.PicklistLocks);
  disabled += ApplyPicklistFieldState(pckAccountStatus, s[21], dm_.PicklistLocks);
  disabled += ApplyEditFieldState(txtAnnualTurnover, s[22]);
  disabled += ApplyEditFieldState(txtTotalEmployees, s[23]);
  disabled += ApplyCheckBoxState(chkMasterAccount, s[24]);
  disabled += ApplyCheckBoxState(chkSubsidaryAccount, s[25]);
  if (ApplyEditFieldState(txtMasterAccountName, s[26])) ++disabled;
  // The button has no key of its own and follows the state of its box. It is not counted, so the
  // total is 10: five check boxes, two picklists and three edit boxes.
  if (s[26] == kStateReadOnly || s[26] == kStateDisabled) cmdMasterAccountName->setEnabled(false);
  if (RemoveTabWhenAllDisabled(*PageControl1, tsAccount3, disabled, 10)) ++RemovedStateTabCount;
}

void TfrmAccounts::ApplyNotesFieldStates() {
  const auto& s = AccountFieldStates;
  int disabled = 0;
  // The time-stamp button's own key first: "Disabled" notes disable it whatever that says.
  ApplyButtonState(cmdAddTimeStamp, s[kTimeStampButtonKey]);
  if (s[27] == kStateReadOnly) {
    // The text stays visible but cannot be changed, and the notes are not counted as disabled.
    memNotes->SetReadOnly(true);
    SetStateBackground(memNotes, kReadOnlyBackground);
  } else if (s[27] == kStateDisabled) {
    memNotes->setEnabled(false);
    SetStateBackground(memNotes, Qt::black);
    memNotes->hide();
    cmdAddTimeStamp->setEnabled(false);
    ++disabled;
  }
  disabled += ApplyCheckBoxState(dbChkInActive, s[28]);
  disabled += ApplyPicklistFieldState(pckInActiveReason, s[29], dm_.PicklistLocks);
  // Three entries count: the notes, the inactive check box and its reason. The time-stamp button
  // is left out, so an enabled button does not keep the tab.
  if (RemoveTabWhenAllDisabled(*PageControl1, tsAccountNotes, disabled, 3)) {
    ++RemovedStateTabCount;
  }
}

// ---- Custom fields ------------------------------------------------------------------------------

void TfrmAccounts::SetUpCustomFields() {
  // The filter pointer doubles as the mark that the wiring is done. A second call skips this
  // block; otherwise a click would open the date dialog twice. The captions below are still loaded
  // again.
  if (custom_label_clicks_ == nullptr) {
    custom_label_clicks_ = new DoubleClickFilter(this, [this] { lblsCustom1DblClick(); });
    std::vector<QLabel*> labels(lblsCustom.begin(), lblsCustom.end());
    labels.insert(labels.end(), lblnCustom.begin(), lblnCustom.end());
    labels.insert(labels.end(), lbldCustom.begin(), lbldCustom.end());
    labels.push_back(lblCustomShortNotes);
    // All custom labels share one filter, so a double click on a number, date or notes label also
    // runs lblsCustom1DblClick.
    for (QLabel* label : labels) label->installEventFilter(custom_label_clicks_);
    for (int i = 0; i < 3; ++i) {
      cmddCustom[i]->setToolTip(QStringLiteral("Select a Date"));
      // The index is captured by value, because the loop variable is gone by the time the button
      // is clicked.
      connect(cmddCustom[i], &QToolButton::clicked, this,
              [this, i] { RunGuarded([this, i] { PickCustomDate(i); }); });
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
      // Compares the page rather than its index, since removed tabs shift the indexes.
      if (PageControl1->currentWidget() == tsOthers) RunGuarded([this] { tsOthersShow(); });
    });
  }
  // Without the table the labels keep their design captions. The clicks and date buttons wired
  // above stay connected.
  if (!dm_.OpenCustomDefs()) {
    MessageBox(
        "An error occured while opening the Custom fields table\rYour cutom fields will not work "
        "correctly until this error is fixed",
        kDorvik, TMsgIcon::Information);
    return;
  }
  LoadAccountCustomFields();
}

namespace {

// The CustomDefs row of the account field, compared exactly; false when there is none.
bool FindAccountCustomDef(marl::TMarlTable& defs, const std::string& field) {
  // Scans from the first row and stops on the match, leaving the table's cursor there. Callers
  // rely on this: they read "Visible" and "FieldCaption" from the current row straight afterwards
  // and may do so only after true.
  for (defs.First(); !defs.Eof(); defs.Next()) {
    if (defs.FieldByName("TableName").AsString() == kModuleName &&
        defs.FieldByName("FieldName").AsString() == field) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TfrmAccounts::LoadAccountCustomFields() {
  for (size_t i = 0; i < std::size(kCustomFields); ++i) {
    const std::string field = kCustomFields[i];
    QLabel* label = nullptr;
    std::vector<QWidget*> controls;
    // The position in kCustomFields picks the group: 0 to 7 text, 8 to 12 number, 13 to 15 date,
    // 16 notes. For example, i = 14 is "dCustom2" and takes lbldCustom[1], txtdCustom[1] and
    // cmddCustom[1].
    if (i < 8) {
      label = lblsCustom[i];
      controls = {pcksCustom[i]};
    } else if (i < 13) {
      label = lblnCustom[i - 8];
      controls = {txtnCustom[i - 8]};
    } else if (i < 16) {
      label = lbldCustom[i - 13];
      // A date field has two controls, so that hiding it takes its picker button away too.
      controls = {txtdCustom[i - 13], cmddCustom[i - 13]};
    } else {
      label = lblCustomShortNotes;
      controls = {txtCustomShortNotes};
    }
    // The guard is inside the loop, so one unreadable definition does not stop the fields after
    // it.
    try {
      marl::TMarlTable& defs = dm_.tblCustomDefs;
      // A field without a definition row stays visible with its design caption.
      if (!FindAccountCustomDef(defs, field)) continue;
      if (defs.FieldByName("Visible").AsBoolean()) {
        label->setText(QString::fromStdString(defs.FieldByName("FieldCaption").AsString()));
      } else {
        label->hide();
        for (QWidget* control : controls) control->hide();
      }
    } catch (const std::exception&) {
      // The field keeps its design caption.
    }
  }
}

void TfrmAccounts::SetUpCustomTabs() {
  try {
    std::optional<std::string> file = CompDetailsFile();
    struct Tab {
      QWidget* page;
      const char* show_key;
      const char* caption_key;
    };
    for (const Tab& tab : {Tab{tsOthers, "ShowAccountCustomTab1", "CustomTab1Caption"},
                           Tab{tsOthers2, "ShowAccountCustomTab2", "CustomTab2Caption"}}) {
      // Looked up anew for each page, because removing the first custom tab moves the second one
      // to a lower index. A page already gone gives -1 and is skipped.
      const int index = PageControl1->indexOf(tab.page);
      if (index < 0) continue;
      // Without a settings file neither custom tab is shown.
      if (!file.has_value()) {
        PageControl1->removeTab(index);
        continue;
      }
      TIniFile ini(*file);
      // The default is false, so a tab appears only when the file switches it on.
      if (!ini.ReadBool(kSection, tab.show_key, false)) {
        // Without a company name a shown tab keeps its design title. With one, a missing caption
        // key puts kNoCustomTabCaption on the tab.
        PageControl1->removeTab(index);
      } else if (!dm_.CompanyName.empty()) {
        PageControl1->setTabText(index, QString::fromStdString(ini.ReadString(
                                            kSection, tab.caption_key, kNoCustomTabCaption)));
      }
    }
  } catch (const std::exception&) {
  }
}

// Answers from the settings file, not from the tab control, so it does not depend on
// SetUpCustomTabs having run. One switched-on tab is enough; a missing file or a failed read means
// false.
bool TfrmAccounts::CustomTabsShown() {
  try {
    std::optional<std::string> file = CompDetailsFile();
    if (!file.has_value()) return false;
    TIniFile ini(*file);
    return ini.ReadBool(kSection, "ShowAccountCustomTab1", false) ||
           ini.ReadBool(kSection, "ShowAccountCustomTab2", false);
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmAccounts::AddCustomField1ToSearch(const std::string& field) {
  try {
    marl::TMarlTable& defs = dm_.tblCustomDefs;
    // A closed table is passed over silently, so calling this before the definitions are open adds
    // nothing to the list.
    if (!defs.Active() || !FindAccountCustomDef(defs, field)) return;
    if (!defs.FieldByName("Visible").AsBoolean()) return;
    // The entry holds only the caption, not the field name, so whoever reads the choice has to get
    // back to the field from the caption.
    cboSearchField->addItem(QString::fromStdString(defs.FieldByName("FieldCaption").AsString()));
  } catch (const std::exception&) {
  }
}

void TfrmAccounts::AddCustomFieldsToSearch() {
  // Only the eight text fields are offered; number, date and notes fields are not.
  for (int i = 1; i <= 8; ++i) AddCustomField1ToSearch("sCustom" + std::to_string(i));
}

void TfrmAccounts::PickCustomDate(int index) {
  TdlgDateSelect dialog(this);
  // Leaving on cancel comes before Edit, so a cancelled dialog does not put the account into edit
  // mode.
  if (dialog.ShowModal() != mrOk) return;
  TDataSet& accounts = dm_.cdsAccounts;
  // A record being inserted or edited already accepts the value and must not be switched again.
  if (accounts.State() != dsEdit && accounts.State() != dsInsert) accounts.Edit();
  // Buttons count from 0 and fields from 1: index 2, the third button, writes "dCustom3".
  accounts.FieldByName("dCustom" + std::to_string(index + 1)).SetAsDateTime(dialog.SelectedDate);
}

void TfrmAccounts::lblsCustom1DblClick() {
  // Outside personal mode a double click on a caption does nothing.
  if (!dm_.PersonalMode) return;
  if (TfrmStartScreen* main = frmStartScreen()) main->CustomFields1->Execute();
}

void TfrmAccounts::tsOthersShow() { MarkOverdueCustomDate(); }

void TfrmAccounts::MarkOverdueCustomDate() {
  try {
    // Other companies leave here, before any colour or font is touched.
    if (!TdmDbiSoloDorvik::IsCarrowdenCompany()) return;
    TDataSet& accounts = dm_.cdsAccounts;
    if (!accounts.Active() || accounts.IsEmpty()) return;
    TField& date = accounts.FieldByName("dCustom1");
    if (date.IsNull()) return;
    TDBEdit* edit = txtdCustom[0];
    QPalette palette = edit->palette();
    QFont font = edit->font();
    // Strictly before today: a date of yesterday is marked, today's date is not.
    const bool overdue = date.AsDateTime() < Date();
    // Both outcomes set colour and weight, so a box marked for one account goes back to the normal
    // text colour and font when the next account's date is not overdue.
    palette.setColor(QPalette::Text,
                     overdue ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
    font.setBold(overdue);
    edit->setPalette(palette);
    edit->setFont(font);
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
