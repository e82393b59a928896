// TfrmShortMessage: shows the administrator's broadcast texts, one a line.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmShortMessage : public TForm {
  Q_OBJECT

 public:
  explicit TfrmShortMessage(QWidget* owner = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  TButton* Button1 = nullptr;  // "OK", closes with mrCancel

  // Appends `text` as a further line of the memo.
  void AddLine(const std::string& text);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
