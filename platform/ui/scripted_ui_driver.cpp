/*
 * Answers dialogs and messages from queues instead of waiting for a user. Each dialog call builds
 * a Prompt, takes the front entry of its queue and appends the record to prompts_, which Texts,
 * Beeps and Unanswered read afterwards. Answers must therefore be queued before the code that
 * asks, in asking order within a queue; open and save dialogs share one queue, input and password
 * boxes another. Modal forms differ: they are really presented, and a handler acts on them.
 */
#include "platform/ui/scripted_ui_driver.h"

#include "platform/ui/application.h"

namespace dorvik {

// The driver in force until now is kept so that the destructor can put it back. Drivers whose
// lifetimes nest must therefore be destroyed in reverse order of construction.
ScriptedUiDriver::ScriptedUiDriver() : installed_(true) { previous_ = InstallUiDriver(this); }

// installed_ stays false, so the destructor leaves the current driver alone, and ShowMessage and
// boxes with only an OK button are treated as unscripted too.
ScriptedUiDriver::ScriptedUiDriver(NotInstalled) {}

ScriptedUiDriver::~ScriptedUiDriver() {
  if (installed_) InstallUiDriver(previous_);
}

void ScriptedUiDriver::AnswerFile(bool ok, const std::string& path) {
  FileAnswer answer{ok, {}};
  if (ok) answer.paths.push_back(path);
  file_answers_.push_back(std::move(answer));
}

// An empty list counts as a cancelled dialog, since a confirmed one needs a first path for
// FileName.
void ScriptedUiDriver::AnswerFiles(const std::vector<std::string>& paths) {
  file_answers_.push_back({!paths.empty(), paths});
}

void ScriptedUiDriver::AnswerFolder(bool ok, const std::string& path) {
  // One path is stored even for a cancelled answer, so FolderDialog can rely on paths.front().
  folder_answers_.push_back({ok, {path}});
}

void ScriptedUiDriver::AnswerPrint(bool ok, std::function<void(TPrintDialog&)> fill) {
  print_answers_.push_back({ok, std::move(fill)});
}

// Keeps the order in which the prompts were recorded, not the order of `kinds`.
std::vector<std::string> ScriptedUiDriver::Texts(std::initializer_list<Kind> kinds) const {
  std::vector<std::string> texts;
  for (const Prompt& prompt : prompts_) {
    for (Kind kind : kinds) {
      if (prompt.kind == kind) {
        texts.push_back(prompt.text);
        // Leaving the inner loop here lists a prompt once even if its kind was passed twice.
        break;
      }
    }
  }
  return texts;
}

std::vector<ScriptedUiDriver::Prompt> ScriptedUiDriver::Unanswered() const {
  std::vector<Prompt> result;
  for (const Prompt& p : prompts_) {
    if (!p.answered) result.push_back(p);
  }
  return result;
}

// Changes the caller's own record, so it has to run before that record is copied into prompts_;
// otherwise Unanswered would miss the prompt.
void ScriptedUiDriver::Unscripted(Prompt& prompt, const std::string& description) {
  prompt.answered = false;
  if (!allow_unscripted_) ReportUnscriptedPrompt("Unscripted " + description);
}

TModalResult ScriptedUiDriver::MessageBox(const std::string& text, const std::string& caption,
                                          TMsgIcon icon, TMsgButtons buttons) {
  Prompt prompt{Kind::MessageBox, caption, text, icon, buttons, {}, true};
  TModalResult answer;
  if (!message_answers_.empty()) {
    answer = message_answers_.front();
    message_answers_.pop_front();
  } else {
    // With nothing queued, the result is the one EscapeResult picks for this set of buttons.
    answer = EscapeResult(buttons);
    std::string description = "message box \"" + text + "\" (caption \"" + caption + "\")";
    if (buttons == TMsgButtons::Ok && installed_) {
      // One button: nothing to decide. Recorded for the test to look at.
      prompt.answered = false;
    } else {
      Unscripted(prompt, description);
    }
  }
  prompts_.push_back(prompt);
  return answer;
}

void ScriptedUiDriver::ShowMessage(const std::string& text) {
  Prompt prompt{Kind::ShowMessage, {}, text, TMsgIcon::None, TMsgButtons::Ok, {}, true};
  // No queue is consulted. On an installed driver the record keeps answered == true, so a plain
  // message does not appear among Unanswered().
  if (!installed_) Unscripted(prompt, "message \"" + text + "\"");
  prompts_.push_back(prompt);
}

bool ScriptedUiDriver::InputQuery(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
  return AnswerInputBox(caption, prompt, value, false);
}

bool ScriptedUiDriver::FontDialog(QFont& font) {
  // The family is read before an answer can replace `font`, so the record shows what the dialog
  // started with.
  Prompt record{Kind::Font, {},  font.family().toStdString(), TMsgIcon::None, TMsgButtons::OkCancel,
                {},         true};
  bool ok = false;
  if (!font_answers_.empty()) {
    ok = font_answers_.front().ok;
    if (ok) font = font_answers_.front().font;
    font_answers_.pop_front();
  } else {
    Unscripted(record, "font dialog");
  }
  prompts_.push_back(record);
  return ok;
}

bool ScriptedUiDriver::ColorDialog(QColor& colour) {
  // The text is the starting colour in #rrggbb form, taken before a confirmed answer overwrites
  // `colour`.
  Prompt record{
      Kind::Colour, {},  colour.name().toStdString(), TMsgIcon::None, TMsgButtons::OkCancel,
      {},           true};
  bool ok = false;
  if (!colour_answers_.empty()) {
    ok = colour_answers_.front().ok;
    if (ok) colour = colour_answers_.front().colour;
    colour_answers_.pop_front();
  } else {
    Unscripted(record, "colour dialog");
  }
  prompts_.push_back(record);
  return ok;
}

void ScriptedUiDriver::Beep() {
  prompts_.push_back({Kind::Beep, {}, {}, TMsgIcon::None, TMsgButtons::Ok, {}, true});
}

int ScriptedUiDriver::Beeps() const {
  int count = 0;
  for (const Prompt& prompt : prompts_) count += prompt.kind == Kind::Beep ? 1 : 0;
  return count;
}

bool ScriptedUiDriver::InputPasswordQuery(const std::string& caption, const std::string& prompt,
                                          std::string& value) {
  return AnswerInputBox(caption, prompt, value, true);
}

// Serves both kinds of input box from one queue; the record's `password` flag is what tells them
// apart afterwards.
bool ScriptedUiDriver::AnswerInputBox(const std::string& caption, const std::string& prompt,
                                      std::string& value, bool password) {
  Prompt record{Kind::InputBox, caption, prompt, TMsgIcon::None, TMsgButtons::OkCancel, {}, true};
  record.password = password;
  bool ok = false;
  if (!input_answers_.empty()) {
    ok = input_answers_.front().ok;
    value = input_answers_.front().text;
    input_answers_.pop_front();
  } else {
    Unscripted(record, "input box \"" + prompt + "\" (caption \"" + caption + "\")");
  }
  prompts_.push_back(record);
  return ok;
}

// Runs the form through a whole modal showing without an event loop of its own: choose a handler,
// record the prompt, present the form, let the handler act, then settle the result.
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
    // The handler is taken off the queue before it runs, so a second modal form opened from inside
    // it gets the next handler. The default handler below is copied instead, because it serves
    // again.
    handler = std::move(modal_handlers_.front());
    modal_handlers_.pop_front();
  } else if (default_modal_) {
    handler = default_modal_;
  } else {
    Unscripted(record, "modal form " + form.Name() + " (" + record.text + ", caption \"" +
                           form.Caption() + "\")");
  }
  // Recorded before the handler runs, so this form comes ahead of the prompts that the handler
  // causes.
  prompts_.push_back(record);

  // Clears the result of an earlier showing, which would otherwise pass for a choice made this
  // time.
  form.modal_result_ = mrNone;
  ModalScope scope(form);
  SetShownModal(form, true);
  // The destructor undoes the presentation and the shown-modal mark however the function is left,
  // including by an exception from the handler. It runs before `scope` ends, as locals are
  // destroyed in reverse order.
  struct EndModal {
    TForm& form;
    ~EndModal() {
      UiDriver::EndModalPresentation(form);
      UiDriver::SetShownModal(form, false);
    }
  } end_modal{form};
  // Shown (offscreen in tests) as the Qt driver shows it, so that the form's show handling, its
  // frame and where the focus goes are as the user would have them.
  PresentModal(form);
  if (handler) handler(form);
  if (form.modal_result_ == mrNone) {
    // The user closed the window instead of choosing a button.
    if (CloseModalForm(form) && form.modal_result_ == mrNone) form.modal_result_ = mrCancel;
  }
  return form.modal_result_;
}

