#include "client/diary/diary_registry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <functional>

#include "client/diary/diary_seams.h"
#include "client/diary/frm_diary_events_lists.h"
#include "client/diary/frm_diary_permissions.h"
#include "client/diary/frm_main_diary.h"
#include "client/diary/frm_meeting_notices.h"
#include "client/diary/frm_new_meeting.h"
#include "client/diary/frm_receive_invite.h"
#include "client/diary/frm_set_diary_event.h"
#include "platform/ui/button.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

// A small dialog standing in for a window of a later module: it says so and closes with
// `result` (OK keeps what the diary was doing, Close abandons nothing that matters).
template <class Base>
TForm* MakeStandIn(QWidget* owner, const char* class_name, const char* caption,
                   TModalResult result) {
  auto* form = new Base(owner);
  form->SetName(std::string(class_name).substr(1));
  form->SetCaption(caption);
  form->SetBorderStyle(TFormBorderStyle::bsDialog);
  auto* column = new QVBoxLayout(form->ClientArea());
  column->addWidget(new QLabel(
      QString::fromStdString(std::string(caption) + " will be available in a later version."),
      form->ClientArea()));
  auto* button = NewControl<TButton>(form->ClientArea(), "cmdClose",
                                     result == mrOk ? "OK" : "Close");
  button->SetModalResult(result);
  button->SetDefault(true);
  button->SetCancel(true);
  column->addWidget(button, 0, Qt::AlignRight);
  return form;
}

void RegisterIfMissing(const char* class_name, FormFactory factory) {
  if (!IsFormClassRegistered(class_name)) RegisterFormClass(class_name, std::move(factory));
}

}  // namespace

void RegisterDiaryStandIns() {
  RegisterIfMissing("TfrmDiaryPreferences", [](QWidget* owner) {
    return MakeStandIn<TForm>(owner, "TfrmDiaryPreferences", "Diary preferences", mrCancel);
  });
}

void RegisterMeetingWindows() {
  RegisterFormClass("TfrmNewMeeting", [](QWidget* owner) { return new TfrmNewMeeting(owner); });
  RegisterFormClass("TfrmReceiveInvite",
                    [](QWidget* owner) { return new TfrmReceiveInvite(owner); });
  RegisterFormClass("TfrmDeclineMeeting",
                    [](QWidget* owner) { return new TfrmDeclineMeeting(owner); });
  RegisterFormClass("TfrmDeletedMeetingDetails",
                    [](QWidget* owner) { return new TfrmDeletedMeetingDetails(owner); });
  RegisterFormClass("TfrmMeetingAttendees",
                    [](QWidget* owner) { return new TfrmMeetingAttendees(owner); });
  RegisterFormClass("TfrmCheckInvites",
                    [](QWidget* owner) { return new TfrmCheckInvites(owner); });
  RegisterFormClass("TfrmDiaryPermissions",
                    [](QWidget* owner) { return new TfrmDiaryPermissions(owner); });
  RegisterFormClass("TfrmOtherDiaries",
                    [](QWidget* owner) { return new TfrmOtherDiaries(owner); });
}

void RegisterDiaryWindows() {
  RegisterFormClass("TfrmMainDiary", [](QWidget* owner) { return new TfrmMainDiary(owner); });
  RegisterFormClass("TfrmSetDiaryEvent",
                    [](QWidget* owner) { return new TfrmSetDiaryEvent(owner); });
  RegisterFormClass("TfrmDiaryDaysEvents",
                    [](QWidget* owner) { return new TfrmDiaryDaysEvents(owner); });
  RegisterFormClass("TfrmViewDiaryEvents",
                    [](QWidget* owner) { return new TfrmViewDiaryEvents(owner); });
  RegisterFormClass("TfrmViewDiaryEventMainProg",
                    [](QWidget* owner) { return new TfrmViewDiaryEventMainProg(owner); });
  RegisterMeetingWindows();
  RegisterDiaryStandIns();
}

}  // namespace dorvik
