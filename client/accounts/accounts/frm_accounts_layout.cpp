// The account window's controls: the search panel, the seven tabs of the detail page, the Note
// Pad page and the summary grid's popup menu, with the field each control shows.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/accounts/shared/cde_record_lists.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/application.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// The same vertical gap is used in the tabs' grids and in the stacked check boxes beside them, so
// the pages keep one row rhythm. The item totals box is the exception and sets a gap of 1 for
// itself.
constexpr int kRowSpacing = 3;

// The captions users choose a search field by; FieldDefs gives each one's field name.
constexpr std::array<const char*, 19> kSearchCaptions = {"Dorvik Name",
                                                         "Account Name",
                                                         "Address 1",
                                                         "Address 2",
                                                         "Address 3",
                                                         "City",
                                                         "Country",
                                                         "County",
                                                         "Fax",
                                                         "Global Dorvik Name",
                                                         "Internal Sales Contact Name",
                                                         "Market",
                                                         "Master Account Name",
                                                         "Postcode / Zip",
                                                         "Region",
                                                         "Status",
                                                         "Switchboard",
                                                         "Technical Support Contact Name",
                                                         "Website Address"};

// Passing the page to the constructor installs the grid as that page's layout. A Qt widget holds
// one layout at a time, so call this once for a page, and add further rows to the returned grid
// instead of calling it again. The page owns the grid, so callers don't delete it.
QGridLayout* CompactGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(kRowSpacing);
  return grid;
}

// A small image button beside a field.
QToolButton* SideButton(QWidget* parent, const char* name, const char* icon, const char* hint) {
  auto* button = NewControl<QToolButton>(parent, name);
  button->setIcon(ThemeIcon(icon));
  button->setToolTip(QString::fromUtf8(hint));
  // Auto-raise draws the button's frame only while the mouse is over it, which keeps the button
  // light next to its field.
  button->setAutoRaise(true);
  return button;
}

// A label of the window (kept in `labels` for the in-active colouring) before its control.
QLabel* AccountLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy,
                     std::vector<QLabel*>& labels) {
  // The caption is decoded as UTF-8, so a caption with accented letters has to be saved in that
  // encoding. The same holds for the tool tips, tab titles and menu texts built from plain strings
  // here.
  auto* label = NewControl<QLabel>(parent, name, QString::fromUtf8(caption));
  if (buddy != nullptr) label->setBuddy(buddy);
  // The vector keeps a plain pointer and doesn't own the label. A label made without this function
  // must be added to the vector by hand, as SetupSearchPanel does, or it is left out of what is
  // done to the whole set.
  labels.push_back(label);
  return label;
}

}  // namespace

