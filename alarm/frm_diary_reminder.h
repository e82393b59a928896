#pragma once
// TfrmDiaryReminder: shows the due reminder the alarm window's table stands on, plays the
// reminder sound, and lets the user close it, postpone it by 1 to 59 minutes or switch it off.
// A reminder check makes one, shows it modally (through the UiDriver) and frees it. It edits the
// current row of the table it is given; switching a reminder off also sets the flag the client's
// diary reads (RunningOptions\EventReminderChanged in the settings store).

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <string>

#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"
#include "platform/ui/sound.h"

class QKeyEvent;

namespace dorvik {

class TfrmDiaryReminder : public TForm {
  Q_OBJECT

 public:
  // The sound under the program folder.
  static constexpr const char* kSoundFile = "Sound/Notify.wav";

  // FormCreate: the data-aware controls are bound to `table` (which outlives the window) and the
  // player is given the sound file.
  explicit TfrmDiaryReminder(marl::TMarlTable& table, QWidget* owner = nullptr);
  ~TfrmDiaryReminder() override;

  QLabel* Label1 = nullptr;
  TDBEdit* txtTime = nullptr;
  QLabel* Label2 = nullptr;
  TDBEdit* txtTitle = nullptr;
  QLabel* Label5 = nullptr;
  TDBMemo* memNotes = nullptr;
  QLabel* Label4 = nullptr;
  QSpinBox* txtPostpone = nullptr;
  TButton* cmdDelete = nullptr;
  QPushButton* Button1 = nullptr;
  TButton* cmdClose = nullptr;
  TDataSource dtaReminders;
  TSound PlaySound;

  // Plays the sound as the window shows; a missing file or sound device stays silent.
  void FormShow();
  // "Postpone": the spin box's whole number of minutes, or the message "You must put in a valid
  // number" (the window stays open).
  void Button1Click();
  // Moves StartTime and BeforeTime of the current row on by `minutes`. A reminder moved past
  // midnight moves to the next day with its BeforeTime; StartTime then stays within that day.
  // Raises what the table raises (a locked or changed row); the row is no longer being edited.
  void PostponeReminder(int minutes);
  // "Reminder Off": Reminder false on the current row, then the diary's flag; the window closes.
  // An error is shown in the standard error box and the flag is not written.
  void cmdDeleteClick();
  // "Close": the row stays as it is.
  void cmdCloseClick();

  // The file the player was given and whether it started playing.
  const std::string& SoundFileName() const { return sound_file_; }
  bool SoundPlaying() const { return sound_playing_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupControls();

  marl::TMarlTable& table_;
  std::string sound_file_;
  bool sound_playing_ = false;
};

}  // namespace dorvik
