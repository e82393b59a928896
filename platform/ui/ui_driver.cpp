/*
 * Sends modal prompts through one current driver and implements the driver that shows real Qt
 * dialogs. The free functions and the Execute methods near the end only forward to
 * CurrentUiDriver, so installing another driver redirects their callers at once. Two globals, the
 * installed driver and the unscripted-prompt handler, decide which driver that is. The Qt dialogs
 * start from the values in their arguments or dialog object and write the user's choices back
 * there. FileDialog also leans on the two text helpers at the end, which split a filter text and
 * normalise a default extension.
 */
#include "platform/ui/ui_driver.h"

#include <QColorDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "platform/ui/application.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {

namespace {

// Not owned: whoever installs a driver must keep it alive until another one, or null, takes its
// place.
UiDriver* g_installed = nullptr;
UnscriptedPromptHandler g_unscripted;

QString CaptionOrTitle(const std::string& caption) {
  if (!caption.empty()) return QString::fromStdString(caption);
  if (TApplication* app = ApplicationOrNull()) return QString::fromStdString(app->Title());
  return QString();
}

// The active window comes first so that a prompt raised from a dialog belongs to that dialog and
// not to the main form. Without an application object the prompt has no parent.
QWidget* DialogParent() {
  if (TApplication* app = ApplicationOrNull()) {
    if (QWidget* w = QApplication::activeWindow()) return w;
    if (TForm* main = app->MainForm()) return main;
  }
  return nullptr;
}

// The Qt name filters of a filter text: "Text File (*.txt)".
QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  for (const auto& [description, patterns] : ParseDialogFilter(filter)) {
    QString list = QString::fromStdString(patterns);
    // Qt separates patterns by spaces: "Images" with "*.bmp;*.png" becomes "Images (*.bmp *.png)".
    list.replace(';', ' ');
    filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(description), list);
  }
  return filters;
}

}  // namespace

UiDriver& CurrentUiDriver() {
  // Both base drivers are built on the first call and live until the program ends. The order of
  // the tests below lets an installed driver win over the handler, and the handler over real
  // dialogs.
  static QtUiDriver qt_driver;
  static ScriptedUiDriver unscripted(ScriptedUiDriver::kNotInstalled);
  if (g_installed != nullptr) return *g_installed;
  if (g_unscripted) return unscripted;
  return qt_driver;
}

// The previous driver is returned so that a caller can put it back, which lets installations nest.
UiDriver* InstallUiDriver(UiDriver* driver) {
  UiDriver* previous = g_installed;
  g_installed = driver;
  return previous;
}

void SetUnscriptedPromptHandler(UnscriptedPromptHandler handler) {
  // An empty handler brings the real dialogs back wherever no driver is installed.
  g_unscripted = std::move(handler);
}

bool HasUnscriptedPromptHandler() { return static_cast<bool>(g_unscripted); }

void ReportUnscriptedPrompt(const std::string& description) {
  if (g_unscripted) g_unscripted(description);
}

// Keep this in step with the escape buttons in ButtonsFor: MessageBox falls back to it when Qt
// names no clicked button, and both ways of closing must give the same answer.
TModalResult EscapeResult(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OkCancel:
    case TMsgButtons::YesNoCancel:
    case TMsgButtons::RetryCancel:
      return mrCancel;
    case TMsgButtons::YesNo:
      return mrNo;
    case TMsgButtons::AbortRetryIgnore:
      return mrAbort;
    case TMsgButtons::Ok:
      break;
  }
  return mrOk;
}

QtUiDriver::Buttons QtUiDriver::ButtonsFor(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok:
      return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    case TMsgButtons::OkCancel:
      return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case TMsgButtons::YesNo:
      return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    case TMsgButtons::YesNoCancel:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
              QMessageBox::Cancel};
    case TMsgButtons::RetryCancel:
      return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Cancel};
    case TMsgButtons::AbortRetryIgnore:
      return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort,
              QMessageBox::Abort};
  }
  // Reached only by a value outside the enumeration; the box still gets a button to close it with.
  return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
}

TModalResult QtUiDriver::ResultOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    case QMessageBox::Retry:
      return mrRetry;
    case QMessageBox::Abort:
      return mrAbort;
    case QMessageBox::Ignore:
      return mrIgnore;
    // Cancel itself lands here too.
    default:
      return mrCancel;
  }
}

