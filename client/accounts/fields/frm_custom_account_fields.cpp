/*
 * Builds the custom-field dialog in code, fills it from a definitions table and an ini file, and
 * writes user changes back at once. The constructor makes the menu and tabs, and AddCustomField
 * enters every custom field in fields_, which loading, lookup and showing or hiding later walk.
 * FormShow must open the tables before it loads from them. Renames start from a double click
 * caught in eventFilter, visibility changes from a box's clicked signal, and both find their table
 * row first and then edit the row the cursor stands on. Two flags tie the handlers together:
 * loading_ holds back box clicks until a custom tab is entered, and changed_ brings up the restart
 * message on closing.
 */
#include "client/accounts/fields/frm_custom_account_fields.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_field_states.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/paths.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kAccounts[] = "Accounts";
constexpr char kSection[] = "CustomFields";
// Serves both as the default for a missing ini key and as the tab title when there is no ini file.
constexpr char kNoCaptionSet[] = "No Caption Set";
constexpr char kContactSupport[] =
    "Please close this module and contact technical support as soon as possible";
constexpr int kMaxCaptionCharacters = 20;

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// No and Cancel both count as a refusal, so callers need no third case.
bool AskYes(const std::string& text) {
  return MessageBox(text, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

// Characters, not bytes: a caption in any script gets the same limit.
int CharacterCount(const std::string& text) {
  // UCS-4 gives one element per code point, so a character outside the basic plane counts as 1,
  // where QString::size would count 2. A combining accent stored separately still counts as its
  // own character.
  return static_cast<int>(QString::fromStdString(text).toUcs4().size());
}

// Shows the busy cursor for the length of a scope. The destructor also runs when an exception
// leaves the scope, so the cursor is not left as an hourglass. It sets the default cursor, not the
// previous one, so an inner instance would end an outer one's hourglass early.
struct HourGlass {
  HourGlass() { Application().SetCursor(TCursor::crHourGlass); }
  ~HourGlass() { Application().SetCursor(TCursor::crDefault); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

// Passing the tab to the constructor installs the grid as the tab's layout, and the tab then owns
// it. A widget holds one layout, so call this once per tab.
QGridLayout* TabGrid(QWidget* tab) {
  auto* grid = new QGridLayout(tab);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  return grid;
}

}  // namespace

// The order is that in which SetupOthers and then SetupOthers2 register the fields: 8 sCustom, 5
// nCustom, 3 dCustom and the notes field make 17. A new field needs a name here as well as its own
// AddCustomField call.
const std::array<const char*, 17>& TfrmCustomAccountFields::CustomFieldNames() {
  static const std::array<const char*, 17> names = {
      "sCustom1", "sCustom2", "sCustom3", "sCustom4", "sCustom5",        "sCustom6",
      "sCustom7", "sCustom8", "nCustom1", "nCustom2", "nCustom3",        "nCustom4",
      "nCustom5", "dCustom1", "dCustom2", "dCustom3", "CustomShortNotes"};
  return names;
}

// dm_ is bound by dereferencing the data module pointer, so that module has to exist before the
// dialog is built. The dictionary table is merely named here; FormShow opens it.
TfrmCustomAccountFields::TfrmCustomAccountFields(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmCustomAccountFields");
  SetCaption("Custom Account Fields");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  tblReportFieldNames.SetName("tblReportFieldNames");
  tblReportFieldNames.SetDatabaseName("TempTables");
  tblReportFieldNames.SetTableName("ddReportFieldNames");
  SetupMenu();
  SetupTabs();
  resize(780, 300);
  OnShow = [this] { FormShow(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  FormCreate();
}

TfrmCustomAccountFields::~TfrmCustomAccountFields() = default;

// ---- Layout -------------------------------------------------------------------------------------

void TfrmCustomAccountFields::SetupMenu() {
  // One menu serves the toolbar button and the right click on the custom tabs, so both ways lead
  // to the same actions, which work on the tab currently shown.
  popTabOptions = new QMenu(this);
  popTabOptions->setObjectName("popTabOptions");
  QMenu* options = popTabOptions->addMenu(QStringLiteral("&Options"));
  Options1 = options->menuAction();
  Options1->setObjectName("Options1");
  ChangeTabCaption1 = options->addAction(QStringLiteral("&Change Tab Caption"));
  ChangeTabCaption1->setObjectName("ChangeTabCaption1");
  DisableThisTab1 = options->addAction(QStringLiteral("&Hide This Tab"));
  DisableThisTab1->setObjectName("DisableThisTab1");
  EnableThisTab1 = options->addAction(QStringLiteral("&Display This Tab"));
  EnableThisTab1->setObjectName("EnableThisTab1");
  popTabOptions->addSeparator();
  Exit1 = popTabOptions->addAction(QStringLiteral("E&xit"));
  Exit1->setObjectName("Exit1");
  connect(ChangeTabCaption1, &QAction::triggered, this,
          [this] { RunGuarded([this] { ChangeTabCaption1Click(); }); });
  connect(DisableThisTab1, &QAction::triggered, this,
          [this] { RunGuarded([this] { DisableThisTab1Click(); }); });
  connect(EnableThisTab1, &QAction::triggered, this,
          [this] { RunGuarded([this] { EnableThisTab1Click(); }); });
  connect(Exit1, &QAction::triggered, this, [this] { RunGuarded([this] { Exit1Click(); }); });

  auto* bar = new QToolBar(this);
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  cmdTabOptions = NewControl<QToolButton>(bar, "cmdTabOptions");
  cmdTabOptions->setText(QStringLiteral("&Tab Options"));
  cmdTabOptions->setIcon(QIcon::fromTheme(QStringLiteral("document-properties")));
  cmdTabOptions->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button has no action of its own; InstantPopup opens the menu on a plain click.
  cmdTabOptions->setPopupMode(QToolButton::InstantPopup);
  cmdTabOptions->setMenu(popTabOptions);
  bar->addWidget(cmdTabOptions);
  addToolBar(bar);
}

void TfrmCustomAccountFields::SetupTabs() {
  PageControl1 = NewControl<QTabWidget>(ClientArea(), "PageControl1");
  // The page is created without a parent because addTab hands it to the tab widget, which then
  // owns it.
  auto page = [this](const char* name, const char* caption) {
    QWidget* tab = NewControl<QWidget>(nullptr, name);
    PageControl1->addTab(tab, QString::fromUtf8(caption));
    return tab;
  };
  tsAccount1 = page("tsAccount1", "Account Details");
  tsAccount2 = page("tsAccount2", "Account Team");
  tsAccount3 = page("tsAccount3", "Account Information");
  tsAccountNotes = page("tsAccountNotes", "Account Notes");
  tsInstallBase = page("tsInstallBase", "Install Base");
  tsOthers = page("tsOthers", "Others");
  tsOthers2 = page("tsOthers2", "Others2");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(PageControl1);
  SetupPreviewTabs();
  SetupOthers();
  SetupOthers2();
  // The preview tabs get no pop-up menu, as its tab commands concern the two custom tabs.
  for (QWidget* tab : {tsOthers, tsOthers2}) {
    tab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tab, &QWidget::customContextMenuRequested, this,
            [this, tab](const QPoint& at) { popTabOptions->popup(tab->mapToGlobal(at)); });
  }
  // Entering a custom tab is what ends the loading state. The dialog opens on the first tab, a
  // preview, so reaching a custom tab's boxes means passing through this signal, and box clicks
  // are stored from then on.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    QWidget* tab = PageControl1->currentWidget();
    if (tab == tsOthers) tsOthersEnter();
    if (tab == tsOthers2) tsOthers2Enter();
  });
}

void TfrmCustomAccountFields::SetupPreviewTabs() {
  // Describes one preview tab: each entry in captions becomes a label with a line edit, each entry
  // in boxes a check box.
  struct Preview {
    QWidget* tab;
    std::vector<const char*> captions;
    std::vector<const char*> boxes;
  };
  const Preview previews[] = {
      {tsAccount1,
       {"Account Name", "Address1", "Address2", "Address3", "City", "County", "Postcode/Zip",
        "Country", "Switchboard", "Fax", "Region", "URL"},
       {}},
      {tsAccount2,
       {"Dorvik Name", "Internal Sales Contact", "Global Dorvik Name", "Technical Support Contact"},
       {}},
      {tsAccount3,
       {"Market", "Status", "Annual Turnover", "Total Employees", "Master Account Name"},
       {"Strategic Account", "Global Account", "Global Dorvik", "Master", "Subsidiary"}},
      {tsAccountNotes, {"In-Active Reason"}, {"In-Active"}},
      {tsInstallBase, {"Part No", "Description", "Qty", "Unit Cost", "PO Number", "PO Date"}, {}},
  };
  for (const Preview& p : previews) {
    QGridLayout* grid = TabGrid(p.tab);
    // Rounds up, so the captions fill at most three label and edit pairs side by side: 12 captions
    // give 14 / 3 = 4 rows, 4 give 6 / 3 = 2 rows, and a single one gives 3 / 3 = 1. The result is
    // at least 1 for these lists, which the divisions by rows below depend on.
    const int rows = static_cast<int>((p.captions.size() + 2) / 3);
    int i = 0;
    for (const char* caption : p.captions) {
      auto* edit = new QLineEdit(p.tab);
      edit->setEnabled(false);
      auto* label = new QLabel(QString::fromUtf8(caption), p.tab);
      label->setBuddy(edit);
      label->setEnabled(false);
      // Fills downwards, then across, with two grid columns per pair. With 4 rows, index 5
      // ("County") lands in row 5 % 4 = 1 and column (5 / 4) * 2 = 2, its edit in column 3.
      grid->addWidget(label, i % rows, (i / rows) * 2);
      grid->addWidget(edit, i % rows, (i / rows) * 2 + 1);
      ++i;
    }
    int column = 0;
    for (const char* caption : p.boxes) {
      auto* box = new QCheckBox(QString::fromUtf8(caption), p.tab);
      box->setEnabled(false);
      // Row number rows is the first one below the captions; the boxes stand there side by side.
      grid->addWidget(box, rows, column++);
    }
    if (p.tab == tsAccountNotes) {
      auto* notes = new QPlainTextEdit(p.tab);
      notes->setEnabled(false);
      grid->addWidget(notes, rows + 1, 0, 1, 4);
    }
    // The stretch goes to an empty row below the last control, which takes up the spare height and
    // keeps the controls together at the top.
    grid->setRowStretch(rows + 2, 1);
  }
}

// Gives a custom field its common look and behaviour and records it in fields_. The label's object
// name must be "lbl" followed by the field name, because eventFilter and RenameCustomField recover
// the field by cutting off three characters. The first of the controls becomes the label's buddy.
void TfrmCustomAccountFields::AddCustomField(QWidget* tab, int tab_number, const std::string& name,
                                             QLabel* label, std::vector<QWidget*> controls,
                                             QCheckBox* box) {
  (void)tab;
  label->setToolTip(QStringLiteral("Double click to change field name"));
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));  // navy
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
  // A QLabel has no double-click signal, so the form watches the label's events itself.
  label->installEventFilter(this);
  if (!controls.empty()) label->setBuddy(controls.front());
  box->setText(QStringLiteral("Display Field"));
  // Uses clicked and not toggled: setChecked in LoadCustomFields does not emit clicked, so filling
  // the window does not run the storing code. The name is captured by value because the handler
  // outlives this call.
  connect(box, &QCheckBox::clicked, this,
          [this, name] { RunGuarded([this, &name] { BoxClicked(name); }); });
  // The move empties controls, so it has to come after the buddy has been taken from it.
  fields_.push_back({name, label, std::move(controls), box, tab_number});
}

