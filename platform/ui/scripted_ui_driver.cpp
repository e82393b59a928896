#include "platform/ui/scripted_ui_driver.h"

#include "platform/ui/application.h"

namespace dorvik {

ScriptedUiDriver::ScriptedUiDriver() { previous_ = InstallUiDriver(this); }

ScriptedUiDriver::~ScriptedUiDriver() { InstallUiDriver(previous_); }

std::vector<ScriptedUiDriver::Prompt> ScriptedUiDriver::Unanswered() const {
  std::vector<Prompt> result;
  for (const Prompt& p : prompts_) {
    if (!p.answered) result.push_back(p);
  }
  return result;
}

TModalResult ScriptedUiDriver::MessageBox(const std::string& text, const std::string& caption,
                                          TMsgIcon icon, TMsgButtons buttons) {
  Prompt prompt{Kind::MessageBox, caption, text, icon, buttons, {}, true};
  TModalResult answer;
  if (!message_answers_.empty()) {
    answer = message_answers_.front();
    message_answers_.pop_front();
  } else {
    prompt.answered = false;
    switch (buttons) {
      case TMsgButtons::OkCancel:
      case TMsgButtons::YesNoCancel:
        answer = mrCancel;
        break;
      case TMsgButtons::YesNo:
        answer = mrNo;
        break;
      case TMsgButtons::Ok:
      default:
        answer = mrOk;
        break;
    }
  }
  prompts_.push_back(prompt);
  return answer;
}

void ScriptedUiDriver::ShowMessage(const std::string& text) {
  prompts_.push_back(
      Prompt{Kind::ShowMessage, {}, text, TMsgIcon::None, TMsgButtons::Ok, {}, true});
}

bool ScriptedUiDriver::InputQuery(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
  Prompt record{Kind::InputBox, caption, prompt, TMsgIcon::None, TMsgButtons::OkCancel, {}, true};
  bool ok = false;
  if (!input_answers_.empty()) {
    ok = input_answers_.front().ok;
    value = input_answers_.front().text;
    input_answers_.pop_front();
  } else {
    record.answered = false;
  }
  prompts_.push_back(record);
  return ok;
}

TModalResult ScriptedUiDriver::ShowModal(TForm& form) {
  Prompt record{Kind::Modal,
                form.Caption(),
                form.metaObject()->className(),
                TMsgIcon::None,
                TMsgButtons::Ok,
                form.Name(),
                true};
  ModalHandler handler;
  if (!modal_handlers_.empty()) {
    handler = std::move(modal_handlers_.front());
    modal_handlers_.pop_front();
  } else if (default_modal_) {
    handler = default_modal_;
  } else {
    record.answered = false;
  }
  prompts_.push_back(record);

  form.modal_result_ = mrNone;
  ModalScope scope(form);
  SetShownModal(form, true);
  struct EndModal {
    TForm& form;
    ~EndModal() {
      form.hide();
      UiDriver::SetShownModal(form, false);
    }
  } end_modal{form};
  // Shown (offscreen in tests) so that the form's show handling runs as it
  // would for the user.
  form.show();
  if (handler) handler(form);
  if (form.modal_result_ == mrNone) {
    // The user closed the window instead of choosing a button.
    if (CloseModalForm(form)) form.modal_result_ = mrCancel;
  }
  return form.modal_result_;
}

}  // namespace dorvik
