/*
 * Edits the DisplayDefs table, which holds the visibility of each module and the state of single
 * fields, through two lists and a state box. The table is opened when the window is built and
 * stays open until it is destroyed; changes are posted at once, so closing has nothing left to
 * save. Choosing a module filters the table and fills the field list, choosing a field looks up
 * its state, and choosing a state writes it back. All these steps share one table cursor and one
 * filter, so each must position the table itself. Apart from the window, a function checks an
 * answer against the configuration settings.
 */
#include "client/core/shell/frm_screen_config.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/db/variant.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr int kHelpContext = 1075;
const QColor kNavy(0x00, 0x00, 0x80);

// These texts are stored as they stand in FieldState and looked up again by text, so rewording one
// would stop existing rows from matching.
const char* const kStates[] = {"Enabled", "Read Only", "Disabled"};

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

// Two settings can admit the answer: the password, compared in any letter case, and the code,
// compared exactly. An empty answer is refused first, and a setting stored as empty matches
// nothing, so emptying one turns that way off. The defaults apply only where the setting is
// missing.
bool IsConfigurationPassword(const std::string& answer) {
  if (answer.empty()) return false;
  TRegIniFile reg;
  const std::string password = reg.ReadString("StartupOptions", "ConfigurationPassword", "MOSAIC");
  if (!password.empty() && UpperCase(answer) == UpperCase(password)) return true;
  const std::string code = reg.ReadString("StartupOptions", "ConfigurationCode", "527391");
  return !code.empty() && answer == code;
}

// These names are both the captions in the list and the keys looked up in ModuleName, so they must
// equal the table's values exactly.
const std::vector<std::string>& TfrmScreenConfig::Modules() {
  static const std::vector<std::string> modules = {
      "Accounts",       "Contacts",      "Diary",         "To Do",          "Pending",
      "Small Projects", "Projects",      "Quotations",    "Sales Forecast", "Reports",
      "Mail Merge",     "Price List",    "Employees",     "Currency",       "Visit Report",
      "Install Base",   "Opportunities", "Sales Meeting", "Account History"};
  return modules;
}

// Only these modules get a field list; for the others chkLstModulesClick leaves the list empty,
// and a tick still controls their visibility. The comparison is exact.
bool TfrmScreenConfig::ListsFields(const std::string& module_name) {
  for (const char* listed :
       {"Accounts", "Contacts", "Small Projects", "Projects", "Price List", "Quotations"}) {
    if (module_name == listed) return true;
  }
  return false;
}

// The order matters: the layout places controls that must already exist, and FormCreate sets ticks
// on the items created by SetupControls.
TfrmScreenConfig::TfrmScreenConfig(QWidget* owner) : TForm(owner) {
  SetName("frmScreenConfig");
  SetCaption("Dorvik Configurator");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetupControls();
  SetupLayout();
  FormCreate();
}

// An exception that left a destructor would end the program, so a failure to close the table is
// dropped.
TfrmScreenConfig::~TfrmScreenConfig() {
  try {
    tblDisplayDefs.Close();
  } catch (const std::exception&) {
    // The window goes either way.
  }
}

void TfrmScreenConfig::SetupControls() {
  QWidget* area = ClientArea();
  QPalette navy = area->palette();
  navy.setColor(QPalette::Window, kNavy);
  area->setPalette(navy);
  area->setAutoFillBackground(true);

  Image1 = NewControl<QLabel>(area, "Image1");
  Image1->setPixmap(ThemePicture("preferences-desktop", 48));
  Image1->setAlignment(Qt::AlignTop);

  lblModules = NewControl<QLabel>(area, "lblModules", "&Modules");
  chkLstModules = NewControl<QListWidget>(area, "chkLstModules");
  for (const std::string& module : Modules()) {
    auto* item = new QListWidgetItem(QString::fromStdString(module), chkLstModules);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state. The items are made before the
    // signals are connected, so this writes nothing to the table.
    item->setCheckState(Qt::Unchecked);
  }
  lblModules->setBuddy(chkLstModules);

  lblFields = NewControl<QLabel>(area, "lblFields", "&Fields In Selected Module");
  chkLstFields = NewControl<QListWidget>(area, "chkLstFields");
  // Rows follow the alphabet and not the table, so a field must be identified by its caption,
  // never by its row number.
  chkLstFields->setSortingEnabled(true);
  lblFields->setBuddy(chkLstFields);

  lblControlState = NewControl<QLabel>(area, "lblControlState", "Selected Control &State");
  cboControlState = NewControl<QComboBox>(area, "cboControlState");
  for (const char* state : kStates) cboControlState->addItem(state);
  cboControlState->setCurrentIndex(-1);
  lblControlState->setBuddy(cboControlState);

  lblModuleState = NewControl<QLabel>(area, "lblModuleState");
  QFont bold = lblModuleState->font();
  bold.setBold(true);
  lblModuleState->setFont(bold);

  for (QLabel* label : {lblModules, lblFields, lblControlState}) SetTextColour(label, Qt::white);

  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetIconName("window-close");
  cmdClose->SetDefault(true);
  cmdClose->SetCancel(true);
  cmdClose->OnClick = [this] { cmdCloseClick(); };

  // A mouse click on another row raises both this signal and the next one, so the handler may run
  // twice; that is harmless because it only rebuilds the display. The row signal is needed for the
  // keyboard.
  connect(chkLstModules, &QListWidget::itemClicked, this,
          [this](QListWidgetItem*) { chkLstModulesClick(); });
  connect(chkLstModules, &QListWidget::currentRowChanged, this,
          [this](int) { chkLstModulesClick(); });
  connect(chkLstModules, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // A tick changed by the user: the walk writes every module, then the module shows as chosen.
    {
      // Without the block, making the item current would run the click handler before the new tick
      // has been written.
      QSignalBlocker quiet(chkLstModules);
      chkLstModules->setCurrentItem(item);
    }
    chkLstModulesClickCheck();
    chkLstModulesClick();
  });
  connect(chkLstFields, &QListWidget::currentRowChanged, this,
          [this](int) { chkLstFieldsClick(); });
  // The activated signal comes only from a choice by the user. Setting the index in code does not
  // raise it, so showing a field's state does not write it back.
  connect(cboControlState, &QComboBox::activated, this, [this](int) { cboControlStateChange(); });
}

