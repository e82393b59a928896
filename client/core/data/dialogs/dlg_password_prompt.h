// TdlgPasswordPrompt: asks for a password in a masked edit (the offline password prompt).
// The text in the box counts as the answer whether OK or Cancel ends it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgPasswordPrompt : public TForm {
  Q_OBJECT

 public:
  TdlgPasswordPrompt(const std::string& caption, const std::string& prompt,
                     QWidget* owner = nullptr);

  QLabel* lblPrompt = nullptr;
  QLineEdit* txtPassword = nullptr;  // shows "*" for each character
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  std::string Text() const { return txtPassword->text().toStdString(); }

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the prompt modally and returns the text in the box when it ends.
std::string PasswordBox(const std::string& caption, const std::string& prompt);

}  // namespace dorvik
