/*
 * Runs the account window: it wires the widgets to handlers, searches and lists accounts, and
 * carries out new, cancel, delete, save and report for the current row of cdsAccounts. A search
 * fills that data set's parameters, reopens it and shows the summary; picking a row there leads
 * back to the detail page, whose entry reloads the contacts. Record commands first look at which
 * page or tab is current and go to the notes or install base instead of the account when one of
 * those is in front. The constructor must build the widgets before connecting them, and connect
 * them before FormCreate loads settings and field states.
 */
#include "client/accounts/accounts/frm_accounts.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>

#include "client/accounts/accounts/dlg_event_options.h"
#include "client/accounts/reports/frm_rep_cur_account.h"
#include "client/accounts/shared/cde_record_lists.h"
#include "client/accounts/shared/cde_test_switch.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/base/cde_web_link.h"
#include "client/core/base/marquee.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/os/paths.h"
#include "platform/os/processes.h"
#include "platform/rtl/exceptions.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window_placement.h"

namespace dorvik {

namespace {

// Names this grid's stored line options. FormCreate loads them and SaveGridLines writes them under
// this same key, so a change here loses what users have saved.
constexpr char kGridName[] = "Accounts";
constexpr char kNoAccountName[] =
    "You have not entered an Account Name so the record can not be saved";
constexpr char kNoWebAddress[] =
    "You have not got a Web Site Address to set this link up\rMake sure you have saved the data "
    "before you try the link";
constexpr char kCannotOpenWebAddress[] =
    "Please check the Web Address as the program cannot start your Internet Application.\rMake "
    "sure you have one set-up before using this link";
constexpr char kRegionWarning[] =
    "Warning !. If you change the Region field to a different value then you may no longer be "
    "able to access this Account.\rAre you sure you want to go ahead and make a change to this "
    "Accounts region ?";
constexpr char kUploadQuestion[] =
    "Are you sure you want to export the Account data in the summary grid to a HTML page ?";
constexpr char kUploadFailed[] = "The file could not be uploaded";
constexpr char kUploadDone[] = "File uploaded successfully";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// A marker that can stand in SearchFieldName in place of a field name. Both searches compare with
// it and stop before touching cdsAccounts, so a caption without a field never reaches the query.
constexpr char kFieldNotFound[] = "FieldNotFound";

// How the post of the account ended. A record rule that refused it has said why (kRefused,
// silently); any other failure (the server refused the row, the connection was lost) has shown
// the server's error (kFailed). The row keeps what was typed either way.
enum class TPostResult { kPosted, kRefused, kFailed };

// Turns the exceptions of Post into a result that SaveAccount can switch on. EAbort needs its own
// handler ahead of the general one, or a silent refusal would be shown to the user as an error.
TPostResult PostAccountRecord(TDataSet& accounts) {
  try {
    TCursorGuard hourglass(TCursor::crHourGlass);
    accounts.Post();
    return TPostResult::kPosted;
  } catch (const EAbort&) {
    return TPostResult::kRefused;
  } catch (const std::exception& error) {
    Application().ShowException(error);
    return TPostResult::kFailed;
  }
}

// Qt reports the main Enter key as Key_Return and the one on the numeric pad as Key_Enter, so both
// have to count.
bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Opens a web page with the desktop's program under the hourglass.
bool OpenWithDesktop(const std::string& address) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    OpenDocument(address);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SetTestOptionsVisible(bool visible) {
  // A menu's entry in its parent is its menuAction; hiding that removes the whole submenu from
  // view. Without a main window nothing happens.
  if (TfrmStartScreen* main = frmStartScreen())
    main->TestOptions1->menuAction()->setVisible(visible);
}

}  // namespace

TfrmAccounts::TfrmAccounts(QWidget* owner)
    : TfrmBaseForm(owner),
      dm_(*dmDbiSoloDorvik()),
      notes_list_(dm_.cdsAccountsNotePad, "sAccountNo", "AccountsNotePad") {
  SetName("frmAccounts");
  OpenWebAddress = OpenWithDesktop;
  SetupSearchPanel();
  SetupTabs();
  SetupSummaryColumns();
  SetupNotePadPage();
  SetupGridMenu();
  SetupViewMenu();

  // Key, focus and double-click events of these plain widgets reach the window through
  // eventFilter, which tells them apart by the watched pointer. A widget that is not installed
  // here or in the setup code never gets there.
  txtSearch->installEventFilter(this);
  txtWebAddress->installEventFilter(this);
  // Installed after the pick list's own filter, so it sees the region's Enter first.
  pckRegion->cboItemList->installEventFilter(this);
  // The pick list's own reaction to its button is cut, so that the region warning comes first.
  // pckRegioncmdPickListClick then calls the pick list's handler itself; leaving the old
  // connection in place would open the list without asking.
  disconnect(pckRegion->cmdPickList, &QToolButton::clicked, pckRegion, nullptr);
  connect(pckRegion->cmdPickList, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { pckRegioncmdPickListClick(); }); });
  cmdFind->OnClick = [this] { cmdFindClick(); };
  cmdWWW->OnClick = [this] { cmdWWWClick(); };
  cmdAddTimeStamp->OnClick = [this] { cmdAddTimeStampClick(); };
  connect(cboSearchField, &QComboBox::activated, this,
          [this] { RunGuarded([this] { cboSearchFieldClick(); }); });
  // Tab changes made by code arrive here as well as the user's clicks, so setCurrentWidget
  // anywhere in the window also runs these page steps.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    QWidget* tab = PageControl1->currentWidget();
    RunGuarded([this, tab] {
      if (tab == tsAccount1) tsAccount1Show();
      if (tab == tsAccount2 || tab == tsAccount3 || tab == tsAccountNotes)
        ShowAccountNameInSearch();
    });
  });
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this] {
    QWidget* page = BasePgeCtrl->currentWidget();
    RunGuarded([this, page] {
      if (page == BaseTsDetail) BaseTsDetailEnter();
      if (page == BaseTsSummary) BaseTsSummaryShow();
      if (page == tsNotePad) tsNotePadShow();
    });
  });
  grdAccountsNotePad->OnDblClick = [this] { RunGuarded([this] { grdAccountsNotePadDblClick(); }); };
  dsNotePad.OnStateChange = [this](TDataSource&) { dsNotePadStateChange(); };
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) { DbiMainGridKeyPress(key); };
  DbiMainGrid->OnDrawColumnCell = [this](TDrawColumnCellArgs& cell) {
    DbiMainGridDrawColumnCell(cell);
  };
  NMFTP1.OnFailure = [this] { NMFTP1Failure(); };
  NMFTP1.OnSuccess = [this] { NMFTP1Success(); };
  OnActivate = [this] { FormActivate(); };
  ConnectAccountTeam();
  ConnectMasterAccounts();
  ConnectInstallBase();
  // Called from the constructor, so it is this class's FormCreate that runs, even if a further
  // class derives from this one.
  FormCreate();
  SetUpInstallBaseTab();
}

