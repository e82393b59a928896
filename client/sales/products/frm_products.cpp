/*
 * Edits, searches, prints and exports the price list, whose controls and report all work through
 * dsProducts on the shared cdsProducts. The constructor builds both pages before FormCreate binds
 * them, opens the lists and applies the configured state of each field. SaveRecord checks a new
 * part number against the server before posting, and takes a row back into editing if the server
 * refuses it. The state handler, SaveRecord and CancelEdit share edit_key_, the part number
 * editing began with, and refused_row_. Group maintenance and group viewing run in modal dialogs
 * that use the same lists.
 */
#include "client/sales/products/frm_products.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_currency_decimals.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_web_link.h"
#include "client/core/base/dlg_template_error_dialog.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/products/frm_product_groups.h"
#include "client/sales/products/price_list_steps.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kModuleName[] = "Price List";
constexpr char kEnabled[] = "Enabled";
constexpr char kDisabled[] = "Disabled";
constexpr char kReadOnly[] = "Read Only";
constexpr char kPartNoExists[] =
    "This part number already exists and can not be saved\rPlease re-enter a new part number";
constexpr char kNoWebLink[] =
    "You have not got a Web Site Address to set this link up\rMake sure you have saved the data "
    "before you try the link";
constexpr char kCannotOpenWebLink[] =
    "Please check the Web Address as the program cannot start your Internet Application.\rMake "
    "sure you have one set-up before using this link";
constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";
constexpr char kExportQuestion[] =
    "Are you sure you want to export the Price List data in the summary grid to a HTML page ?";

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both are
// tested.
bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

QToolButton* SmallButton(QWidget* parent, const char* name, const char* icon, const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setIcon(ThemeIcon(icon));
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// Only the first widget gets the stretch factor. Row({txtWebLink, cmdWWW}) gives them 1 and 0: the
// text box takes the spare width and the button keeps its own.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int stretch_first = 1) {
  auto* row = new QHBoxLayout;
  row->setSpacing(3);
  bool first = true;
  for (QWidget* w : widgets) {
    row->addWidget(w, first ? stretch_first : 0);
    first = false;
  }
  return row;
}

}  // namespace

// The order is a contract with ApplyFieldStates, which maps the keys to controls by position. A
// key added or moved here needs the same change in its boxes array.
const std::array<const char*, 12>& TfrmProducts::FieldStateKeys() {
  static const std::array<const char*, 12> keys = {
      "PartNumberSearch", "ProductGroups",    "PartNumber",   "Description",
      "UnitCost",         "PackQuantity",     "ShippingInfo", "ShippingCost",
      "SupportCost",      "TechnicalSupport", "WebLink",      "Notes"};
  return keys;
}

TfrmProducts::TfrmProducts(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmProducts");
  SetCaption("Price List");
  OpenWebAddress = [](const std::string& address) {
    return TdmDbiSoloDorvik::OpenDocument(address);
  };
  BuildDetailPage();
  BuildSummaryPage();
  // On entering edit state the row still has its stored part number, and SaveRecord later compares
  // the edited one with it. Browse state means the row was posted or cancelled, so a refusal noted
  // earlier no longer applies.
  dsProducts.OnStateChange = [this](TDataSource&) {
    if (dm_.cdsProducts.State() == dsEdit) edit_key_ = CurrentText(dm_.cdsProducts, "PartNo");
    if (dm_.cdsProducts.State() == dsBrowse) refused_row_ = false;
    ReportState();
  };
  OnActivate = [this] { FormActivate(); };
  // The name given to the pipeline here and the one set on the body must be the same, because the
  // body finds its data by that name.
  ppProductReport.AddPipeline("Price_List", &dsProducts);
  ppProductReport.Body().Pipeline = "Price_List";
  ppProductReport.SetFormatSettings(DefaultFormatSettings());
  ppProductReport.OnPreviewFormCreate = [this](TReportPreview& preview) {
    ppProductReportPreviewFormCreate(preview);
  };
  // This has to come last: FormCreate binds and configures the controls the two build methods
  // create, and opening the list can already raise the state handler set above. Called from the
  // constructor, it runs this class's version even if a further class overrides it.
  FormCreate();
}