// Builds the search row as children of pnlSubForm and then lays them out from left to right. The
// captions must be in the combo box before its list is measured, because the width of the
// drop-down is taken from the items it holds at that moment.
void TfrmAccounts::SetupSearchPanel() {
  lblSearchFor =
      NewControl<QLabel>(pnlSubForm, "lblSearchFor", QStringLiteral("Search For Account Name"));
  txtSearch = NewControl<QLineEdit>(pnlSubForm, "txtSearch");
  txtSearch->setClearButtonEnabled(false);
  txtSearch->setMinimumWidth(100);
  lblSearchFor->setBuddy(txtSearch);
  cmdFind = NewControl<TButton>(pnlSubForm, "cmdFind", "Find");
  cmdFind->SetHint("Find|Find the accounts that match the search text");
  lblSearchField = NewControl<QLabel>(pnlSubForm, "lblSearchField", QStringLiteral("Search Field"));
  cboSearchField = NewControl<QComboBox>(pnlSubForm, "cboSearchField");
  cboSearchField->setEditable(false);
  cboSearchField->setInsertPolicy(QComboBox::InsertAlphabetically);
  QStringList captions;
  for (const char* caption : kSearchCaptions) captions << QString::fromUtf8(caption);
  // Sorting breaks any link between a position in kSearchCaptions and a position in the box:
  // "Dorvik Name" is entry 0 of the array but lands at index 7 of the sorted list, after "County".
  // Code that reads the choice must therefore go by the caption text and not by the index.
  captions.sort(Qt::CaseInsensitive);
  cboSearchField->addItems(captions);
  // Filling an empty, non-editable combo box makes Qt select its first item. Resetting the index
  // to -1 leaves the box blank, so code that reads it must be ready for no field being chosen.
  cboSearchField->setCurrentIndex(-1);
  lblSearchField->setBuddy(cboSearchField);
  // These two labels are made directly with NewControl and not through AccountLabel, so they are
  // added to the window's label list here.
  labels_.insert(labels_.end(), {lblSearchFor, lblSearchField});

  auto* row = new QHBoxLayout(pnlSubForm);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(6);
  row->addWidget(lblSearchFor);
  // The search text is the one item in the row with a stretch factor, so it takes the spare width
  // when the window is widened.
  row->addWidget(txtSearch, 1);
  row->addWidget(cmdFind);
  row->addSpacing(10);
  row->addWidget(lblSearchField);
  // The box is as wide as the window lets it be (at least a short caption's room); its list
  // shows every caption whole. Sized by its longest caption it made the window wider than the
  // main window's area.
  cboSearchField->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Under this size policy the box asks for room for 12 characters whatever its items hold.
  // Captions such as "Technical Support Contact Name" are much longer, so they can be cut short in
  // the closed box.
  cboSearchField->setMinimumContentsLength(12);
  cboSearchField->setMinimumWidth(100);
  // The list measures its widest item and adds 24, so the popup may be wider than the closed box.
  // Run earlier, before addItems, this would measure an empty list.
  cboSearchField->view()->setMinimumWidth(cboSearchField->view()->sizeHintForColumn(0) + 24);
  for (QLabel* label : {lblSearchFor, lblSearchField}) {
    // A fixed horizontal policy holds both labels at their natural width, so resizing the row
    // changes the fields and not the captions.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  row->addWidget(cboSearchField);
}

// Creates all the pages first, then puts the tab control into the base page's layout, and then
// fills the pages. The Setup calls at the end read the page pointers set here, so those must come
// last. There is one call fewer than there are tabs because SetupOthers fills both tsOthers and
// tsOthers2.
void TfrmAccounts::SetupTabs() {
  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  PageControl1->setDocumentMode(false);
  PageControl1->setUsesScrollButtons(true);
  auto page = [this](const char* name, const char* caption) {
    // The page starts without a parent and addTab hands it to the tab control, which owns it from
    // then on. The order of these calls is the order of the tabs on screen.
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

  // The tabs take the place of the navigator, which this window does not show.
  DBNavigator1->hide();
  // The cast is unchecked, so it relies on the base page using a vertical box layout. A different
  // layout type there would make the calls below undefined.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt removes the item from the layout and passes ownership to the caller, hence the delete.
  // It relies on the stretch being the last item, and it must run before PageControl1 is added.
  // Left in place, the stretch would stay as an extra item under the tabs.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->setContentsMargins(4, 4, 4, 4);
  detail->setSpacing(4);
  detail->addWidget(PageControl1, 1);

  SetupAccountDetails();
  SetupAccountTeam();
  SetupAccountInformation();
  SetupAccountNotes();
  SetupInstallBase();
  SetupOthers();
}

// Creates the controls first and places them from a table afterwards. The table copies the
// pointers when it is built, so a control created below it would be entered with whatever its
// member held before.
void TfrmAccounts::SetupAccountDetails() {
  QWidget* tab = tsAccount1;
  auto edit = [tab](const char* name) { return NewControl<TDBEdit>(tab, name); };
  txtAccountName = edit("txtAccountName");
  txtAddress1 = edit("txtAddress1");
  txtAddress2 = edit("txtAddress2");
  txtAddress3 = edit("txtAddress3");
  txtCity = edit("txtCity");
  txtCounty = edit("txtCounty");
  txtPostcode = edit("txtPostcode");
  txtSwitchboard = edit("txtSwitchboard");
  txtFax = edit("txtFax");
  txtWebAddress = edit("txtWebAddress");
  pckCountry = new TLocalPicklist("pckCountry", tab);
  pckRegion = new TLocalPicklist("pckRegion", tab);
  cmdWWW = NewControl<TButton>(tab, "cmdWWW");
  cmdWWW->SetHint("Go to this Website");
  cmdWWW->setFixedWidth(28);

  // The address field and its button share one grid cell through this nested layout. The field
  // takes the spare width while the button keeps its fixed 28.
  auto* web = new QHBoxLayout;
  web->setSpacing(2);
  web->addWidget(txtWebAddress, 1);
  web->addWidget(cmdWWW);

  QGridLayout* grid = CompactGrid(tab);
  // One labelled field of the page. When layout is set, that layout goes into the grid in place of
  // the control, and control serves only as the label's buddy.
  struct Cell {
    const char* label_name;
    const char* caption;
    QWidget* control;
    QLayout* layout;
  };
  // The outer index is the column of fields on screen and the inner one the row, so the table
  // reads down each column.
  const Cell columns[3][4] = {
      {{"lblAccountName", "Account Name", txtAccountName, nullptr},
       {"lblAddress1", "Address1", txtAddress1, nullptr},
       {"lblAddress2", "Address2", txtAddress2, nullptr},
       {"lblAddress3", "Address3", txtAddress3, nullptr}},
      {{"lblCity", "City", txtCity, nullptr},
       {"lblCounty", "County", txtCounty, nullptr},
       {"lblPostcode", "Postcode/Zip", txtPostcode, nullptr},
       {"lblCountry", "Country", pckCountry, nullptr}},
      {{"lblSwitchboard", "Switchboard", txtSwitchboard, nullptr},
       {"lblFax", "Fax", txtFax, nullptr},
       {"lblRegion", "Region", pckRegion, nullptr},
       {"lblWebAddress", "URL", txtWebAddress, web}},
  };
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 4; ++row) {
      const Cell& cell = columns[column][row];
      QWidget* buddy = cell.control;
      // A pick list is a wrapper around its edit box. The label's buddy has to be the inner
      // cboItemList, which is the part that takes the typing.
      if (auto* pick = qobject_cast<TLocalPicklist*>(buddy)) buddy = pick->cboItemList;
      // Each column of fields takes two grid columns, the label in the even one and the control in
      // the odd one. Region is columns[2][2], so its label goes to row 2, column 4 and its pick
      // list to row 2, column 5.
      grid->addWidget(AccountLabel(tab, cell.label_name, cell.caption, buddy, labels_), row,
                      column * 2);
      if (cell.layout != nullptr) {
        grid->addLayout(cell.layout, row, column * 2 + 1);
      } else {
        grid->addWidget(cell.control, row, column * 2 + 1);
      }
    }
    // Only the odd grid columns stretch, in the ratio 5:4:4, which gives the account name and
    // address lines slightly more width than the other fields.
    grid->setColumnStretch(column * 2 + 1, column == 0 ? 5 : 4);
  }
  // Row 4 is empty. Giving it all the vertical stretch pushes the four field rows to the top of
  // the page and keeps them from spreading apart.
  grid->setRowStretch(4, 1);
}

