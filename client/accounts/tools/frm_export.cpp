/*
 * Lets the user tick local tables and writes each one to its own delimited text file. The
 * constructor builds the controls and ends in FormCreate, which proposes a dated folder. A click
 * on the run button collects the ticked entries in TableList, checks the choices one after another
 * and stops at the first that fails. Only then does ExportTables walk TableList and have the data
 * module write the files, with the window caption serving as the progress display.
 */
#include "client/accounts/tools/frm_export.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kCaption[] = "Export Utility";
// Each text is both what the user sees and the source of the table name, so rewording an entry
// changes which table is read and what its file is called.
const char* const kTableEntries[] = {"Accounts",
                                     "Activity Log",
                                     "Contacts",
                                     "Currency",
                                     "Diary",
                                     "Employees",
                                     "Forecast",
                                     "Product Groups",
                                     "Products",
                                     "Project Activities",
                                     "Project Milestones",
                                     "Project Parts",
                                     "Project Sales Team",
                                     "Project Team",
                                     "Projects",
                                     "Quotation Details",
                                     "Quotations",
                                     "Small Projects",
                                     "ToDo",
                                     "Install Base"};

}  // namespace

TfrmExport::TfrmExport(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmExport");
  SetCaption(kCaption);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstTables = NewControl<QListWidget>(area, "lstTables");
  for (const char* entry : kTableEntries) {
    auto* item = new QListWidgetItem(QString::fromUtf8(entry), lstTables);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  cboDelimiter = NewControl<QComboBox>(area, "cboDelimiter");
  // Being editable, the box takes delimiters outside the list, even ones of several characters;
  // only an empty text is refused at the run.
  cboDelimiter->setEditable(true);
  for (const char* d : {",", ";", ".", "/", "$"}) cboDelimiter->addItem(QString::fromUtf8(d));
  cboDelimiter->setEditText(QStringLiteral(","));
  txtSaveDirectory = NewControl<QLineEdit>(area, "txtSaveDirectory");
  cboExtension = NewControl<QComboBox>(area, "cboExtension");
  cboExtension->setEditable(true);
  cboExtension->addItems({QStringLiteral("csv"), QStringLiteral("txt")});
  cboExtension->setEditText(QStringLiteral("csv"));
  cmdRunExport = NewControl<TButton>(area, "cmdRunExport", "Run Export");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);

  auto label = [area](const char* name, const char* caption, QWidget* buddy) {
    auto* l = NewControl<QLabel>(area, name, QString::fromUtf8(caption));
    l->setBuddy(buddy);
    return l;
  };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(label("lblTableList", "Table List", lstTables));
  layout->addWidget(lstTables);
  layout->addWidget(label("lblDelimiter", "Delimiter to place between fields.", cboDelimiter));
  layout->addWidget(cboDelimiter);
  layout->addWidget(
      NewControl<QLabel>(area, "lblDelimiterDefault", QStringLiteral("Default is a comma (,)")));
  layout->addWidget(
      label("lblSaveDirectory", "Directory To Save In (Default is \\Export)", txtSaveDirectory));
  layout->addWidget(txtSaveDirectory);
  layout->addWidget(label("lblExtension", "File Extension (Example (csv))", cboExtension));
  layout->addWidget(cboExtension);
  layout->addLayout(ButtonRow({cmdRunExport, cmdClose}));
  resize(420, 560);
  cmdRunExport->OnClick = [this] { cmdRunExportClick(); };
  // Has to come last, because FormCreate writes into txtSaveDirectory, which must exist by then.
  FormCreate();
}

std::string TfrmExport::TableNameOf(const std::string& entry) {
  std::string name = entry;
  // remove shifts the kept characters forward and erase cuts off the leftover tail: "Project Sales
  // Team" becomes "ProjectSalesTeam".
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

void TfrmExport::FormCreate() {
  // The date is taken when the window is built, not when a run starts.
  const std::string folder = IncludeTrailingPathDelimiter(ProgramFolder()) + "Export/" +
                             FormatDateTime("dd_mm_yyyy", Now()) + "/";
  // The result is not looked at here; cmdRunExportClick makes the folder again and reports a
  // failure.
  ForceDirectories(folder);
  txtSaveDirectory->setText(QString::fromStdString(folder));
}

void TfrmExport::cmdRunExportClick() {
  // The list is a member and outlives the run, so without this the tables of an earlier run would
  // be exported again.
  TableList.clear();
  for (int i = 0; i < lstTables->count(); ++i) {
    QListWidgetItem* item = lstTables->item(i);
    if (item->checkState() == Qt::Checked)
      TableList.push_back(TableNameOf(item->text().toStdString()));
  }
  if (TableList.empty()) {
    ShowMessage("You have not selected any tables to export");
    return;
  }
  const std::string delimiter = cboDelimiter->currentText().toStdString();
  if (delimiter.empty()) {
    ShowMessage("You need to select a field delimiter");
    return;
  }
  std::string folder = txtSaveDirectory->text().toStdString();
  // ExportTables joins folder and table name directly; without the slash "C:/Out" and Accounts
  // would give "C:/OutAccounts.csv".
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (!ForceDirectories(folder)) {
    ShowMessage("The directory you have choosen is not valid");
    return;
  }
  // Expected without a dot, since ExportTables puts one in front: "csv" leads to "Accounts.csv".
  const std::string extension = cboExtension->currentText().toStdString();
  if (extension.empty()) {
    ShowMessage("You must put in an extension for the export files");
    return;
  }
  ExportTables(folder, delimiter, extension);
}

void TfrmExport::ExportTables(const std::string& folder, const std::string& delimiter,
                              const std::string& extension) {
  try {
    for (const std::string& table : TableList) {
      SetCaption("Exporting the " + table + " table...");
      // The loop keeps the thread busy, so waiting events are handled here to let the window show
      // the new caption before the next table is written.
      TApplication::ProcessMessages();
      dm_.ExportTableToFile(folder + table + "." + extension, delimiter, table);
    }
  } catch (const std::exception& error) {
    // What was written so far stays.
    SetCaption(kCaption);
    Application().ShowException(error);
    // Leaves before the closing message, and the tables after the failing one are not attempted.
    return;
  }
  SetCaption(kCaption);
  MessageBox("Finished Exporting Data", "Dorvik Administrator", TMsgIcon::Information);
}

}  // namespace dorvik
