// The diary window: construction, loading, the views, the commands and the switch between the
// own diary and another user's. Creating, editing and deleting events are in
// frm_main_diary_events.cpp, the reminder table in frm_main_diary_alerter.cpp.
#include "client/diary/calendar/frm_main_diary.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/diary_seams.h"
#include "client/diary/calendar/frm_diary_preferences.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "engine/include/marl/database.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr const char* kNotConnected =
    "You can't perform this action while not connected to the main server";

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

// The same subkey the preferences dialog writes to. Each caller opens it anew and reads the values
// at the moment it needs them.
TRegIniFile DiaryKey() { return TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary"); }

// The menu owns the action it creates, so the returned pointer is valid as long as the menu lives.
QAction* AddItem(QMenu* menu, const char* name, const char* text) {
  QAction* action = menu->addAction(QString::fromUtf8(text));
  action->setObjectName(QString::fromUtf8(name));
  return action;
}

}  // namespace

// The data module is dereferenced here and must exist before the window is built. The order of the
// calls matters: SetupMenus connects to the views made by SetupControls, and FormCreate needs
// views, actions and timers all in place.
TfrmMainDiary::TfrmMainDiary(QWidget* owner)
    : TForm(owner), AppointmentList(this), dm_(*dmDbiSoloDorvik()) {
  SetName("frmMainDiary");
  SetCaption(kDorvikDiary);
  AlarmProgramPath = ExecutableFolder() + "Ombrel";
  SetupControls();
  SetupMenus();
  OnShow = [this] { FormShow(); };
  FormCreate();
}

TfrmMainDiary::~TfrmMainDiary() = default;

void TfrmMainDiary::SetupControls() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* top = new QHBoxLayout();
  FECalDisplayPanel1 = NewControl<QLabel>(area, "FECalDisplayPanel1");
  QFont big = FECalDisplayPanel1->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  FECalDisplayPanel1->setFont(big);
  fcImageBtn1 = NewControl<TButton>(area, "fcImageBtn1");
  fcImageBtn1->SetIconName("document-print");
  fcImageBtn1->SetHint("Print the diary");
  fcImageBtn1->OnClick = [this] { PrintShownPeriod(true); };
  top->addWidget(FECalDisplayPanel1, 1);
  top->addWidget(fcImageBtn1);
  column->addLayout(top);

  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  tsDailyView = NewControl<QWidget>(PageControl1, "tsDailyView");
  auto* daily = new QHBoxLayout(tsDailyView);
  // The day, week and month views are all given the one AppointmentList, so LoadDiaryAppointments
  // fills a single list and has no view of its own to feed.
  MainDayView = new TDayView(AppointmentList, tsDailyView);
  MainDayView->setObjectName("MainDayView");
  MainDayView->setContextMenuPolicy(Qt::CustomContextMenu);
  MainWeekView = new TMonthPanel(AppointmentList, tsDailyView);
  MainWeekView->setObjectName("MainWeekView");
  MainWeekView->setContextMenuPolicy(Qt::CustomContextMenu);
  MainWeekView->setMaximumWidth(300);
  daily->addWidget(MainDayView, 3);
  auto* side = new QVBoxLayout();
  side->addWidget(MainWeekView);
  side->addStretch();
  daily->addLayout(side, 1);
  tsWeeklyView = NewControl<QWidget>(PageControl1, "tsWeeklyView");
  auto* weekly = new QVBoxLayout(tsWeeklyView);
  FEWeekView1 = new TWeekView(AppointmentList, tsWeeklyView);
  FEWeekView1->setObjectName("FEWeekView1");
  weekly->addWidget(FEWeekView1);
  tsMonthlyView = NewControl<QWidget>(PageControl1, "tsMonthlyView");
  auto* monthly = new QVBoxLayout(tsMonthlyView);
  FECalendarPanel2 = new TMonthPanel(AppointmentList, tsMonthlyView);
  FECalendarPanel2->setObjectName("FECalendarPanel2");
  FECalendarPanel2->setContextMenuPolicy(Qt::CustomContextMenu);
  monthly->addWidget(FECalendarPanel2);
  PageControl1->addTab(tsDailyView, "Daily View");
  PageControl1->addTab(tsWeeklyView, "Weekly View");
  PageControl1->addTab(tsMonthlyView, "Monthly View");
  column->addWidget(PageControl1, 1);
  // This is the panel SetStatusPanel addresses as number 0, so it has to stay the first one added.
  StatusBar()->AddPanel(200).SetAlignment(taRightJustify);

  // One date for every view: choosing a day anywhere moves the others there.
  auto follow = [this](TMonthPanel* panel) {
    // The inner lambdas copy the panel pointer, since the parameter of follow is gone by the time
    // an event fires. The panel that raised the change is left out below because it already stands
    // on the new date.
    panel->OnDateChange = [this, panel] {
      const TDateTime date = panel->Date();
      MainDayView->SetDate(date);
      FEWeekView1->SetDate(date);
      for (TMonthPanel* other : {MainWeekView, FECalendarPanel2}) {
        if (other != panel) other->SetDate(date);
      }
      FECalDisplayPanel1->setText(QString::fromStdString(FormatDateTime("mmmm d, yyyy", date)));
      MainDayView->ScrollToTime(Now());
    };
    panel->OnDblClick = [this, panel] { ViewDaysEvents(panel->Date(), false); };
  };
  follow(MainWeekView);
  follow(FECalendarPanel2);
  FEWeekView1->OnDblClick = [this] { ViewDaysEvents(FEWeekView1->SelectedDate(), false); };
  MainDayView->OnDblClick = [this] { MainDayViewDblClick(); };

  // Both timers are only prepared here; FormCreate enables them after the first load has gone
  // through.
  TimerToRefreshInvites = new TTimer(this);
  TimerToRefreshInvites->setObjectName("TimerToRefreshInvites");
  TimerToRefreshInvites->SetInterval(kRefreshInterval);
  TimerToRefreshInvites->OnTimer = [this] { TimerToRefreshInvitesTimer(); };
  TimerAlerterChanged = new TTimer(this);
  TimerAlerterChanged->setObjectName("TimerAlerterChanged");
  TimerAlerterChanged->SetInterval(kAlerterChangedInterval);
  TimerAlerterChanged->OnTimer = [this] { TimerAlerterChangedTimer(); };
  tblDiaryAlerter.SetName("tblDiaryAlerter");
  tblDiaryAlerter.SetDatabaseName("TempTables");
  resize(900, 640);
}