// ---- The price list's report -----------------------------------------------------------------

void TfrmProducts::LoadProductReportTemplate() {
  // Preview, print and design each come through here first, so every run loads the template file
  // afresh and picks up changes saved to it since the last one. The error dialog is registered
  // before the load that may need it.
  RegisterTemplateErrorDialog();
  ppProductReport.TemplateFileName = GetReportTemplatesFolder() + "PriceList.rtm";
  ppProductReport.LoadTemplate();
}

void TfrmProducts::ppProductReportPreviewFormCreate(TReportPreview& preview) {
  preview.SetWindowState(wsMaximized);
  preview.SetZoomPercent(100);
}

void TfrmProducts::PrintPreview() {
  LoadProductReportTemplate();
  ppProductReport.DeviceType = TReportDevice::kScreen;
  ppProductReport.Print();
}

void TfrmProducts::PrintReport() {
  LoadProductReportTemplate();
  ppProductReport.DeviceType = TReportDevice::kPrinter;
  ppProductReport.Print();
}

void TfrmProducts::DesignReport() {
  LoadProductReportTemplate();
  TReportDesignerOptions options;
  options.caption = "ReportBuilder";
  options.settings_file = GetRBuilderIniPath();
  TReportDesigner designer(ppProductReport, options, this);
  designer.ShowModal();
}

TfrmProducts::~TfrmProducts() = default;

