#pragma once
// TfrmDiaryAlerter: the alarm program's main window. It stays hidden and lives in the tray; every
// 30 seconds it looks in the diary's reminder table Data/Marl/DiaryAlerter.dat of the program
// folder for a reminder that is due now and shows it in the reminder window. At start it removes
// the rows of past days. From the tray menu the program is disabled and enabled, added to and
// removed from the user's autostart entries, and shut down.
//
// Everything runs on the GUI thread. Messages and the reminder window go through the UiDriver;
// both timers run by ticks, so tests drive them with Tick() and set the clock.

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"

class QAction;

namespace dorvik {

class TTrayIcon;

class TfrmDiaryAlerter : public TForm {
  Q_OBJECT

 public:
  // Hands a tray tip to the desktop as a notification where there is no tray.
  using TrayNotifier = std::function<void(const std::string& tip)>;

  static constexpr const char* kTableName = "DiaryAlerter.dat";
  static constexpr int kCheckInterval = 30000;
  static constexpr int kFlashInterval = 1000;

  // Builds the window and runs the start-up (FormCreate): tray icon, table, purge. When the
  // table cannot be opened the program has ended on return (ProgramEnded()). `notifier` replaces
  // the desktop notification sent in place of the tray icon (tests); empty sends the real one.
  explicit TfrmDiaryAlerter(QWidget* owner = nullptr, TrayNotifier notifier = {});
  // FormDestroy: the tray icon goes.
  ~TfrmDiaryAlerter() override;

  // ---- Components (the names the program's code and tests use) ----
  QLabel* Label1 = nullptr;
  QPushButton* cmdShutDown = nullptr;
  QPushButton* cmdCheckNow = nullptr;
  TButton* cmdOK = nullptr;
  TTimer* TimerReminders = nullptr;
  TTimer* FlashTimer = nullptr;
  QMenu* PopUpMenu = nullptr;
  QAction* Open1 = nullptr;
  QAction* Enable1 = nullptr;
  QAction* EnableonStartup1 = nullptr;
  QAction* Disable1 = nullptr;
  QAction* RemoveProgramfromStartup1 = nullptr;
  QAction* Terminate1 = nullptr;
  marl::TMarlDatabase AlerterDB;
  marl::TMarlTable tblDiaryAlerter;

  // ---- Operations ----
  void FormCreate();
  void TimerRemindersTimer() { CheckReminders(); }
  void cmdCheckNowClick() { CheckReminders(); }
  // One check: the first due row in ReminderID order, if any, is shown in the reminder window.
  // A failure stops the timer, says so and ends the program.
  void CheckReminders();
  // The check timer runs exactly when `suspend` is false; starting it restarts its interval.
  void SuspendReminderTimer(bool suspend);
  // Opens the reminder table in the program folder's Data/Marl/; false when that fails.
  bool OpenReminderTable();
  // Deletes the rows dated before today; errors are ignored and the timer runs again afterwards.
  void PurgePastReminders();
  void Open1Click();
  void cmdOKClick();
  void cmdShutDownClick();
  void Terminate1Click() { cmdShutDownClick(); }
  void Disable1Click();
  void Enable1Click();
  void EnableonStartup1Click() { AddToStartup(); }
  // Writes the user's autostart entry; failures are silent.
  void AddToStartup();
  void RemoveProgramfromStartup1Click();
  void Label1DblClick() { RemoveFromStartup(); }
  // Removes the user's autostart entry; failures are silent.
  void RemoveFromStartup();
  void FlashTimerTimer();
  // The tray icon's double-click: shows the window, unless it shows already.
  void TrayIconDblClick();

  // ---- State ----
  // True once the program has been told to end (a failed start or check, Yes to the shut-down
  // question, a failed renewal of the tray icon, the window closed).
  bool ProgramEnded() const { return program_ended_; }
  // The tray icon's tip ("Diary Alerter Enabled" or "Diary Alerter Disabled") and whether it is
  // the enabled image.
  std::string TrayTip() const;
  bool TrayShowsEnabled() const { return tray_enabled_image_; }
  bool FlashFlag() const { return flash_; }
  // The file the last reminder window asked the player to play, and whether it played.
  const std::string& LastSoundFile() const { return last_sound_file_; }
  bool LastSoundPlayed() const { return last_sound_played_; }

 protected:
  void DoClose(TCloseAction& action) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupControls();
  void SetupMenu();
  // Sets the tray icon's image and tip and adds it (or sends the tip where there is no tray).
  void AddTrayIcon(bool enabled);
  void DeleteTrayIcon();
  // Disable and Enable renew the icon; a failure there ends the program.
  void RenewTrayIcon(bool enabled);
  // Stops the timers and closes the window, which as the main window ends the program.
  void EndProgram();

  std::unique_ptr<TTrayIcon> tray_;
  TrayNotifier notifier_;
  bool tray_enabled_image_ = true;
  bool flash_ = false;
  bool placed_ = false;
  bool program_ended_ = false;
  std::string last_sound_file_;
  bool last_sound_played_ = false;
};

}  // namespace dorvik
