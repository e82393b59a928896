/*
 * Builds a small MDI program over an in-memory set of contacts: a main window with menus, toolbar,
 * banner and status bar, and a child window that shows and edits the records. The main window
 * holds the dataset and its data source, and the child's controls bind to that source, so the
 * fields, the grid and the menu actions all work on the same current record. Changes come back
 * through the source's events, which refresh the status panels. The setup steps run in a fixed
 * order, as the menus use the actions and the child needs a source that already has its dataset.
 */
#include "tools/ui-demo/frm_ui_demo.h"

#include <QDockWidget>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/base/dlg_date_select.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Registering, opening and unregistering must use the same key, because OpenContacts relies on it
// to get a window of the right type.
constexpr char kContactsClass[] = "TfrmDemoContacts";

// A label for a field, its accelerator taking the focus to the field.
QLabel* FieldLabel(QWidget* parent, const char* text, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  // Qt turns the ampersand into an accelerator only when the label has a buddy; otherwise it shows
  // the character as it is.
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// ---- The contacts window -----------------------------------------------------------------

TfrmDemoContacts::TfrmDemoContacts(QWidget* owner, TDataSource& source)
    : TForm(owner, TFormStyle::fsMDIChild) {
  SetName("frmDemoContacts");
  SetCaption("Contacts");
  QWidget* area = ClientArea();

  navContacts = NewControl<TDBNavigator>(area, "navContacts");
  // The control gets the address of the caller's source, so the source must outlive this window.
  navContacts->SetDataSource(&source);
  navContacts->SetVisibleButtons(
      {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});

  auto* details = NewControl<QGroupBox>(area, "grpDetails", "Contact");
  txtName = NewControl<TDBEdit>(details, "txtName");
  txtCompany = NewControl<TDBEdit>(details, "txtCompany");
  cboCity = NewControl<TDBComboBox>(details, "cboCity");
  cboCity->SetItems({"Bath", "Derby", "Hull", "Leeds", "Ripon", "Selby", "Wells", "York"});
  spnCalls = NewControl<TDBSpinEdit>(details, "spnCalls");
  spnCalls->SetRange(0, 999);
  dtpSince = NewControl<TDBDateEdit>(details, "dtpSince");
  dtpSince->setDisplayFormat(QStringLiteral("d MMM yyyy"));
  chkActive = NewControl<TDBCheckBox>(details, "chkActive");
  chkActive->setText(QStringLiteral("&Active"));
  // The controls are of different classes but share the TDBControlLink base, so one loop can bind
  // them. The field names must match the columns that SetupData adds.
  for (auto [control, field] :
       std::initializer_list<std::pair<TDBControlLink*, const char*>>{{txtName, "Name"},
                                                                      {txtCompany, "Company"},
                                                                      {cboCity, "City"},
                                                                      {spnCalls, "Calls"},
                                                                      {dtpSince, "Since"},
                                                                      {chkActive, "Active"}}) {
    control->SetDataSource(&source);
    control->SetDataField(field);
  }
  auto* left = new QFormLayout;
  left->addRow(FieldLabel(details, "&Name:", txtName), txtName);
  left->addRow(FieldLabel(details, "C&ompany:", txtCompany), txtCompany);
  left->addRow(FieldLabel(details, "C&ity:", cboCity), cboCity);
  auto* right = new QFormLayout;
  right->addRow(FieldLabel(details, "Ca&lls:", spnCalls), spnCalls);
  right->addRow(FieldLabel(details, "&Since:", dtpSince), dtpSince);
  right->addRow(QString(), chkActive);
  auto* columns = new QHBoxLayout(details);
  // The stretch factors share the width three to two, in favour of the text fields.
  columns->addLayout(left, 3);
  columns->addSpacing(12);
  columns->addLayout(right, 2);

  dbgContacts = NewControl<TDBGrid>(area, "dbgContacts");
  dbgContacts->SetDataSource(&source);
  // The flags are added to the grid's present options, so its defaults stay in force.
  dbgContacts->SetOptions(dbgContacts->Options() | dgRowSelect | dgAlwaysShowSelection);
  // In-active contacts in red, as the module windows colour their rows.
  TDataSet* data = source.DataSet();
  // The dataset is taken when the window is built, so the source must have one by then, and a
  // later change of dataset would not reach this handler. A selected row keeps its normal colours:
  // Bo Lind, who is not active, shows in red until the row is selected.
  dbgContacts->OnGetRowStyle = [data](TGridCellStyle& style) {
    if (!data->FieldByName("Active").AsBoolean() && !style.Selected)
      style.FontColor = QColor(0xc0, 0x1c, 0x1c);
  };

  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(navContacts);
  layout->addWidget(details);
  // Only the grid has a stretch factor, so extra height goes to it and not to the navigator or the
  // fields.
  layout->addWidget(dbgContacts, 1);
  SetActiveControl(txtName);
  // The size hint covers the finished layout only because this comes after the widgets have been
  // added.
  resize(sizeHint());
}

// ---- The main window ---------------------------------------------------------------------

TfrmUiDemo::TfrmUiDemo(QWidget* owner) : TForm(owner, TFormStyle::fsMDIForm) {
  SetName("frmUiDemo");
  SetCaption("Dorvik UI layer");
  resize(880, 640);
  // The window claims the main form's place only when it is free, so it can also be opened inside
  // a program that already has one.
  if (TApplication* app = ApplicationOrNull(); app != nullptr && app->MainForm() == nullptr) {
    app->SetMainForm(this);
  }
  SetupData();
  SetupActions();
  SetupMenuAndTools();
  SetupStatus();
  // The factory captures this window to pass on its data source, which is why the destructor has
  // to unregister it.
  RegisterFormClass(kContactsClass, [this](QWidget* owner) -> TForm* {
    return new TfrmDemoContacts(owner, dsContacts);
  });
  // The contacts window opens once the main window is shown. ShowState is called directly because
  // loading the data ran before the source had its handlers, so no event has filled the panels for
  // that.
  OnShow = [this] {
    OpenContacts();
    ShowState();
  };
}

// Members are destroyed before the Qt base class deletes its child widgets. Left to Qt, the
// contacts window would still be alive after the dataset and source it points to are gone.
// Deleting the null pointer that Contacts returns when no window is open does nothing.
TfrmUiDemo::~TfrmUiDemo() {
  // The contacts window reads this window's data: it goes first.
  delete Contacts();
  UnregisterFormClass(kContactsClass);
}

void TfrmUiDemo::SetupData() {
  // The columns are set before the dataset is opened, and their order fixes the order of the
  // values in each appended record.
  cdsContacts.SetName("cdsContacts");
  cdsContacts.AddColumn("Name", ftString, 30, true);
  cdsContacts.AddColumn("Company", ftString, 30);
  cdsContacts.AddColumn("City", ftString, 20);
  cdsContacts.AddColumn("Calls", ftInteger);
  cdsContacts.AddColumn("Since", ftDate);
  cdsContacts.AddColumn("Active", ftBoolean);
  cdsContacts.Open();
  struct Row {
    const char* name;
    const char* company;
    const char* city;
    int calls;
    int year, month, day;
    bool active;
  };
  const Row rows[] = {
      {"Anna Berg", "Berg Tools", "York", 3, 2019, 3, 4, true},
      {"Bo Lind", "Lind & Co", "Leeds", 0, 2021, 11, 20, false},
      {"Cai Dunn", "Dunn Foods", "Hull", 12, 2018, 6, 1, true},
      {"Dee Ash", "Ash Motors", "Bath", 5, 2022, 1, 17, true},
      {"Eli Moss", "Moss Print", "Derby", 1, 2020, 9, 9, true},
      {"Fay Hart", "Hart Glass", "Ripon", 8, 2017, 5, 30, false},
      {"Gus Kerr", "Kerr Steel", "Selby", 2, 2023, 2, 14, true},
      {"Hal Penn", "Penn Paper", "Wells", 4, 2016, 10, 2, true},
  };
  // The values follow the order of the AddColumn calls above; a new column needs its value at the
  // same place here. The three date numbers are year, month and day, so 2019, 3, 4 is 4 March
  // 2019.
  for (const Row& r : rows) {
    cdsContacts.AppendRecord(
        {Variant(r.name), Variant(r.company), Variant(r.city), Variant(r.calls),
         Variant::FromDateTime(EncodeDate(r.year, r.month, r.day)), Variant(r.active)});
  }
  // Appending leaves the dataset at the last row added, so it is moved back for the window to open
  // on Anna Berg.
  cdsContacts.First();
  dsContacts.SetName("dsContacts");
  dsContacts.SetDataSet(&cdsContacts);
  // The handlers are attached after the rows are loaded, so the eight appends do not each trigger
  // a refresh.
  dsContacts.OnStateChange = [this](TDataSource&) { ShowState(); };
  dsContacts.OnDataChange = [this](TDataSource&, TField*) { ShowState(); };
}

void TfrmUiDemo::SetupActions() {
  actions = new TActionList(this);
  // The update handlers below keep their own copies of this test, since the local variable is gone
  // by the time they run.
  auto editing = [this] {
    return cdsContacts.State() == dsEdit || cdsContacts.State() == dsInsert;
  };
  actNewRecord = actions->Add("actNewRecord", "&New Record");
  actNewRecord->SetShortCut("Ctrl+N");
  actNewRecord->SetHint("New|Start a new contact");
  actNewRecord->SetIconName("document-new");
  // The window is opened first, so that the new record has fields to be typed into.
  actNewRecord->OnExecute = [this] {
    OpenContacts();
    cdsContacts.Append();
  };
  actSaveRecord = actions->Add("actSaveRecord", "&Save Record");
  actSaveRecord->SetShortCut("Ctrl+S");
  actSaveRecord->SetHint("Save|Save the contact");
  actSaveRecord->SetIconName("document-save");
  actSaveRecord->OnExecute = [this] { cdsContacts.Post(); };
  // Saving makes sense only while a record is being edited or inserted; the cancel action follows
  // the same rule.
  actSaveRecord->OnUpdate = [this, editing] { actSaveRecord->SetEnabled(editing()); };
  actCancelEdit = actions->Add("actCancelEdit", "Cancel &Edits");
  actCancelEdit->SetShortCut("Ctrl+E");
  actCancelEdit->SetHint("Cancel|Drop the changes to the contact");
  actCancelEdit->SetIconName("dialog-cancel");
  actCancelEdit->OnExecute = [this] { cdsContacts.Cancel(); };
  actCancelEdit->OnUpdate = [this, editing] { actCancelEdit->SetEnabled(editing()); };
  actDeleteRecord = actions->Add("actDeleteRecord", "&Delete Record");
  actDeleteRecord->SetShortCut("Ctrl+D");
  actDeleteRecord->SetHint("Delete|Delete the contact");
  actDeleteRecord->SetIconName("edit-delete");
  // Only Yes deletes. No, Cancel and any other result leave the record as it is.
  actDeleteRecord->OnExecute = [this] {
    if (MessageBox("Are you sure you want to delete this record ?", "Dorvik", TMsgIcon::Question,
                   TMsgButtons::YesNoCancel) == mrYes) {
      cdsContacts.Delete();
    }
  };
  actDeleteRecord->OnUpdate = [this] { actDeleteRecord->SetEnabled(!cdsContacts.IsEmpty()); };
  actPickDate = actions->Add("actPickDate", "&Pick a Date...");
  actPickDate->SetShortCut("Ctrl+T");
  actPickDate->SetHint("Date|Choose a date in the date dialog");
  actPickDate->SetIconName("x-office-calendar");
  actPickDate->OnExecute = [this] { actPickDateExecute(); };
  actCascade = actions->Add("actCascade", "&Cascade");
  actCascade->OnExecute = [this] { Cascade(); };
  actTileHoriz = actions->Add("actTileHoriz", "Tile &Horizontally");
  // The mode is set before the call because Tile takes no argument for the direction.
  actTileHoriz->OnExecute = [this] {
    TileMode = tbHorizontal;
    Tile();
  };
  actTileVert = actions->Add("actTileVert", "Tile &Vertically");
  actTileVert->OnExecute = [this] {
    TileMode = tbVertical;
    Tile();
  };
  actExit = actions->Add("actExit", "E&xit");
  actExit->SetShortCut("Ctrl+Q");
  actExit->SetIconName("application-exit");
  actExit->OnExecute = [this] { Close(); };
}

void TfrmUiDemo::SetupMenuAndTools() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The menu and the toolbar share the same action objects, so enabling or disabling an action
  // shows in both places.
  file->addAction(actNewRecord);
  file->addAction(actSaveRecord);
  file->addAction(actCancelEdit);
  file->addAction(actDeleteRecord);
  file->addSeparator();
  file->addAction(actExit);
  QMenu* modules = menuBar()->addMenu(QStringLiteral("&Modules"));
  AddMenuItem(modules, "mnuContacts", "&Contacts", [this] { OpenContacts(); });
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->addAction(actPickDate);
  QMenu* windows = menuBar()->addMenu(QStringLiteral("&Windows"));
  SetMenuGroupIndex(windows, 9);
  windows->addAction(actCascade);
  windows->addAction(actTileHoriz);
  windows->addAction(actTileVert);
  SetWindowMenu(windows);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  SetMenuGroupIndex(help, 10);
  AddMenuItem(help, "mnuAbout", "&About...", [] {
    MessageBox("Dorvik UI layer demo", "Dorvik", TMsgIcon::Information, TMsgButtons::Ok);
  });

  QToolBar* bar = addToolBar(QStringLiteral("Records"));
  // Qt identifies toolbars and docks by object name when it saves and restores a window's state.
  bar->setObjectName(QStringLiteral("tbRecords"));
  bar->setIconSize(QSize(20, 20));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (TAction* action : {actNewRecord, actSaveRecord, actCancelEdit, actDeleteRecord})
    bar->addAction(action);
  bar->addSeparator();
  bar->addAction(actPickDate);
}

