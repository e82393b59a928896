// Forms: the base of every window, dialog and MDI child. A form builds its
// controls in code on ClientArea(); controls carry the component names the
// business code uses as both member name and objectName.
#pragma once

#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QEventLoop;

namespace dorvik {

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

enum class TFormStyle { fsNormal, fsMDIForm, fsMDIChild, fsStayOnTop };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };

class TForm : public QMainWindow {
  Q_OBJECT

 public:
  // `owner` is the form's owner: the form is destroyed with it (null: the
  // application frees it at exit). An MDI child needs the application's main
  // form to be an fsMDIForm; it is placed in its MDI area when first shown.
  explicit TForm(QWidget* owner = nullptr, TFormStyle style = TFormStyle::fsNormal);
  ~TForm() override;

  std::string Name() const;
  void SetName(const std::string& name);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  TFormStyle FormStyle() const { return style_; }
  // Switches stay-on-top for a normal form; MDI styles are fixed at creation.
  void SetFormStyle(TFormStyle style);
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);

  // The widget the form's controls live on.
  QWidget* ClientArea() const { return client_area_; }

  // Shows the form; an MDI child goes into the main form's MDI area. Raises
  // Exception "Cannot create form. No MDI forms are currently active" for an
  // MDI child when the main form is not an fsMDIForm.
  void Show();
  // Asks CloseQuery/OnClose and acts on the close action (hide, free, none).
  // Returns whether the form closed.
  bool Close();
  // Frees the form once the current event has been handled.
  void Release();
  bool Visible() const;

  // Shows the form modally through the installed UiDriver and returns its
  // modal result; None on entry. Never call on a visible modeless form.
  TModalResult ShowModal();
  bool IsShownModal() const { return shown_modal_; }
  TModalResult ModalResult() const { return modal_result_; }
  // While shown modally a result other than mrNone closes the form (subject to
  // CloseQuery; a refusal resets it to mrNone and the form stays open).
  void SetModalResult(TModalResult result);

  // Events, in the platform's spirit: plain callables that may be replaced.
  std::function<void()> OnShow;
  std::function<void()> OnActivate;
  std::function<void(bool& can_close)> OnCloseQuery;
  std::function<void(TCloseAction& action)> OnClose;

  // For an fsMDIForm: its MDI area, children and the active child.
  QMdiArea* MdiArea() const { return mdi_area_; }
  std::vector<TForm*> MDIChildren() const;
  TForm* ActiveMDIChild() const;

  // Finds a control by component name among the form's children, or null.
  template <class W = QWidget>
  W* FindComponent(const std::string& name) const {
    return findChild<W*>(QString::fromStdString(name));
  }

 protected:
  // Derived forms refine these; the base calls the OnCloseQuery/OnClose events.
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& action);

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class QtUiDriver;
  friend class ScriptedUiDriver;
  friend class UiDriver;
  // Runs the close protocol; `from_modal` when ending a modal showing.
  bool CloseInternal(bool from_modal);
  QMdiSubWindow* SubWindow() const;
  void ApplyWindowFlags();

  TFormStyle style_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  QWidget* client_area_ = nullptr;
  QMdiArea* mdi_area_ = nullptr;
  TModalResult modal_result_ = mrNone;
  bool shown_modal_ = false;
  bool closing_ = false;
  QEventLoop* modal_loop_ = nullptr;
};

// Creates a control with its component name as objectName.
template <class W, class... Args>
W* NewControl(QWidget* parent, const char* name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromUtf8(name));
  return w;
}

}  // namespace dorvik
