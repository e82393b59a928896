/*
 * Shows, searches and edits contacts over datasets that belong to the data module and are shared
 * with other windows. A search sets parameters on cdsContacts, reruns it and turns to the summary
 * grid; picking a row there brings cdsAccounts to that contact's account. Dataset notifications
 * keep the caption, the search box and the field bindings in step, while eventFilter and guarded
 * slots bring in the user's actions. The pending tab borrows cdsToDo with the pending timer
 * stopped, and FormDeactivate puts the timer back. The new and delete commands act on notes while
 * the note pad page is shown, otherwise on contacts.
 */
#include "client/accounts/contacts/frm_contacts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <memory>

#include "client/accounts/reports/frm_rep_cur_account.h"
#include "client/accounts/shared/cde_record_lists.h"
#include "client/accounts/shared/frm_note_pad.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window_placement.h"

namespace dorvik {

namespace {

constexpr char kGridName[] = "Contacts";
constexpr char kNoContactForNote[] = "You must have an active contact before creating a new record";
constexpr char kNoteDeleteQuestion[] =
    "All the Notes corresponding to this title will be deleted\rAre you sure you want to delete "
    "this Note Pad record ?";
constexpr char kNotSaved[] =
    "Unable to save this record in the Contacts table\rThere could be another record with the "
    "same primary key value";
constexpr char kInstallBaseFailed[] =
    "An error occured while trying to open the Install Base table";
constexpr char kUploadQuestion[] =
    "Are you sure you want to export the Contact data in the summary grid to a HTML page ?";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A closed dataset, one without rows and an unknown field name give the same empty text, so
// callers need a single test for "nothing there".
std::string Text(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  TField* f = dataset.FindField(field);
  return f != nullptr ? f->AsString() : std::string();
}

}  // namespace

// The sources get their datasets before ConnectHandlers sets their events, so attaching them runs
// none of this window's handlers. FormCreate comes last because it works on the controls and ends
// with a first run of dsContactsDataChange.
TfrmContacts::TfrmContacts(QWidget* owner)
    : TfrmSubForm(owner),
      dm_(*dmDbiSoloDorvik()),
      notes_list_(dm_.cdsContactsNotePad, "sContactNo", "ContactsNotePad") {
  SetName("frmContacts");
  dsContacts.SetName("dsContacts");
  dsContacts.SetDataSet(&dm_.cdsContacts);
  dsToDo.SetName("dsToDo");
  dsToDo.SetDataSet(&dm_.cdsToDo);
  dsContactsNotePad.SetName("dsContactsNotePad");
  dsContactsNotePad.SetDataSet(&dm_.cdsContactsNotePad);
  dsProducts.SetName("dsProducts");
  dsProducts.SetDataSet(&dm_.cdsProducts);
  accounts_state_.SetDataSet(&dm_.cdsAccounts);
  SetupSearchPanel();
  SetupTabs();
  SetupNotePadPage();
  SetupSummaryColumns();
  SetupMenus();
  ConnectHandlers();
  FormCreate();
}

TfrmContacts::~TfrmContacts() {
  // Qt would drop this connection by itself only in QObject's destructor, after this class's
  // members are gone; an activation in between would still call FormDeactivate.
  QObject::disconnect(mdi_activation_);
  // The events are cleared before the controls are unhooked, so that a change reported during the
  // unhooking can't run a handler of a window being destroyed.
  dsContacts.OnDataChange = nullptr;
  dsContacts.OnStateChange = nullptr;
  accounts_state_.OnStateChange = nullptr;
  // The controls (child widgets) go after this window's data sources: unhook them first.
  for (TDBControlLink* control : ContactControls()) control->SetDataSource(nullptr);
  for (TDBLookupComboBox* lookup : dblckProdInterest) lookup->SetListSource(nullptr);
  DbiMainGrid->SetDataSource(nullptr);
  DBNavigator1->SetDataSource(nullptr);
  DBGrid2->SetDataSource(nullptr);
  grdNotePad->SetDataSource(nullptr);
}

void TfrmContacts::ConnectHandlers() {
  txtSearch->installEventFilter(this);
  for (QWidget* field : DoubleClickFields()) field->installEventFilter(this);
  for (TDBLookupComboBox* lookup : dblckProdInterest) lookup->installEventFilter(this);
  cmdSearch->OnClick = [this] { SearchContacts(); };
  cmdDocuments->OnClick = [this] { cmdDocumentsClick(); };
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { RunGuarded([this] { PageControl1Change(); }); });
  // The page is read when the signal arrives and handed on by value, so the handler acts on the
  // page that was turned to even if another becomes current meanwhile.
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this] {
    QWidget* page = BasePgeCtrl->currentWidget();
    RunGuarded([this, page] {
      if (page == BaseTsDetail) BaseTsDetailShow();
      if (page == tsNotePad) tsNotePadShow();
    });
  });
  // The tab control reports the page being entered, not the one being left; the page's own Hide
  // event stands in for its exit.
  BaseTsSummary->installEventFilter(this);
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) { DbiMainGridKeyPress(key); };
  DbiMainGrid->OnDrawColumnCell = [this](TDrawColumnCellArgs& cell) {
    DbiMainGridDrawColumnCell(cell);
  };
  DBGrid2->OnDblClick = [this] { DBGrid2DblClick(); };
  DBGrid2->OnKeyPress = [this](char& key) {
    if (key == '\r') DBGrid2DblClick();
  };
  grdNotePad->OnDblClick = [this] { grdNotePadDblClick(); };
  // Pairs each menu action with its member function, so that one loop gives them the same guarded
  // connection. A new menu item needs just another row.
  struct Item {
    QAction* action;
    void (TfrmContacts::*handler)();
  };
  for (const Item& item : {Item{ColumnLinesOn1, &TfrmContacts::ColumnLinesOn1Click},
                           Item{ColumnLinesOff1, &TfrmContacts::ColumnLinesOff1Click},
                           Item{RowLinesOn1, &TfrmContacts::RowLinesOn1Click},
                           Item{RowLinesOff1, &TfrmContacts::RowLinesOff1Click},
                           Item{Quotations1, &TfrmContacts::Quotations1Click},
                           Item{DiaryEvents1, &TfrmContacts::DiaryEvents1Click},
                           Item{ToDoItems1, &TfrmContacts::ToDoItems1Click},
                           Item{Projects1, &TfrmContacts::Projects1Click},
                           Item{SmallProjects1, &TfrmContacts::SmallProjects1Click},
                           Item{VisitReports1, &TfrmContacts::VisitReports1Click},
                           Item{MSDocuments1, &TfrmContacts::MSDocuments1Click},
                           Item{AccountHistory1, &TfrmContacts::AccountHistory1Click},
                           Item{MSWordDocuments1, &TfrmContacts::MSWordDocuments1Click}}) {
    // Copied out of the loop's item because the list is gone by the time the action is triggered;
    // the lambda must not refer to it.
    auto handler = item.handler;
    connect(item.action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  }
  dsContacts.OnDataChange = [this](TDataSource&, TField*) { dsContactsDataChange(); };
  dsContacts.OnStateChange = [this](TDataSource&) { dsContactsStateChange(); };
  // A new account is not always followed by a change of the contacts: its insertion itself
  // unbinds the fields, and its end binds them again.
  accounts_state_.OnStateChange = [this](TDataSource&) { dsContactsDataChange(); };
  NMFTP1.OnFailure = [] { Inform("The file could not be uploaded"); };
  NMFTP1.OnSuccess = [] { Inform("File uploaded successfully"); };
  OnActivate = [this] { FormActivate(); };
}

