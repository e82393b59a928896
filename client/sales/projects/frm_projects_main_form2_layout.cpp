// The projects window's controls: the inner tabs, the Project Info and Relationship pages, the
// detail tabs' lists and the All Project History page.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/sales/projects/frm_projects_main_form2.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// Creates the controls of the projects window and arranges them in Qt layouts. SetupTabs is the
// way in: it makes the tab pages first and then runs the page builders, which read the page
// pointers it has just stored. A builder creates its controls into the form's member pointers and
// then places them in a grid on its page. That order matters, because the caption and placement
// helpers are handed the control's pointer and need it to be set already. Apart from giving the
// navigator its data source, the code binds no control to data, so the pages come out laid out but
// unfilled.
TDBGrid* ReadOnlyGrid(QWidget* parent, const char* name) {
  auto* grid = NewControl<TDBGrid>(parent, name);
  grid->SetReadOnly(true);
  return grid;
}

// A picklist frame with its caption in the grid's row.
void AddPicklist(QGridLayout* grid, QWidget* tab, TLocalPicklist* pick, const char* label_name,
                 const char* caption, int row, int column) {
  // The caption's buddy is the combo box inside the frame, while the frame as a whole goes into
  // the grid. The picklist must therefore be constructed before this call. It uses two cells:
  // column 2 puts the caption in column 2 and the frame in column 3, so the caller must leave both
  // free.
  grid->addWidget(BuddyLabel(tab, label_name, caption, pick->cboItemList), row, column);
  grid->addWidget(pick, row, column + 1);
}

}  // namespace

// Makes the pages, reshapes the space inherited from the base form, and only then fills the pages.
// The Setup calls at the end take their pages from members assigned here, so a new page has to be
// created above them.
void TfrmProjectsMainForm2::SetupTabs() {
  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  auto page = [this](const char* name, const char* caption) {
    // The page starts without a parent, and addTab then places it inside PageControl1, which owns
    // it from there on. Tabs appear in the order of the calls below.
    QWidget* tab = NewControl<QWidget>(nullptr, name);
    PageControl1->addTab(tab, QString::fromUtf8(caption));
    return tab;
  };
  tsProjectInfo = page("tsProjectInfo", "Project Info");
  tsProductInfo = page("tsProductInfo", "Product Info");
  tsProjectContacts = page("tsProjectContacts", "Project Contacts");
  tsProjectSalesTeam = page("tsProjectSalesTeam", "Sales Team");
  tsRelationships = page("tsRelationships", "Relationship");
  tsMilestones = page("tsMilestones", "Customer Key Milestones");
  tsActivity = page("tsActivity", "Activity");
  DBNavigator1->SetDataSource(&dsProjects);
  pnlSubForm->hide();
  // The cast is unchecked: it holds only while the base form gives BaseTsDetail a vertical box
  // layout. If that layout changes type, this line must change with it.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt unhooks the item and hands it to the caller, hence the delete. It takes whatever item
  // is last, so it must run before PageControl1 is added; afterwards the last item would be the
  // one holding the tabs.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->setContentsMargins(4, 4, 4, 4);
  detail->setSpacing(4);
  // The stretch factor of 1 gives the inner tabs the height left over on the page.
  detail->addWidget(PageControl1, 1);
  // The tab is looked up by its page and not by a fixed number, so the caption still lands on the
  // right tab if the base form reorders its tabs.
  BasePgeCtrl->setTabText(BasePgeCtrl->indexOf(BaseTsSummary), QStringLiteral("Account History"));
  TabSheet1 = NewControl<QWidget>(nullptr, "TabSheet1");
  BasePgeCtrl->addTab(TabSheet1, QStringLiteral("All Project History"));
  // These four calls dereference the pages created above. Each fills its own pages, so their order
  // among themselves is free.
  SetupProjectInfo();
  SetupRelationship();
  SetupDetailTabs();
  SetupProjectHistory();
}

