/*
 * Presents the user's open invitations one at a time beside his own events of that day, and
 * records his answer. A move to another invitation arrives through the data source's change event,
 * which refreshes the duration, the day's events and the organiser's details. Accepting copies the
 * meeting into the diary, marks the invitation and adds a reminder row; declining marks it and
 * posts a notice for the organiser. Both then query the invitations again and close the window
 * when none is left. The diary and invitation datasets belong to the data module, so the day
 * filter set here has to be removed on closing.
 */
#include "client/diary/meetings/frm_receive_invite.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "client/diary/calendar/diary_alerter.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/todo_controls.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// For values the window works out or looks up itself, unlike the edits bound to a field; the text
// can still be selected and copied with the mouse.
QLabel* Shown(QWidget* area, QFormLayout* form, const char* label, const char* name) {
  auto* value = NewControl<QLabel>(area, name);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(new QLabel(label, area), value);
  return value;
}

}  // namespace

// The controls must exist before the change handler is attached and before InvitationChanged runs,
// because both write into the labels.
TfrmReceiveInvite::TfrmReceiveInvite(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmReceiveInvite");
  SetCaption("Meeting Invitation");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // A timer raises it: on top, but the keys stay where the user is typing.
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetInterruption(true);
  dsDiaryInvitations.SetDataSet(&dm_.cdsDiaryInvitations);
  dsDiary.SetDataSet(&dm_.cdsDiary);
  cdsOrganiserEvent.SetName("cdsOrganiserEvent");
  cdsOrganiserEvent.EditMode = emReadOnly;
  SetupControls();
  // A null field means that the record as a whole may have changed. Changes of a single field,
  // such as the declining reason, are passed over, so they cause no new look-ups.
  dsDiaryInvitations.OnDataChange = [this](TDataSource&, TField* field) {
    if (field == nullptr) InvitationChanged();
  };
  // InvitationChanged skips an invitation it has already shown, so the day filter is put on the
  // shared diary again here, in case it changed before the window appeared.
  OnShow = [this] { ShowDayEvents(); };
  try {
    OpenDiaryAlerter(tblDiaryAlerter);
  } catch (const std::exception&) {
    // Without the reminder table an accepted meeting simply gets no reminder row.
  }
  // The dataset may have been open before the handler was attached, in which case no event reports
  // its current row.
  InvitationChanged();
}

// The handler captures this window, and the data source may still report changes while the members
// are being destroyed; detaching it first keeps such a report from reaching them.
TfrmReceiveInvite::~TfrmReceiveInvite() { dsDiaryInvitations.OnDataChange = nullptr; }

void TfrmReceiveInvite::SetupControls() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* top = new QHBoxLayout;
  auto* invitation = new QFormLayout;
  TDataSource* s = &dsDiaryInvitations;
  txtDateOfMeeting =
      AddShownEdit(area, invitation, "Meeting Date", "txtDateOfMeeting", s, "DateOfMeeting", false);
  txtTimeOfMeeting = AddShownEdit(area, invitation, "Time Of Meeting", "txtTimeOfMeeting", s,
                                  "TimeOfMeeting", false);
  txtLocation =
      AddShownEdit(area, invitation, "Meeting Location", "txtLocation", s, "Location", false);
  txtTitle = AddShownEdit(area, invitation, "Meeting Title ", "txtTitle", s, "Title", false);
  lblDuration = Shown(area, invitation, "Estimated Meeting Duration", "lblDuration");
  memNotes = NewBoundMemo(area, "memNotes", s, "Notes");
  invitation->addRow(new QLabel("Notes", area), memNotes);
  top->addLayout(invitation, 1);
  auto* organiser = new QFormLayout;
  lblSentBy = Shown(area, organiser, "Sent By", "lblSentBy");
  lblAccountName = Shown(area, organiser, "Account Name", "lblAccountName");
  lblContactName = Shown(area, organiser, "Contact Name", "lblContactName");
  navInvites = NewControl<TDBNavigator>(area, "navInvites");
  navInvites->SetDataSource(s);
  // Moving is all the navigator offers: rows are neither inserted nor deleted from here.
  navInvites->SetVisibleButtons({nbPrior, nbNext});
  organiser->addRow(new QLabel("Navigate Invites", area), navInvites);
  top->addLayout(organiser, 1);
  column->addLayout(top);
  auto* reason = new QLabel("Reason For Declining Meeting", area);
  // The reason goes straight into the current invitation, so the dataset can already be in edit
  // state when a button is pressed; the answers and DoClose check for that.
  memDecliningNotes = NewBoundMemo(area, "memDecliningNotes", s, "DecliningNotes", true);
  reason->setBuddy(memDecliningNotes);
  column->addWidget(reason);
  column->addWidget(memDecliningNotes);

  column->addWidget(new QLabel("Scheduled Events On Same Date As Invite", area));
  grdDayEvents = NewControl<TDBGrid>(area, "grdDayEvents");
  grdDayEvents->SetDataSource(&dsDiary);
  grdDayEvents->SetReadOnly(true);
  grdDayEvents->Columns().Add("StartTime", "", 64);
  grdDayEvents->Columns().Add("Duration", "", 49);
  grdDayEvents->Columns().Add("Title", "", 220);
  column->addWidget(grdDayEvents, 1);
  column->addWidget(new QLabel("Notes For Above Selected Diary Event", area));
  memEventNotes = NewBoundMemo(area, "memEventNotes", &dsDiary, "Notes");
  column->addWidget(memEventNotes);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdAccept = NewControl<TButton>(area, "cmdAccept", "Accept");
  cmdAccept->SetIconName("dialog-ok");
  cmdAccept->OnClick = [this] { AcceptInvitation(); };
  cmdDecline = NewControl<TButton>(area, "cmdDecline", "Decline");
  cmdDecline->SetIconName("dialog-cancel");
  cmdDecline->OnClick = [this] { DeclineInvitation(); };
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetIconName("window-close");
  cmdClose->OnClick = [this] { Close(); };
  buttons->addWidget(cmdAccept);
  buttons->addWidget(cmdDecline);
  buttons->addWidget(cmdClose);
  column->addLayout(buttons);
  resize(620, 640);
}