void TfrmProducts::BuildDetailPage() {
  QWidget* page = BaseTsDetail;
  // The detail part search sits in the page's header panel.
  txtDetailPartSearch = NewControl<QLineEdit>(pnlSubForm, "txtDetailPartSearch");
  cmdDetailPartSearch =
      SmallButton(pnlSubForm, "cmdDetailPartSearch", "edit-find", "Part Number Search");
  // A Qt widget takes only one layout, so this relies on the base form leaving pnlSubForm without
  // one.
  auto* header = new QHBoxLayout(pnlSubForm);
  header->setContentsMargins(6, 2, 6, 2);
  header->addWidget(
      BuddyLabel(pnlSubForm, "lblDetailPartSearch", "Part Number Search", txtDetailPartSearch));
  header->addWidget(txtDetailPartSearch);
  header->addWidget(cmdDetailPartSearch);
  header->addStretch(1);

  auto edit = [page](const char* name) { return NewControl<TDBEdit>(page, name); };
  auto number = [page](const char* name) {
    auto* box = NewControl<TDBNumericEdit>(page, name);
    box->setMaximumWidth(120);
    return box;
  };
  txtPartNo = edit("txtPartNo");
  txtDescription = edit("txtDescription");
  txtUnitCost = number("txtUnitCost");
  txtPackQuantity = number("txtPackQuantity");
  txtShippingInfo = edit("txtShippingInfo");
  txtShippingCost = number("txtShippingCost");
  txtSupportCosts = number("txtSupportCosts");
  txtTechnicalSupport = NewControl<TZBHighlightDBEdit>(page, "txtTechnicalSupport");
  txtTechnicalSupport->setToolTip(QStringLiteral("Double click to see the employee's details"));
  cmdTechnicalSupport = SmallButton(page, "cmdTechnicalSupport", "system-users", "Change Name");
  txtWebLink = edit("txtWebLink");
  cmdWWW = SmallButton(page, "cmdWWW", "applications-internet", "Open the web link");
  memNotes = NewControl<TDBMemo>(page, "memNotes");
  cmdAddTimeStamp = NewControl<TButton>(page, "cmdAddTimeStamp", "Date/Time Stamp");
  pckProductType = new TLocalPicklist("pckProductType", page);
  grpProductGroups =
      NewControl<QGroupBox>(page, "grpProductGroups", QStringLiteral("Product Groups"));
  cboGroupRef = NewControl<TDBLookupComboBox>(grpProductGroups, "cboGroupRef");
  cmdAddToGroup = NewControl<TButton>(grpProductGroups, "cmdAddToGroup", "Groups ...");
  Button1 = NewControl<TButton>(grpProductGroups, "Button1", "View A Group ...");
  auto* groups = new QGridLayout(grpProductGroups);
  groups->setContentsMargins(6, 4, 6, 4);
  groups->addWidget(BuddyLabel(grpProductGroups, "lblGroupRef", "Group Name", cboGroupRef), 0, 0);
  groups->addWidget(cboGroupRef, 0, 1, 1, 2);
  groups->addWidget(cmdAddToGroup, 1, 1);
  groups->addWidget(Button1, 1, 2);
  groups->setColumnStretch(1, 1);
  groups->setColumnStretch(2, 1);

  auto* grid = new QGridLayout;
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(4);
  auto label = [page](const char* name, const char* caption, QWidget* buddy) {
    return BuddyLabel(page, name, caption, buddy);
  };
  grid->addWidget(label("lblPartNo", "Part Number", txtPartNo), 0, 0);
  grid->addWidget(txtPartNo, 0, 1);
  grid->addWidget(label("lblDescription", "Description", txtDescription), 1, 0);
  grid->addWidget(txtDescription, 1, 1);
  grid->addWidget(label("lblProductType", "Product Type", pckProductType->cboItemList), 2, 0);
  grid->addWidget(pckProductType, 2, 1);
  grid->addWidget(label("lblShippingInfo", "Shipping Info", txtShippingInfo), 3, 0);
  grid->addWidget(txtShippingInfo, 3, 1);
  grid->addWidget(label("lblTechnicalSupport", "Technical Support", txtTechnicalSupport), 4, 0);
  grid->addLayout(Row({txtTechnicalSupport, cmdTechnicalSupport}), 4, 1);
  grid->addWidget(label("lblWebLink", " Web Link", txtWebLink), 5, 0);
  grid->addLayout(Row({txtWebLink, cmdWWW}), 5, 1);
  grid->addWidget(label("lblUnitCost", "Unit Cost", txtUnitCost), 0, 2);
  grid->addWidget(txtUnitCost, 0, 3);
  grid->addWidget(label("lblPackQuantity", "Pack Quantity", txtPackQuantity), 1, 2);
  grid->addWidget(txtPackQuantity, 1, 3);
  grid->addWidget(label("lblShippingCost", "Shipping Cost", txtShippingCost), 2, 2);
  grid->addWidget(txtShippingCost, 2, 3);
  grid->addWidget(label("lblSupportCosts", "Support Cost", txtSupportCosts), 3, 2);
  grid->addWidget(txtSupportCosts, 3, 3);
  grid->addWidget(grpProductGroups, 4, 2, 2, 2);
  auto* notes_head = new QHBoxLayout;
  notes_head->addWidget(label("lblNotes", "Notes", memNotes));
  notes_head->addStretch(1);
  notes_head->addWidget(cmdAddTimeStamp);
  grid->addLayout(notes_head, 6, 0, 1, 4);
  grid->addWidget(memNotes, 7, 0, 1, 4);
  grid->setRowStretch(7, 1);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 1);

  auto* detail = static_cast<QVBoxLayout*>(page->layout());
  // takeAt hands the item over to the caller, so it must be deleted here. If the stretch stayed,
  // it could compete for the free height meant for the grid, whose notes row is the one that
  // grows. The code relies on the stretch being the last item.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->insertLayout(1, grid, 1);

  connect(cmdDetailPartSearch, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdDetailPartSearchClick(); }); });
  connect(cmdWWW, &QToolButton::clicked, this, [this] { RunGuarded([this] { cmdWWWClick(); }); });
  connect(cmdTechnicalSupport, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdTechnicalSupportClick(); }); });
  cmdAddTimeStamp->OnClick = [this] { cmdAddTimeStampClick(); };
  cmdAddToGroup->OnClick = [this] { cmdAddToGroupClick(); };
  Button1->OnClick = [this] { Button1Click(); };
  // The element type is spelled out because the three pointers have different types, from which a
  // plain braced list could not deduce one. Enter and double click in these boxes reach
  // eventFilter only through this registration.
  for (QWidget* box :
       std::initializer_list<QWidget*>{txtDetailPartSearch, txtWebLink, txtTechnicalSupport}) {
    box->installEventFilter(this);
  }
}