// ---- Creation, showing, activation ------------------------------------------------------------

void TfrmContacts::SetupWindow() {
  move(0, 0);
  resize(662, 248);
}

void TfrmContacts::FormCreate() {
  TfrmBaseForm::FormCreate();
  // Both are reset before the field states are applied. The flag is read again further down, where
  // a contact info tab that has been removed must not be selected.
  RemovedTabCount = 0;
  ContactInfoRemoved = false;
  SetCaption("Contacts");
  BindContactFields();
  LoadGridLineOptions(*DbiMainGrid, kGridName);
  HideHiddenModuleOptions();
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    ReadFieldStates();
    ApplyFieldStates();
  }
  if (!ContactInfoRemoved) PageControl1->setCurrentWidget(tsContactInfo);
  // A contact window opened while a new account is being entered shows nothing of it.
  dsContactsDataChange();
}

// With an account frame 300 pixels high the window goes to (0, 300); without an account window it
// goes to (0, 0).
void TfrmContacts::PlaceBelowAccounts() {
  TForm* accounts = FindFormOfClass("TfrmAccounts");
  // Below the whole account window, frame and title included, so that both title bars show.
  QWidget* accounts_frame = accounts;
  if (accounts != nullptr && qobject_cast<QMdiSubWindow*>(accounts->parentWidget()) != nullptr) {
    accounts_frame = accounts->parentWidget();
  }
  const QPoint place(0, accounts_frame != nullptr ? accounts_frame->height() : 0);
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    MoveSubWindowInsideArea(*frame, place);
  } else {
    move(place);
  }
}