void QtUiDriver::SetUpMessageBox(QMessageBox& box, const std::string& text,
                                 const std::string& caption, TMsgIcon icon, TMsgButtons buttons) {
  box.setWindowTitle(CaptionOrTitle(caption));
  // "\r" in the system's texts is a line break.
  QString body = QString::fromStdString(text);
  // The pair goes first: in the other order "a\r\nb" would get two line breaks instead of one.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  box.setText(body);
  // Keeps markup in a text literal; by default Qt guesses the format and may render it as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case TMsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case TMsgIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  Buttons set = ButtonsFor(buttons);
  // The buttons must be added before the next two calls, which ignore a button the box does not
  // hold.
  box.setStandardButtons(set.buttons);
  box.setDefaultButton(set.default_button);
  box.setEscapeButton(set.escape_button);
}

TModalResult QtUiDriver::MessageBox(const std::string& text, const std::string& caption,
                                    TMsgIcon icon, TMsgButtons buttons) {
  QMessageBox box(DialogParent());
  SetUpMessageBox(box, text, caption, icon, buttons);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) return EscapeResult(buttons);
  return ResultOf(box.standardButton(clicked));
}

void QtUiDriver::ShowMessage(const std::string& text) {
  MessageBox(text, std::string(), TMsgIcon::None, TMsgButtons::Ok);
}

bool QtUiDriver::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) {
  QInputDialog dialog(DialogParent());
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextValue(QString::fromStdString(value));
  bool ok = dialog.exec() == QDialog::Accepted;
  // Written back after Cancel as well, because InputBox drops the result and returns this text.
  value = dialog.textValue().toStdString();
  return ok;
}

bool QtUiDriver::FontDialog(QFont& font) {
  bool ok = false;
  // Only `ok` tells a cancel apart, since getFont then returns the starting font.
  QFont chosen = QFontDialog::getFont(&ok, font, DialogParent());
  if (ok) font = chosen;
  return ok;
}

bool QtUiDriver::ColorDialog(QColor& colour) {
  const QColor chosen = QColorDialog::getColor(colour, DialogParent());
  // A cancelled dialog returns an invalid colour; `colour` keeps its value then.
  if (!chosen.isValid()) return false;
  colour = chosen;
  return true;
}

void QtUiDriver::Beep() { QApplication::beep(); }

bool QtUiDriver::InputPasswordQuery(const std::string& caption, const std::string& prompt,
                                    std::string& value) {
  QInputDialog dialog(DialogParent());
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString::fromStdString(value));
  bool ok = dialog.exec() == QDialog::Accepted;
  value = dialog.textValue().toStdString();
  return ok;
}

// Blocks in a local event loop while the form is shown, lending the loop to the form through
// modal_loop_ so that it can be ended from there. The result is cleared, the modal flag set and
// the loop stored before PresentModal, because events may already run inside it. SetShownModal
// also resets modal_closed_, which the test before exec reads.
TModalResult QtUiDriver::ShowModal(TForm& form) {
  form.modal_result_ = mrNone;
  ModalScope scope(form);
  SetShownModal(form, true);
  // The form may be deleted by a handler while events run. The pointer turns null then, and the
  // form's members must not be touched afterwards, so the clean-up below is skipped.
  QPointer<TForm> alive(&form);
  QEventLoop loop;
  form.modal_loop_ = &loop;
  PresentModal(form);
  // A pop-up raised by a timer runs events while it is presented: a result set then (or the
  // window closed) asked a loop that was not running yet to quit, which it never hears.
  if (!alive.isNull() && !form.modal_closed_) loop.exec(QEventLoop::DialogExec);
  if (alive.isNull()) return mrCancel;
  // The loop is a local variable; the form must not keep its address past this function.
  form.modal_loop_ = nullptr;
  EndModalPresentation(form);
  SetShownModal(form, false);
  return form.modal_result_;
}

