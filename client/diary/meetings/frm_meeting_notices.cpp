/*
 * Four dialogs tell a user what became of meeting invitations: one was declined, a meeting was
 * cancelled, a meeting is about to be deleted for its attendees, or how the invited users have
 * answered. Three of them show rows of the data module's shared datasets, which the caller must
 * have opened and positioned; the attendees dialog shows the Names it is given. Two of them also
 * use up what they show. Closing the decline notice deletes its row, and OK on the cancellation
 * notice marks the invitation and reads the remaining ones.
 */
#include "client/diary/meetings/frm_meeting_notices.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QPlainTextEdit* ShownMemo(QWidget* area, QFormLayout* form, const char* label, const char* name) {
  auto* memo = NewControl<QPlainTextEdit>(area, name);
  memo->setReadOnly(true);
  memo->setMinimumHeight(60);
  auto* text = new QLabel(label, area);
  text->setBuddy(memo);
  form->addRow(text, memo);
  return memo;
}

// Being both default and cancel button, it answers Enter and Escape alike. The icon follows the
// result: mrOk gives "dialog-ok", anything else "window-close", so a caller passing mrNone for an
// OK button has to set the icon afterwards.
TButton* CloseButton(QWidget* area, QVBoxLayout* column, const char* name, const char* caption,
                     TModalResult result) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* button = NewControl<TButton>(area, name, caption);
  button->SetDefault(true);
  button->SetCancel(true);
  button->SetModalResult(result);
  button->SetIconName(result == mrOk ? "dialog-ok" : "window-close");
  buttons->addWidget(button);
  column->addLayout(buttons);
  return button;
}

// The user's meetings that their organiser cancelled after he accepted them.
std::string CancelledMeetingsSQL(const std::string& user_name) {
  // The status test is what lets an invitation drop out once AcknowledgeDeletion has set it to
  // "OK". A null Accepted does not match either, since in SQL a comparison with null is not true.
  return "Select * from DiaryInvitations Where UserName = " + QuotedStr(user_name) +
         " And Status = " + QuotedStr("DeletedByUser") + " And Accepted <> FALSE" +
         " And InviteReceived = TRUE";
}

}  // namespace

// ---- TfrmDeclineMeeting -----------------------------------------------------------------------

TfrmDeclineMeeting::TfrmDeclineMeeting(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDeclineMeeting");
  SetCaption("Meeting Declined");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  cdsMeetingDetails.SetName("cdsMeetingDetails");
  cdsMeetingDetails.EditMode = emReadOnly;
  cdsMeetingDetails.FetchMemos = true;
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  lblDeclinedBy = NewControl<QLabel>(area, "lblDeclinedBy", "This Meeting Has Been Declined By ");
  QFont bold = lblDeclinedBy->font();
  bold.setBold(true);
  lblDeclinedBy->setFont(bold);
  column->addWidget(lblDeclinedBy);
  auto* form = new QFormLayout;
  memOriginalNotes = ShownMemo(area, form, "Original Meeting Notes", "memOriginalNotes");
  memDecliningNotes = ShownMemo(area, form, "Reason For Declining Meeting", "memDecliningNotes");
  txtAccountName = AddLineEdit(area, form, "Account Name", "txtAccountName", true);
  txtContactName = AddLineEdit(area, form, "Contact Name", "txtContactName", true);
  txtLocation = AddLineEdit(area, form, "Location", "txtLocation", true);
  txtMeetingDate = AddLineEdit(area, form, "Meeting Date", "txtMeetingDate", true);
  txtMeetingTime = AddLineEdit(area, form, "Meeting Time", "txtMeetingTime", true);
  column->addLayout(form);
  cmdClose = CloseButton(area, column, "cmdClose", "Close", mrOk);
  resize(460, 420);
  // Has to come last, as it writes into the label and boxes created above.
  LoadDetails();
}

TfrmDeclineMeeting::~TfrmDeclineMeeting() = default;

