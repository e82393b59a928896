/*
 * Carries what the module windows share: two tabbed pages, a grid whose column layout outlives the
 * window, sorting by title click, and an FTP upload. The constructor builds the controls; a
 * derived constructor then names the window, binds the grid and calls FormCreate. The first show
 * loads the saved layout and closing writes it back, both under the form name. The grid's dataset
 * is the shared state: its edit state decides whether closing asks a question and whether
 * ShowDetailForEntry acts.
 */
#include "client/core/base/frm_base_form.h"

#include <QFrame>
#include <QHeaderView>
#include <QProxyStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "engine/include/marl/table.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

constexpr char kNoFtpSettings[] =
    "The connection settings needed to connect to your FTP site could not be found\rPlease go to "
    "the preferences module and fill in the values on the HTML settings tab";
// The file path goes between this text and kNoHtmlFileTail, so the two must read as one sentence
// around it.
constexpr char kNoHtmlFile[] =
    "The HTML file needed for uploading was not found\rPlease check the ";
constexpr char kNoHtmlFileTail[] = " is not already in use";
constexpr char kCannotConnect[] =
    "Unable to connect to your FTP Site\rPlease check that you are already connected to the "
    "internet and check your HTML settings in the preferences module";
constexpr char kFtpError[] =
    "An error occured while connecting to your FTP Site\rPlease check that you are already "
    "connected to the internet and check your HTML settings in the preferences module";
// The pale yellow of tool tips, the summary grid's background.
const QColor kInfoBackground(0xff, 0xff, 0xe1);

// The desktop style with less room around the captions of tabs: the side tabs of the base pages
// ("Detail View", "Summary", and a window's own such as "Note Pad") share the height of a window
// the Parts make low (the account window's 228 pixels), and with the usual room the last one is
// cut behind scroll arrows.
class TCompactTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // Only ever narrows: a style that asks for 24 gets 10, and one that asks for 8 keeps 8.
    return metric == PM_TabBarTabHSpace ? std::min(value, 10) : value;
  }
};

}  // namespace

// FormCreate is not called here: a virtual call from this constructor would reach the base
// SetupWindow, which throws, and not the derived one.
TfrmBaseForm::TfrmBaseForm(QWidget* owner) : TForm(owner, TFormStyle::fsMDIChild) {
  SetName("frmBaseForm");
  SetCaption("frmBaseForm");
  SetupPages();
  NMFTP1.Port = 21;
  NMFTP1.Passive = false;
}

TfrmBaseForm::~TfrmBaseForm() = default;

void TfrmBaseForm::SetupPages() {
  BasePgeCtrl = NewControl<QTabWidget>(ClientArea(), "BasePgeCtrl");
  BasePgeCtrl->setTabPosition(QTabWidget::West);
  BasePgeCtrl->setDocumentMode(true);
  auto* compact_tabs = new TCompactTabStyle();
  // QWidget::setStyle does not take ownership, so the tab bar is made the parent and deletes the
  // style with itself.
  compact_tabs->setParent(BasePgeCtrl->tabBar());
  BasePgeCtrl->tabBar()->setStyle(compact_tabs);

  // Both pages start without a parent; addTab below hands them to the tab widget.
  BaseTsDetail = NewControl<QWidget>(nullptr, "BaseTsDetail");
  pnlSubForm = NewControl<QFrame>(BaseTsDetail, "pnlSubForm");
  static_cast<QFrame*>(pnlSubForm)->setFrameShape(QFrame::StyledPanel);
  pnlSubForm->setFixedHeight(33);
  DBNavigator1 = NewControl<TDBNavigator>(BaseTsDetail, "DBNavigator1");
  DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  auto* detail = new QVBoxLayout(BaseTsDetail);
  detail->setContentsMargins(6, 6, 6, 6);
  detail->addWidget(pnlSubForm);
  detail->addWidget(DBNavigator1, 0, Qt::AlignLeft);
  detail->addStretch(1);

  BaseTsSummary = NewControl<QWidget>(nullptr, "BaseTsSummary");
  DbiMainGrid = NewControl<TDBGrid>(BaseTsSummary, "DbiMainGrid");
  DbiMainGrid->SetReadOnly(true);
  DbiMainGrid->SetOptions(DbiMainGrid->Options() | dgRowSelect | dgAlwaysShowSelection);
  QPalette palette = DbiMainGrid->palette();
  palette.setColor(QPalette::Base, kInfoBackground);
  DbiMainGrid->setPalette(palette);
  // The hand over the title row says a click there sorts.
  DbiMainGrid->horizontalHeader()->setCursor(Qt::PointingHandCursor);
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) { DbiMainGridKeyPress(key); };
  DbiMainGrid->OnTitleClick = [this](TColumn& column) { DbiMainGridTitleClick(column); };
  auto* summary = new QVBoxLayout(BaseTsSummary);
  summary->setContentsMargins(0, 0, 0, 0);
  summary->addWidget(DbiMainGrid);

  BasePgeCtrl->addTab(BaseTsDetail, QStringLiteral("Detail View"));
  BasePgeCtrl->addTab(BaseTsSummary, QStringLiteral("Summary"));
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(BasePgeCtrl);
}