bool QtUiDriver::FileDialog(TOpenDialog& dialog) {
  const bool save = dialog.IsSaveDialog();
  QFileDialog box(DialogParent(), QString::fromStdString(dialog.Title));
  box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    box.setFileMode(QFileDialog::AnyFile);
  } else if ((dialog.Options & ofAllowMultiSelect) != 0) {
    box.setFileMode(QFileDialog::ExistingFiles);
  } else if ((dialog.Options & (ofFileMustExist | ofCreatePrompt)) == ofFileMustExist) {
    // Strict mode applies only when ofCreatePrompt is absent. With both flags set the box takes
    // any name, so that a missing file can reach the question about creating it below.
    box.setFileMode(QFileDialog::ExistingFile);
  } else {
    box.setFileMode(QFileDialog::AnyFile);
  }
  if (save && (dialog.Options & ofOverwritePrompt) == 0) {
    // Qt asks before overwriting unless told otherwise, so only the absence of ofOverwritePrompt
    // needs a call.
    box.setOption(QFileDialog::DontConfirmOverwrite, true);
  }
  QStringList filters = NameFilters(dialog.Filter);
  if (!filters.isEmpty()) {
    box.setNameFilters(filters);
    // FilterIndex counts from 1 and is forced into range: with three filters, 0 selects position
    // 0, 2 selects position 1 and 9 selects position 2. The clamp needs at least one filter, which
    // the enclosing test ensures.
    int index = std::clamp(dialog.FilterIndex, 1, static_cast<int>(filters.size())) - 1;
    box.selectNameFilter(filters[index]);
  }
  // An empty file name makes the helper return just the dot and the extension: "*.txt" gives
  // ".txt", and substr(1) leaves "txt". A wildcard such as "*" gives an empty text, and no suffix
  // is set.
  std::string ext = WithDefaultExtension("", dialog.DefaultExt);
  if (!ext.empty()) box.setDefaultSuffix(QString::fromStdString(ext.substr(1)));
  if (!dialog.InitialDir.empty()) box.setDirectory(QString::fromStdString(dialog.InitialDir));
  if (!dialog.FileName.empty()) box.selectFile(QString::fromStdString(dialog.FileName));
  // A refused choice shows the same box again. The dialog object is written only after both checks
  // pass, so cancelling at any round leaves it as it was.
  while (true) {
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    QStringList chosen = box.selectedFiles();
    QFileInfo first(chosen.front());
    if ((dialog.Options & ofNoReadOnlyReturn) != 0 && first.exists() && !first.isWritable()) {
      MessageBox(first.filePath().toStdString() + "\rThis file exists and is read-only.",
                 dialog.Title, TMsgIcon::Warning, TMsgButtons::Ok);
      continue;
    }
    if (!save && (dialog.Options & ofCreatePrompt) != 0 && !first.exists() &&
        MessageBox(first.filePath().toStdString() + "\rThis file does not exist.\rCreate the file?",
                   dialog.Title, TMsgIcon::Question, TMsgButtons::YesNo) != mrYes) {
      continue;
    }
    dialog.Files.clear();
    for (const QString& file : chosen) dialog.Files.push_back(file.toStdString());
    dialog.FileName = dialog.Files.front();
    // The filters were added in the order of dialog.Filter, so the position found is the index
    // less one. Without filters the search gives -1 and FilterIndex stays.
    int index = static_cast<int>(filters.indexOf(box.selectedNameFilter()));
    if (index >= 0) dialog.FilterIndex = index + 1;
    return true;
  }
}

bool QtUiDriver::FolderDialog(const std::string& caption, const std::string& root,
                              std::string& directory) {
  // A directory already set wins as the starting place; `root` serves only when there is none.
  QString start = QString::fromStdString(directory.empty() ? root : directory);
  QString chosen =
      QFileDialog::getExistingDirectory(DialogParent(), QString::fromStdString(caption), start);
  if (chosen.isEmpty()) return false;
  directory = chosen.toStdString();
  return true;
}

