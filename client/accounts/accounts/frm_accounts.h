// TfrmAccounts: the account window, the module window in which a user finds, reads, creates,
// edits and deletes accounts. One instance at most, an MDI child of the main window; it shows
// the current account of the data module's cdsAccounts, which every other window works with.
//
// Layout: the base form's pages "Detail View" (the search panel above seven tabs of bound
// controls), "Summary" (the account list) and "Note Pad"; the popup menu of the summary grid.
// The install base, account team, field states, custom fields, master accounts and the note
// pad's own commands belong to their own units; this one routes the record operations to them.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik";
// questions with the question icon, everything else the information icon).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "client/accounts/shared/cde_view_links.h"
#include "client/core/base/frm_base_form.h"
#include "client/core/base/local_picklist.h"
#include "client/core/base/zb_highlight_db_edit.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmAccounts : public TfrmBaseForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmAccounts(QWidget* owner = nullptr);
  ~TfrmAccounts() override;

  // ---- Search panel ---------------------------------------------------------------------------
  QLabel* lblSearchFor = nullptr;    // "Search For Account Name"
  QLabel* lblSearchField = nullptr;  // "Search Field"
  QLineEdit* txtSearch = nullptr;
  TButton* cmdFind = nullptr;
  QComboBox* cboSearchField = nullptr;  // sorted, no typing

  // ---- Tabs -------------------------------------------------------------------------------
  QTabWidget* PageControl1 = nullptr;
  QWidget* tsAccount1 = nullptr;      // "Account Details"
  QWidget* tsAccount2 = nullptr;      // "Account Team"
  QWidget* tsAccount3 = nullptr;      // "Account Information"
  QWidget* tsAccountNotes = nullptr;  // "Account Notes"
  QWidget* tsInstallBase = nullptr;   // "Install Base"
  QWidget* tsOthers = nullptr;        // "Others"
  QWidget* tsOthers2 = nullptr;       // "Others2"
  QWidget* tsNotePad = nullptr;       // the "Note Pad" page of BasePgeCtrl

  // Account Details.
  TDBEdit *txtAccountName = nullptr, *txtAddress1 = nullptr, *txtAddress2 = nullptr,
          *txtAddress3 = nullptr, *txtCity = nullptr, *txtCounty = nullptr, *txtPostcode = nullptr,
          *txtSwitchboard = nullptr, *txtFax = nullptr, *txtWebAddress = nullptr;
  TLocalPicklist *pckCountry = nullptr, *pckRegion = nullptr;
  TButton* cmdWWW = nullptr;

  // Account Team.
  TZBHighlightDBEdit *txtManagerName = nullptr, *txtIntContactName = nullptr,
                     *txtGlobalManagerName = nullptr, *txtTechContactName = nullptr;
  QToolButton *cmdChangeDorvikName = nullptr, *cmdChangeIntSalesContact = nullptr,
              *cmdChangeGlobalDorvik = nullptr, *cmdChangeTechSupContact = nullptr;

  // Account Information.
  TDBCheckBox *chkStrategicAccount = nullptr, *chkGlobalDorvik = nullptr,
              *chkGlobalAccount = nullptr;
  TLocalPicklist *pckMarket = nullptr, *pckAccountStatus = nullptr;
  TDBEdit* txtAnnualTurnover = nullptr;
  TDBNumericEdit* txtTotalEmployees = nullptr;
  QGroupBox* grpMasterSubsidiary = nullptr;  // "Master/Subsidiary Account"
  TDBEdit* txtMasterAccountName = nullptr;
  TDBCheckBox *chkMasterAccount = nullptr, *chkSubsidaryAccount = nullptr;
  TButton *cmdMasterAccountName = nullptr, *cmdAllContactsForMaste = nullptr;

  // Account Notes.
  TDBMemo* memNotes = nullptr;
  TButton* cmdAddTimeStamp = nullptr;
  TDBCheckBox* dbChkInActive = nullptr;
  TLocalPicklist* pckInActiveReason = nullptr;

  // Install Base.
  TDBEdit *txtPartNo = nullptr, *txtDescription = nullptr, *txtPONumber = nullptr,
          *txtPODate = nullptr;
  TDBNumericEdit *txtUnitCost = nullptr, *txtQty = nullptr, *txtPercent = nullptr,
                 *txtOtherCosts = nullptr;
  TDBMemo* memLineItemNotes = nullptr;
  TDBText *lblNetPrice = nullptr, *lblDiscPrice = nullptr, *lblOtherCosts = nullptr,
          *lblTotal = nullptr;
  QLineEdit* txtOverrideNetPrice = nullptr;
  TButton* cmdGetPart = nullptr;
  QToolButton* cmdPODate = nullptr;
  QCheckBox* chkViewAll = nullptr;
  QComboBox *dbLckGroups = nullptr, *cboProductTypes = nullptr;
  TDBGrid* dbGrdInstallBase = nullptr;

  // Others and Others2: the custom fields.
  std::array<QLabel*, 8> lblsCustom{};
  std::array<TLocalPicklist*, 8> pcksCustom{};
  std::array<QLabel*, 5> lblnCustom{};
  std::array<TDBNumericEdit*, 5> txtnCustom{};
  std::array<QLabel*, 3> lbldCustom{};
  std::array<TDBEdit*, 3> txtdCustom{};
  std::array<QToolButton*, 3> cmddCustom{};
  QLabel* lblCustomShortNotes = nullptr;
  TDBEdit* txtCustomShortNotes = nullptr;

  // Note Pad page.
  TDBGrid* grdAccountsNotePad = nullptr;
  TDataSource dsNotePad;

  // The right-click menu of the "Account Details" edits and pick lists, with its submenu "View".
  QMenu* popViewOptions = nullptr;
  QAction *Quotations1 = nullptr, *DiaryEvents1 = nullptr, *ToDo1 = nullptr, *Projects1 = nullptr,
          *SmallProjects1 = nullptr, *VisitReports1 = nullptr, *Opportunities1 = nullptr,
          *SalesMeetings1 = nullptr, *AccountHistory1 = nullptr;

  // The summary grid's popup menu.
  QMenu* popGrid = nullptr;
  QAction *ColumnlinesOn1 = nullptr, *ColumnlinesOff1 = nullptr, *RowLinesOn1 = nullptr,
          *RowLinesOff1 = nullptr, *SetFont1 = nullptr;

  // ---- Account team (frm_accounts_team.cpp) ------------------------------------------------
  // One role of the team: its box, its change button, the account field the box shows (also
  // the role's field-state key) and the box's field state. The window keeps the state; it is
  // "Enabled" until the field states of the window are applied.
  struct TTeamMember {
    TZBHighlightDBEdit* box = nullptr;
    QToolButton* button = nullptr;
    const char* field = "";
    std::string FieldState = "Enabled";
  };
  // The account's Dorvik, internal sales contact, global Dorvik, technical support contact.
  std::array<TTeamMember, 4> TeamMembers;
  // The role of a box or change button, or of a field name; nullptr for none.
  TTeamMember* TeamMemberOf(const QObject* box_or_button);
  TTeamMember* TeamMemberOfField(const std::string& field_name);

  // Stores the employee for the role of `field_name`: an employee the list does not hold
  // changes nothing; otherwise the account goes into editing (and stays there until saved or
  // cancelled) with the role's name (and e-mail, for the global Dorvik and technical support).
  void SetAccountTeamMember(const std::string& employee_id, const std::string& field_name);
  // The employee picker; on OK the pick is stored for the role.
  void ChangeTeamMember(const std::string& field_name);
  // Double-click or Enter on a box: a name shows that employee's details (an unknown name
  // nothing), an empty box opens the picker. A "Read Only" or disabled box does nothing.
  void HighlightBoxDoubleClick(TZBHighlightDBEdit& box);
  void HightlightBoxKeyPress(TZBHighlightDBEdit& box, char& key);
  void cmdChangeDorvikNameClick();
  void cmdChangeIntSalesContactClick();
  void cmdChangeGlobalDorvikClick();
  void cmdChangeTechSupContactClick();
  // The mouse over the tab outside the boxes: each "Enabled" box gets its own colour back.
  void tsAccount2MouseMove();
  // The box's new state goes to GlobalAccountYN as well while the account is being edited or
  // inserted; changes that come from moving to another account set nothing.
  void chkGlobalDorvikClick();

  // ---- Master and subsidiary accounts (frm_accounts_master.cpp) ------------------------------
  // The account picker; the chosen account becomes the master of the current account (put into
  // editing; a new account is inserted when none is current), which becomes a subsidiary.
  void cmdMasterAccountNameClick();
  // The contacts of the current account's group; the one chosen becomes current with its
  // account, on "Account Details". The periodic timers stop meanwhile.
  void cmdAllContactsForMasteClick();
  void chkMasterAccountClick();
  void chkSubsidaryAccountClick();

  // ---- Field states and custom fields (frm_accounts_field_states.cpp) --------------------------
  // The 31 DisplayDefs keys of the module "Accounts", tab by tab: "Account Details" 13, "Account
  // Team" 4, "Account Information" 10, "Account Notes" 3, then "NotesTimeStampButton".
  static const std::array<const char*, 31>& AccountFieldStateKeys();
  // The state read for each key ("Enabled" when there is no row), in key order.
  std::array<std::string, 31> AccountFieldStates;
  std::string AccountFieldState(const std::string& key) const;
  // Tabs the states removed; set when "Account Details" was one of them.
  int RemovedStateTabCount = 0;
  bool AccountDetailsRemoved = false;

  // Reads the states (LoadAccountFieldStates) and applies them tab by tab, under the hourglass.
  void ApplyAccountFieldStates();
  // An error while reading makes every state "Enabled" but the two button keys'.
  void LoadAccountFieldStates();
  void ApplyFieldStatesToTabs();
  void ApplyDetailsFieldStates();
  void ApplyTeamFieldStates();
  void ApplyInformationFieldStates();
  void ApplyNotesFieldStates();
  // Captions and visibility of the 17 custom fields from CustomDefs (creation).
  void SetUpCustomFields();
  void LoadAccountCustomFields();
  // Removes or captions the custom tabs from CompDetails.ini (first showing; errors ignored).
  void SetUpCustomTabs();
  // CompDetails.ini exists and shows either custom tab.
  bool CustomTabsShown();
  // The caption of a visible text custom field joins cboSearchField.
  void AddCustomField1ToSearch(const std::string& field);
  void AddCustomFieldsToSearch();
  // The date picker for dCustom1 .. dCustom3 (index 0 .. 2).
  void PickCustomDate(int index);
  void cmddCustom1Click() { PickCustomDate(0); }
  void cmddCustom2Click() { PickCustomDate(1); }
  void cmddCustom3Click() { PickCustomDate(2); }
  // Personal mode: the main window's "Custom Fields" command; otherwise nothing.
  void lblsCustom1DblClick();
  void tsOthersShow();
  // For the company "Carrowden": dCustom1 before today in red bold, otherwise plain.
  void MarkOverdueCustomDate();

  // ---- Links and note pad (frm_accounts_links.cpp) ---------------------------------------------
  // Hides the View entries whose module the main window switched off (creation).
  void HideDisabledModuleLinks();
  void Quotations1Click() { ViewAccountQuotations(); }
  void DiaryEvents1Click() { ViewAccountDiaryEvents(); }
  void ToDo1Click() { ViewAccountToDoItems(); }
  void Projects1Click();
  void SmallProjects1Click();
  void VisitReports1Click();
  void Opportunities1Click();
  void SalesMeetings1Click();
  void AccountHistory1Click() { ShowAccountHistory(); }
  // The account's quotations in the picker "Quotes for this Account"; OK opens the chosen one
  // for editing. Nothing without an AccountNo.
  void ViewAccountQuotations();
  // The account's diary events; the diary's filter goes off on every way out.
  void ViewAccountDiaryEvents();
  void ViewAccountToDoItems();
  // AccountHistoryInfo written, the history window brought forward or opened. Nothing without
  // an AccountNo.
  void ShowAccountHistory();
  void WriteHistoryScope();
  // The note pad page: the account's notes, or the empty list without an account.
  void tsNotePadShow();
  void OpenAccountNotes();
  void ClearAccountNotes();
  void OpenSingleNote(const std::string& note_id);
  // The note editor on the current note; the account's notes reopened afterwards.
  void EditNotePad();
  void grdAccountsNotePadDblClick();
  void dsNotePadStateChange();
  // NewRecord and DeleteRecord while the Note Pad page is shown.
  bool NewNote();
  bool DeleteNote();

  // ---- Install base (frm_accounts_install_base.cpp) ------------------------------------------
  // At creation: the tab is removed when DisplayDefs hides "Install Base"; otherwise its grid
  // layout, the product groups and the product types are loaded (errors ignored).
  void SetUpInstallBaseTab();
  bool InstallBaseVisible();
  void SetUpInstallBaseFilters();
  void LoadProductTypes();
  void LoadInstallBaseGridLayout();
  void SaveInstallBaseGridLayout();
  // Re-reads the current account's install base and clears the group and type choices.
  void RefreshInstallBase();
  void tsInstallBaseShow();
  void tsInstallBaseHide();
  void chkViewAllClick();
  void dbLckGroupsClick();
  void cboProductTypesChange();
  // The filter statement for a group and/or a type (either may be empty, not both).
  std::string InstallBaseFilterSql(const std::string& group, const std::string& type) const;
  // The product picker (through the window registry); its product fills the row.
  void cmdGetPartClick();
  void cmdPODateClick();
  // Nothing while browsing; otherwise the row's prices from its unit cost, quantity, discount
  // and other costs (and the override), under the warnings of the tab.
  void ComputeInstallBasePrices();
  // The override box applied to the row: true when empty or applied, false (box emptied) when
  // it holds no number.
  bool ApplyOverrideNetPrice();
  bool OverridePriceValid() const;
  static bool UseWholeNumbers();
  void txtQtyKeyPress(char& key);
  void txtPercentKeyPress(char& key);
  void txtOtherCostsKeyPress(char& key);
  void txtOverrideNetPriceKeyPress(char& key);
  void dbGrdInstallBaseTitleClick(TColumn& column);
  // The record operations while the tab is shown.
  bool InstallBaseNewRecord();
  bool InstallBaseCancelEdit();
  bool InstallBaseDeleteRecord();
  bool InstallBaseSaveRecord();
  // The direction of the install-base grid's next title click.
  bool InstallBaseSortDescending = false;

  // ---- Private state, readable by tests ------------------------------------------------------
  // The field name of the caption last chosen in cboSearchField, "FieldNotFound", or empty.
  std::string SearchFieldName;
  bool Activated = false;

  // Opens a web address with the desktop's program; true when it was handed over. Set to the
  // data module's OpenDocument; tests put their own.
  std::function<bool(const std::string& address)> OpenWebAddress;

  // ---- Base form operations --------------------------------------------------------------------
  void ExportUploadHtml() override;
  void PrintPreview() override;
  void PrintReport() override;
  void DesignReport() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  // True when the account (or install-base row) was saved.
  bool SaveRecord() override;
  // SaveRecord's result as the window gives it: 1 saved, 0 not.
  int SaveAccount();
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;
  void FormActivate();

  // ---- Handlers --------------------------------------------------------------------------------
  // Find: the search by name or by the chosen field. `from_find_button` marks a search that
  // started with cmdFind.
  void SearchAccounts(bool from_find_button = false);
  // F12 in the search box: the search anywhere in the name or the chosen field.
  void AnywhereSearchAccounts();
  void cmdFindClick() { SearchAccounts(true); }
  void cboSearchFieldClick();
  void txtSearchEnter();
  void txtSearchDblClick();
  void DbiMainGridDblClick();
  // A double click on one of the account's own data fields starts work for the saved account.
  void AccountFieldDblClick();
  void DbiMainGridKeyPress(char& key);
  void DbiMainGridDrawColumnCell(TDrawColumnCellArgs& cell);
  void BaseTsDetailEnter();
  void cmdWWWClick();
  void txtWebAddressKeyPress(char& key);
  void pckRegioncmdPickListClick();
  void pckCountrycmdPickListClick();
  void cmdAddTimeStampClick();
  void tsAccount1Show();
  // "Account Team", "Account Information", "Account Notes": the name into the search box.
  void ShowAccountNameInSearch();
  void BaseTsSummaryShow();
  void ColumnlinesOn1Click();
  void ColumnlinesOff1Click();
  void RowLinesOn1Click();
  void RowLinesOff1Click();
  void SetFont1Click();
  void NMFTP1Failure();
  void NMFTP1Success();

  // Every label of the window red when the current account is in-active, black otherwise.
  void ShowInActiveLabels();
  // Whether the Note Pad page or the Install Base tab is what the user works on.
  bool NotePadPageShown() const;
  bool InstallBaseTabShown() const;
  // The help context of the tab shown (2000 .. 2004).
  int HelpContext() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupSearchPanel();
  void SetupTabs();
  void SetupAccountDetails();
  void SetupAccountTeam();
  // Binds the team's boxes, buttons and the Global Dorvik box to their handlers.
  void ConnectAccountTeam();
  void ConnectMasterAccounts();
  void ConnectInstallBase();
  void SetupAccountInformation();
  void SetupAccountNotes();
  void SetupInstallBase();
  void SetupOthers();
  void SetupSummaryColumns();
  void SetupNotePadPage();
  void SetupGridMenu();
  void SetupViewMenu();
  void BindAccountFields();
  void BindAccountDataSources();
  void LoadButtonGlyphs();
  // The data-aware control that has the focus writes what is being typed into its field.
  void CommitFocusedControl();
  // Sets the parameters and re-runs cdsAccounts, then shows the list (steps 5 of the searches).
  void RunAccountSearch();
  void OpenContactsOfCurrentAccount();
  void SaveGridLines(bool columns, bool on);
  // The account report on `device_type` ("Screen", "Printer"), or its designer.
  void RunAccountReport(const char* device_type, bool design);
  std::string CurrentAccountNo() const;

  TdmDbiSoloDorvik& dm_;
  TDataSource ds_accounts_;
  // The account's data fields (a memo by its viewport, which gets the mouse), watched for double
  // clicks.
  std::vector<QObject*> account_fields_;
  TDataSource ds_install_base_;
  std::vector<QLabel*> labels_;
  bool activated_once_ = false;
  bool custom_tabs_set_up_ = false;
  // Sends double clicks on the custom labels to lblsCustom1DblClick.
  QObject* custom_label_clicks_ = nullptr;

  TNotePadList notes_list_;
  // Whether the install base tab was the one shown, for its hiding step.
  bool install_base_tab_shown_ = false;
};

}  // namespace dorvik