void TfrmMainDiary::SetupMenus() {
  QMenuBar* bar = menuBar();
  mnuDiary = bar->addMenu("&Diary");
  mnuGoToToday = AddItem(mnuDiary, "mnuGoToToday", "Go To Today");
  mnuCreateEvent = AddItem(mnuDiary, "mnuCreateEvent", "Create A Diary Event");
  mnuViewSelectedDaysEvents =
      AddItem(mnuDiary, "mnuViewSelectedDaysEvents", "View Selected Days Events");
  mnuViewAllEvents = AddItem(mnuDiary, "mnuViewAllEvents", "View All Diary Events");
  mnuDiary->addSeparator();
  mnuDesignPrintout = AddItem(mnuDiary, "mnuDesignPrintout", "Design Printout");
  mnuPrint = AddItem(mnuDiary, "mnuPrint", "Print");
  mnuDiary->addSeparator();
  mnuExit = AddItem(mnuDiary, "mnuExit", "Exit");
  mnuConnect = bar->addMenu("&Connect");
  mnuGoOnline = AddItem(mnuConnect, "mnuGoOnline", "Go Online");
  mnuGoOffline = AddItem(mnuConnect, "mnuGoOffline", "Go Offline");
  mnuGoOnline->setEnabled(false);
  mnuGoOffline->setEnabled(false);
  mnuActions = bar->addMenu("&Actions");
  mnuDeleteEvent = AddItem(mnuActions, "mnuDeleteEvent", "Delete Selected Event");
  mnuActions->addSeparator();
  mnuOngoingDaily = AddItem(mnuActions, "mnuOngoingDaily", "Create An Ongoing Daily Event");
  mnuOngoingWeekly = AddItem(mnuActions, "mnuOngoingWeekly", "Create An Ongoing Weekly Event");
  mnuAllDayEvent = AddItem(mnuActions, "mnuAllDayEvent", "Create An All Day Event");
  mnuActions->addSeparator();
  mnuRefreshDiary = AddItem(mnuActions, "mnuRefreshDiary", "Refresh Diary");
  mnuDiaryView = bar->addMenu("Diary &View");
  mnuViewOtherDiary = AddItem(mnuDiaryView, "mnuViewOtherDiary", "View Other Users Diary");
  mnuReloadPersonalDiary = AddItem(mnuDiaryView, "mnuReloadPersonalDiary", "Reload Personal Diary");
  mnuMeetings = bar->addMenu("&Meetings");
  mnuMeetings->setObjectName("mnuMeetings");
  mnuViewMeeting = AddItem(mnuMeetings, "mnuViewMeeting", "View Meeting");
  mnuViewInvites = AddItem(mnuMeetings, "mnuViewInvites", "View Invites");
  mnuTools = bar->addMenu("&Tools");
  mnuTools->setObjectName("mnuTools");
  mnuSetPermissions = AddItem(mnuTools, "mnuSetPermissions", "Set Permissions...");
  mnuPreferences = AddItem(mnuTools, "mnuPreferences", "Preferences...");
  mnuHelp = bar->addMenu("&Help");

  popMain = new QMenu(this);
  popMain->setObjectName("popMain");
  actGoToToday = AddItem(popMain, "actGoToToday", "Go To Today");
  actViewMeeting = AddItem(popMain, "actViewMeeting", "View Meeting");
  actCheckInvites = AddItem(popMain, "actCheckInvites", "View Invites");
  actDeleteEvent = AddItem(popMain, "actDeleteEvent", "Delete Selected Event");
  actAllDayEvent = AddItem(popMain, "actAllDayEvent", "Create An All Day Event");
  popCalendar = new QMenu(this);
  popCalendar->setObjectName("popCalendar");
  actCalendarAllDayEvent =
      AddItem(popCalendar, "actCalendarAllDayEvent", "Create An All Day Event");
  // The ongoing-event actions have no pop-up entry; they stand behind the main menu's entries.
  actOngoingDaily = new QAction("Create An Ongoing Daily Event", this);
  actOngoingDaily->setObjectName("actOngoingDaily");
  actOngoingWeekly = new QAction("Create An Ongoing Weekly Event", this);
  actOngoingWeekly->setObjectName("actOngoingWeekly");

  // Passing this as the context object ties each connection to the window: Qt drops it when the
  // window is destroyed, so no handler runs on a dead object.
  auto on = [this](QAction* action, auto handler) {
    connect(action, &QAction::triggered, this, handler);
  };
  on(mnuGoToToday, [this] { GoToToday(); });
  on(actGoToToday, [this] { GoToToday(); });
  // Shares the double-click path, so with an appointment selected this entry opens it for editing
  // instead of creating a new one. Without a current row nothing happens.
  on(mnuCreateEvent, [this] {
    if (MainDayView->currentRow() >= 0) MainDayViewDblClick();
  });
  on(mnuViewSelectedDaysEvents, [this] { ViewDaysEvents(CalendarDate(), false); });
  // The true argument skips the test for events on that date, so the list opens even when today is
  // empty.
  on(mnuViewAllEvents, [this] { ViewDaysEvents(Today(), true); });
  on(mnuDesignPrintout, [this] { DesignPrintoutExecute(); });
  on(mnuPrint, [this] { PrintShownPeriod(false); });
  on(mnuExit, [this] { Close(); });
  on(mnuDeleteEvent, [this] { DeleteDiaryEvent(); });
  on(actDeleteEvent, [this] { DeleteDiaryEvent(); });
  for (QAction* a : {mnuOngoingDaily, actOngoingDaily}) {
    on(a, [this] { CreateOngoingDailyEvents(); });
  }
  for (QAction* a : {mnuOngoingWeekly, actOngoingWeekly}) {
    on(a, [this] { CreateOngoingWeeklyEvents(); });
  }
  for (QAction* a : {mnuAllDayEvent, actAllDayEvent, actCalendarAllDayEvent}) {
    on(a, [this] { actAllDayEventExecute(); });
  }
  // Rebuilds the appointments from the rows cdsDiary already holds. Unlike Reload Personal Diary
  // it does not reopen the dataset.
  on(mnuRefreshDiary, [this] { LoadDiaryAppointments(); });
  on(mnuViewOtherDiary, [this] { ViewAnotherDiary(); });
  on(mnuReloadPersonalDiary, [this] { ReloadOwnDiary(true); });
  on(mnuViewMeeting, [this] { actViewMeetingExecute(); });
  on(actViewMeeting, [this] { actViewMeetingExecute(); });
  on(mnuViewInvites, [this] { actCheckInvitesExecute(); });
  on(actCheckInvites, [this] { actCheckInvitesExecute(); });
  on(mnuSetPermissions, [this] { SetPermissionsExecute(); });
  on(mnuPreferences, [this] { PreferencesExecute(); });
  // The signal is sent only because SetupControls gave these views the CustomContextMenu policy.
  // Its point is relative to the view, while popup wants screen coordinates.
  connect(MainDayView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popMain->popup(MainDayView->mapToGlobal(at)); });
  for (TMonthPanel* panel : {MainWeekView, FECalendarPanel2}) {
    connect(panel, &QWidget::customContextMenuRequested, this,
            [this, panel](const QPoint& at) { popCalendar->popup(panel->mapToGlobal(at)); });
  }
}

