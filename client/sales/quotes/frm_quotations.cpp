/*
 * Runs the quotation window: a history grid, and a detail page with tabs for the quotation, its
 * product lines, an extended line view and lease options. The records live in the shared data
 * module dm_; new, save, cancel and delete act on the quotation or on a line, depending on the
 * inner tab. A line is priced, posted and then renumbered together with its fellows, which also
 * updates the quotation's totals. A Word document is built into one working file and stays pending
 * until a save of the same quotation puts its bytes into the Template field.
 */
#include "client/sales/quotes/frm_quotations.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/quotes/frm_loading_word.h"
#include "client/sales/quotes/frm_quote_config_screen.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/quotes/quote_documents.h"
#include "client/sales/quotes/quote_install_base.h"
#include "client/sales/quotes/quote_lines.h"
#include "client/sales/quotes/quote_totals.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "engine/include/marl/table.h"
#include "platform/office/documents/office_conversion.h"
#include "platform/office/reports/report_preview.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Filter text that hides rows marked as deleted; it serves both the price list and the quotations.
constexpr char kNotDeleted[] = "RecordState <> 'Deleted Record'";
constexpr char kNoUnitPrice[] =
    "Warning - No unit price exists for this item.\rThe unit cost will be entered as a zero value "
    "item";
constexpr char kPricingFailed[] =
    "An error occurred trying to work out the Net Sales Price\rPlease check the numbers in the "
    "Value boxes";
constexpr char kProductSelected[] =
    "You currently have a Product selected\rTo delete this Product you must goto to the Product "
    "Info tab";
constexpr char kNoDeleteProducts[] =
    "You can not delete products from the quotations module\rPlease go to the Price List Module "
    "to delete products";
constexpr char kLeaseDelete[] =
    "If you want to delete this part then you must go to the Product Info Tab";
constexpr char kNoGroup[] =
    "You have not selected a valid group or there are no groups to search on\rPlease make sure "
    "you have set up your groups in the Price List Module";
constexpr char kGroupFilterFailed[] =
    "There was a problem filtering products for the selected group";
constexpr char kButtonDisabled[] = "Button Disabled";
constexpr char kNoQuoteTemplate[] =
    "The current template file is not valid or can not be found\rYou must set a valid template "
    "file using the Select Template button";
constexpr char kDefaultQuoteTemplate[] = "Basic Quote Without Notes.rtm";
constexpr char kNoQuotation[] = "There is no Quotation to send to MS Word";
constexpr char kNoMainTemplate[] =
    "The Quotation template can not be found\rUse the 'Select Template' button to set up your "
    "template(s)";
constexpr char kMergeFileFailed[] = "Error occured while creating the Export file";
constexpr char kWordExportFailed[] = "Error Creating Word Export";
constexpr char kFetchFailed[] =
    "There was a problem trying to retrieve the current quote from the database";
constexpr char kWorkingDocument[] = "MainQuote.docx";
// Where an update whose stored document has no notes bookmark puts the new document, so that
// the working file keeps the stored one.
constexpr char kSeparateDocument[] = "MainQuote (new).docx";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A new row counts as being edited too, so callers treat dsInsert and dsEdit alike.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// A closed or empty dataset gives an empty string, so callers can test one value instead of
// checking the dataset first. An empty AccountNo, for example, stands for no account at all.
std::string Text(TDataSet& dataset, const char* field) {
  return dataset.Active() && !dataset.IsEmpty() ? dataset.FieldByName(field).AsString()
                                                : std::string();
}

// The quoted text of a value in a filter: inner quotes doubled.
std::string FilterEquals(const char* field, const std::string& value) {
  // GroupRef with the value O'Ring gives GroupRef = 'O''Ring'.
  return std::string(field) + " = " + QuotedStr(value);
}

QLabel* FieldLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = NewControl<QLabel>(parent, name, QString::fromUtf8(caption));
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

// Icon and text may each be null: the picker buttons pass just a text, the search buttons just an
// icon.
QToolButton* SideButton(QWidget* parent, const char* name, const char* icon, const char* text,
                        const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  if (icon != nullptr) button->setIcon(ThemeIcon(icon));
  if (text != nullptr) button->setText(QString::fromUtf8(text));
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// One amount of a totals box: where the control goes, its name and its caption.
struct TotalRow {
  // Address of the window's own pointer: TotalsBox creates the control and stores it there, so
  // that BindFields can attach it to a field later.
  TDBText** text;
  const char* name;
  const char* caption;
};

// A group of captioned amounts, one under the other, right-aligned.
QGroupBox* TotalsBox(QWidget* tab, const char* name, const char* title,
                     std::initializer_list<TotalRow> rows) {
  auto* box = NewControl<QGroupBox>(tab, name, QString::fromUtf8(title));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(1);
  int row = 0;
  for (const TotalRow& r : rows) {
    *r.text = NewControl<TDBText>(box, r.name);
    (*r.text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    (*r.text)->setMinimumWidth(85);
    grid->addWidget(new QLabel(QString::fromUtf8(r.caption), box), row, 0);
    grid->addWidget(*r.text, row, 1);
    ++row;
  }
  return box;
}

}  // namespace

// ==== Construction =============================================================================

TfrmQuotations::TfrmQuotations(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmQuotations");
  // This only names the table. BuildLineItemsTable creates it anew from the current lines before a
  // print, a preview or a designer run.
  tblLineItems.SetDatabaseName("Memory");
  tblLineItems.SetTableName("tblLineItems");
  // Creates the controls, so it has to come before the handlers below are attached to them and
  // before FormCreate binds their fields.
  SetupTabs();
  SetUpQuotesReport();
  SetupDocumentCommands();
  BasePgeCtrl->setTabText(BasePgeCtrl->indexOf(BaseTsSummary), QStringLiteral("Quotation History"));
  DbiMainGrid->SetDataSource(&dsQuotations);
  for (const auto& [field, title, width] :
       {std::tuple{"Date", "Date", 80}, std::tuple{"Reference", "Quote Reference", 120},
        std::tuple{"QuoteTitle", "Quote Title", 170},
        std::tuple{"AccountName", "Account Name", 150},
        std::tuple{"ContactName", "Contact Name", 120}, std::tuple{"GrandTotal", "Grand Total", 90},
        std::tuple{"Currency", "Currency", 90}}) {
    DbiMainGrid->Columns().Add(field, title, width);
  }

  cmdSelectAccountName->setAutoRaise(false);
  // Qt does not support exceptions leaving a slot, so a handler connected to a plain Qt signal is
  // run through RunGuarded; do the same for new ones.
  connect(cmdSelectAccountName, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectAccountNameClick(); }); });
  connect(cmdSelectContactName, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectContactNameClick(); }); });
  connect(cmdSearchByDesc, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSearchByDescClick(); }); });
  connect(cmdSearchByPartNo, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdSearchByPartNoClick(); }); });
  cmdViewAllParts->OnClick = [this] { cmdViewAllPartsClick(); };
  cmdQuotationDate->OnClick = [this] { cmdQuotationDateClick(); };
  cmdLinkToProject->OnClick = [this] { cmdLinkToProjectClick(); };
  dbLckGroups->OnChange = [this] { dbLckGroupsClick(); };
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) {
    if (key == '\r') DbiMainGridDblClick();
  };
  DbGrdQuotePartsList->OnDblClick = [this] { DbGrdQuotePartsListDblClick(); };
  DbGrdPartForQuote->OnDblClick = [this] { DbGrdPartForQuoteDblClick(); };
  DbGrdAllParts->OnDblClick = [this] { cmdAddPartClick(); };
  DbGrdAllParts->OnKeyPress = [this](char& key) {
    if (key == '\r') cmdAddPartClick();
  };
  DbGrdAllParts->OnTitleClick = [this](TColumn& column) { DbGrdAllPartsTitleClick(column); };
  // The boxes whose keys eventFilter handles. A box that gets a branch there must also be listed
  // here, or its keys never arrive.
  for (QWidget* box :
       std::initializer_list<QWidget*>{txtPartNo, txtQty, txtPercent, txtOtherCosts,
                                       txtOverrideNetPrice, txtDescSearch, txtPartNoSearch}) {
    box->installEventFilter(this);
  }
  // Each tab works on one of two datasets, so the state display has to follow the tab. The line
  // count on the extended view is taken at this moment as well, because its label is bound to no
  // field.
  connect(PgCtrlQuotations, &QTabWidget::currentChanged, this, [this] {
    QWidget* tab = PgCtrlQuotations->currentWidget();
    RunGuarded([this, tab] {
      if (tab == tsMainView) ReportState(dm_.cdsQuotations);
      if (tab == tsPartsInfo) {
        ReportState(dm_.cdsQuotationDetails);
        txtDescSearch->setFocus();
      }
      if (tab == tsPartsForQuote) CountVisibleLines();
      if (tab == tsLeaseOptions) ReportState(dm_.cdsQuotationDetails);
    });
  });
  dsQuotations.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsQuotations); };
  dsQuotationDetails.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsQuotationDetails); };
  OnActivate = [this] { FormActivate(); };
  // Must stay last: it binds fields to the controls made above, loads their grid layouts and may
  // already start a new quotation.
  FormCreate();
}

TfrmQuotations::~TfrmQuotations() = default;

void TfrmQuotations::SetupWindow() { resize(662, 478); }

void TfrmQuotations::SetupTabs() {
  PgCtrlQuotations = NewControl<QTabWidget>(BaseTsDetail, "PgCtrlQuotations");
  auto page = [this](const char* name, const char* caption) {
    // Created without a parent, because addTab makes the tab widget its owner.
    QWidget* tab = NewControl<QWidget>(nullptr, name);
    PgCtrlQuotations->addTab(tab, QString::fromUtf8(caption));
    return tab;
  };
  tsMainView = page("tsMainView", "Main View");
  tsPartsInfo = page("tsPartsInfo", "Product Info");
  tsPartsForQuote = page("tsPartsForQuote", "Extended Product View");
  tsLeaseOptions = page("tsLeaseOptions", "Lease Options");
  DBNavigator1->SetDataSource(&dsQuotations);
  pnlSubForm->hide();  // the window has no search panel
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the item over without freeing it, hence the delete. The last item must be that
  // stretch; left in place it would share the height with the tab widget.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->setContentsMargins(4, 4, 4, 4);
  detail->setSpacing(4);
  detail->addWidget(PgCtrlQuotations, 1);
  SetupMainView();
  SetupProductInfo();
  SetupPartsForQuote();
  LeaseOptions = new TLeaseOptions(tsLeaseOptions, dsQuotationDetails);
}