// Builds one row for each team member from a table. Each row has a label, a read-only name box and
// a button to change the name, so a further member needs a table entry here and a field in
// BindAccountFields.
void TfrmAccounts::SetupAccountTeam() {
  QWidget* tab = tsAccount2;
  QGridLayout* grid = CompactGrid(tab);
  // The table holds the addresses of the window's members, not their values, because the controls
  // don't exist yet. The loop creates each control and stores it through these pointers.
  struct Member {
    TZBHighlightDBEdit** box;
    const char* name;
    const char* label_name;
    const char* caption;
    QToolButton** button;
    const char* button_name;
  };
  const Member members[] = {
      {&txtManagerName, "txtManagerName", "lblManagerName", "Dorvik Name", &cmdChangeDorvikName,
       "cmdChangeDorvikName"},
      {&txtIntContactName, "txtIntContactName", "lblIntContactName", "Internal Sales Contact Name",
       &cmdChangeIntSalesContact, "cmdChangeIntSalesContact"},
      {&txtGlobalManagerName, "txtGlobalManagerName", "lblGlobalManagerName", "Global Dorvik Name",
       &cmdChangeGlobalDorvik, "cmdChangeGlobalDorvik"},
      {&txtTechContactName, "txtTechContactName", "lblTechContactName",
       "Technical Support Contact Name", &cmdChangeTechSupContact, "cmdChangeTechSupContact"},
  };
  int row = 0;
  for (const Member& m : members) {
    auto* box = NewControl<TZBHighlightDBEdit>(tab, m.name);
    // The name can't be typed over in the box. The button beside it, with the hint "Change Name",
    // is the control offered for changing it.
    box->SetReadOnly(true);
    box->SetColor(QColor(0xff, 0xff, 0xe1));  // the tool-tip yellow of information boxes
    box->SetMouseOverColor(QColor(0x00, 0x80, 0x80));
    *m.box = box;
    *m.button = SideButton(tab, m.button_name, "system-users", "Change Name");
    grid->addWidget(AccountLabel(tab, m.label_name, m.caption, box, labels_), row, 0);
    grid->addWidget(box, row, 1);
    grid->addWidget(*m.button, row, 2);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  // Column 3 holds nothing. Its minimum width keeps 120 clear to the right of the buttons, so the
  // name boxes don't run to the edge of the page.
  grid->setColumnMinimumWidth(3, 120);
  // After the loop row is one past the last member, here 4, so the stretch falls on an empty row
  // even if members are added to the table.
  grid->setRowStretch(row, 1);
}

// Lays out the page in four grid columns: labels, fields, a stack of check boxes and the
// master/subsidiary group. The last two span all four field rows. The controls inside the group
// are children of the group box and follow its own grid.
void TfrmAccounts::SetupAccountInformation() {
  QWidget* tab = tsAccount3;
  pckMarket = new TLocalPicklist("pckMarket", tab);
  pckAccountStatus = new TLocalPicklist("pckAccountStatus", tab);
  txtAnnualTurnover = NewControl<TDBEdit>(tab, "txtAnnualTurnover");
  txtTotalEmployees = NewControl<TDBNumericEdit>(tab, "txtTotalEmployees");
  // With no decimals and no negative values, the head count is entered as a whole number from zero
  // up.
  txtTotalEmployees->SetDecimals(0);
  txtTotalEmployees->SetAllowNegative(false);
  chkStrategicAccount = NewControl<TDBCheckBox>(tab, "chkStrategicAccount");
  chkStrategicAccount->setText(QStringLiteral("Strategic Account"));
  chkGlobalDorvik = NewControl<TDBCheckBox>(tab, "chkGlobalDorvik");
  chkGlobalDorvik->setText(QStringLiteral("Global Dorvik"));
  chkGlobalAccount = NewControl<TDBCheckBox>(tab, "chkGlobalAccount");
  chkGlobalAccount->setText(QStringLiteral("Global Account"));

  grpMasterSubsidiary = NewControl<QGroupBox>(tab, "grpMasterSubsidiary",
                                              QStringLiteral("Master/Subsidiary Account"));
  txtMasterAccountName = NewControl<TDBEdit>(grpMasterSubsidiary, "txtMasterAccountName");
  txtMasterAccountName->SetReadOnly(true);
  cmdMasterAccountName = NewControl<TButton>(grpMasterSubsidiary, "cmdMasterAccountName", "...");
  cmdMasterAccountName->SetHint("Select the Account to be used as the master");
  cmdMasterAccountName->setFixedWidth(28);
  chkMasterAccount = NewControl<TDBCheckBox>(grpMasterSubsidiary, "chkMasterAccount");
  chkMasterAccount->setText(QStringLiteral("Master"));
  chkSubsidaryAccount = NewControl<TDBCheckBox>(grpMasterSubsidiary, "chkSubsidaryAccount");
  chkSubsidaryAccount->setText(QStringLiteral("Subsidiary"));
  cmdAllContactsForMaste =
      NewControl<TButton>(grpMasterSubsidiary, "cmdAllContactsForMaste", "All Contacts");
  cmdAllContactsForMaste->SetHint("Show all contacts for the master account");
  auto* group = new QGridLayout(grpMasterSubsidiary);
  group->setContentsMargins(6, 4, 6, 4);
  group->setVerticalSpacing(kRowSpacing);
  // The caption stands above the field across all three columns of the group. Below it the name
  // box takes columns 0 and 1, leaving column 2 for the "..." button.
  group->addWidget(AccountLabel(grpMasterSubsidiary, "lblMasterAccountName", "Master Account Name",
                                txtMasterAccountName, labels_),
                   0, 0, 1, 3);
  group->addWidget(txtMasterAccountName, 1, 0, 1, 2);
  group->addWidget(cmdMasterAccountName, 1, 2);
  group->addWidget(chkMasterAccount, 2, 0);
  group->addWidget(chkSubsidaryAccount, 2, 1, 1, 2);
  group->addWidget(cmdAllContactsForMaste, 3, 0, 1, 3);

  QGridLayout* grid = CompactGrid(tab);
  grid->addWidget(AccountLabel(tab, "lblMarket", "Market", pckMarket->cboItemList, labels_), 0, 0);
  grid->addWidget(pckMarket, 0, 1);
  grid->addWidget(
      AccountLabel(tab, "lblAccountStatus", "Status", pckAccountStatus->cboItemList, labels_), 1,
      0);
  grid->addWidget(pckAccountStatus, 1, 1);
  grid->addWidget(
      AccountLabel(tab, "lblAnnualTurnover", "Annual Turnover", txtAnnualTurnover, labels_), 2, 0);
  grid->addWidget(txtAnnualTurnover, 2, 1);
  grid->addWidget(
      AccountLabel(tab, "lblTotalEmployees", "Total Employees", txtTotalEmployees, labels_), 3, 0);
  grid->addWidget(txtTotalEmployees, 3, 1);
  auto* checks = new QVBoxLayout;
  checks->setSpacing(kRowSpacing);
  checks->addWidget(chkStrategicAccount);
  checks->addWidget(chkGlobalDorvik);
  checks->addWidget(chkGlobalAccount);
  // The stretch keeps the check boxes together at the top, since their stack is given the height
  // of four field rows.
  checks->addStretch(1);
  grid->addLayout(checks, 0, 2, 4, 1);
  grid->addWidget(grpMasterSubsidiary, 0, 3, 4, 1);
  // Labels and check boxes keep their natural width, while the fields and the master/subsidiary
  // group share the spare width equally.
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 3);
  grid->setRowStretch(4, 1);
}