// ---- Life cycle -------------------------------------------------------------------------------

void TfrmMainDiary::FormCreate() {
  // Anything but exactly "24" means the 12-hour display. This is the one place here that applies
  // the setting, so a change made in the preferences shows only after the diary is opened again.
  MainDayView->SetHour24(DiaryKey().ReadString("Preferences", "DayViewHourlyDisplay", "12") ==
                         "24");
  // If the tables cannot be opened, the window stays without appointments and with its timers not
  // started. FormShow then tries once more to open cdsDiary.
  try {
    OpenDiaryAlerterTable();
    {
      TCursorGuard hourglass(TCursor::crHourGlass);
      dm_.cdsDiary.Close();
      dm_.cdsDiary.Open();
    }
  } catch (const std::exception& error) {
    Application().ShowException(error);
    return;
  }
  // In personal mode the commands for invitations, permissions and other diaries are switched off.
  // SetOwnDiaryMenus takes the copied flag into account later, so that it does not switch the
  // invites entry on again.
  PersonalMode = dm_.PersonalMode;
  if (PersonalMode) {
    for (QAction* a : {mnuViewInvites, actCheckInvites, mnuSetPermissions, mnuViewOtherDiary,
                       mnuReloadPersonalDiary}) {
      a->setEnabled(false);
    }
  }
  RegisterAlarmProgramAtStartup();
  // LoadDiaryAppointments keeps only the rows of ShownOwner, so the name must be known before the
  // first load. An empty name or the marker text ends the setup without loading or starting the
  // timers.
  ShownOwner = dm_.GetUserName();
  if (ShownOwner.empty() || ShownOwner == "NoUserNameFound") {
    Say("The Diary Module cannot find the UserName needed to run the Diary\rYou need to connect "
        "online which will syncronise the User table, before using the Diary");
    return;
  }
  CreatorFullName = dm_.GetUserFullName();
  Access = "Full";
  LoadDiaryAppointments();
  const std::string screen = DiaryKey().ReadString("Preferences", "StartupScreen", kDayView);
  // An empty or unknown stored text falls through both comparisons and opens the daily view.
  PageControl1->setCurrentWidget(screen == kWeekView    ? tsWeeklyView
                                 : screen == kMonthView ? tsMonthlyView
                                                        : tsDailyView);
  ReadDayViewInterval();
  // Started after the first load, so that no tick reloads a diary that is still being set up.
  TimerToRefreshInvites->SetEnabled(true);
  TimerAlerterChanged->SetEnabled(true);
  created_ = true;
}