void TfrmQuotations::SetupMainView() {
  QWidget* tab = tsMainView;
  auto edit = [tab](const char* name) { return NewControl<TDBEdit>(tab, name); };
  txtAccountName = edit("txtAccountName");
  txtContactName = edit("txtContactName");
  txtQuoteRef = edit("txtQuoteRef");
  txtQuoteTitle = edit("txtQuoteTitle");
  txtQuoteNo = edit("txtQuoteNo");
  txtQuoteNo->SetReadOnly(true);
  txtQuotationDate = edit("txtQuotationDate");
  cmdSelectAccountName =
      SideButton(tab, "cmdSelectAccountName", nullptr, "...", "Select an Account name");
  cmdSelectContactName =
      SideButton(tab, "cmdSelectContactName", nullptr, "...", "Select a new Contact name");
  cboCurrency = NewControl<TDBLookupComboBox>(tab, "cboCurrency");
  // The date is changed through the dialog of cmdQuotationDateClick, not by typing.
  txtQuotationDate->SetReadOnly(true);
  cmdQuotationDate = NewControl<TButton>(tab, "cmdQuotationDate", "Change Date");
  cmdQuotationDate->SetHint("Select a Date");
  cmdLinkToProject = NewControl<TButton>(tab, "cmdLinkToProject", "Link To An Existing Project");
  cmdLinkToProject->SetHint("Link the current quote to an existing project");
  cmdRefresh = NewControl<TButton>(tab, "cmdRefresh", "Refresh");
  cmdRefresh->setEnabled(false);
  cmdRefresh->hide();

  QGroupBox* totals =
      TotalsBox(tab, "grpTotals", "Quotation Totals",
                {{&lblTotalNetPrice, "lblTotalNetPrice", "Total Net Price"},
                 {&lblTotalDiscPrice, "lblTotalDiscPrice", "Total Discounted Price"},
                 {&lblTotalOtherCosts, "lblTotalOtherCosts", "Total Other Costs"},
                 {&lblGrandTotal, "lblGrandTotal", "Grand Total"}});

  grpDorvikQuote =
      NewControl<QGroupBox>(tab, "grpDorvikQuote", QStringLiteral("Quotation Using Dorvik "));
  cmdSelectTemplate =
      NewControl<TButton>(grpDorvikQuote, "cmdSelectTemplate", "Select Standard Template");
  cmdDesignQuote =
      NewControl<TButton>(grpDorvikQuote, "cmdDesignQuote", "Design Standard Quotation");
  auto* dorvik_row = new QHBoxLayout(grpDorvikQuote);
  dorvik_row->addWidget(cmdSelectTemplate);
  dorvik_row->addWidget(cmdDesignQuote);
  // The group is hidden, yet its two buttons still count among the four that
  // ApplyScreenConfiguration looks at.
  grpDorvikQuote->hide();
  grpWordQuote =
      NewControl<QGroupBox>(tab, "grpWordQuote", QStringLiteral("Quotation Using MS Word "));
  cmdConfigWordTemplates =
      NewControl<TButton>(grpWordQuote, "cmdConfigWordTemplates", "Select/Design Word Template");
  cmdSendToWord = NewControl<TButton>(grpWordQuote, "cmdSendToWord", "Send To MS Word");
  auto* word_row = new QHBoxLayout(grpWordQuote);
  word_row->setContentsMargins(6, 2, 6, 2);
  word_row->addWidget(cmdConfigWordTemplates);
  word_row->addWidget(cmdSendToWord);
  cmdConfigWordTemplates->SetHint("Select/Design The MS Word Template");
  connect(cmdConfigWordTemplates, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdConfigWordTemplatesClick(); }); });
  cmdSendToWord->SetHint("Start up MSWord and view the current quotation");
  connect(cmdSendToWord, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdSendToWordClick(); }); });
  cmdSelectTemplate->SetHint("Select Standard Quotation Template");
  cmdDesignQuote->SetHint("Design The Stanard Built In Quotation");
  connect(cmdSelectTemplate, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectTemplateClick(); }); });
  connect(cmdDesignQuote, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdDesignQuoteClick(); }); });

  DbGrdQuotePartsList = NewControl<TDBGrid>(tab, "DbGrdQuotePartsList");
  DbGrdQuotePartsList->SetReadOnly(true);

  // Columns 0 and 1 hold the left caption and field, 2 and 3 the right ones. The lines grid spans
  // all four, and its row 5 takes the spare height.
  QGridLayout* grid = CompactGrid(tab);
  auto with_button = [](TDBEdit* box, QToolButton* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
  };
  grid->addWidget(FieldLabel(tab, "lblAccountName", "Account Name", txtAccountName), 0, 0);
  grid->addLayout(with_button(txtAccountName, cmdSelectAccountName), 0, 1);
  grid->addWidget(FieldLabel(tab, "lblContactName", "Contact Name", txtContactName), 1, 0);
  grid->addLayout(with_button(txtContactName, cmdSelectContactName), 1, 1);
  grid->addWidget(FieldLabel(tab, "lblQuoteRef", "Quote Reference", txtQuoteRef), 2, 0);
  grid->addWidget(txtQuoteRef, 2, 1);
  grid->addWidget(FieldLabel(tab, "lblQuoteTitle", "Quote Title", txtQuoteTitle), 3, 0);
  grid->addWidget(txtQuoteTitle, 3, 1);
  grid->addWidget(FieldLabel(tab, "lblQuoteNo", "Quote No", txtQuoteNo), 0, 2);
  grid->addWidget(txtQuoteNo, 0, 3);
  grid->addWidget(FieldLabel(tab, "lblQuotationDate", "Date", txtQuotationDate), 1, 2);
  auto* date = new QHBoxLayout;
  date->setSpacing(2);
  date->addWidget(txtQuotationDate, 1);
  date->addWidget(cmdQuotationDate);
  grid->addLayout(date, 1, 3);
  grid->addWidget(FieldLabel(tab, "lblCurrency", "Currency", cboCurrency), 2, 2);
  grid->addWidget(cboCurrency, 2, 3);
  grid->addWidget(cmdLinkToProject, 3, 3);
  auto* parts_label =
      FieldLabel(tab, "lblQuoteParts", "Products For This Quote", DbGrdQuotePartsList);
  grid->addWidget(parts_label, 4, 0, 1, 2);
  grid->addWidget(DbGrdQuotePartsList, 5, 0, 1, 4);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(grpWordQuote);
  bottom->addWidget(grpDorvikQuote);
  bottom->addStretch();
  bottom->addWidget(totals);
  grid->addLayout(bottom, 6, 0, 1, 4);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 2);
}

void TfrmQuotations::SetupProductInfo() {
  QWidget* tab = tsPartsInfo;
  txtPartNo = NewControl<TDBEdit>(tab, "txtPartNo");
  txtDescription = NewControl<TDBEdit>(tab, "txtDescription");
  auto number = [tab](const char* name) {
    auto* box = NewControl<TDBNumericEdit>(tab, name);
    box->setMaximumWidth(110);
    return box;
  };
  txtUnitCost = number("txtUnitCost");
  txtQty = number("txtQty");
  txtPercent = number("txtPercent");
  txtOtherCosts = number("txtOtherCosts");
  // A plain line edit, because the override has no field of its own: it reaches the line through
  // DeriveDiscountFromOverride and SaveLine. Its text therefore has to be cleared by code after a
  // save or a cancel, or it would price the next line too.
  txtOverrideNetPrice = NewControl<QLineEdit>(tab, "txtOverrideNetPrice");
  txtOverrideNetPrice->setMaximumWidth(110);
  txtOverrideNetPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  memLineItemNotes = NewControl<TDBMemo>(tab, "memLineItemNotes");
  memLineItemNotes->setMaximumHeight(44);

  QGroupBox* totals = TotalsBox(tab, "grpItemTotals", "Current Item Totals",
                                {{&lblNetPrice, "lblNetPrice", "Net Price"},
                                 {&lblDiscPrice, "lblDiscPrice", "Disc Price"},
                                 {&lblOtherCosts, "lblOtherCosts", "Other Costs"},
                                 {&lblTotal, "lblTotal", "Total"}});

  DbGrdAllParts = NewControl<TDBGrid>(tab, "DbGrdAllParts");
  DbGrdAllParts->SetReadOnly(true);
  DbGrdAllParts->setToolTip(
      QStringLiteral("Double Click on a Part and then hit save to add it to this quote."));
  txtDescSearch = NewControl<QLineEdit>(tab, "txtDescSearch");
  cmdSearchByDesc =
      SideButton(tab, "cmdSearchByDesc", "edit-find", nullptr, "Search By Description");
  txtPartNoSearch = NewControl<QLineEdit>(tab, "txtPartNoSearch");
  cmdSearchByPartNo =
      SideButton(tab, "cmdSearchByPartNo", "edit-find", nullptr, "Search By Part Number");
  dbLckGroups = NewControl<TDBLookupComboBox>(tab, "dbLckGroups");
  cmdViewAllParts = NewControl<TButton>(tab, "cmdViewAllParts", "View All Parts");

  QGridLayout* grid = CompactGrid(tab);
  grid->addWidget(FieldLabel(tab, "lblPartNo", "Part Number", txtPartNo), 0, 0);
  grid->addWidget(txtPartNo, 0, 1);
  grid->addWidget(FieldLabel(tab, "lblDescription", "Description", txtDescription), 1, 0);
  grid->addWidget(txtDescription, 1, 1);
  grid->addWidget(FieldLabel(tab, "lblItemNotes", "Item Notes", memLineItemNotes), 2, 0);
  grid->addWidget(memLineItemNotes, 2, 1, 2, 1);
  grid->addWidget(FieldLabel(tab, "lblUnitCost", "Unit Cost", txtUnitCost), 0, 2);
  grid->addWidget(txtUnitCost, 0, 3);
  grid->addWidget(FieldLabel(tab, "lblQty", "Quantity", txtQty), 1, 2);
  grid->addWidget(txtQty, 1, 3);
  grid->addWidget(FieldLabel(tab, "lblPercent", "Discount %", txtPercent), 2, 2);
  grid->addWidget(txtPercent, 2, 3);
  grid->addWidget(FieldLabel(tab, "lblOtherCostsEdit", "Other Costs", txtOtherCosts), 3, 2);
  grid->addWidget(txtOtherCosts, 3, 3);
  grid->addWidget(FieldLabel(tab, "lblOverrideNetPrice", "Override Net Price", txtOverrideNetPrice),
                  4, 2);
  grid->addWidget(txtOverrideNetPrice, 4, 3);
  grid->addWidget(totals, 0, 4, 5, 1);
  auto* search = new QHBoxLayout;
  search->setSpacing(3);
  search->addWidget(FieldLabel(tab, "lblDescSearch", "Search By Description", txtDescSearch));
  search->addWidget(txtDescSearch, 1);
  search->addWidget(cmdSearchByDesc);
  search->addWidget(FieldLabel(tab, "lblPartNoSearch", "Search By Part Number", txtPartNoSearch));
  search->addWidget(txtPartNoSearch, 1);
  search->addWidget(cmdSearchByPartNo);
  grid->addLayout(search, 5, 0, 1, 5);
  auto* groups = new QHBoxLayout;
  groups->addWidget(FieldLabel(tab, "lblViewByGroup", "View By Group", dbLckGroups));
  groups->addWidget(dbLckGroups, 1);
  groups->addWidget(cmdViewAllParts);
  groups->addStretch(1);
  grid->addLayout(groups, 6, 0, 1, 5);
  grid->addWidget(DbGrdAllParts, 7, 0, 1, 5);
  grid->setRowStretch(7, 1);
  grid->setColumnStretch(1, 3);
}

