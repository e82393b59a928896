/*
 * Runs the main window around two timers: one filters the reminder table for rows due now and
 * shows the result modally, the other asks for the desktop's attention. The constructor builds
 * controls, menu, timers and tray, then calls FormCreate, which relies on them all. Purging and
 * the modal reminder suspend the check timer while they run. Ending the program sets
 * program_ended_ and stops both timers; CheckReminders reads that flag after the modal window
 * closes, so that it does not start the timer again.
 */
#include "alarm/frm_diary_alerter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

#include "alarm/alarm_icons.h"
#include "alarm/frm_diary_reminder.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/os/autostart.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr const char* kCaption = "Diary Alerter";
constexpr const char* kTipEnabled = "Diary Alerter Enabled";
constexpr const char* kTipDisabled = "Diary Alerter Disabled";
// The autostart entry's name and the program it starts.
constexpr const char* kProgramName = "Ombrel";

}  // namespace

TfrmDiaryAlerter::TfrmDiaryAlerter(QWidget* owner, TrayNotifier notifier)
    : TForm(owner), tray_(std::make_unique<TTrayIcon>()), notifier_(std::move(notifier)) {
  SetName("frmDiaryAlerter");
  SetCaption(kCaption);
  setWindowIcon(ZozaRerirIcon());
  SetupControls();
  SetupMenu();

  AlerterDB.SetDatabaseName("AlerterDB");
  AlerterDB.SetHandleShared(true);
  // The table refers to its database by name, so the names set on the two objects have to stay the
  // same.
  AlerterDB.SetSessionName("Default");
  tblDiaryAlerter.SetSessionName("Default");
  tblDiaryAlerter.SetDatabaseName("AlerterDB");

  TimerReminders = new TTimer(this);
  TimerReminders->SetInterval(kCheckInterval);
  TimerReminders->OnTimer = [this] { TimerRemindersTimer(); };
  TimerReminders->SetEnabled(true);
  FlashTimer = new TTimer(this);
  FlashTimer->SetInterval(kFlashInterval);
  FlashTimer->OnTimer = [this] { FlashTimerTimer(); };
  FlashTimer->SetEnabled(true);

  tray_->OnDblClick = [this] { TrayIconDblClick(); };
  tray_->SetPopupMenu(PopUpMenu);
  if (!notifier_) {
    // The lambda keeps a raw pointer to the tray icon. tray_ is declared before notifier_ and so
    // destroyed after it, which keeps the pointer valid as long as the lambda exists.
    notifier_ = [tray = tray_.get()](const std::string& tip) { tray->ShowBalloon(kCaption, tip); };
  }
  // Has to come last: when the table cannot be opened it calls EndProgram, which uses both timers.
  FormCreate();
}

TfrmDiaryAlerter::~TfrmDiaryAlerter() {
  DeleteTrayIcon();
  tblDiaryAlerter.Close();
  AlerterDB.Close();
}

void TfrmDiaryAlerter::SetupControls() {
  Label1 = NewControl<QLabel>(
      ClientArea(), "Label1",
      "This program will keep track of any pending Diary Events. It will display them when their "
      "reminders are due.");
  Label1->setWordWrap(true);
  // QLabel has no double-click signal, so eventFilter catches the event instead.
  Label1->installEventFilter(this);
  cmdShutDown = NewControl<QPushButton>(ClientArea(), "cmdShutDown", "Shut Down");
  cmdCheckNow = NewControl<QPushButton>(ClientArea(), "cmdCheckNow", "Check Now");
  cmdOK = NewControl<TButton>(ClientArea(), "cmdOK", "OK");
  cmdOK->SetDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdShutDown);
  buttons->addWidget(cmdCheckNow);
  buttons->addWidget(cmdOK);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addWidget(Label1, 1);
  layout->addLayout(buttons);

  ClientArea()->setMinimumSize(266, 85);
  resize(266, 85);
  // The layout's hint counts, but not below the minimum in either direction: a hint of 300 by 80
  // gives 300 by 85.
  setFixedSize(sizeHint().expandedTo(QSize(266, 85)));

  connect(cmdShutDown, &QPushButton::clicked, this, &TfrmDiaryAlerter::cmdShutDownClick);
  connect(cmdCheckNow, &QPushButton::clicked, this, &TfrmDiaryAlerter::cmdCheckNowClick);
  connect(cmdOK, &QPushButton::clicked, this, &TfrmDiaryAlerter::cmdOKClick);
}