// Lays the eight fields out as two blocks of four rows, each block three columns wide: label,
// control, box. For i = 5 (sCustom6) the row is 5 % 4 = 1 and the block starts at column (5 / 4) *
// 3 = 3.
void TfrmCustomAccountFields::SetupOthers() {
  QGridLayout* grid = TabGrid(tsOthers);
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    lblsCustom[i] = NewControl<QLabel>(tsOthers, ("lblsCustom" + n).c_str(),
                                       QString::fromStdString("sCustom" + n));
    pcksCustom[i] = NewControl<QComboBox>(tsOthers, ("pcksCustom" + n).c_str());
    // The control just shows what the field looks like; on this tab the user works with the label
    // and the box.
    pcksCustom[i]->setEnabled(false);
    chkDisplaysCustom[i] = NewControl<QCheckBox>(tsOthers, ("chkDisplaysCustom" + n).c_str());
    AddCustomField(tsOthers, 1, "sCustom" + n, lblsCustom[i], {pcksCustom[i]},
                   chkDisplaysCustom[i]);
    const int row = i % 4;
    const int column = (i / 4) * 3;
    grid->addWidget(lblsCustom[i], row, column);
    grid->addWidget(pcksCustom[i], row, column + 1);
    grid->addWidget(chkDisplaysCustom[i], row, column + 2);
  }
  cmdShowAllOthers1 =
      NewControl<TButton>(tsOthers, "cmdShowAllOthers1", "Display All Custom Fields");
  // Stays hidden until LoadCustomTabSettings finds the tab stored as not shown.
  cmdShowAllOthers1->hide();
  cmdShowAllOthers1->OnClick = [this] { cmdShowAllOthers1Click(); };
  grid->addWidget(cmdShowAllOthers1, 4, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(5, 1);
}