// Change events can repeat for one row, so the InviteID decides whether the slower refresh is due:
// "A" after "A" stops at the duration, "B" after "A" reloads everything. An empty or closed
// dataset gives an empty id, which clears the organiser's details of the invitation shown before.
void TfrmReceiveInvite::InvitationChanged() {
  ShowDuration();
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  std::string id;
  try {
    if (invitations.Active() && !invitations.IsEmpty()) {
      id = invitations.FieldByName("InviteID").AsString();
    }
  } catch (const std::exception&) {
  }
  if (id == shown_invite_) return;
  // Remembered before the refresh, so a look-up that fails is not repeated until another
  // invitation becomes current.
  shown_invite_ = id;
  ShowDayEvents();
  ShowOrganiserDetails();
}

void TfrmReceiveInvite::ShowDuration() {
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  try {
    if (!invitations.Active() || invitations.IsEmpty()) return;
    const TField& duration = invitations.FieldByName("Duration");
    if (!duration.IsNull()) {
      lblDuration->setText(QString::fromStdString(MinutesToText(duration.AsInteger())));
    }
  } catch (const std::exception&) {
  }
}

// Clears the labels first, so that when the event is gone or the query fails no earlier
// organiser's names stand beside this invitation.
void TfrmReceiveInvite::ShowOrganiserDetails() {
  lblSentBy->clear();
  lblAccountName->clear();
  lblContactName->clear();
  try {
    TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
    if (!invitations.Active() || invitations.IsEmpty()) return;
    cdsOrganiserEvent.Close();
    cdsOrganiserEvent.SetSocket(invitations.Socket());
    // QuotedStr doubles a quote inside the value, so O'Neil becomes 'O''Neil' and does not end the
    // literal early. Events marked "Deleted Record" are still in the table and have to be excluded
    // by name.
    cdsOrganiserEvent.SetSQL(
        "Select AccountName,ContactName,CreatedBy from Diary Where ReminderID = " +
        QuotedStr(invitations.FieldByName("UniqueDiaryID").AsString()) + " AND RecordState <> " +
        QuotedStr("Deleted Record"));
    cdsOrganiserEvent.Open();
    if (cdsOrganiserEvent.IsEmpty()) return;
    cdsOrganiserEvent.First();
    lblSentBy->setText(
        QString::fromStdString(cdsOrganiserEvent.FieldByName("CreatedBy").AsString()));
    lblAccountName->setText(
        QString::fromStdString(cdsOrganiserEvent.FieldByName("AccountName").AsString()));
    lblContactName->setText(
        QString::fromStdString(cdsOrganiserEvent.FieldByName("ContactName").AsString()));
  } catch (const std::exception&) {
    // An exception may come after the first label was set; clearing again avoids a half-filled
    // block.
    lblSentBy->clear();
    lblAccountName->clear();
    lblContactName->clear();
  }
}

// Narrows the shared diary to the meeting's day, opening it when needed. The filter stays on
// afterwards, and AcceptInvitation works on the diary in this state until DoClose takes it off.
void TfrmReceiveInvite::ShowDayEvents() {
  try {
    TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
    if (!invitations.Active() || invitations.IsEmpty()) return;
    const TDateTime day = invitations.FieldByName("DateOfMeeting").AsDateTime();
    TRelayClientDataSet& diary = dm_.cdsDiary;
    if (!diary.Active()) diary.Open();
    diary.SetFilter("StartDate = " + QuotedStr(marl::DateToSqlStr(day)));
    diary.SetFiltered(true);
  } catch (const std::exception&) {
  }
}

