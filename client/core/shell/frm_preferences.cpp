/*
 * Builds the preferences dialog page by page and moves its values between the controls and the
 * settings store. The constructor sets up pages and buttons, FormCreate then loads most values,
 * FormShow reads a few more when the program shows the window, and Button1Click writes them back
 * at OK. The currency list comes from the data module when it is needed. A new history tab order
 * is saved at the drop and a purge runs at once, so Cancel undoes neither. PersonalMode decides
 * whether the name page stays and whether OK may rename the user.
 */
#include "client/core/shell/frm_preferences.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <functional>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/periodic_checks.h"
#include "platform/db/variant.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// The invitation interval is stored in milliseconds but edited in minutes; FormCreate divides by
// this and Button1Click multiplies by it.
constexpr int kMillisecondsPerMinute = 60000;
// Lies in the program folder and holds one tab name per line, in display order.
// tsAccountHistoryShow reads it and lstAccountHistoryDragDrop rewrites it.
constexpr char kTabOrderFile[] = "AHTabOrder.txt";

constexpr char kTimeDifferenceWarning[] =
    "Warning - You have changed the time difference values\rChanging these values has a direct "
    "effect on the synchronisation process. Are you sure you want to make these changes ?";
constexpr char kInvalidLocalAddress[] =
    "The IP Address for this machine is invalid\rYou need to go to Preferences to put in your IP "
    "Address before changing any data";
constexpr char kWholeNumbersChanged[] =
    "You have changed the value of the Whole numbers setting\rYou must shut down and restart this "
    "program for the change to take effect.";
constexpr char kNameIncomplete[] = "The User must have both a First Name and a Surname";
constexpr char kNameWarning[] =
    "Warning - Changing the Dorvik name will make some data obselete, such as "
    "Diary/Pending/Forecasts and Projects\rYou will not be able to access your old data, are you "
    "sure you want to make the change ?";
constexpr char kNameFinalWarning[] =
    "Final Warning - Are you sure you want to change the Dorvik name ?";
constexpr char kFindAddressWarning[] =
    "Before you try to retrieve this machines IP Address, you must make sure you are not "
    "connected to the internet\rIf you are connected to the internet you will get the incorrect "
    "IP Address, and synchronization may not work correctly";
constexpr char kPurgeQuestion[] =
    "This will permanently remove all local records marked for deletion\rAre you sure you want to "
    "continue with this process ?";
constexpr char kIncorrectPassword[] =
    "This is an incorrect password\rPlease contact your administrator for the correct password";
constexpr char kCurrencyUnavailable[] = "Unable to open the Currency Table";

// The chosen name itself ends up in FiscalYearStartMonth, the setting that the fiscal period
// dialog also writes, so the spelling must match the list there.
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

// Short converters between Qt's strings and std::string. Both treat the std::string side as UTF-8,
// so text outside ASCII keeps its characters on the way to the controls and back.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A combo box that says when its list is about to drop down.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    // Called before the base class opens the list, so the handler can still fill it and the popup
    // shows the new items.
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// A list whose own items are dragged within it; the drop goes to a handler with the row under
// the drop point (-1 below the last item), which reorders the list itself.
class TDragOrderList : public QListWidget {
 public:
  explicit TDragOrderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A move as the default action would let the view remove the dragged rows itself after the
    // drop, on top of the reordering done by the drop handler.
    setDefaultDropAction(Qt::CopyAction);
  }
  // Optional: without a handler, Accept takes a drag that started in this list.
  std::function<bool()> OnDragOver;
  std::function<void(int drop_row)> OnDragDrop;

 protected:
  // The enter event is a kind of move event in Qt, so one function can answer both and the two
  // cannot disagree.
  void dragEnterEvent(QDragEnterEvent* event) override { Accept(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Accept(event); }
  void dropEvent(QDropEvent* event) override {
    // Items dragged in from another widget are refused here too. The base class's dropEvent is not
    // called in either case, so the view never inserts copies of its own.
    if (event->source() != this) return event->ignore();
    const QModelIndex target = indexAt(event->position().toPoint());
    // Reported as a copy: the view must not take the dragged items out once more.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (OnDragDrop) OnDragDrop(target.isValid() ? target.row() : -1);
  }

 private:
  void Accept(QDragMoveEvent* event) {
    // Two conditions must hold: the drag began in this very list, and OnDragOver, if set, agrees.
    if (event->source() == this && (!OnDragOver || OnDragOver())) {
      event->setDropAction(Qt::CopyAction);
      event->accept();
    } else {
      event->ignore();
    }
  }
};

QLabel* NewWrappedLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = NewControl<QLabel>(parent, name, text);
  label->setWordWrap(true);
  return label;
}

QWidget* NewPage(QTabWidget* pages, const char* name, const char* caption) {
  // Created without a parent; addTab hands the page to the tab widget, which owns it from then on.
  // The object name is set by hand, as the page is not made through NewControl.
  auto* page = new QWidget;
  page->setObjectName(name);
  pages->addTab(page, caption);
  return page;
}

}  // namespace

