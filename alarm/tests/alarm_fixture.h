// The alarm program's test fixture: a program folder made by dorvik-setup (with the reminder table
// and the sound), the settings file and the autostart folder in a scratch folder, a set clock,
// the scripted UiDriver, and helpers that write and read reminder rows through a table of their
// own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm/frm_diary_alerter.h"
#include "alarm/frm_diary_reminder.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/testing/scoped_env.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::alarm_test {

using test_support::ScopedEnv;

struct ReminderRow {
  std::string id;
  TDateTime date = 0;    // StartDate
  TDateTime start = 0;   // StartTime (time of day)
  TDateTime before = 0;  // BeforeTime (time of day)
  bool reminder = true;
  std::string title;
  std::string notes;
  std::string user = "ALICE";
};

// 7 March 2004, the day the tests run on unless they say otherwise.
inline TDateTime TestDay() { return EncodeDate(2004, 3, 7); }
inline TDateTime At(int hour, int minute, int second = 0, int msec = 0) {
  return EncodeTime(hour, minute, second, msec);
}

class AlarmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program folder with its trailing '/'.
  const std::string& Folder() const { return folder_; }
  std::string MarlFolder() const { return folder_ + "Data/Marl/"; }
  std::string SettingsFile() const { return folder_ + "settings/DorvikTessel.ini"; }
  std::string AutostartEntry() const { return folder_ + "config/autostart/Ombrel.desktop"; }

  // A new, empty reminder table as dorvik-setup made it.
  void CreateReminderTable();
  void RemoveReminderTable();
  void AddReminder(const ReminderRow& row);
  // The row with that ReminderID as the table holds it now, or nullopt.
  std::optional<ReminderRow> ReadReminder(const std::string& id);
  std::vector<std::string> ReminderIds();

  // The alarm window, started on the program folder; the tips it would show are kept in Tips().
  std::unique_ptr<TfrmDiaryAlerter> StartAlerter();
  const std::vector<std::string>& Tips() const { return tips_; }

  // Sets the clock to `time` on the test day (or on `day`).
  void SetTime(TDateTime time, TDateTime day = TestDay()) { clock_->Set(day + time); }

  // Answers the next reminder window with `action` (which clicks its buttons); a window without
  // an answer is closed with its close box. Every window's shown title is kept in ShownTitles().
  void OnReminder(std::function<void(TfrmDiaryReminder&)> action);
  const std::vector<std::string>& ShownTitles() const { return shown_titles_; }
  // The message-box and plain-message prompts, in order.
  std::vector<ScriptedUiDriver::Prompt> Messages() const;

  ScriptedUiDriver driver_;

 private:
  std::string folder_;
  std::unique_ptr<ScopedEnv> program_folder_env_;
  std::unique_ptr<ScopedEnv> settings_env_;
  std::unique_ptr<ScopedEnv> config_env_;
  std::unique_ptr<ScopedClockOverride> clock_;
  std::vector<std::string> tips_;
  std::vector<std::string> shown_titles_;
};

}  // namespace dorvik::alarm_test