void TfrmContacts::FormShow() {
  TfrmBaseForm::FormShow();
  PlaceBelowAccounts();
  SetContactsCaption();
  dm_.PrepareGridColumns("Contacts", DbiMainGrid);
  dm_.PrepareGridColumns("ConPending_ToDo", DBGrid2);
  // The platform tells an MDI child only of its activation; leaving it is seen here.
  TForm* main = ApplicationOrNull() != nullptr ? Application().MainForm() : nullptr;
  // The stored connection is tested so that showing the window again doesn't connect a second
  // time, which would call the handler twice per activation.
  if (main != nullptr && main->MdiArea() != nullptr && !mdi_activation_) {
    mdi_activation_ = connect(main->MdiArea(), &QMdiArea::subWindowActivated, this,
                              [this](QMdiSubWindow* window) {
                                // Qt passes a null window when no sub-window is active, and that
                                // counts as leaving too. The active_ test lets FormDeactivate run
                                // once for an activation, not again on each later switch between
                                // other windows.
                                if (window != parentWidget() && active_) {
                                  RunGuarded([this] { FormDeactivate(); });
                                }
                              });
  }
}

void TfrmContacts::SetContactsCaption() {
  const std::string caption = dm_.GetContactsCaption();
  SetCaption(caption.empty() ? "Contacts" : caption);
}

// Brings the accounts to the current contact's account, as another window may have moved them
// while this one was inactive. The comparison spares reopening an account that is already current.
// A failure gives a beep and leaves the window usable.
void TfrmContacts::FormActivate() {
  active_ = true;
  try {
    const std::string account_no = ContactValue("AccountNo");
    if (account_no.empty()) return;
    if (account_no != AccountValue("AccountNo")) dm_.Navigation().OpenAccountOfContact(account_no);
    dm_.ShowDataSetState(dm_.cdsContacts);
    // Must be read before the reload below, because LoadPendingList stops the timer; read
    // afterwards, FormDeactivate would restore the stopped state.
    PendingTimerWasEnabled = dm_.PendingTimer.Enabled();
    ReloadPendingIfShown();
  } catch (const std::exception&) {
    QApplication::beep();
  }
}

void TfrmContacts::FormDeactivate() {
  active_ = false;
  dm_.PendingTimer.SetEnabled(PendingTimerWasEnabled);
}

void TfrmContacts::HideHiddenModuleOptions() {
  using S = TfrmStartScreen;
  HideDisabledLinks({{&DiaryEvents1, "", "", S::modDiary},
                     {&Quotations1, "", "", S::modQuotations},
                     {&ToDoItems1, "", "", S::modToDo},
                     {&Projects1, "", "", S::modProjects},
                     {&SmallProjects1, "", "", S::modSmallProjects},
                     {&VisitReports1, "", "", S::modVisitReport}});
}

// Serves the search box, the summary page, the product lists and the double-click fields. An event
// marked as handled stops here; the others go on to the base class. The flag is set by reference
// inside the guarded call and read right after it.
bool TfrmContacts::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  bool handled = false;
  RunGuarded([&] {
    if (watched == txtSearch) {
      // Enter is consumed, so the edit control doesn't act on it as well. F12 is taken on release
      // and still passed on.
      if (type == QEvent::KeyPress && IsEnter(static_cast<QKeyEvent*>(event))) {
        handled = true;
        SearchContacts();
      } else if (type == QEvent::KeyRelease &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
        AnywhereSearchContacts();
      } else if (IsControlEntered(event)) {
        txtSearchEnter();
      } else if (type == QEvent::MouseButtonDblClick) {
        txtSearchDblClick();
      }
      return;
    }
    // Qt also sends Hide to the page when the window around it is hidden, so the exit code runs
    // then as well as on a change of tab.
    if (watched == BaseTsSummary && type == QEvent::Hide) {
      BaseTsSummaryExit();
      return;
    }
    // Delete in a product list is taken over to clear the interest. In the other watched controls
    // handled stays false and the key does its normal work.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      for (TDBLookupComboBox* lookup : dblckProdInterest) {
        if (watched == lookup) {
          handled = true;
          ProductInterestKeyDown(*lookup);
        }
      }
      return;
    }
    if (type == QEvent::MouseButtonDblClick) {
      for (QWidget* field : DoubleClickFields()) {
        if (watched == field) {
          handled = true;
          ShowActivityHub();
        }
      }
    }
  });
  return handled || TfrmSubForm::eventFilter(watched, event);
}

// ---- Current values ---------------------------------------------------------------------------

std::string TfrmContacts::ContactValue(const char* field) const {
  return Text(dm_.cdsContacts, field);
}

std::string TfrmContacts::AccountValue(const char* field) const {
  return Text(dm_.cdsAccounts, field);
}

bool TfrmContacts::NotePadPageShown() const { return BasePgeCtrl->currentWidget() == tsNotePad; }