const std::vector<std::string>& DefaultHistoryTabOrder() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. It supplies the list whenever the order file gives no names.
  static const std::vector<std::string> names = {
      "Activity Log",       "To Do's",      "Quotes",        "Projects",
      "Project Activities", "Campaigns",    "Opportunities", "Sent EMails",
      "Received EMails",    "MS Word Docs", "Visit Reports"};
  return names;
}

TfrmPreferences::TfrmPreferences(TdmDbiSoloDorvik& dm, QWidget* owner) : TForm(owner), dm_(dm) {
  SetName("frmPreferences");
  SetCaption("Preferences");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  PageControl1 = NewControl<QTabWidget>(ClientArea(), "PageControl1");
  // Every page's tab stays in sight.
  PageControl1->setUsesScrollButtons(false);
  // The pages appear as tabs in the order of these calls. SetupButtons comes after them because it
  // lays out PageControl1 together with the buttons.
  SetupStartUpPage();
  SetupQuotationsPage();
  SetupConnectionPage();
  SetupPersonalPage();
  SetupHouseKeepingPage();
  SetupAccountHistoryPage();
  SetupEMailPage();
  SetupEMailAccountPage();
  SetupButtons();
  // Connected after the pages are added, since adding the first tab already changes the current
  // one and would run PageShown on a half-built dialog.
  connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmPreferences::PageShown);
  resize(800, 460);
  // Comes last because it writes into controls of several pages and may delete one of them.
  FormCreate();
}

// ---- Pages ------------------------------------------------------------------------------------

void TfrmPreferences::SetupStartUpPage() {
  QWidget* page = tsStartUpOptions = NewPage(PageControl1, "tsStartUpOptions", "Start-Up Options");
  chkShowCustomer =
      NewControl<QCheckBox>(page, "chkShowCustomer", "Show Accounts Module On Startup");
  chkShowContacts =
      NewControl<QCheckBox>(page, "chkShowContacts", "Show Contacts Module On Startup");
  chkScrollingtext = NewControl<QCheckBox>(page, "chkScrollingtext", "Display Scrolling Banner");
  chkWholeNumbers = NewControl<QCheckBox>(page, "chkWholeNumbers", "Use Only Whole Numbers");
  chkShowPasswordDialog =
      NewControl<QCheckBox>(page, "chkShowPasswordDialog", "Show Password Dialog When Offline");
  chkShowSplash = NewControl<QCheckBox>(page, "chkShowSplash", "Show Splash Screen on Startup");
  chkShowSplash->hide();

  auto* lblInterval = NewControl<QLabel>(page, "lblInterval", "Retrieve Meeting Invites Every");
  txtInterval = NewControl<QSpinBox>(page, "txtInterval");
  // Whole minutes from 1 to 1000. The upper end is 60,000,000 milliseconds, which still fits an
  // int when Button1Click multiplies.
  txtInterval->setRange(1, 1000);
  lblInterval->setBuddy(txtInterval);
  auto* lblMinutes = NewControl<QLabel>(page, "lblMinutes", "minutes");

  auto* fiscal = NewControl<QGroupBox>(page, "grpFiscalStart", "Financial Year Start");
  lblFiscalStart = NewControl<QLabel>(fiscal, "lblFiscalStart");
  QFont bold = lblFiscalStart->font();
  bold.setBold(true);
  lblFiscalStart->setFont(bold);
  auto* lblMonth = NewControl<QLabel>(fiscal, "lblMonth", "Select A Month To Change");
  cboMonth = NewControl<QComboBox>(fiscal, "cboMonth");
  for (const char* month : kMonths) cboMonth->addItem(month);
  // No month is preselected; the group's bold label shows the stored one, and this box serves only
  // to change it.
  cboMonth->setCurrentIndex(-1);
  lblMonth->setBuddy(cboMonth);
  auto* fiscal_layout = new QGridLayout(fiscal);
  fiscal_layout->addWidget(lblFiscalStart, 0, 0, 1, 2);
  fiscal_layout->addWidget(lblMonth, 1, 0);
  fiscal_layout->addWidget(cboMonth, 1, 1);
  fiscal_layout->setColumnStretch(1, 1);

  auto* lblDefaultCountry = NewControl<QLabel>(page, "lblDefaultCountry",
                                               "Default Country (used when creating Accounts)");
  txtDefaultCountry = NewControl<QLineEdit>(page, "txtDefaultCountry");
  lblDefaultCountry->setBuddy(txtDefaultCountry);

  auto* interval = new QHBoxLayout;
  interval->addWidget(lblInterval);
  interval->addWidget(txtInterval);
  interval->addWidget(lblMinutes);
  interval->addStretch(1);

  auto* layout = new QVBoxLayout(page);
  for (QWidget* w : {chkShowCustomer, chkShowContacts, chkScrollingtext, chkWholeNumbers}) {
    layout->addWidget(w);
  }
  layout->addLayout(interval);
  layout->addWidget(fiscal);
  layout->addWidget(lblDefaultCountry);
  layout->addWidget(txtDefaultCountry);
  layout->addWidget(chkShowPasswordDialog);
  layout->addWidget(chkShowSplash);
  layout->addStretch(1);

  // Uses activated, which Qt sends for a choice by the user and not for setCurrentIndex, so
  // setting the index in code cannot overwrite the label.
  connect(cboMonth, &QComboBox::activated, this, [this](int) { cboMonthChange(); });
}