// Applies the stored interval and falls back to 15 minutes in two cases: the text is not a whole
// number, or the day view refuses the number. The dialog stores numbers outside its stated limits,
// so the refusal has to be handled here. With "abc" the conversion fails and SetInterval is called
// just once, with 15.
void TfrmMainDiary::ReadDayViewInterval() {
  int minutes = 0;
  if (!TryStrToInt(DiaryKey().ReadString("Preferences", "DayViewIntervals", "15"), minutes) ||
      !MainDayView->SetInterval(minutes)) {
    MainDayView->SetInterval(15);
  }
}

// Gives cdsDiary a second chance when FormCreate could not open it, and closes the window if that
// fails too. The caption names the user only while online.
void TfrmMainDiary::FormShow() {
  if (!dm_.cdsDiary.Active()) {
    try {
      dm_.cdsDiary.Open();
    } catch (const std::exception&) {
      Say("The Diary table cannot be opened\rDorvik Diary");
      Close();
      return;
    }
  }
  GoToToday();
  SetCaption(dm_.IsOnline() ? Format("Looking at the diary of %s", dm_.GetUserFullName())
                            : std::string(kDorvikDiary));
  SetStatusPanel();
}

void TfrmMainDiary::SetStatusPanel() {
  // The panel is right-justified, so the trailing blanks keep the text off its edge.
  StatusBar()->Panel(0).SetText(dm_.IsOnline() ? "Working Online  " : "Working Offline  ");
}

void TfrmMainDiary::DoClose(TCloseAction& action) {
  // Puts the data module's dataset back on the own diary before the window goes, as it is shared
  // and outlives this window. Offline, ReloadOwnDiary only shows its message and leaves the
  // dataset as it is.
  if (OtherDiaryShown) ReloadOwnDiary();
  // The window frees itself on closing, so callers must not keep a pointer to it. The action is
  // set before the base class call, which receives it.
  action = TCloseAction::caFree;
  TForm::DoClose(action);
}