// Puts the five number fields in columns 0 to 2, and the three dates with the notes field below
// them in columns 3 to 5. The numbers take rows 0 to 4, so the button goes in row 5 and the
// stretch in row 6.
void TfrmCustomAccountFields::SetupOthers2() {
  QGridLayout* grid = TabGrid(tsOthers2);
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    lblnCustom[i] = NewControl<QLabel>(tsOthers2, ("lblnCustom" + n).c_str(),
                                       QString::fromStdString("nCustom" + n));
    txtnCustom[i] = NewControl<QLineEdit>(tsOthers2, ("txtnCustom" + n).c_str());
    txtnCustom[i]->setEnabled(false);
    chkDisplaynCustom[i] = NewControl<QCheckBox>(tsOthers2, ("chkDisplaynCustom" + n).c_str());
    AddCustomField(tsOthers2, 2, "nCustom" + n, lblnCustom[i], {txtnCustom[i]},
                   chkDisplaynCustom[i]);
    grid->addWidget(lblnCustom[i], i, 0);
    grid->addWidget(txtnCustom[i], i, 1);
    grid->addWidget(chkDisplaynCustom[i], i, 2);
  }
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    lbldCustom[i] = NewControl<QLabel>(tsOthers2, ("lbldCustom" + n).c_str(),
                                       QString::fromStdString("dCustom" + n));
    txtdCustom[i] = NewControl<QLineEdit>(tsOthers2, ("txtdCustom" + n).c_str());
    txtdCustom[i]->setEnabled(false);
    cmddCustom[i] = NewControl<QToolButton>(tsOthers2, ("cmddCustom" + n).c_str());
    cmddCustom[i]->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
    cmddCustom[i]->setToolTip(QStringLiteral("Select a Date"));
    cmddCustom[i]->setEnabled(false);
    chkDisplaydCustom[i] = NewControl<QCheckBox>(tsOthers2, ("chkDisplaydCustom" + n).c_str());
    // Both the edit and its calendar button are registered, so ShowTabFields hides and shows them
    // together.
    AddCustomField(tsOthers2, 2, "dCustom" + n, lbldCustom[i], {txtdCustom[i], cmddCustom[i]},
                   chkDisplaydCustom[i]);
    // The edit and its button share a single grid cell, which keeps the block three columns wide
    // like the others.
    auto* date = new QHBoxLayout;
    date->setSpacing(2);
    date->addWidget(txtdCustom[i], 1);
    date->addWidget(cmddCustom[i]);
    grid->addWidget(lbldCustom[i], i, 3);
    grid->addLayout(date, i, 4);
    grid->addWidget(chkDisplaydCustom[i], i, 5);
  }
  lblCustomShortNotes =
      NewControl<QLabel>(tsOthers2, "lblCustomShortNotes", QStringLiteral("CustomShortNotes"));
  txtCustomShortNotes = NewControl<QLineEdit>(tsOthers2, "txtCustomShortNotes");
  txtCustomShortNotes->setEnabled(false);
  chkDisplayCustomShortNotes = NewControl<QCheckBox>(tsOthers2, "chkDisplayCustomShortNotes");
  AddCustomField(tsOthers2, 2, "CustomShortNotes", lblCustomShortNotes, {txtCustomShortNotes},
                 chkDisplayCustomShortNotes);
  grid->addWidget(lblCustomShortNotes, 3, 3);
  grid->addWidget(txtCustomShortNotes, 3, 4);
  grid->addWidget(chkDisplayCustomShortNotes, 3, 5);
  cmdShowAllOthers2 =
      NewControl<TButton>(tsOthers2, "cmdShowAllOthers2", "Display All Custom Fields");
  cmdShowAllOthers2->hide();
  cmdShowAllOthers2->OnClick = [this] { cmdShowAllOthers2Click(); };
  grid->addWidget(cmdShowAllOthers2, 5, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(6, 1);
}

