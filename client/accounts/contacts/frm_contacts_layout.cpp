// The contact window's controls: the search panel, the five tabs of the detail page, the Note
// Pad page, the summary grid's columns and the two popup menus, with the field each control
// shows.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/accounts/contacts/frm_contacts.h"
#include "client/accounts/shared/cde_record_lists.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

namespace {

// Builds the contact window's widgets and stores them in the window's public pointers, which the
// later steps then read. SetupTabs creates the five tab pages first and then calls one setup
// method per tab; the search panel, the Note Pad page, the summary columns and the menus have
// setup methods of their own. Labels are gathered in labels_ as they are created.
// DoubleClickFields, ContactControls, BindContactFields and SetupMenus dereference the pick lists,
// so they may run only after SetupTabs. BindContactFields finally ties the controls to their
// fields through dsContacts.
QGridLayout* CompactGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  return grid;
}

}  // namespace

// Creates the controls first and lays them out in one row afterwards. The row becomes the layout
// of pnlSubForm itself, so the panel must not have a layout yet: Qt refuses a second one on the
// same widget.
void TfrmContacts::SetupSearchPanel() {
  lblSearchFor =
      NewControl<QLabel>(pnlSubForm, "lblSearchFor", QStringLiteral("Search For Surname"));
  txtSearch = NewControl<QLineEdit>(pnlSubForm, "txtSearch");
  txtSearch->setMinimumWidth(150);
  lblSearchFor->setBuddy(txtSearch);
  cmdSearch = NewControl<TButton>(pnlSubForm, "cmdSearch", "Find");
  cmdSearch->SetIconName("edit-find");
  cmdSearch->SetHint("Find|Find the contacts whose surname begins with the search text");
  cmdDocuments = NewControl<TButton>(pnlSubForm, "cmdDocuments", "Documents...");
  cmdDocuments->SetIconName("folder-documents");
  cmdDocuments->SetHint("Show/Create Documents for this Contact");
  // labels_ holds each label this window creates, here and in the tabs. A new label has to be
  // pushed too, or code that walks the list will pass it by.
  labels_.push_back(lblSearchFor);
  lblSearchFor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(pnlSubForm);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(6);
  row->addWidget(lblSearchFor);
  // The stretch of 1 gives the search box the spare width of the row; the label has a fixed width
  // policy and the buttons have no stretch.
  row->addWidget(txtSearch, 1);
  row->addWidget(cmdSearch);
  row->addSpacing(10);
  row->addWidget(cmdDocuments);
}

// Fills PageControl1 in two passes: all pages are created and their pointers set, then each page
// is given its controls. The second pass needs the first, because each setup method starts from
// its own tab pointer.
void TfrmContacts::SetupTabs() {
  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  PageControl1->setUsesScrollButtons(true);
  auto page = [this](const char* name, const char* caption) {
    // The page is created without a parent because addTab takes it over; from then on the tab
    // widget owns it.
    QWidget* tab = NewControl<QWidget>(nullptr, name);
    PageControl1->addTab(tab, QString::fromUtf8(caption));
    return tab;
  };
  // The order of these calls is the order of the tabs on screen. Code that needs a tab's position
  // should ask indexOf, since the field states can remove tabs and shift the ones after them.
  tsContactInfo = page("tsContactInfo", "Contact Info");
  tsAdditionalInfo = page("tsAdditionalInfo", "Additional Contact Info");
  tsProductInterests = page("tsProductInterests", "Product Interests");
  tsCompetitorAlignment = page("tsCompetitorAlignment", "Competitor Alignment");
  tsContactPending = page("tsContactPending", "Pending");

  // The tabs take the place of the navigator, which this window does not show.
  DBNavigator1->hide();
  // The cast is unchecked, so this relies on the base form giving BaseTsDetail a vertical box
  // layout.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt hands the layout item to the caller, hence the delete. The stretch must be the last
  // item at this point; if it stayed, the tabs added below would come after it and leave a gap
  // above them. With an empty layout takeAt(-1) returns null and the delete does nothing.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->setContentsMargins(4, 4, 4, 4);
  detail->setSpacing(4);
  detail->addWidget(PageControl1, 1);

  SetupContactInfo();
  SetupAdditionalInfo();
  SetupProductInterests();
  SetupCompetitorAlignment();
  SetupPending();
}