// ---- Appointments -----------------------------------------------------------------------------

TDateTime TfrmMainDiary::StartFromReminderID(const std::string& reminder_id) const {
  // The namespace is needed: inside the class the bare name finds this one-argument member and
  // hides the free function.
  return dorvik::StartFromReminderID(ShownOwner, reminder_id);
}

std::string TfrmMainDiary::KeyOwner() const {
  // While another diary is shown, its owner's name is used; otherwise it is the data module's
  // current user, not ShownOwner.
  return OtherDiaryShown ? ShownOwner : dm_.CurrentUserName;
}

// Finds the first start no other appointment uses by stepping forward one minute at a time. If
// 9:00 and 9:01 are taken, a request for 9:00 yields 9:02. A start that is already free comes back
// unchanged, without the round trip through the minute index. The index in except is handed on to
// the search.
TDateTime TfrmMainDiary::FreeStart(TDateTime start, int except) const {
  std::int64_t minute = MinuteIndex(start);
  TDateTime candidate = start;
  while (AppointmentList.IndexOfStart(candidate, except) >= 0) {
    candidate = MomentOfMinute(++minute);
  }
  return candidate;
}

// Sets each view itself, so the result does not depend on a panel raising its date-change event.
void TfrmMainDiary::GoToToday() {
  const TDateTime today = Today();
  MainDayView->SetDate(today);
  FEWeekView1->SetDate(today);
  MainWeekView->SetDate(today);
  FECalendarPanel2->SetDate(today);
  FECalDisplayPanel1->setText(QString::fromStdString(FormatDateTime("mmmm d, yyyy", today)));
  // Subtracting the date leaves the time as a fraction of a day, 0.75 at 18:00, whereas
  // ScrollToTime is given the full moment.
  MainDayView->SelectTime(Now() - today);
  MainDayView->ScrollToTime(Now());
}

// Rebuilds the shared list from the rows of cdsDiary that belong to ShownOwner and, for the own
// diary, adds missing reminder rows on the way. The caption settings are read afresh on each call,
// so after a change of preferences another load is enough. Callers set ShownOwner and
// OtherDiaryShown first. An exception ends the load without a message, and the list keeps what was
// added up to then.
void TfrmMainDiary::LoadDiaryAppointments() {
  TRegIniFile key = DiaryKey();
  const bool show_contact = key.ReadBool("Preferences", "ShowContact", true);
  const bool show_account = key.ReadBool("Preferences", "ShowAccount", false);
  const bool show_title = key.ReadBool("Preferences", "ShowTitle", true);
  TCursorGuard hourglass(TCursor::crHourGlass);
  bool refused = false;
  TDataSet& diary = dm_.cdsDiary;
  try {
    // Comes before the list is cleared: if the dataset cannot be positioned, the exception leaves
    // the old appointments in place.
    diary.First();
    AppointmentList.BeginUpdate();
    // Pairs BeginUpdate with EndUpdate on every way out of the block, exceptions included.
    struct Bracket {
      TAppointmentList& list;
      ~Bracket() { list.EndUpdate(); }
    } bracket{AppointmentList};
    AppointmentList.Clear();
    // Reminder rows are added only for the own diary; another user's events must not land in this
    // user's reminder table.
    const bool own = !OtherDiaryShown && tblDiaryAlerter.Active();
    // A first load writes a reminder row for every event: one commit for them all, not one each.
    marl::TMarlDatabase* reminders = own ? tblDiaryAlerter.Database() : nullptr;
    // A null pointer means there is nothing to commit here. That covers a transaction someone else
    // has already begun, which is theirs to finish, and one that could not be started; the load
    // goes on in both cases.
    if (reminders != nullptr && reminders->InTransaction()) reminders = nullptr;
    try {
      if (reminders != nullptr) reminders->StartTransaction();
    } catch (const std::exception&) {
      reminders = nullptr;
    }
    // Declared after Bracket and therefore destroyed before it, so the commit runs before
    // EndUpdate. It also runs when the loop throws, which keeps the rows inserted so far. Both
    // catches are needed because an exception leaving a destructor ends the program.
    struct CommitReminders {
      marl::TMarlDatabase* database;
      ~CommitReminders() {
        if (database == nullptr) return;
        try {
          database->Commit();
        } catch (const std::exception&) {
          try {
            database->Rollback();
          } catch (const std::exception&) {
          }
        }
      }
    } commit_reminders{reminders};
    for (; !diary.Eof(); diary.Next()) {
      // Case must not matter: ViewAnotherDiary turns the owner's name into capitals, while the
      // rows may hold it in another spelling.
      if (!SameText(diary.FieldByName("UserName").AsString(), ShownOwner)) continue;
      const std::string identity = diary.FieldByName("ReminderID").AsString();
      const std::string title = diary.FieldByName("Title").AsString();
      // This title marks a deleted event whose row still exists. It gets no appointment, and its
      // reminder row is removed.
      if (title == "Deleted Item") {
        DeleteAlerterRow(identity);
        continue;
      }
      TAppointment appointment;
      // The start is derived from the identity, not from a time field. ReminderIDOf goes the other
      // way, from owner and start to identity, so the two must stay in step.
      appointment.start = StartFromReminderID(identity);
      appointment.duration = diary.FieldByName("Duration").AsInteger();
      appointment.icon = diary.FieldByName("ImageIndex").AsInteger();
      // Puts the slash only between parts. With contact "Ann", account "Acme" and title "Call" the
      // caption is "Ann/Acme/Call"; if the contact is switched off or empty it is "Acme/Call",
      // without a leading slash.
      auto append = [&appointment](const std::string& part) {
        appointment.caption = appointment.caption.empty() ? part : appointment.caption + "/" + part;
      };
      if (show_contact) appointment.caption = diary.FieldByName("ContactName").AsString();
      if (show_account) append(diary.FieldByName("AccountName").AsString());
      if (show_title) append(title);
      // A refused appointment does not stop the loop. The flag collects the refusals so the user
      // gets one message at the end, after the commit and EndUpdate have run.
      if (!AppointmentList.Add(appointment)) refused = true;
      if (own) {
        try {
          // The lookup makes repeated loads harmless: an event whose identity is already in the
          // table gets no second row.
          if (!tblDiaryAlerter.Locate("ReminderID", Variant(identity), 0)) InsertAlerterRow();
        } catch (const std::exception&) {
          // The reminder table is the alarm program's convenience: a row it lacks is not the
          // diary's failure.
        }
      }
    }
  } catch (const std::exception&) {
    return;
  }
  if (refused) {
    Say("An error occured while loading your Diary events.\rSome events may not be displayed.");
  }
}

