// Every modal interaction of the programs (message boxes, the plain message,
// the input box, the file, folder and print dialogs, ShowModal) goes through
// one UiDriver. The default driver shows real Qt dialogs; tests install a
// ScriptedUiDriver.
#pragma once

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <functional>
#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

enum class TMsgIcon { None, Information, Question, Warning, Error };
// The button sets of the message boxes; the first button is the default one.
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

class UiDriver {
 public:
  virtual ~UiDriver() = default;

  // A message box; an empty caption shows the application title. Returns the
  // button chosen (mrOk, mrCancel, mrYes, mrNo, mrRetry, mrAbort, mrIgnore);
  // closing the box (Escape) answers mrCancel where there is a Cancel button,
  // else No, else Abort, else OK.
  virtual TModalResult MessageBox(const std::string& text, const std::string& caption,
                                  TMsgIcon icon, TMsgButtons buttons) = 0;
  // The plain message: no icon, OK only, the application title as caption.
  virtual void ShowMessage(const std::string& text) = 0;
  // Asks for one line of text. Returns true for OK; `value` holds the text in
  // the box either way (it starts as the default).
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
  // The same box with the typing masked, for passwords. Both drivers here override it; the
  // base keeps older drivers working by asking through InputQuery.
  virtual bool InputPasswordQuery(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
    return InputQuery(caption, prompt, value);
  }
  // Shows `form` modally until its modal result is set or it is closed
  // (a close without a result gives mrCancel). Returns the modal result.
  virtual TModalResult ShowModal(TForm& form) = 0;
  // The open or save dialog (dialog.IsSaveDialog()); see TOpenDialog::Execute.
  virtual bool FileDialog(TOpenDialog& dialog) = 0;
  // The folder dialog; see SelectDirectory.
  virtual bool FolderDialog(const std::string& caption, const std::string& root,
                            std::string& directory) = 0;
  // The print dialog; see TPrintDialog::Execute.
  virtual bool PrintDialog(TPrintDialog& dialog) = 0;
  // The font dialog starting on `font`: true when the user chose a font, which is then in
  // `font`. A driver without one answers false.
  virtual bool FontDialog(QFont& font) {
    (void)font;
    return false;
  }
  // The colour dialog starting on `colour`: true when the user chose a colour, which is then in
  // `colour`. A driver without one answers false.
  virtual bool ColorDialog(QColor& colour) {
    (void)colour;
    return false;
  }
  // The warning sound of a refused command (nothing found, nothing to do).
  virtual void Beep() {}

 protected:
  // Hooks for drivers: the form's close protocol and modal bookkeeping.
  static bool CloseModalForm(TForm& form) { return form.CloseInternal(true); }
  static void SetShownModal(TForm& form, bool modal) {
    form.shown_modal_ = modal;
    if (modal) form.modal_closed_ = false;
  }
  // Shows a form for its modal showing: a dialog frame (no minimise or maximise), inside the
  // screen, application-modal and active; an interruption (TForm::Interruption) on top without
  // taking the focus and without blocking the other windows. EndModalPresentation hides it and
  // puts its window back as it was.
  static void PresentModal(TForm& form) { form.PresentModal(); }
  static void EndModalPresentation(TForm& form) { form.EndModalPresentation(); }
};

// The driver in use: the installed one, else the base driver (the Qt driver,
// or in tests the one that fails unscripted prompts; see
// SetUnscriptedPromptHandler).
UiDriver& CurrentUiDriver();
// Installs `driver` (not owned; null puts the base driver back). Returns the
// one installed before.
UiDriver* InstallUiDriver(UiDriver* driver);

// What happens to a prompt no test scripted (see ScriptedUiDriver for which
// prompts count). Test programs set a handler that fails the running test at
// once; while one is set, a prompt made with no driver installed is answered
// by a driver that reports every prompt this way instead of a real dialog that
// would wait for a user. Without a handler unscripted prompts are only
// recorded. The prompt is still answered (Cancel, else No, else Abort, else
// OK; a modal form is closed with mrCancel), so nothing blocks.
using UnscriptedPromptHandler = std::function<void(const std::string& description)>;
void SetUnscriptedPromptHandler(UnscriptedPromptHandler handler);
bool HasUnscriptedPromptHandler();
void ReportUnscriptedPrompt(const std::string& description);

// The answer a box gives when closed without a choice (see MessageBox).
TModalResult EscapeResult(TMsgButtons buttons);

// The Qt dialogs.
class QtUiDriver : public UiDriver {
 public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool InputPasswordQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) override;
  TModalResult ShowModal(TForm& form) override;
  bool FileDialog(TOpenDialog& dialog) override;
  bool FolderDialog(const std::string& caption, const std::string& root,
                    std::string& directory) override;
  bool PrintDialog(TPrintDialog& dialog) override;
  bool FontDialog(QFont& font) override;
  bool ColorDialog(QColor& colour) override;
  void Beep() override;

  // The message box's buttons for a set: the buttons, the default and the
  // Escape button.
  struct Buttons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    QMessageBox::StandardButton escape_button;
  };
  static Buttons ButtonsFor(TMsgButtons buttons);
  // The modal result of a standard button (mrCancel for one without its own).
  static TModalResult ResultOf(QMessageBox::StandardButton button);
  // Builds the box MessageBox shows (for the caller to exec).
  static void SetUpMessageBox(QMessageBox& box, const std::string& text, const std::string& caption,
                              TMsgIcon icon, TMsgButtons buttons);
};

// Shortcuts through the current driver.
TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                        TMsgButtons buttons = TMsgButtons::Ok);
void ShowMessage(const std::string& text);
// The text in the box when the dialog ends, also after Cancel.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& default_text);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// The font dialog through the current driver (see UiDriver::FontDialog).
bool FontDialog(QFont& font);
// The colour dialog through the current driver (see UiDriver::ColorDialog).
bool ColorDialog(QColor& colour);
// The warning sound through the current driver.
void Beep();
// The input box with the typing masked: the text in the box when the dialog ends.
std::string PasswordInputBox(const std::string& caption, const std::string& prompt,
                             const std::string& default_text);
bool InputPasswordQuery(const std::string& caption, const std::string& prompt, std::string& value);

}  // namespace dorvik
