#include "tools/ui-demo/frm_ui_demo.h"

#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/dlg_date_select.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"

namespace dorvik {

TfrmUiDemo::TfrmUiDemo(QWidget* owner) : TForm(owner) {
  SetName("frmUiDemo");
  SetCaption("Dorvik UI layer");
  resize(720, 460);
  SetupData();
  SetupControls();
  SetupMenu();
}

void TfrmUiDemo::SetupData() {
  cdsContacts.SetName("cdsContacts");
  cdsContacts.AddColumn("Name", ftString, 30);
  cdsContacts.AddColumn("Company", ftString, 30);
  cdsContacts.AddColumn("City", ftString, 20);
  cdsContacts.AddColumn("Calls", ftInteger);
  cdsContacts.AddColumn("Active", ftBoolean);
  cdsContacts.Open();
  struct Row {
    const char* name;
    const char* company;
    const char* city;
    int calls;
    bool active;
  };
  const Row rows[] = {
      {"Anna Berg", "Berg Tools", "York", 3, true}, {"Bo Lind", "Lind & Co", "Leeds", 0, false},
      {"Cai Dunn", "Dunn Foods", "Hull", 12, true}, {"Dee Ash", "Ash Motors", "Bath", 5, true},
      {"Eli Moss", "Moss Print", "Derby", 1, true}, {"Fay Hart", "Hart Glass", "Ripon", 8, false},
      {"Gus Kerr", "Kerr Steel", "Selby", 2, true}, {"Hal Penn", "Penn Paper", "Wells", 4, true},
  };
  for (const Row& r : rows) {
    cdsContacts.Append();
    cdsContacts.FieldByName("Name").SetAsString(r.name);
    cdsContacts.FieldByName("Company").SetAsString(r.company);
    cdsContacts.FieldByName("City").SetAsString(r.city);
    cdsContacts.FieldByName("Calls").SetAsInteger(r.calls);
    cdsContacts.FieldByName("Active").SetAsBoolean(r.active);
    cdsContacts.Post();
  }
  cdsContacts.First();
  dsContacts.SetName("dsContacts");
  dsContacts.SetDataSet(&cdsContacts);
}

void TfrmUiDemo::SetupControls() {
  mqBanner = NewControl<TMarquee>(ClientArea(), "mqBanner");
  mqBanner->setMinimumHeight(28);
  mqBanner->SetText("16777215%Dorvik|1%UI layer demo|2%grid, navigator and date dialog|3%" +
                    TMarquee::PlainText("over an in-memory dataset"));
  mqBanner->SetSpeed(tsMedium);
  mqBanner->SetActive(true);

  navContacts = NewControl<TDBNavigator>(ClientArea(), "navContacts");
  navContacts->SetDataSource(&dsContacts);
  txtName = NewControl<TDBEdit>(ClientArea(), "txtName");
  txtName->SetDataSource(&dsContacts);
  txtName->SetDataField("Name");
  dbgContacts = NewControl<TDBGrid>(ClientArea(), "dbgContacts");
  dbgContacts->SetDataSource(&dsContacts);
  dbgContacts->OnTitleClick = [this](TColumn& column) {
    cdsContacts.Locate(column.FieldName, Variant(), 0);
  };
  lblDate = NewControl<QLabel>(ClientArea(), "lblDate", "No date chosen yet");

  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(mqBanner);
  layout->addWidget(navContacts);
  layout->addWidget(txtName);
  layout->addWidget(dbgContacts, 1);
  layout->addWidget(lblDate);
}

void TfrmUiDemo::SetupMenu() {
  actions = new TActionList(this);
  actPickDate = actions->Add("actPickDate", "&Pick a Date...");
  actPickDate->SetShortCut("Ctrl+D");
  actPickDate->SetHint("Choose a date in the date dialog");
  actPickDate->OnExecute = [this] { actPickDateExecute(); };
  actExit = actions->Add("actExit", "E&xit");
  actExit->OnExecute = [this] { Close(); };

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(actExit);
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->addAction(actPickDate);
  QToolBar* bar = addToolBar(QStringLiteral("Tools"));
  bar->setObjectName(QStringLiteral("tbTools"));
  bar->addAction(actPickDate);
}

void TfrmUiDemo::actPickDateExecute() {
  TdlgDateSelect dlg(this);
  if (dlg.ShowModal() == mrOk) {
    lblDate->setText(QString::fromStdString("Date chosen: " +
                                            FormatDateTime("dddd d mmmm yyyy", dlg.SelectedDate)));
  }
}

}  // namespace dorvik