// Goes from the current row of cdsDeclineMeeting to the decliner's own invitation. The heading is
// set first, so it names him even when the lookup or the query below fails or finds nothing.
void TfrmDeclineMeeting::LoadDetails() {
  try {
    TRelayClientDataSet& declines = dm_.cdsDeclineMeeting;
    if (!declines.Active() || declines.IsEmpty()) return;
    const std::string decliner = declines.FieldByName("UserName").AsString();
    lblDeclinedBy->setText(Q("This Meeting Has Been Declined By " + decliner));
    // The row's UserName is treated as a full name, whereas the query compares
    // DiaryInvitations.UserName with a user name, hence the translation.
    const std::string user_name = dm_.Lookups().UserNameOfFullName(decliner);
    // Closed before the socket and the SQL are changed, so that the Open below runs the new query.
    // The query goes over the connection the declines came from.
    cdsMeetingDetails.Close();
    cdsMeetingDetails.SetSocket(declines.Socket());
    // The invitation's UniqueDiaryID is matched with the diary entry's ReminderID. As this is an
    // inner join, an invitation whose diary entry is gone gives no row, and the boxes stay empty.
    cdsMeetingDetails.SetSQL(
        "Select DI.UniqueDiaryID,DI.UserName,DI.Notes,DI.DecliningNotes,D.AccountName,"
        "D.ContactName,D.Location,D.StartDate,D.StartTime from DiaryInvitations DI JOIN Diary D "
        "On D.ReminderID = DI.UniqueDiaryID Where DI.UniqueDiaryID = " +
        QuotedStr(declines.FieldByName("UniqueDiaryID").AsString()) +
        " AND DI.UserName = " + QuotedStr(user_name));
    cdsMeetingDetails.Open();
    if (cdsMeetingDetails.IsEmpty()) return;
    cdsMeetingDetails.First();
    auto text = [this](const char* field) {
      return Q(cdsMeetingDetails.FieldByName(field).AsString());
    };
    memOriginalNotes->setPlainText(text("Notes"));
    memDecliningNotes->setPlainText(text("DecliningNotes"));
    txtAccountName->setText(text("AccountName"));
    txtContactName->setText(text("ContactName"));
    txtLocation->setText(text("Location"));
    const TField& date = cdsMeetingDetails.FieldByName("StartDate");
    const TField& time = cdsMeetingDetails.FieldByName("StartTime");
    // The null tests leave the box of a missing date or time empty instead of formatting it as if
    // it were a value.
    if (!date.IsNull()) txtMeetingDate->setText(Q(DateToStr(date.AsDateTime())));
    if (!time.IsNull()) txtMeetingTime->setText(Q(TimeToStr(time.AsDateTime())));
  } catch (const std::exception&) {
    // The notice still names the decliner; the meeting's details are only a help.
  }
}

// Closing the notice acknowledges it: the current decline is deleted and the deletion sent to the
// server. The cursor of cdsDeclineMeeting must therefore not move while the dialog is up, or
// another decline would be removed than the one LoadDetails showed.
void TfrmDeclineMeeting::DoClose(TCloseAction& action) {
  try {
    TRelayClientDataSet& declines = dm_.cdsDeclineMeeting;
    if (declines.Active() && !declines.IsEmpty()) {
      declines.Delete();
      declines.ApplyUpdates();
    }
  } catch (const std::exception&) {
    // The row stays on the server and the notice comes again at the next check.
    try {
      // Takes back the local deletion, which would otherwise stay pending and go out with a later
      // ApplyUpdates.
      dm_.cdsDeclineMeeting.CancelUpdates();
    } catch (const std::exception&) {
    }
  }
  // Reached after success and failure alike, so a server error cannot keep the notice open.
  TForm::DoClose(action);
}

// ---- TfrmDeletedMeetingDetails ----------------------------------------------------------------