void TfrmQuotations::SetupPartsForQuote() {
  QWidget* tab = tsPartsForQuote;
  DbGrdPartForQuote = NewControl<TDBGrid>(tab, "DbGrdPartForQuote");
  DbGrdPartForQuote->SetReadOnly(true);
  // CaptureQuotedProduct asks this grid whether the current row is selected, so the grid has to
  // keep a selection.
  DbGrdPartForQuote->SetOptions(DbGrdPartForQuote->Options() | dgMultiSelect);
  auto* totals =
      NewControl<QGroupBox>(tab, "grpQuotationTotals", QStringLiteral("Quotation Totals"));
  auto* grid = new QGridLayout(totals);
  grid->setContentsMargins(6, 2, 6, 2);
  int column = 0;
  for (auto [text, name, caption] :
       {std::tuple{&lblExtNetPrice, "lblExtNetPrice", "Net Price"},
        std::tuple{&lblExtDiscPrice, "lblExtDiscPrice", "Discounted Price"},
        std::tuple{&lblExtOtherCosts, "lblExtOtherCosts", "Other Costs"},
        std::tuple{&lblExtTotal, "lblExtTotal", "Total"},
        std::tuple{&lblExtQuantity, "lblExtQuantity", "Quantity"}}) {
    *text = NewControl<TDBText>(totals, name);
    (*text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(new QLabel(QString::fromUtf8(caption), totals), 0, column);
    grid->addWidget(*text, 1, column);
    ++column;
  }
  // Unlike its neighbours this label is bound to no field; CountVisibleLines fills it when the tab
  // is opened.
  lblNoOfItems = NewControl<QLabel>(totals, "lblNoOfItems", QStringLiteral("0"));
  lblNoOfItems->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(new QLabel(QStringLiteral("No Of Items"), totals), 0, column);
  grid->addWidget(lblNoOfItems, 1, column);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addWidget(DbGrdPartForQuote, 1);
  layout->addWidget(totals);
}

// The field names of the bound controls (assigned in code, as the window always did) and the
// grids' default columns.
void TfrmQuotations::BindFields() {
  dsQuotations.SetDataSet(&dm_.cdsQuotations);
  dsQuotationDetails.SetDataSet(&dm_.cdsQuotationDetails);
  dsProducts.SetDataSet(&dm_.cdsProducts);
  dsProductGroups.SetDataSet(&dm_.cdsProductGroups);
  dsCurrency.SetDataSet(&dm_.cdsCurrency);
  auto bind = [](TDBControlLink* control, TDataSource& source, const char* field) {
    control->SetDataSource(&source);
    control->SetDataField(field);
  };
  bind(txtAccountName, dsQuotations, "AccountName");
  bind(txtContactName, dsQuotations, "ContactName");
  bind(txtQuoteRef, dsQuotations, "Reference");
  bind(txtQuoteTitle, dsQuotations, "QuoteTitle");
  bind(txtQuoteNo, dsQuotations, "QuoteNo");
  bind(txtQuotationDate, dsQuotations, "Date");
  bind(cboCurrency, dsQuotations, "Currency");
  // The choices come from cdsCurrency while the chosen text is stored in the quotation, so key and
  // list field are the same.
  cboCurrency->SetListSource(&dsCurrency);
  cboCurrency->SetKeyField("Currency");
  cboCurrency->SetListField("Currency");
  bind(lblTotalNetPrice, dsQuotations, "TotalNetPrice");
  bind(lblTotalDiscPrice, dsQuotations, "TotalDiscPrice");
  bind(lblTotalOtherCosts, dsQuotations, "TotalOtherCosts");
  bind(lblGrandTotal, dsQuotations, "GrandTotal");
  // The same fields as on the Main View, so both tabs show equal totals without further code.
  bind(lblExtNetPrice, dsQuotations, "TotalNetPrice");
  bind(lblExtDiscPrice, dsQuotations, "TotalDiscPrice");
  bind(lblExtOtherCosts, dsQuotations, "TotalOtherCosts");
  bind(lblExtTotal, dsQuotations, "GrandTotal");
  bind(lblExtQuantity, dsQuotations, "ItemCount");
  bind(txtPartNo, dsQuotationDetails, "PartNo");
  bind(txtDescription, dsQuotationDetails, "Description");
  bind(txtUnitCost, dsQuotationDetails, "UnitCost");
  bind(memLineItemNotes, dsQuotationDetails, "ItemNotes");
  bind(txtQty, dsQuotationDetails, "Quantity");
  bind(txtPercent, dsQuotationDetails, "DiscountPercent");
  bind(txtOtherCosts, dsQuotationDetails, "OtherCosts");
  bind(lblNetPrice, dsQuotationDetails, "NetPrice");
  bind(lblDiscPrice, dsQuotationDetails, "DiscPrice");
  bind(lblOtherCosts, dsQuotationDetails, "OtherCosts");
  bind(lblTotal, dsQuotationDetails, "Total");
  dbLckGroups->SetListSource(&dsProductGroups);
  dbLckGroups->SetKeyField("GroupName");
  dbLckGroups->SetListField("GroupName");

  DbGrdQuotePartsList->SetDataSource(&dsQuotationDetails);
  DbGrdPartForQuote->SetDataSource(&dsQuotationDetails);
  DbGrdAllParts->SetDataSource(&dsProducts);
  // FormCreate loads the stored layouts after this, so these columns must already exist by then.
  for (TDBGrid* lines : {DbGrdQuotePartsList, DbGrdPartForQuote}) {
    for (const auto& [field, title, width] :
         {std::tuple{"ItemNo", "Item", 40}, std::tuple{"PartNo", "Part Number", 90},
          std::tuple{"Description", "Description", 190}, std::tuple{"Quantity", "Quantity", 60},
          std::tuple{"UnitCost", "Unit Cost", 80}, std::tuple{"DiscountPercent", "Discount %", 70},
          std::tuple{"DiscPrice", "Disc Price", 80}, std::tuple{"Total", "Total", 80}}) {
      lines->Columns().Add(field, title, width);
    }
  }
  for (const auto& [field, title, width] :
       {std::tuple{"PartNo", "Part Number", 90}, std::tuple{"Description", "Description", 220},
        std::tuple{"UnitCost", "Unit Cost", 80}, std::tuple{"GroupRef", "Group", 100}}) {
    DbGrdAllParts->Columns().Add(field, title, width);
  }
}

// ==== Creation, showing, activation, closing ===================================================

void TfrmQuotations::FormCreate() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TfrmSubForm::FormCreate();
  SetCaption("Quotations");
  ClearPendingWordDocument();
  TextLine = false;
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  PgCtrlQuotations->setCurrentWidget(tsMainView);
  // Binding comes before the opening flags are acted on, since these may insert a quotation that
  // the controls have to show.
  BindFields();
  ReadOpeningFlags();
  ActOnOpeningFlags();
  PgCtrlQuotations->setCurrentWidget(tsMainView);
  // This clears the sign in the shared default settings, not in a copy, so the effect reaches
  // beyond this window. A quotation names its currency in its own field.
  DefaultFormatSettings().CurrencyString.clear();
  LoadGridLayouts();
  try {
    if (dm_.cdsQuotationDetails.Active()) dm_.cdsQuotationDetails.SortOnFields("ItemNo");
  } catch (const std::exception&) {
  }
  ApplyScreenConfiguration();
  // Each lookup list is opened in its own try, so a failure of one leaves the other filled and the
  // window still opens.
  try {
    if (!dm_.cdsProductGroups.Active()) dm_.cdsProductGroups.Open();
  } catch (const std::exception&) {
  }
  try {
    if (!dm_.cdsCurrency.Active()) dm_.cdsCurrency.Open();
  } catch (const std::exception&) {
  }
}

// With nothing stored only edit_record is true, and the window then opens on the quotations as
// they are.
void TfrmQuotations::ReadOpeningFlags() {
  TRegIniFile settings;
  constexpr char kSection[] = "QuotationsScreen";
  OpeningFlags.edit_record = settings.ReadBool(kSection, "QuotesEditRecord", true);
  OpeningFlags.new_record_with_data = settings.ReadBool(kSection, "QuotesNewRecordWithData", false);
  OpeningFlags.import_account_info = settings.ReadBool(kSection, "QuotesImportAccountInfo", false);
  OpeningFlags.import_contact_info = settings.ReadBool(kSection, "QuotesImportContactInfo", false);
  OpeningFlags.new_blank_record = settings.ReadBool(kSection, "QuotesNewBlankRecord", false);
}

// The flags have a fixed rank: edit_record ends the method at once, new_record_with_data comes
// next, and new_blank_record counts only when both of these are false.
void TfrmQuotations::ActOnOpeningFlags() {
  txtQuoteRef->setFocus();
  if (OpeningFlags.edit_record) return;
  if (OpeningFlags.new_record_with_data) {
    if (OpeningFlags.import_account_info) StartQuotationFromAccount();
    if (OpeningFlags.import_contact_info) StartQuotationFromContact();
  } else if (OpeningFlags.new_blank_record) {
    // A key meant to match no record, so that both datasets are open but without rows.
    dm_.Navigation().OpenQuotationsOfAccount("NotValidQuote");
    dm_.Navigation().OpenQuotationDetails("NotValidQuote");
    txtQuoteRef->setFocus();
  }
}

// Starts a quotation for the current account and leaves it in insert state, unsaved. Nothing
// happens without an account or when the data module refuses the insert. Since no result is
// returned, StartQuotationFromContact looks at the dataset's state instead.
void TfrmQuotations::StartQuotationFromAccount() {
  const std::string account_no = Text(dm_.cdsAccounts, "AccountNo");
  if (account_no.empty()) return;
  if (!dm_.cdsQuotations.Active()) dm_.Navigation().OpenQuotationsOfAccount(account_no);
  if (!dm_.InsertModuleRecord(dm_.cdsQuotations, "Quotations")) return;
  dm_.cdsQuotations.FieldByName("AccountName").SetAsString(Text(dm_.cdsAccounts, "AccountName"));
  dm_.cdsQuotations.FieldByName("AccountNo").SetAsString(account_no);
  // Another key meant to match nothing: the new quotation must not show the lines of the one
  // before.
  dm_.Navigation().OpenQuotationDetails("SpuriousQuote");
}

// Lets StartQuotationFromAccount insert the row and then adds the contact. With no contact current
// the quotation keeps just its account.
void TfrmQuotations::StartQuotationFromContact() {
  const std::string account_no = Text(dm_.cdsAccounts, "AccountNo");
  if (account_no.empty()) return;
  StartQuotationFromAccount();
  if (!Editing(dm_.cdsQuotations)) return;
  const std::string contact_no = Text(dm_.cdsContacts, "ContactNo");
  if (contact_no.empty()) return;
  dm_.cdsQuotations.FieldByName("ContactName").SetAsString(Text(dm_.cdsContacts, "FullName"));
  dm_.cdsQuotations.FieldByName("ContactNo").SetAsString(contact_no);
}

// The names are the keys under which the layouts are stored, so a name changed here must be
// changed in SaveGridLayouts too.
void TfrmQuotations::LoadGridLayouts() {
  LoadNamedGridLayout(*DbGrdQuotePartsList, "QuoteParts");
  LoadNamedGridLayout(*DbGrdAllParts, "QuotePartsInfo");
  LoadNamedGridLayout(*DbGrdPartForQuote, "PartsForQuote");
}

void TfrmQuotations::SaveGridLayouts() {
  SaveNamedGridLayout(*DbGrdQuotePartsList, "QuoteParts");
  SaveNamedGridLayout(*DbGrdAllParts, "QuotePartsInfo");
  SaveNamedGridLayout(*DbGrdPartForQuote, "PartsForQuote");
}