void TfrmPreferences::SetupQuotationsPage() {
  QWidget* page = tsQuotations = NewPage(PageControl1, "tsQuotations", "Quotations");
  auto* lblCurrency = NewControl<QLabel>(page, "lblCurrency", "Currency");
  auto* currency = NewControl<TDropDownComboBox>(page, "cboCurrency");
  // Editable so that the stored currency can be shown while the list is still empty. NoInsert
  // keeps Enter from adding typed text to the list as if it were a known currency.
  currency->setEditable(true);
  currency->setInsertPolicy(QComboBox::NoInsert);
  currency->OnDropDown = [this] { cboCurrencyDropDown(); };
  cboCurrency = currency;
  lblCurrency->setBuddy(cboCurrency);
  chkFormatQuoteWordTable =
      NewControl<QCheckBox>(page, "chkFormatQuoteWordTable", "Auto Format MS Word Tables.");
  // Hidden but still in use: FormShow loads the value and Button1Click writes it back, so an
  // existing setting survives an OK.
  chkFormatQuoteWordTable->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(lblCurrency);
  cboCurrency->setMinimumWidth(240);
  row->addWidget(cboCurrency);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(row);
  layout->addWidget(chkFormatQuoteWordTable);
  layout->addStretch(1);
}

void TfrmPreferences::SetupConnectionPage() {
  QWidget* page = tsConnectionOptions =
      NewPage(PageControl1, "tsConnectionOptions", "Connection Options");
  auto* lblIPAddress = NewControl<QLabel>(page, "lblIPAddress", "ServerIP Address");
  txtIPAddress = NewControl<QLineEdit>(page, "txtIPAddress");
  auto* lblPortNo = NewControl<QLabel>(page, "lblPortNo", "Server Port Number (Default 9000)");
  txtPortNo = NewControl<QLineEdit>(page, "txtPortNo");
  auto* lblLocalPortNo =
      NewControl<QLabel>(page, "lblLocalPortNo", "Local Port Number (Default 9001)");
  txtLocalPortNo = NewControl<QLineEdit>(page, "txtLocalPortNo");
  auto* lblLocalIPAddress =
      NewControl<QLabel>(page, "lblLocalIPAddress", "IP Address Of This Machine");
  txtLocalIPAddress = NewControl<QLineEdit>(page, "txtLocalIPAddress");
  cmdGetLocalIPAddress = NewControl<TButton>(page, "cmdGetLocalIPAddress", "Find...");
  cmdGetLocalIPAddress->SetIconName("network-workgroup");
  cmdGetLocalIPAddress->OnClick = [this] { cmdGetLocalIPAddressClick(); };
  auto* lblRCPortNo =
      NewControl<QLabel>(page, "lblRCPortNo", "Remote Control Help Port (If installed)");
  txtRCPortNo = NewControl<QLineEdit>(page, "txtRCPortNo");
  // The port row is hidden, yet its text is loaded by FormCreate and written by Button1Click, so
  // the field must exist. A stored value passes through unchanged.
  lblRCPortNo->hide();
  txtRCPortNo->hide();
  for (auto [label, edit] :
       {std::pair{lblIPAddress, txtIPAddress}, std::pair{lblPortNo, txtPortNo},
        std::pair{lblLocalPortNo, txtLocalPortNo}, std::pair{lblLocalIPAddress, txtLocalIPAddress},
        std::pair{lblRCPortNo, txtRCPortNo}}) {
    label->setBuddy(edit);
  }

  auto* difference = NewControl<QGroupBox>(page, "grpTimeDiff");
  auto* lblTimeDiff = NewWrappedLabel(difference, "lblTimeDiff",
                                      "Hours Difference From Client to Server (only applicable if "
                                      "server is running in another time zone)");
  cboTimeDiff = NewControl<QComboBox>(difference, "cboTimeDiff");
  cboTimeDiff->addItems({"-", "+"});
  // Neither sign is chosen until FormCreate selects the stored one.
  cboTimeDiff->setCurrentIndex(-1);
  spHours = NewControl<QSpinBox>(difference, "spHours");
  // The set-up dialog allows no difference of a whole day either; the stamps refuse it.
  spHours->setRange(0, 23);
  lblTimeDiff->setBuddy(cboTimeDiff);
  auto* lblAhead = NewWrappedLabel(
      difference, "lblAheadHint",
      "If your Server is in London (United Kingdom) and you are currently working in New York "
      "(United States) you will need to select (+) 5 Hours.");
  auto* lblBehind = NewWrappedLabel(
      difference, "lblBehindHint",
      "So therefore if your Server is in New York (United States) and you are working in London "
      "(United Kingdom) you will need to select (-) 5 Hours.");
  auto* lblImportant = NewControl<QLabel>(difference, "lblImportant", "Important ");
  QFont bold = lblImportant->font();
  bold.setBold(true);
  lblImportant->setFont(bold);
  auto* lblSyncWarning = NewWrappedLabel(
      difference, "lblSyncWarning",
      "If you fail to set the time zone differences you will not be able to synchronise "
      "correctly");
  auto* unit_row = new QHBoxLayout;
  unit_row->addWidget(cboTimeDiff);
  unit_row->addWidget(spHours);
  unit_row->addStretch(1);
  auto* difference_layout = new QVBoxLayout(difference);
  difference_layout->addWidget(lblTimeDiff);
  difference_layout->addLayout(unit_row);
  difference_layout->addWidget(lblAhead);
  difference_layout->addWidget(lblBehind);
  difference_layout->addWidget(lblImportant);
  difference_layout->addWidget(lblSyncWarning);

  auto* grid = new QGridLayout;
  grid->addWidget(lblIPAddress, 0, 0);
  grid->addWidget(txtIPAddress, 0, 1, 1, 2);
  grid->addWidget(lblPortNo, 1, 0);
  grid->addWidget(txtPortNo, 1, 1);
  grid->addWidget(lblLocalPortNo, 2, 0);
  grid->addWidget(txtLocalPortNo, 2, 1);
  grid->addWidget(lblLocalIPAddress, 3, 0);
  grid->addWidget(txtLocalIPAddress, 3, 1);
  grid->addWidget(cmdGetLocalIPAddress, 3, 2);
  grid->addWidget(lblRCPortNo, 4, 0);
  grid->addWidget(txtRCPortNo, 4, 1);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addWidget(difference);
  layout->addStretch(1);

  // Connected at the end of the page's set-up, so choosing the first index and the range above
  // calls no handler. Values loaded later do call them, which is why FormCreate resets
  // TimeDiffChanged.
  connect(cboTimeDiff, &QComboBox::currentIndexChanged, this, [this](int) { cboTimeDiffChange(); });
  connect(spHours, &QSpinBox::valueChanged, this, [this](int) { spHoursChange(); });
}

