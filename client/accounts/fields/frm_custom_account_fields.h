// TfrmCustomAccountFields: "Custom Account Fields", the modal editor of the seventeen custom
// fields of Accounts and of the account window's two custom tabs. A field's caption is stored in
// three places, in this order: CustomDefs, FieldDefs (through the data module's cdsFieldDefs,
// which sends it on) and the report pack's field dictionary ddReportFieldNames; its visibility in
// CustomDefs and the dictionary. The tabs' captions and visibility live in the section
// "CustomFields" of CompDetails.ini, written only when that file exists. The editor updates
// existing rows only; a missing CustomDefs or FieldDefs row is reported per field, a missing
// dictionary row passed over. Changes take effect after the client restarts, which the editor
// says when it closes after a change.
//
// Besides the custom tabs it shows the account window's other tabs with their controls disabled,
// as a preview. Messages go through the UiDriver (caption "Dorvik", information icon unless a
// question).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <array>
#include <string>
#include <vector>

#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmCustomAccountFields : public TForm {
  Q_OBJECT

 public:
  // Runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmCustomAccountFields(QWidget* owner = nullptr);
  ~TfrmCustomAccountFields() override;

  QToolButton* cmdTabOptions = nullptr;  // "Tab Options"
  QMenu* popTabOptions = nullptr;        // also the custom tabs' pop-up menu
  QAction *Options1 = nullptr, *ChangeTabCaption1 = nullptr, *DisableThisTab1 = nullptr,
          *EnableThisTab1 = nullptr, *Exit1 = nullptr;

  QTabWidget* PageControl1 = nullptr;
  QWidget *tsAccount1 = nullptr, *tsAccount2 = nullptr, *tsAccount3 = nullptr,
          *tsAccountNotes = nullptr, *tsInstallBase = nullptr;
  QWidget* tsOthers = nullptr;   // "Others": sCustom1 .. sCustom8
  QWidget* tsOthers2 = nullptr;  // "Others2": nCustom1 .. 5, dCustom1 .. 3, CustomShortNotes

  std::array<QLabel*, 8> lblsCustom{};
  std::array<QComboBox*, 8> pcksCustom{};
  std::array<QCheckBox*, 8> chkDisplaysCustom{};
  std::array<QLabel*, 5> lblnCustom{};
  std::array<QLineEdit*, 5> txtnCustom{};
  std::array<QCheckBox*, 5> chkDisplaynCustom{};
  std::array<QLabel*, 3> lbldCustom{};
  std::array<QLineEdit*, 3> txtdCustom{};
  std::array<QToolButton*, 3> cmddCustom{};
  std::array<QCheckBox*, 3> chkDisplaydCustom{};
  QLabel* lblCustomShortNotes = nullptr;
  QLineEdit* txtCustomShortNotes = nullptr;
  QCheckBox* chkDisplayCustomShortNotes = nullptr;
  TButton* cmdShowAllOthers1 = nullptr;  // "Display All Custom Fields", hidden
  TButton* cmdShowAllOthers2 = nullptr;

  // The report field dictionary, opened by the editor itself in TempTables.
  marl::TMarlTable tblReportFieldNames;

  // Set by a change that needs a restart.
  bool Changed() const { return changed_; }
  // While set, the "Display Field" boxes store nothing.
  bool Loading() const { return loading_; }

  // ---- Handlers ------------------------------------------------------------------------------
  void FormCreate();
  // Fills the window from CustomDefs and CompDetails.ini (the loading flag stays on).
  void FormShow();
  // Closes the dictionary; after a change, the restart message.
  void FormClose(TCloseAction& action);
  void tsOthersEnter();
  void tsOthers2Enter();
  // A double click on any of the seventeen custom labels: the new caption for its field.
  void lblsCustom1DblClick(QLabel* label);
  // A "Display Field" box clicked: `field` is one of the seventeen field names. Stores nothing
  // while the loading flag is set.
  void chkDisplayClick(const std::string& field, bool checked);
  // The boxes' own handlers.
  void chkDisplaysCustom1Click() { BoxClicked("sCustom1"); }
  void chkDisplaysCustom2Click() { BoxClicked("sCustom2"); }
  void chkDisplaysCustom3Click() { BoxClicked("sCustom3"); }
  void chkDisplaysCustom4Click() { BoxClicked("sCustom4"); }
  void chkDisplaysCustom5Click() { BoxClicked("sCustom5"); }
  void chkDisplaysCustom6Click() { BoxClicked("sCustom6"); }
  void chkDisplaysCustom7Click() { BoxClicked("sCustom7"); }
  void chkDisplaysCustom8Click() { BoxClicked("sCustom8"); }
  void chkDisplaynCustom1Click() { BoxClicked("nCustom1"); }
  void chkDisplaynCustom2Click() { BoxClicked("nCustom2"); }
  void chkDisplaynCustom3Click() { BoxClicked("nCustom3"); }
  void chkDisplaynCustom4Click() { BoxClicked("nCustom4"); }
  void chkDisplaynCustom5Click() { BoxClicked("nCustom5"); }
  void chkDisplaydCustom1Click() { BoxClicked("dCustom1"); }
  void chkDisplaydCustom2Click() { BoxClicked("dCustom2"); }
  void chkDisplaydCustom3Click() { BoxClicked("dCustom3"); }
  void chkDisplayCustomShortNotesClick() { BoxClicked("CustomShortNotes"); }
  void ChangeTabCaption1Click();
  void DisableThisTab1Click();
  void EnableThisTab1Click();
  void cmdShowAllOthers1Click();
  void cmdShowAllOthers2Click();
  void Exit1Click();

  // The seventeen field names in tab order, and the label / box of one (null for another name).
  static const std::array<const char*, 17>& CustomFieldNames();
  QLabel* LabelOf(const std::string& field) const;
  QCheckBox* BoxOf(const std::string& field) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct CustomField {
    std::string name;
    QLabel* label;
    std::vector<QWidget*> controls;
    QCheckBox* box;
    int tab;  // 1 "Others", 2 "Others2"
  };

  void SetupTabs();
  void SetupPreviewTabs();
  void SetupOthers();
  void SetupOthers2();
  void SetupMenu();
  void AddCustomField(QWidget* tab, int tab_number, const std::string& name, QLabel* label,
                      std::vector<QWidget*> controls, QCheckBox* box);

  bool ValidateCustomFieldCaption(const std::string& caption);
  void RenameCustomField(QLabel* label, const std::string& caption);
  void SetCustomDefsCaption(const std::string& field, const std::string& caption);
  void SetFieldDefsCaption(const std::string& field, const std::string& caption);
  void SetReportFieldAlias(const std::string& field, const std::string& caption);
  void SetCustomFieldVisible(const std::string& field, bool visible);
  void SetReportFieldAvailable(const std::string& field, bool available);
  bool ValidateTabCaption(const std::string& caption);
  void WriteCustomTabCaption(const std::string& caption);
  void WriteCustomTabVisible(bool visible);
  void LoadCustomFields();
  void LoadCustomTabSettings();
  bool OpenReportFieldNames();

  // Goes to the CustomDefs / dictionary row ("Accounts", field), compared exactly.
  bool FindCustomDefsRow(const std::string& field);
  bool FindReportFieldRow(const std::string& field);
  void ShowTabFields(int tab, bool shown);
  // The box's state as it now is, handed to chkDisplayClick.
  void BoxClicked(const std::string& field);
  void ReportMissingField(const std::string& field);
  // The custom tab (1 or 2) shown, 0 for another.
  int ShownCustomTab() const;

  TdmDbiSoloDorvik& dm_;
  std::vector<CustomField> fields_;
  bool changed_ = false;
  bool loading_ = true;
};

}  // namespace dorvik