// Puts the notes memo on the left with all the spare width, and a narrow column on the right for
// the time stamp button and the in-active settings.
void TfrmAccounts::SetupAccountNotes() {
  QWidget* tab = tsAccountNotes;
  memNotes = NewControl<TDBMemo>(tab, "memNotes");
  cmdAddTimeStamp = NewControl<TButton>(tab, "cmdAddTimeStamp", "Date/Time Stamp");
  dbChkInActive = NewControl<TDBCheckBox>(tab, "dbChkInActive");
  dbChkInActive->setText(QStringLiteral("Account In-Active"));
  pckInActiveReason = new TLocalPicklist("pckInActiveReason", tab);

  auto* side = new QVBoxLayout;
  side->setSpacing(kRowSpacing);
  side->addWidget(cmdAddTimeStamp);
  side->addSpacing(6);
  side->addWidget(dbChkInActive);
  side->addWidget(AccountLabel(tab, "lblInActiveReason", "In-Active Reason",
                               pckInActiveReason->cboItemList, labels_));
  side->addWidget(pckInActiveReason);
  side->addStretch(1);
  auto* row = new QHBoxLayout(tab);
  row->setContentsMargins(8, 6, 8, 6);
  row->addWidget(memNotes, 1);
  row->addLayout(side);
}