TfrmDeletedMeetingDetails::TfrmDeletedMeetingDetails(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDeletedMeetingDetails");
  SetCaption("Deleted Meeting Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // The boxes follow the current row of the shared dataset. That is why the reread in
  // AcknowledgeDeletion brings up the next cancelled meeting without any further code here.
  dsGetDiaryInvites.SetDataSet(&dm_.cdsGetDiaryInvites);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  lblMessage = NewControl<QLabel>(
      area, "lblMessage",
      "The meeting below has been cancelled by the person who first created it. It will be "
      "deleted from your Diary when you press the OK button.");
  lblMessage->setWordWrap(true);
  column->addWidget(lblMessage);
  auto* form = new QFormLayout;
  TDataSource* s = &dsGetDiaryInvites;
  txtTitle = AddShownEdit(area, form, "Meeting Title", "txtTitle", s, "Title");
  txtDateOfMeeting = AddShownEdit(area, form, "Date", "txtDateOfMeeting", s, "DateOfMeeting");
  txtTimeOfMeeting = AddShownEdit(area, form, "Time", "txtTimeOfMeeting", s, "TimeOfMeeting");
  txtLocation = AddShownEdit(area, form, "Location", "txtLocation", s, "Location");
  memNotes = NewBoundMemo(area, "memNotes", s, "Notes");
  form->addRow(new QLabel("Meeting Notes", area), memNotes);
  column->addLayout(form);
  // mrNone, because the button itself must not close the dialog: AcknowledgeDeletion decides that
  // after its reread.
  cmdOK = CloseButton(area, column, "cmdOK", "OK", mrNone);
  // Takes back what CloseButton set, so that Escape does not press OK and acknowledge a
  // cancellation.
  cmdOK->SetCancel(false);
  cmdOK->SetIconName("dialog-ok");
  cmdOK->OnClick = [this] { AcknowledgeDeletion(); };
  resize(440, 340);
}

TfrmDeletedMeetingDetails::~TfrmDeletedMeetingDetails() = default;

// Each press deals with one invitation. With three cancelled meetings the first press leaves two
// and the second leaves one, the dialog staying open both times; the third leaves none and closes
// it with mrOk. Errors are not caught here, so a failing update or reread leaves the method before
// a result is set.
void TfrmDeletedMeetingDetails::AcknowledgeDeletion() {
  TRelayClientDataSet& invites = dm_.cdsGetDiaryInvites;
  if (invites.Active() && !invites.IsEmpty()) {
    // InviteID is read from the row on display, so the update has to come before the Close below.
    invites.ExecSQLList(
        "Acknowlege Meeting Deletion",
        {"Update DiaryInvitations Set Status = " + QuotedStr("OK") +
         " Where InviteID = " + QuotedStr(invites.FieldByName("InviteID").AsString())});
  }
  {
    // The extra block ends the guard's life, and with it the hourglass, as soon as the reread is
    // done or has thrown.
    TCursorGuard hourglass(TCursor::crHourGlass);
    invites.Close();
    invites.SetSQL(CancelledMeetingsSQL(dm_.CurrentUserName));
    invites.Open();
  }
  if (invites.IsEmpty()) SetModalResult(mrOk);
}

// ---- TfrmMeetingAttendees ---------------------------------------------------------------------

TfrmMeetingAttendees::TfrmMeetingAttendees(QWidget* owner) : TMeetingAttendeesWindow(owner) {
  SetName("frmMeetingAttendees");
  SetCaption("Attendees");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  column->addWidget(
      new QLabel("This meeting will now be deleted for all the attendees below", area));
  lstNames = NewControl<QListWidget>(area, "lstNames");
  // The names appear in sorted order, whatever their order in Names.
  lstNames->setSortingEnabled(true);
  column->addWidget(lstNames, 1);
  cmdClose = CloseButton(area, column, "cmdClose", "Close", mrOk);
  // Names can only be filled once the dialog exists, so the list is built at showing. Clearing it
  // first keeps a second showing from listing everybody twice.
  OnShow = [this] {
    lstNames->clear();
    for (const std::string& name : Names) lstNames->addItem(Q(name));
  };
  resize(340, 300);
}

TfrmMeetingAttendees::~TfrmMeetingAttendees() = default;

// ---- TfrmCheckInvites -------------------------------------------------------------------------

TfrmCheckInvites::TfrmCheckInvites(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmCheckInvites");
  SetCaption("Check Invites");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsGetDiaryInvites.SetDataSet(&dm_.cdsGetDiaryInvites);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  grdInvites = NewControl<TDBGrid>(area, "grdInvites");
  grdInvites->SetDataSource(&dsGetDiaryInvites);
  grdInvites->SetReadOnly(true);
  grdInvites->Columns().Add("UserName", "User Name", 150);
  grdInvites->Columns().Add("Title", "Title", 175);
  grdInvites->Columns().Add("InviteReceived", "Received").Alignment = taCenter;
  grdInvites->Columns().Add("Accepted", "Accepted").Alignment = taCenter;
  grdInvites->OnDrawColumnCell = [](TDrawColumnCellArgs& cell) {
    // An invalid colour means that the cell keeps its normal font colour.
    const QColor colour = AnswerColour(cell.Column, cell.Field);
    if (colour.isValid()) cell.Style.FontColor = colour;
  };
  column->addWidget(grdInvites, 1);
  auto* notes = new QLabel("Declining notes for selected user", area);
  // Bound to the same source as the grid, so the memo changes with the selected row.
  memDecliningNotes = NewBoundMemo(area, "memDecliningNotes", &dsGetDiaryInvites, "DecliningNotes");
  memDecliningNotes->setMaximumHeight(90);
  notes->setBuddy(memDecliningNotes);
  column->addWidget(notes);
  column->addWidget(memDecliningNotes);
  cmdClose = CloseButton(area, column, "cmdClose", "&Close", mrCancel);
  resize(600, 380);
}

TfrmCheckInvites::~TfrmCheckInvites() = default;

// An empty QColor is invalid and stands for no special colour. An "Accepted" cell holding true
// gives blue and one holding false gives red, while a "Title" cell or a column without a field
// gives the invalid colour.
QColor TfrmCheckInvites::AnswerColour(const TColumn& column, const TField* field) {
  if (field == nullptr) return {};
  if (column.FieldName != "InviteReceived" && column.FieldName != "Accepted") return {};
  return field->AsBoolean() ? QColor(Qt::blue) : QColor(Qt::red);
}

}  // namespace dorvik