// These bodies throw instead of being pure virtual, so a derived window can leave out what it does
// not support and still be created. SetupWindow throws too, so a window that calls FormCreate must
// implement it.
void TfrmBaseForm::ExportUploadHtml() { throw EAbstractError(); }
void TfrmBaseForm::PrintPreview() { throw EAbstractError(); }
void TfrmBaseForm::PrintReport() { throw EAbstractError(); }
void TfrmBaseForm::DesignReport() { throw EAbstractError(); }
bool TfrmBaseForm::NewRecord() { throw EAbstractError(); }
bool TfrmBaseForm::CancelEdit() { throw EAbstractError(); }
bool TfrmBaseForm::DeleteRecord() { throw EAbstractError(); }
bool TfrmBaseForm::SaveRecord() { throw EAbstractError(); }
void TfrmBaseForm::SetupWindow() { throw EAbstractError(); }

void TfrmBaseForm::FormCreate() {
  SetupWindow();
  // The first title click sets the direction itself, so this is only the state before any sort.
  SortDescending = true;
}

void TfrmBaseForm::FormShow() { LoadMainGridLayout(); }

void TfrmBaseForm::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Qt sends a show event again when a hidden or minimised window returns. The flag keeps that
  // from reloading the file over column changes made since, and it is set first so that a failing
  // FormShow is not repeated.
  if (!shown_once_) {
    shown_once_ = true;
    RunGuarded([this] { FormShow(); });
  }
}

std::string TfrmBaseForm::MainGridLayoutPath() const {
  // Windows with the same form name share one file, and the name must be final before the first
  // show.
  return GetDBGridsFolder() + Name() + ".grd";
}

void TfrmBaseForm::LoadMainGridLayout() {
  if (Name() == "frmMainForecast") return;
  try {
    std::string path = MainGridLayoutPath();
    if (std::filesystem::exists(path)) DbiMainGrid->Columns().LoadFromFile(path);
  } catch (const std::exception&) {
    // A bad layout file leaves the designed columns.
  }
}

void TfrmBaseForm::SaveMainGridLayout() { DbiMainGrid->Columns().SaveToFile(MainGridLayoutPath()); }

void TfrmBaseForm::DoClose(TCloseAction& action) {
  // Runs first, so the base class receives the action already decided.
  FormClose(action);
  TForm::DoClose(action);
}

void TfrmBaseForm::FormClose(TCloseAction& action) {
  // Set before anything can fail: only the two refused-save paths below change it to caNone.
  action = TCloseAction::caFree;
  std::string caption = Caption();
  // These windows close with neither the unsaved-record question nor a saved layout. The test is
  // on the caption, so renaming such a window changes how it closes.
  if (caption == "Sales Forecast" || caption == "In Tray") return;
  try {
    TDataSet* dataset = DbiMainGrid->DataSet();
    if (dataset != nullptr && (dataset->State() == dsEdit || dataset->State() == dsInsert)) {
      std::string text = "You have an unsaved record on the " + caption +
                         " Module\rDo you wish to save before closing ?";
      if (MessageBox(text, kDorvik, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes) {
        // A save that fails keeps the window, and the user's edits, open.
        try {
          dataset->Post();
        } catch (const EAbort&) {
          // A record rule refused the post and has said why.
          action = TCloseAction::caNone;
          return;
        } catch (const std::exception& error) {
          action = TCloseAction::caNone;
          Application().ShowException(error);
          return;
        }
      } else {
        dataset->Cancel();
      }
    }
    // Reached only when the record is settled; a refused save returns earlier and leaves the
    // layout file as it was.
    SaveMainGridLayout();
  } catch (const std::exception&) {
    // The layout and the cancel are best effort: the window closes all the same.
  }
}

void TfrmBaseForm::ShowDetailForEntry() {
  TDataSet* dataset = DbiMainGrid->DataSet();
  // Outside insert and edit there is no record to type into, so page and focus stay put.
  if (dataset == nullptr || (dataset->State() != dsInsert && dataset->State() != dsEdit)) return;
  if (BasePgeCtrl->currentWidget() != BaseTsDetail) BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  // Read after the page switch, which can itself move the focus.
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && BaseTsDetail->isAncestorOf(focus) && IsTextEntry(focus)) return;
  if (QWidget* first = FirstEntryControl(BaseTsDetail)) FocusControlWidget(first);
}