// ---- Commands -------------------------------------------------------------------------------

void TfrmMainDiary::MainDayViewDblClick() {
  const int selected = MainDayView->SelectedAppointment();
  if (selected >= 0) {
    EditDiaryEvent(selected);
  } else {
    CreateDiaryEvent();
  }
}

void TfrmMainDiary::ViewDaysEvents(TDateTime date, bool all_from_date) {
  // A day without events opens no window. The test is skipped when all events from the date
  // onwards are wanted.
  if (!all_from_date && !AppointmentList.HasEventOn(date)) return;
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmDiaryDaysEvents", this));
  auto* list = dynamic_cast<TDiaryDaysEventsWindow*>(form.get());
  if (list != nullptr) {
    // The whole part of a TDateTime is the day, so 45000.75 becomes 45000 and the time of the
    // click is dropped.
    list->SelectedDate = std::floor(date);
    list->AllFromDate = all_from_date;
    list->DeleteDisabled = Access == "Part";
    list->Diary = this;
  }
  form->ShowModal();
  // The list window is still alive here, as form owns it until the end of the method, so its flag
  // can be read after it has closed.
  if (list != nullptr && list->EventDeleted) LoadDiaryAppointments();
  // The flag lives in the data module and is reset after the reload; otherwise the next call would
  // reload again without a new edit.
  if (dm_.DiaryEditPosted) {
    LoadDiaryAppointments();
    dm_.DiaryEditPosted = false;
  }
}

void TfrmMainDiary::actViewMeetingExecute() {
  const int selected = MainDayView->SelectedAppointment();
  if (selected < 0) {
    Say("No event has been selected");
  } else if (AppointmentList[selected].icon == 1) {
    EditDiaryEvent(selected);
  } else {
    Say("This is not a meeting event");
  }
}