// Places `control` with its label at (row, column pair) of `grid`.
static void Place(QGridLayout* grid, QLabel* label, QWidget* control, int row, int pair) {
  label->setBuddy(control);
  // Each pair takes two grid columns, the label and then the control. Row 3 of pair 1, for
  // example, puts the label in column 2 and the control in column 3, which is why the tabs built
  // with Place stretch columns 1 and 3.
  grid->addWidget(label, row, pair * 2);
  grid->addWidget(control, row, pair * 2 + 1);
}

// Lays out two pairs of columns with five rows each: name, job and email on the left, the phone
// and fax numbers on the right. The controls are created before they are placed, and Qt's default
// Tab order follows creation, so moving a control in the grid does not move it in that order.
// Email, for instance, is created last but sits at the bottom left.
void TfrmContacts::SetupContactInfo() {
  QWidget* tab = tsContactInfo;
  QGridLayout* grid = CompactGrid(tab);
  // Creates a label and enters it in labels_ in one step, so a label made through this helper
  // cannot be left out of the list.
  auto label = [this, tab](const char* name, const char* caption) {
    auto* l = NewControl<QLabel>(tab, name, QString::fromUtf8(caption));
    labels_.push_back(l);
    return l;
  };
  auto edit = [tab](const char* name) { return NewControl<TDBEdit>(tab, name); };
  pckSalutation = new TLocalPicklist("pckSalutation", tab);
  txtFirstName = edit("txtFirstName");
  txtSurname = edit("txtSurname");
  pckJobTitle = new TLocalPicklist("pckJobTitle", tab);
  txtSwitchBoard = edit("txtSwitchBoard");
  txtDirectDial = edit("txtDirectDial");
  txtMobile = edit("txtMobile");
  txtHome = edit("txtHome");
  txtFax = edit("txtFax");
  txtEMail = edit("txtEMail");
  Place(grid, label("lblSalutation", "Salutation / Title"), pckSalutation, 0, 0);
  Place(grid, label("lblFirstName", "First Name"), txtFirstName, 1, 0);
  Place(grid, label("lblSurname", "Surname"), txtSurname, 2, 0);
  Place(grid, label("lblJobTitle", "Job Title"), pckJobTitle, 3, 0);
  Place(grid, label("lblEMail", "EMail"), txtEMail, 4, 0);
  Place(grid, label("lblSwitchBoard", "Switchboard"), txtSwitchBoard, 0, 1);
  Place(grid, label("lblDirectDial", "Direct Dial"), txtDirectDial, 1, 1);
  Place(grid, label("lblMobile", "Mobile"), txtMobile, 2, 1);
  Place(grid, label("lblHome", "Home"), txtHome, 3, 1);
  Place(grid, label("lblFax", "Fax"), txtFax, 4, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // Row 5 is empty and takes the spare height, which keeps rows 0 to 4 together at the top. A
  // sixth row of controls would need this stretch moved to row 6.
  grid->setRowStretch(5, 1);
}

// Works like SetupContactInfo with its own set of fields. The in-active check box and its reason
// are kept one above the other in the right-hand pair, in rows 3 and 4.
void TfrmContacts::SetupAdditionalInfo() {
  QWidget* tab = tsAdditionalInfo;
  QGridLayout* grid = CompactGrid(tab);
  auto label = [this, tab](const char* name, const char* caption) {
    auto* l = NewControl<QLabel>(tab, name, QString::fromUtf8(caption));
    labels_.push_back(l);
    return l;
  };
  auto edit = [tab](const char* name) { return NewControl<TDBEdit>(tab, name); };
  txtPAName = edit("txtPAName");
  txtPAPhone = edit("txtPAPhone");
  txtPAEMail = edit("txtPAEMail");
  txtDivision = edit("txtDivision");
  pckDepartment = new TLocalPicklist("pckDepartment", tab);
  txtManager = edit("txtManager");
  pckContactGrade = new TLocalPicklist("pckContactGrade", tab);
  pckInterest = new TLocalPicklist("pckInterest", tab);
  dbChkInActive = NewControl<TDBCheckBox>(tab, "dbChkInActive");
  dbChkInActive->setText(QStringLiteral("In-Active"));
  pckInActiveReason = new TLocalPicklist("pckInActiveReason", tab);
  Place(grid, label("lblPAName", "PA Name"), txtPAName, 0, 0);
  Place(grid, label("lblPAPhone", "PA Direct Dial"), txtPAPhone, 1, 0);
  Place(grid, label("lblPAEMail", "PA EMail"), txtPAEMail, 2, 0);
  Place(grid, label("lblDivision", "Division"), txtDivision, 3, 0);
  Place(grid, label("lblDepartment", "Department"), pckDepartment, 4, 0);
  Place(grid, label("lblManager", "Manager"), txtManager, 0, 1);
  Place(grid, label("lblContactGrade", "Contact Grade"), pckContactGrade, 1, 1);
  Place(grid, label("lblInterest", "Interests (Hobbies)"), pckInterest, 2, 1);
  // The check box carries its own text, so it has no label and bypasses Place. Column 3 is the
  // control column of pair 1, which lines the box up with the controls above and below it.
  grid->addWidget(dbChkInActive, 3, 3);
  Place(grid, label("lblInActiveReason", "In-Active Reason"), pckInActiveReason, 4, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(5, 1);
}

void TfrmContacts::SetupProductInterests() {
  QWidget* tab = tsProductInterests;
  QGridLayout* grid = CompactGrid(tab);
  for (int i = 0; i < 10; ++i) {
    // Object names and field names count from 1 while the array counts from 0: element 0 is
    // dblckProdInterest1 and is later bound to ProductInterest1.
    const std::string n = std::to_string(i + 1);
    auto* l = NewControl<QLabel>(tab, ("lblProdInterest" + n).c_str(),
                                 QString::fromStdString("Product Interest " + n));
    labels_.push_back(l);
    dblckProdInterest[static_cast<size_t>(i)] =
        NewControl<TDBLookupComboBox>(tab, ("dblckProdInterest" + n).c_str());
    // Fills the left pair downwards before the right one. For i = 6, the seventh list, the row is
    // 6 % 5 = 1 and the pair 6 / 5 = 1, so its label lands in column 2 and its list in column 3.
    Place(grid, l, dblckProdInterest[static_cast<size_t>(i)], i % 5, i / 5);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(5, 1);
}

// Uses three columns instead of Place, because each row has one number label for two controls. The
// titles occupy row 0, so entry i goes into row i + 1; the sixth entry is in row 6 and the empty
// row 7 takes the spare height.
void TfrmContacts::SetupCompetitorAlignment() {
  QWidget* tab = tsCompetitorAlignment;
  QGridLayout* grid = CompactGrid(tab);
  auto* competitor_title = NewControl<QLabel>(tab, "lblCompetitors", QStringLiteral("Competitor"));
  auto* alignment_title = NewControl<QLabel>(tab, "lblAlignments", QStringLiteral("Alignment"));
  labels_.insert(labels_.end(), {competitor_title, alignment_title});
  grid->addWidget(competitor_title, 0, 1);
  grid->addWidget(alignment_title, 0, 2);
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i + 1);
    auto* l = NewControl<QLabel>(tab, ("lblCompetitor" + n).c_str(), QString::fromStdString(n));
    labels_.push_back(l);
    // These are references into the member arrays, so the assignments below set pckCompetitor and
    // pckAlignment themselves.
    auto& competitor = pckCompetitor[static_cast<size_t>(i)];
    auto& alignment = pckAlignment[static_cast<size_t>(i)];
    competitor = new TLocalPicklist("pckCompetitor" + n, tab);
    alignment = new TLocalPicklist("pckAlignment" + n, tab);
    l->setBuddy(competitor);
    grid->addWidget(l, i + 1, 0);
    grid->addWidget(competitor, i + 1, 1);
    grid->addWidget(alignment, i + 1, 2);
  }
  // Spare width is shared 3 to 2 between competitor and alignment; the number column gets none.
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 2);
  grid->setRowStretch(7, 1);
}

