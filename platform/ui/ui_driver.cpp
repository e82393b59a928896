#include "platform/ui/ui_driver.h"

#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include "platform/ui/application.h"

namespace dorvik {

namespace {

UiDriver* g_installed = nullptr;

QString CaptionOrTitle(const std::string& caption) {
  if (!caption.empty()) return QString::fromStdString(caption);
  if (TApplication* app = ApplicationOrNull()) return QString::fromStdString(app->Title());
  return QString();
}

QWidget* DialogParent() {
  if (TApplication* app = ApplicationOrNull()) {
    if (QWidget* w = QApplication::activeWindow()) return w;
    if (TForm* main = app->MainForm()) return main;
  }
  return nullptr;
}

}  // namespace

UiDriver& CurrentUiDriver() {
  static QtUiDriver qt_driver;
  return g_installed != nullptr ? *g_installed : qt_driver;
}

UiDriver* InstallUiDriver(UiDriver* driver) {
  UiDriver* previous = g_installed;
  g_installed = driver;
  return previous;
}

TModalResult QtUiDriver::MessageBox(const std::string& text, const std::string& caption,
                                    TMsgIcon icon, TMsgButtons buttons) {
  QMessageBox box(DialogParent());
  box.setWindowTitle(CaptionOrTitle(caption));
  box.setText(QString::fromStdString(text));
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
  switch (buttons) {
    case TMsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case TMsgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case TMsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    case TMsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    default:
      return mrCancel;
  }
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
  value = dialog.textValue().toStdString();
  return ok;
}

TModalResult QtUiDriver::ShowModal(TForm& form) {
  form.modal_result_ = mrNone;
  ModalScope scope(form);
  SetShownModal(form, true);
  QPointer<TForm> alive(&form);
  QEventLoop loop;
  form.modal_loop_ = &loop;
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  form.raise();
  form.activateWindow();
  loop.exec(QEventLoop::DialogExec);
  if (alive.isNull()) return mrCancel;
  form.modal_loop_ = nullptr;
  form.hide();
  form.setWindowModality(Qt::NonModal);
  SetShownModal(form, false);
  return form.modal_result_;
}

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

}  // namespace dorvik