void TfrmUiDemo::SetupStatus() {
  // The banner along the foot of the window, above the status bar.
  auto* dock = new QDockWidget(this);
  dock->setObjectName(QStringLiteral("dckBanner"));
  // Without features the dock can be neither closed, moved nor floated, and the empty widget below
  // replaces its title bar.
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setTitleBarWidget(new QWidget(dock));
  mqBanner = NewControl<TMarquee>(dock, "mqBanner");
  mqBanner->setMinimumHeight(26);
  mqBanner->SetText("16777215%Dorvik|1%UI layer demo|2%grid, fields, navigator and date dialog|3%" +
                    TMarquee::PlainText("over an in-memory dataset"));
  mqBanner->SetSpeed(tsMedium);
  mqBanner->SetActive(true);
  dock->setWidget(mqBanner);
  addDockWidget(Qt::BottomDockWidgetArea, dock);

  TStatusBar* bar = StatusBar();
  // The addresses of the panels are kept for ShowState, which tests only the first one. The two
  // must therefore be set together, with nothing between them that could call it.
  stspnlState = &bar->AddPanel(110);
  stspnlCount = &bar->AddPanel(110);
  lblDate = NewControl<QLabel>(bar, "lblDate", "No date chosen yet");
  lblDate->setMinimumWidth(230);
  stspnlHint = &bar->AddPanel(0);
  // Permanent widgets stand at the right end of a Qt status bar, whatever the order of the calls.
  bar->addPermanentWidget(lblDate);
  // The hint handler belongs to the whole application, so it is taken only when this window is the
  // main form.
  if (TApplication* app = ApplicationOrNull(); app != nullptr && app->MainForm() == this) {
    app->OnHint = [this] { stspnlHint->SetText(Application().Hint()); };
  }
}