// Builds the install base page from top to bottom: the edit fields with the totals box at their
// right, the item notes, the filter row and the grid of items. These controls show the current
// install base item and not the account, so BindAccountDataSources gives them a data source of
// their own.
void TfrmAccounts::SetupInstallBase() {
  QWidget* tab = tsInstallBase;
  auto edit = [tab](const char* name) { return NewControl<TDBEdit>(tab, name); };
  auto number = [tab](const char* name) { return NewControl<TDBNumericEdit>(tab, name); };
  txtPartNo = edit("txtPartNo");
  txtDescription = edit("txtDescription");
  txtUnitCost = number("txtUnitCost");
  txtQty = number("txtQty");
  txtPercent = number("txtPercent");
  txtOtherCosts = number("txtOtherCosts");
  txtPONumber = edit("txtPONumber");
  txtPODate = edit("txtPODate");
  memLineItemNotes = NewControl<TDBMemo>(tab, "memLineItemNotes");
  // The limited height leaves the vertical space of the page to the grid below.
  memLineItemNotes->setMaximumHeight(48);
  cmdGetPart = NewControl<TButton>(tab, "cmdGetPart", "New Product Details");
  cmdPODate = SideButton(tab, "cmdPODate", "x-office-calendar", "Select a Date");
  // This is a plain line edit with no data field, so BindAccountFields has no entry for it and its
  // text isn't tied to a column of the item.
  txtOverrideNetPrice = NewControl<QLineEdit>(tab, "txtOverrideNetPrice");
  chkViewAll = NewControl<QCheckBox>(tab, "chkViewAll", QStringLiteral("View All"));
  chkViewAll->setChecked(true);
  dbLckGroups = NewControl<QComboBox>(tab, "dbLckGroups");
  cboProductTypes = NewControl<QComboBox>(tab, "cboProductTypes");
  cboProductTypes->setEditable(false);

  auto* totals = NewControl<QGroupBox>(tab, "grpItemTotals", QStringLiteral("Current Item Totals"));
  auto* totals_grid = new QGridLayout(totals);
  totals_grid->setContentsMargins(6, 2, 6, 2);
  totals_grid->setVerticalSpacing(1);
  struct Total {
    TDBText** text;
    const char* name;
    const char* caption;
  };
  int row = 0;
  for (const Total& t : {Total{&lblNetPrice, "lblNetPrice", "Net Price"},
                         Total{&lblDiscPrice, "lblDiscPrice", "Disc Price"},
                         Total{&lblOtherCosts, "lblOtherCosts", "Other Costs"},
                         Total{&lblTotal, "lblTotal", "Total"}}) {
    *t.text = NewControl<TDBText>(totals, t.name);
    (*t.text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The captions in the totals box are made directly and aren't added to labels_, so whatever is
    // done to the window's labels as a set passes them by.
    totals_grid->addWidget(new QLabel(QString::fromUtf8(t.caption), totals), row, 0);
    totals_grid->addWidget(*t.text, row, 1);
    ++row;
  }

  dbGrdInstallBase = NewControl<TDBGrid>(tab, "dbGrdInstallBase");
  dbGrdInstallBase->SetReadOnly(true);
  // The key, the account and the stamps are there for the saved layouts, not for reading.
  struct InstallBaseColumn {
    const char* field;
    const char* title;
    int width;
    bool visible;
  };
  static constexpr InstallBaseColumn kInstallBaseColumns[] = {
      {"InstallBaseID", "Install Base ID", 64, false},
      {"AccountNo", "Account No", 64, false},
      {"AccountName", "Account Name", 150, true},
      {"ProductNo", "Product No", 150, true},
      {"Description", "Description", 150, true},
      {"PODate", "PO Date", 84, true},
      {"PONumber", "PO Number", 80, true},
      {"UnitCost", "Unit Cost", 72, true},
      {"Qty", "Qty", 48, true},
      {"DiscountPercent", "Discount Percent", 96, true},
      {"OtherCosts", "Other Costs", 72, true},
      {"DiscPrice", "Disc Price", 72, true},
      {"NetPrice", "Net Price", 72, true},
      {"Total", "Total", 72, true},
      {"Currency", "Currency", 64, true},
      {"ItemNotes", "Item Notes", 150, true},
      {"Insert_Date", "Insert Date", 64, false},
      {"Update_Date", "Update Date", 64, false},
      {"IPLocation", "IP Location", 64, false},
      {"RecordState", "Record State", 64, false},
  };
  // Add returns the new column, so its visibility is set in the same statement. Hidden columns
  // still belong to the grid and keep their place in the column order.
  for (const InstallBaseColumn& c : kInstallBaseColumns) {
    dbGrdInstallBase->Columns().Add(c.field, c.title, c.width).Visible = c.visible;
  }

  QGridLayout* grid = CompactGrid(tab);
  // Places a label at column c and its control at c + 1, so callers pass even columns. For
  // example, put(..., txtPercent, 2, 2) sets the label at row 2, column 2 and the edit at row 2,
  // column 3.
  auto put = [&](const char* label_name, const char* caption, QWidget* control, int r, int c) {
    grid->addWidget(AccountLabel(tab, label_name, caption, control, labels_), r, c);
    grid->addWidget(control, r, c + 1);
  };
  put("lblPartNo", "Part Number", txtPartNo, 0, 0);
  put("lblDescription", "Description", txtDescription, 1, 0);
  put("lblPONumber", "P/O Number", txtPONumber, 2, 0);
  // The date needs a button beside it, which put can't place, so the field and the button share a
  // nested layout in the cell.
  auto* date = new QHBoxLayout;
  date->setSpacing(2);
  date->addWidget(txtPODate, 1);
  date->addWidget(cmdPODate);
  grid->addWidget(AccountLabel(tab, "lblPODate", "P/O Date", txtPODate, labels_), 3, 0);
  grid->addLayout(date, 3, 1);
  put("lblUnitCost", "Unit Cost", txtUnitCost, 0, 2);
  put("lblQty", "Quantity", txtQty, 1, 2);
  put("lblPercent", "Discount %", txtPercent, 2, 2);
  // The label is named lblOtherCostsEdit because lblOtherCosts is already the name of the read-out
  // in the totals box. Both that read-out and this edit show the OtherCosts field.
  put("lblOtherCostsEdit", "Other Costs", txtOtherCosts, 3, 2);
  grid->addWidget(totals, 0, 4, 4, 1);
  put("lblOverrideNetPrice", "Override Net Price", txtOverrideNetPrice, 4, 2);
  grid->addWidget(cmdGetPart, 4, 1);
  grid->addWidget(AccountLabel(tab, "lblItemNotes", "Item Notes", memLineItemNotes, labels_), 5, 0);
  grid->addWidget(memLineItemNotes, 5, 1, 1, 4);
  auto* filters = new QHBoxLayout;
  filters->addWidget(chkViewAll);
  filters->addWidget(AccountLabel(tab, "lblViewByGroup", "View By Group", dbLckGroups, labels_));
  filters->addWidget(dbLckGroups, 1);
  filters->addWidget(AccountLabel(tab, "lblViewByType", "View By Type", cboProductTypes, labels_));
  filters->addWidget(cboProductTypes, 1);
  grid->addLayout(filters, 6, 0, 1, 5);
  grid->addWidget(dbGrdInstallBase, 7, 0, 1, 5);
  // The item grid is the one row that stretches, so a taller window shows more items and the
  // fields above keep their height.
  grid->setRowStretch(7, 1);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 1);
}