void TfrmScreenConfig::SetupLayout() {
  auto* modules = new QVBoxLayout;
  modules->addWidget(lblModules);
  modules->addWidget(chkLstModules, 1);

  auto* fields = new QVBoxLayout;
  fields->addWidget(lblFields);
  fields->addWidget(chkLstFields, 1);
  fields->addWidget(lblControlState);
  fields->addWidget(cboControlState);

  auto* lists = new QHBoxLayout;
  lists->addWidget(Image1);
  lists->addLayout(modules, 1);
  lists->addLayout(fields, 1);

  auto* layout = new QVBoxLayout(ClientArea());
  layout->addLayout(lists, 1);
  layout->addWidget(lblModuleState);
  layout->addLayout(ButtonRow({cmdClose}));
  resize(560, 420);
}

void TfrmScreenConfig::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// Opens the table for shared use and sets the ticks from it. If it cannot be opened, the window
// still appears, with every module unticked, after the message.
void TfrmScreenConfig::FormCreate() {
  help_context_ = kHelpContext;
  try {
    if (tblDisplayDefs.Active()) tblDisplayDefs.Close();
    tblDisplayDefs.SetDatabaseName("TempTables");
    tblDisplayDefs.SetTableName("DisplayDefs");
    tblDisplayDefs.SetExclusive(false);
    tblDisplayDefs.Open();
  } catch (const std::exception&) {
    ShowMessage("Unable to open the Dorvik DisplayDefs Table\rPlease Restart Dorvik And Try Again");
    return;
  }
  // The ticks set below would otherwise count as changes by the user and start
  // SaveModuleVisibility in the middle of loading.
  QSignalBlocker quiet(chkLstModules);
  try {
    for (int row = 0; row < chkLstModules->count(); ++row) {
      const std::string module = chkLstModules->item(row)->text().toStdString();
      // One row is enough to decide the tick, as SaveModuleVisibility gives all rows of a module
      // the same value. A module without a row stays unticked.
      if (!tblDisplayDefs.Locate("ModuleName", Variant(module), 0)) continue;
      chkLstModules->item(row)->setCheckState(
          tblDisplayDefs.FieldByName("ModuleVisible").AsBoolean() ? Qt::Checked : Qt::Unchecked);
    }
  } catch (const std::exception&) {
    // A table without the columns shows every module unticked.
  }
}

std::string TfrmScreenConfig::SelectedModule() const {
  QListWidgetItem* item = chkLstModules->currentItem();
  return item != nullptr ? item->text().toStdString() : std::string();
}

std::string TfrmScreenConfig::SelectedField() const {
  QListWidgetItem* item = chkLstFields->currentItem();
  return item != nullptr ? item->text().toStdString() : std::string();
}

bool TfrmScreenConfig::IsTicked(int row) const {
  return chkLstModules->item(row)->checkState() == Qt::Checked;
}

// Brings the right side in line with the current module. A module that is unticked shows no fields
// even if it has some. For "Diary", ticked, the list is empty and the label reads "Diary Module
// Enabled".
void TfrmScreenConfig::chkLstModulesClick() {
  const int row = chkLstModules->currentRow();
  if (row < 0) return;
  const std::string module = SelectedModule();
  const bool ticked = IsTicked(row);
  // No field is chosen in the new list, so no state is shown.
  cboControlState->setCurrentIndex(-1);
  cboControlState->setPlaceholderText(QString());
  if (ticked && ListsFields(module)) {
    ListModuleFields(module);
  } else {
    chkLstFields->clear();
  }
  lblModuleState->setText(
      QString::fromStdString(module + (ticked ? " Module Enabled" : " Module Disabled")));
  SetTextColour(lblModuleState, ticked ? QColor(Qt::white) : QColor(Qt::red));
}

