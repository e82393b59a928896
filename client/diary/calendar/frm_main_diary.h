// TfrmMainDiary: the diary window. One user's events in a day view, a week view and a month
// panel over one appointment list; events are created, opened and deleted here, other users'
// diaries viewed, a meeting's invitations listed, and the reminder table DiaryAlerter.dat that
// the alarm program Ombrel watches kept in step with the own diary.
//
// One instance, an ordinary window owned by the main window, freed when it closes. It works on
// the data module's cdsDiary (which holds one owner's rows at a time) and its own table
// component tblDiaryAlerter in the local database TempTables. Everything runs on the GUI
// thread; the two timers run by ticks (tests drive them with Tick()). Messages have the caption
// "Dorvik Diary" unless stated. Requires: dmDbiSoloDorvik() exists and outlives the window.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/diary/calendar/appointment_list.h"
#include "client/diary/calendar/calendar_views.h"
#include "client/diary/calendar/diary_alerter.h"
#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/office/reports/report.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TfrmSetDiaryEvent;
struct TOngoingEventValues;

class TfrmMainDiary : public TForm {
  Q_OBJECT

 public:
  static constexpr const char* kAlerterTableName = kDiaryAlerterTable;
  static constexpr int kRefreshInterval = 1800000;
  static constexpr int kAlerterChangedInterval = 5000;

  // Builds the window and runs FormCreate (which may show messages).
  explicit TfrmMainDiary(QWidget* owner = nullptr);
  ~TfrmMainDiary() override;

  // ---- State ----
  std::string ShownOwner;
  std::string ReturnOwner;
  std::string Access;  // "Full", "Part" or "Cancelled"
  bool OtherDiaryShown = false;
  bool PersonalMode = false;
  std::string CreatorFullName;
  bool ReminderChosen = false;
  // The alarm program: Ombrel beside the client's executable unless a test points elsewhere.
  std::string AlarmProgramPath;

  // ---- Components ----
  QLabel* FECalDisplayPanel1 = nullptr;
  TButton* fcImageBtn1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* tsDailyView = nullptr;
  QWidget* tsWeeklyView = nullptr;
  QWidget* tsMonthlyView = nullptr;
  TAppointmentList AppointmentList;
  TDayView* MainDayView = nullptr;
  TMonthPanel* MainWeekView = nullptr;
  TWeekView* FEWeekView1 = nullptr;
  TMonthPanel* FECalendarPanel2 = nullptr;
  QMenu* popMain = nullptr;
  QMenu* popCalendar = nullptr;
  marl::TMarlTable tblDiaryAlerter;
  TTimer* TimerToRefreshInvites = nullptr;
  TTimer* TimerAlerterChanged = nullptr;
  TDataSource dsDiary;
  std::unique_ptr<TReport> ppReport1;

  // Menus (main menu entries are their own items; the pop-up menus use the act* actions).
  QMenu *mnuDiary = nullptr, *mnuConnect = nullptr, *mnuActions = nullptr, *mnuDiaryView = nullptr,
        *mnuMeetings = nullptr, *mnuTools = nullptr, *mnuHelp = nullptr;
  QAction *mnuGoToToday = nullptr, *mnuCreateEvent = nullptr, *mnuViewSelectedDaysEvents = nullptr,
          *mnuViewAllEvents = nullptr, *mnuDesignPrintout = nullptr, *mnuPrint = nullptr,
          *mnuExit = nullptr, *mnuGoOnline = nullptr, *mnuGoOffline = nullptr,
          *mnuDeleteEvent = nullptr, *mnuOngoingDaily = nullptr, *mnuOngoingWeekly = nullptr,
          *mnuAllDayEvent = nullptr, *mnuRefreshDiary = nullptr, *mnuViewOtherDiary = nullptr,
          *mnuReloadPersonalDiary = nullptr, *mnuViewMeeting = nullptr, *mnuViewInvites = nullptr,
          *mnuSetPermissions = nullptr, *mnuPreferences = nullptr;
  QAction *actGoToToday = nullptr, *actViewMeeting = nullptr, *actCheckInvites = nullptr,
          *actDeleteEvent = nullptr, *actAllDayEvent = nullptr, *actCalendarAllDayEvent = nullptr,
          *actOngoingDaily = nullptr, *actOngoingWeekly = nullptr;

  // ---- Life cycle ----
  void FormCreate();
  // Opens cdsDiary when closed (closing the window when that fails), Go To Today, caption and
  // status panel.
  void FormShow();

  // ---- Appointments ----
  void LoadDiaryAppointments();
  // The start an identity of the shown owner carries (see StartFromReminderID in
  // diary_identity.h).
  TDateTime StartFromReminderID(const std::string& reminder_id) const;
  // The calendar's date (the day view's day).
  TDateTime CalendarDate() const { return MainDayView->Date(); }
  void GoToToday();
  // `start` moved on by whole minutes until no appointment but `except` starts in its minute.
  TDateTime FreeStart(TDateTime start, int except = -1) const;
  // The owner's name in the identities written now: the shown owner while another diary is
  // shown, else the data module's current user name.
  std::string KeyOwner() const;