// Fills both pages of custom fields. Members are indexed from 0 but control names, captions and
// field names count from 1, so pcksCustom[0] belongs to sCustom1. BindAccountFields repeats the
// same loops and limits of 8, 5 and 3, and the two must change together.
void TfrmAccounts::SetupOthers() {
  QGridLayout* grid = CompactGrid(tsOthers);
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    pcksCustom[i] = new TLocalPicklist("pcksCustom" + n, tsOthers);
    const std::string label_name = "lblsCustom" + n;
    const std::string caption = "sCustom" + n;
    // Until other text is set, the label shows the field's own name, such as sCustom1.
    lblsCustom[i] = AccountLabel(tsOthers, label_name.c_str(), caption.c_str(),
                                 pcksCustom[i]->cboItemList, labels_);
    lblsCustom[i]->setToolTip(
        QStringLiteral("To change field names, please select Custom Fields from the actions menu"));
    // Fills four rows downwards and then moves to the next pair of columns. For i = 5, which is
    // sCustom6, the label goes to row 1, column 2 and the pick list to row 1, column 3.
    grid->addWidget(lblsCustom[i], i % 4, (i / 4) * 2);
    grid->addWidget(pcksCustom[i], i % 4, (i / 4) * 2 + 1);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(4, 1);

  QWidget* tab = tsOthers2;
  QGridLayout* grid2 = CompactGrid(tab);
  const QString hint =
      QStringLiteral("To change field names, please select Custom Fields from the actions menu");
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    // The joined string is a temporary that lives until the end of this statement, so the pointer
    // from c_str() can be used for the call but must not be kept in a variable.
    txtnCustom[i] = NewControl<TDBNumericEdit>(tab, ("txtnCustom" + n).c_str());
    lblnCustom[i] = AccountLabel(tab, ("lblnCustom" + n).c_str(), ("nCustom" + n).c_str(),
                                 txtnCustom[i], labels_);
    lblnCustom[i]->setToolTip(hint);
    // Here a column holds three rows. For i = 4, which is nCustom5, the label lands at row 1,
    // column 2, and the third row of that pair of columns stays empty.
    grid2->addWidget(lblnCustom[i], i % 3, (i / 3) * 2);
    grid2->addWidget(txtnCustom[i], i % 3, (i / 3) * 2 + 1);
  }
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    txtdCustom[i] = NewControl<TDBEdit>(tab, ("txtdCustom" + n).c_str());
    cmddCustom[i] =
        SideButton(tab, ("cmddCustom" + n).c_str(), "x-office-calendar", "Select a Date");
    lbldCustom[i] = AccountLabel(tab, ("lbldCustom" + n).c_str(), ("dCustom" + n).c_str(),
                                 txtdCustom[i], labels_);
    lbldCustom[i]->setToolTip(hint);
    auto* date = new QHBoxLayout;
    date->setSpacing(2);
    date->addWidget(txtdCustom[i], 1);
    date->addWidget(cmddCustom[i]);
    // The dates use columns 4 and 5, to the right of the two pairs of columns taken by the
    // numbers, so the two loops never claim the same cell.
    grid2->addWidget(lbldCustom[i], i, 4);
    grid2->addLayout(date, i, 5);
  }
  txtCustomShortNotes = NewControl<TDBEdit>(tab, "txtCustomShortNotes");
  lblCustomShortNotes =
      AccountLabel(tab, "lblCustomShortNotes", "CustomShortNotes", txtCustomShortNotes, labels_);
  lblCustomShortNotes->setToolTip(hint);
  grid2->addWidget(lblCustomShortNotes, 3, 0);
  // The short notes go below the three rows of numbers and dates and span columns 1 to 5, the full
  // width to the right of their label.
  grid2->addWidget(txtCustomShortNotes, 3, 1, 1, 5);
  grid2->setColumnStretch(1, 1);
  grid2->setColumnStretch(3, 1);
  grid2->setColumnStretch(5, 1);
  grid2->setRowStretch(4, 1);
}

void TfrmAccounts::SetupSummaryColumns() {
  // What a user scans the list by; a layout the user saved (frmAccounts.grd) replaces it.
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  // The field names must match those of the accounts data set, which is why SwitchBoard keeps its
  // capital B while its title doesn't. The widths add up to 930.
  for (const Column& c :
       {Column{"AccountName", "Account Name", 190}, Column{"City", "City", 110},
        Column{"Postcode", "Postcode/Zip", 80}, Column{"Region", "Region", 90},
        Column{"SwitchBoard", "Switchboard", 110}, Column{"DorvikName", "Dorvik Name", 130},
        Column{"Status", "Status", 110}, Column{"Market", "Market", 110}}) {
    DbiMainGrid->Columns().Add(c.field, c.title, c.width);
  }
}

// Adds the Note Pad as a page of the base page control, beside the detail page and not among its
// tabs. Call it before SetupGridMenu and BindAccountDataSources, since both dereference
// grdAccountsNotePad.
void TfrmAccounts::SetupNotePadPage() {
  tsNotePad = NewControl<QWidget>(nullptr, "tsNotePad");
  grdAccountsNotePad = NewControl<TDBGrid>(tsNotePad, "grdAccountsNotePad");
  grdAccountsNotePad->SetReadOnly(true);
  // Row selection is added to the options the grid already has. Passing dgRowSelect alone would
  // switch the others off.
  grdAccountsNotePad->SetOptions(grdAccountsNotePad->Options() | dgRowSelect);
  grdAccountsNotePad->Columns().Add("Title", "Title", 600);
  auto* layout = new QVBoxLayout(tsNotePad);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grdAccountsNotePad);
  BasePgeCtrl->addTab(tsNotePad, QStringLiteral("Note Pad"));
}