void TfrmMainDiary::actCheckInvitesExecute() {
  if (!dm_.IsOnline()) {
    Say(kNotConnected);
    return;
  }
  // The data module's invitation timer rests while this method and its window use the invitation
  // data. Restart enables it again on each return below, including the early ones for a missing or
  // unsuitable selection.
  dm_.InvitesTimer.SetEnabled(false);
  struct Restart {
    TTimer& timer;
    ~Restart() { timer.SetEnabled(true); }
  } restart{dm_.InvitesTimer};
  const int selected = MainDayView->SelectedAppointment();
  if (selected < 0) {
    Say("No event has been selected");
    return;
  }
  if (AppointmentList[selected].icon != 1) {
    Say("This is not a meeting event");
    return;
  }
  try {
    // The invitations of this meeting: those tied to its identity, not every meeting that
    // happens to start in the same minute.
    const std::string identity = ReminderIDOf(ShownOwner, AppointmentList[selected].start);
    TRelayClientDataSet& invites = dm_.cdsGetDiaryInvites;
    // The dataset is closed before its statement is replaced, and the new text takes effect with
    // the Open that follows.
    invites.Close();
    invites.SetSQL("Select * from DiaryInvitations where UniqueDiaryID = " + QuotedStr(identity) +
                   " AND RecordState <> " + QuotedStr("Deleted Record"));
    invites.Open();
    invites.SortOnFields("TimeOfMeeting");
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmCheckInvites", this));
    form->ShowModal();
  } catch (const std::exception&) {
  }
}

void TfrmMainDiary::SetPermissionsExecute() {
  if (!dm_.IsOnline()) {
    Say(kNotConnected);
    return;
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmDiaryPermissions", this));
  if (auto* permissions = dynamic_cast<TDiaryPermissionsWindow*>(form.get())) {
    // Has to be set before ShowModal, while the window can still use it to choose what it shows.
    permissions->OwnerName = ShownOwner;
  }
  form->ShowModal();
}

void TfrmMainDiary::PreferencesExecute() {
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmDiaryPreferences", this));
  // Anything but OK means nothing was stored. After OK the interval and the captions take effect
  // at once; the start-up view and the hour display are read only in FormCreate.
  if (form->ShowModal() != mrOk) return;
  ReadDayViewInterval();
  LoadDiaryAppointments();
}

// Switches the commands that belong to the own diary. Disabling the menu actions of Tools and
// Meetings closes those whole menus, so their entries need no handling of their own.
void TfrmMainDiary::SetOwnDiaryMenus(bool enabled) {
  for (QAction* a : {mnuDeleteEvent, mnuOngoingDaily, mnuOngoingWeekly, mnuAllDayEvent,
                     mnuRefreshDiary, mnuTools->menuAction(), mnuMeetings->menuAction(),
                     actViewMeeting, actOngoingDaily, actOngoingWeekly}) {
    a->setEnabled(enabled);
  }
  // Without the second condition, coming back to the own diary would enable an entry that
  // FormCreate disabled for personal mode.
  actCheckInvites->setEnabled(enabled && !PersonalMode);
  // Deletion from the pop-up menu stays possible in another user's diary unless access is "Part".
  // Access must therefore be set before this method is called.
  actDeleteEvent->setEnabled(enabled || Access != "Part");
}

// ---- Other users' diaries -------------------------------------------------------------------

bool TfrmMainDiary::SetDiaryOwner(const std::string& owner) {
  // Changes only the dataset: the parameter counts from the next Open, hence the close first.
  // ShownOwner, OtherDiaryShown and the appointment list are left to the caller, which also has to
  // catch a failing Open.
  TRelayClientDataSet& diary = dm_.cdsDiary;
  diary.Close();
  diary.Params().ParamByName("sUserName").SetAsString(owner);
  // Another user's rows are never kept on this machine.
  diary.BriefcaseFileName.clear();
  diary.Open();
  return true;
}

// Lets the user choose another diary and switches the window to it. Before the choice, pending
// edits are sent, the permissions are fetched again and a foreign diary already on show is
// replaced by the own one. If the switch fails, the own diary is loaded again.
void TfrmMainDiary::ViewAnotherDiary() {
  dm_.SuspendTimers();
  // Resumes the timers on every exit, so a return added later needs no call of its own. They are
  // suspended because a tick could reload cdsDiary while the owner is being changed.
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{dm_};
  if (!dm_.IsOnline()) {
    Say(kNotConnected);
    return;
  }
  try {
    // Must come before SetDiaryOwner, which closes the dataset that holds these edits.
    if (dm_.cdsDiary.UpdatesPending()) dm_.cdsDiary.ApplyUpdates();
  } catch (const std::exception&) {
  }
  try {
    dm_.cdsPermissions.Close();
    dm_.cdsPermissions.Open();
  } catch (const std::exception&) {
  }
  // Going back first makes ShownOwner the own name again, which ReturnOwner copies below.
  // Otherwise the way home would lead to the other user's diary.
  if (OtherDiaryShown) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    ReloadOwnDiary();
    SetOwnDiaryMenus(true);
  }
  ReturnOwner = ShownOwner;
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmOtherDiaries", this));
  auto* chooser = dynamic_cast<TOtherDiariesWindow*>(form.get());
  if (chooser != nullptr) chooser->OwnerName = ShownOwner;
  if (form->ShowModal() != mrOk || chooser == nullptr) {
    Access = "Cancelled";
    return;
  }
  Access = chooser->Access;
  const std::string name = chooser->ChosenUserName;
  if (name.empty()) return;
  try {
    const std::string owner = UpperCase(name);
    SetDiaryOwner(owner);
    // Both members are set before the load, which filters by ShownOwner and adds no reminder rows
    // while OtherDiaryShown is true.
    OtherDiaryShown = true;
    ShownOwner = owner;
    LoadDiaryAppointments();
    GoToToday();
    std::string full_name;
    // The full name serves only the caption. If the user table is closed or lacks the name, the
    // diary is still shown and the caption ends without a name.
    if (dm_.cdsUsers.Active() &&
        dm_.cdsUsers.Locate("UserName", Variant(name), loCaseInsensitive)) {
      full_name = dm_.cdsUsers.FieldByName("FullName").AsString();
    }
    SetCaption(Format("Looking at the diary of %s", full_name));
    SetOwnDiaryMenus(false);
    mnuViewOtherDiary->setEnabled(true);
  } catch (const std::exception&) {
    Say("Unable to view the selected diary at this time\rPlease try again later");
    // At this point the dataset may be closed or already hold the other user's rows, so the own
    // diary is opened anew instead of just resetting the members.
    ReloadOwnDiary();
  }
}