// The data source is a member and outlives this body by a moment. Clearing the callback first
// keeps a late state change from calling into a window that is already being destroyed.
TfrmAccounts::~TfrmAccounts() { dsNotePad.OnStateChange = nullptr; }

// ---- Creation, showing, activation, closing ---------------------------------------------------

void TfrmAccounts::SetupWindow() { resize(662, 228); }

void TfrmAccounts::FormCreate() {
  TfrmBaseForm::FormCreate();
  Activated = false;
  SetCaption("Accounts");
  HideDisabledModuleLinks();
  BindAccountFields();
  BindAccountDataSources();
  // The scrolling text needs both the user's setting, which counts as off when absent, and a start
  // screen that has supplied the callback; an unset std::function would throw when called.
  if (TRegIniFile().ReadBool("StartupOptions", "ScrollingText", false) &&
      StartScreenServices().ShowAccountScrollingText) {
    StartScreenServices().ShowAccountScrollingText(dm_.cdsAccounts);
  }
  LoadButtonGlyphs();
  // Has to come before the AccountDetailsRemoved test at the end, because applying the states is
  // what may remove that tab.
  ApplyAccountFieldStates();
  SetUpCustomFields();
  if (CustomTabsShown()) AddCustomFieldsToSearch();
  LoadGridLineOptions(*DbiMainGrid, kGridName);
  // With no account list open there is nothing to sort, and creation ends here. FormShow selects
  // the first tab again, so that step is not lost.
  if (!dm_.cdsAccounts.Active()) return;
  // Sorting is a convenience: if it fails, the window still opens with the rows in the order they
  // came.
  try {
    dm_.cdsAccounts.SortOnFields("AccountName");
    dm_.cdsAccounts.First();
  } catch (const std::exception&) {
  }
  if (!AccountDetailsRemoved) PageControl1->setCurrentWidget(tsAccount1);
}