// Builds one popup menu and attaches it to both the summary grid and the Note Pad grid, so a
// command added here appears on both.
void TfrmAccounts::SetupGridMenu() {
  popGrid = new QMenu(this);
  popGrid->setObjectName(QStringLiteral("popGrid"));
  auto item = [this](const char* name, const char* caption, void (TfrmAccounts::*handler)()) {
    QAction* action = popGrid->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(name));
    // The handler pointer is captured by value because it is a parameter of item and is gone once
    // item returns, while the action goes on firing for as long as the menu lives. Each click goes
    // through RunGuarded.
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    return action;
  };
  ColumnlinesOn1 = item("ColumnlinesOn1", "Column Lines On", &TfrmAccounts::ColumnlinesOn1Click);
  ColumnlinesOff1 =
      item("ColumnlinesOff1", "Column Lines Off", &TfrmAccounts::ColumnlinesOff1Click);
  RowLinesOn1 = item("RowLinesOn1", "Row Lines On", &TfrmAccounts::RowLinesOn1Click);
  RowLinesOff1 = item("RowLinesOff1", "Row Lines Off", &TfrmAccounts::RowLinesOff1Click);
  popGrid->addSeparator();
  SetFont1 = item("SetFont1", "Set Font ...", &TfrmAccounts::SetFont1Click);
  // Each grid is dereferenced here, so SetupNotePadPage must have created grdAccountsNotePad by
  // now.
  for (TDBGrid* grid : {DbiMainGrid, grdAccountsNotePad}) PopUpOnGrid(*this, *grid, *popGrid);
}

