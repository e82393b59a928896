// TfrmVisitReport: "Visit Report", the module window of the visit reports (an MDI child of the
// main window, one instance). It lists the visit reports of one account or one contact on the
// data module's cdsVisitReport (newest first, without their documents), makes new reports for
// the current account and contact, links a report to a project of its account, and creates,
// opens and stores each report's document.
//
// Hand-over: the settings section VisitReportOptions. StartedFromContacts chooses the first
// list (the current contact's visits, else the current account's); StartedFromAccounts makes a
// new report started by the main window take the account only; StartFromAHVisitReport with
// AHVisitID shows that one report (also when it is marked deleted), and both are reset once
// used. UseMSWordForReports mirrors the hidden box chkBuiltInWriter (true: the built-in word
// processor); MSWordTemplate and BuiltInTemplate name the templates (TfrmVisitReportTemplates).
//
// Documents: a Word report's document is TempDocs/"Visit Report.docx", made from the Word
// template (a .doc one converted by the office suite) or blank, its merge fields showing the
// report's values from TempDocs/VisitReport.csv; the desktop opens it and the client does not
// wait. A built-in report's document is TempDocs/"Visit Report.zbd" (RTF), edited in the word
// processor. Putting a stored report into editing makes the data module write its document to
// that file; the report's save stores the file, but only into the report it was written or
// created for. The data module's periodic timers stop while a stored document is open and
// start again on the save, the cancel and the window's close.
//
// The remembered account and contact numbers change only on a successful save; they decide what
// ReloadVisitReports lists (before any save, nothing). Everything runs on the GUI thread;
// messages go through the UiDriver (caption "Dorvik", information icon).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmVisitReport : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmVisitReport(QWidget* owner = nullptr);
  ~TfrmVisitReport() override;

  // ---- Controls ------------------------------------------------------------------------------
  TDBEdit *txtAccountName = nullptr, *txtContactName = nullptr, *txtDateEntered = nullptr,
          *txtVisitTitle = nullptr;
  QToolButton *cmdAccount = nullptr, *cmdContact = nullptr;
  QToolButton* cmdCreateNewVisitReport = nullptr;  // makes the new report's document
  TButton* fcShapeBtn1 = nullptr;                  // "Set Templates"
  TButton* Button1 = nullptr;                      // "Refresh"
  TDBGrid* DBGrid1 = nullptr;                      // "Visits"
  QCheckBox* chkBuiltInWriter = nullptr;           // hidden
  TButton* cmdLinkToProject = nullptr;
  TDBLookupComboBox* dbLckupAccountName = nullptr;  // "View By Account"
  TDBLookupComboBox* dbLckUpContactName = nullptr;  // "View By Contact"
  TDataSource dsAccountList;                        // over the data module's cdsAccountList

  // ---- Base form operations ----------------------------------------------------------------
  // The HTML upload of HTMLDocs/Visit Report.html.
  void ExportUploadHtml() override;
  // Saves a report being edited, then inserts one for the current report's account and contact
  // (else the data module's current ones).
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  // Checks and stores the report with its document, remembers its account and contact and
  // lists again; false when the report is still being edited (its message shown).
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormClose(TCloseAction& action) override;

  // ---- Lists -------------------------------------------------------------------------------
  // The one report of the account history's hand-over: true when it was used (and reset).
  bool OpenFromAccountHistory();
  // The one report (also a deleted one) with its document; errors ignored.
  void LoadVisitReportById(const std::string& visit_id);
  // The window's first list, or the new report the main window started.
  void OpenVisitReports();
  // The remembered contact's list, else the remembered account's; errors ignored.
  void ReloadVisitReports();
  // Lists without documents; on an error the former statement is put back.
  void ListVisitReportsOfAccount(const std::string& account_no);
  void ListVisitReportsOfContact(const std::string& contact_no);
  // Saves a report being edited or inserted; errors ignored.
  void SaveIfEditing();
  // The checks before a save: false when not editing, or without an account (after its
  // message). Sets OpenWithWord, the account's and contact's names.
  bool PrepareVisitReportForSave();

  // ---- Events ------------------------------------------------------------------------------
  void cmdAccountClick();
  void cmdContactClick();
  void Button1Click();
  void fcShapeBtn1Click();
  void DBGrid1DblClick();
  void cmdLinkToProjectClick();
  // The project picker on the report's account ("VPLinkToProject" layout): browsed, the link is
  // saved at once; edited or inserted, with the report.
  void LinkVisitReportToProject();
  void BaseTsSummaryShow();
  void dbLckupAccountNameClick();
  void dbLckUpContactNameClick();
  void chkBuiltInWriterClick();

  // ---- Documents ---------------------------------------------------------------------------
  // The create button: only for a new report (a report being edited is saved first).
  void cmdCreateNewVisitReportClick();
  void CreateVisitReportInWord(const std::string& template_path);
  void CreateVisitReportInBuiltInWriter(const std::string& template_path);
  // TempDocs/VisitReport.csv for the current report; false when it could not be written.
  bool WriteVisitReportMergeFile(const std::string& visit_id);
  // The 19 values of the merge file's data line for the current report.
  std::vector<std::string> BuildVisitReportMergeRow();
  static std::string BuildMergeDataSql(const std::string& account_no,
                                       const std::string& contact_no);
  // The temporary document into Template and the post; false (nothing posted) when the report
  // has no document of its own (after the message).
  bool StoreVisitReportDocument();
  // The grid's double-click: the stored report into editing and its document opened.
  void OpenVisitReportDocument();
  void OpenVisitReportInWord();
  void OpenVisitReportInBuiltInWriter();
  static std::string GetWordTemplate();
  static std::string GetBuiltInTemplate();
  void ReadBuiltInWriterChoice();
  void WriteBuiltInWriterChoice();
  // The temporary document of the writer the box chooses.
  std::string DocumentPath() const;

  bool TimersSuspended() const { return timers_suspended_; }
  // The list keys remembered at the last successful save.
  const std::string& RememberedAccountNo() const { return account_no_; }
  const std::string& RememberedContactNo() const { return contact_no_; }

 private:
  void SetupControls();
  void ConnectEvents();
  void BindFields();
  // Shows the word processor on `path` in module mode ("Save As..." off), loaded from `load`
  // when given; `load_errors` tells whether a file that cannot be read stops (true) or is
  // passed over. False when it stopped.
  bool ShowWordProcessor(const std::string& path, const std::string& load, bool load_errors);
  // The merge file for the report `visit_id`; false after the message when there is no report
  // or the file could not be written.
  bool WriteMergeFileOrTell(const std::string& visit_id);
  // Moves to the report with this key; not found is ignored.
  void GotoVisit(const std::string& visit_id);
  void ReportState();
  // The account and contact picker of the two "..." buttons; `current_contact`: a report
  // without a contact starts on the data module's current one.
  void ChooseAccountAndContact(bool current_contact);
  // The data module's periodic timers, stopped while a stored document is open.
  void SuspendDataModuleTimers();
  void ResumeDataModuleTimers();

  TdmDbiSoloDorvik& dm_;
  std::string account_no_, contact_no_;
  bool timers_suspended_ = false;
};

}  // namespace dorvik