void TfrmProducts::BuildSummaryPage() {
  QWidget* page = BaseTsSummary;
  txtPartNoSearch = NewControl<QLineEdit>(page, "txtPartNoSearch");
  cmdPartNoSearch = SmallButton(page, "cmdPartNoSearch", "edit-find", "Search By Part Number");
  txtDescriptionSearch = NewControl<QLineEdit>(page, "txtDescriptionSearch");
  cmdDescriptionSearch =
      SmallButton(page, "cmdDescriptionSearch", "edit-find", "Search By Description");
  auto* search = new QHBoxLayout;
  search->setContentsMargins(6, 4, 6, 2);
  search->addWidget(BuddyLabel(page, "lblPartNoSearch", "Search By Part Number", txtPartNoSearch));
  search->addWidget(txtPartNoSearch, 1);
  search->addWidget(cmdPartNoSearch);
  search->addSpacing(12);
  search->addWidget(
      BuddyLabel(page, "lblDescriptionSearch", "Search By Description", txtDescriptionSearch));
  search->addWidget(txtDescriptionSearch, 1);
  search->addWidget(cmdDescriptionSearch);
  static_cast<QVBoxLayout*>(page->layout())->insertLayout(0, search);
  connect(cmdPartNoSearch, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdPartNoSearchClick(); }); });
  connect(cmdDescriptionSearch, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdDescriptionSearchClick(); }); });
  txtPartNoSearch->installEventFilter(this);
  txtDescriptionSearch->installEventFilter(this);

  DbiMainGrid->SetDataSource(&dsProducts);
  // The first value of each tuple is the field name in cdsProducts and the second is the heading,
  // so a heading can be reworded freely but a field name cannot.
  for (const auto& [field, title, width] :
       {std::tuple{"PartNo", "Part No", 90}, std::tuple{"Description", "Description", 200},
        std::tuple{"GroupRef", "Group Ref", 100}, std::tuple{"UnitCost", "Unit Cost", 80},
        std::tuple{"PackQuantity", "Pack Quantity", 80},
        std::tuple{"ShippingInfo", "Shipping Info", 100},
        std::tuple{"ShippingCost", "Shipping Cost", 80},
        std::tuple{"TechnicalSupport", "Technical Support", 120},
        std::tuple{"WebLink", "Web Link", 120}, std::tuple{"SupportCosts", "Support Costs", 80},
        std::tuple{"ProductType", "Product Type", 100}}) {
    DbiMainGrid->Columns().Add(field, title, width);
  }
  DBNavigator1->SetDataSource(&dsProducts);
}