// Works in three steps: the account box with its own inner grid, then the project controls, then
// the page grid that places those controls and sets the account box beside them.
void TfrmProjectsMainForm2::SetupProjectInfo() {
  QWidget* tab = tsProjectInfo;
  auto* account =
      NewControl<QGroupBox>(tab, "grpAccountInformation", QStringLiteral("Account Information"));
  txtAccountName = ReadOnlyDBEdit(account, "txtAccountName");
  txtAddress1 = ReadOnlyDBEdit(account, "txtAddress1");
  txtAddress2 = ReadOnlyDBEdit(account, "txtAddress2");
  txtTown = ReadOnlyDBEdit(account, "txtTown");
  txtCounty = ReadOnlyDBEdit(account, "txtCounty");
  txtPostcode = ReadOnlyDBEdit(account, "txtPostcode");
  txtSwitchboard = ReadOnlyDBEdit(account, "txtSwitchboard");
  txtFax = ReadOnlyDBEdit(account, "txtFax");
  txtWebsite = ReadOnlyDBEdit(account, "txtWebsite");
  txtMarket = ReadOnlyDBEdit(account, "txtMarket");
  txtMainContact = ReadOnlyDBEdit(account, "txtMainContact");
  txtAccInfoJobTitle = ReadOnlyDBEdit(account, "txtAccInfoJobTitle");
  txtAccInfoDirectline = ReadOnlyDBEdit(account, "txtAccInfoDirectline");
  txtAccInfoMobile = ReadOnlyDBEdit(account, "txtAccInfoMobile");
  {
    // The inner block keeps this grid's name local, so the page's grid further down can be called
    // grid as well. Boxes without a caption span both columns, or share a row in pairs as town and
    // county do.
    QGridLayout* grid = CompactGrid(account);
    grid->addWidget(txtAccountName, 0, 0, 1, 2);
    grid->addWidget(txtAddress1, 1, 0, 1, 2);
    grid->addWidget(txtAddress2, 2, 0, 1, 2);
    grid->addWidget(txtTown, 3, 0);
    grid->addWidget(txtCounty, 3, 1);
    grid->addWidget(txtPostcode, 4, 0);
    grid->addWidget(txtMarket, 4, 1);
    grid->addWidget(BuddyLabel(account, "lblSwitchboard", "Switchboard", txtSwitchboard), 5, 0);
    grid->addWidget(txtSwitchboard, 5, 1);
    grid->addWidget(BuddyLabel(account, "lblFax", "Fax", txtFax), 6, 0);
    grid->addWidget(txtFax, 6, 1);
    grid->addWidget(txtWebsite, 7, 0, 1, 2);
    grid->addWidget(BuddyLabel(account, "lblMainContact", "Main Contact", txtMainContact), 8, 0);
    grid->addWidget(txtMainContact, 8, 1);
    grid->addWidget(txtAccInfoJobTitle, 9, 0, 1, 2);
    grid->addWidget(BuddyLabel(account, "lblDirectLine", "Direct Line", txtAccInfoDirectline), 10,
                    0);
    grid->addWidget(txtAccInfoDirectline, 10, 1);
    grid->addWidget(txtAccInfoMobile, 11, 0, 1, 2);
    // Rows 0 to 11 hold the boxes. The empty row 12 takes the spare height, which keeps them
    // packed at the top.
    grid->setRowStretch(12, 1);
    // The boxes beside a caption hold telephone numbers and the market: each is as wide as a
    // number with its area code, or the panel would show "01632 9" (the window opens at the
    // least width its controls need).
    const int number_width =
        txtSwitchboard->fontMetrics().horizontalAdvance(QStringLiteral("+44 (0)1632 960000")) + 12;
    // All six boxes stand in column 1, so this minimum sets the width of the whole column. The
    // width is measured once, in the font of txtSwitchboard, and applied to the others; a box
    // given a different font would need its own measurement.
    for (TDBEdit* box :
         {txtCounty, txtMarket, txtSwitchboard, txtFax, txtMainContact, txtAccInfoDirectline}) {
      box->setMinimumWidth(number_width);
    }
  }

  dbLcklstAccountName = NewControl<TDBLookupComboBox>(tab, "dbLcklstAccountName");
  dbLckLstProjectName = NewControl<TDBLookupComboBox>(tab, "dbLckLstProjectName");
  txtProjectName = ReadOnlyDBEdit(tab, "txtProjectName");
  txtProjectStartDate = NewControl<TDBEdit>(tab, "txtProjectStartDate");
  cmdStartDate = DateSelectButton(tab, "cmdStartDate");
  txtCompletionDate = NewControl<TDBEdit>(tab, "txtCompletionDate");
  cmdCompletionDate = DateSelectButton(tab, "cmdCompletionDate");
  txtQtyPerYear = NewControl<TDBNumericEdit>(tab, "txtQtyPerYear");
  // Picklists are built with new, with the name before the parent, unlike the NewControl calls
  // around them. They must exist before the AddPicklist calls below, which read their inner combo
  // box.
  pckMainProduct = new TLocalPicklist("pckMainProduct", tab);
  pckApplication = new TLocalPicklist("pckApplication", tab);
  pckProjectType = new TLocalPicklist("pckProjectType", tab);
  pckProjectStatus = new TLocalPicklist("pckProjectStatus", tab);
  DBLookupProjectStatus = NewControl<TDBComboBox>(tab, "DBLookupProjectStatus");
  // Project Status is shown by pckProjectStatus in row 4. This combo box is hidden and gets no
  // grid cell, so making it visible would also mean giving it a place in the layout.
  DBLookupProjectStatus->hide();
  txtProjectHQ = NewControl<TDBEdit>(tab, "txtProjectHQ");
  for (int i = 0; i < 5; ++i) {
    // Control names count from 1 and the array from 0: txtLocations[0] is named txtLocation1 and
    // txtLocations[4] is txtLocation5. Code that looks a box up by name has to allow for that
    // shift.
    const std::string name = "txtLocation" + std::to_string(i + 1);
    txtLocations[i] = NewControl<TDBEdit>(tab, name.c_str());
  }
  cmdNotes = NewControl<TButton>(tab, "cmdNotes", "Notes");
  cmdSendToSalesMeeting =
      NewControl<TButton>(tab, "cmdSendToSalesMeeting", "Send To Sales Meeting");
  cmdDocuments = NewControl<TButton>(tab, "cmdDocuments", "Documents...");
  cmdDocuments->SetHint("Show/Create Documents for this Contact");
  lblViewLinkedQuotations =
      NewControl<QLabel>(tab, "lblViewLinkedQuotations", QStringLiteral("View Linked Quotations"));
  lblViewLinkedVisitReports = NewControl<QLabel>(tab, "lblViewLinkedVisitReports",
                                                 QStringLiteral("View Linked Visit Reports"));
  for (QLabel* link : {lblViewLinkedQuotations, lblViewLinkedVisitReports}) {
    link->setToolTip(QStringLiteral("Double Click To Activate"));
  }

  // Columns 0 and 2 hold captions, columns 1 and 3 the fields, and column 4 the account box. A
  // field that needs the full width, such as the account list, spans columns 1 to 3.
  QGridLayout* grid = CompactGrid(tab);
  grid->addWidget(BuddyLabel(tab, "lblAccountList", "Account List", dbLcklstAccountName), 0, 0);
  grid->addWidget(dbLcklstAccountName, 0, 1, 1, 3);
  grid->addWidget(BuddyLabel(tab, "lblProjectSelection", "Project Selection", dbLckLstProjectName),
                  1, 0);
  grid->addWidget(dbLckLstProjectName, 1, 1, 1, 3);
  grid->addWidget(
      BuddyLabel(tab, "lblProjectInformation", "Project Information For ", txtProjectName), 2, 0);
  grid->addWidget(txtProjectName, 2, 1, 1, 3);
  // Puts a date box and its button in one grid cell. The box takes the spare width and the button
  // keeps its own. The row has no parent when returned; addLayout makes the grid its owner, so
  // each result must be added to a layout.
  auto dated = [tab](TDBEdit* box, QToolButton* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
  };
  grid->addWidget(BuddyLabel(tab, "lblStartDate", "Project Start Date", txtProjectStartDate), 3, 0);
  grid->addLayout(dated(txtProjectStartDate, cmdStartDate), 3, 1);
  grid->addWidget(BuddyLabel(tab, "lblCompletionDate", "Completion Date", txtCompletionDate), 3, 2);
  grid->addLayout(dated(txtCompletionDate, cmdCompletionDate), 3, 3);
  grid->addWidget(BuddyLabel(tab, "lblQtyPerYear", "Qty Per Year", txtQtyPerYear), 4, 0);
  grid->addWidget(txtQtyPerYear, 4, 1);
  AddPicklist(grid, tab, pckProjectStatus, "lblProjectStatus", "Project Status", 4, 2);
  AddPicklist(grid, tab, pckMainProduct, "lblCustomerProduct", "Customer Product", 5, 0);
  AddPicklist(grid, tab, pckApplication, "lblFinalApplication", "Final Application", 5, 2);
  AddPicklist(grid, tab, pckProjectType, "lblProjectType", "Project Type", 6, 0);
  grid->addWidget(BuddyLabel(tab, "lblProjectHQ", "Project HQ", txtProjectHQ), 6, 2);
  grid->addWidget(txtProjectHQ, 6, 3);
  grid->addWidget(BuddyLabel(tab, "lblLocations", "Other Location Information", txtLocations[0]), 7,
                  0);
  // Fills two boxes to a row, skipping the caption column between them: i = 0 gives row 7 column
  // 1, i = 1 gives row 7 column 3, and i = 4 gives row 9 column 1. A sixth box would still fit at
  // row 9 column 3, but a seventh would land in row 10, where the buttons are.
  for (int i = 0; i < 5; ++i) grid->addWidget(txtLocations[i], 7 + i / 2, 1 + (i % 2) * 2);
  auto* buttons = new QHBoxLayout;
  // The grid's spacing differs across and down, so a row inside it would get none: the buttons
  // touched and the two links read as one "View Linked QuotationsView Linked Visit Reports".
  buttons->setSpacing(6);
  buttons->addWidget(cmdNotes);
  buttons->addWidget(cmdSendToSalesMeeting);
  buttons->addWidget(cmdDocuments);
  // The stretch pushes the two links to the right end of the row and leaves the buttons at the
  // left.
  buttons->addStretch(1);
  buttons->addWidget(lblViewLinkedQuotations);
  // Extra space on top of the row's own spacing, so that the two links stay clearly apart.
  buttons->addSpacing(12);
  buttons->addWidget(lblViewLinkedVisitReports);
  grid->addLayout(buttons, 10, 0, 1, 4);
  // The account box spans rows 0 to 11, beside all the project fields and the empty row below
  // them. If rows are added to the page, this span and the stretch row must move together.
  grid->addWidget(account, 0, 4, 12, 1);
  // Row 11 holds nothing but the lower end of the account box, so the spare height goes there and
  // not between the fields.
  grid->setRowStretch(11, 1);
  // The two field columns and the account box share spare width equally, 2 to 2 to 2. The caption
  // columns have no stretch and stay near the width of their text.
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 2);
  grid->setColumnStretch(4, 2);
}

