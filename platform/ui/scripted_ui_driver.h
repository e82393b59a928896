// The test driver: records every message, input box, file, folder and print
// dialog and modal form, answers from queues, and hands each modal form to a
// callback that fills it and sets its modal result. Nothing ever blocks.
// Installs itself for its lifetime.
//
// A prompt that asks for a decision the test did not script (a message box
// with a choice of buttons, an input box, a file, folder or print dialog
// without a queued answer, a modal form without a handler) is answered as a
// user closing it would (Cancel, else No, else Abort, else OK; a modal form
// is closed) and reported through ReportUnscriptedPrompt, which fails the
// running test in the test programs; AllowUnscripted() lets a test that
// expects such prompts look at them through Unanswered() instead. A message
// with only an OK button and the plain message (ShowMessage) leave nothing to
// decide: they are recorded for the test to look at (an OK box without a
// queued answer among Unanswered()). The test programs' base driver, which
// answers when no driver is installed, reports every prompt.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/ui_driver.h"

namespace dorvik {

class ScriptedUiDriver : public UiDriver {
 public:
  enum class Kind {
    MessageBox,
    ShowMessage,
    InputBox,
    Modal,
    OpenFile,
    SaveFile,
    Folder,
    Print,
    Font,
    Colour,
    Beep
  };
  struct Prompt {
    Kind kind;
    std::string caption;  // as passed (message boxes: empty means the title; dialogs: the title)
    // Message text, input prompt, the form's class name, a file dialog's
    // filter, the folder dialog's starting folder.
    std::string text;
    TMsgIcon icon = TMsgIcon::None;
    TMsgButtons buttons = TMsgButtons::Ok;
    std::string form_name;  // modal forms: the form's Name(); dialogs: the component's Name
    bool answered = true;   // false when the queue had no answer for it
    bool password = false;  // an input box that masked the typing
  };
  struct InputAnswer {
    bool ok = true;
    std::string text;
  };
  // Fills a modal form and sets its modal result (or leaves it mrNone: the
  // user closed the window).
  using ModalHandler = std::function<void(TForm&)>;

  ScriptedUiDriver();
  // A driver that does not install itself (the base driver of the test programs).
  enum NotInstalled { kNotInstalled };
  explicit ScriptedUiDriver(NotInstalled);
  ~ScriptedUiDriver() override;
  ScriptedUiDriver(const ScriptedUiDriver&) = delete;
  ScriptedUiDriver& operator=(const ScriptedUiDriver&) = delete;

  // Queues the answers, consumed in order.
  void AnswerMessage(TModalResult result) { message_answers_.push_back(result); }
  void AnswerInput(bool ok, const std::string& text) { input_answers_.push_back({ok, text}); }
  void OnModal(ModalHandler handler) { modal_handlers_.push_back(std::move(handler)); }
  // Used for modal forms once the queue is empty.
  void SetDefaultModalHandler(ModalHandler handler) { default_modal_ = std::move(handler); }
  // An open or save dialog: confirmed with these paths (the first is
  // FileName), or cancelled.
  void AnswerFile(bool ok, const std::string& path = {});
  void AnswerFiles(const std::vector<std::string>& paths);
  void AnswerFolder(bool ok, const std::string& path = {});
  // The print dialog: confirmed (after `fill` set what the user chose) or cancelled.
  void AnswerPrint(bool ok, std::function<void(TPrintDialog&)> fill = {});
  // The font dialog: confirmed with `font`, or cancelled.
  void AnswerFont(bool ok, const QFont& font = QFont()) { font_answers_.push_back({ok, font}); }
  // The colour dialog: confirmed with `colour`, or cancelled.
  void AnswerColour(bool ok, const QColor& colour = QColor()) {
    colour_answers_.push_back({ok, colour});
  }
  // Unscripted prompts are recorded only (see the top of this file).
  void AllowUnscripted(bool allow = true) { allow_unscripted_ = allow; }

  const std::vector<Prompt>& Prompts() const { return prompts_; }
  // The texts of the prompts of those kinds, in order: what a test reads back of the messages
  // a window showed.
  std::vector<std::string> Texts(std::initializer_list<Kind> kinds) const;
  // Prompts that found no queued answer.
  std::vector<Prompt> Unanswered() const;
  void ClearPrompts() { prompts_.clear(); }

  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  // Answered from the same queue as InputQuery; the prompt is recorded with `password` set.
  bool InputPasswordQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) override;
  TModalResult ShowModal(TForm& form) override;
  bool FileDialog(TOpenDialog& dialog) override;
  bool FolderDialog(const std::string& caption, const std::string& root,
                    std::string& directory) override;
  bool PrintDialog(TPrintDialog& dialog) override;
  bool FontDialog(QFont& font) override;
  bool ColorDialog(QColor& colour) override;
  // Recorded (kind Beep); nothing to answer.
  void Beep() override;
  // How many beeps were recorded.
  int Beeps() const;

 private:
  struct FileAnswer {
    bool ok = false;
    std::vector<std::string> paths;
  };
  struct PrintAnswer {
    bool ok = false;
    std::function<void(TPrintDialog&)> fill;
  };
  bool AnswerInputBox(const std::string& caption, const std::string& prompt, std::string& value,
                      bool password);
  // Records an unscripted prompt and reports it unless allowed.
  void Unscripted(Prompt& prompt, const std::string& description);

  bool installed_ = false;
  bool allow_unscripted_ = false;
  UiDriver* previous_ = nullptr;
  std::deque<TModalResult> message_answers_;
  std::deque<InputAnswer> input_answers_;
  std::deque<ModalHandler> modal_handlers_;
  std::deque<FileAnswer> file_answers_;
  std::deque<FileAnswer> folder_answers_;
  std::deque<PrintAnswer> print_answers_;
  struct FontAnswer {
    bool ok = false;
    QFont font;
  };
  std::deque<FontAnswer> font_answers_;
  struct ColourAnswer {
    bool ok = false;
    QColor colour;
  };
  std::deque<ColourAnswer> colour_answers_;
  ModalHandler default_modal_;
  std::vector<Prompt> prompts_;
};

}  // namespace dorvik