void TfrmAccounts::LoadButtonGlyphs() {
  struct Glyph {
    QAbstractButton* button;
    const char* file;
    const char* theme_icon;
  };
  std::optional<std::string> icons = FindFileIgnoringCase(ProgramFolder(), "Icons");
  for (const Glyph& g :
       {Glyph{cmdWWW, "www.bmp", "web-browser"}, Glyph{cmdFind, "SmallFind.bmp", "edit-find"}}) {
    // Without the program's own picture the desktop theme's stands in.
    std::optional<std::string> path;
    if (icons) path = FindFileIgnoringCase(*icons + "/", g.file);
    QIcon icon = path ? QIcon(QString::fromStdString(*path)) : QIcon();
    g.button->setIcon(icon.isNull() ? ThemeIcon(g.theme_icon) : icon);
  }
}

void TfrmAccounts::FormShow() {
  TfrmBaseForm::FormShow();
  // As an MDI child the window sits in a QMdiSubWindow, and that frame is what must be moved.
  // Without such a parent the window stays where it is.
  auto* own_frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (own_frame != nullptr) MoveSubWindowInsideArea(*own_frame, QPoint(0, 0));
  if (TForm* contacts = FindFormOfClass("TfrmContacts")) {
    // The contacts sit below this window, its title bar in sight: the window's 228 pixels are
    // its whole height, frame and title included.
    const int below = own_frame != nullptr ? own_frame->height() : 228;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(contacts->parentWidget())) {
      MoveSubWindowInsideArea(*frame, QPoint(frame->x(), below));
    } else {
      contacts->move(contacts->x(), below);
    }
  }
  // The custom tabs are set up at the first showing only. The flag is set before the call, so a
  // later showing does not repeat the work even if the first attempt was cut short.
  if (!custom_tabs_set_up_) {
    custom_tabs_set_up_ = true;
    SetUpCustomTabs();
  }
  if (!AccountDetailsRemoved) PageControl1->setCurrentWidget(tsAccount1);
  txtSearch->setFocus();
}

void TfrmAccounts::FormActivate() {
  Activated = true;
  dm_.ShowDataSetState(dm_.cdsAccounts);
}

// The base class decides first and may set caNone to keep the window open; then neither the layout
// is saved nor the scrolling text cleared. The two steps have separate try blocks so that a failed
// layout save does not leave the text on the main window.
void TfrmAccounts::FormClose(TCloseAction& action) {
  TfrmBaseForm::FormClose(action);
  try {
    if (action != TCloseAction::caNone) SaveInstallBaseGridLayout();
  } catch (const std::exception&) {
  }
  try {
    if (action != TCloseAction::caNone) {
      if (TfrmStartScreen* main = frmStartScreen()) main->lblScroll->SetText("");
    }
  } catch (const std::exception&) {
  }
}

bool TfrmAccounts::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Becomes true only for an Enter that is dealt with here, which then goes no further. F12, focus
  // and double-click events still travel on to the base filter and the widget, so a double click
  // keeps its normal effect in the edit.
  bool handled = false;
  RunGuarded([&] {
    if (watched == txtSearch) {
      if (type == QEvent::KeyPress && IsEnter(static_cast<QKeyEvent*>(event))) {
        handled = true;
        SearchAccounts(false);
      } else if (type == QEvent::KeyRelease &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
        AnywhereSearchAccounts();
      } else if (IsControlEntered(event)) {
        txtSearchEnter();
      } else if (type == QEvent::MouseButtonDblClick) {
        txtSearchDblClick();
      }
    } else if (type == QEvent::MouseButtonDblClick &&
               std::find(account_fields_.begin(), account_fields_.end(), watched) !=
                   account_fields_.end()) {
      AccountFieldDblClick();
    } else if (watched == txtWebAddress && type == QEvent::KeyPress &&
               IsEnter(static_cast<QKeyEvent*>(event))) {
      handled = true;
      char key = '\r';
      txtWebAddressKeyPress(key);
    } else if (watched == pckRegion->cboItemList && type == QEvent::KeyPress &&
               IsEnter(static_cast<QKeyEvent*>(event))) {
      handled = true;
      pckRegioncmdPickListClick();
    }
  });
  return handled || TfrmBaseForm::eventFilter(watched, event);
}

