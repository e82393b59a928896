// TfrmEmployees: "Internal Employees", the module window in which the employee list of the
// user's own organisation (the data module's cdsEmployees) is kept. One instance at most, an MDI
// child of the main window, opened by the main window's "Employees Screen" command.
//
// Layout: the base form's "Detail View" page (the read-only full name in its header panel, the
// nine edits below) and its "Summary" page (the list). The record rules (full rights for every
// change, both names before a post, the full name set on every post, soft deletion) are the data
// module's dataset rules; the window reports the outcome of each operation. The window has no
// report: Print, Print Preview and Design stay abstract, which the main window answers with its
// no-report message.
#pragma once

#include <QLabel>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmEmployees : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmEmployees(QWidget* owner = nullptr);
  ~TfrmEmployees() override;

  TDBEdit *txtFirstName = nullptr, *txtSurname = nullptr, *txtDirectDial = nullptr,
          *txtMobile = nullptr, *txtFax = nullptr, *txtJobTitle = nullptr, *txtDepartment = nullptr,
          *txtLocation = nullptr, *txtEMail = nullptr;
  TDBEdit* txtFullName = nullptr;  // read-only, in the header panel

  // ---- Base form operations --------------------------------------------------------------------
  // Uploads HTMLDocs/Employees.html after asking.
  void ExportUploadHtml() override;
  // A new employee (the rights rule may refuse it), the focus on the first name. False when
  // the dataset refused.
  bool NewRecord() override;
  bool CancelEdit() override;
  // The data module's delete of the current employee (rights, then a soft delete).
  bool DeleteRecord() override;
  // Posts the employee; false when a rule refused it (the rule has said why) or the server
  // refused it (its reason is shown). The row then keeps what was typed.
  bool SaveRecord() override;
  // 412 x 328 at 0,0.
  void SetupWindow() override;
  void FormCreate() override;
  void FormActivate();
  void NMFTP1Failure();
  void NMFTP1Success();
  // Binds the edits to their fields of dsEmployees.
  void BindEmployeeFields();
  // The help topic of the window.
  int HelpContext() const { return 4000; }

 private:
  void SetupDetailPage();
  void SetupSummaryColumns();
  // The data-aware control that has the focus writes what is being typed into its field.
  void CommitFocusedControl();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
