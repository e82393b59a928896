/*
 * Gives every test its own copy of a prepared program folder and points the program at it through
 * environment variables and a set clock. SetUp builds that world before a test creates an alerter,
 * and TearDown takes it apart again. The row helpers each open a table, do one job and close it,
 * so a test sees what is stored rather than what the alerter holds in memory. What the program
 * shows comes back through callbacks: the driver's handlers add to shown_titles_, and the tip
 * callback adds to tips_.
 */
#include "alarm/tests/alarm_fixture.h"

#include "engine/include/marl/database.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/index_defs.h"
#include "platform/os/paths.h"

namespace dorvik::alarm_test {

namespace {

// A table component on the reminder table of `folder`, opened through a database of its own
// (the folder's path), as another program of the machine would open it.
class ReminderTable {
 public:
  // Only names the table. Callers open it themselves, because RemoveReminderTable deletes it
  // without opening it.
  explicit ReminderTable(const std::string& marl_folder) {
    table_.SetDatabaseName(marl_folder);
    table_.SetTableName(TfrmDiaryAlerter::kTableName);
  }
  // Closing here also covers the early return in ReadReminder.
  ~ReminderTable() { table_.Close(); }
  marl::TMarlTable& operator*() { return table_; }
  marl::TMarlTable* operator->() { return &table_; }