// Lays the page out as caption, picklist and value in columns 0 to 2. The relationship category in
// row 0 has no value box, so its third cell stays empty.
void TfrmProjectsMainForm2::SetupRelationship() {
  QWidget* tab = tsRelationships;
  pckCustomerTypeCat = new TLocalPicklist("pckCustomerTypeCat", tab);
  pckBusToDateCat = new TLocalPicklist("pckBusToDateCat", tab);
  pckBusYTDCat = new TLocalPicklist("pckBusYTDCat", tab);
  pckBusPotentialCat = new TLocalPicklist("pckBusPotentialCat", tab);
  txtBusToDateValue = NewControl<TDBNumericEdit>(tab, "txtBusToDateValue");
  txtBusYTDValue = NewControl<TDBNumericEdit>(tab, "txtBusYTDValue");
  txtBusPotentialValue = NewControl<TDBNumericEdit>(tab, "txtBusPotentialValue");
  dbGrdRelationship = ReadOnlyGrid(tab, "dbGrdRelationship");
  QGridLayout* grid = CompactGrid(tab);
  AddPicklist(grid, tab, pckCustomerTypeCat, "lblCustomerType", "Relationship Category", 0, 0);
  AddPicklist(grid, tab, pckBusToDateCat, "lblBusToDate", "Business To Date", 1, 0);
  grid->addWidget(txtBusToDateValue, 1, 2);
  AddPicklist(grid, tab, pckBusYTDCat, "lblBusYTD", "Business Year To Date", 2, 0);
  grid->addWidget(txtBusYTDValue, 2, 2);
  AddPicklist(grid, tab, pckBusPotentialCat, "lblBusPotential", "Potential Business", 3, 0);
  grid->addWidget(txtBusPotentialValue, 3, 2);
  grid->addWidget(dbGrdRelationship, 4, 0, 1, 3);
  // Only the grid's row stretches, so a taller window shows more records and the entry rows keep
  // their height.
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
}