void TfrmProducts::BindControls() {
  dsProducts.SetDataSet(&dm_.cdsProducts);
  dsProductGroups.SetDataSet(&dm_.cdsProductGroups);
  auto bind = [this](TDBControlLink* control, const char* field) {
    control->SetDataSource(&dsProducts);
    control->SetDataField(field);
  };
  bind(txtPartNo, "PartNo");
  bind(txtDescription, "Description");
  bind(txtUnitCost, "UnitCost");
  bind(txtPackQuantity, "PackQuantity");
  bind(txtShippingInfo, "ShippingInfo");
  bind(txtShippingCost, "ShippingCost");
  bind(txtTechnicalSupport, "TechnicalSupport");
  bind(txtSupportCosts, "SupportCosts");
  bind(txtWebLink, "WebLink");
  bind(memNotes, "Notes");
  bind(pckProductType->cboItemList, "ProductType");
  bind(cboGroupRef, "GroupRef");
  // The box has two links: the groups supply the choices, while the product row stores the result.
  // Picking a group puts its GroupName into the product's GroupRef, so the product refers to its
  // group by name.
  cboGroupRef->SetListSource(&dsProductGroups);
  cboGroupRef->SetKeyField("GroupName");
  cboGroupRef->SetListField("GroupName");
}

// ==== Creation, showing, activation ===========================================================

void TfrmProducts::FormCreate() {
  TfrmSubForm::FormCreate();
  BindControls();
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  // Every window of the client shows currency amounts with the decimals this sets (whole
  // amounts while the forecast holds them).
  ApplyClientCurrencyDecimals();
  // Both opens share one guard, so if the products cannot be opened the groups are not tried
  // either. The window still appears and the field states are still applied.
  try {
    dm_.Navigation().OpenProducts();
    if (!dm_.cdsProductGroups.Active()) dm_.cdsProductGroups.Open();
  } catch (const std::exception&) {
  }
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    ReadFieldStates();
    ApplyFieldStates();
  }
}

void TfrmProducts::FormShow() {
  TfrmSubForm::FormShow();
  // The cast gives null when the form is not inside an MDI frame, and then nothing is moved.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  // With all fields disabled the detail page has been taken out of the window, so there is no
  // visible box to focus.
  if (!TabsRemoved) txtPartNo->setFocus();
}

void TfrmProducts::FormActivate() { ReportState(); }

void TfrmProducts::ReportState() {
  try {
    dm_.ShowDataSetState(dm_.cdsProducts);
  } catch (const std::exception&) {
  }
}

void TfrmProducts::SetupWindow() { resize(665, 475); }

// ==== Screen configuration ====================================================================

void TfrmProducts::ReadFieldStates() {
  // The states are read completely or not at all. If reading the sixth key fails, the five already
  // read are dropped as well and every field counts as "Enabled".
  FieldStates.fill(kEnabled);
  try {
    const auto& keys = FieldStateKeys();
    for (size_t i = 0; i < keys.size(); ++i) FieldStates[i] = DisplayState(kModuleName, keys[i]);
  } catch (const std::exception&) {
    FieldStates.fill(kEnabled);
  }
}