// The filter is replaced while it is off and applied only when complete. For "To Do" it becomes
// ModuleName = 'To Do'. It stays on afterwards, so later lookups see this module's rows only,
// until another call changes it.
void TfrmScreenConfig::FilterOnModule(const std::string& module_name) {
  tblDisplayDefs.SetFiltered(false);
  tblDisplayDefs.SetFilter("ModuleName = " + QuotedStr(module_name));
  tblDisplayDefs.SetFiltered(true);
}

void TfrmScreenConfig::ListModuleFields(const std::string& module_name) {
  // Clearing and filling can move the current row, and each move would look up a field state while
  // the table is being walked here.
  QSignalBlocker quiet(chkLstFields);
  chkLstFields->clear();
  try {
    FilterOnModule(module_name);
    for (tblDisplayDefs.First(); !tblDisplayDefs.Eof(); tblDisplayDefs.Next()) {
      // A row that only carries the module's visibility names no field.
      const std::string caption = tblDisplayDefs.FieldByName("FieldCaption").AsString();
      if (!caption.empty()) chkLstFields->addItem(QString::fromStdString(caption));
    }
  } catch (const std::exception&) {
    ShowMessage("Error Filtering the " + module_name + " table.");
  }
  chkLstFields->setCurrentRow(-1);
}

void TfrmScreenConfig::chkLstModulesClickCheck() { SaveModuleVisibility(); }

// A tick rewrites every module and not just the changed one. The walk leaves the filter on the
// last module, so the handler of the tick calls chkLstModulesClick afterwards to filter on the
// chosen one again. At the first error the walk stops; rows already posted keep their new value.
void TfrmScreenConfig::SaveModuleVisibility() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  for (int row = 0; row < chkLstModules->count(); ++row) {
    const std::string module = chkLstModules->item(row)->text().toStdString();
    try {
      FilterOnModule(module);
      for (tblDisplayDefs.First(); !tblDisplayDefs.Eof(); tblDisplayDefs.Next()) {
        // The edited column is not the one in the filter, so a posted row stays in the filtered
        // set and the walk can go on to the next.
        tblDisplayDefs.Edit();
        tblDisplayDefs.FieldByName("ModuleVisible").SetAsBoolean(IsTicked(row));
        tblDisplayDefs.Post();
        ++rows_written_;
      }
    } catch (const std::exception&) {
      try {
        // Takes the table out of a pending edit, since cboControlStateChange writes only in the
        // browse state. A failure here must not hide the message below.
        tblDisplayDefs.Cancel();
      } catch (const std::exception&) {
      }
      ShowMessage("Error editing the " + module + " table.");
      return;
    }
  }
}

// Also runs when the list is cleared and no row is current; the field name is then empty and
// nothing is looked up.
void TfrmScreenConfig::chkLstFieldsClick() {
  const std::string module = SelectedModule();
  const std::string field = SelectedField();
  if (module.empty() || field.empty()) return;
  try {
    // Both columns form the key, because the same caption may occur in more than one module.
    if (!tblDisplayDefs.Locate("ModuleName;FieldCaption",
                               Variant::FromArray({Variant(module), Variant(field)}), 0)) {
      return;
    }
    const QString state =
        QString::fromStdString(tblDisplayDefs.FieldByName("FieldState").AsString());
    const int index = cboControlState->findText(state);
    // When findText finds nothing the index is -1, which clears the choice; the placeholder then
    // carries the stored text.
    cboControlState->setCurrentIndex(index);
    // A state the list does not offer ("List Off") still shows.
    cboControlState->setPlaceholderText(index < 0 ? state : QString());
  } catch (const std::exception&) {
    // A row that cannot be read leaves the state box as it was.
  }
}

void TfrmScreenConfig::cboControlStateChange() {
  const std::string module = SelectedModule();
  const std::string field = SelectedField();
  const std::string state = cboControlState->currentText().toStdString();
  if (module.empty() || field.empty() || state.empty()) return;
  // Goes on only if the table is open and no edit is pending, so a failed opening in FormCreate
  // makes this a no-op.
  if (tblDisplayDefs.State() != dsBrowse) return;
  // The row is found again: a tick walked the table since the field was chosen.
  if (!tblDisplayDefs.Locate("ModuleName;FieldCaption",
                             Variant::FromArray({Variant(module), Variant(field)}), 0)) {
    return;
  }
  tblDisplayDefs.Edit();
  tblDisplayDefs.FieldByName("FieldState").SetAsString(state);
  tblDisplayDefs.Post();
  // Counts posted rows, here and in SaveModuleVisibility, and only after Post has succeeded.
  ++rows_written_;
}

}  // namespace dorvik