// The three builders work on separate pages and can run in any order, as long as SetupTabs has
// created those pages.
void TfrmProjectsMainForm2::SetupDetailTabs() {
  SetupProductInfo();
  SetupTeams();
  SetupMilestonesAndActivities();
}

// Stacks four bands on the page: the search row, the products grid, the entry boxes and the part
// grid.
void TfrmProjectsMainForm2::SetupProductInfo() {
  QWidget* tab = tsProductInfo;
  DbGrdProjectProducts = ReadOnlyGrid(tab, "DbGrdProjectProducts");
  DbGrdProjectPartInfo = ReadOnlyGrid(tab, "DbGrdProjectPartInfo");
  txtDescriptionSearch = NewControl<QLineEdit>(tab, "txtDescriptionSearch");
  cmdDescriptionSearch = NewControl<QToolButton>(tab, "cmdDescriptionSearch");
  txtPartNoSearch = NewControl<QLineEdit>(tab, "txtPartNoSearch");
  cmdPartNoSearch = NewControl<QToolButton>(tab, "cmdPartNoSearch");
  for (QToolButton* search : {cmdDescriptionSearch, cmdPartNoSearch}) {
    search->setText(QStringLiteral("..."));
  }
  txtPartNo = NewControl<QLineEdit>(tab, "txtPartNo");
  txtDescription = NewControl<QLineEdit>(tab, "txtDescription");
  txtQty = NewControl<QLineEdit>(tab, "txtQty");
  // The text starts at 1 to agree with the spin box: a new QSpinBox holds 0, and the range set
  // below, which begins at 1, lifts it to 1. Changing the lower limit means changing this text
  // too.
  txtQty->setText(QStringLiteral("1"));
  udQty = NewControl<QSpinBox>(tab, "udQty");
  udQty->setRange(1, 32766);
  // At 20 pixels the spin box has room for little more than its arrows; the quantity is read in
  // txtQty beside it.
  udQty->setMaximumWidth(20);
  txtListPrice = NewControl<QLineEdit>(tab, "txtListPrice");
  txtDiscountPercent = NewControl<QLineEdit>(tab, "txtDiscountPercent");
  txtNetSalesPrice = NewControl<QLineEdit>(tab, "txtNetSalesPrice");
  // The net price cannot be typed over; a price of the user's own goes into the separate override
  // box.
  txtNetSalesPrice->setReadOnly(true);
  txtOverrideSalesPrice = NewControl<QLineEdit>(tab, "txtOverrideSalesPrice");
  txtOverrideSalesPrice->setToolTip(QStringLiteral("You may put in your own Sales price here"));

  QGridLayout* grid = CompactGrid(tab);
  grid->addWidget(
      BuddyLabel(tab, "lblDescriptionSearch", "Search By Description", txtDescriptionSearch), 0, 0);
  grid->addWidget(txtDescriptionSearch, 0, 1);
  grid->addWidget(cmdDescriptionSearch, 0, 2);
  grid->addWidget(BuddyLabel(tab, "lblPartNoSearch", "Search By Part Number", txtPartNoSearch), 0,
                  3);
  grid->addWidget(txtPartNoSearch, 0, 4);
  grid->addWidget(cmdPartNoSearch, 0, 5);
  grid->addWidget(DbGrdProjectProducts, 1, 0, 1, 6);
  // The seven entry boxes get a grid of their own because their columns do not match the six of
  // the page grid, which would otherwise force the search row and the entry boxes to share widths.
  auto* boxes = new QGridLayout;
  // The order of this table is the order on screen: the loop gives each entry the next column,
  // with its caption in row 0 and its box in row 1. A new entry box needs only a line here once it
  // has been created.
  const std::pair<QLineEdit*, const char*> entries[] = {
      {txtPartNo, "Part Number "},
      {txtDescription, "Description"},
      {txtQty, "Qty"},
      {txtListPrice, "List Price"},
      {txtDiscountPercent, "Discount %"},
      {txtNetSalesPrice, "Net Sales Price"},
      {txtOverrideSalesPrice, "Override Net Sales Price"}};
  int column = 0;
  for (const auto& [box, caption] : entries) {
    // Derives the caption's name from the box's by swapping the three-letter prefix: txtPartNo
    // becomes lblPartNo. The box must already carry its object name, since substr throws if the
    // name is shorter than three characters.
    const std::string label = "lbl" + box->objectName().toStdString().substr(3);
    boxes->addWidget(BuddyLabel(tab, label.c_str(), caption, box), 0, column);
    // The quantity cell holds two controls, the text and the spin box, joined without a gap so
    // that they look like one. The caption's buddy is still the text box.
    if (box == txtQty) {
      auto* qty = new QHBoxLayout;
      qty->setSpacing(0);
      qty->addWidget(txtQty);
      qty->addWidget(udQty);
      boxes->addLayout(qty, 1, column);
    } else {
      boxes->addWidget(box, 1, column);
    }
    // Description gets 3 parts and the other six boxes 1 each, so it receives 3 of 9 parts, a
    // third of the spare width.
    boxes->setColumnStretch(column, box == txtDescription ? 3 : 1);
    ++column;
  }
  grid->addLayout(boxes, 2, 0, 1, 6);
  grid->addWidget(DbGrdProjectPartInfo, 3, 0, 1, 6);
  // Both data grids have the same stretch, so they share the spare height equally.
  grid->setRowStretch(1, 1);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
}