// The list has its own data source, dsToDo, so moving through the pending items does not move the
// current contact. This method only sets up the grid; the rows appear once dsToDo is given a
// dataset with the fields named below.
void TfrmContacts::SetupPending() {
  DBGrid2 = NewControl<TDBGrid>(tsContactPending, "DBGrid2");
  DBGrid2->SetReadOnly(true);
  // Adds row selection and clears editing while the grid's other options keep their values.
  DBGrid2->SetOptions((DBGrid2->Options() | dgRowSelect) & ~dgEditing);
  DBGrid2->SetDataSource(&dsToDo);
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  for (const Column& c :
       {Column{"ActionType", "Action Type", 90}, Column{"ActionFor", "Action For", 110},
        Column{"DateEntered", "Date Entered", 90}, Column{"SendTo", "Send To", 100},
        Column{"Reference", "Reference", 150}, Column{"PriorityUnit", "Priority", 60},
        Column{"CreatedBy", "Created By", 100}}) {
    DBGrid2->Columns().Add(c.field, c.title, c.width);
  }
  auto* layout = new QVBoxLayout(tsContactPending);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(DBGrid2);
}

// This page goes into BasePgeCtrl, beside the detail and summary pages, and not into PageControl1.
// The field states remove tabs from PageControl1 only, so they never take the notes away.
void TfrmContacts::SetupNotePadPage() {
  tsNotePad = NewControl<QWidget>(nullptr, "tsNotePad");
  BasePgeCtrl->addTab(tsNotePad, QStringLiteral("Note Pad"));
  grdNotePad = NewControl<TDBGrid>(tsNotePad, "grdNotePad");
  grdNotePad->SetReadOnly(true);
  grdNotePad->SetOptions((grdNotePad->Options() | dgRowSelect) & ~dgEditing);
  grdNotePad->SetDataSource(&dsContactsNotePad);
  grdNotePad->Columns().Add("Title", "Title", 560);
  auto* layout = new QVBoxLayout(tsNotePad);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(grdNotePad);
}