void TfrmPreferences::SetupPersonalPage() {
  QWidget* page = tsPersonalVersion =
      NewPage(PageControl1, "tsPersonalVersion", "Personal Version");
  auto* heading = NewControl<QGroupBox>(page, "grpDorvikName", "Dorvik Name");
  auto* lblFirstname = NewControl<QLabel>(heading, "lblFirstname", "First Name");
  txtFirstname = NewControl<QLineEdit>(heading, "txtFirstname");
  auto* lblSurname = NewControl<QLabel>(heading, "lblSurname", "Surname");
  txtSurname = NewControl<QLineEdit>(heading, "txtSurname");
  heading->setLayout(LabelledRows({{lblFirstname, txtFirstname}, {lblSurname, txtSurname}}));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(heading);
  layout->addStretch(1);
}

void TfrmPreferences::SetupHouseKeepingPage() {
  QWidget* page = tsHouseKeeping = NewPage(PageControl1, "tsHouseKeeping", "House Keeping");
  auto* lblDeleteAll =
      NewControl<QLabel>(page, "lblDeleteAll", "Remove All Local Records Marked For Deletion");
  cmdDeleteAll = NewControl<TButton>(page, "cmdDeleteAll", "...");
  // The caption is only three dots, so a screen reader gets the text of the label beside the
  // button.
  cmdDeleteAll->setAccessibleName("Remove All Local Records Marked For Deletion");
  cmdDeleteAll->OnClick = [this] { cmdDeleteAllClick(); };
  lblDeleteAll->setBuddy(cmdDeleteAll);
  auto* row = new QHBoxLayout;
  row->addWidget(cmdDeleteAll);
  row->addWidget(lblDeleteAll, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(row);
  layout->addStretch(1);
}

void TfrmPreferences::SetupAccountHistoryPage() {
  QWidget* page = tsAccountHistory = NewPage(PageControl1, "tsAccountHistory", "Account History");
  auto* list = NewControl<TDragOrderList>(page, "lstAccountHistory");
  list->setAccessibleName("Account History tab order");
  // The list knows nothing of the order file: the form decides here whether a drag may drop and
  // does the reordering and saving itself. The derived type is needed to set the callbacks; the
  // member is used as a plain list afterwards.
  list->OnDragOver = [this] { return lstAccountHistoryDragOver(); };
  list->OnDragDrop = [this](int row) { lstAccountHistoryDragDrop(row); };
  lstAccountHistory = list;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(lstAccountHistory, 1);
}

void TfrmPreferences::SetupEMailPage() {
  QWidget* page = tsEMailSettings = NewPage(PageControl1, "tsEMailSettings", "EMail Settings");
  auto* lblEMail = NewControl<QLabel>(page, "lblEMailClient",
                                      "Please select which EMail program to use with Dorvik");
  grpEMailClient =
      NewControl<QGroupBox>(page, "grpEMailClient", "EMail Program To Use With Dorvik ");
  rdoOutlookAsEMailClient =
      NewControl<QRadioButton>(grpEMailClient, "rdoOutlookAsEMailClient", "Microsoft Outlook");
  rdoOtherEMailClient = NewControl<QRadioButton>(grpEMailClient, "rdoOtherEMailClient",
                                                 "Any Other EMail Client (Outlook Express etc)");
  auto* group_layout = new QVBoxLayout(grpEMailClient);
  group_layout->addWidget(rdoOutlookAsEMailClient);
  group_layout->addWidget(rdoOtherEMailClient);
  chkExchangeServer =
      NewControl<QCheckBox>(page, "chkExchangeServer", "Using Microsoft Exchange Server");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(lblEMail);
  layout->addWidget(grpEMailClient);
  layout->addWidget(chkExchangeServer);
  layout->addStretch(1);
}

void TfrmPreferences::SetupButtons() {
  Button1 = NewControl<TButton>(ClientArea(), "Button1", "OK");
  Button1->SetIconName("dialog-ok");
  Button1->SetModalResult(mrOk);
  Button1->SetDefault(true);
  // The button carries mrOk and runs Button1Click as well; the handler can set mrNone to keep the
  // dialog open. Cancel has no handler and so writes nothing.
  Button1->OnClick = [this] { Button1Click(); };
  Button2 = NewControl<TButton>(ClientArea(), "Button2", "Cancel");
  Button2->SetIconName("dialog-cancel");
  Button2->SetModalResult(mrCancel);
  Button2->SetCancel(true);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(PageControl1, 1);
  layout->addLayout(ButtonRow({Button1, Button2}));
}

// ---- Loading ----------------------------------------------------------------------------------

void TfrmPreferences::FormCreate() {
  TimeDiffChanged = false;
  TRegIniFile reg;
  const bool outlook = reg.ReadBool("StartupOptions", "EMailClientAsOutlook", false);
  rdoOutlookAsEMailClient->setChecked(outlook);
  // Both buttons are set from the one stored value, so exactly one of them is checked from the
  // start.
  rdoOtherEMailClient->setChecked(!outlook);
  // The key must stay spelled exactly as Button1Click writes it. Changing it in one place would
  // make the stored choice appear lost.
  chkExchangeServer->setChecked(reg.ReadBool("StartupOptions", "ExcahngeServer", false));
  chkShowPasswordDialog->setChecked(reg.ReadBool("StartupOptions", "ShowOfflinePassword", false));
  lblFiscalStart->setText(
      Q(reg.ReadString("RunningOptions", "FiscalYearStartMonth", "Not Set Yet")));
  txtLocalPortNo->setText(
      QString::number(reg.ReadInteger("ConnectionSettings", "LocalPortNo", 9001)));
  txtLocalIPAddress->setText(Q(reg.ReadString("ConnectionSettings", "LocalIPAddress", "")));
  txtDefaultCountry->setText(Q(reg.ReadString("RunningOptions", "DefaultCountry", "England")));
  chkShowCustomer->setChecked(reg.ReadBool("StartupOptions", "ShowAccounts", true));
  chkShowContacts->setChecked(reg.ReadBool("StartupOptions", "ShowContacts", true));
  chkScrollingtext->setChecked(reg.ReadBool("StartupOptions", "ScrollingText", false));
  txtIPAddress->setText(Q(reg.ReadString("ConnectionSettings", "IPAddress", "")));
  // A stored interval that is no number shows the default minute instead of failing the dialog.
  int milliseconds = kMillisecondsPerMinute;
  if (!TryStrToInt(reg.ReadString("RunningOptions", "InvitesInterval", "60000"), milliseconds)) {
    milliseconds = kMillisecondsPerMinute;
  }
  // Division drops part minutes: 300000 shows 5, and 90000 shows 1. A value under a minute, such
  // as 30000, gives 0, which the spin box raises to its minimum of 1.
  txtInterval->setValue(milliseconds / kMillisecondsPerMinute);
  txtPortNo->setText(QString::number(reg.ReadInteger("ConnectionSettings", "PortNo", 9000)));
  txtRCPortNo->setText(Q(reg.ReadString("ConnectionSettings", "RCSPortNo", "23")));

  if (dm_.PersonalMode) {
    // The user set is reopened and placed on its first row. That row's name fills the fields and,
    // joined by one space, becomes OriginalFullName, against which ChangePersonalName compares at
    // OK.
    dm_.cdsUsers.Close();
    dm_.cdsUsers.Open();
    dm_.cdsUsers.First();
    const std::string first = dm_.cdsUsers.FieldByName("FirstName").AsString();
    const std::string surname = dm_.cdsUsers.FieldByName("Surname").AsString();
    txtFirstname->setText(Q(first));
    txtSurname->setText(Q(surname));
    OriginalFullName = first + " " + surname;
  } else {
    // removeTab only takes the page out of the tab row and does not destroy it, hence the delete.
    // That also destroys the two name fields on the page, so the three pointers are cleared; code
    // that uses them has to check PersonalMode first, as Button1Click does.
    PageControl1->removeTab(PageControl1->indexOf(tsPersonalVersion));
    delete tsPersonalVersion;
    tsPersonalVersion = nullptr;
    txtFirstname = nullptr;
    txtSurname = nullptr;
    const std::string unit = reg.ReadString("RunningOptions", "TimeDiffUnit", "+");
    // findText gives -1 for a stored sign other than - or +, which leaves the box without a
    // choice.
    cboTimeDiff->setCurrentIndex(cboTimeDiff->findText(Q(unit)));
    spHours->setValue(reg.ReadInteger("RunningOptions", "TimeDiffHours", 0));
    // Loading the sign and the hours has just fired their change handlers. Clearing the flag here
    // keeps OK from warning about a change that the user did not make.
    TimeDiffChanged = false;
  }
  LoadEMailAccount();
  PageControl1->setCurrentWidget(tsStartUpOptions);
}

void TfrmPreferences::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Running FormShow for them would replace the user's unsaved edits with stored values
  // and move the window.
  if (event->spontaneous()) return;
  CentreOnMainForm(*this);
  FormShow();
}