void TfrmUiDemo::ShowState() {
  // A data event may arrive before SetupStatus has made the panels.
  if (stspnlState == nullptr) return;
  switch (cdsContacts.State()) {
    case dsEdit:
      stspnlState->SetText("Edit Mode");
      break;
    case dsInsert:
      stspnlState->SetText("Insert Mode");
      break;
    default:
      stspnlState->SetText("Browsing");
      break;
  }
  // A closed dataset counts as empty. One record gives "1 contact", while none and eight give "0
  // contacts" and "8 contacts".
  int count = cdsContacts.Active() ? cdsContacts.RecordCount() : 0;
  stspnlCount->SetText(std::to_string(count) + (count == 1 ? " contact" : " contacts"));
}

TfrmDemoContacts* TfrmUiDemo::Contacts() const {
  // The child windows are searched on each call instead of keeping a pointer, which could outlive
  // a closed window. The result is null when none is open.
  for (TForm* child : MDIChildren()) {
    if (auto* contacts = dynamic_cast<TfrmDemoContacts*>(child)) return contacts;
  }
  return nullptr;
}

TfrmDemoContacts* TfrmUiDemo::OpenContacts() {
  // The unchecked cast holds because the factory registered under this key makes nothing but this
  // type.
  auto* contacts = static_cast<TfrmDemoContacts*>(ShowSingleInstance(kContactsClass, this));
  // The grid pointer is renewed at each opening, since the window may be a new one.
  dbgContacts = contacts->dbgContacts;
  return contacts;
}

void TfrmUiDemo::actPickDateExecute() {
  TdlgDateSelect dlg(this);
  // Leaving the dialog in another way keeps the earlier text. Choosing 4 March 2019 gives "Date
  // chosen: Monday 4 March 2019".
  if (dlg.ShowModal() == mrOk) {
    lblDate->setText(QString::fromStdString("Date chosen: " +
                                            FormatDateTime("dddd d mmmm yyyy", dlg.SelectedDate)));
  }
}

}  // namespace dorvik
