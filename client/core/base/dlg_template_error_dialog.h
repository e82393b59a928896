// TdlgTemplateErrorDialog: where the report layer's template errors go. A report template that
// cannot be loaded (missing, damaged, naming a field the data lacks) must not stop the user with a
// dialog: the error is appended to event.report.log in the program folder and the report prints
// with the layout it has. The dialog is never shown.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

namespace dorvik {

// "event.report.log" in the program folder.
std::string TemplateErrorLogPath();

// One entry of the log: `now` in the default short date and long time formats, " : ", the
// message, CR LF, 34 dashes, CR LF.
std::string TemplateErrorLogEntry(TDateTime now, const std::string& message);

// Appends the entry for `message` (at Now()) to the log. A log that cannot be written is
// passed over silently: the report goes on.
void LogTemplateError(const std::string& message);

class TdlgTemplateErrorDialog : public TForm {
  Q_OBJECT

 public:
  explicit TdlgTemplateErrorDialog(QWidget* owner = nullptr);

  QPlainTextEdit* memErrorMessage = nullptr;

  // The memo takes the text and the entry goes to the log.
  void SetErrorMessage(const std::string& message);
  std::string ErrorMessage() const;
};

// Makes TdlgTemplateErrorDialog the report layer's template error sink, in place of any sink
// registered before.
void RegisterTemplateErrorDialog();

}  // namespace dorvik
