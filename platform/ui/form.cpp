#include "platform/ui/form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TForm::TForm(QWidget* owner, TFormStyle style) : QMainWindow(owner, Qt::Window), style_(style) {
  if (style_ == TFormStyle::fsMDIForm) {
    mdi_area_ = new QMdiArea(this);
    mdi_area_->setObjectName(QStringLiteral("ClientArea"));
    client_area_ = mdi_area_;
  } else {
    client_area_ = new QWidget(this);
    client_area_->setObjectName(QStringLiteral("ClientArea"));
  }
  setCentralWidget(client_area_);
  ApplyWindowFlags();
  if (TApplication* app = ApplicationOrNull()) app->AddForm(this);
}

TForm::~TForm() {
  if (modal_loop_ != nullptr) modal_loop_->quit();
  if (TApplication* app = ApplicationOrNull()) app->RemoveForm(this);
}

std::string TForm::Name() const { return objectName().toStdString(); }

void TForm::SetName(const std::string& name) { setObjectName(QString::fromStdString(name)); }

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetFormStyle(TFormStyle style) {
  if (style_ == TFormStyle::fsMDIForm || style_ == TFormStyle::fsMDIChild) return;
  if (style == TFormStyle::fsMDIForm || style == TFormStyle::fsMDIChild) return;
  style_ = style;
  ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  if (style_ == TFormStyle::fsMDIChild) return;
  bool was_visible = isVisible();
  Qt::WindowFlags flags = Qt::Window;
  switch (border_style_) {
    case TFormBorderStyle::bsDialog:
      flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
      break;
    case TFormBorderStyle::bsNone:
      flags = Qt::Window | Qt::FramelessWindowHint;
      break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsSizeable:
      break;
  }
  if (style_ == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  if (was_visible) show();
}

QMdiSubWindow* TForm::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void TForm::Show() {
  if (style_ != TFormStyle::fsMDIChild) {
    show();
    raise();
    activateWindow();
    return;
  }
  QMdiSubWindow* sub = SubWindow();
  if (sub == nullptr) {
    TForm* main = ApplicationOrNull() != nullptr ? Application().MainForm() : nullptr;
    if (main == nullptr || main->MdiArea() == nullptr) {
      throw Exception("Cannot create form. No MDI forms are currently active");
    }
    sub = main->MdiArea()->addSubWindow(this);
    // The form decides when it is freed (its close action), not the frame.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(main->MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
      if (w != nullptr && w == SubWindow() && OnActivate) OnActivate();
    });
  }
  show();
  sub->show();
  sub->raise();
  if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
}

bool TForm::Visible() const {
  if (QMdiSubWindow* sub = SubWindow()) return sub->isVisible() && isVisible();
  return isVisible();
}

bool TForm::Close() {
  if (QMdiSubWindow* sub = SubWindow()) return sub->close();
  return close();
}

void TForm::Release() {
  if (QMdiSubWindow* sub = SubWindow()) {
    sub->deleteLater();
  } else {
    deleteLater();
  }
}

TModalResult TForm::ShowModal() { return CurrentUiDriver().ShowModal(*this); }

void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  if (!shown_modal_ || result == mrNone) return;
  if (!CloseInternal(true)) {
    modal_result_ = mrNone;
    return;
  }
  if (modal_loop_ != nullptr) modal_loop_->quit();
}

std::vector<TForm*> TForm::MDIChildren() const {
  std::vector<TForm*> children;
  if (mdi_area_ == nullptr) return children;
  for (QMdiSubWindow* sub : mdi_area_->subWindowList()) {
    if (auto* form = dynamic_cast<TForm*>(sub->widget())) children.push_back(form);
  }
  return children;
}

TForm* TForm::ActiveMDIChild() const {
  if (mdi_area_ == nullptr) return nullptr;
  QMdiSubWindow* sub = mdi_area_->currentSubWindow();
  if (sub == nullptr || !sub->isVisible()) return nullptr;
  return dynamic_cast<TForm*>(sub->widget());
}

bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(can_close);
  return can_close;
}

void TForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(action);
}

bool TForm::CloseInternal(bool from_modal) {
  if (closing_) return false;
  closing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{closing_};

  if (!CloseQuery()) return false;
  TCloseAction action =
      style_ == TFormStyle::fsMDIChild ? TCloseAction::caMinimize : TCloseAction::caHide;
  if (from_modal || shown_modal_) action = TCloseAction::caHide;
  DoClose(action);
  if (action == TCloseAction::caNone) return false;
  // A modal form is hidden by its driver and freed by whoever created it.
  if (from_modal || shown_modal_) return true;
  switch (action) {
    case TCloseAction::caMinimize:
      if (QMdiSubWindow* sub = SubWindow()) {
        sub->showMinimized();
      } else {
        showMinimized();
      }
      return false;
    case TCloseAction::caFree:
      Release();
      break;
    case TCloseAction::caHide:
    case TCloseAction::caNone:
      break;
  }
  if (ApplicationOrNull() != nullptr && Application().MainForm() == this) {
    Application().Terminate();
  }
  return true;
}

void TForm::closeEvent(QCloseEvent* event) {
  if (shown_modal_) {
    if (CloseInternal(true)) {
      if (modal_result_ == mrNone) modal_result_ = mrCancel;
      if (modal_loop_ != nullptr) modal_loop_->quit();
      event->accept();
    } else {
      event->ignore();
    }
    return;
  }
  if (CloseInternal(false)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous() && OnShow) OnShow();
}

void TForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      style_ != TFormStyle::fsMDIChild && OnActivate) {
    OnActivate();
  }
}

}  // namespace dorvik