// Looks up a stored state for four buttons and greys out those marked Disabled or Read Only. A
// button without an entry counts as Enabled. All states are read before the first button is
// touched, so a read error changes nothing.
void TfrmQuotations::ApplyScreenConfiguration() {
  struct Entry {
    const char* field_name;
    TButton* button;
    std::string state;
  };
  Entry entries[] = {{"SelectStdReportButton", cmdSelectTemplate, {}},
                     {"DesignStdReportButton", cmdDesignQuote, {}},
                     {"DesignWordReportButton", cmdConfigWordTemplates, {}},
                     {"SelectWordReportButton", cmdSendToWord, {}}};
  try {
    marl::TMarlTable& defs = dm_.tblDisplayDefs;
    if (!defs.Active()) defs.Open();
    for (Entry& e : entries) {
      // The values must stand in the order of the field list given to Locate, the module first and
      // the field second.
      const Variant key = Variant::FromArray({Variant("Quotations"), Variant(e.field_name)});
      e.state = defs.Locate("ModuleName;FieldName", key, 0)
                    ? defs.FieldByName("FieldState").AsString()
                    : std::string("Enabled");
    }
  } catch (const std::exception&) {
    // Unreadable states leave the buttons as the document module makes them.
    return;
  }
  // The two states are counted apart. Three buttons Disabled and one Read Only gives 3 and 1: all
  // four are greyed out, but neither whole-window rule below applies.
  int read_only = 0, disabled = 0;
  for (const Entry& e : entries) {
    if (e.state == "Read Only") ++read_only;
    if (e.state == "Disabled") ++disabled;
    if (e.state == "Disabled" || e.state == "Read Only") {
      e.button->setEnabled(false);
      e.button->SetHint(kButtonDisabled);
    }
  }
  // The 4 is the number of entries above; both tests must change when an entry is added or
  // removed.
  if (read_only == 4) SetLineEntryReadOnly();
  if (disabled == 4) {
    BasePgeCtrl->removeTab(BasePgeCtrl->indexOf(BaseTsSummary));
    BasePgeCtrl->removeTab(BasePgeCtrl->indexOf(BaseTsDetail));
    // From here on ActiveInnerTab gives null, so new, save, cancel and delete requests are turned
    // down.
    TabsRemoved = true;
  }
}

void TfrmQuotations::SetLineEntryReadOnly() {
  // Read-only boxes are not enough, as cmdAddPartClick and the override box change the line from
  // code. Both look at this flag.
  LineEntryReadOnly = true;
  // The inactive caption's text colour of the desktop theme.
  const QColor inactive = palette().color(QPalette::Inactive, QPalette::PlaceholderText);
  auto paint = [&inactive](QWidget* box) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, inactive);
    box->setPalette(palette);
  };
  // The casts give the list one element type, as the numeric boxes are of a derived class.
  for (TDBEdit* box : {txtPartNo, txtDescription, static_cast<TDBEdit*>(txtUnitCost),
                       static_cast<TDBEdit*>(txtQty), static_cast<TDBEdit*>(txtPercent),
                       static_cast<TDBEdit*>(txtOtherCosts)}) {
    box->SetReadOnly(true);
    paint(box);
  }
  memLineItemNotes->SetReadOnly(true);
  paint(memLineItemNotes);
  txtOverrideNetPrice->setReadOnly(true);
  paint(txtOverrideNetPrice);
}

void TfrmQuotations::FormShow() {
  TfrmSubForm::FormShow();
  try {
    // Inside the main window the parent is an MDI frame; the cast gives null for any other parent,
    // and the window then stays where it is.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
    QPalette palette = txtQuoteNo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Light));
    txtQuoteNo->setPalette(palette);
    txtQuoteRef->setFocus();
    dm_.PrepareGridColumns("Products", DbGrdAllParts);
    if (TLeaseOptions::PageWanted()) {
      LeaseOptions->LoadCustomCaptions();
      LeaseOptions->LoadOptionTitles();
      LeaseOptions->LoadReportFieldCaptions(dm_.cdsQuotationDetails);
    } else {
      // removeTab takes the page out of the tabs without deleting it, so LeaseOptions can still be
      // used by LoadQuoteReportTemplate.
      const int lease = PgCtrlQuotations->indexOf(tsLeaseOptions);
      if (lease >= 0) PgCtrlQuotations->removeTab(lease);
    }
  } catch (const std::exception&) {
  }
}

// Loads the price list on activation while it is closed or empty; once it holds rows it is not
// fetched again here.
void TfrmQuotations::FormActivate() {
  try {
    if (!dm_.cdsProducts.Active() || dm_.cdsProducts.IsEmpty()) dm_.Navigation().OpenProducts();
  } catch (const std::exception&) {
  }
  ReportState(dm_.cdsQuotations);
}

// A pending Word document is stored before the base class decides about closing. When the answer
// is caNone the window stays open, so the layouts and the price list filter are left as they are.
void TfrmQuotations::FormClose(TCloseAction& action) {
  SavePendingWordDocument();
  TfrmSubForm::FormClose(action);
  if (action == TCloseAction::caNone) return;
  try {
    SaveGridLayouts();
  } catch (const std::exception&) {
  }
  try {
    // cdsProducts belongs to the data module and outlives this window, so a group chosen here must
    // not stay in force as its filter.
    dm_.cdsProducts.SetFilter(kNotDeleted);
    dm_.cdsProducts.SetFiltered(true);
  } catch (const std::exception&) {
  }
}

// Showing the state is a side matter, so an error in it never stops the action that led to it.
void TfrmQuotations::ReportState(TDataSet& dataset) {
  try {
    dm_.ShowDataSetState(dataset);
  } catch (const std::exception&) {
  }
}

// Gives the inner tab even while the history page is in front, so a save from there still acts on
// the tab last open. Null means the pages were removed.
QWidget* TfrmQuotations::ActiveInnerTab() const {
  if (TabsRemoved) return nullptr;
  return PgCtrlQuotations->currentWidget();
}

// ==== Record operations ========================================================================

bool TfrmQuotations::NewRecord() {
  QWidget* tab = ActiveInnerTab();
  if (tab == nullptr) return false;
  TextLine = false;
  if (tab == tsMainView) {
    // Storing comes first, because the insert leaves the current quotation. The explicit clear is
    // needed as well: SavePendingWordDocument does nothing for a quotation that is merely browsed
    // and would leave the document pending for the new one.
    SavePendingWordDocument();
    ClearPendingWordDocument();
    NextItemNo = 0;
    if (!dm_.cdsQuotations.Active())
      dm_.Navigation().OpenQuotationsOfAccount(Text(dm_.cdsAccounts, "AccountNo"));
    const bool inserted = dm_.InsertModuleRecord(dm_.cdsQuotations, "Quotations");
    txtAccountName->setFocus();
    return inserted;
  }
  if (tab == tsPartsInfo) {
    NewLine();
    return true;
  }
  return false;
}

// On the main tab the quotation is cancelled and the pending document forgotten: the working file
// stays on disk, but no later save will store it. Product Info and Lease Options both edit the
// current line, so they share one branch.
bool TfrmQuotations::CancelEdit() {
  QWidget* tab = ActiveInnerTab();
  if (tab == tsMainView) {
    const bool cancelled = dm_.CancelModuleRecord(dm_.cdsQuotations, "Quotations");
    ClearPendingWordDocument();
    return cancelled;
  }
  if (tab == tsPartsInfo || tab == tsLeaseOptions) {
    txtOverrideNetPrice->clear();
    return dm_.CancelModuleRecord(dm_.cdsQuotationDetails, "QuotationDetails");
  }
  return false;
}

// True means that the request was dealt with here, not that a record is gone, since both delete
// methods can stop early.
bool TfrmQuotations::DeleteRecord() {
  QWidget* tab = ActiveInnerTab();
  if (tab == tsMainView) {
    DeleteQuotation();
    return true;
  }
  if (tab == tsPartsInfo) {
    DeleteLine();
    return true;
  }
  if (tab == tsLeaseOptions) Inform(kLeaseDelete);
  return false;
}

// SaveQuotation and SaveLine return nothing, so success is read from the dataset: a row still
// being edited was not saved. This works because ShowRefusal puts a refused row back into editing.
bool TfrmQuotations::SaveRecord() {
  QWidget* tab = ActiveInnerTab();
  if (tab == tsMainView) {
    SaveQuotation();
    return !Editing(dm_.cdsQuotations);
  }
  if (tab == tsPartsInfo) {
    SaveLine();
    return !Editing(dm_.cdsQuotationDetails);
  }
  if (tab == tsLeaseOptions) {
    if (Editing(dm_.cdsQuotationDetails)) dm_.cdsQuotationDetails.Post();
    // Also sends the lines still cached and brings the quotation's totals up to date.
    RenumberQuoteLines();
    return true;
  }
  return false;
}

// ==== Main View ================================================================================

void TfrmQuotations::SaveQuotation() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  // The text of a box that still has the focus may not have reached its field yet, so it is
  // written there before the post.
  for (TDBEdit* box :
       {txtAccountName, txtContactName, txtQuoteRef, txtQuoteTitle, txtQuotationDate}) {
    box->UpdateRecord();
  }
  // Switched on while the Template field may be filled and posted; the guard below switches it off
  // on every way out, also after a refusal.
  quotes.FetchBlobs = true;
  struct BlobsOff {
    TRelayClientDataSet& quotes;
    ~BlobsOff() { quotes.FetchBlobs = false; }
  } blobs_off{quotes};
  if (FWordDocPending) StoreWordDocument();
  if (!dm_.PostModuleRecord(quotes, "Quotations")) {
    ShowRefusal(quotes);
    return;
  }
  // Reached only after a successful post. After a refusal the document stays pending, so the next
  // save stores it again.
  ClearPendingWordDocument();
}

// A post whose send the server refused ends with the row stored in the cache and no word of why
// (the data module's guarded send): the send is tried once more to hear the server's reason,
// which is shown, and the row goes back into editing so that the user can mend it and save
// again. A post the data module's own checks stopped is still being edited and is left alone.
void TfrmQuotations::ShowRefusal(TRelayClientDataSet& dataset) {
  // With no cached change there is nothing the server could have refused.
  if (Editing(dataset) || dataset.ChangeCount() == 0) return;
  try {
    // If this second send goes through, the row is saved and nothing is shown. EAbort is the
    // silent exception, so it ends the method without a message.
    dataset.ApplyUpdates();
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& refusal) {
    Inform(refusal.what());
    try {
      dataset.Edit();
    } catch (const std::exception&) {
    }
  }
}

void TfrmQuotations::DeleteQuotation() {
  // With the focus in the lines grid the user may mean the product rather than the whole
  // quotation, so nothing is deleted.
  if (ActiveControl() == DbGrdQuotePartsList || DbGrdQuotePartsList->hasFocus()) {
    Inform(kProductSelected);
    return;
  }
  try {
    // Read before the deletion, as the account is needed afterwards to list its remaining
    // quotations.
    const std::string account_no = Text(dm_.cdsQuotations, "AccountNo");
    dm_.Deletions().DeleteCurrentQuotation();
    dm_.cdsQuotations.SetFilter(kNotDeleted);
    dm_.cdsQuotations.SetFiltered(true);
    OpenQuotationsShowingHistory(account_no);
  } catch (const std::exception&) {
    // A quotation that could not be removed stays listed; the data module said why.
  }
}