// indexOf gives -1 once the tab has been taken out of PageControl1; the pending list then doesn't
// count as shown and isn't queried.
bool TfrmContacts::PendingTabShown() const {
  return PageControl1->indexOf(tsContactPending) >= 0 &&
         PageControl1->currentWidget() == tsContactPending;
}

// The contact info tab has no case of its own and gets 3000, as does a tab control without a
// current page; the pending tab, for example, gives 3004.
int TfrmContacts::HelpContext() const {
  QWidget* tab = PageControl1->currentWidget();
  if (tab == tsAdditionalInfo) return 3001;
  if (tab == tsProductInterests) return 3002;
  if (tab == tsCompetitorAlignment) return 3003;
  if (tab == tsContactPending) return 3004;
  return 3000;
}

// ---- Keeping the fields bound -------------------------------------------------------------------

void TfrmContacts::BindControls(bool bound) {
  // A null source unlinks the controls, which is how the fields are emptied while a new account is
  // being entered.
  TDataSource* source = bound ? &dsContacts : nullptr;
  for (TDBControlLink* control : ContactControls()) {
    // A control already on the source keeps its link, and so what is being typed into it.
    if (control->DataSource() != source) control->SetDataSource(source);
  }
  controls_bound_ = bound;
}

void TfrmContacts::dsContactsDataChange() {
  // Binding a control makes it show its field, which may report a data change again.
  if (rebinding_) return;
  rebinding_ = true;
  // Resets the flag on each way out, including the early return below and an exception from
  // binding. Left set, it would make the window ignore later data changes.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{rebinding_};
  // While an account is being inserted, the contacts still loaded belong to another account, so
  // the fields are unbound and the search text cleared. The first notification after the insertion
  // ends finds controls_bound_ false and binds them again.
  if (dm_.IsAccountInserting()) {
    if (controls_bound_) BindControls(false);
    txtSearch->clear();
    return;
  }
  if (!controls_bound_) BindControls(true);
  SetContactsCaption();
  ShowFullNameInSearch();
}

void TfrmContacts::dsContactsStateChange() {
  // Changes between browsing and editing need nothing here. After a close, the caption and the
  // search box would otherwise go on naming the last contact.
  if (dm_.cdsContacts.Active()) return;
  SetCaption("Contacts");
  txtSearch->clear();
}

// The search box doubles as a display of the current contact's name. A data change therefore
// replaces what has been typed there, and a search started without typing looks for the name
// shown.
void TfrmContacts::ShowFullNameInSearch() {
  try {
    txtSearch->setText(QString::fromStdString(ContactValue("FullName")));
  } catch (const std::exception&) {
  }
}

void TfrmContacts::ProductInterestKeyDown(TDBLookupComboBox& list) {
  TDataSet& contacts = dm_.cdsContacts;
  if (!contacts.Active()) return;
  // A field can be changed only while its dataset is in an edit state. The cleared value stays
  // pending until the contact is posted or cancelled.
  if (contacts.State() != dsEdit && contacts.State() != dsInsert) contacts.Edit();
  contacts.FieldByName(list.DataField()).Clear();
}

// ---- Searches
// -------------------------------------------------------------------------------------

void TfrmContacts::SearchContacts() {
  // ProcessMessages further down can deliver another queued Enter or click while this search is
  // still under way; the guard decides whether such a second command gets in.
  const TCommandGuard command(*this);
  if (!command.Entered()) return;
  // Edits of the current contact are settled first, because rerunning the query replaces the rows
  // they belong to.
  dm_.Navigation().ConfirmSaveActiveRecord(dm_.cdsContacts);
  const std::string text = txtSearch->text().toStdString();
  TParams& params = dm_.cdsContacts.Params();
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // Typing "Smith" sends the method SearchContacts with "Smith" as its parameter. An empty box
    // asks for AllContacts instead, after the user has seen how many rows that means.
    if (!text.empty()) {
      params.ParamByName("MethodType").SetAsString("SearchContacts");
      params.ParamByName("ContactParam").SetAsString(text);
    } else {
      const int count = dm_.Lookups().CountTableRecords("Contacts");
      TApplication::ProcessMessages();
      // Returns before MethodType is changed, so a refusal leaves the present list and its
      // parameters as they were.
      if (!ConfirmListingAll(count)) return;
      params.ParamByName("MethodType").SetAsString("AllContacts");
    }
  }
  RunContactSearch();
}