// ---- Searches -----------------------------------------------------------------------------------

void TfrmAccounts::SearchAccounts(bool from_find_button) {
  // ProcessMessages further down lets waiting keys and clicks in while this search is still
  // running. A call that cannot enter the guard returns at once instead of reopening the data set
  // underneath the first.
  const TCommandGuard command(*this);
  if (!command.Entered()) return;
  // The search closes cdsAccounts, so unsaved typing has to be settled beforehand. A false answer
  // leaves both the record and the search text untouched.
  if (!dm_.Navigation().ConfirmSaveActiveRecord(dm_.cdsAccounts)) return;
  const std::string text = txtSearch->text().toStdString();
  if (text == kTestSwitchShow) {
    const std::string typed =
        PasswordInputBox("Enter Password", "Enter your test password", "None");
    // The comparison's result goes straight to the menu: a wrong or cancelled password hides the
    // test options even if they were visible before.
    SetTestOptionsVisible(TestPasswordMatches(typed));
  } else if (text == kTestSwitchHide) {
    SetTestOptionsVisible(false);
  }
  const int count = dm_.Lookups().CountTableRecords("Accounts");
  TApplication::ProcessMessages();

  // MethodType chooses the query. An empty box lists all accounts after a question that shows the
  // count; with SearchFieldName "City" and the text "Leeds" it becomes SearchThisField with
  // AccountField "City" and AccountParam "Leeds"; with no field chosen, AccountSearch gets the
  // text alone.
  TParams& params = dm_.cdsAccounts.Params();
  if (text.empty()) {
    if (!ConfirmListingAll(count)) return;
    params.ParamByName("MethodType").SetAsString("All Accounts");
  } else if (!SearchFieldName.empty()) {
    if (SearchFieldName == kFieldNotFound) return;
    params.ParamByName("MethodType").SetAsString("SearchThisField");
    params.ParamByName("AccountField").SetAsString(SearchFieldName);
    params.ParamByName("AccountParam").SetAsString(text);
  } else {
    params.ParamByName("MethodType").SetAsString("AccountSearch");
    params.ParamByName("AccountParam").SetAsString(text);
  }
  RunAccountSearch();
  if (from_find_button) MarkOverdueCustomDate();
}

void TfrmAccounts::AnywhereSearchAccounts() {
  const TCommandGuard command(*this);
  if (!command.Entered()) return;
  if (!dm_.Navigation().ConfirmSaveActiveRecord(dm_.cdsAccounts)) return;
  const std::string text = txtSearch->text().toStdString();
  // Unlike SearchAccounts, an empty box does not mean all accounts here; F12 then does nothing.
  if (text.empty()) return;
  TParams& params = dm_.cdsAccounts.Params();
  if (!SearchFieldName.empty()) {
    if (SearchFieldName == kFieldNotFound) return;
    params.ParamByName("MethodType").SetAsString("AnyFieldAnyWhereSearch");
  } else {
    params.ParamByName("MethodType").SetAsString("AccountAnyWhereSearch");
  }
  params.ParamByName("AccountField").SetAsString(SearchFieldName);
  params.ParamByName("AccountParam").SetAsString(text);
  RunAccountSearch();
}

// The shared end of both searches; the caller must have set the parameters already. An open data
// set is closed first because only a fresh Open runs the query with the new values. The inner
// block gives the normal cursor back before the page changes.
void TfrmAccounts::RunAccountSearch() {
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    if (dm_.cdsAccounts.Active()) dm_.cdsAccounts.Close();
    dm_.cdsAccounts.Open();
  }
  BasePgeCtrl->setCurrentWidget(BaseTsSummary);
  txtSearch->clear();
}

void TfrmAccounts::cboSearchFieldClick() {
  const std::string caption = cboSearchField->currentText().toStdString();
  lblSearchFor->setText(QString::fromStdString("Search for " + caption));
  // Kept until another caption is chosen, so later searches stay on this field. The text in the
  // box is not part of it.
  SearchFieldName = dm_.Lookups().FieldNameOfCaption("Accounts", caption);
}

void TfrmAccounts::txtSearchEnter() { txtSearch->clear(); }

void TfrmAccounts::txtSearchDblClick() { txtSearch->clear(); }

void TfrmAccounts::tsAccount1Show() {}

