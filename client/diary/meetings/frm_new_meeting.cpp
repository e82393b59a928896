/*
 * Lets the organiser choose invitees and turns the choice into invitation rows. The constructor
 * builds the controls and gets the shared user dataset ready; the first showing copies its users
 * into the left list and fills the edits; people moved to the right list are what a save works
 * from. Saving writes the edited texts into the diary row that the caller already holds in insert
 * state, then posts one row per invitee and applies them together. The dialog ends with OK only
 * after that apply, and the diary row itself is left for the caller to post.
 */
#include "client/diary/meetings/frm_new_meeting.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

// The constructor is given just the owner, so the meeting's values, handed over through members,
// cannot be shown here; FormShow reads them. SetupControls comes first because the later steps
// work on the controls it creates.
TfrmNewMeeting::TfrmNewMeeting(QWidget* owner) : TNewMeetingWindow(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmNewMeeting");
  SetCaption("New Meeting");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetupControls();
  OnShow = [this] { FormShow(); };
  FormCreate();
}

TfrmNewMeeting::~TfrmNewMeeting() = default;

void TfrmNewMeeting::SetupControls() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  list1 = NewControl<TUserList>(area, "list1");
  List2 = NewControl<TUserList>(area, "List2");
  // The pair takes both lists by reference, so they must be created before it.
  Lists = std::make_unique<TUserListPair>(*list1, *List2, kDorvikDiary, false);
  column->addLayout(
      LayOutUserLists(area, list1, "Available Users", List2, "Invited people", *Lists, Buttons), 1);
  auto* form = new QFormLayout;
  txtLocation = AddLineEdit(area, form, "Meeting Location", "txtLocation", false);
  txtSender = AddLineEdit(area, form, "Host Name", "txtSender", true);
  txtDate = AddLineEdit(area, form, "Date Of Meeting", "txtDate", true);
  txtTime = AddLineEdit(area, form, "Time Of Meeting", "txtTime", true);
  txtDuration = AddLineEdit(area, form, "Meeting Duration", "txtDuration", true);
  txtTitle = AddLineEdit(area, form, "Meeting Title", "txtTitle", false);
  memNotes = NewControl<QPlainTextEdit>(area, "memNotes");
  memNotes->setMinimumHeight(80);
  auto* notes = new QLabel("Meeting Notes", area);
  notes->setBuddy(memNotes);
  form->addRow(notes, memNotes);
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave = NewControl<TButton>(area, "cmdSave", "Save");
  cmdSave->SetDefault(true);
  cmdSave->SetIconName("document-save");
  // Save carries no modal result of its own: cmdSaveClick decides whether the dialog may end, so a
  // refused or failed save keeps it open.
  cmdSave->OnClick = [this] { cmdSaveClick(); };
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetIconName("dialog-cancel");
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  column->addLayout(buttons);
  resize(560, 520);
}

// Readies the users without showing anything. Online, a dataset that is already open is kept as it
// stands; offline, the saved file is loaded again even over an open one. Offline without a file
// nothing is touched, and FormShow goes by whether the dataset is active.
void TfrmNewMeeting::FormCreate() {
  TRelayClientDataSet& users = dm_.cdsAllUsers;
  try {
    if (dm_.IsOnline()) {
      if (!users.Active()) {
        // A list opened from the saved file stays a list in memory until its text is set again.
        users.SetSQL(users.SQL());
        users.Open();
      }
    } else if (FileExists(GetAllUsersFilePath())) {
      users.Close();
      users.BriefcaseFileName = GetAllUsersFilePath();
      users.LoadFromFile(users.BriefcaseFileName);
    }
  } catch (const std::exception&) {
    // The first showing says that the users cannot be read.
  }
}

void TfrmNewMeeting::FormShow() {
  // A second showing would add the users to list1 again, append the notes a second time and
  // overwrite what was typed in the title and location.
  if (shown_) return;
  shown_ = true;
  TRelayClientDataSet& users = dm_.cdsAllUsers;
  try {
    // A closed dataset is turned into an exception so that it ends in the same message as a read
    // that fails halfway.
    if (!users.Active()) throw Exception("The users are not open");
    for (users.First(); !users.Eof(); users.Next()) {
      const std::string user_name = users.FieldByName("UserName").AsString();
      // SameText ignores case, so a diary owner "ANNA" also leaves out the user "Anna".
      if (SameText(user_name, DiaryOwner)) continue;
      list1->AddEntry({users.FieldByName("FirstName").AsString() + " " +
                           users.FieldByName("Surname").AsString(),
                       user_name});
    }
    list1->SortEntries();
  } catch (const std::exception&) {
    // A failure in mid-loop may leave some users already added; clearing avoids offering a partial
    // list as if it were complete. The edits below are filled all the same.
    list1->clear();
    MessageBox("Can't open this table at the moment\rTry again later", kDorvikDiary,
               TMsgIcon::Information);
  }
  txtSender->setText(Q(CreatorFullName));
  // The save reads this text back with TextToMinutes, so the two conversions must agree or the
  // invitees get another duration than the organiser's.
  txtDuration->setText(Q(MinutesToText(Duration)));
  txtDate->setText(Q(DateToStr(MeetingDate)));
  txtTime->setText(Q(TimeToStr(MeetingTime)));
  txtTitle->setText(Q(Title));
  txtLocation->setText(Q(Location));
  memNotes->appendPlainText(Q(Notes));
}