namespace {

// A role of a team panel: its caption, the person's name and job title, and the add button.
void AddRole(QGridLayout* grid, QWidget* tab, int row, const char* caption, QLabel*& name,
             const char* name_id, QLabel*& job, const char* job_id, TButton*& button,
             const char* button_id, const char* hint) {
  // The caption is a plain label without a buddy, as the row has no entry field to send the focus
  // to.
  grid->addWidget(new QLabel(QString::fromUtf8(caption), tab), row, 0);
  // The three pointers are passed by reference, so these assignments set the form's own members.
  // Passed by value, the labels would appear on screen while the members stayed unset.
  name = NewControl<QLabel>(tab, name_id);
  job = NewControl<QLabel>(tab, job_id);
  button = NewControl<TButton>(tab, button_id, "...");
  button->setMaximumWidth(30);
  // A null hint leaves the button without one; the sales team's roles use this.
  if (hint != nullptr) button->SetHint(hint);
  grid->addWidget(name, row, 1);
  grid->addWidget(job, row, 2);
  grid->addWidget(button, row, 3);
}

}  // namespace

// Builds two pages on the same plan: a box of fixed roles above a box with the member list. The
// blocks keep the repeated local names apart.
void TfrmProjectsMainForm2::SetupTeams() {
  constexpr char kHint[] = "Add a Contact for this type.";
  {
    QWidget* tab = tsProjectContacts;
    auto* principal = NewControl<QGroupBox>(tab, "grpPrincipleProjectTeam",
                                            QStringLiteral("Principle Project Team Members"));
    auto* roles = new QGridLayout(principal);
    // In these calls the txt member receives the label for the person's name and the lbl member
    // the label for the job title. Both are QLabel objects despite the prefixes, and swapping them
    // would still compile but exchange the two columns.
    AddRole(roles, principal, 0, "Main Project Contact", txtProjectTeamMainContact,
            "txtProjectTeamMainContact", lblProjectTeamMainContact, "lblProjectTeamMainContact",
            cmdNewProjectTeamMainContact, "cmdNewProjectTeamMainContact", kHint);
    AddRole(roles, principal, 1, "Project Executive", txtProjectTeamProjectExecutive,
            "txtProjectTeamProjectExecutive", lblProjectTeamProjectExecutive,
            "lblProjectTeamProjectExecutive", cmdNewProjectTeamProjectExecutive,
            "cmdNewProjectTeamProjectExecutive", kHint);
    AddRole(roles, principal, 2, "Project Manager", txtProjectTeamProjectManager,
            "txtProjectTeamProjectManager", lblProjectTeamProjectManager,
            "lblProjectTeamProjectManager", cmdNewProjectTeamProjectManager,
            "cmdNewProjectTeamProjectManager", kHint);
    AddRole(roles, principal, 3, "Purchasing Manager", txtProjectTeamPurchasingManager,
            "txtProjectTeamPurchasingManager", lblProjectTeamPurchasingManager,
            "lblProjectTeamPurchasingManager", cmdNewProjectTeamPurchasingManager,
            "cmdNewProjectTeamPurchasingManager", kHint);
    roles->setColumnStretch(1, 1);
    roles->setColumnStretch(2, 1);
    auto* members =
        NewControl<QGroupBox>(tab, "grpProjectMembers", QStringLiteral("Project Members"));
    DbGrdTeam = ReadOnlyGrid(members, "DbGrdTeam");
    dbLckUpProjectTeamMemberContacts =
        NewControl<TDBLookupComboBox>(members, "dbLckUpProjectTeamMemberContacts");
    pckTeamRelationship = new TLocalPicklist("pckTeamRelationship", members);
    auto* list = new QGridLayout(members);
    list->addWidget(DbGrdTeam, 0, 0, 1, 4);
    list->addWidget(
        BuddyLabel(members, "lblTeamContactName", "Contact Name", dbLckUpProjectTeamMemberContacts),
        1, 0);
    list->addWidget(dbLckUpProjectTeamMemberContacts, 1, 1);
    // The caption goes to column 2 and the picklist to column 3, which is why the list above spans
    // four columns and column 3 has a stretch.
    AddPicklist(list, members, pckTeamRelationship, "lblTeamRelationship", "Relationship", 1, 2);
    list->setColumnStretch(1, 1);
    list->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(principal);
    // The member list takes the spare height, while the roles above it have no stretch of their
    // own.
    layout->addWidget(members, 1);
  }
  {
    QWidget* tab = tsProjectSalesTeam;
    auto* principal = NewControl<QGroupBox>(tab, "grpPrincipleSalesTeam",
                                            QStringLiteral("Principle Sales Team Members"));
    auto* roles = new QGridLayout(principal);
    AddRole(roles, principal, 0, "Internal Executive Sponsor", txtSalesTeamIntExecSponsor,
            "txtSalesTeamIntExecSponsor", lblSalesTeamIntExecSponsor, "lblSalesTeamIntExecSponsor",
            cmdSalesTeamIntExecSponsor, "cmdSalesTeamIntExecSponsor", nullptr);
    AddRole(roles, principal, 1, "Sales Manager", txtSalesTeamSalesManager,
            "txtSalesTeamSalesManager", lblSalesTeamSalesManager, "lblSalesTeamSalesManager",
            cmdSalesTeamSalesManager, "cmdSalesTeamSalesManager", nullptr);
    AddRole(roles, principal, 2, "Dorvik", txtSalesTeamDorvik, "txtSalesTeamDorvik",
            lblSalesTeamDorvik, "lblSalesTeamDorvik", cmdSalesTeamDorvik, "cmdSalesTeamDorvik",
            nullptr);
    AddRole(roles, principal, 3, "Technical Manager", txtSalesTeamTechnicalManager,
            "txtSalesTeamTechnicalManager", lblSalesTeamTechnicalManager,
            "lblSalesTeamTechnicalManager", cmdSalesTeamTechnicalManager,
            "cmdSalesTeamTechnicalManager", nullptr);
    AddRole(roles, principal, 4, "Internal Sales Contact", txtSalesTeamIntSalesContact,
            "txtSalesTeamIntSalesContact", lblSalesTeamIntSalesContact,
            "lblSalesTeamIntSalesContact", cmdSalesTeamIntSalesContact,
            "cmdSalesTeamIntSalesContact", nullptr);
    roles->setColumnStretch(1, 1);
    roles->setColumnStretch(2, 1);
    auto* members =
        NewControl<QGroupBox>(tab, "grpSalesTeamMembers", QStringLiteral("Sales Team Members"));
    DbGrdSalesTeam = ReadOnlyGrid(members, "DbGrdSalesTeam");
    dbLckUpProjectSalesTeamMemberContacts =
        NewControl<TDBLookupComboBox>(members, "dbLckUpProjectSalesTeamMemberContacts");
    auto* list = new QGridLayout(members);
    // This list spans two columns, not four: a sales team member is chosen by employee alone,
    // without a relationship picklist beside it.
    list->addWidget(DbGrdSalesTeam, 0, 0, 1, 2);
    list->addWidget(BuddyLabel(members, "lblSalesTeamMember", "Employee",
                               dbLckUpProjectSalesTeamMemberContacts),
                    1, 0);
    list->addWidget(dbLckUpProjectSalesTeamMemberContacts, 1, 1);
    list->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(principal);
    layout->addWidget(members, 1);
  }
}