void TfrmContacts::AnywhereSearchContacts() {
  const TCommandGuard command(*this);
  if (!command.Entered()) return;
  dm_.Navigation().ConfirmSaveActiveRecord(dm_.cdsContacts);
  const std::string text = txtSearch->text().toStdString();
  // Unlike SearchContacts, an empty box doesn't offer the whole table here; the command simply
  // ends.
  if (text.empty()) return;
  TParams& params = dm_.cdsContacts.Params();
  params.ParamByName("MethodType").SetAsString("ContactAnyWhereSearch");
  params.ParamByName("ContactParam").SetAsString(text);
  RunContactSearch();
}

// Callers must set MethodType and ContactParam first, since both the refresh and the open rely on
// them. An exception leaves the current page as it is, because the turn to the summary comes last.
void TfrmContacts::RunContactSearch() {
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    if (dm_.cdsContacts.Active()) {
      dm_.cdsContacts.Refresh();
    } else {
      dm_.cdsContacts.Open();
    }
  }
  SetCaption("Contacts");
  BasePgeCtrl->setCurrentWidget(BaseTsSummary);
}

// ---- Summary grid
// ---------------------------------------------------------------------------------

void TfrmContacts::DbiMainGridDblClick() {
  TfrmBaseForm::DbiMainGridDblClick();
  // The labels are coloured again because the row picked may differ from the previous one in its
  // InActive field.
  ColourLabelsForInactive();
  const std::string account_no = ContactValue("AccountNo");
  if (account_no != AccountValue("AccountNo")) dm_.Navigation().OpenAccountOfContact(account_no);
  SetContactsCaption();
  ShowFullNameInSearch();
  TApplication::ProcessMessages();
  ReloadPendingIfShown();
}

void TfrmContacts::DbiMainGridKeyPress(char& key) {
  // The base class sees the key first and may act on it or change it; what follows works with the
  // contact that is current afterwards.
  TfrmBaseForm::DbiMainGridKeyPress(key);
  ColourLabelsForInactive();
  const std::string account_no = ContactValue("AccountNo");
  // A contact without an account has no account to open (the list would be emptied).
  if (!account_no.empty()) dm_.Navigation().OpenAccountOfContact(account_no);
  ReloadPendingIfShown();
}

void TfrmContacts::DbiMainGridDrawColumnCell(TDrawColumnCellArgs& cell) {
  ColourInActiveCell(cell);
}

// The current row may have moved while the detail page was hidden, so the label colours and a
// visible pending list are brought up to date on entry.
void TfrmContacts::BaseTsDetailShow() {
  ColourLabelsForInactive();
  ReloadPendingIfShown();
}

// dsContactsDataChange follows a move in the grid with the caption and search text but leaves the
// accounts alone. Leaving the page is where cdsAccounts catches up. Contacts without an account
// are passed over, as in DbiMainGridKeyPress.
void TfrmContacts::BaseTsSummaryExit() {
  const std::string account_no = ContactValue("AccountNo");
  if (!account_no.empty() && account_no != AccountValue("AccountNo")) {
    dm_.Navigation().OpenAccountOfContact(account_no);
  }
  SetContactsCaption();
  ShowFullNameInSearch();
  TApplication::ProcessMessages();
}

void TfrmContacts::SaveGridLines(bool columns, bool on) {
  SaveGridLineOption(*DbiMainGrid, columns, on, kGridName);
}

// ---- Inner tabs and the Pending list ------------------------------------------------------------

void TfrmContacts::PageControl1Change() {
  QWidget* tab = PageControl1->currentWidget();
  setProperty("HelpContext", HelpContext());
  // The pending tab works on cdsToDo, so it returns before the state of cdsContacts is shown.
  if (tab == tsContactPending) {
    tsContactPendingShow();
    return;
  }
  dm_.ShowDataSetState(dm_.cdsContacts);
  if (tab != tsContactInfo) ShowFullNameInSearch();
  // The products are needed just for the lookup lists of this tab, so they are opened when it is
  // picked and not with the window.
  if (tab == tsProductInterests) dm_.Navigation().OpenProducts();
}

void TfrmContacts::tsContactPendingShow() { LoadPendingList(); }

void TfrmContacts::ReloadPendingIfShown() {
  if (PendingTabShown()) LoadPendingList();
}

void TfrmContacts::LoadPendingList() {
  // Stopped first, because the timer's check uses the same dataset and could swap its statement
  // between the lines below. It stays stopped until FormDeactivate.
  dm_.PendingTimer.SetEnabled(false);
  TRelayClientDataSet& todo = dm_.cdsToDo;
  // The data module's pending check puts its own statement back when it next runs.
  if (todo.Active()) todo.Close();
  // QuotedStr puts the key in quotes and doubles quotes inside it: contact C10 gives ContactNo =
  // 'C10'. Deleted items are still rows of the table, marked in RecordState, and have to be
  // excluded by name.
  todo.SetSQL("Select * from ToDo where ContactNo = " + QuotedStr(ContactValue("ContactNo")) +
              " AND Completed <> TRUE AND Declined <> TRUE" + " AND RecordState <> " +
              QuotedStr("Deleted Record"));
  todo.Open();
  // A filter left on this shared dataset by other code would hide rows of the contact's list.
  if (todo.Filtered()) todo.SetFiltered(false);
}

