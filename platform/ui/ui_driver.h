// Every modal interaction of the programs (message boxes, the plain message,
// the input box, ShowModal) goes through one UiDriver. The default driver
// shows real Qt dialogs; tests install a ScriptedUiDriver.
#pragma once

#include <string>

#include "platform/ui/form.h"

namespace dorvik {

enum class TMsgIcon { None, Information, Question, Warning, Error };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };

class UiDriver {
 public:
  virtual ~UiDriver() = default;

  // A message box; an empty caption shows the application title. Returns the
  // button chosen (mrOk, mrCancel, mrYes, mrNo); closing the box answers
  // mrCancel where there is a Cancel button, else No, else OK.
  virtual TModalResult MessageBox(const std::string& text, const std::string& caption,
                                  TMsgIcon icon, TMsgButtons buttons) = 0;
  // The plain message: no icon, OK only, the application title as caption.
  virtual void ShowMessage(const std::string& text) = 0;
  // Asks for one line of text. Returns true for OK; `value` holds the text in
  // the box either way (it starts as the default).
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
  // Shows `form` modally until its modal result is set or it is closed
  // (a close without a result gives mrCancel). Returns the modal result.
  virtual TModalResult ShowModal(TForm& form) = 0;

 protected:
  // Hooks for drivers: the form's close protocol and modal bookkeeping.
  static bool CloseModalForm(TForm& form) { return form.CloseInternal(true); }
  static void SetShownModal(TForm& form, bool modal) { form.shown_modal_ = modal; }
};

// The driver in use: the installed one, else the Qt driver.
UiDriver& CurrentUiDriver();
// Installs `driver` (not owned; null puts the Qt driver back). Returns the one
// installed before.
UiDriver* InstallUiDriver(UiDriver* driver);

// The Qt dialogs.
class QtUiDriver : public UiDriver {
 public:
  TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  TModalResult ShowModal(TForm& form) override;
};

// Shortcuts through the current driver.
TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                        TMsgButtons buttons = TMsgButtons::Ok);
void ShowMessage(const std::string& text);
// The text in the box when the dialog ends, also after Cancel.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& default_text);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

}  // namespace dorvik