// Fills both pages in the same way: entry fields in four columns at the top, with captions in
// columns 0 and 2, and the list across the full width below.
void TfrmProjectsMainForm2::SetupMilestonesAndActivities() {
  // Same arrangement as the helper in SetupProjectInfo. The two are separate lambdas, so a change
  // to how date rows look has to be made in both.
  auto dated = [](TDBEdit* box, QToolButton* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
  };
  {
    QWidget* tab = tsMilestones;
    pckMilestone = new TLocalPicklist("pckMilestone", tab);
    txtMilestoneByWhen = ReadOnlyDBEdit(tab, "txtMilestoneByWhen");
    cmdMilestoneByWhen = DateSelectButton(tab, "cmdMilestoneByWhen");
    dbLckUpMilestoneOwner = NewControl<TDBLookupComboBox>(tab, "dbLckUpMilestoneOwner");
    txtMilestoneDate = ReadOnlyDBEdit(tab, "txtMilestoneDate");
    dbGrdKeyMilestones = ReadOnlyGrid(tab, "dbGrdKeyMilestones");
    QGridLayout* grid = CompactGrid(tab);
    AddPicklist(grid, tab, pckMilestone, "lblMilestone", "Milestone", 0, 0);
    grid->addWidget(BuddyLabel(tab, "lblMilestoneByWhen", "By When", txtMilestoneByWhen), 0, 2);
    grid->addLayout(dated(txtMilestoneByWhen, cmdMilestoneByWhen), 0, 3);
    grid->addWidget(BuddyLabel(tab, "lblMilestoneOwner", "Owner", dbLckUpMilestoneOwner), 1, 0);
    grid->addWidget(dbLckUpMilestoneOwner, 1, 1);
    grid->addWidget(BuddyLabel(tab, "lblMilestoneDate", "Date Created", txtMilestoneDate), 1, 2);
    grid->addWidget(txtMilestoneDate, 1, 3);
    grid->addWidget(dbGrdKeyMilestones, 2, 0, 1, 4);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 1);
  }
  {
    QWidget* tab = tsActivity;
    pckActivityDesc = new TLocalPicklist("pckActivityDesc", tab);
    dbLckUpActivityByWho = NewControl<TDBLookupComboBox>(tab, "dbLckUpActivityByWho");
    txtActivitiesByWhen = ReadOnlyDBEdit(tab, "txtActivitiesByWhen");
    cmdActivitiesByWhen = DateSelectButton(tab, "cmdActivitiesByWhen");
    txtActivityDate = ReadOnlyDBEdit(tab, "txtActivityDate");
    // The completion date is a plain TDBEdit, like the project's own dates, whereas the other two
    // dates on this page are made with ReadOnlyDBEdit.
    txtActivitiesCompletedOn = NewControl<TDBEdit>(tab, "txtActivitiesCompletedOn");
    cmdActivitiesCompletedOn = DateSelectButton(tab, "cmdActivitiesCompletedOn");
    dbLckUpCompletedBy = NewControl<TDBLookupComboBox>(tab, "dbLckUpCompletedBy");
    txtActivityComments = NewControl<TDBEdit>(tab, "txtActivityComments");
    dbGrdProjectActivities = ReadOnlyGrid(tab, "dbGrdProjectActivities");
    chkAllActivities = NewControl<QCheckBox>(
        tab, "chkAllActivities",
        QStringLiteral("Check This Box To View All Activities For All Projects"));
    // The check box keeps its cell in row 5, but a hidden widget takes no space in a Qt layout, so
    // the row stays closed up until the box is shown.
    chkAllActivities->hide();
    QGridLayout* grid = CompactGrid(tab);
    AddPicklist(grid, tab, pckActivityDesc, "lblActivityDesc", "Description", 0, 0);
    grid->addWidget(BuddyLabel(tab, "lblActivityByWho", "By Who", dbLckUpActivityByWho), 0, 2);
    grid->addWidget(dbLckUpActivityByWho, 0, 3);
    grid->addWidget(BuddyLabel(tab, "lblActivitiesByWhen", "By When", txtActivitiesByWhen), 1, 0);
    grid->addLayout(dated(txtActivitiesByWhen, cmdActivitiesByWhen), 1, 1);
    grid->addWidget(BuddyLabel(tab, "lblActivityDate", "Date Created", txtActivityDate), 1, 2);
    grid->addWidget(txtActivityDate, 1, 3);
    grid->addWidget(
        BuddyLabel(tab, "lblActivitiesCompletedOn", "Completed On", txtActivitiesCompletedOn), 2,
        0);
    grid->addLayout(dated(txtActivitiesCompletedOn, cmdActivitiesCompletedOn), 2, 1);
    grid->addWidget(BuddyLabel(tab, "lblCompletedBy", "Completed By", dbLckUpCompletedBy), 2, 2);
    grid->addWidget(dbLckUpCompletedBy, 2, 3);
    grid->addWidget(BuddyLabel(tab, "lblActivityComments", "Comments", txtActivityComments), 3, 0);
    grid->addWidget(txtActivityComments, 3, 1, 1, 3);
    grid->addWidget(dbGrdProjectActivities, 4, 0, 1, 4);
    grid->addWidget(chkAllActivities, 5, 0, 1, 4);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
  }
}

