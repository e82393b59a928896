// TButton: a push button with the dialog properties of the original platform.
// Default: Enter anywhere on its form clicks it (unless another push button
// has the focus). Cancel: Escape clicks it. ModalResult: a click sets the
// form's modal result before OnClick runs and, when the form is shown
// modally, closes it with that result afterwards; OnClick may put the result
// back to mrNone (or raise) to keep the dialog open.
#pragma once

#include <QPushButton>
#include <functional>
#include <string>

#include "platform/ui/form.h"

namespace dorvik {

class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);
  TButton(const QString& caption, QWidget* parent);
  TButton(const std::string& caption, QWidget* parent);
  TButton(const char* caption, QWidget* parent);

  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

  bool Default() const { return isDefault(); }
  void SetDefault(bool value) { setDefault(value); }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result) { modal_result_ = result; }
  // The short part of a "short|long" hint is the tooltip, the long part the
  // status bar's hint.
  void SetHint(const std::string& hint);
  // A theme icon by its freedesktop name, with a fallback (see ThemeIcon).
  void SetIconName(const std::string& name);

  // Runs on every click (mouse, keyboard, Click()); errors go to the
  // application's handler.
  std::function<void()> OnClick;
  // Clicks the button as the user would (nothing when disabled).
  void Click() { click(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Clicked();
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
};

}  // namespace dorvik