void TfrmPreferences::FormShow() {
  try {
    TRegIniFile reg;
    // Sets the edit text alone, as the currency list is not filled until it drops down.
    cboCurrency->setEditText(Q(reg.ReadString("StartupOptions", "WorkingCurrency", "£")));
    chkFormatQuoteWordTable->setChecked(
        reg.ReadBool("RunningOptions", "QuotesFormatWordTable", false));
    // Remembered so that Button1Click can tell whether the setting really changed and a restart
    // notice is due.
    OriginalWholeNumbers = reg.ReadBool("RunningOptions", "UseWholeNumbers", false);
    chkWholeNumbers->setChecked(OriginalWholeNumbers);
  } catch (const std::exception&) {
    // The settings that could not be read keep what the controls show.
  }
}

void TfrmPreferences::PageShown(int index) {
  // An index of -1, meaning no page, yields a null pointer here, which matches neither page below.
  QWidget* page = PageControl1->widget(index);
  if (page == tsQuotations) tsQuotationsShow();
  if (page == tsAccountHistory) tsAccountHistoryShow();
}

// ---- Currency, fiscal month, this machine's address --------------------------------------------

void TfrmPreferences::tsQuotationsShow() {
  try {
    // Opens the currency table when the page comes up, so it need not be opened at the first
    // drop-down. One that is already active is left as it is.
    if (!dm_.cdsCurrency.Active()) dm_.cdsCurrency.Open();
  } catch (const std::exception&) {
    // The list says so when it drops down.
  }
}