// Puts the accounts on the left and the projects of the selected account on the right, with the
// button for all projects above the right-hand list.
void TfrmProjectsMainForm2::SetupProjectHistory() {
  QWidget* tab = TabSheet1;
  lstAccount = NewControl<QListWidget>(tab, "lstAccount");
  // With sorting on, an added item moves to its sorted place, so its row need not match the order
  // of insertion. Code that fills or reads the list should hold on to the item and not to a row
  // number.
  lstAccount->setSortingEnabled(true);
  lblProjectList =
      NewControl<QLabel>(tab, "lblProjectList", QStringLiteral("Projects For Selected Account"));
  dbGridProjectList = ReadOnlyGrid(tab, "dbGridProjectList");
  // Adds row selection to the options the grid already has; setting dgRowSelect alone would clear
  // the rest.
  dbGridProjectList->SetOptions(dbGridProjectList->Options() | dgRowSelect);
  cmdAllProjects = NewControl<TButton>(tab, "cmdAllProjects", "...");
  cmdAllProjects->setMaximumWidth(30);
  auto* grid = CompactGrid(tab);
  grid->addWidget(BuddyLabel(tab, "lblAccountsWithProjects", "Accounts With Projects", lstAccount),
                  0, 0);
  grid->addWidget(lstAccount, 1, 0, 2, 1);
  grid->addWidget(lblProjectList, 0, 1);
  auto* all = new QHBoxLayout;
  // The stretch comes first, so the caption and its button sit at the right edge above the grid.
  all->addStretch(1);
  all->addWidget(BuddyLabel(tab, "lblViewAllProjects", "View All Projects", cmdAllProjects));
  all->addWidget(cmdAllProjects);
  grid->addLayout(all, 0, 2);
  grid->addWidget(dbGridProjectList, 1, 1, 2, 2);
  // Column 2 has no stretch, so the accounts list receives one part of the spare width and the
  // projects grid two.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 2);
  // The accounts list and the projects grid both span rows 1 and 2, so stretching row 2 makes them
  // grow together while the caption row stays low.
  grid->setRowStretch(2, 1);
}

}  // namespace dorvik