// Only adds the columns to the base form's grid. The grid gets its rows when BindContactFields
// connects it to dsContacts.
void TfrmContacts::SetupSummaryColumns() {
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  for (const Column& c :
       {Column{"Surname", "Surname", 100}, Column{"FirstName", "First Name", 90},
        Column{"AccountName", "Account Name", 150}, Column{"JobTitle", "Job Title", 120},
        Column{"DirectDial", "Direct Dial", 100}, Column{"Mobile", "Mobile", 100},
        Column{"EMail", "EMail", 170}}) {
    DbiMainGrid->Columns().Add(c.field, c.title, c.width);
  }
}

// Must run after SetupTabs, because the fields' menu is attached to the widgets that
// DoubleClickFields collects from the finished tabs.
void TfrmContacts::SetupMenus() {
  popGrid = new QMenu(this);
  popGrid->setObjectName("popGrid");
  auto grid_item = [this](const char* name, const char* caption) {
    QAction* action = popGrid->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    return action;
  };
  ColumnLinesOn1 = grid_item("ColumnLinesOn1", "Column Lines On");
  ColumnLinesOff1 = grid_item("ColumnLinesOff1", "Column Lines Off");
  RowLinesOn1 = grid_item("RowLinesOn1", "Row Lines On");
  RowLinesOff1 = grid_item("RowLinesOff1", "Row Lines Off");
  PopUpOnGrid(*this, *DbiMainGrid, *popGrid);

  popViewOptions = new QMenu(QStringLiteral("View Options"), this);
  popViewOptions->setObjectName("popViewOptions");
  using S = TfrmStartScreen;
  // Each entry passes the address of the member that holds its menu action, together with the
  // object name, the caption and a module. Six entries name a module of the start screen; the last
  // three pass S::kModuleCount in that place.
  AddViewLinks(*popViewOptions,
               {{&Quotations1, "Quotations1", "Quotations", S::modQuotations},
                {&DiaryEvents1, "DiaryEvents1", "Diary Events", S::modDiary},
                {&ToDoItems1, "ToDoItems1", "To Do Items", S::modToDo},
                {&Projects1, "Projects1", "Projects", S::modProjects},
                {&SmallProjects1, "SmallProjects1", "Small Projects", S::modSmallProjects},
                {&VisitReports1, "VisitReports1", "Visit Reports", S::modVisitReport},
                {&MSDocuments1, "MSDocuments1", "Attached Documents", S::kModuleCount},
                {&AccountHistory1, "AccountHistory1", "Account History", S::kModuleCount},
                {&MSWordDocuments1, "MSWordDocuments1", "MS Word Documents", S::kModuleCount}});
  PopUpOnRightClick(*popViewOptions, DoubleClickFields());
}