// The name is only there to be read: entering the search box runs txtSearchEnter, which clears it,
// so it does not get in the way of the next search. Errors are ignored because a missing name must
// not stop a tab change.
void TfrmAccounts::ShowAccountNameInSearch() {
  try {
    if (dm_.cdsAccounts.Active()) {
      txtSearch->setText(
          QString::fromStdString(dm_.cdsAccounts.FieldByName("AccountName").AsString()));
    }
  } catch (const std::exception&) {
  }
}

void TfrmAccounts::BaseTsSummaryShow() {}

int TfrmAccounts::HelpContext() const {
  // Asked first because PageControl1 keeps its current tab while the summary covers it. With
  // "Account Team" selected behind the summary the answer is 2004, not 2001.
  if (BasePgeCtrl->currentWidget() == BaseTsSummary) return 2004;
  QWidget* tab = PageControl1->currentWidget();
  if (tab == tsAccount2) return 2001;
  if (tab == tsAccount3) return 2002;
  if (tab == tsAccountNotes) return 2003;
  return 2000;
}

// ---- Record operations --------------------------------------------------------------------------

bool TfrmAccounts::NotePadPageShown() const { return BasePgeCtrl->currentWidget() == tsNotePad; }

// Looks at the tab alone, not at the page above it, so it stays true while the summary or the note
// pad covers the install base. The summary grid's handlers rely on this to return the user to that
// tab.
bool TfrmAccounts::InstallBaseTabShown() const {
  return PageControl1->currentWidget() == tsInstallBase;
}

std::string TfrmAccounts::CurrentAccountNo() const {
  // Active is tested before the row count, as a closed data set has no rows to ask about. The
  // empty string means no account, and RunAccountReport stops on it.
  if (!dm_.cdsAccounts.Active() || dm_.cdsAccounts.IsEmpty()) return {};
  return dm_.cdsAccounts.FieldByName("AccountNo").AsString();
}

void TfrmAccounts::OpenContactsOfCurrentAccount() {
  dm_.Navigation().OpenContactsOfAccount(CurrentAccountNo());
}

bool TfrmAccounts::NewRecord() {
  // The note pad is tested before the install base because both tests can be true at once: the tab
  // behind the note pad page is still the current one.
  if (NotePadPageShown()) return NewNote();
  if (InstallBaseTabShown()) return InstallBaseNewRecord();
  // Switching the tab and setting the focus stand in a try block of their own, so that trouble
  // there does not prevent the insert below.
  try {
    PageControl1->setCurrentWidget(tsAccount1);
    txtAccountName->setFocus();
  } catch (const std::exception&) {
  }
  try {
    dm_.InsertModuleRecord(dm_.cdsAccounts, "Accounts");
    // The text stands where an account number belongs, so that the contacts of the account shown
    // before are not left beside the new, still empty one.
    dm_.Navigation().OpenContactsOfAccount("Account doesnt exist");
    dm_.ShowDataSetState(dm_.cdsAccounts);
  } catch (const std::exception&) {
  }
  MarkOverdueCustomDate();
  return false;
}

bool TfrmAccounts::CancelEdit() {
  if (InstallBaseTabShown()) return InstallBaseCancelEdit();
  bool cancelled = false;
  try {
    cancelled = dm_.CancelModuleRecord(dm_.cdsAccounts, "Accounts");
  } catch (const std::exception&) {
  }
  // Cancelling can put an earlier date back into the field, so its marking is worked out again
  // whether or not the cancel succeeded.
  MarkOverdueCustomDate();
  return cancelled;
}

bool TfrmAccounts::DeleteRecord() {
  if (NotePadPageShown()) return DeleteNote();
  if (InstallBaseTabShown()) return InstallBaseDeleteRecord();
  try {
    dm_.Deletions().DeleteCurrentAccount();
    MarkOverdueCustomDate();
    return true;
  } catch (const std::exception& error) {
    // The account stays as it was; the user learns why.
    Application().ShowException(error);
    return false;
  }
}

bool TfrmAccounts::SaveRecord() {
  if (InstallBaseTabShown()) return InstallBaseSaveRecord();
  return SaveAccount() == 1;
}