 private:
  marl::TMarlTable table_;
};

// An empty variable counts as unset; an empty path would put the scratch folders in the working
// directory.
std::filesystem::path ScratchRoot() {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                          : std::filesystem::temp_directory_path();
}

}  // namespace

void AlarmTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test name and process id together keep tests that run at the same time apart, as in
  // "alarm-AlarmTest-EmptyTableStartsNormally-4711".
  std::filesystem::path folder =
      ScratchRoot() / ("alarm-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                       std::to_string(::getpid()));
  // Process ids come round again, and the copy below raises an error when a file is already there.
  std::filesystem::remove_all(folder);
  // Made by dorvik-setup when the tests were built.
  std::filesystem::copy(DORVIK_ALARM_TEST_FOLDER, folder, std::filesystem::copy_options::recursive);
  // The trailing slash matters: the other paths are made by plain appending, as in folder_ +
  // "Data/Marl/".
  folder_ = folder.string() + "/";
  program_folder_env_ = std::make_unique<ScopedEnv>("DORVIK_PROGRAM_FOLDER", folder_);
  settings_env_ = std::make_unique<ScopedEnv>("DORVIK_SETTINGS", SettingsFile());
  config_env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", folder_ + "config");
  // 09:00 lies before the 09:45 at which most test reminders fall due, so a test that wants one
  // shown has to move the clock.
  clock_ = std::make_unique<ScopedClockOverride>(TestDay() + At(9, 0));
  // A row another process holds is given up on at once instead of after the session's retries.
  marl::Sessions().DefaultSession().SetLockWaitTime(1);
  // Used for windows without an answer from OnReminder. It presses no button. The cast to a
  // reference throws when some other form is shown, so an unexpected window cannot pass as a
  // reminder.
  driver_.SetDefaultModalHandler([this](TForm& form) {
    auto& reminder = dynamic_cast<TfrmDiaryReminder&>(form);
    shown_titles_.push_back(reminder.txtTitle->text().toStdString());
  });
  // A fatal failure in SetUp makes GoogleTest skip the test body.
  ASSERT_TRUE(std::filesystem::exists(MarlFolder() + "DiaryAlerter.DAT"));
}

// Lets go of the table engine's components first and deletes the folder last, so nothing set up on
// the folder outlives it. A failed delete is ignored and does not fail the test.
void AlarmTest::TearDown() {
  marl::DoneMarlComponents();
  clock_.reset();
  config_env_.reset();
  settings_env_.reset();
  program_folder_env_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Records the title before running the action, as the default handler does not run for a window
// answered here. Queue the answer before the check that opens the window, because that check
// returns only once the window has closed.
void AlarmTest::OnReminder(std::function<void(TfrmDiaryReminder&)> action) {
  driver_.OnModal([this, action = std::move(action)](TForm& form) {
    auto& reminder = dynamic_cast<TfrmDiaryReminder&>(form);
    shown_titles_.push_back(reminder.txtTitle->text().toStdString());
    action(reminder);
  });
}

// Copies each file whose stem is DiaryAlerter, whatever its extension. copy_file raises an error
// when the target exists, so the table SetUp copied must be removed first.
void AlarmTest::CreateReminderTable() {
  const std::filesystem::path made = std::filesystem::path(DORVIK_ALARM_TEST_FOLDER) / "Data/Marl";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(made)) {
    if (entry.path().stem() != "DiaryAlerter") continue;
    std::filesystem::copy_file(entry.path(), MarlFolder() + entry.path().filename().string());
    ++files;
  }
  // Without this, a prepared folder lacking the table would go unnoticed until a later step
  // failed.
  ASSERT_GT(files, 0);
}

void AlarmTest::RemoveReminderTable() {
  ReminderTable table(MarlFolder());
  table->DeleteTable();
}

void AlarmTest::AddReminder(const ReminderRow& row) {
  ReminderTable table(MarlFolder());
  table->Open();
  table->Insert();
  table->FieldByName("ReminderID").SetAsString(row.id);
  table->FieldByName("StartDate").SetAsDateTime(row.date);
  table->FieldByName("StartTime").SetAsDateTime(row.start);
  table->FieldByName("BeforeTime").SetAsDateTime(row.before);
  table->FieldByName("Reminder").SetAsBoolean(row.reminder);
  table->FieldByName("Title").SetAsString(row.title);
  table->FieldByName("Notes").SetAsString(row.notes);
  table->FieldByName("UserName").SetAsString(row.user);
  table->Post();
}

// Opens the table afresh at each call, so changes made by a reminder window show up in the next
// read.
std::optional<ReminderRow> AlarmTest::ReadReminder(const std::string& id) {
  ReminderTable table(MarlFolder());
  table->Open();
  if (!table->Locate("ReminderID", Variant(id), {})) return std::nullopt;
  ReminderRow row;
  row.id = id;
  row.date = table->FieldByName("StartDate").AsDateTime();
  row.start = table->FieldByName("StartTime").AsDateTime();
  row.before = table->FieldByName("BeforeTime").AsDateTime();
  row.reminder = table->FieldByName("Reminder").AsBoolean();
  row.title = table->FieldByName("Title").AsString();
  row.notes = table->FieldByName("Notes").AsString();
  row.user = table->FieldByName("UserName").AsString();
  return row;
}

// Chooses no index, so the ids come in the table's default order.
std::vector<std::string> AlarmTest::ReminderIds() {
  ReminderTable table(MarlFolder());
  table->Open();
  std::vector<std::string> ids;
  for (table->First(); !table->Eof(); table->Next()) {
    ids.push_back(table->FieldByName("ReminderID").AsString());
  }
  return ids;
}

// The tip callback captures the fixture, so the alerter must be destroyed before it; a local
// variable in the test body is.
std::unique_ptr<TfrmDiaryAlerter> AlarmTest::StartAlerter() {
  return std::make_unique<TfrmDiaryAlerter>(
      nullptr, [this](const std::string& tip) { tips_.push_back(tip); });
}

// The driver logs reminder windows as prompts too. Leaving them out lets a test count messages
// even when reminders were shown. The result is a copy and survives ClearPrompts.
std::vector<ScriptedUiDriver::Prompt> AlarmTest::Messages() const {
  std::vector<ScriptedUiDriver::Prompt> messages;
  for (const ScriptedUiDriver::Prompt& prompt : driver_.Prompts()) {
    if (prompt.kind != ScriptedUiDriver::Kind::Modal) messages.push_back(prompt);
  }
  return messages;
}

}  // namespace dorvik::alarm_test