void TfrmPreferences::cboCurrencyDropDown() {
  // Kept first because clear() also wipes the edit text of an editable combo box. The blocker on
  // the next line stops the refill from sending change signals.
  const QString text = cboCurrency->currentText();
  QSignalBlocker quiet(cboCurrency);
  cboCurrency->clear();
  try {
    TDataSet& currencies = dm_.cdsCurrency;
    if (!currencies.Active()) currencies.Open();
    for (currencies.First(); !currencies.Eof(); currencies.Next()) {
      cboCurrency->addItem(Q(currencies.FieldByName("Currency").AsString()));
    }
    // If the text is not in the list, findText returns -1 and the edit text is emptied; the next
    // line puts it back. Opening the list thus never changes what the user typed.
    cboCurrency->setCurrentIndex(cboCurrency->findText(text));
    cboCurrency->setEditText(text);
  } catch (const std::exception&) {
    // The notice takes the place of the currency text in the box. WriteCurrency stores a text only
    // after finding it in the table.
    cboCurrency->setEditText(kCurrencyUnavailable);
  }
}

void TfrmPreferences::WriteCurrency() {
  try {
    const std::string currency = S(cboCurrency->currentText());
    TDataSet& currencies = dm_.cdsCurrency;
    if (!currencies.Active()) currencies.Open();
    // The box accepts free text, so this lookup is the check: a currency without a row in the
    // table is not stored, and the old setting stays with no message.
    if (currencies.Locate("Currency", Variant(currency), 0)) {
      TRegIniFile().WriteString("StartupOptions", "WorkingCurrency", currency);
    }
  } catch (const std::exception&) {
    // The working currency stays as it was.
  }
}

