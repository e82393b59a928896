// TfrmSmallProjects: "Small Projects", the module window of an account's sales calls and
// appointments (an MDI child of the main window, one instance). It works on the data module's
// cdsSmallProjects: one account's small projects (or every one of the user's regions) on the
// summary page, the current one on the two detail pages.
//
// A new small project takes its appointment from the user's diary (TakeAppointmentFromDiary):
// one event from today on with the account is taken at once, several are offered in
// TfrmSmallProjSelectDiaryEvent. The events are read into the window's own query dataset, so
// that the data module's shared scratch query keeps what other windows put there.
//
// The screen configuration (DisplayDefs, module "Small Projects") is applied once at creation;
// with kel.ini in the program folder the membership panel replaces the picture and the second
// detail page is removed.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik").
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <array>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "client/core/base/local_picklist.h"
#include "client/core/base/zb_highlight_db_edit.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/db_time_edit.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The state text of each of the 34 configurable entries, in the order of SmallProjectStateKeys.
using TSmallProjectsFieldsEnabled = std::array<std::string, 34>;

class TfrmSmallProjects : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmSmallProjects(QWidget* owner = nullptr);
  ~TfrmSmallProjects() override;

  // The DisplayDefs entries: 18 of "Detail View", 14 of "Detail View 2", 2 of "Summary".
  static const std::array<const char*, 34>& SmallProjectStateKeys();

  // ---- Controls ------------------------------------------------------------------------------
  // Detail View.
  TDBEdit* txtAccountName = nullptr;
  QToolButton* cmdGetAccount = nullptr;
  TDBEdit *txtAddress1 = nullptr, *txtAddress2 = nullptr, *txtAddress3 = nullptr,
          *txtCity = nullptr, *txtCounty = nullptr, *txtPostcode = nullptr;
  TDBEdit* txtContactName = nullptr;
  QToolButton* cmdGetContact = nullptr;
  TDBEdit* txtAppointmentDate = nullptr;
  QToolButton* cmdAppointmentDate = nullptr;
  TDBTimeEdit* dtpAppointmentTime = nullptr;
  TDBLookupComboBox* dbLckCboProduct = nullptr;
  TLocalPicklist* pckSmlProjCallType = nullptr;
  TDBCheckBox *DbChkPresentation = nullptr, *dbChkPresentationSalesMade = nullptr,
              *dbChkDemonstration = nullptr, *dbChkDemoSaleMade = nullptr,
              *dbChkQuotationDone = nullptr;
  TDBEdit* txtFollowUpDate = nullptr;
  QToolButton* cmdFollowUpDate = nullptr;
  QLabel* imgSP = nullptr;
  QFrame* bevelSP = nullptr;
  QFrame* pnlKEL = nullptr;
  TDBCheckBox *chkDBComputer = nullptr, *dbChkGMS = nullptr, *dbChkInfoPack = nullptr,
              *dbChkCVTSMember = nullptr, *chkDbIGARMIMember = nullptr;
  TDBEdit *txtCVTSRenewalDate = nullptr, *txtIGARMIRenewalDate = nullptr;
  QToolButton *cmdCVTSRenewalDate = nullptr, *IGARenewalDate = nullptr;

  // Detail View 2.
  QWidget* tsDetailView2 = nullptr;
  TLocalPicklist *pckCompetitorSP = nullptr, *pckSPCompellingEvent = nullptr;
  TDBEdit* txtDecisionMaker = nullptr;
  QToolButton* cmdDecisionMaker = nullptr;
  TDBEdit* txtLastUpdated = nullptr;
  TDBEdit* txtContractRenewalDate = nullptr;
  QToolButton* cmdContractRnewalDate = nullptr;
  TDBCheckBox* DBChkEquipmentInPlace = nullptr;
  TDBEdit* txtPOExpectedDate = nullptr;
  QToolButton* cmdPOExpectedDate = nullptr;
  TDBNumericEdit* txtPOExpectedValue = nullptr;
  TDBEdit* txtPOAcualDate = nullptr;
  QToolButton* cmdPOActualDate = nullptr;
  TDBNumericEdit* txtPOActualValue = nullptr;
  TZBHighlightDBEdit* txtPOReceivedBy = nullptr;
  QToolButton* cmdPOReceivedBy = nullptr;
  TLocalPicklist *pckSPLostOrder = nullptr, *pckCompetitorLostTo = nullptr;
  TDBNumericEdit* txtCompetitorPrice = nullptr;

  // Summary.
  TDBLookupComboBox* dbLckAccSearch = nullptr;  // "View By Account Name", not data-bound
  QCheckBox* chkGetAllProjects = nullptr;       // "View All Projects"

  TDataSource dsSmallProjects;
  TDataSource dsAccountList;  // on the data module's cdsAccountList
  // The diary events of the appointment step, and the chooser's grid source.
  TRelayClientDataSet qryDiaryEvents;
  TDataSource dsDiaryEvents;

  // ---- Screen configuration -------------------------------------------------------------------
  TSmallProjectsFieldsEnabled SmallProjectsFieldsEnabled;
  // False once "Read Only" on "POReceivedBy" removed the box's double-click and Enter reactions.
  bool ReceivedByReacts = true;

  // ---- Base form operations ------------------------------------------------------------------
  void ExportUploadHtml() override;
  void PrintPreview() override;
  void PrintReport() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;

  // ---- Events --------------------------------------------------------------------------------
  void cmdGetAccountClick();
  void cmdGetContactClick();
  void cmdDecisionMakerClick();
  void cmdAppointmentDateClick() { PickDateIntoField("AppointmentDate"); }
  void cmdFollowUpDateClick() { PickDateIntoField("FollowUpDate"); }
  void cmdCVTSRenewalDateClick() { PickDateIntoField("CVTSRenewalDate"); }
  void IGARenewalDateClick() { PickDateIntoField("IGARMIRenewalDate"); }
  void cmdContractRnewalDateClick() { PickDateIntoField("ContractRenewalDate"); }
  void cmdPOExpectedDateClick() { PickDateIntoField("POExpectedDate"); }
  void cmdPOActualDateClick() { PickDateIntoField("POActualDate"); }
  void txtPOReceivedByDblClick();
  // Enter (character 13) acts as the double-click; other keys pass.
  void txtPOReceivedByKeyPress(char& key);
  void cmdPOReceivedByClick() { ChangeReceivedBy(txtPOReceivedBy->text().toStdString()); }
  void dbLckAccSearchClick();
  void chkGetAllProjectsClick();
  void pckSmlProjCallTypecmdPickListClick() { pckSmlProjCallType->cmdPickListClick(); }
  void NMFTP1Success();
  void NMFTP1Failure();

  // ---- Operations ----------------------------------------------------------------------------
  void BindSmallProjectFields();
  // The current account's small projects; a failure shows "An error occured trying to open the
  // Projects Table".
  void OpenCurrentAccountProjects();
  // Raises what the dataset raises.
  void ShowAccountProjects(const std::string& account_no);
  void ShowAllProjects();
  // The date dialog into `field`; OK on a browsed row starts editing, Cancel changes nothing.
  void PickDateIntoField(const std::string& field);
  void ShowKelPanel();
  void RemoveDetailView2();
  void SetReceivedByFromEmployee(const std::string& employee_id);
  void ChangeReceivedBy(const std::string& name);
  // Copies the date, time and contact of the user's diary event with the account from today on
  // into the row being edited or inserted (one event at once, several through the chooser).
  void TakeAppointmentFromDiary(const std::string& account_no);

  void ApplyScreenConfiguration();
  void ReadFieldStates();
  void ApplyFieldStates();
  void ApplyDetailViewStates();
  void ApplyDetailView2States();
  void ApplySummaryStates();

  // The SQL texts of the summary's views.
  static std::string AccountProjectsSql(const std::string& account_no);
  static std::string AllProjectsSql(bool personal_mode);
  // The diary events of `user_name` with the account from `today` on.
  static std::string DiaryEventsSql(const std::string& account_no, const std::string& user_name,
                                    TDateTime today);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupDetailView();
  void SetupDetailView2();
  void SetupSummary();
  void ConnectEvents();
  void SetupGridColumns();
  // Inserts a row for the current account of the data module and takes its appointment; a row
  // without an account when there is none.
  void InsertForCurrentAccount();
  // Puts a browsed row into edit state.
  void EnsureEditing();
  // The account-only contact picker, preset on the row's account; false on Cancel.
  bool PickContact(std::string& account_no, std::string& account_name, std::string& contact_no,
                   std::string& contact_name);
  // Hands the typed text of every bound box to its field.
  void CommitTypedValues();
  // The price list's current row follows the product box, as a lookup list's does.
  void FollowProductBox();
  // Removes a page from the page control (its controls go with it).
  void RemovePage(QWidget* page);
  void ReportState();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