void TfrmBaseForm::DbiMainGridDblClick() { BasePgeCtrl->setCurrentWidget(BaseTsDetail); }

void TfrmBaseForm::DbiMainGridKeyPress(char& key) {
  if (key == '\r') DbiMainGridDblClick();
}

void TfrmBaseForm::DbiMainGridTitleClick(TColumn& column) {
  TField* field = DbiMainGrid->ColumnField(column);
  // Local engine tables keep their index order; only the middleware's datasets sort in memory.
  if (field != nullptr && dynamic_cast<marl::TMarlTable*>(field->DataSet()) != nullptr) return;
  if (column.FieldName.empty()) return;
  // Presetting true makes the flip below give ascending for a new column. Clicks on Name, Name,
  // City sort ascending, descending, ascending.
  if (column.FieldName != SortFieldName) SortDescending = true;
  SortFieldName = column.FieldName;
  SortDescending = !SortDescending;
  try {
    auto* client = dynamic_cast<TRelayClientDataSet*>(DbiMainGrid->DataSet());
    // Caught just below, so a grid with no dataset, one of another kind and a failed sort all show
    // the same message.
    if (client == nullptr) throw Exception("Not a client dataset");
    client->SortOnFields(SortFieldName, SortDescending);
  } catch (const std::exception&) {
    ShowMessage("Unable to create this index");
  }
}

void TfrmBaseForm::HtmlUploadNotAvailable() {
  MessageBox("This function is not available for this Module", kDorvik, TMsgIcon::Information);
}

void TfrmBaseForm::UploadHtmlPage(const std::string& question, const std::string& file_name,
                                  const std::function<bool()>& ready) {
  if (MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) return;
  // `ready` runs only after a Yes, so work done in it is not wasted on a declined upload. A false
  // answer ends quietly, with no message from here.
  if (ready && !ready()) return;
  TCursorGuard hourglass(TCursor::crHourGlass);
  std::string path = GetHTMLDocsFolder() + file_name;
  TRegIniFile settings;
  std::string host = settings.ReadString("FTPSettings", "Host Address", "");
  std::string user = settings.ReadString("FTPSettings", "Username", "");
  std::string password = settings.ReadString("FTPSettings", "Password", "");
  // May be empty, unlike the other three. It is joined to the file name without a separator:
  // "pages/" and "list.html" give "pages/list.html".
  std::string folder = settings.ReadString("FTPSettings", "Additional Path", "");
  if (host.empty() || user.empty() || password.empty()) {
    MessageBox(kNoFtpSettings, kDorvik, TMsgIcon::Information);
    return;
  }
  // Checked after `ready`, which may be what writes the page, and before any connection is tried.
  if (!std::filesystem::exists(path)) {
    MessageBox(kNoHtmlFile + path + kNoHtmlFileTail, kDorvik, TMsgIcon::Information);
    return;
  }
  try {
    NMFTP1.Host = host;
    NMFTP1.UserId = user;
    NMFTP1.SetPassword(password);
    if (NMFTP1.Connected()) {
      NMFTP1.Disconnect();
    } else {
      NMFTP1.Vendor = 2411;
      NMFTP1.Connect();
    }
    if (NMFTP1.Connected()) {
      // Without a folder the page goes under its own name.
      NMFTP1.Upload(path, folder + file_name);
      NMFTP1.Disconnect();
    } else {
      MessageBox(kCannotConnect, kDorvik, TMsgIcon::Information);
    }
  } catch (const std::exception&) {
    MessageBox(kFtpError, kDorvik, TMsgIcon::Information);
    // The caller must expect this exception even though the user has been told. The earlier exits
    // return normally, so a return does not prove that the page was sent.
    throw;
  }
}

}  // namespace dorvik