bool ScriptedUiDriver::FileDialog(TOpenDialog& dialog) {
  Prompt record{dialog.IsSaveDialog() ? Kind::SaveFile : Kind::OpenFile,
                dialog.Title,
                dialog.Filter,
                TMsgIcon::None,
                TMsgButtons::OkCancel,
                dialog.Name,
                true};
  bool ok = false;
  if (!file_answers_.empty()) {
    FileAnswer answer = std::move(file_answers_.front());
    file_answers_.pop_front();
    // A confirmed answer without paths counts as cancelled, and a cancelled dialog keeps its Files
    // and FileName as they were.
    ok = answer.ok && !answer.paths.empty();
    if (ok) {
      dialog.Files.clear();
      for (const std::string& path : answer.paths) {
        dialog.Files.push_back(WithDefaultExtension(path, dialog.DefaultExt));
      }
      dialog.FileName = dialog.Files.front();
    }
  } else {
    Unscripted(record, std::string(dialog.IsSaveDialog() ? "save" : "open") + " dialog \"" +
                           dialog.Title + "\"");
  }
  prompts_.push_back(record);
  return ok;
}

bool ScriptedUiDriver::FolderDialog(const std::string& caption, const std::string& root,
                                    std::string& directory) {
  Prompt record{Kind::Folder,
                caption,
                directory.empty() ? root : directory,
                TMsgIcon::None,
                TMsgButtons::OkCancel,
                {},
                true};
  bool ok = false;
  if (!folder_answers_.empty()) {
    FileAnswer answer = std::move(folder_answers_.front());
    folder_answers_.pop_front();
    ok = answer.ok;
    if (ok) directory = answer.paths.front();
  } else {
    Unscripted(record, "folder dialog \"" + caption + "\"");
  }
  prompts_.push_back(record);
  return ok;
}

bool ScriptedUiDriver::PrintDialog(TPrintDialog& dialog) {
  Prompt record{Kind::Print, {}, {}, TMsgIcon::None, TMsgButtons::OkCancel, dialog.Name, true};
  bool ok = false;
  if (!print_answers_.empty()) {
    // The answer leaves the queue before `fill` runs, so `fill` can queue further print answers
    // without disturbing the one in use.
    PrintAnswer answer = std::move(print_answers_.front());
    print_answers_.pop_front();
    ok = answer.ok;
    // The callback runs for a confirmed dialog only, and before the record is added, so prompts it
    // raises come earlier in prompts_.
    if (ok && answer.fill) answer.fill(dialog);
  } else {
    Unscripted(record, "print dialog " + dialog.Name);
  }
  prompts_.push_back(record);
  return ok;
}

}  // namespace dorvik