// The diary row is posted before the invitation is marked: when the diary refuses the row, the
// invitation stays unanswered and can be accepted again.
void TfrmReceiveInvite::AcceptInvitation() {
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  TRelayClientDataSet& diary = dm_.cdsDiary;
  if (!invitations.Active() || invitations.IsEmpty()) return;
  try {
    const std::string organiser_event = invitations.FieldByName("UniqueDiaryID").AsString();
    // The account and contact come from the organiser's event while it is still there, and only
    // when it is the one event of that identity.
    std::string account_no, account_name, contact_no, contact_name;
    // A try of its own, because the account and contact are extras: when the look-up fails the
    // four strings stay empty and the meeting is accepted without them.
    try {
      cdsOrganiserEvent.Close();
      cdsOrganiserEvent.SetSocket(invitations.Socket());
      cdsOrganiserEvent.SetSQL(
          "Select * from Diary Where ReminderID = " + QuotedStr(organiser_event) +
          " AND RecordState <> " + QuotedStr("Deleted Record"));
      cdsOrganiserEvent.Open();
      if (cdsOrganiserEvent.RecordCount() == 1) {
        cdsOrganiserEvent.First();
        account_no = cdsOrganiserEvent.FieldByName("AccountNo").AsString();
        account_name = cdsOrganiserEvent.FieldByName("AccountName").AsString();
        contact_no = cdsOrganiserEvent.FieldByName("ContactNo").AsString();
        contact_name = cdsOrganiserEvent.FieldByName("ContactName").AsString();
      }
    } catch (const std::exception&) {
    }

    const TDateTime day = DateOf(invitations.FieldByName("DateOfMeeting").AsDateTime());
    const TDateTime time = TimeOf(invitations.FieldByName("TimeOfMeeting").AsDateTime());
    // Also makes sure the diary is open before the search below.
    ShowDayEvents();
    // The user's own event at that minute keeps its identity: the meeting takes the next free
    // minute, while its start stays as sent.
    TDateTime start = day + time;
    std::string identity = ReminderIDOf(dm_.CurrentUserName, start);
    // Identities are built from the user name and the start minute. With own events at 14:30 and
    // 14:31, a meeting at 14:30 gets the identity of 14:32, while StartTime is still written as
    // 14:30 because it comes from time, not start.
    while (diary.Locate("ReminderID", Variant(identity), 0)) {
      start = MomentOfMinute(MinuteIndex(start) + 1);
      identity = ReminderIDOf(dm_.CurrentUserName, start);
    }
    TRegIniFile preferences(std::string(kDorvikTesselKey) + "\\Diary");
    // The user's own settings apply, not the organiser's; where none is stored, the reminder is
    // on, with 5 minutes.
    const int reminder_minutes = preferences.ReadInteger("Preferences", "ReminderMinutes", 5);
    const bool reminder = preferences.ReadBool("Preferences", "ShowReminders", true);
    const TDateTime before = ReminderTimeBefore(time, reminder_minutes);

    diary.Insert();
    diary.FieldByName("ReminderID").SetAsString(identity);
    diary.FieldByName("AccountName").SetAsString(account_name);
    diary.FieldByName("AccountNo").SetAsString(account_no);
    diary.FieldByName("ContactNo").SetAsString(contact_no);
    diary.FieldByName("ContactName").SetAsString(contact_name);
    diary.FieldByName("StartDate").SetAsDateTime(day);
    diary.FieldByName("Duration").SetAsInteger(invitations.FieldByName("Duration").AsInteger());
    diary.FieldByName("ImageIndex").SetAsInteger(1);
    // The invitation holds the inviter's user name, while CreatedBy takes the full name.
    diary.FieldByName("CreatedBy")
        .SetAsString(dm_.FullNameOfUserName(invitations.FieldByName("InvitersName").AsString()));
    diary.FieldByName("Notes").SetAsString(invitations.FieldByName("Notes").AsString());
    diary.FieldByName("Title").SetAsString(invitations.FieldByName("Title").AsString());
    diary.FieldByName("Location").SetAsString(invitations.FieldByName("Location").AsString());
    diary.FieldByName("StartTime").SetAsDateTime(time);
    diary.FieldByName("ReminderMinutes").SetAsInteger(reminder_minutes);
    diary.FieldByName("Reminder").SetAsBoolean(reminder);
    diary.FieldByName("BeforeTime").SetAsDateTime(before);
    diary.Post();

    // A typed reason has already put the row in edit state; a row just being looked at must be put
    // there before its fields can be set.
    if (invitations.State() == dsBrowse) invitations.Edit();
    invitations.FieldByName("InviteReceived").SetAsBoolean(true);
    invitations.FieldByName("Accepted").SetAsBoolean(true);
    invitations.Post();

    // AddAlerterRow works from the diary dataset, so the new event is made current again by its
    // identity first. When the reminder table did not open, this step is left out.
    if (tblDiaryAlerter.Active() && diary.Locate("ReminderID", Variant(identity), 0)) {
      AddAlerterRow(tblDiaryAlerter, diary);
    }
  } catch (const std::exception& error) {
    try {
      // Gives up whatever row is still unposted, so the shared datasets are not left in insert or
      // edit state for the windows that use them next.
      if (diary.State() == dsInsert) diary.Cancel();
      if (invitations.State() == dsEdit) invitations.Cancel();
    } catch (const std::exception&) {
    }
    MessageBox("Could not add this appointment to your diary", kDorvik, TMsgIcon::Information);
    Application().HandleException(error);
    // Returns without moving on, so the window stays open after a failure instead of going to the
    // next invitation.
    return;
  }
  NextInvitation();
}