// The quotations of an account on the history tab; with none, an empty line list.
void TfrmQuotations::OpenQuotationsShowingHistory(const std::string& account_no) {
  dm_.Navigation().OpenQuotationsOfAccount(account_no);
  if (dm_.cdsQuotations.IsEmpty()) dm_.Navigation().OpenQuotationDetails(account_no);
  if (!TabsRemoved) BasePgeCtrl->setCurrentWidget(BaseTsSummary);
}

// Has two uses: while a quotation is edited the picked account is written into it, otherwise the
// account's quotations are listed on the history tab. The state is read after the pending document
// was dealt with, because storing that one posts the row and ends the edit, so the pick then
// counts as a search.
void TfrmQuotations::cmdSelectAccountNameClick() {
  SavePendingWordDocument();
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  if (quotes.State() != dsInsert) quotes.SetFiltered(false);
  TfrmQuotesAccountSelection picker(this);
  if (picker.ShowModal() == mrOk) {
    if (Editing(quotes)) {
      quotes.FieldByName("AccountNo").SetAsString(picker.AccountNo);
      quotes.FieldByName("AccountName").SetAsString(picker.AccountName);
    } else {
      OpenQuotationsShowingHistory(picker.AccountNo);
    }
  }
  ReportState(quotes);
}

void TfrmQuotations::cmdQuotationDateClick() {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  // A field can be set only in edit or insert state, so a browsed quotation is opened for editing
  // first.
  if (!Editing(quotes)) quotes.Edit();
  // Saved with the quotation: the user may still change other values.
  quotes.FieldByName("Date").SetAsDateTime(dialog.SelectedDate);
  ReportState(quotes);
}

void TfrmQuotations::cmdLinkToProjectClick() { LinkQuoteToProject(); }

void TfrmQuotations::LinkQuoteToProject() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  const std::string account_no = quotes.Active() ? Text(quotes, "AccountNo") : std::string();
  if (account_no.empty()) {
    Inform("You must select an Account for this Quotation to start the Project linking process");
    return;
  }
  TfrmLinkToProject picker(this);
  picker.GridLayoutName = "QLinkToProject";
  picker.InAccountNo = account_no;
  if (picker.ShowModal() != mrOk) return;
  // Taken before Edit changes it, because it decides at the end whether the link is posted at
  // once.
  const TDataSetState state = quotes.State();
  if (state != dsBrowse && state != dsEdit && state != dsInsert) return;
  if (state == dsBrowse) quotes.Edit();
  quotes.FieldByName("ProjectID").SetAsString(picker.ProjectID);
  quotes.FieldByName("ProjectName").SetAsString(picker.ProjectName);
  // A quotation only browsed keeps the link at once; one being edited saves it with the rest.
  if (state == dsBrowse && !dm_.PostModuleRecord(quotes, "Quotations")) ShowRefusal(quotes);
  ReportState(quotes);
}

// Works like the account picker: a search while browsing, an entry into the quotation while
// editing. The search opens the quotations of the contact's account and then narrows them to the
// contact with a filter.
void TfrmQuotations::cmdSelectContactNameClick() {
  SavePendingWordDocument();
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  // Read after the pending document was stored, which may have ended the edit.
  const bool was_editing = Editing(quotes);
  if (quotes.State() != dsInsert) quotes.SetFiltered(false);
  TfrmQuotesContactSelection picker(this);
  const std::string account_name = Text(quotes, "AccountName");
  if (!account_name.empty()) {
    picker.InAccountName = account_name;
    picker.InAccountNo = Text(quotes, "AccountNo");
  }
  if (!was_editing) {
    if (picker.ShowModal() == mrOk) {
      dm_.Navigation().OpenQuotationsOfAccount(picker.AccountNo);
      if (!quotes.IsEmpty()) {
        quotes.SetFilter(FilterEquals("ContactNo", picker.ContactNo));
        quotes.SetFiltered(true);
      } else {
        dm_.Navigation().OpenQuotationDetails(picker.AccountNo);
      }
      if (!TabsRemoved) BasePgeCtrl->setCurrentWidget(BaseTsSummary);
    }
  } else if (picker.ShowModal() == mrOk) {
    if (quotes.State() == dsBrowse) quotes.Edit();
    // An empty value from the picker leaves the quotation's entry as it is.
    auto put = [&quotes](const char* field, const std::string& value) {
      if (!value.empty()) quotes.FieldByName(field).SetAsString(value);
    };
    put("AccountNo", picker.AccountNo);
    put("AccountName", picker.AccountName);
    put("ContactName", picker.ContactName);
    put("ContactNo", picker.ContactNo);
    if (PgCtrlQuotations->currentWidget() == tsMainView) txtQuoteRef->setFocus();
  }
  ReportState(quotes);
}

// Only the lines have to be opened: the history grid and the detail boxes share one dataset, so
// the detail page already shows the quotation under the cursor.
void TfrmQuotations::DbiMainGridDblClick() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  if (quotes.Filtered()) quotes.SetFiltered(false);
  dm_.Navigation().OpenQuotationDetails(Text(quotes, "QuoteNo"));
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
}

void TfrmQuotations::DbGrdQuotePartsListDblClick() {
  PgCtrlQuotations->setCurrentWidget(tsPartsInfo);
}

// Acts on the grid that has the focus; with the focus elsewhere nothing happens.
void TfrmQuotations::ResetGridHeaders1Click() {
  QWidget* focused = ActiveControl();
  if (focused == DbGrdQuotePartsList) DbGrdQuotePartsList->Columns().RebuildDefault();
  if (focused == DbGrdAllParts) DbGrdAllParts->Columns().RebuildDefault();
}

void TfrmQuotations::CountVisibleLines() {
  int count = 0;
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (lines.Active()) count = lines.RecordCount();
  lblNoOfItems->setText(QString::number(count));
}

// ==== Lines ====================================================================================

bool TfrmQuotations::LineBeingChanged() const { return Editing(dm_.cdsQuotationDetails); }

// Takes the number after the last line's: a last ItemNo of 7 gives 8, an empty list gives 1. This
// relies on the lines being in ItemNo order. The number is provisional, since saving renumbers all
// lines.
void TfrmQuotations::NewLine() {
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  NextItemNo = 1;
  if (lines.Active() && !lines.IsEmpty()) {
    TBookmark kept = lines.GetBookmark();
    lines.Last();
    NextItemNo = lines.FieldByName("ItemNo").AsInteger() + 1;
    lines.GotoBookmark(kept);
  }
  dm_.InsertModuleRecord(lines, "QuotationDetails");
}

// Copies the current product into the line being edited, or into a new one when the lines are
// browsed. A line already open thus has its product replaced. Nothing is posted or priced here;
// that happens in SaveLine.
void TfrmQuotations::cmdAddPartClick() {
  if (LineEntryReadOnly) return;
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  TRelayClientDataSet& products = dm_.cdsProducts;
  if (!products.Active() || products.IsEmpty()) return;
  if (lines.State() == dsBrowse) {
    if (!dm_.InsertModuleRecord(lines, "QuotationDetails")) return;
  }
  if (!LineBeingChanged()) return;
  lines.FieldByName("PartNo").SetAsString(products.FieldByName("PartNo").AsString());
  lines.FieldByName("Description").SetAsString(products.FieldByName("Description").AsString());
  // Null and zero are kept apart: without a price the field is emptied and the user warned, while
  // a price of zero is copied like any other.
  TField& unit_cost = products.FieldByName("UnitCost");
  if (unit_cost.IsNull()) {
    lines.FieldByName("UnitCost").Clear();
    Inform(kNoUnitPrice);
  } else {
    lines.FieldByName("UnitCost").SetAsCurrency(unit_cost.AsCurrency());
  }
}

// An apostrophe as the first character makes a text line: the listed fields are emptied and
// SaveLine later posts it without pricing. Any other first character ends this mode. An empty box
// must leave it alone, because the apostrophe is removed again below and the next key release
// finds the box empty.
void TfrmQuotations::txtPartNoKeyUp() {
  const std::string text = txtPartNo->text().toStdString();
  if (text.empty()) return;
  if (text[0] != '\'') {
    TextLine = false;
    return;
  }
  TextLine = true;
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (lines.State() == dsBrowse) lines.Edit();
  for (const char* field : {"PartNo", "Quantity", "DiscountPercent", "OtherCosts", "NetPrice",
                            "Total", "DiscPrice", "UnitCost", "Description"}) {
    lines.FieldByName(field).Clear();
  }
  // What was typed has gone into the emptied field: the box shows it empty again.
  txtPartNo->setText(QString());
  txtPartNo->setModified(false);
}

// PriceLine and SaveLine work on the fields, not on the boxes, so both call this first. The
// override box is missing here because it is read directly.
void TfrmQuotations::CommitLineBoxes() {
  for (TDBEdit* box : {txtPartNo, txtDescription, static_cast<TDBEdit*>(txtUnitCost),
                       static_cast<TDBEdit*>(txtQty), static_cast<TDBEdit*>(txtPercent),
                       static_cast<TDBEdit*>(txtOtherCosts)}) {
    box->UpdateRecord();
  }
  memLineItemNotes->UpdateRecord();
}

// Returns whether an override was applied; was_number tells a missing one from an unreadable one.
// An empty box gives false with was_number true, unreadable text gives false for both and is
// cleared, and a number sets the discount and the discounted price. The line must be in edit or
// insert state.
bool TfrmQuotations::DeriveDiscountFromOverride(bool& was_number) {
  was_number = true;
  const std::string text = txtOverrideNetPrice->text().toStdString();
  if (text.empty()) return false;
  const std::optional<Currency> override_price = ReadOverride(text);
  if (!override_price) {
    txtOverrideNetPrice->clear();
    was_number = false;
    return false;
  }
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  const double discount =
      DiscountOfOverride(*override_price, lines.FieldByName("UnitCost").AsCurrency(),
                         lines.FieldByName("Quantity").AsFloat());
  lines.FieldByName("DiscountPercent").SetAsFloat(discount);
  lines.FieldByName("DiscPrice").SetAsCurrency(*override_price);
  return true;
}