// Builds the View menu in two passes: AddViewLinks creates the entries and sets the action
// members, then the loop connects each action to its click handler. It also attaches the menu to
// fields of the Account Details and Account Information tabs, so SetupTabs has to run first.
void TfrmAccounts::SetupViewMenu() {
  popViewOptions = new QMenu(this);
  popViewOptions->setObjectName(QStringLiteral("popViewOptions"));
  QMenu* view = popViewOptions->addMenu(QStringLiteral("View"));
  view->setObjectName(QStringLiteral("View1"));
  using S = TfrmStartScreen;
  // The members are passed by address so that the actions can be stored in them. Account History
  // passes kModuleCount where the other entries pass a module value.
  AddViewLinks(*view, {{&Quotations1, "Quotations1", "Quotations", S::modQuotations},
                       {&DiaryEvents1, "DiaryEvents1", "Diary Events", S::modDiary},
                       {&ToDo1, "ToDo1", "To Do Items", S::modToDo},
                       {&Projects1, "Projects1", "Projects", S::modProjects},
                       {&SmallProjects1, "SmallProjects1", "Small Projects", S::modSmallProjects},
                       {&VisitReports1, "VisitReports1", "Visit Reports", S::modVisitReport},
                       {&Opportunities1, "Opportunities1", "Opportunities", S::modOpportunities},
                       {&SalesMeetings1, "SalesMeetings1", "Sales Meetings", S::modSalesMeeting},
                       {&AccountHistory1, "AccountHistory1", "Account History", S::kModuleCount}});
  struct Item {
    QAction* action;
    void (TfrmAccounts::*handler)();
  };
  // This list copies the action pointers, so it must be built after AddViewLinks has set them. An
  // entry added above needs a line here too, or clicking it calls no handler.
  for (const Item& item :
       {Item{Quotations1, &TfrmAccounts::Quotations1Click},
        Item{DiaryEvents1, &TfrmAccounts::DiaryEvents1Click},
        Item{ToDo1, &TfrmAccounts::ToDo1Click}, Item{Projects1, &TfrmAccounts::Projects1Click},
        Item{SmallProjects1, &TfrmAccounts::SmallProjects1Click},
        Item{VisitReports1, &TfrmAccounts::VisitReports1Click},
        Item{Opportunities1, &TfrmAccounts::Opportunities1Click},
        Item{SalesMeetings1, &TfrmAccounts::SalesMeetings1Click},
        Item{AccountHistory1, &TfrmAccounts::AccountHistory1Click}}) {
    // The list and its items are gone after the loop, so the connection keeps its own copy of the
    // handler and not a reference to item.
    auto handler = item.handler;
    connect(item.action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  }
  // For the pick lists the menu is attached to the inner cboItemList, since that is the widget
  // under the mouse when a user right-clicks the field.
  PopUpOnRightClick(*popViewOptions,
                    {txtAccountName, txtAddress1, txtAddress2, txtAddress3, txtCity, txtCounty,
                     txtPostcode, txtSwitchboard, txtFax, txtWebAddress, pckCountry->cboItemList,
                     pckRegion->cboItemList, pckMarket->cboItemList});
}

// Gives each data-aware control the name of the field it shows. The names alone don't say which
// data set they belong to: account and install base fields stand in one table, and
// BindAccountDataSources makes the split. The controls must exist already, because the table
// copies their pointers and the loop calls each one.
void TfrmAccounts::BindAccountFields() {
  struct Binding {
    TDBControlLink* control;
    const char* field;
  };
  const Binding bindings[] = {
      {txtAccountName, "AccountName"},
      {txtAddress1, "Address1"},
      {txtAddress2, "Address2"},
      {txtAddress3, "Address3"},
      {txtCity, "City"},
      {txtCounty, "County"},
      {txtPostcode, "Postcode"},
      {txtSwitchboard, "SwitchBoard"},
      {txtFax, "Fax"},
      {txtWebAddress, "WebAddress"},
      {pckCountry->cboItemList, "Country"},
      {pckRegion->cboItemList, "Region"},
      {txtManagerName, "DorvikName"},
      {txtIntContactName, "IntSalesContactName"},
      {txtGlobalManagerName, "GlobalDorvikName"},
      {txtTechContactName, "TechSupportContactName"},
      {chkStrategicAccount, "StrategicAccountYN"},
      {chkGlobalDorvik, "GlobalDorvikYN"},
      {chkGlobalAccount, "GlobalAccountYN"},
      {pckMarket->cboItemList, "Market"},
      {pckAccountStatus->cboItemList, "Status"},
      {txtAnnualTurnover, "AnnualTurnover"},
      {txtTotalEmployees, "TotalEmployees"},
      {txtMasterAccountName, "MasterAccountName"},
      {chkMasterAccount, "MasterAccountYN"},
      {chkSubsidaryAccount, "SubsidaryYN"},
      {memNotes, "Notes"},
      {dbChkInActive, "InActive"},
      {pckInActiveReason->cboItemList, "InActiveReason"},
      {txtCustomShortNotes, "CustomShortNotes"},
      {txtPartNo, "ProductNo"},
      {txtDescription, "Description"},
      {txtUnitCost, "UnitCost"},
      {txtQty, "Qty"},
      {txtPercent, "DiscountPercent"},
      {txtOtherCosts, "OtherCosts"},
      {txtPONumber, "PONumber"},
      {txtPODate, "PODate"},
      {memLineItemNotes, "ItemNotes"},
      {lblNetPrice, "NetPrice"},
      {lblDiscPrice, "DiscPrice"},
      {lblOtherCosts, "OtherCosts"},
      {lblTotal, "Total"},
  };
  // Field names have to stay spelled as the data set has them, SubsidaryYN and SwitchBoard
  // included, whatever the captions say.
  for (const Binding& b : bindings) b.control->SetDataField(b.field);
  for (int i = 0; i < 8; ++i) {
    // The bound control is the pick list's inner edit, and the index is shifted by one, so
    // pcksCustom[4] shows sCustom5.
    pcksCustom[i]->cboItemList->SetDataField("sCustom" + std::to_string(i + 1));
  }
  for (int i = 0; i < 5; ++i) txtnCustom[i]->SetDataField("nCustom" + std::to_string(i + 1));
  for (int i = 0; i < 3; ++i) txtdCustom[i]->SetDataField("dCustom" + std::to_string(i + 1));
}

// Connects the three data sources to their data sets and the controls to the sources. The order
// matters: the install base controls are claimed first, and the loop over the window then gives
// the accounts source to the data-aware controls that still have none.
void TfrmAccounts::BindAccountDataSources() {
  ds_accounts_.SetDataSet(&dm_.cdsAccounts);
  ds_install_base_.SetDataSet(&dm_.cdsInstallBase);
  dsNotePad.SetDataSet(&dm_.cdsAccountsNotePad);
  const std::vector<TDBControlLink*> install_base = {
      txtPartNo,     txtDescription, txtUnitCost, txtQty,           txtPercent,
      txtOtherCosts, txtPODate,      txtPONumber, memLineItemNotes, lblNetPrice,
      lblDiscPrice,  lblOtherCosts,  lblTotal};
  // Run after the loop below, this would come too late: the loop would already have bound these
  // controls to the account, filtered their events and listed them in account_fields_.
  for (TDBControlLink* control : install_base) control->SetDataSource(&ds_install_base_);
  // Every other data-aware control of the window, the pick lists' edits among them.
  for (QWidget* widget : ClientArea()->findChildren<QWidget*>()) {
    auto* control = dynamic_cast<TDBControlLink*>(widget);
    // Labels, buttons and other widgets without a data link give null here and are skipped. A new
    // install base control must be added to the list above, or it passes this test and shows a
    // field of the account.
    if (control == nullptr || control->DataSource() != nullptr) continue;
    // The two grids have no source yet because they get theirs at the end, so the test above
    // wouldn't stop them. They are left out by name, which also keeps them out of the event filter
    // and account_fields_.
    if (widget == grdAccountsNotePad || widget == dbGrdInstallBase) continue;
    control->SetDataSource(&ds_accounts_);
    auto* memo = dynamic_cast<QAbstractScrollArea*>(widget);
    // In a Qt scroll area the mouse events go to the viewport and not to the widget itself, so a
    // filter on the outer widget would miss clicks in the text.
    QObject* mouse_target = memo != nullptr ? memo->viewport() : widget;
    mouse_target->installEventFilter(this);
    // The list holds the object that was given the filter, which for a scroll area is its
    // viewport. Code that looks up a control in it must compare with that object.
    account_fields_.push_back(mouse_target);
  }
  DbiMainGrid->SetDataSource(&ds_accounts_);
  DBNavigator1->SetDataSource(&ds_accounts_);
  dbGrdInstallBase->SetDataSource(&ds_install_base_);
  grdAccountsNotePad->SetDataSource(&dsNotePad);
}

}  // namespace dorvik