// Records the answer in the invitation first, then tries to leave the organiser a notice. The
// posting of the answer is outside the try: if it fails, the exception leaves this method and no
// notice is written.
void TfrmReceiveInvite::DeclineInvitation() {
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  if (!invitations.Active() || invitations.IsEmpty()) return;
  // Must come before UpdateRecord, which writes the memo's text into a field of this row.
  if (invitations.State() == dsBrowse) invitations.Edit();
  // The reason as typed, also when the memo still has the focus.
  memDecliningNotes->UpdateRecord();
  invitations.FieldByName("InviteReceived").SetAsBoolean(true);
  invitations.FieldByName("Accepted").SetAsBoolean(false);
  invitations.Post();

  TRelayClientDataSet& declines = dm_.cdsDeclineMeeting;
  try {
    if (!declines.Active()) {
      // The parameter has to be set before the query opens. The rows it brings are not read here;
      // the dataset is opened to take the insert below.
      declines.Params().ParamByName("sUserName").SetAsString(dm_.CurrentUserName);
      declines.Open();
    }
    declines.Insert();
    declines.FieldByName("DeclineMeetingID").SetAsString(dm_.Rules().NewRecordKey());
    declines.FieldByName("UniqueDiaryID")
        .SetAsString(invitations.FieldByName("UniqueDiaryID").AsString());
    // InvitersName stays a user name, but UserName below gets the decliner's full name, which is
    // what the organiser's notice shows.
    declines.FieldByName("InvitersName")
        .SetAsString(invitations.FieldByName("InvitersName").AsString());
    declines.FieldByName("Declined").SetAsBoolean(true);
    declines.FieldByName("UserName")
        .SetAsString(dm_.FullNameOfUserName(invitations.FieldByName("UserName").AsString()));
    declines.Post();
  } catch (const std::exception&) {
    // The refusal stands in the invitation; the organiser's notice is a courtesy.
    try {
      if (declines.State() == dsInsert) declines.Cancel();
    } catch (const std::exception&) {
    }
  }
  NextInvitation();
}

// Runs the query again instead of stepping to the next row, so the list reflects the answer just
// posted and whatever has arrived since. If the query fails, the dataset is left inactive and the
// window closes as if there were nothing more to answer.
void TfrmReceiveInvite::NextInvitation() {
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  try {
    invitations.Close();
    invitations.Params().ParamByName("sUserName").SetAsString(dm_.CurrentUserName);
    // Taken anew each time, so a window left open past midnight asks with the new day.
    invitations.Params().ParamByName("sDate").SetAsDate(Today());
    invitations.Open();
  } catch (const std::exception&) {
  }
  if (invitations.Active() && !invitations.IsEmpty()) {
    // Opening may already have raised the change event; the comparison of ids then makes this call
    // cheap.
    InvitationChanged();
    return;
  }
  // Keep this the last step: DoClose asks for the window to be freed, so nothing after it should
  // rely on the members.
  Close();
}

void TfrmReceiveInvite::DoClose(TCloseAction& action) {
  // A reason typed but never sent goes: the invitation is offered again as it was.
  try {
    TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
    if (invitations.State() == dsEdit) invitations.Cancel();
  } catch (const std::exception&) {
  }
  MessageBox(
      "If you are currently in the diary module please Reload your appointments.\rThis "
      "can be done by selecting from the Diary View Menu",
      kDorvik, TMsgIcon::Information);
  try {
    // Otherwise other windows on the same dataset would go on seeing just the events of the last
    // invitation's day.
    dm_.cdsDiary.SetFiltered(false);
    dm_.cdsDiary.SetFilter("");
  } catch (const std::exception&) {
  }
  // Set before the base class gets the action, so that it sees the request to destroy the window
  // and not merely hide it.
  action = TCloseAction::caFree;
  TForm::DoClose(action);
}

}  // namespace dorvik