// Works out the amounts of the line being edited and writes them into its fields without posting,
// so it serves both Enter in a value box and SaveLine. False means that the line is not priced and
// must not be saved.
bool TfrmQuotations::PriceLine() {
  CommitLineBoxes();
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (!LineBeingChanged()) {
    Inform(kPricingFailed);
    return false;
  }
  bool was_number = true;
  std::optional<Currency> override_price;
  std::string part_no, description, notes;
  TField* unit_field = nullptr;
  Variant unit_cost;
  try {
    if (lines.State() == dsInsert) {
      // Must come before the fields are read below, as it writes the DiscountPercent that is then
      // carried over to the new row.
      if (DeriveDiscountFromOverride(was_number)) {
        override_price = ReadOverride(txtOverrideNetPrice->text().toStdString());
      }
      part_no = lines.FieldByName("PartNo").AsString();
      description = lines.FieldByName("Description").AsString();
      // Kept as variants, so an empty field goes back as empty and not as zero.
      unit_cost = lines.FieldByName("UnitCost").Value();
      const Variant quantity = lines.FieldByName("Quantity").Value();
      const Variant discount = lines.FieldByName("DiscountPercent").Value();
      const Variant other_costs = lines.FieldByName("OtherCosts").Value();
      notes = lines.FieldByName("ItemNotes").AsString();
      // A fresh line: a new key and fresh stamps, so it is numbered after the existing ones.
      lines.Cancel();
      if (!dm_.InsertModuleRecord(lines, "QuotationDetails")) return false;
      lines.FieldByName("PartNo").SetAsString(part_no);
      lines.FieldByName("Description").SetAsString(description);
      lines.FieldByName("UnitCost").SetValue(unit_cost);
      lines.FieldByName("Quantity").SetValue(quantity);
      lines.FieldByName("DiscountPercent").SetValue(discount);
      lines.FieldByName("OtherCosts").SetValue(other_costs);
      if (!notes.empty()) lines.FieldByName("ItemNotes").SetAsString(notes);
    } else {
      part_no = lines.FieldByName("PartNo").AsString();
      description = lines.FieldByName("Description").AsString();
      unit_cost = lines.FieldByName("UnitCost").Value();
      if (DeriveDiscountFromOverride(was_number)) {
        override_price = ReadOverride(txtOverrideNetPrice->text().toStdString());
      }
    }
  } catch (const std::exception&) {
    Inform(kPricingFailed);
    return false;
  }
  unit_field = &lines.FieldByName("UnitCost");
  // An empty cost reads as zero as well. The user is warned, but the pricing goes on.
  if (unit_field->AsCurrency() == Currency()) Inform(kNoUnitPrice);
  TLinePrice price;
  try {
    TLinePriceInput input;
    input.unit_cost = unit_field->AsCurrency();
    input.quantity = lines.FieldByName("Quantity").AsFloat();
    input.discount_percent = lines.FieldByName("DiscountPercent").AsFloat();
    input.other_costs = lines.FieldByName("OtherCosts").AsCurrency();
    input.override_price = override_price;
    // Read anew for each pricing, so a changed setting counts from the next one.
    input.whole_numbers = TdmDbiSoloDorvik::ReadUseWholeNumbers();
    // The qualifier is needed: within this class a bare PriceLine would mean this method.
    price = dorvik::PriceLine(input);
    // An empty quantity also reads as 0 and becomes 1 at this point; the quantity the calculation
    // returns is written further down.
    if (input.quantity == 0) lines.FieldByName("Quantity").SetAsFloat(1);
    lines.FieldByName("NetPrice").SetAsCurrency(price.net_price);
    lines.FieldByName("DiscPrice").SetAsCurrency(price.disc_price);
    lines.FieldByName("OtherCosts").SetAsCurrency(price.other_costs);
    lines.FieldByName("Total").SetAsCurrency(price.total);
  } catch (const std::exception&) {
    Inform(kPricingFailed);
    return false;
  }
  // The amounts are already in place, so an error in this step is passed over and the line still
  // counts as priced.
  try {
    lines.FieldByName("PartNo").SetAsString(part_no);
    lines.FieldByName("Description").SetAsString(description);
    lines.FieldByName("UnitCost").SetValue(unit_cost);
    // Provisional; SaveLine has the lines renumbered after the post.
    lines.FieldByName("ItemNo").SetAsInteger(NextItemNo);
    lines.FieldByName("Quantity").SetAsFloat(price.quantity);
    lines.FieldByName("DiscountPercent").SetAsFloat(price.discount_percent);
  } catch (const std::exception&) {
  }
  return true;
}

// Enter in the override box shows the resulting discount at once, leaving the full pricing to
// SaveLine. The line is opened for editing first, because its fields are written. An unreadable
// entry cancels the line's edit as a whole, not just the override.
void TfrmQuotations::txtOverrideNetPriceKeyPress() {
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (!lines.Active()) return;
  if (!LineBeingChanged()) lines.Edit();
  bool was_number = true;
  DeriveDiscountFromOverride(was_number);
  if (!was_number) dm_.CancelModuleRecord(lines, "QuotationDetails");
}

void TfrmQuotations::SaveLine() {
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  CommitLineBoxes();
  // A text line goes straight to the post. Any other line is priced by PriceLine, unless its unit
  // cost is too low to take a discount from.
  if (!TextLine) {
    const std::optional<Currency> override_price =
        ReadOverride(txtOverrideNetPrice->text().toStdString());
    if (override_price && lines.Active() &&
        lines.FieldByName("UnitCost").AsCurrency() < kLowestPricedUnitCost) {
      // The override then serves as the unit cost itself: with an override of 80 and other costs
      // of 5, the unit, discounted and net price become 80 and the total 85.
      if (LineBeingChanged()) {
        lines.FieldByName("UnitCost").SetAsCurrency(*override_price);
        lines.FieldByName("DiscPrice").SetAsCurrency(*override_price);
        lines.FieldByName("NetPrice").SetAsCurrency(*override_price);
        lines.FieldByName("Total").SetAsCurrency(lines.FieldByName("OtherCosts").AsCurrency() +
                                                 *override_price);
      }
    } else if (!PriceLine()) {
      return;
    }
  }
  // Renumbering walks the lines, so the place is kept to return to. An edited line is marked
  // before the post, a new one only once it is stored.
  std::optional<TBookmark> kept;
  if (lines.State() == dsEdit) kept = lines.GetBookmark();
  if (!dm_.PostModuleRecord(lines, "QuotationDetails")) {
    ShowRefusal(lines);
    return;
  }
  if (!kept) kept = lines.GetBookmark();
  // Cleared only now, so that after a failed pricing or a refused post a valid override is still
  // there for the next try.
  txtOverrideNetPrice->clear();
  RenumberQuoteLines();
  try {
    lines.GotoBookmark(*kept);
  } catch (const std::exception&) {
  }
}

// With the focus in the price list the user may mean a product, which this window does not delete.
// After a line is removed the others are numbered anew and the totals follow.
void TfrmQuotations::DeleteLine() {
  if (ActiveControl() == DbGrdAllParts || DbGrdAllParts->hasFocus()) {
    Inform(kNoDeleteProducts);
    return;
  }
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (!lines.Active() || lines.IsEmpty()) return;
  dm_.Deletions().DeleteCurrentQuotationLine();
  RenumberQuoteLines();
}

void TfrmQuotations::RenumberQuoteLines() {
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (!lines.Active()) return;
  TCursorGuard hourglass(TCursor::crHourGlass);
  // The data module's after-post step (totals and a send per line) waits until every line is
  // numbered: one send for them all, then the totals once.
  TDataSet::TDataSetNotifyEvent after_post = lines.AfterPost;
  lines.AfterPost = nullptr;
  lines.DisableControls();
  // Brings back the handler and the controls on every way out. The handler is held as a copy,
  // because the dataset's own has just been emptied.
  struct Restore {
    TRelayClientDataSet& lines;
    TDataSet::TDataSetNotifyEvent after_post;
    ~Restore() {
      lines.AfterPost = after_post;
      lines.EnableControls();
    }
  } restore{lines, after_post};
  try {
    NumberLinesByKey(lines);
    // The lines go to the server before the totals are updated and sent. An error at any point
    // skips the steps after it, and ChangeCount avoids an empty send.
    if (lines.ChangeCount() > 0) lines.ApplyUpdates();
    UpdateQuotationTotals(dm_);
    if (dm_.cdsQuotations.ChangeCount() > 0) dm_.cdsQuotations.ApplyUpdates();
  } catch (const std::exception& error) {
    // The lines keep their cached numbers and go with the next send.
    Inform(error.what());
  }
}

void TfrmQuotations::DbGrdPartForQuoteDblClick() {
  CaptureQuotedProduct(dm_, *DbGrdPartForQuote, this);
}

// ==== Price list ===============================================================================

void TfrmQuotations::SearchPriceList(const char* field, const std::string& text) {
  try {
    // The search works on the rows of the shared price list; an error in it is passed over without
    // a message.
    FindProduct(dm_.cdsProducts, field, text);
  } catch (const std::exception&) {
  }
}

void TfrmQuotations::cmdSearchByDescClick() {
  SearchPriceList("Description", txtDescSearch->text().toStdString());
}

void TfrmQuotations::cmdSearchByPartNoClick() {
  SearchPriceList("PartNo", txtPartNoSearch->text().toStdString());
}

void TfrmQuotations::dbLckGroupsClick() {
  const std::string group = dbLckGroups->Text();
  if (group.empty()) {
    Inform(kNoGroup);
    return;
  }
  TRelayClientDataSet& products = dm_.cdsProducts;
  try {
    // SetFilter replaces the whole text, so the test for deleted rows has to be added again:
    // Printers gives GroupRef = 'Printers' AND RecordState <> 'Deleted Record'.
    products.SetFilter(FilterEquals("GroupRef", group) + " AND " + kNotDeleted);
    products.SetFiltered(true);
  } catch (const std::exception&) {
    Inform(kGroupFilterFailed);
    try {
      products.SetFiltered(false);
    } catch (const std::exception&) {
    }
  }
}

void TfrmQuotations::cmdViewAllPartsClick() {
  // The filter is replaced rather than switched off, which keeps deleted products hidden.
  dm_.cdsProducts.SetFilter(kNotDeleted);
  dm_.cdsProducts.SetFiltered(true);
}

void TfrmQuotations::DbGrdAllPartsTitleClick(TColumn& column) {
  // One flag serves all columns, so each click turns the direction round, also when it lands on
  // another column.
  PriceListSortDescending = !PriceListSortDescending;
  SortGridColumn(*DbGrdAllParts, column, PriceListSortDescending);
}

// ==== The line notes of the quotation report ===================================================

void TfrmQuotations::BuildLineItemsTable() {
  try {
    marl::TMarlTable& table = tblLineItems;
    // The table of an earlier run is dropped, so that its notes cannot turn up in this quotation.
    if (table.Active()) {
      table.Close();
      table.DeleteTable();
    }
    table.FieldDefs().Clear();
    table.FieldDefs().Add("ItemNo", ftInteger);
    table.FieldDefs().Add("ItemNotes", ftMemo);
    table.SetExclusive(true);
    table.CreateTable();
    table.Open();
    table.EmptyTable();
    TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
    for (lines.First(); !lines.Eof(); lines.Next()) {
      const std::string notes = lines.FieldByName("ItemNotes").AsString();
      // Lines without notes get no row, so the notes table can be shorter than the quotation.
      if (notes.empty()) continue;
      table.Append();
      table.FieldByName("ItemNo").SetAsInteger(lines.FieldByName("ItemNo").AsInteger());
      table.FieldByName("ItemNotes").SetAsString(notes);
      table.Post();
    }
  } catch (const std::exception&) {
    // The report's notes section then prints what the table holds.
  }
}

// ==== The printed quotation ===================================================================

void TfrmQuotations::SetUpQuotesReport() {
  TReportPipeline& quotations = QuotesReport.AddPipeline("Quotations", &dsQuotations);
  // The dataset may hold all quotations of an account, but just the current one is to be printed.
  quotations.CurrentRecordOnly = true;
  // LoadQuoteReportTemplate finds this pipeline by its name, so the two texts must stay equal.
  TReportPipeline& details = QuotesReport.AddPipeline("QuoteDetails", &dsQuotationDetails);
  details.Master = &quotations;
  details.MasterFieldLinks = {{"QuoteNo", "QuoteNo"}};
  QuotesReport.AddPipeline("InMemLineItems", &tblLineItems);
  QuotesReport.Body().Pipeline = "Quotations";
  QuotesReport.SetFormatSettings(DefaultFormatSettings());
  QuotesReport.OnPreviewFormCreate = [this](TReportPreview& preview) {
    QuotesReportPreviewFormCreate(preview);
  };
  OpenTemplate1.Name = "OpenTemplate1";
  OpenTemplate1.Filter = "Quotation Templates|*.rtm";
}