void TfrmContacts::DBGrid2DblClick() {
  if (!dm_.cdsToDo.Active() || dm_.cdsToDo.IsEmpty()) return;
  std::unique_ptr<TForm> details(CreateFormOfClass("TfrmToDoPendingDetails", this));
  details->ShowModal();
  // The dialog is destroyed before the list is loaded again, so none of its controls is still
  // attached when cdsToDo is closed.
  details.reset();
  LoadPendingList();
}

// ---- Record operations
// ----------------------------------------------------------------------------

void TfrmContacts::CommitFocusedControl() {
  // A data control normally passes its text to the field when it loses focus. A save by shortcut
  // can come while the focus is still in it, and the last entry would then be missing from the
  // post. Focus outside this window's client area is left alone.
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr || !ClientArea()->isAncestorOf(focused)) return;
  if (auto* control = dynamic_cast<TDBControlLink*>(focused)) control->DataLink().UpdateRecord();
}

// Adds a note on the note pad page and a contact elsewhere. True means the command was dealt with,
// also when the user was just told that a contact is needed first; false means an exception
// stopped it.
bool TfrmContacts::NewRecord() {
  try {
    if (NotePadPageShown()) {
      const std::string contact_no = ContactValue("ContactNo");
      if (contact_no.empty()) {
        Inform(kNoContactForNote);
        return true;
      }
      // Insert needs an open dataset, and the notes may not have been opened for this contact yet.
      if (!dm_.cdsContactsNotePad.Active()) OpenContactNotes(contact_no);
      dm_.cdsContactsNotePad.FetchMemos = true;
      dm_.cdsContactsNotePad.Insert();
      ShowNotePadDialog();
      return true;
    }
    dm_.InsertModuleRecord(dm_.cdsContacts, "Contacts");
    // With the contact info tab removed, the first remaining tab is shown instead.
    PageControl1->setCurrentWidget(ContactInfoRemoved ? PageControl1->widget(0) : tsContactInfo);
    pckSalutation->cboItemList->setFocus();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmContacts::CancelEdit() {
  try {
    dm_.CancelModuleRecord(dm_.cdsContacts, "Contacts");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmContacts::DeleteRecord() {
  try {
    if (NotePadPageShown()) {
      TRelayClientDataSet& notes = dm_.cdsContactsNotePad;
      if (notes.Active() && !notes.IsEmpty()) {
        if (MessageBox(kNoteDeleteQuestion, kDorvik, TMsgIcon::Question,
                       TMsgButtons::YesNoCancel) == mrYes) {
          dm_.Deletions().DeleteCurrentContactNote();
        }
        // The notes are read again whatever the answer was, so the grid shows what is stored now.
        // Without a current contact the list is emptied.
        const std::string contact_no = ContactValue("ContactNo");
        if (contact_no.empty()) {
          ClearContactNotes();
        } else {
          OpenContactNotes(contact_no);
        }
      }
      return true;
    }
    dm_.Deletions().DeleteCurrentContact();
    return true;
  } catch (const std::exception& error) {
    // The contact stays as it was; the user learns why.
    Application().ShowException(error);
    return false;
  }
}

// Writes the focused control's text to its field, then posts. The result tells the caller whether
// the contact was stored; failures are shown here and not thrown on.
bool TfrmContacts::SaveRecord() {
  bool saved = false;
  try {
    CommitFocusedControl();
    TCursorGuard hourglass(TCursor::crHourGlass);
    dm_.cdsContacts.Post();
    // Set only after Post has returned, so an exception on the way leaves the result false. EAbort
    // is caught ahead of the general case, because its reason has already been shown and a second
    // message would be wrong.
    saved = true;
  } catch (const EAbort&) {
    // A check of the contact's rules has said why.
  } catch (const std::exception& error) {
    TRelayClientDataSet& contacts = dm_.cdsContacts;
    // Without a first name or surname the standard text would mislead: the server says why.
    const bool names_missing =
        Text(contacts, "FirstName").empty() || Text(contacts, "Surname").empty();
    Inform(names_missing ? std::string(error.what()) : std::string(kNotSaved));
  }
  // Runs after success and failure alike, since the edit may have changed InActive.
  ColourLabelsForInactive();
  return saved;
}

// ---- Reports and the HTML page
// --------------------------------------------------------------------

void TfrmContacts::OpenAccountInstallBase() {
  // The parameter belongs to the next opening, so the dataset is closed before it is set. A
  // failure is reported here and not passed on, so RunAccountReport still goes on to the report.
  try {
    TCursorGuard wait(TCursor::crSQLWait);
    dm_.cdsInstallBase.Close();
    dm_.cdsInstallBase.Params().ParamByName("sAccountNo").SetAsString(AccountValue("AccountNo"));
    dm_.cdsInstallBase.Open();
  } catch (const std::exception&) {
    Inform(kInstallBaseFailed);
  }
}

void TfrmContacts::RunAccountReport(const char* device_type, bool design) {
  // Kept as a copy, because the calls below can move cdsContacts to another row.
  const std::string account_no = ContactValue("AccountNo");
  if (account_no.empty()) return;
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // Must come before OpenAccountInstallBase, which takes the account number from cdsAccounts and
    // not from the contact.
    dm_.Navigation().GotoAccount(account_no);
    // Only the preview narrows the contacts to this account; printing and designing leave the
    // user's list alone. The std::string makes this a comparison of texts, where two char pointers
    // would compare addresses.
    if (std::string(device_type) == "Screen" && !design)
      dm_.Navigation().OpenContactsOfAccount(account_no);
    OpenAccountInstallBase();
  }
  RunRepCurAccount(this, device_type, design);
}

void TfrmContacts::PrintPreview() { RunAccountReport("Screen", false); }
void TfrmContacts::PrintReport() { RunAccountReport("Printer", false); }
void TfrmContacts::DesignReport() { RunAccountReport("Screen", true); }
void TfrmContacts::ExportUploadHtml() { UploadHtmlPage(kUploadQuestion, "Contacts.html"); }

// ---- Note pad
// ---------------------------------------------------------------------------------------

void TfrmContacts::tsNotePadShow() {
  // An exception while opening the notes is swallowed, so that turning to the page doesn't bring
  // up an error.
  try {
    const std::string contact_no = ContactValue("ContactNo");
    if (contact_no.empty()) {
      ClearContactNotes();
    } else {
      OpenContactNotes(contact_no);
    }
  } catch (const std::exception&) {
  }
}

void TfrmContacts::OpenContactNotes(const std::string& contact_no) { notes_list_.Open(contact_no); }

void TfrmContacts::ClearContactNotes() { notes_list_.Clear(); }

void TfrmContacts::OpenSingleNote(const std::string& note_id) { notes_list_.OpenSingle(note_id); }

// The dialog works on the note that is current in cdsContactsNotePad. Afterwards the contact's
// whole list is loaded again, which also undoes the narrowing to one note made by
// grdNotePadDblClick.
void TfrmContacts::ShowNotePadDialog() {
  notes_list_.Edit(this, dsContactsNotePad);
  const std::string contact_no = ContactValue("ContactNo");
  if (!contact_no.empty()) notes_list_.Reload(contact_no);
}

void TfrmContacts::grdNotePadDblClick() {
  // The id is copied before the dataset is reopened twice: once for the single note, once for the
  // full list. The copy then puts the cursor back on the note that was double-clicked.
  const std::string note_id = Text(dm_.cdsContactsNotePad, "NotePadID");
  if (note_id.empty()) return;
  OpenSingleNote(note_id);
  ShowNotePadDialog();
  if (dm_.cdsContactsNotePad.Active()) {
    dm_.cdsContactsNotePad.Locate("NotePadID", Variant(note_id), 0);
  }
}

// ---- In-active contacts
// -------------------------------------------------------------------------------

void TfrmContacts::ColourLabelsForInactive() {
  try {
    bool in_active = false;
    // A separate try, so that a failed read still goes on to paint the labels, in black. A null
    // InActive counts as an active contact.
    try {
      if (dm_.cdsContacts.Active() && !dm_.cdsContacts.IsEmpty()) {
        TField& field = dm_.cdsContacts.FieldByName("InActive");
        in_active = !field.IsNull() && field.AsBoolean();
      }
    } catch (const std::exception&) {
      in_active = false;
    }
    for (QLabel* label : labels_) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, in_active ? Qt::red : Qt::black);
      label->setPalette(palette);
    }
  } catch (const std::exception&) {
  }
}

// ---- Linked views
// -----------------------------------------------------------------------------------

void TfrmContacts::ShowActivityHub() {
  // The hub needs a contact to work on; without one the double-click does nothing.
  if (ContactValue("ContactNo").empty()) return;
  std::unique_ptr<TForm> hub(CreateFormOfClass("TfrmActivityLog", this));
  struct Option {
    const char* caption;
    TfrmStartScreen::TModule module;
  };
  // The hub's options of modules the configuration hides, by their captions.
  const Option options[] = {{"Create A Diary Event", TfrmStartScreen::modDiary},
                            {"Create A Quotation", TfrmStartScreen::modQuotations},
                            {"Create A To Do Item", TfrmStartScreen::modToDo},
                            {"Create A Project", TfrmStartScreen::modProjects},
                            {"Create A Small Project", TfrmStartScreen::modSmallProjects},
                            {"Create a Visit Report", TfrmStartScreen::modVisitReport},
                            {"Display Account History", TfrmStartScreen::modAccountHistory}};
  for (QAbstractButton* button : hub->findChildren<QAbstractButton*>()) {
    // Qt keeps the shortcut mark in the text, so "Create A &Quotation" has to become "Create A
    // Quotation" before it is compared. The match is exact, including case and spaces: a button
    // whose caption is reworded is no longer hidden with its module.
    const std::string caption = button->text().remove('&').toStdString();
    for (const Option& o : options) {
      if (caption == o.caption && !ModuleShown(o.module)) button->setVisible(false);
    }
    if (caption == "Create  An E- Mail") button->setVisible(true);
  }
  // The hub is created by class name, so its input travels as named properties. They have to be
  // set before ShowModal, which doesn't return until the hub is closed.
  hub->setProperty("SourceModule", QStringLiteral("Contacts"));
  hub->setProperty("AccountNo", QString::fromStdString(ContactValue("AccountNo")));
  hub->setProperty("AccountName", QString::fromStdString(ContactValue("AccountName")));
  hub->setProperty("ContactNo", QString::fromStdString(ContactValue("ContactNo")));
  hub->setProperty("ContactName", QString::fromStdString(ContactValue("FullName")));
  hub->ShowModal();
}

void TfrmContacts::cmdDocumentsClick() {
  const std::string contact_no = ContactValue("ContactNo");
  if (contact_no.empty()) return;
  // The documents are opened for this contact before the window over them is created.
  dm_.Navigation().OpenDocumentsOfContact(contact_no);
  std::unique_ptr<TForm> documents(CreateFormOfClass("TfrmDocuments", this));
  documents->setProperty("ContactNo", QString::fromStdString(contact_no));
  documents->ShowModal();
}

void TfrmContacts::MSDocuments1Click() { cmdDocumentsClick(); }

void TfrmContacts::Quotations1Click() {
  // Read before the account is opened, because that can move the current contact and the filter
  // below would then name another one.
  const std::string contact_no = ContactValue("ContactNo");
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    dm_.Navigation().OpenAccountOfContact(ContactValue("AccountNo"));
    dm_.Navigation().OpenQuotationsOfCurrentAccount();
  }
  ViewQuotations(this, dm_, "Quotes for this Contact", "ContactNo = " + QuotedStr(contact_no));
}