// Turns a double click on a custom label into a rename. The name without "lbl" is looked up and
// the label found must be the very one clicked: "lblsCustom1" gives sCustom1. An object that is no
// label yields an empty name and fails the length test, so a null label is never compared.
// Returning true ends the event here; anything else goes on to the base class.
bool TfrmCustomAccountFields::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    auto* label = qobject_cast<QLabel*>(watched);
    const std::string name = label != nullptr ? label->objectName().toStdString() : std::string();
    if (name.size() > 3 && LabelOf(name.substr(3)) == label) {
      RunGuarded([this, label] { lblsCustom1DblClick(label); });
      return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

QLabel* TfrmCustomAccountFields::LabelOf(const std::string& field) const {
  for (const CustomField& f : fields_) {
    if (f.name == field) return f.label;
  }
  return nullptr;
}

QCheckBox* TfrmCustomAccountFields::BoxOf(const std::string& field) const {
  for (const CustomField& f : fields_) {
    if (f.name == field) return f.box;
  }
  return nullptr;
}

// ---- Creation, filling, closing -----------------------------------------------------------------

void TfrmCustomAccountFields::FormCreate() {
  changed_ = false;
  loading_ = true;
}

// A table that fails to open is reported, and the dialog still appears. If CustomDefs is not
// active, LoadCustomFields leaves the labels with the plain field names given at set-up.
void TfrmCustomAccountFields::FormShow() {
  loading_ = true;
  if (!dm_.OpenCustomDefs()) {
    Inform(
        "An error occured while opening the CustomDefs table needed for changing custom field "
        "names\r" +
        std::string(kContactSupport));
  }
  if (!OpenReportFieldNames()) Inform("An error occured while opening the Report fields table");
  LoadCustomFields();
  LoadCustomTabSettings();
}

bool TfrmCustomAccountFields::OpenReportFieldNames() {
  try {
    // An open table is left as it is, so showing the form again does not open it twice.
    if (!tblReportFieldNames.Active()) tblReportFieldNames.Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Works field by field: one without a row keeps its field name and unchecked box, and an exception
// on one field does not stop the rest from loading.
void TfrmCustomAccountFields::LoadCustomFields() {
  if (!dm_.tblCustomDefs.Active()) return;
  for (const CustomField& f : fields_) {
    try {
      // A successful search leaves the cursor on the field's row, and the two reads below take
      // their values from there.
      if (!FindCustomDefsRow(f.name)) continue;
      f.box->setChecked(dm_.tblCustomDefs.FieldByName("Visible").AsBoolean());
      f.label->setText(
          QString::fromStdString(dm_.tblCustomDefs.FieldByName("FieldCaption").AsString()));
    } catch (const std::exception&) {
    }
  }
}

// Without an ini file both tabs are titled "No Caption Set" and the method returns before touching
// visibility, so the fields stay as built, visible. With a file, a missing visibility key counts
// as shown.
void TfrmCustomAccountFields::LoadCustomTabSettings() {
  std::optional<std::string> file = CompDetailsFile();
  std::string captions[2] = {kNoCaptionSet, kNoCaptionSet};
  if (file.has_value()) {
    TIniFile ini(*file);
    captions[0] = ini.ReadString(kSection, "CustomTab1Caption", kNoCaptionSet);
    captions[1] = ini.ReadString(kSection, "CustomTab2Caption", kNoCaptionSet);
  }
  PageControl1->setTabText(PageControl1->indexOf(tsOthers), QString::fromStdString(captions[0]));
  PageControl1->setTabText(PageControl1->indexOf(tsOthers2), QString::fromStdString(captions[1]));
  if (!file.has_value()) return;
  TIniFile ini(*file);
  for (int tab : {1, 2}) {
    const bool shown = ini.ReadBool(kSection, "ShowAccountCustomTab" + std::to_string(tab), true);
    ShowTabFields(tab, shown);
    (tab == 1 ? cmdShowAllOthers1 : cmdShowAllOthers2)->setVisible(!shown);
  }
}

// A failure to close the dictionary is swallowed so that the restart message below still gets its
// turn.
void TfrmCustomAccountFields::FormClose(TCloseAction& /*action*/) {
  try {
    tblReportFieldNames.Close();
  } catch (const std::exception&) {
  }
  if (changed_) {
    Inform("You will need to shut down and restart Dorvik for these changes to take effect.");
  }
}

void TfrmCustomAccountFields::tsOthersEnter() { loading_ = false; }
void TfrmCustomAccountFields::tsOthers2Enter() { loading_ = false; }
void TfrmCustomAccountFields::Exit1Click() { SetModalResult(mrOk); }

// ---- Field captions -----------------------------------------------------------------------------

void TfrmCustomAccountFields::lblsCustom1DblClick(QLabel* label) {
  std::string caption;
  if (!InputQuery("New Field Caption", "Enter New Field Name (Max 20)", caption)) return;
  if (!ValidateCustomFieldCaption(caption)) return;
  RenameCustomField(label, caption);
}

// Checks come first and the question last, so the user confirms only a caption that would be
// accepted. A caption of 20 characters passes, one of 21 is refused.
bool TfrmCustomAccountFields::ValidateCustomFieldCaption(const std::string& caption) {
  if (caption.empty()) {
    Inform("You have not typed in a name for this field");
    return false;
  }
  if (CharacterCount(caption) > kMaxCaptionCharacters) {
    Inform(
        "You have not typed in a name that is too large\rPlease type a field name with less than "
        "21 characters");
    return false;
  }
  return AskYes("Are you sure you want to change this field to " + caption + " ?");
}

// changed_ is set before the writes, so the restart message also appears if a later write fails. A
// row missing in one table does not stop the writes to the others. The label is changed last, so
// an exception from a write leaves the old caption on screen.
void TfrmCustomAccountFields::RenameCustomField(QLabel* label, const std::string& caption) {
  // "lblsCustom1" names sCustom1, "lblCustomShortNotes" CustomShortNotes.
  const std::string field = label->objectName().toStdString().substr(3);
  changed_ = true;
  {
    HourGlass busy;
    SetCustomDefsCaption(field, caption);
    SetFieldDefsCaption(field, caption);
  }
  SetReportFieldAlias(field, caption);
  label->setText(QString::fromStdString(caption));
}

void TfrmCustomAccountFields::ReportMissingField(const std::string& field) {
  Inform("The custom field (" + field + ")" + " could not be found\r" + kContactSupport);
}

// Scans from the first row and stops at the first match, leaving the cursor there; callers rely on
// that position for Edit and for reading fields. Do not move the cursor between the search and its
// use. On false the cursor has run past the last row, so there is no row to edit.
bool TfrmCustomAccountFields::FindCustomDefsRow(const std::string& field) {
  marl::TMarlTable& defs = dm_.tblCustomDefs;
  for (defs.First(); !defs.Eof(); defs.Next()) {
    if (defs.FieldByName("TableName").AsString() == kAccounts &&
        defs.FieldByName("FieldName").AsString() == field) {
      return true;
    }
  }
  return false;
}

// Same search and cursor rule as FindCustomDefsRow, on the report dictionary.
bool TfrmCustomAccountFields::FindReportFieldRow(const std::string& field) {
  marl::TMarlTable& dictionary = tblReportFieldNames;
  for (dictionary.First(); !dictionary.Eof(); dictionary.Next()) {
    if (dictionary.FieldByName("TableName").AsString() == kAccounts &&
        dictionary.FieldByName("FieldName").AsString() == field) {
      return true;
    }
  }
  return false;
}

// Edit puts the found row into edit state and Post stores it. The search must come first, since
// Edit acts on the current row.
void TfrmCustomAccountFields::SetCustomDefsCaption(const std::string& field,
                                                   const std::string& caption) {
  marl::TMarlTable& defs = dm_.tblCustomDefs;
  if (!FindCustomDefsRow(field)) {
    ReportMissingField(field);
    return;
  }
  defs.Edit();
  defs.FieldByName("FieldCaption").SetAsString(caption);
  defs.Post();
}

void TfrmCustomAccountFields::SetFieldDefsCaption(const std::string& field,
                                                  const std::string& caption) {
  TRelayClientDataSet& defs = dm_.cdsFieldDefs;
  // FormShow does not open this data set, so the first rename does if need be; it then stays open
  // for later ones.
  if (!defs.Active()) defs.Open();
  bool found = false;
  for (defs.First(); !defs.Eof(); defs.Next()) {
    if (defs.FieldByName("TableName").AsString() == kAccounts &&
        defs.FieldByName("FieldName").AsString() == field) {
      found = true;
      // Leaving the loop here keeps the cursor on the matching row for the Edit below.
      break;
    }
  }
  if (!found) {
    ReportMissingField(field);
    return;
  }
  defs.Edit();
  defs.FieldByName("FieldCaption").SetAsString(caption);
  defs.Post();
}

void TfrmCustomAccountFields::SetReportFieldAlias(const std::string& field,
                                                  const std::string& caption) {
  if (!FindReportFieldRow(field)) return;
  tblReportFieldNames.Edit();
  // Just the alias changes; FieldName stays as it is, because the search depends on it.
  tblReportFieldNames.FieldByName("FieldAlias").SetAsString(caption);
  tblReportFieldNames.Post();
}

// ---- Field visibility ---------------------------------------------------------------------------

void TfrmCustomAccountFields::BoxClicked(const std::string& field) {
  // An unknown field name has no box and is ignored.
  if (QCheckBox* box = BoxOf(field)) chkDisplayClick(field, box->isChecked());
}

void TfrmCustomAccountFields::chkDisplayClick(const std::string& field, bool checked) {
  // Guards the handler itself, so a direct call is held back during loading as well as a click.
  if (loading_) return;
  SetCustomFieldVisible(field, checked);
  SetReportFieldAvailable(field, checked);
}

// Stores the box's state in the field's CustomDefs row, the same column LoadCustomFields reads
// back. A missing row is reported, and chkDisplayClick still goes on to the dictionary.
void TfrmCustomAccountFields::SetCustomFieldVisible(const std::string& field, bool visible) {
  changed_ = true;
  marl::TMarlTable& defs = dm_.tblCustomDefs;
  if (!FindCustomDefsRow(field)) {
    ReportMissingField(field);
    return;
  }
  defs.Edit();
  defs.FieldByName("Visible").SetAsBoolean(visible);
  defs.Post();
}

// A hidden field should not be offered in reports, so the three flags follow the box together and
// are stored with a single Post.
void TfrmCustomAccountFields::SetReportFieldAvailable(const std::string& field, bool available) {
  if (!FindReportFieldRow(field)) return;
  tblReportFieldNames.Edit();
  for (const char* name : {"Selectable", "Searchable", "Sortable"}) {
    tblReportFieldNames.FieldByName(name).SetAsBoolean(available);
  }
  tblReportFieldNames.Post();
}

// ---- Custom tabs --------------------------------------------------------------------------------

int TfrmCustomAccountFields::ShownCustomTab() const {
  QWidget* tab = PageControl1->currentWidget();
  if (tab == tsOthers) return 1;
  if (tab == tsOthers2) return 2;
  return 0;
}

// Hides the contents and leaves the tab itself in place, so the user can still go to it and bring
// the fields back.
void TfrmCustomAccountFields::ShowTabFields(int tab, bool shown) {
  for (const CustomField& f : fields_) {
    if (f.tab != tab) continue;
    f.label->setVisible(shown);
    for (QWidget* control : f.controls) control->setVisible(shown);
    f.box->setVisible(shown);
  }
}

// Cancelling, an empty caption or a refused question ends the command before anything is written.
void TfrmCustomAccountFields::ChangeTabCaption1Click() {
  std::string caption;
  if (!InputQuery("New Tab Caption", "Enter New Tab Caption", caption)) return;
  if (!ValidateTabCaption(caption)) return;
  WriteCustomTabCaption(caption);
}

bool TfrmCustomAccountFields::ValidateTabCaption(const std::string& caption) {
  if (caption.empty()) {
    Inform("You have not typed in a name for this tab caption");
    return false;
  }
  if (!AskYes("Are you sure you want to change this tab caption to " + caption + " ?")) {
    return false;
  }
  changed_ = true;
  return true;
}

void TfrmCustomAccountFields::WriteCustomTabCaption(const std::string& caption) {
  // The tab number picks the ini keys: with "Others2" shown, tab is 2 and the caption goes to
  // CustomTab2Caption. On a preview tab the number is 0 and nothing is written.
  const int tab = ShownCustomTab();
  if (tab == 0) return;
  if (std::optional<std::string> file = CompDetailsFile()) {
    TIniFile ini(*file);
    ini.WriteString(kSection, "CustomTab" + std::to_string(tab) + "Caption", caption);
    ini.WriteBool(kSection, "ShowAccountCustomTab" + std::to_string(tab), true);
  }
  PageControl1->setTabText(PageControl1->currentIndex(), QString::fromStdString(caption));
}

// Applies the setting to the window first and then stores it under the key LoadCustomTabSettings
// reads when the dialog is next shown.
void TfrmCustomAccountFields::WriteCustomTabVisible(bool visible) {
  const int tab = ShownCustomTab();
  if (tab == 0) return;
  ShowTabFields(tab, visible);
  if (std::optional<std::string> file = CompDetailsFile()) {
    TIniFile(*file).WriteBool(kSection, "ShowAccountCustomTab" + std::to_string(tab), visible);
  }
  changed_ = true;
}

void TfrmCustomAccountFields::DisableThisTab1Click() { WriteCustomTabVisible(false); }
void TfrmCustomAccountFields::EnableThisTab1Click() { WriteCustomTabVisible(true); }

// The button can be clicked only while its own tab is in front, so the shared command, which works
// on the current tab, reaches the right one.
void TfrmCustomAccountFields::cmdShowAllOthers1Click() {
  cmdShowAllOthers1->hide();
  EnableThisTab1Click();
}

void TfrmCustomAccountFields::cmdShowAllOthers2Click() {
  cmdShowAllOthers2->hide();
  EnableThisTab1Click();
}

}  // namespace dorvik