// Gives the file last chosen in SelectQuoteReportTemplate, or the default one in the templates
// folder when none was stored.
std::string TfrmQuotations::QuoteReportTemplateFile() {
  TRegIniFile settings;
  return settings.ReadString("RunningOptions", "TemplateFile",
                             GetQuoteTemplatesFolder() + kDefaultQuoteTemplate);
}

// Runs before every print and designer start, so a newly chosen template counts without reopening
// the window. False means that the file is missing; a file that exists but does not load still
// gives true.
bool TfrmQuotations::LoadQuoteReportTemplate() {
  const std::string file = QuoteReportTemplateFile();
  if (!FileExists(file)) {
    Inform(kNoQuoteTemplate);
    return false;
  }
  QuotesReport.TemplateFileName = file;
  // A template that does not load reaches the report's error sink; the layout it replaces
  // then prints, as the report engine does.
  QuotesReport.LoadTemplate();
  // The designer shows the lines' fields under the captions the lease options give them.
  if (LeaseOptions != nullptr) {
    if (TReportPipeline* details = QuotesReport.FindPipeline("QuoteDetails")) {
      for (const auto& [field, look] : LeaseOptions->ReportLineFields) {
        details->SetFieldAlias(field, look.alias);
      }
    }
  }
  return true;
}

void TfrmQuotations::QuotesReportPreviewFormCreate(TReportPreview& preview) {
  preview.SetWindowState(wsMaximized);
  preview.SetZoomPercent(100);
}

void TfrmQuotations::PrintQuotation(TReportDevice device) {
  // Must come before the print, as the InMemLineItems pipeline takes the notes from this table.
  BuildLineItemsTable();
  if (!LoadQuoteReportTemplate()) return;
  QuotesReport.DeviceType = device;
  QuotesReport.Print();
}

void TfrmQuotations::PrintPreview() { PrintQuotation(TReportDevice::kScreen); }

void TfrmQuotations::PrintReport() { PrintQuotation(TReportDevice::kPrinter); }

void TfrmQuotations::cmdDesignQuoteClick() {
  SavePendingWordDocument();
  BuildLineItemsTable();
  if (!LoadQuoteReportTemplate()) return;
  TReportDesignerOptions options;
  options.caption = "ReportBuilder";
  options.settings_file = GetRBuilderIniPath();
  // Frees the old designer before the new one is made on the same QuotesReport; the assignment
  // alone would build the new one while the old still exists. The designer is shown without
  // waiting, so a member has to keep it alive.
  QuoteDesigner.reset();
  QuoteDesigner = std::make_unique<TReportDesigner>(QuotesReport, options, this);
  QuoteDesigner->Show();
}

// Stores just the name; the file is loaded at the next print or design. A cancelled dialog changes
// nothing.
void TfrmQuotations::SelectQuoteReportTemplate() {
  OpenTemplate1.InitialDir = GetQuoteTemplatesFolder();
  if (!OpenTemplate1.Execute()) return;
  TRegIniFile settings;
  settings.WriteString("RunningOptions", "TemplateFile", OpenTemplate1.FileName);
}

void TfrmQuotations::cmdSelectTemplateClick() {
  SavePendingWordDocument();
  SelectQuoteReportTemplate();
}

// ==== The Word documents =======================================================================

void TfrmQuotations::ClearPendingWordDocument() {
  // The flag says that the working file waits to be stored, the number says for which quotation.
  // FetchStoredWordDocument and CreateWordQuotation set both together, so they are also cleared
  // together.
  FWordDocPending = false;
  FWordDocQuoteNo.clear();
  cmdRefresh->setEnabled(false);
}

// One fixed name serves all quotations, so a single document can be pending at a time.
std::string TfrmQuotations::WorkingDocumentPath() {
  return GetTempHolderFolder() + kWorkingDocument;
}

// This and the two methods below give the template set in the configuration, or a default file in
// the matching folder. Whether the file exists is not checked here.
std::string TfrmQuotations::GetMainQuoteTemplate() {
  return TRegIniFile().ReadString("QuotationsScreen", "MainQuoteDoc",
                                  GetQuotationTemplatesFolder() + "MainQuote.doc");
}

std::string TfrmQuotations::GetProductTableTemplate() {
  return TRegIniFile().ReadString("QuotationsScreen", "QuoteDetailDoc",
                                  GetQuotationProductsFolder() + "QuoteDetails.doc");
}

std::string TfrmQuotations::GetEndingNotesTemplate() {
  return TRegIniFile().ReadString("QuotationsScreen", "EndingNotesDoc",
                                  GetEndingNotesFolder() + "Example Ending Notes 1.docx");
}

bool TfrmQuotations::HasQuoteNo() {
  if (!Text(dm_.cdsQuotations, "QuoteNo").empty()) return true;
  Inform(kNoQuotation);
  return false;
}

// A closed or empty list gives an empty key and counts as having no lines; then no detail file is
// written.
bool TfrmQuotations::HasQuoteLines() {
  return !Text(dm_.cdsQuotationDetails, "QuoteDetailID").empty();
}

// Copies the document stored with the quotation into the working file and marks it as pending.
// False covers both a quotation without a document and a failed read, which the user is told
// about; cmdSendToWordClick then builds a new document.
bool TfrmQuotations::FetchStoredWordDocument(const std::string& quote_no) {
  TRelayClientDataSet& live = dm_.cdsLiveQuery;
  // A shared dataset that WriteQuoteMergeFile reopens with another query, so the bytes are taken
  // out of it here at once.
  live.Close();
  live.FetchBlobs = true;
  struct BlobsOff {
    TRelayClientDataSet& live;
    ~BlobsOff() { live.FetchBlobs = false; }
  } blobs_off{live};
  try {
    live.SetSQL("Select Template From Quotations Where QuoteNo = " + QuotedStr(quote_no));
    live.Open();
    if (live.IsEmpty() || live.FieldByName("Template").IsNull()) return false;
    const std::string bytes = live.FieldByName("Template").AsString();
    if (bytes.empty()) return false;
    WriteFileReplacing(WorkingDocumentPath(), bytes);
  } catch (const std::exception&) {
    Inform(kFetchFailed);
    return false;
  }
  // Set only after the file was written, so a failed read or write leaves the pending state as it
  // was.
  FWordDocPending = true;
  FWordDocQuoteNo = quote_no;
  cmdRefresh->setEnabled(true);
  return true;
}

// Puts the bytes of the working file into the Template field without posting. The row must be in
// editing and carry the number the file was made for: with a document made for Q10 and Q11 on
// screen nothing is stored, so it cannot land in the wrong quotation.
void TfrmQuotations::StoreWordDocument() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  if (!Editing(quotes) || FWordDocQuoteNo.empty() || Text(quotes, "QuoteNo") != FWordDocQuoteNo)
    return;
  const std::string path = WorkingDocumentPath();
  if (!FileExists(path)) return;
  quotes.FieldByName("Template").SetAsString(ReadFileBytes(path));
}

// Called before actions that may leave the quotation, such as closing, a new record, the pickers
// or another send. For a quotation that is not being edited it does nothing and keeps the document
// pending, so a caller that needs a clean start must clear it itself.
void TfrmQuotations::SavePendingWordDocument() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  if (!FWordDocPending || !Editing(quotes)) return;
  StoreWordDocumentAndPost();
  ClearPendingWordDocument();
}

void TfrmQuotations::StoreWordDocumentAndPost() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  quotes.FetchBlobs = true;
  // Exceptions end here, so the line that switches FetchBlobs off again is always reached.
  try {
    StoreWordDocument();
    dm_.PostModuleRecord(quotes, "Quotations");
  } catch (const std::exception&) {
  }
  quotes.FetchBlobs = false;
}

bool TfrmQuotations::ReadQuotesFormatWordTable() {
  return TRegIniFile().ReadBool("RunningOptions", "QuotesFormatWordTable", false);
}

// Builds a document straight from the current records, without merge files: header, totals and
// lines are gathered as text and combined with QuoteSummary.rtf. It writes a file of its own, so
// the working document and its pending state are not touched.
void TfrmQuotations::BuildWordQuotation() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (!lines.Active() || lines.IsEmpty()) return;
  TCursorGuard hourglass(TCursor::crHourGlass);
  const bool whole = GetUseWholeNumbers();
  // A null amount is shown as nothing rather than as zero.
  auto amount = [whole](TDataSet& dataset, const char* field) {
    const TField& value = dataset.FieldByName(field);
    return value.IsNull() ? std::string() : FormatAmount(value.AsCurrency(), whole);
  };
  TDirectQuote quote;
  quote.title = Text(quotes, "QuoteTitle");
  quote.date = Text(quotes, "Date");
  quote.reference = Text(quotes, "Reference");
  quote.account_name = Text(quotes, "AccountName");
  quote.contact_name = Text(quotes, "ContactName");
  quote.total_net_price = amount(quotes, "TotalNetPrice");
  quote.total_disc_price = amount(quotes, "TotalDiscPrice");
  quote.total_other_costs = amount(quotes, "TotalOtherCosts");
  quote.grand_total = amount(quotes, "GrandTotal");
  quote.grid_table_format = ReadQuotesFormatWordTable();
  const TBookmark at = lines.GetBookmark();
  // The loop walks the same dataset the grids show, so they are kept from following it.
  // DisableControls needs its EnableControls on every way out, hence the catch that passes the
  // error on.
  lines.DisableControls();
  try {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      TDirectQuoteLine line;
      line.item_no = lines.FieldByName("ItemNo").AsInteger();
      line.part_no = lines.FieldByName("PartNo").AsString();
      line.description = lines.FieldByName("Description").AsString();
      line.quantity = lines.FieldByName("Quantity").AsString();
      line.unit_cost = amount(lines, "UnitCost");
      line.disc_price = amount(lines, "DiscPrice");
      line.net_price = amount(lines, "NetPrice");
      line.other_costs = amount(lines, "OtherCosts");
      line.notes = lines.FieldByName("ItemNotes").AsString();
      quote.lines.push_back(line);
    }
    lines.GotoBookmark(at);
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
  const std::string path = GetTempDocsFolder() + "Quotation.docx";
  BuildDirectQuotation(quote, GetLettersFolder() + "QuoteSummary.rtf").SaveToFile(path);
  OpenWrittenDocument(path);
}

void TfrmQuotations::cmdConfigWordTemplatesClick() {
  SavePendingWordDocument();
  TfrmQuoteConfigScreen dialog(this);
  dialog.ShowModal();
}

void TfrmQuotations::cmdSendToWordClick() {
  // Showing the wait window processes queued events, so a second click could start this method
  // again while it runs. The flag stops that, and Done resets it and the button on every return.
  if (FSendingToWord) return;
  FSendingToWord = true;
  cmdSendToWord->setEnabled(false);
  struct Done {
    TfrmQuotations& window;
    ~Done() {
      window.FSendingToWord = false;
      window.cmdSendToWord->setEnabled(true);
    }
  } done{*this};
  SavePendingWordDocument();
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  // The merge file is read from the database, not from the screen, so changes still open have to
  // be posted first. A refused post ends the run.
  if (Editing(quotes)) {
    for (TDBEdit* box :
         {txtAccountName, txtContactName, txtQuoteRef, txtQuoteTitle, txtQuotationDate}) {
      box->UpdateRecord();
    }
    if (!dm_.PostModuleRecord(quotes, "Quotations")) {
      ShowRefusal(quotes);
      return;
    }
  }
  // A stored document is updated so that its notes can be kept; otherwise a new one is made from
  // the templates.
  if (FetchStoredWordDocument(Text(quotes, "QuoteNo"))) {
    UpdateWordQuotation();
  } else {
    CreateWordQuotation();
  }
}