void TfrmAccounts::CommitFocusedControl() {
  QWidget* focused = QApplication::focusWidget();
  // The focus may be in another window of the program, such as the contacts. Only a control inside
  // this window's client area is written back; one that is not data-aware, like the search box,
  // fails the cast and is passed over.
  if (focused == nullptr || !ClientArea()->isAncestorOf(focused)) return;
  if (auto* control = dynamic_cast<TDBControlLink*>(focused)) control->DataLink().UpdateRecord();
}

// The order matters: the typed text is written to its field first, since the name test and the
// post both read the field and not the control. Contacts, label colours and the date marking
// follow only after a successful post, so a refused row leaves them unchanged.
int TfrmAccounts::SaveAccount() {
  try {
    // What is being typed reaches its field whatever focus events the platform sends.
    CommitFocusedControl();
    if (PageControl1->currentWidget() == tsAccount1) txtSearch->setFocus();
    if (dm_.cdsAccounts.FieldByName("AccountName").AsString().empty()) {
      Inform(kNoAccountName);
      return 0;
    }
    switch (PostAccountRecord(dm_.cdsAccounts)) {
      case TPostResult::kPosted:
        break;
      case TPostResult::kRefused:
        // Only a refusal by a record rule moves the focus to the region. After a server error it
        // stays put, as the message has already been shown.
        pckRegion->cboItemList->setFocus();
        return 0;
      case TPostResult::kFailed:
        return 0;
    }
    OpenContactsOfCurrentAccount();
    ShowInActiveLabels();
    MarkOverdueCustomDate();
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- Summary grid -------------------------------------------------------------------------------

void TfrmAccounts::DbiMainGridDblClick() {
  ShowInActiveLabels();
  // The tab behind the list decides where the double click leads. On the install base the base
  // class's handling is skipped; the page change itself runs BaseTsDetailEnter, which loads the
  // contacts, so only the install base is left to refresh.
  if (InstallBaseTabShown()) {
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    RefreshInstallBase();
    return;
  }
  TfrmBaseForm::DbiMainGridDblClick();
  OpenContactsOfCurrentAccount();
}

void TfrmAccounts::AccountFieldDblClick() {
  // The event is tied to the stored AccountNo and name, so a row being edited or inserted is
  // turned away until it is saved. A closed data set is not in dsBrowse either and gets the same
  // message.
  if (dm_.cdsAccounts.State() != dsBrowse) {
    Inform(
        "You have choosen the Event Options dialog but you have not saved the current record\r"
        "Please save the current record before selecting the Event");
    return;
  }
  RunEventOptions(dm_.cdsAccounts.FieldByName("AccountNo").AsString(),
                  dm_.cdsAccounts.FieldByName("AccountName").AsString(), "Accounts");
}

void TfrmAccounts::DbiMainGridKeyPress(char& key) {
  ShowInActiveLabels();
  // Read before the base handler runs: the key is passed by reference and may be changed there,
  // which would lose the test for the contacts below.
  const bool enter = key == '\r';
  if (enter && InstallBaseTabShown()) {
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    RefreshInstallBase();
    return;
  }
  TfrmBaseForm::DbiMainGridKeyPress(key);
  if (enter) OpenContactsOfCurrentAccount();
}

void TfrmAccounts::DbiMainGridDrawColumnCell(TDrawColumnCellArgs& cell) {
  ColourInActiveCell(cell);
}

void TfrmAccounts::BaseTsDetailEnter() {
  ShowInActiveLabels();
  OpenContactsOfCurrentAccount();
  MarkOverdueCustomDate();
}

// The first flag picks column or row lines and the second switches them, so (false, true) turns
// the row lines on. The four menu handlers differ only in these two values.
void TfrmAccounts::SaveGridLines(bool columns, bool on) {
  SaveGridLineOption(*DbiMainGrid, columns, on, kGridName);
}

void TfrmAccounts::ColumnlinesOn1Click() { SaveGridLines(true, true); }
void TfrmAccounts::ColumnlinesOff1Click() { SaveGridLines(true, false); }
void TfrmAccounts::RowLinesOn1Click() { SaveGridLines(false, true); }
void TfrmAccounts::RowLinesOff1Click() { SaveGridLines(false, false); }

void TfrmAccounts::SetFont1Click() {
  QFont font = DbiMainGrid->font();
  // The dialog works on a copy, so Cancel leaves the grid's font alone.
  if (FontDialog(font)) DbiMainGrid->setFont(font);
}

// ---- In-active marking, web link, pick lists, notes ------------------------------------------

void TfrmAccounts::ShowInActiveLabels() {
  try {
    bool in_active = false;
    if (dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty()) {
      TField& field = dm_.cdsAccounts.FieldByName("InActive");
      // An InActive field that was never filled in counts as active. With no current account the
      // flag stays false too, which turns labels left red by the previous account black again.
      in_active = !field.IsNull() && field.AsBoolean();
    }
    for (QLabel* label : labels_) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, in_active ? Qt::red : Qt::black);
      label->setPalette(palette);
    }
  } catch (const std::exception&) {
  }
}