bool QtUiDriver::PrintDialog(TPrintDialog& dialog) {
  // Carries the settings into the box and the choices back out. It is declared before the box,
  // which holds a pointer to it, and so outlives it.
  QPrinter printer;
  if (!dialog.PrinterName.empty())
    printer.setPrinterName(QString::fromStdString(dialog.PrinterName));
  // A count of 0 or less becomes one copy.
  printer.setCopyCount(std::max(1, dialog.Copies));
  printer.setCollateCopies(dialog.Collate);
  QPrintDialog box(&printer, DialogParent());
  // Without a positive MaxPage, Qt's own page limits stay in force.
  if (dialog.MaxPage > 0) box.setMinMax(std::max(1, dialog.MinPage), dialog.MaxPage);
  if (dialog.PrintRange == prPageNums && dialog.FromPage > 0) {
    box.setPrintRange(QAbstractPrintDialog::PageRange);
    // An end before the start is raised to it: 5 to 2 becomes 5 to 5.
    printer.setFromTo(dialog.FromPage, std::max(dialog.FromPage, dialog.ToPage));
  }
  if (box.exec() != QDialog::Accepted) return false;
  dialog.PrinterName = printer.printerName().toStdString();
  dialog.Copies = printer.copyCount();
  dialog.Collate = printer.collateCopies();
  // FromPage and ToPage are written for a page range only; after the other choices they keep their
  // old numbers.
  switch (box.printRange()) {
    case QAbstractPrintDialog::PageRange:
      dialog.PrintRange = prPageNums;
      dialog.FromPage = printer.fromPage();
      dialog.ToPage = printer.toPage();
      break;
    case QAbstractPrintDialog::Selection:
      dialog.PrintRange = prSelection;
      break;
    default:
      dialog.PrintRange = prAllPages;
      break;
  }
  // A file name on the printer is what marks printing to a file; when it is empty, PrintFileName
  // is cleared as well.
  dialog.PrintToFile = !printer.outputFileName().isEmpty();
  dialog.PrintFileName = printer.outputFileName().toStdString();
  return true;
}

// Inside QtUiDriver the same name means the member, so the questions FileDialog asks stay with the
// Qt driver whichever driver is current.
TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                        TMsgButtons buttons) {
  return CurrentUiDriver().MessageBox(text, caption, icon, buttons);
}

void ShowMessage(const std::string& text) { CurrentUiDriver().ShowMessage(text); }

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& default_text) {
  std::string value = default_text;
  CurrentUiDriver().InputQuery(caption, prompt, value);
  return value;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return CurrentUiDriver().InputQuery(caption, prompt, value);
}

bool FontDialog(QFont& font) { return CurrentUiDriver().FontDialog(font); }

bool ColorDialog(QColor& colour) { return CurrentUiDriver().ColorDialog(colour); }

void Beep() { CurrentUiDriver().Beep(); }

std::string PasswordInputBox(const std::string& caption, const std::string& prompt,
                             const std::string& default_text) {
  std::string value = default_text;
  CurrentUiDriver().InputPasswordQuery(caption, prompt, value);
  return value;
}

bool InputPasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return CurrentUiDriver().InputPasswordQuery(caption, prompt, value);
}

// ---- The dialog components ---------------------------------------------------------------

bool TOpenDialog::Execute() { return CurrentUiDriver().FileDialog(*this); }

bool TPrintDialog::Execute() { return CurrentUiDriver().PrintDialog(*this); }

bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory) {
  return CurrentUiDriver().FolderDialog(caption, root, directory);
}

// Cuts the text at each bar and pairs the pieces: "Text|*.txt|All|*.*" gives two pairs. A last
// piece without a partner is dropped, so "Text|*.txt|All" gives one, and an empty filter gives
// none.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // After a trailing bar `start` equals the size; substr still accepts that and yields an empty
  // last piece.
  while (start <= filter.size() && !filter.empty()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(filter.substr(start));
      break;
    }
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

std::string WithDefaultExtension(const std::string& file_name, const std::string& default_ext) {
  std::string ext = default_ext;
  // This step and the next reduce "*.txt", ".txt" and "txt" to the same "txt".
  if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
  if (!ext.empty() && ext[0] == '.') ext = ext.substr(1);
  // A pattern that still holds a wildcard names no single extension, so the file name is left
  // alone.
  if (ext.empty() || ext.find_first_of("*?") != std::string::npos) return file_name;
  // Only the last path component is searched for a dot: with "txt", "/data/v1.2/notes" becomes
  // "/data/v1.2/notes.txt", while "notes.md" stays as it is.
  size_t slash = file_name.find_last_of('/');
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  if (!file_name.empty() && base.find('.') != std::string::npos) return file_name;
  return file_name + "." + ext;
}

}  // namespace dorvik