// Returns 31 widgets: 13 edits, 6 single pick lists, 6 competitors and 6 alignments. A pick list
// is represented by its inner cboItemList, the part that is bound to the field. The product
// lookups and the check box are left out, so they get no "View Options" menu from SetupMenus
// either.
std::vector<QWidget*> TfrmContacts::DoubleClickFields() const {
  std::vector<QWidget*> fields = {
      txtFirstName, txtSurname, txtSwitchBoard, txtDirectDial, txtMobile,   txtHome,   txtFax,
      txtEMail,     txtPAName,  txtPAPhone,     txtPAEMail,    txtDivision, txtManager};
  for (TLocalPicklist* pick : {pckSalutation, pckJobTitle, pckDepartment, pckContactGrade,
                               pckInterest, pckInActiveReason}) {
    fields.push_back(pick->cboItemList);
  }
  for (TLocalPicklist* pick : pckCompetitor) fields.push_back(pick->cboItemList);
  for (TLocalPicklist* pick : pckAlignment) fields.push_back(pick->cboItemList);
  return fields;
}

std::vector<TDBControlLink*> TfrmContacts::ContactControls() const {
  std::vector<TDBControlLink*> controls;
  // The cast gives null for a widget that is not a TDBEdit, and that null would enter the result
  // unnoticed. Whatever is added to DoubleClickFields must therefore be a TDBEdit or derive from
  // it.
  for (QWidget* field : DoubleClickFields()) controls.push_back(dynamic_cast<TDBEdit*>(field));
  for (TDBLookupComboBox* lookup : dblckProdInterest) controls.push_back(lookup);
  // With the 10 lookups and this check box the list reaches 42 controls, one for each field that
  // BindContactFields connects.
  controls.push_back(dbChkInActive);
  return controls;
}

void TfrmContacts::BindContactFields() {
  struct Binding {
    TDBControlLink* control;
    const char* field;
  };
  // Pairs each single control with its field. The names do not always match: txtPAPhone shows
  // PADirectDial. The numbered fields are bound in the loops further down.
  const Binding bindings[] = {
      {pckSalutation->cboItemList, "Salutation"},
      {txtFirstName, "FirstName"},
      {txtSurname, "Surname"},
      {pckJobTitle->cboItemList, "JobTitle"},
      {txtSwitchBoard, "SwitchBoard"},
      {txtDirectDial, "DirectDial"},
      {txtMobile, "Mobile"},
      {txtHome, "Home"},
      {txtFax, "Fax"},
      {txtEMail, "EMail"},
      {txtPAName, "PAName"},
      {txtPAPhone, "PADirectDial"},
      {txtPAEMail, "PAEMail"},
      {txtDivision, "Division"},
      {pckDepartment->cboItemList, "Department"},
      {txtManager, "Manager"},
      {pckContactGrade->cboItemList, "ContactGrade"},
      {pckInterest->cboItemList, "Interest"},
      {dbChkInActive, "InActive"},
      {pckInActiveReason->cboItemList, "InActiveReason"},
  };
  for (const Binding& b : bindings) {
    // The field name is set before the source, so the control already knows its field when
    // dsContacts is attached. The loops below keep the same order.
    b.control->SetDataField(b.field);
    b.control->SetDataSource(&dsContacts);
  }
  for (size_t i = 0; i < dblckProdInterest.size(); ++i) {
    TDBLookupComboBox* lookup = dblckProdInterest[i];
    lookup->SetListSource(&dsProducts);
    lookup->SetListField("Description");
    // Key and display field are both the description, so the contact stores the product's text and
    // not a number. A product that is renamed later no longer matches the text stored in existing
    // contacts.
    lookup->SetKeyField("Description");
    lookup->SetDataField("ProductInterest" + std::to_string(i + 1));
    lookup->SetDataSource(&dsContacts);
  }
  // One index serves both arrays, which relies on pckCompetitor and pckAlignment having the same
  // length, 6.
  for (size_t i = 0; i < pckCompetitor.size(); ++i) {
    pckCompetitor[i]->cboItemList->SetDataField("Competitor" + std::to_string(i + 1));
    pckCompetitor[i]->cboItemList->SetDataSource(&dsContacts);
    pckAlignment[i]->cboItemList->SetDataField("Alignment" + std::to_string(i + 1));
    pckAlignment[i]->cboItemList->SetDataSource(&dsContacts);
  }
  // The summary grid shares dsContacts with the fields, so the selected row and the detail page
  // always show the same contact. The navigator is bound as well, although SetupTabs hides it.
  DbiMainGrid->SetDataSource(&dsContacts);
  DBNavigator1->SetDataSource(&dsContacts);
}

}  // namespace dorvik