void TfrmContacts::DiaryEvents1Click() {
  ViewDiaryEvents(this, dm_, "Diary Events for this Contact",
                  "ContactNo = " + QuotedStr(ContactValue("ContactNo")));
}

void TfrmContacts::ToDoItems1Click() {
  ViewToDoItems(this, "Contacts", "ContactNo", ContactValue("ContactNo"));
}

void TfrmContacts::Projects1Click() {
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenProjects(false, false);
}

void TfrmContacts::SmallProjects1Click() {
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenSmallProjects();
}

void TfrmContacts::VisitReports1Click() {
  // The flag is written before the action is triggered, so that it is already in the settings when
  // the visit report screen starts.
  TRegIniFile().WriteBool("VisitReportOptions", "StartedFromContacts", true);
  if (TfrmStartScreen* main = frmStartScreen()) main->actShowVisitReportScreen->trigger();
}

void TfrmContacts::AccountHistory1Click() {
  if (ContactValue("ContactNo").empty()) return;
  TRegIniFile settings;
  // The history window takes no arguments here: the account and contact are left in the settings,
  // and must be there before the window is shown. The account fields come from cdsAccounts, the
  // contact fields from cdsContacts.
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", AccountValue("AccountNo"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName",
                       AccountValue("AccountName"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo", ContactValue("ContactNo"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactName", ContactValue("FullName"));
  ShowSingleInstance("TfrmAccountHistory", nullptr);
}

// Unlike cdmDocumentsClick, no dataset is opened here; the window is given just the contact's
// number.
void TfrmContacts::MSWordDocuments1Click() {
  const std::string contact_no = ContactValue("ContactNo");
  if (contact_no.empty()) return;
  std::unique_ptr<TForm> documents(CreateFormOfClass("TfrmViewContactDocs", this));
  documents->setProperty("ContactNo", QString::fromStdString(contact_no));
  documents->ShowModal();
}

}  // namespace dorvik