  // ---- Reminder table ----
  void OpenDiaryAlerterTable();
  void UpdateAlerterRow(const std::string& identity);
  // Insert, copy the ten fields of the current cdsDiary row, post; errors ignored.
  void InsertAlerterRow();
  void DeleteAlerterRow(const std::string& identity);
  void RegisterAlarmProgramAtStartup();
  // Starts AlarmProgramPath (no shell, no arguments) unless a process runs from that path;
  // failures are silent.
  void StartAlarmProgram();

  // ---- Events ----
  void CreateDiaryEvent();
  void EditDiaryEvent(int appointment);
  // Opens cdsDiary's current row in the event editor ("Part" access: OK disabled; a meeting
  // outside personal mode locked as the diary's own edit locks it). OK moves the start to a free
  // minute (the row's own `appointment` not counting; -1 when it has none), re-keys the row and
  // its alarm row and posts it; with `reload_after` the appointments are reloaded when the data
  // module reports the edit posted. Answers whether the row was posted.
  bool EditDiaryRow(int appointment, bool reload_after);
  void DeleteDiaryEvent();
  // Deletes cdsDiary's current row (soft) and its alarm row; a meeting outside personal mode is
  // first withdrawn from its attendees, and refused offline. Answers whether it went.
  bool DeleteDiaryRow();
  // The organiser's withdrawal of the meeting with that identity at that date and time. True
  // when the event may go: the invitations were withdrawn, there were none, or the user is an
  // attendee. A failure has been shown.
  bool CancelMeetingForAttendees(const std::string& identity, TDateTime time, TDateTime date);
  // Offline: the refusal shown, false. Online: CancelMeetingForAttendees.
  bool WithdrawMeeting(const std::string& identity, TDateTime date, TDateTime time);

  // ---- Commands ----
  void MainDayViewDblClick();
  void actCheckInvitesExecute();
  void actViewMeetingExecute();
  void SetPermissionsExecute();
  void PreferencesExecute();
  // The day's events list for the date (when the list holds an event that day) or, with
  // `all_from_date`, every event from it on.
  void ViewDaysEvents(TDateTime date, bool all_from_date);
  void ViewAnotherDiary();
  // `from_menu` also sets the status panel; `quiet` drops the messages (the timer's reload).
  void ReloadOwnDiary(bool from_menu = false, bool quiet = false);
  void TimerToRefreshInvitesTimer();
  void TimerAlerterChangedTimer();
  // The ongoing series: the dialog, the question, then one row per day taken (each start
  // moved to a free minute) with its alarm row. Runs nothing when the dialog or the question is
  // not answered with Create Event / Yes.
  void CreateOngoingDailyEvents();
  void CreateOngoingWeeklyEvents();
  // An event of the calendar's day at 08:30 (moved to a free minute) for 540 minutes through the
  // editor; refused with "Part" access and on a past day.
  void actAllDayEventExecute();

  // ---- Printout ----
  // The call sheets of the period ("DaysEvents", "WeeksEvents" or "MonthsEvents") around the
  // calendar's date (the month: that of MainWeekView's date) in the screen preview. cdsDiary's
  // filter is switched off afterwards, also when the report fails (which raises).
  void PrintDiaryPeriod(const std::string& period);
  // The period of the tab shown; `sorted` (the print button) first sorts cdsDiary by StartDate,
  // StartTime. A failure is shown.
  void PrintShownPeriod(bool sorted);
  // Loads DiaryTemplate.rtm into the report when the file exists, then opens the designer.
  void DesignPrintoutExecute();
  void LoadDiaryTemplate();
  // Points cdsAccounts and cdsContacts at the account and contact of the event being printed
  // (at none when it has no account).
  void ppDiaryRecordPositionChange();
  // The printout's filter condition for the period, dates quoted in the short date format.
  static std::string PeriodCondition(const std::string& period, TDateTime date,
                                     TDateTime month_date);
  // The printout's report, built on first use.
  TReport& DiaryReport();

  // Enables or disables the entries that only the own diary offers.
  void SetOwnDiaryMenus(bool enabled);

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  void SetupMenus();
  void SetStatusPanel();
  void ReadDayViewInterval();
  // The editor for `cdsDiary`'s current row, prepared as both create and edit need it.
  std::unique_ptr<TfrmSetDiaryEvent> MakeEditor(bool new_event);
  bool AlerterWritable() const;
  void CreateOngoingEvents(bool weekly);
  // Writes the series' rows for `days`; the first failure stops it with its message, the rows
  // written stay. Answers how many were written.
  int WriteOngoingEvents(const TOngoingEventValues& values, const std::vector<TDateTime>& days);
  // Inserts a cdsDiary row for a new event: the DiaryImports values, Reminder from the
  // preferences, the start, the creator; ImageIndex 1 when `meeting`, else left unset.
  void InsertNewEventRow(TDateTime date, TDateTime time, bool meeting);
  // TfrmNewMeeting for the row in insert state; true when it was closed with OK.
  bool InviteToNewMeeting(const std::string& identity);
  // The end of a new event's creation after the editor's OK: the invitations of a meeting when
  // wanted (their dialog cancelled: the row and its alarm row go), the appointment added, the
  // row posted. True when it was posted.
  bool FinishNewEvent(const std::string& identity, TDateTime start, bool alarm_row,
                      bool invitation_wanted);
  bool SetDiaryOwner(const std::string& owner);
  TdmDbiSoloDorvik& dm_;
  bool created_ = false;
};

}  // namespace dorvik
