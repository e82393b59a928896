// The test driver: records every message, input box and modal form, answers
// from queues, and hands each modal form to a callback that fills it and sets
// its modal result. Nothing ever blocks. Installs itself for its lifetime.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_driver.h"

namespace dorvik {

class ScriptedUiDriver : public UiDriver {
 public:
  enum class Kind { MessageBox, ShowMessage, InputBox, Modal };
  struct Prompt {
    Kind kind;
    std::string caption;  // as passed (message boxes: empty means the title)
    std::string text;     // message text, input prompt, or the form's class name
    TMsgIcon icon = TMsgIcon::None;
    TMsgButtons buttons = TMsgButtons::Ok;
    std::string form_name;  // modal forms: the form's Name()
    bool answered = true;   // false when the queue had no answer for it
  };
  struct InputAnswer {
    bool ok = true;
    std::string text;
  };
  // Fills a modal form and sets its modal result (or leaves it mrNone: the
  // user closed the window).
  using ModalHandler = std::function<void(TForm&)>;

  ScriptedUiDriver();
  ~ScriptedUiDriver() override;
  ScriptedUiDriver(const ScriptedUiDriver&) = delete;
  ScriptedUiDriver& operator=(const ScriptedUiDriver&) = delete;

  // Queues the answers, consumed in order. A message box without a queued
  // answer answers Cancel, else No, else OK; an input box without one is
  // cancelled with the default; a modal form without a handler is closed
  // (mrCancel). Each such prompt is recorded with answered = false.
  void AnswerMessage(TModalResult result) { message_answers_.push_back(result); }
  void AnswerInput(bool ok, const std::string& text) { input_answers_.push_back({ok, text}); }
  void OnModal(ModalHandler handler) { modal_handlers_.push_back(std::move(handler)); }
  // Used for modal forms once the queue is empty.
  void SetDefaultModalHandler(ModalHandler handler) { default_modal_ = std::move(handler); }

  const std::vector<Prompt>& Prompts() const { return prompts_; }
  // Prompts that found no queued answer.
  std::vector<Prompt> Unanswered() const;
  void ClearPrompts() { prompts_.clear(); }

  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  TModalResult ShowModal(TForm& form) override;

 private:
  UiDriver* previous_ = nullptr;
  std::deque<TModalResult> message_answers_;
  std::deque<InputAnswer> input_answers_;
  std::deque<ModalHandler> modal_handlers_;
  ModalHandler default_modal_;
  std::vector<Prompt> prompts_;
};

}  // namespace dorvik
