// TfrmContacts: the contact window, the module window in which a user finds, reads, creates,
// edits and deletes the contacts of accounts. One instance at most, an MDI child of the main
// window, directly below the account window when that is open. It shows the data module's
// cdsContacts through its own dsContacts and keeps the data module's current account in step
// with the current contact.
//
// Layout: the base form's pages "Detail View" (the search panel above five tabs of bound
// controls), "Summary" (the contact list) and "Note Pad" (the contact's notes); the summary
// grid's popup menu of grid lines and the fields' popup menu "View Options".
//
// Each installation sets, per field, "Enabled", "Read Only", "Disabled" or "List Off" in the
// local DisplayDefs table (module "Contacts"); the window reads and applies them once, at its
// creation (frm_contacts_states.cpp).
//
// Windows of other modules (activity hub, documents, quotation and diary pickers, to-do views,
// account report, history) are opened through the window registry by class name and get their
// values as properties. Everything runs on the GUI thread; messages go through the UiDriver,
// caption "Dorvik".
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QTabWidget>
#include <array>
#include <string>
#include <vector>

#include "client/accounts/shared/cde_view_links.h"
#include "client/core/base/frm_sub_form.h"
#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmContacts : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmContacts(QWidget* owner = nullptr);
  ~TfrmContacts() override;

  // ---- Search panel ---------------------------------------------------------------------------
  QLabel* lblSearchFor = nullptr;  // "Search For Surname"
  QLineEdit* txtSearch = nullptr;
  TButton* cmdSearch = nullptr;
  TButton* cmdDocuments = nullptr;  // "Documents..."

  // ---- Tabs -------------------------------------------------------------------------------
  QTabWidget* PageControl1 = nullptr;
  QWidget* tsContactInfo = nullptr;          // "Contact Info"
  QWidget* tsAdditionalInfo = nullptr;       // "Additional Contact Info"
  QWidget* tsProductInterests = nullptr;     // "Product Interests"
  QWidget* tsCompetitorAlignment = nullptr;  // "Competitor Alignment"
  QWidget* tsContactPending = nullptr;       // "Pending"
  QWidget* tsNotePad = nullptr;              // the "Note Pad" page of BasePgeCtrl

  // Contact Info.
  TLocalPicklist *pckSalutation = nullptr, *pckJobTitle = nullptr;
  TDBEdit *txtFirstName = nullptr, *txtSurname = nullptr, *txtSwitchBoard = nullptr,
          *txtDirectDial = nullptr, *txtMobile = nullptr, *txtHome = nullptr, *txtFax = nullptr,
          *txtEMail = nullptr;
  // Additional Contact Info.
  TDBEdit *txtPAName = nullptr, *txtPAPhone = nullptr, *txtPAEMail = nullptr,
          *txtDivision = nullptr, *txtManager = nullptr;
  TLocalPicklist *pckDepartment = nullptr, *pckContactGrade = nullptr, *pckInterest = nullptr,
                 *pckInActiveReason = nullptr;
  TDBCheckBox* dbChkInActive = nullptr;
  // Product Interests and Competitor Alignment.
  std::array<TDBLookupComboBox*, 10> dblckProdInterest{};
  std::array<TLocalPicklist*, 6> pckCompetitor{};
  std::array<TLocalPicklist*, 6> pckAlignment{};
  // Pending.
  TDBGrid* DBGrid2 = nullptr;
  // Note Pad page.
  TDBGrid* grdNotePad = nullptr;

  // The window's data sources.
  TDataSource dsContacts;
  TDataSource dsToDo;
  TDataSource dsContactsNotePad;
  TDataSource dsProducts;

  // The summary grid's popup menu and the fields' "View Options" menu.
  QMenu* popGrid = nullptr;
  QAction *ColumnLinesOn1 = nullptr, *ColumnLinesOff1 = nullptr, *RowLinesOn1 = nullptr,
          *RowLinesOff1 = nullptr;
  QMenu* popViewOptions = nullptr;
  QAction *Quotations1 = nullptr, *DiaryEvents1 = nullptr, *ToDoItems1 = nullptr,
          *Projects1 = nullptr, *SmallProjects1 = nullptr, *VisitReports1 = nullptr,
          *MSDocuments1 = nullptr, *AccountHistory1 = nullptr, *MSWordDocuments1 = nullptr;

  // ---- Window state, readable by tests ---------------------------------------------------------
  // Inner tabs the field states removed, and whether "Contact Info" was one of them.
  int RemovedTabCount = 0;
  bool ContactInfoRemoved = false;
  // The data module's pending timer as it was when the window was last activated.
  bool PendingTimerWasEnabled = false;
  // The 44 field states, in the order of FieldStateKeys().
  std::array<std::string, 44> FieldStates{};
  static const std::array<const char*, 44>& FieldStateKeys();
  std::string FieldState(const std::string& key) const;

  // ---- Base form operations --------------------------------------------------------------------
  void ExportUploadHtml() override;
  void PrintPreview() override;
  void PrintReport() override;
  void DesignReport() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormActivate();
  void FormDeactivate();

  // ---- Searches ----------------------------------------------------------------------------
  void SearchContacts();
  void AnywhereSearchContacts();
  void txtSearchEnter() { txtSearch->clear(); }
  void txtSearchDblClick() { txtSearch->clear(); }

  // ---- Handlers --------------------------------------------------------------------------------
  void DbiMainGridDblClick();
  void DbiMainGridKeyPress(char& key);
  void DbiMainGridDrawColumnCell(TDrawColumnCellArgs& cell);
  void BaseTsDetailShow();
  void BaseTsSummaryExit();
  void PageControl1Change();
  void tsContactPendingShow();
  void DBGrid2DblClick();
  // The Delete key in a product-interest list.
  void ProductInterestKeyDown(TDBLookupComboBox& list);
  // Keeps the data-aware controls bound to dsContacts except while an account is being
  // inserted (dsContacts data change), and resets the caption when the contacts close.
  void dsContactsDataChange();
  void dsContactsStateChange();
  void cmdDocumentsClick();
  // A double-click on a field of the contact: the activity hub.
  void ShowActivityHub();
  void Quotations1Click();
  void DiaryEvents1Click();
  void ToDoItems1Click();
  void Projects1Click();
  void SmallProjects1Click();
  void VisitReports1Click();
  void MSDocuments1Click();
  void AccountHistory1Click();
  void MSWordDocuments1Click();
  void ColumnLinesOn1Click() { SaveGridLines(true, true); }
  void ColumnLinesOff1Click() { SaveGridLines(true, false); }
  void RowLinesOn1Click() { SaveGridLines(false, true); }
  void RowLinesOff1Click() { SaveGridLines(false, false); }

  // ---- Note pad ------------------------------------------------------------------------------
  void tsNotePadShow();
  void OpenContactNotes(const std::string& contact_no);
  // The empty list ("SpuriousAccount", without memos).
  void ClearContactNotes();
  void OpenSingleNote(const std::string& note_id);
  void ShowNotePadDialog();
  void grdNotePadDblClick();

  // ---- In-active contacts, field states -------------------------------------------------------
  void ColourLabelsForInactive();
  // Reads the 44 states from DisplayDefs (a failure: the 42 field states "Enabled").
  void ReadFieldStates();
  // Applies them tab by tab, then the Documents button's and the Pending tab's.
  void ApplyFieldStates();
  void ApplyContactPageStates();

  // Whether the Note Pad page or the Pending tab is what the user sees.
  bool NotePadPageShown() const;
  bool PendingTabShown() const;
  int HelpContext() const;
  // The current contact's and account's values ("" when there is none).
  std::string ContactValue(const char* field) const;
  std::string AccountValue(const char* field) const;
  // The caption as showing sets it.
  void SetContactsCaption();
  // The data-aware controls of the contact (edits, pick-list edits, lookups, check box).
  std::vector<TDBControlLink*> ContactControls() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupSearchPanel();
  void SetupTabs();
  void SetupContactInfo();
  void SetupAdditionalInfo();
  void SetupProductInterests();
  void SetupCompetitorAlignment();
  void SetupPending();
  void SetupNotePadPage();
  void SetupSummaryColumns();
  void SetupMenus();
  void ConnectHandlers();
  void BindContactFields();
  void BindControls(bool bound);
  void HideHiddenModuleOptions();
  void PlaceBelowAccounts();
  void LoadPendingList();
  void ReloadPendingIfShown();
  void ShowFullNameInSearch();
  void RunContactSearch();
  void SaveGridLines(bool columns, bool on);
  void RunAccountReport(const char* device_type, bool design);
  void OpenAccountInstallBase();
  // The data-aware edits of the window whose double-click opens the activity hub.
  std::vector<QWidget*> DoubleClickFields() const;
  // Applies the states of one tab's keys; removes the tab when all its fields are disabled.
  void ApplyTabStates(QWidget* tab, int first_key, int key_count);
  void CommitFocusedControl();

  TdmDbiSoloDorvik& dm_;
  // Follows cdsAccounts' state for the binding of the fields.
  TDataSource accounts_state_;
  std::vector<QLabel*> labels_;
  bool rebinding_ = false;
  bool controls_bound_ = true;
  bool active_ = false;
  // The note list, which keeps its statement while one note is loaded with its own.
  TNotePadList notes_list_;
  QMetaObject::Connection mdi_activation_;
};

}  // namespace dorvik