// Gives one CSV row of 30 values: 11 of the account, 4 of the contact, 6 of the quotation, 8
// amounts and EnteredBy. They carry no names, so their order must match the columns of
// kQuoteMergeHeader. WriteQuoteMergeFile must have opened the query and found the account and
// contact before.
std::string TfrmQuotations::BuildQuoteMergeRow() {
  TRelayClientDataSet& live = dm_.cdsLiveQuery;
  TRelayClientDataSet& account = dm_.cdsAccounts;
  std::vector<std::string> values;
  for (const char* field : {"AccountName", "Address1", "Address2", "Address3", "City", "County",
                            "Postcode", "Country", "Region", "Fax", "Switchboard"}) {
    values.push_back(Text(account, field));
  }
  // The contact columns are empty unless the quotation's contact was found.
  const std::string contact_no = Text(dm_.cdsQuotations, "ContactNo");
  const bool contact = !contact_no.empty() && Text(dm_.cdsContacts, "ContactNo") == contact_no;
  for (const char* field : {"Salutation", "FirstName", "Surname", "JobTitle"}) {
    values.push_back(contact ? Text(dm_.cdsContacts, field) : std::string());
  }
  for (const char* field :
       {"QuoteNo", "QuoteTitle", "Reference", "Date", "Currency", "ItemCount"}) {
    values.push_back(live.FieldByName(field).AsString());
  }
  const bool whole = GetUseWholeNumbers();
  for (const char* field :
       {"TotalNetPrice", "TotalDiscPrice", "TotalOtherCosts", "TotalUnitCost", "TotalLeaseOption1",
        "TotalLeaseOption2", "TotalLeaseOption3", "GrandTotal"}) {
    const TField& amount = live.FieldByName(field);
    values.push_back(amount.IsNull() ? std::string() : FormatAmount(amount.AsCurrency(), whole));
  }
  values.push_back(live.FieldByName("EnteredBy").AsString());
  return QuoteCsvLine(values);
}

// Writes the header and the row of the current quotation, read anew from the database. On failure
// the user has been told and the caller only needs to stop.
bool TfrmQuotations::WriteQuoteMergeFile(const std::string& file_name) {
  try {
    std::string account_no, contact_no;
    {
      TCursorGuard wait(TCursor::crSQLWait);
      TRelayClientDataSet& quotes = dm_.cdsQuotations;
      account_no = Text(quotes, "AccountNo");
      contact_no = Text(quotes, "ContactNo");
      TRelayClientDataSet& live = dm_.cdsLiveQuery;
      live.Close();
      live.SetSQL(
          "Select Q.QuoteNo,Q.QuoteTitle,Q.Reference,Q.Date,Q.Currency,Q.ItemCount,"
          "Q.TotalNetPrice,Q.TotalDiscPrice,Q.TotalOtherCosts,Q.TotalUnitCost,Q.TotalLeaseOption1,"
          "Q.TotalLeaseOption2,Q.TotalLeaseOption3,Q.GrandTotal,Q.EnteredBy "
          "from Quotations Q Where Q.QuoteNo = " +
          QuotedStr(Text(quotes, "QuoteNo")));
      live.Open();
      // Moves the shared account dataset to the quotation's account, where BuildQuoteMergeRow
      // reads the address. It is not moved back afterwards.
      dm_.Navigation().GotoAccount(account_no);
      if (!contact_no.empty()) {
        dm_.Navigation().OpenContactsOfAccount(account_no);
        // The result is not needed, because BuildQuoteMergeRow compares the contact number itself.
        dm_.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
      }
    }
    std::string text = std::string(kQuoteMergeHeader) + "\r\n";
    TRelayClientDataSet& live = dm_.cdsLiveQuery;
    for (live.First(); !live.Eof(); live.Next()) text += BuildQuoteMergeRow() + "\r\n";
    WriteFileReplacing(GetTempDocsFolder() + file_name, text);
    return true;
  } catch (const std::exception&) {
    ShowMessage(kMergeFileFailed);
    return false;
  }
}

void TfrmQuotations::WriteQuoteLinesFile(const std::string& file_name,
                                         const std::string& currency) {
  try {
    TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
    const TBookmark at = lines.GetBookmark();
    lines.DisableControls();
    std::string text;
    // The inner try switches the controls on again and passes the error on; the outer one tells
    // the user.
    try {
      text = QuoteLinesFileText(lines, currency, GetUseWholeNumbers());
    } catch (...) {
      lines.EnableControls();
      throw;
    }
    lines.GotoBookmark(at);
    lines.EnableControls();
    WriteFileReplacing(GetTempDocsFolder() + file_name, text);
  } catch (const std::exception&) {
    ShowMessage("Unable to create the " + file_name + " Export file.");
  }
}

namespace {

// Makes the document of the current quotation; a failure that the user can mend (a template
// missing, no office suite for a .doc) is told and gives nothing.
std::optional<TQuoteDocument> BuildOrTell(const TQuoteDocumentSources& sources) {
  try {
    return BuildQuoteDocument(sources);
  } catch (const EQuoteDocumentError& e) {
    Inform(e.what());
  } catch (const EOfficeMissing& e) {
    Inform(e.what());
  } catch (const std::exception&) {
    // Anything unexpected is told and then thrown on, so it ends the caller as well; the two known
    // kinds above give an empty result instead.
    ShowMessage(kWordExportFailed);
    throw;
  }
  return std::nullopt;
}

}  // namespace

// Builds a first document from the main template, the product table and the ending notes, fed by
// two CSV files, and saves it as the working file. It then becomes the pending document of this
// quotation and is opened for the user. A missing quotation or template, or a failed merge file,
// ends the method with a message.
void TfrmQuotations::CreateWordQuotation() {
  if (!HasQuoteNo()) return;
  TLoadingWordShown waiting(this);
  const std::string main_template = GetMainQuoteTemplate();
  if (!FileExists(main_template)) {
    Inform(kNoMainTemplate);
    return;
  }
  if (!WriteQuoteMergeFile("Quote.csv")) return;
  TQuoteDocumentSources sources;
  sources.main_template = main_template;
  sources.product_template = GetProductTableTemplate();
  sources.ending_notes = GetEndingNotesTemplate();
  sources.quote_csv = GetTempDocsFolder() + "Quote.csv";
  sources.detail_csv = GetTempDocsFolder() + "QuoteDetail.csv";
  sources.has_lines = HasQuoteLines();
  if (sources.has_lines)
    WriteQuoteLinesFile("QuoteDetail.csv", Text(dm_.cdsQuotations, "Currency"));
  std::optional<TQuoteDocument> built = BuildOrTell(sources);
  if (!built) return;
  const std::string path = WorkingDocumentPath();
  built->document.SaveToFile(path);
  FWordDocPending = true;
  FWordDocQuoteNo = Text(dm_.cdsQuotations, "QuoteNo");
  cmdRefresh->setEnabled(true);
  OpenWrittenDocument(path);
  // A pending document is stored only while the quotation is being edited, so the edit is started
  // here; without it a later save or close would leave the document out.
  if (!Editing(dm_.cdsQuotations)) dm_.cdsQuotations.Edit();
}

// Builds the document again around the stored one, which FetchStoredWordDocument has just put into
// the working file and marked as pending. No ending notes template is named, as the notes are to
// come from the stored document.
void TfrmQuotations::UpdateWordQuotation() {
  if (!HasQuoteNo()) return;
  TLoadingWordShown waiting(this);
  const std::string path = WorkingDocumentPath();
  const std::string main_template = GetMainQuoteTemplate();
  if (!FileExists(path) || !FileExists(main_template)) {
    Inform(kNoMainTemplate);
    return;
  }
  if (!WriteQuoteMergeFile("Quote.csv")) return;
  // Read into memory first, because the same file may be overwritten below.
  const std::string stored_bytes = ReadFileBytes(path);
  std::optional<TDocxDocument> stored;
  // Stored bytes that are not a docx cannot be read this way; a blank document then takes their
  // place. Both objects have to outlive the build, as the sources hold a pointer to one of them.
  if (TDocxDocument::IsDocx(stored_bytes)) stored = TDocxDocument::FromBytes(stored_bytes);
  const TDocxDocument empty = TDocxDocument::CreateBlank();
  TQuoteDocumentSources sources;
  sources.main_template = main_template;
  sources.product_template = GetProductTableTemplate();
  sources.quote_csv = GetTempDocsFolder() + "Quote.csv";
  sources.detail_csv = GetTempDocsFolder() + "QuoteDetail.csv";
  sources.has_lines = HasQuoteLines();
  sources.stored = stored ? &*stored : &empty;
  if (sources.has_lines)
    WriteQuoteLinesFile("QuoteDetail.csv", Text(dm_.cdsQuotations, "Currency"));
  std::optional<TQuoteDocument> built = BuildOrTell(sources);
  if (!built) return;
  if (built->notes_kept) {
    built->document.SaveToFile(path);
    OpenWrittenDocument(path);
  } else {
    // The stored document has no notes bookmark: both are shown, and the working file keeps
    // the stored one (which the next save stores again, unchanged).
    const std::string separate = GetTempHolderFolder() + kSeparateDocument;
    built->document.SaveToFile(separate);
    // The stored document is opened second, and only if the new one could be opened.
    if (OpenWrittenDocument(separate)) OpenWrittenDocument(path);
  }
  if (!Editing(dm_.cdsQuotations)) dm_.cdsQuotations.Edit();
}

// ==== Keys =====================================================================================

bool TfrmQuotations::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  bool handled = false;
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
    return TfrmSubForm::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  RunGuarded([&] {
    // Handled on release, because at the press the typed character is not in the box yet. All
    // other branches act on the press.
    if (watched == txtPartNo && type == QEvent::KeyRelease) {
      txtPartNoKeyUp();
    } else if (type != QEvent::KeyPress) {
      return;
    } else if (watched == txtOverrideNetPrice) {
      if (IsEnter(key)) {
        // Set before the work starts, so that Enter counts as used up and does not go on to the
        // box.
        handled = true;
        txtOverrideNetPriceKeyPress();
      } else if (!key->text().isEmpty() && dm_.cdsQuotationDetails.Active() &&
                 dm_.cdsQuotationDetails.State() == dsBrowse && !LineEntryReadOnly) {
        // This box is bound to no field and cannot start the edit itself. Keys without text, such
        // as the arrows, do not count, and the key stays unhandled so that its character still
        // arrives.
        dm_.cdsQuotationDetails.Edit();
      }
    } else if (IsEnter(key)) {
      // Enter in a value box prices the line at once without saving it, so the user sees the new
      // totals first.
      if (watched == txtQty || watched == txtPercent || watched == txtOtherCosts) {
        handled = true;
        PriceLine();
      } else if (watched == txtDescSearch) {
        handled = true;
        cmdSearchByDescClick();
      } else if (watched == txtPartNoSearch) {
        handled = true;
        cmdSearchByPartNoClick();
      }
    }
  });
  return handled || TfrmSubForm::eventFilter(watched, event);
}

}  // namespace dorvik