// Reopens the own diary from the server and resets owner, access, caption and menus. It needs a
// connection; offline nothing changes. With quiet set, neither the missing connection nor a
// failure is reported, which the timer uses so that no message box appears unasked.
void TfrmMainDiary::ReloadOwnDiary(bool from_menu, bool quiet) {
  if (!dm_.IsOnline()) {
    if (!quiet) Say(kNotConnected);
    return;
  }
  try {
    dm_.cdsDiary.Close();
    // ReturnOwner is still empty if no other diary has been chosen in this window; the data
    // module's current user stands in then.
    if (ReturnOwner.empty()) ReturnOwner = dm_.CurrentUserName;
    SetDiaryOwner(UpperCase(ReturnOwner));
    // Cleared before the load, so that LoadDiaryAppointments treats the rows as the own diary and
    // adds missing reminder rows again.
    OtherDiaryShown = false;
    ShownOwner = ReturnOwner;
    LoadDiaryAppointments();
    GoToToday();
    Access = "Full";
    SetCaption(Format("Looking at the diary of %s", CreatorFullName));
    SetOwnDiaryMenus(true);
    if (from_menu) SetStatusPanel();
  } catch (const std::exception&) {
    if (!quiet) Say("An error occured while attempting to log back on.");
  }
}

void TfrmMainDiary::TimerToRefreshInvitesTimer() {
  if (!dm_.IsOnline()) return;
  // A reload closes cdsDiary: never under an open editor or another modal window.
  const TDataSetState state = dm_.cdsDiary.State();
  if (state == dsEdit || state == dsInsert || TdmDbiSoloDorvik::IsModalFormActive()) return;
  ReloadOwnDiary(false, true);
}

void TfrmMainDiary::TimerAlerterChangedTimer() {
  const TDataSetState state = dm_.cdsDiary.State();
  // The load moves the cursor of cdsDiary, which must not happen under an open edit. The flag
  // stays set, so a later tick picks the change up.
  if (state == dsEdit || state == dsInsert) return;
  // Opened without the Diary subkey: this flag is kept in the section RunningOptions, apart from
  // the diary's preferences.
  TRegIniFile settings;
  if (!settings.ReadBool("RunningOptions", "EventReminderChanged", false)) return;
  // Stopped during the load so that a tick cannot start a second one on the same list.
  TimerAlerterChanged->SetEnabled(false);
  // Cleared before the load, not after it: a change signalled while loading sets the flag again
  // and is handled at the next tick instead of being wiped out.
  settings.WriteBool("RunningOptions", "EventReminderChanged", false);
  LoadDiaryAppointments();
  TimerAlerterChanged->SetEnabled(true);
}

}  // namespace dorvik