// Changes the label only. Button1Click stores the label's text, so Cancel still drops the new
// month.
void TfrmPreferences::cboMonthChange() { lblFiscalStart->setText(cboMonth->currentText()); }

void TfrmPreferences::cmdGetLocalIPAddressClick() {
  // The message informs and offers no choice; the address is looked up once it is closed and
  // replaces whatever the field held.
  MessageBox(kFindAddressWarning, kDorvik, TMsgIcon::Information);
  txtLocalIPAddress->setText(Q(GetLocalIPAddress("")));
}

// ---- OK -----------------------------------------------------------------------------------------

void TfrmPreferences::Button1Click() {
  TRegIniFile reg;
  // The question is asked only if the flag is set. Any answer but Yes leaves the stored difference
  // alone, and the rest of OK carries on.
  if (TimeDiffChanged && MessageBox(kTimeDifferenceWarning, kDorvik, TMsgIcon::Information,
                                    TMsgButtons::YesNo) == mrYes) {
    reg.WriteString("RunningOptions", "TimeDiffUnit", S(cboTimeDiff->currentText()));
    reg.WriteInteger("RunningOptions", "TimeDiffHours", spHours->value());
  }

  reg.WriteBool("StartupOptions", "EMailClientAsOutlook", rdoOutlookAsEMailClient->isChecked());
  reg.WriteBool("StartupOptions", "ExcahngeServer", chkExchangeServer->isChecked());
  WriteEMailAccount();

  reg.WriteBool("StartupOptions", "ShowOfflinePassword", chkShowPasswordDialog->isChecked());
  reg.WriteString("RunningOptions", "DefaultCountry", S(txtDefaultCountry->text()));
  reg.WriteString("RunningOptions", "FiscalYearStartMonth", S(lblFiscalStart->text()));

  const std::string local_address = S(txtLocalIPAddress->text());
  if (local_address.empty()) {
    MessageBox(kInvalidLocalAddress, kDorvik, TMsgIcon::Information);
    // Cancels the closing but does not leave the function: the settings below are still written,
    // and the stored local address is kept. The user lands on the empty field and can press OK
    // again.
    SetModalResult(mrNone);
    PageControl1->setCurrentWidget(tsConnectionOptions);
    txtLocalIPAddress->setFocus();
  } else {
    reg.WriteString("ConnectionSettings", "LocalIPAddress", local_address);
  }

  reg.WriteString("ConnectionSettings", "IPAddress", S(txtIPAddress->text()));
  // Text that is no number is stored as the default, 9001, the same one FormCreate uses for a
  // missing value.
  reg.WriteInteger("ConnectionSettings", "LocalPortNo",
                   StrToIntDef(S(txtLocalPortNo->text()), 9001));

  reg.WriteBool("StartupOptions", "ShowAccounts", chkShowCustomer->isChecked());
  reg.WriteBool("StartupOptions", "ShowContacts", chkShowContacts->isChecked());
  reg.WriteBool("StartupOptions", "ScrollingText", chkScrollingtext->isChecked());
  reg.WriteBool("RunningOptions", "UseWholeNumbers", chkWholeNumbers->isChecked());

  WriteCurrency();
  reg.WriteBool("RunningOptions", "QuotesFormatWordTable", chkFormatQuoteWordTable->isChecked());

  // Five minutes become 5 * 60000 = 300000. The number is written as text, since FormCreate reads
  // it back with ReadString and parses it.
  const int interval = txtInterval->value() * kMillisecondsPerMinute;
  reg.WriteString("RunningOptions", "InvitesInterval", IntToStr(interval));
  // The pending, declined and incoming checks keep their distance from the invitations.
  dm_.Checks().SetTimerIntervals();

  reg.WriteInteger("ConnectionSettings", "PortNo", StrToIntDef(S(txtPortNo->text()), 9000));
  reg.WriteString("ConnectionSettings", "RCSPortNo", S(txtRCPortNo->text()));

  // Compared with the value FormShow read, so switching the box on and off again gives no restart
  // notice.
  if (chkWholeNumbers->isChecked() != OriginalWholeNumbers) {
    MessageBox(kWholeNumbersChanged, kDorvik, TMsgIcon::Information);
  }

  // The name fields exist in this mode only. The call comes after the settings are written, so a
  // refused name does not hold them back. Its result is not needed here, as the function sets
  // mrNone itself.
  if (dm_.PersonalMode) ChangePersonalName();
}