void TfrmAccounts::cmdWWWClick() {
  // Enter in the address box opens the link while the focus is still there, so the text must be
  // written to the field first or the old address would be used.
  CommitFocusedControl();
  std::string address;
  if (dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty()) {
    address = dm_.cdsAccounts.FieldByName("WebAddress").AsString();
  }
  const TWebLink link = CheckWebAddress(address);
  switch (link.kind) {
    case TWebLinkKind::kEmpty:
      Inform(kNoWebAddress);
      return;
    case TWebLinkKind::kRefused:
      Inform(kCannotOpenWebAddress);
      return;
    case TWebLinkKind::kWebPage:
      // What is opened is the address that CheckWebAddress returned, not the text from the field.
      // A failed start gives the same message as a refused address.
      if (!OpenWebAddress(link.url)) Inform(kCannotOpenWebAddress);
      return;
  }
}

void TfrmAccounts::txtWebAddressKeyPress(char& key) {
  if (key == '\r') cmdWWWClick();
}

void TfrmAccounts::pckRegioncmdPickListClick() {
  const TDataSetState state = dm_.cdsAccounts.State();
  // Only an existing account can be lost from view by a new region, so a row being inserted goes
  // straight to the list. Any answer but Yes, Cancel included, leaves the region as it is.
  if (state == dsBrowse || state == dsEdit) {
    if (MessageBox(kRegionWarning, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) !=
        mrYes) {
      return;
    }
  }
  pckRegion->cmdPickListClick();
}

void TfrmAccounts::pckCountrycmdPickListClick() { pckCountry->cmdPickListClick(); }

void TfrmAccounts::cmdAddTimeStampClick() {
  StampNote(dm_.cdsAccounts, *memNotes, dm_.GetUserFullName());
}

// ---- Reports and the HTML page ------------------------------------------------------------------

void TfrmAccounts::RunAccountReport(const char* device_type, bool design) {
  const std::string account_no = CurrentAccountNo();
  if (account_no.empty()) return;
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // The contacts and the install base are loaded for this account before the report window
    // exists. The install base is closed and reopened because a changed parameter alone does not
    // fetch new rows.
    dm_.Navigation().OpenContactsOfAccount(account_no);
    dm_.cdsInstallBase.Params().ParamByName("sAccountNo").SetAsString(account_no);
    if (dm_.cdsInstallBase.Active()) dm_.cdsInstallBase.Close();
    dm_.cdsInstallBase.Open();
  }
  // The report is created by its class name and reached through an interface, so this unit needs
  // no knowledge of the concrete form. The unique_ptr destroys the window on leaving, so Print and
  // ShowDesigner must be finished with it when they return.
  std::unique_ptr<TForm> window(CreateFormOfClass("TfrmRepCurAccount", this));
  auto* report = dynamic_cast<TRepCurAccountWindow*>(window.get());
  if (report == nullptr) throw Exception("Class TfrmRepCurAccount not found");
  report->DeviceType = device_type;
  if (design) {
    report->ShowDesigner();
  } else {
    report->Print();
  }
}

// The preview is the same print run with "Screen" as its device; the designer also starts from
// "Screen" but does not print.
void TfrmAccounts::PrintPreview() { RunAccountReport("Screen", false); }
void TfrmAccounts::PrintReport() { RunAccountReport("Printer", false); }
void TfrmAccounts::DesignReport() { RunAccountReport("Screen", true); }

void TfrmAccounts::ExportUploadHtml() { UploadHtmlPage(kUploadQuestion, "Accounts.html"); }

// The outcome of an upload reaches the user through these two callbacks, set on NMFTP1 in the
// constructor, and not through a result of ExportUploadHtml.
void TfrmAccounts::NMFTP1Failure() { Inform(kUploadFailed); }
void TfrmAccounts::NMFTP1Success() { Inform(kUploadDone); }

}  // namespace dorvik