// Restrictions are only added here: an "Enabled" state leaves its control untouched. Running this
// a second time with milder states would therefore not lift what the first run imposed.
void TfrmProducts::ApplyFieldStates() {
  // The plain boxes, from "PartNumber" (key 2) on.
  const std::array<QWidget*, 10> boxes = {
      txtPartNo,       txtDescription,  txtUnitCost,         txtPackQuantity, txtShippingInfo,
      txtShippingCost, txtSupportCosts, txtTechnicalSupport, txtWebLink,      memNotes};
  int disabled = 0;
  for (size_t k = 0; k < FieldStates.size(); ++k) {
    const std::string& state = FieldStates[k];
    const std::string key = FieldStateKeys()[k];
    // Counted before the branches, so the two keys that leave the loop early through continue are
    // included in the total tested at the end.
    if (state == kDisabled) ++disabled;
    if (key == "PartNumberSearch") {
      // Only "Disabled" has an effect on the search box. It edits no data, and "Read Only" leaves
      // it usable.
      if (state == kDisabled) {
        ShowDisabled(txtDetailPartSearch);
        cmdDetailPartSearch->setEnabled(false);
      }
      continue;
    }
    if (key == "ProductGroups") {
      if (state == kDisabled) {
        ShowDisabled(cboGroupRef);
        cmdAddToGroup->setEnabled(false);
        Button1->setEnabled(false);
      } else if (state == kReadOnly) {
        cboGroupRef->SetReadOnly(true);
        ShowReadOnly(cboGroupRef);
        // Read-only blocks choosing and maintaining groups, but "View A Group ..." stays enabled,
        // since it only shows products and moves to one.
        cmdAddToGroup->setEnabled(false);
      }
      continue;
    }
    // The first two keys have been handled above, so key k belongs to box k - 2. "WebLink" is key
    // 10 and gives boxes[8], which is txtWebLink.
    QWidget* box = boxes[k - 2];
    if (state == kDisabled) {
      ShowDisabled(box);
      if (box == memNotes) memNotes->hide();
    } else if (state == kReadOnly) {
      ShowReadOnly(box);
    } else {
      continue;
    }
    if (key == "TechnicalSupport") {
      cmdTechnicalSupport->setEnabled(false);
      // With this flag off, eventFilter swallows Enter in the box and leaves a double click to the
      // base class, so neither can open the employee choice that writes a new name.
      if (state == kReadOnly) tech_support_keys_ = false;
    } else if (key == "WebLink" && state == kDisabled) {
      // A read-only link can still be followed. The button is switched off only when the field is
      // disabled altogether.
      cmdWWW->setEnabled(false);
    } else if (key == "Notes") {
      // Reached for read-only as well as disabled notes, because the stamp button writes into
      // them.
      cmdAddTimeStamp->setEnabled(false);
    }
  }
  // With 12 keys, this needs all 12 to be "Disabled"; with 11 both pages stay. TabsRemoved then
  // tells NewRecord and FormShow that there is no page to work on.
  if (disabled == static_cast<int>(FieldStates.size())) {
    // Each index is looked up right before its removal, because taking out one tab shifts those
    // behind it. Qt's removeTab does not delete the page, so the pointers to its controls stay
    // valid.
    BasePgeCtrl->removeTab(BasePgeCtrl->indexOf(BaseTsSummary));
    BasePgeCtrl->removeTab(BasePgeCtrl->indexOf(BaseTsDetail));
    TabsRemoved = true;
  }
}

// ==== Record operations =======================================================================

bool TfrmProducts::NewRecord() {
  if (TabsRemoved) return false;
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  try {
    dm_.cdsProducts.Insert();
  } catch (const EAbort&) {
    // The data module refused it and said why; no row was made.
    return false;
  } catch (const std::exception& error) {
    SalesInform(error.what());
    return false;
  }
  txtPartNo->setFocus();
  return true;
}

bool TfrmProducts::CancelEdit() {
  // A refused row has an unsent change in the cache, which an ordinary cancel is not used for.
  // Rows that were never refused go through the data module instead.
  if (refused_row_) {
    refused_row_ = false;
    DropUnsentChanges(dm_.cdsProducts);
    return true;
  }
  return dm_.CancelModuleRecord(dm_.cdsProducts, "Products");
}

bool TfrmProducts::DeleteRecord() {
  dm_.Deletions().DeleteCurrentProduct();
  return true;
}

// Runs on the shared cdsLiveQuery and replaces whatever it held before. An error is not caught
// here: it reaches SaveRecord, which shows it and does not post.
bool TfrmProducts::PartNumberTaken(const std::string& part_no) {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  query.Close();
  // Marked products keep their part numbers on the server: they count too.
  query.SetSQL("Select PartNo from Products Where PartNo = " + QuotedStr(part_no));
  query.Open();
  return !query.IsEmpty();
}

