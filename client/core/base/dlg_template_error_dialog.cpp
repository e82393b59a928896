/*
 * Sends report template errors to a text log through a dialog object that stays off screen.
 * Registration installs a callback that builds a new dialog for each message and destroys it when
 * the callback ends. SetErrorMessage is where both effects meet: it fills the memo and then
 * appends the log entry.
 */
#include "client/core/base/dlg_template_error_dialog.h"

#include <QVBoxLayout>

#include "platform/office/reports/report.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

std::string TemplateErrorLogPath() {
  return IncludeTrailingPathDelimiter(ProgramFolder()) + "event.report.log";
}

std::string TemplateErrorLogEntry(TDateTime now, const std::string& message) {
  const FormatSettings& formats = DefaultFormatSettings();
  // `formats` serves twice: it supplies the date and time patterns, and it is passed on for
  // formatting `now`.
  return FormatDateTime(formats.ShortDateFormat + " " + formats.LongTimeFormat, now, formats) +
         " : " + message + "\r\n" + std::string(34, '-') + "\r\n";
}

void LogTemplateError(const std::string& message) {
  // Building the path and the entry happens inside the try as well, so a failure there is
  // swallowed like a failed write.
  try {
    AppendToFile(TemplateErrorLogPath(), TemplateErrorLogEntry(Now(), message));
  } catch (...) {
    // Nothing may keep the report from printing.
  }
}

TdlgTemplateErrorDialog::TdlgTemplateErrorDialog(QWidget* owner) : TForm(owner) {
  SetName("dlgTemplateErrorDialog");
  SetCaption("Template Error");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  memErrorMessage = NewControl<QPlainTextEdit>(ClientArea(), "memErrorMessage");
  memErrorMessage->setReadOnly(true);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(memErrorMessage);
}

void TdlgTemplateErrorDialog::SetErrorMessage(const std::string& message) {
  memErrorMessage->setPlainText(QString::fromStdString(message));
  LogTemplateError(message);
}

std::string TdlgTemplateErrorDialog::ErrorMessage() const {
  return memErrorMessage->toPlainText().toStdString();
}

void RegisterTemplateErrorDialog() {
  SetTemplateErrorSink([](const std::string& message) {
    TdlgTemplateErrorDialog dialog;
    dialog.SetErrorMessage(message);
  });
}

}  // namespace dorvik