void TfrmDiaryAlerter::SetupMenu() {
  PopUpMenu = new QMenu(this);
  PopUpMenu->setObjectName("PopUpMenu");
  auto add = [this](const char* name, const char* text, void (TfrmDiaryAlerter::*handler)()) {
    QAction* action = PopUpMenu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromUtf8(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  Open1 = add("Open1", "Open...", &TfrmDiaryAlerter::Open1Click);
  PopUpMenu->addSeparator();
  Enable1 = add("Enable1", "Enable", &TfrmDiaryAlerter::Enable1Click);
  EnableonStartup1 =
      add("EnableonStartup1", "Enable on Startup", &TfrmDiaryAlerter::EnableonStartup1Click);
  Disable1 = add("Disable1", "Disable", &TfrmDiaryAlerter::Disable1Click);
  RemoveProgramfromStartup1 = add("RemoveProgramfromStartup1", "Remove from Startup",
                                  &TfrmDiaryAlerter::RemoveProgramfromStartup1Click);
  PopUpMenu->addSeparator();
  Terminate1 = add("Terminate1", "Terminate", &TfrmDiaryAlerter::Terminate1Click);
}

void TfrmDiaryAlerter::FormCreate() {
  flash_ = false;
  hide();
  // The icon is a convenience: without it the program still raises its reminders.
  try {
    AddTrayIcon(true);
  } catch (const std::exception&) {
  }
  if (OpenReminderTable()) {
    PurgePastReminders();
    return;
  }
  // Stopped before the message box, whose event loop would otherwise let a check run on a table
  // that is not open.
  TimerReminders->SetEnabled(false);
  MessageBox("Unable to open the table used for the Diary Alerter program", kCaption,
             TMsgIcon::Information, TMsgButtons::Ok);
  EndProgram();
}

bool TfrmDiaryAlerter::OpenReminderTable() {
  try {
    const std::string folder = ProgramFolder() + "Data/Marl/";
    ForceDirectories(folder);
    AlerterDB.Close();
    AlerterDB.SetDirectory(folder);
    AlerterDB.Open();
    tblDiaryAlerter.SetTableName(kTableName);
    tblDiaryAlerter.Open();
    return tblDiaryAlerter.Active();
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmDiaryAlerter::PurgePastReminders() {
  SuspendReminderTimer(true);
  try {
    tblDiaryAlerter.SetFiltered(false);
    // Today's rows stay: on 10 March the filter matches dates up to 9 March.
    tblDiaryAlerter.SetFilter("StartDate < '" + marl::DateToSqlStr(Date()) + "'");
    // The loop below has no Next; it relies on Delete leaving the table on the following matching
    // row.
    tblDiaryAlerter.SetFiltered(true);
    while (!tblDiaryAlerter.IsEmpty() && !tblDiaryAlerter.Eof()) tblDiaryAlerter.Delete();
    tblDiaryAlerter.SetFiltered(false);
  } catch (const std::exception&) {
    // A row the client holds just now stays for the next start.
  }
  SuspendReminderTimer(false);
}

void TfrmDiaryAlerter::CheckReminders() {
  // Declared outside the try block so that the handler can free the window before it shows its
  // message.
  std::unique_ptr<TfrmDiaryReminder> reminder;
  try {
    reminder = std::make_unique<TfrmDiaryReminder>(tblDiaryAlerter);
    // Read once, so that date and time belong to the same moment; two readings around midnight
    // could pair the old date with the new time.
    const TDateTime now = Now();
    const std::string time = "'" + marl::TimeToSqlStr(true, TimeOf(now)) + "'";
    // With BeforeTime 09:45 and StartTime 10:00 a row is due at 09:50 and no longer at 10:01. A
    // reminder that was merely closed still matches, so the next check shows it again; postponing
    // moves both times on.
    const std::string filter = "Reminder = TRUE AND StartDate = '" +
                               marl::DateToSqlStr(DateOf(now)) + "' AND StartTime >= " + time +
                               " AND BeforeTime <= " + time;
    tblDiaryAlerter.Refresh();
    tblDiaryAlerter.SetFiltered(false);
    tblDiaryAlerter.SetFilter(filter);
    tblDiaryAlerter.SetFiltered(true);
    if (tblDiaryAlerter.Active() && !tblDiaryAlerter.IsEmpty()) {
      // The modal window runs an event loop of its own, in which the timer would otherwise start a
      // second check on the same table.
      SuspendReminderTimer(true);
      reminder->ShowModal();
      // Copied here because the reminder window is destroyed when this method returns.
      last_sound_file_ = reminder->SoundFileName();
      last_sound_played_ = reminder->SoundPlaying();
      // Shut down from the tray menu while the reminder showed: the program is ending.
      if (!program_ended_) SuspendReminderTimer(false);
    }
  } catch (const std::exception&) {
    reminder.reset();
    TimerReminders->SetEnabled(false);
    MessageBox(
        "An error occured while checking for Diary reminders\nThe Diary Alerter will now be shut "
        "down",
        kCaption, TMsgIcon::Information, TMsgButtons::Ok);
    EndProgram();
  }
}

void TfrmDiaryAlerter::SuspendReminderTimer(bool suspend) { TimerReminders->SetEnabled(!suspend); }

void TfrmDiaryAlerter::Open1Click() { Show(); }

void TfrmDiaryAlerter::cmdOKClick() { hide(); }

void TfrmDiaryAlerter::cmdShutDownClick() {
  if (MessageBox("Are you sure you want to shut down the Diary Alerter ?", kCaption,
                 TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
    EndProgram();
  }
}

void TfrmDiaryAlerter::Disable1Click() {
  Disable1->setEnabled(false);
  Open1->setEnabled(false);
  Enable1->setEnabled(true);
  // This stops the checks alone; the flash timer keeps running.
  TimerReminders->SetEnabled(false);
  RenewTrayIcon(false);
}

void TfrmDiaryAlerter::Enable1Click() {
  Enable1->setEnabled(false);
  Open1->setEnabled(true);
  Disable1->setEnabled(true);
  // Started before the icon is renewed: if renewing fails, EndProgram stops the timer again, while
  // the reverse order would leave it running in a program that has ended.
  TimerReminders->SetEnabled(true);
  RenewTrayIcon(true);
}

void TfrmDiaryAlerter::AddToStartup() {
  try {
    AddProgramToAutostart(kProgramName);
  } catch (const std::exception&) {
  }
}

void TfrmDiaryAlerter::RemoveProgramfromStartup1Click() {
  if (MessageBox("Are you sure you want to stop the Diary reminder from running at startup ?",
                 kCaption, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
    RemoveFromStartup();
  }
}

void TfrmDiaryAlerter::RemoveFromStartup() {
  try {
    RemoveAutostartEntry(kProgramName);
  } catch (const std::exception&) {
  }
}

// flash_ starts out false, so the alerts fall on ticks 2, 4, 6 and so on, two seconds apart.
void TfrmDiaryAlerter::FlashTimerTimer() {
  // A flash lasts one tick; the tick after it leaves the caption as it is.
  if (flash_) QApplication::alert(this, kFlashInterval);
  flash_ = !flash_;
}

void TfrmDiaryAlerter::TrayIconDblClick() {
  if (isVisible()) return;
  Show();
}

std::string TfrmDiaryAlerter::TrayTip() const { return tray_->Hint(); }

void TfrmDiaryAlerter::AddTrayIcon(bool enabled) {
  const char* tip = enabled ? kTipEnabled : kTipDisabled;
  // Image and tip are set before the icon becomes visible, so it does not appear with the previous
  // state.
  tray_->SetIcon(enabled ? ZozaRerirIcon() : ZozaRerirOffIcon());
  tray_->SetHint(tip);
  tray_enabled_image_ = enabled;
  if (TTrayIcon::TrayAvailable()) {
    tray_->SetVisible(true);
  } else {
    notifier_(tip);
  }
}

void TfrmDiaryAlerter::DeleteTrayIcon() {
  if (tray_ && tray_->Visible()) tray_->SetVisible(false);
}

// Without a tray there is no icon to hide, and the new state goes out as a notification. A failure
// here ends the program, whereas FormCreate carries on without the icon.
void TfrmDiaryAlerter::RenewTrayIcon(bool enabled) {
  try {
    DeleteTrayIcon();
    AddTrayIcon(enabled);
  } catch (const std::exception&) {
    EndProgram();
  }
}

void TfrmDiaryAlerter::EndProgram() {
  // DoClose does the same for a window closed directly. Doing it here first means that the flag
  // and the timers do not depend on Close getting that far.
  program_ended_ = true;
  TimerReminders->SetEnabled(false);
  FlashTimer->SetEnabled(false);
  Close();
}

void TfrmDiaryAlerter::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  // Closing the main window ends the program, also from the title bar's close box.
  program_ended_ = true;
  TimerReminders->SetEnabled(false);
  FlashTimer->SetEnabled(false);
}

void TfrmDiaryAlerter::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // The tray answers only while the window is hidden.
  tray_->SetPopupMenu(nullptr);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!placed_ && screen != nullptr) {
    // Centres the window on its first show; later shows leave it where the user put it. On a 1920
    // by 1080 screen without panels, a 266 by 85 window goes to (827, 497).
    move(screen->availableGeometry().center() - rect().center());
    placed_ = true;
  }
}

void TfrmDiaryAlerter::hideEvent(QHideEvent* event) {
  TForm::hideEvent(event);
  tray_->SetPopupMenu(PopUpMenu);
}

bool TfrmDiaryAlerter::eventFilter(QObject* watched, QEvent* event) {
  // A double-click on the label removes the autostart entry at once, without the question the menu
  // entry asks. Returning true ends the event here; other events go on to the base class.
  if (watched == Label1 && event->type() == QEvent::MouseButtonDblClick) {
    Label1DblClick();
    return true;
  }
  return TForm::eventFilter(watched, event);
}

}  // namespace dorvik