// Writes the boxes into the row, checks a new part number, posts, and sorts out failures by kind.
// True means saved or nothing to save; after false the reason has been shown and the caller should
// not leave the row.
bool TfrmProducts::SaveRecord() {
  TRelayClientDataSet& products = dm_.cdsProducts;
  CommitBoxes({txtPartNo, txtDescription, txtUnitCost, txtPackQuantity, txtShippingInfo,
               txtShippingCost, txtTechnicalSupport, txtSupportCosts, txtWebLink,
               pckProductType->cboItemList});
  // The notes are written back only if the user changed them, unlike the boxes above, which are
  // committed each time.
  if (memNotes->document()->isModified()) memNotes->UpdateRecord();
  if (!IsEditing(products)) return true;
  try {
    const std::string part_no = products.FieldByName("PartNo").AsString();
    // The check is skipped while a stored product keeps its number, because the query would find
    // the product's own row. Changing only the description of "A-100" posts directly; renaming it
    // to "A-200" runs the query. A refused row is checked again even if its number equals
    // edit_key_, which may have been set anew when the row went back into editing.
    const bool new_key = products.State() == dsInsert || refused_row_ || part_no != edit_key_;
    if (new_key && PartNumberTaken(part_no)) {
      SalesInform(kPartNoExists);
      return false;
    }
    products.Post();
    refused_row_ = false;
    return true;
  } catch (const EAbort&) {
    // Either the data module's checks stopped the post (they said why; the row is still being
    // edited) or the server refused the send of the stored row.
  } catch (const std::exception& error) {
    SalesInform(error.what());
    return false;
  }
  // Only the EAbort path gets here. An empty text means that no stored row was refused, so the row
  // is simply still being edited and there is nothing to add to the message already given.
  const std::string refusal = TakeBackRefusedRow(products);
  if (!refusal.empty()) {
    // Set after the row has been taken back, because the state handler clears the flag whenever
    // the list passes through browse state.
    refused_row_ = true;
    SalesInform(refusal);
  }
  return false;
}

void TfrmProducts::ExportUploadHtml() { UploadHtmlPage(kExportQuestion, "Price List.html"); }

// ==== Searches ================================================================================