void TfrmNewMeeting::cmdSaveClick() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (List2->count() == 0) {
    MessageBox(
        "You have not selected any people to invite to this meeting\rPlease select people "
        "from the list of users",
        kDorvik, TMsgIcon::Information);
    return;
  }
  if (SendMeetingInvitations()) SetModalResult(mrOk);
}

bool TfrmNewMeeting::SendMeetingInvitations() {
  TRelayClientDataSet& invitations = dm_.cdsDiaryInvitations;
  // The rows go to the server together at the end, not one by one as they are posted.
  const TDataSet::TDataSetNotifyEvent kept_after_post = invitations.AfterPost;
  // Both ways out must deal with the handler removed here: failure puts the kept one back, success
  // goes on to UseInvitationApplyWhenOnline.
  invitations.AfterPost = nullptr;
  try {
    TRelayClientDataSet& diary = dm_.cdsDiary;
    // Needs cdsDiary in insert or edit state, as a field cannot be set otherwise. A failed send
    // does not take these three values back; the next save writes them again from the edits.
    diary.FieldByName("Location").SetAsString(S(txtLocation->text()));
    diary.FieldByName("Title").SetAsString(S(txtTitle->text()));
    diary.FieldByName("Notes").SetAsString(S(memNotes->toPlainText()));
    if (!invitations.Active()) invitations.Open();
    // The day and time shown are read-only: the values handed over are what they show, without
    // a round trip through the display formats.
    const TDateTime day = std::floor(MeetingDate);
    // A TDateTime counts days, with the time of day as the fraction: 45000.75 splits into day
    // 45000 and 0.75, which is 18:00.
    const TDateTime time = MeetingTime - std::floor(MeetingTime);
    for (const TUserEntry& invitee : List2->Entries()) {
      invitations.Insert();
      // The link back to the organiser's event: the invitee's window finds that event by comparing
      // this value with Diary's ReminderID.
      invitations.FieldByName("UniqueDiaryID").SetAsString(UniqueDiaryID);
      invitations.FieldByName("Notes").SetAsString(S(memNotes->toPlainText()));
      invitations.FieldByName("UserName").SetAsString(invitee.user_name);
      // False here together with Accepted false means not answered yet. An answer sets
      // InviteReceived to true either way, so a refusal is true with false, an acceptance true
      // with true.
      invitations.FieldByName("InviteReceived").SetAsBoolean(false);
      // The user name, not the full name; the invitee's window looks up the full name from it when
      // it accepts.
      invitations.FieldByName("InvitersName").SetAsString(DiaryOwner);
      invitations.FieldByName("Accepted").SetAsBoolean(false);
      invitations.FieldByName("SendInvite").SetAsBoolean(true);
      invitations.FieldByName("AddToDiary").SetAsBoolean(true);
      invitations.FieldByName("Location").SetAsString(S(txtLocation->text()));
      invitations.FieldByName("Title").SetAsString(S(txtTitle->text()));
      invitations.FieldByName("Duration").SetAsInteger(TextToMinutes(S(txtDuration->text())));
      invitations.FieldByName("DateSent").SetAsDateTime(day);
      invitations.FieldByName("DateOfMeeting").SetAsDateTime(day);
      invitations.FieldByName("TimeOfMeeting").SetAsDateTime(time);
      invitations.Post();
    }
    invitations.ApplyUpdates();
  } catch (const std::exception& error) {
    // Nothing half-sent stays behind: the meeting is kept only with its invitations.
    try {
      // The row still being filled must go first, then CancelUpdates drops those already posted
      // but not sent. The inner try keeps a second failure from hiding the first error or skipping
      // the restoring of AfterPost.
      if (invitations.State() == dsInsert || invitations.State() == dsEdit) invitations.Cancel();
      invitations.CancelUpdates();
    } catch (const std::exception&) {
    }
    invitations.AfterPost = kept_after_post;
    MessageBox("The invitations could not be sent:\r" + std::string(error.what()), kDorvik,
               TMsgIcon::Error);
    return false;
  }
  // Comes after the apply, so the rows of this batch were not sent singly.
  dm_.Rules().UseInvitationApplyWhenOnline();
  return true;
}

}  // namespace dorvik
