#include "client/diary/diary_registry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <functional>

#include "client/diary/diary_seams.h"
#include "client/diary/frm_main_diary.h"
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
  RegisterIfMissing("TfrmNewMeeting", [](QWidget* owner) {
    return MakeStandIn<TNewMeetingWindow>(owner, "TfrmNewMeeting", "Meeting invitations", mrOk);
  });
  RegisterIfMissing("TfrmOtherDiaries", [](QWidget* owner) {
    return MakeStandIn<TOtherDiariesWindow>(owner, "TfrmOtherDiaries", "Other users' diaries",
                                            mrCancel);
  });
  RegisterIfMissing("TfrmDiaryPermissions", [](QWidget* owner) {
    return MakeStandIn<TDiaryPermissionsWindow>(owner, "TfrmDiaryPermissions",
                                                "Diary permissions", mrCancel);
  });
  RegisterIfMissing("TfrmCheckInvites", [](QWidget* owner) {
    return MakeStandIn<TForm>(owner, "TfrmCheckInvites", "The list of invitations", mrCancel);
  });
  RegisterIfMissing("TfrmMeetingAttendees", [](QWidget* owner) {
    return MakeStandIn<TMeetingAttendeesWindow>(owner, "TfrmMeetingAttendees",
                                                "The list of attendees", mrOk);
  });
  RegisterIfMissing("TfrmDiaryDaysEvents", [](QWidget* owner) {
    return MakeStandIn<TDiaryDaysEventsWindow>(owner, "TfrmDiaryDaysEvents",
                                               "The list of a day's events", mrCancel);
  });
  RegisterIfMissing("TfrmDiaryPreferences", [](QWidget* owner) {
    return MakeStandIn<TForm>(owner, "TfrmDiaryPreferences", "Diary preferences", mrCancel);
  });
}

void RegisterDiaryWindows() {
  RegisterFormClass("TfrmMainDiary", [](QWidget* owner) { return new TfrmMainDiary(owner); });
  RegisterFormClass("TfrmSetDiaryEvent",
                    [](QWidget* owner) { return new TfrmSetDiaryEvent(owner); });
  RegisterDiaryStandIns();
}

}  // namespace dorvik