// Returns false only for an incomplete name, which also keeps the dialog open. An unchanged name,
// or a warning not answered with Yes, counts as success without a change, and the dialog may
// close.
bool TfrmPreferences::ChangePersonalName() {
  const std::string first = S(txtFirstname->text());
  const std::string surname = S(txtSurname->text());
  const std::string full_name = first + " " + surname;
  // Tested before the check for empty parts, so a name that was loaded empty and not touched does
  // not stop OK.
  if (full_name == OriginalFullName) return true;
  if (first.empty() || surname.empty()) {
    MessageBox(kNameIncomplete, kDorvik, TMsgIcon::Information);
    SetModalResult(mrNone);
    return false;
  }
  if (MessageBox(kNameWarning, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return true;
  }
  if (MessageBox(kNameFinalWarning, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) !=
      mrYes) {
    return true;
  }
  // Reached only after Yes to both warnings. The stored user, the name held in the data module and
  // the employee entry are brought to the new name together; leaving one out would let them
  // differ.
  dm_.SavePersonalUser(first, surname);
  dm_.CurrentUserName = full_name;
  dm_.AddUserAsEmployee();
  return true;
}

// ---- House keeping ------------------------------------------------------------------------------

void TfrmPreferences::cmdDeleteAllClick() {
  // The password is typed masked; a cancelled box answers nothing.
  std::string answer;
  if (!InputPasswordQuery(kDorvik, "Please type in the password", answer)) answer.clear();
  // The answer is put in upper case before the check, so it does not matter in which case it is
  // typed.
  answer = UpperCase(answer);
  // Cancelling and confirming an empty box end alike: no message and no purge.
  if (answer.empty()) return;
  if (!TdmDbiSoloDorvik::IsPurgePassword(answer)) {
    MessageBox(kIncorrectPassword, kDorvik, TMsgIcon::Information);
    return;
  }
  // Asked after the password is accepted. Only Yes purges; No, Cancel and closing the box leave
  // the records in place.
  if (MessageBox(kPurgeQuestion, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
    dm_.PurgeDeletedRecords();
  }
}

// ---- Account history tabs -----------------------------------------------------------------------

void TfrmPreferences::tsAccountHistoryShow() {
  std::vector<std::string> names;
  try {
    std::ifstream file(ProgramFolder() + kTabOrderFile);
    if (file) {
      std::string line;
      while (std::getline(file, line)) {
        // getline removes the line feed only. Without this a file with CR LF line ends would give
        // names with a stray carriage return, which the next drop would write back.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names.push_back(line);
      }
      // A read that broke off part-way is discarded whole, so the user gets the default order and
      // not a shortened list.
      if (file.bad()) names.clear();
    }
  } catch (const std::exception&) {
    names.clear();
  }
  // Covers a file that is absent, empty or unreadable.
  if (names.empty()) names = DefaultHistoryTabOrder();
  lstAccountHistory->clear();
  for (const std::string& name : names) lstAccountHistory->addItem(Q(name));
}

void TfrmPreferences::lstAccountHistoryDragDrop(int drop_row) {
  std::vector<int> selected;
  for (int row = 0; row < lstAccountHistory->count(); ++row) {
    if (lstAccountHistory->item(row)->isSelected()) selected.push_back(row);
  }
  if (selected.empty()) return;
  std::vector<QListWidgetItem*> moving;
  // Taken from the bottom up, so removing one row does not shift the rows still to be taken.
  // Inserting at the front of the vector restores their top-down order. takeItem hands the item
  // over to the caller, and insertItem below gives it back to the list.
  for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
    moving.insert(moving.begin(), lstAccountHistory->takeItem(*row));
  }
  // The row was found before the items were taken out, but is applied to the shortened list. With
  // A B C D, dropping A on C (row 2) leaves B C D and inserts at 2, giving B C A D. Dropping D on
  // A gives D A B C. A drop below the last item, -1, appends.
  int target =
      drop_row < 0 ? lstAccountHistory->count() : std::min(drop_row, lstAccountHistory->count());
  for (QListWidgetItem* item : moving) {
    lstAccountHistory->insertItem(target++, item);
    // Taking an item out loses its selection, so it is selected again and the user can drag it
    // further.
    item->setSelected(true);
  }
  lstAccountHistory->setCurrentItem(moving.front());
  try {
    // Written at the drop, not at OK. Coming back to the page reads the file again, so the new
    // order has to be there by then.
    std::ofstream file(ProgramFolder() + kTabOrderFile, std::ios::trunc);
    for (int row = 0; row < lstAccountHistory->count(); ++row) {
      file << S(lstAccountHistory->item(row)->text()) << "\n";
    }
  } catch (const std::exception&) {
    // The order on screen stays; the file keeps what it had.
  }
}

void RegisterPreferencesWindow() {
  RegisterFormClass("TfrmPreferences", [](QWidget* owner) -> TForm* {
    // Looked up when the window is created, not when it is registered, so registration may run
    // before the data module exists.
    TdmDbiSoloDorvik* dm = dmDbiSoloDorvik();
    // The dialog keeps the module as a reference and uses it from its constructor on, so a null
    // pointer must be stopped here.
    if (dm == nullptr) throw Exception("The preferences need the running data module");
    return new TfrmPreferences(*dm, owner);
  });
}

}  // namespace dorvik