bool TfrmProducts::FindProductStarting(const char* field, const std::string& text) {
  // False stands both for no match and for a failed search. The search buttons ignore it, so
  // neither case shows a message.
  try {
    return LocateProductStarting(dm_.cdsProducts, field, text);
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmProducts::cmdPartNoSearchClick() {
  FindProductStarting("PartNo", txtPartNoSearch->text().toStdString());
}

void TfrmProducts::cmdDescriptionSearchClick() {
  FindProductStarting("Description", txtDescriptionSearch->text().toStdString());
}

void TfrmProducts::cmdDetailPartSearchClick() {
  FindProductStarting("PartNo", txtDetailPartSearch->text().toStdString());
  txtDetailPartSearch->clear();
}

// ==== Link, technical support, notes ==========================================================

void TfrmProducts::cmdWWWClick() {
  // Text still in the box is written to the row first, because the address is read from the row
  // and not from the box.
  CommitBoxes({txtWebLink});
  const TWebLink link = CheckWebAddress(CurrentText(dm_.cdsProducts, "WebLink"));
  switch (link.kind) {
    case TWebLinkKind::kEmpty:
      SalesInform(kNoWebLink);
      return;
    case TWebLinkKind::kRefused:
      // Shared data opened on another user's desktop: only a web page is handed over.
      SalesInform(kCannotOpenWebLink);
      return;
    case TWebLinkKind::kWebPage:
      // The address opened is the one CheckWebAddress returned, not the raw field text. False from
      // OpenWebAddress means that it could not be opened.
      if (!OpenWebAddress(link.url)) SalesInform(kCannotOpenWebLink);
      return;
  }
}

// Stores the employee's full name, not the id, so the product keeps the text as it was when
// chosen. An id without a name leaves the row as it is.
void TfrmProducts::SetTechnicalSupport(const std::string& employee_id) {
  std::optional<std::string> full_name = EmployeeFullName(dm_, employee_id);
  if (!full_name.has_value()) return;
  // A field can be written only while its row is being edited or inserted. Calling Edit only when
  // needed keeps a row that is already in progress as it is.
  if (!IsEditing(dm_.cdsProducts)) dm_.cdsProducts.Edit();
  dm_.cdsProducts.FieldByName("TechnicalSupport").SetAsString(*full_name);
}

void TfrmProducts::PickTechnicalSupport() {
  const std::string id = PickEmployeeId(this);
  if (!id.empty()) SetTechnicalSupport(id);
}

void TfrmProducts::txtTechnicalSupportDblClick() {
  const std::string id = ShowOrPickEmployee(dm_, this, txtTechnicalSupport->text().toStdString());
  // An empty id means that there is no new choice to store, for instance after only looking at an
  // employee, and the field is left alone.
  if (!id.empty()) SetTechnicalSupport(id);
  txtTechnicalSupport->selectAll();
}

void TfrmProducts::cmdTechnicalSupportClick() {
  PickTechnicalSupport();
  ReportState();
}

void TfrmProducts::cmdAddTimeStampClick() {
  if (!dm_.cdsProducts.Active() || dm_.cdsProducts.IsEmpty()) return;
  StampNote(dm_.cdsProducts, *memNotes, dm_.GetUserFullName());
}

// ==== Groups ==================================================================================

void TfrmProducts::cmdAddToGroupClick() {
  // Checked before the dialog is created, so a user without full rights sees only the message.
  // Choosing an existing group for a product does not pass through this check.
  if (dm_.GetAccessRights() != "FullAccessRights") {
    SalesInform(kNoRights);
    return;
  }
  TfrmProductGroups groups(this);
  groups.ShowModal();
}

// The group dialog filters the shared list and so can move its current row. Afterwards the list
// goes to the part chosen there, or back to the one it stood on: starting from "A-100", choosing
// "B-7" leads to "B-7", and closing without a choice leads back to "A-100".
void TfrmProducts::Button1Click() {
  const std::string remembered = CurrentText(dm_.cdsProducts, "PartNo");
  std::string chosen;
  {
    // The inner block destroys the dialog, and with it its links to the product list, before the
    // row is looked up. The target may lie outside the group filter, so that filter has to be gone
    // by then.
    TfrmViewProductGroup view(this);
    if (view.ShowModal() == mrOk) chosen = view.PartNo;
  }
  const std::string target = chosen.empty() ? remembered : chosen;
  try {
    if (!target.empty()) dm_.cdsProducts.Locate("PartNo", Variant(target), 0);
  } catch (const std::exception&) {
  }
}

// ==== Keys ====================================================================================

bool TfrmProducts::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonDblClick && watched == txtTechnicalSupport) {
    if (tech_support_keys_) RunGuarded([this] { txtTechnicalSupportDblClick(); });
    return tech_support_keys_ || TfrmSubForm::eventFilter(watched, event);
  }
  if (type != QEvent::KeyPress || !IsEnter(static_cast<QKeyEvent*>(event))) {
    return TfrmSubForm::eventFilter(watched, event);
  }
  // Swallowed rather than passed on, so that Enter in a read-only box does nothing at all.
  if (watched == txtTechnicalSupport && !tech_support_keys_) return true;
  std::function<void()> handler;
  if (watched == txtPartNoSearch) handler = [this] { cmdPartNoSearchClick(); };
  if (watched == txtDescriptionSearch) handler = [this] { cmdDescriptionSearchClick(); };
  if (watched == txtDetailPartSearch) handler = [this] { cmdDetailPartSearchClick(); };
  if (watched == txtWebLink) handler = [this] { cmdWWWClick(); };
  if (watched == txtTechnicalSupport) handler = [this] { txtTechnicalSupportDblClick(); };
  // No handler means that Enter was pressed in a widget without an action of its own here, and the
  // base class decides what happens.
  if (!handler) return TfrmSubForm::eventFilter(watched, event);
  RunGuarded(handler);
  return true;
}

}  // namespace dorvik
