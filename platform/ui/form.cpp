#include "platform/ui/form.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window_placement.h"

namespace dorvik {

namespace {

constexpr char kMenuGroupProperty[] = "dorvikMenuGroup";

// The main form's own menus count as group 0 unless given one.
int OwnGroup(const QAction* action) {
  int group = action->menu() != nullptr ? MenuGroupIndex(action->menu()) : kNoMenuGroup;
  return group == kNoMenuGroup ? 0 : group;
}

bool Usable(const QPushButton* button, const QWidget* form) {
  return button != nullptr && button->isEnabled() && button->isVisibleTo(form);
}

// The room the desktop's frame takes around a top-level window: known once it has shown, else the
// style's title bar over a thin border.
QMargins FrameMargins(const QWidget& window) {
  if (window.testAttribute(Qt::WA_WState_Created) && window.isVisible()) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
  }
  const int border = 4;
  return QMargins(border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                  border);
}

// The width a top-level window needs for the desktop to show its whole caption beside the
// title bar's buttons (the desktop's title font is not known: the application's, bold, stands in
// for it).
int CaptionWidth(const QWidget& window) {
  QFont font = QApplication::font();
  font.setBold(true);
  const int title = QFontMetrics(font).horizontalAdvance(window.windowTitle());
  const int buttons = 3 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return title + buttons + 48;
}

// Moves and shrinks a top-level window so that its frame lies inside the screen's available area.
// Its place is kept where the program or the desktop chose it and it fits.
void FitIntoScreen(QWidget& window) {
  const QRect area = AvailableScreenArea(&window);
  if (area.isEmpty()) return;
  const QMargins margins = FrameMargins(window);
  const QRect frame = window.geometry().marginsAdded(margins);
  const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize()).grownBy(margins);
  const QRect fitted = FitInside(frame, area, minimum);
  const QSize inner = fitted.marginsRemoved(margins).size();
  if (inner != window.size()) window.resize(inner);
  if (fitted.topLeft() != frame.topLeft() &&
      (window.testAttribute(Qt::WA_Moved) || window.isVisible())) {
    window.move(fitted.topLeft());
  }
}

}  // namespace

void SetMenuGroupIndex(QMenu* menu, int group_index) {
  if (menu != nullptr) menu->menuAction()->setProperty(kMenuGroupProperty, group_index);
}

int MenuGroupIndex(const QMenu* menu) {
  if (menu == nullptr) return kNoMenuGroup;
  QVariant value = menu->menuAction()->property(kMenuGroupProperty);
  return value.isValid() ? value.toInt() : kNoMenuGroup;
}

TForm* ParentForm(const QWidget* control) {
  for (QWidget* w = control != nullptr ? control->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (auto* form = dynamic_cast<TForm*>(w)) return form;
  }
  return nullptr;
}

bool IsControlEntered(const QEvent* event) {
  if (event == nullptr || event->type() != QEvent::FocusIn) return false;
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

bool FocusControlWidget(QWidget* control) {
  if (control == nullptr) return false;
  // Bring every page that holds the control to the front, outermost last.
  for (QWidget* child = control; child != nullptr; child = child->parentWidget()) {
    QWidget* parent = child->parentWidget();
    if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
        tabs->setCurrentWidget(child);
      } else {
        stack->setCurrentWidget(child);
      }
    }
    if (auto* form = dynamic_cast<TForm*>(child)) {
      if (form->FormStyle() == TFormStyle::fsMDIChild && form->Visible()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
          if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        }
      }
    }
  }
  if (!control->isEnabled() || control->focusPolicy() == Qt::NoFocus) return false;
  control->setFocus(Qt::OtherFocusReason);
  return control->window()->focusWidget() == control || control->hasFocus();
}

bool IsTextEntry(const QWidget* widget) {
  if (widget == nullptr) return false;
  if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
      qobject_cast<const QTextEdit*>(widget) != nullptr ||
      qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
      qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
    return true;
  }
  const auto* combo = qobject_cast<const QComboBox*>(widget);
  return combo != nullptr && combo->isEditable();
}

QWidget* FirstEntryControl(QWidget* container) {
  if (container == nullptr) return nullptr;
  auto takes_focus = [container](QWidget* w) {
    return w != container && container->isAncestorOf(w) && w->isEnabled() &&
           w->isVisibleTo(container) && (w->focusPolicy() & Qt::TabFocus) != 0;
  };
  auto changes_field = [](QWidget* w) {
    auto* control = dynamic_cast<TDBControlLink*>(w);
    if (control == nullptr || control->Field() == nullptr) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isReadOnly()) {
      return false;
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w); memo != nullptr && memo->isReadOnly()) {
      return false;
    }
    return control->DataLink().CanModify();
  };
  auto is_choice = [](QWidget* w) {
    return IsTextEntry(w) || qobject_cast<QComboBox*>(w) != nullptr ||
           qobject_cast<QAbstractButton*>(w) != nullptr && qobject_cast<QPushButton*>(w) == nullptr;
  };
  // The focus chain runs through the whole window; the container's part of it is in Tab order.
  std::vector<QWidget*> order;
  QWidget* start = container->window();
  QWidget* w = start;
  do {
    if (takes_focus(w)) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != nullptr && w != start);
  for (QWidget* candidate : order) {
    if (changes_field(candidate)) return candidate;
  }
  for (QWidget* candidate : order) {
    if (is_choice(candidate)) return candidate;
  }
  return nullptr;
}

TForm::TForm(QWidget* owner, TFormStyle style) : QMainWindow(owner, Qt::Window), style_(style) {
  if (style_ == TFormStyle::fsMDIForm) {
    mdi_area_ = new QMdiArea(this);
    mdi_area_->setObjectName(QStringLiteral("ClientArea"));
    // A child larger than the area (or one the user moved partly out) stays reachable.
    mdi_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    client_area_ = mdi_area_;
  } else {
    client_area_ = new QWidget(this);
    client_area_->setObjectName(QStringLiteral("ClientArea"));
  }
  setCentralWidget(client_area_);
  ApplyWindowFlags();
  if (mdi_area_ != nullptr) {
    connect(mdi_area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
      RunGuarded(
          [&] { MergeChildMenus(sub != nullptr ? dynamic_cast<TForm*>(sub->widget()) : nullptr); });
    });
  }
  if (TApplication* app = ApplicationOrNull()) app->AddForm(this);
}

TForm::~TForm() {
  if (modal_loop_ != nullptr) modal_loop_->quit();
  // Qt drops a connection only when the receiving QObject goes, after this
  // destructor: none may reach this form's code any more.
  if (mdi_area_ != nullptr) disconnect(mdi_area_, nullptr, this, nullptr);
  disconnect(activate_connection_);
  // A child going away takes its menus out of the main form's menu bar.
  if (TForm* main = ApplicationOrNull() != nullptr ? Application().MainForm() : nullptr) {
    if (main != this && main->merged_child_.data() == this) main->MergeChildMenus(nullptr);
  }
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
      flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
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
  // Shown now, a form on its way out would leave an empty MDI frame behind.
  if (released_) return;
  if (style_ != TFormStyle::fsMDIChild) {
    PlaceOnFirstShow(false);
    if (interruption_ && !isVisible()) {
      PresentInterruption(false);
      return;
    }
    if (isMinimized() || window_state_ != wsNormal) {
      ApplyWindowState();
    } else {
      show();
    }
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
    // The size the form was given (or needs) is the size inside the frame.
    QSize wanted = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    sub = main->MdiArea()->addSubWindow(this);
    QMargins frame = sub->contentsMargins();
    sub->resize(wanted.width() + frame.left() + frame.right(),
                wanted.height() + frame.top() + frame.bottom());
    placed_ = true;
    if (KeepsPlacement()) {
      if (std::optional<TWindowPlacement> kept = ReadWindowPlacement(Name())) {
        sub->resize(kept->geometry.size().expandedTo(LeastSubWindowSize(*sub)));
        MarkKeptSize(*sub);
      }
    }
    PlaceNewSubWindow(*main->MdiArea(), *sub);
    // The form decides when it is freed (its close action), not the frame.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    activate_connection_ =
        connect(main->MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
          if (w != nullptr && w == SubWindow() && OnActivate) RunGuarded(OnActivate);
        });
    if (QMenuBar* own = qobject_cast<QMenuBar*>(menuWidget())) own->hide();
  }
  // Beside a maximised child a new one opens maximised too, as the area would make it on
  // activation: made so here, after the form has shown and sized itself, so that its frame
  // takes the whole area.
  bool beside_maximised = false;
  if (QMdiArea* area = sub->mdiArea(); area != nullptr && !sub->isVisible()) {
    for (QMdiSubWindow* other : area->subWindowList()) {
      if (other != sub && other->isVisible() && other->isMaximized()) beside_maximised = true;
    }
  }
  show();
  if (sub->isMinimized() && window_state_ == wsMinimized) window_state_ = wsNormal;
  if (beside_maximised && window_state_ == wsNormal) window_state_ = wsMaximized;
  if (window_state_ != wsNormal || sub->isMinimized()) {
    ApplyWindowState();
  } else {
    sub->show();
  }
  sub->raise();
  if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  // A form that sized itself as it showed is put back to fill its maximised frame, and the frame
  // over the whole area: else it would be drawn at its own size over the other windows.
  if (sub->isMaximized() && sub->mdiArea() != nullptr) {
    if (sub->geometry() != sub->mdiArea()->viewport()->rect()) {
      sub->showNormal();
      sub->showMaximized();
    }
    if (geometry() != sub->contentsRect() && sub->layout() != nullptr) {
      sub->layout()->invalidate();
      sub->layout()->activate();
    }
  }
}

bool TForm::KeepsPlacement() const {
  return RememberPlacement && border_style_ == TFormBorderStyle::bsSizeable && !shown_modal_ &&
         !objectName().isEmpty();
}

void TForm::PlaceOnFirstShow(bool modal) {
  if (placed_) return;
  placed_ = true;
  if (!modal && KeepsPlacement()) {
    if (std::optional<TWindowPlacement> kept = ReadWindowPlacement(Name())) {
      setGeometry(kept->geometry);
      if (kept->maximized && window_state_ == wsNormal) window_state_ = wsMaximized;
    }
  }
  // A window narrower than its caption would have the caption cut.
  if (!windowTitle().isEmpty() && (windowFlags() & Qt::FramelessWindowHint) == 0) {
    const int needed = CaptionWidth(*this);
    if (width() < needed && maximumWidth() >= needed) resize(needed, height());
  }
  FitIntoScreen(*this);
}

void TForm::SavePlacement() {
  if (!placed_ || !KeepsPlacement()) return;
  TWindowPlacement placement;
  if (QMdiSubWindow* sub = SubWindow()) {
    // A child keeps its size; where it goes is the area's to decide.
    if (sub->isMinimized() || sub->isMaximized()) return;
    placement.geometry = QRect(sub->pos(), sub->size().expandedTo(LeastSubWindowSize(*sub)));
  } else {
    if (isMinimized()) return;
    placement.geometry = isMaximized() ? normalGeometry() : geometry();
    placement.maximized = isMaximized();
  }
  WriteWindowPlacement(Name(), placement);
}

void TForm::PresentModal() {
  if (style_ != TFormStyle::fsMDIChild && !flags_before_modal_.has_value()) {
    // A modal window is a dialog: it is closed or answered, never minimised or maximised.
    const Qt::WindowFlags flags = windowFlags();
    flags_before_modal_ = flags;
    if ((flags & Qt::FramelessWindowHint) == 0) {
      Qt::WindowFlags dialog = (flags & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowType_Mask)) |
                               Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (interruption_) dialog |= Qt::WindowStaysOnTopHint;
      setWindowFlags(dialog);
    }
  }
  PlaceOnFirstShow(true);
  if (interruption_) {
    PresentInterruption(true);
    return;
  }
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
}

void TForm::EndModalPresentation() {
  hide();
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  if (flags_before_modal_.has_value()) {
    const Qt::WindowFlags flags = *flags_before_modal_;
    flags_before_modal_.reset();
    if (windowFlags() != flags) setWindowFlags(flags);
  }
}

void TForm::PresentInterruption(bool modal) {
  // The user is typing when a window of this program has the focus in a text control, or when
  // the active window is not the main form: the keys stay where they go.
  QPointer<QWidget> active = QApplication::activeWindow();
  QPointer<QWidget> focus = QApplication::focusWidget();
  TForm* main = ApplicationOrNull() != nullptr ? Application().MainForm() : nullptr;
  const bool take_focus = active.isNull() ? false : active == main && !IsTextEntry(focus.data());
  // Modal or not, the other windows stay usable: only this window's own caller waits.
  (void)modal;
  setWindowModality(Qt::NonModal);
  if (!take_focus && !windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
      !flags_before_modal_.has_value()) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  setAttribute(Qt::WA_ShowWithoutActivating, !take_focus);
  show();
  raise();
  if (take_focus) {
    activateWindow();
    return;
  }
  // Some platforms activate every window that shows: the activation they send is taken back
  // before the user's next key.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (!active.isNull() && QApplication::activeWindow() != active.data()) {
    active->activateWindow();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (!focus.isNull() && QApplication::focusWidget() != focus.data()) {
    focus->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void TForm::ShowHelp(const std::string& caption) {
  MessageBox("The Dorvik help file is not available on this system", caption,
             TMsgIcon::Information);
}

void TForm::SetHeight(int height) {
  // Controls shown or hidden just before (as a form arranges itself when it shows) count at
  // once: the minimum the layout worked out with them would hold the window at its old height.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QLayout* own = layout()) {
    own->invalidate();
    own->activate();
  }
  QMdiSubWindow* sub = SubWindow();
  if (sub != nullptr && sub->layout() != nullptr) {
    sub->layout()->invalidate();
    sub->layout()->activate();
  }
  if (sub == nullptr) {
    resize(width(), height);
    return;
  }
  // The area decides a minimised or maximised child's size.
  if (sub->isMinimized() || sub->isMaximized()) return;
  const QMargins frame = sub->contentsMargins();
  sub->resize(sub->width(), height + frame.top() + frame.bottom());
}

TWindowState TForm::WindowState() const {
  const QWidget* frame = SubWindow() != nullptr ? static_cast<const QWidget*>(SubWindow()) : this;
  if (!frame->isVisible()) return window_state_;
  if (frame->isMinimized()) return wsMinimized;
  if (frame->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  window_state_ = state;
  if (Visible()) ApplyWindowState();
}

void TForm::ApplyWindowState() {
  QWidget* frame = SubWindow() != nullptr ? static_cast<QWidget*>(SubWindow()) : this;
  switch (window_state_) {
    case wsMinimized:
      frame->showMinimized();
      // As on the desktop, a child that is minimised hands the focus to another.
      if (QMdiSubWindow* sub = SubWindow();
          sub != nullptr && sub->mdiArea() != nullptr && sub->mdiArea()->activeSubWindow() == sub) {
        for (QMdiSubWindow* other : sub->mdiArea()->subWindowList(QMdiArea::StackingOrder)) {
          if (other != sub && other->isVisible() && !other->isMinimized()) {
            sub->mdiArea()->setActiveSubWindow(other);
          }
        }
      }
      break;
    case wsMaximized:
      frame->showMaximized();
      break;
    case wsNormal:
      frame->showNormal();
      break;
  }
}

TStatusBar* TForm::StatusBar() {
  if (status_bar_ == nullptr) {
    status_bar_ = new TStatusBar(this);
    setStatusBar(status_bar_);
  }
  return status_bar_;
}

QWidget* TForm::ActiveControl() const { return active_control_.data(); }

void TForm::SetActiveControl(QWidget* control) {
  active_control_ = control;
  if (control != nullptr && Visible()) FocusControlWidget(control);
}

QPushButton* TForm::DefaultButton() const {
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (ParentForm(button) != this || !Usable(button, this)) continue;
    auto* own = qobject_cast<TButton*>(button);
    if (own != nullptr ? own->Default() : button->isDefault()) return button;
  }
  return nullptr;
}

QPushButton* TForm::CancelButton() const {
  for (TButton* button : findChildren<TButton*>()) {
    if (ParentForm(button) == this && Usable(button, this) && button->Cancel()) return button;
  }
  return nullptr;
}

void TForm::keyPressEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    QPushButton* target = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      target = focused != nullptr && ParentForm(focused) == this && Usable(focused, this)
                   ? focused
                   : DefaultButton();
    } else if (event->key() == Qt::Key_Escape) {
      target = CancelButton();
      if (target == nullptr && shown_modal_) {
        // A dialog without a cancel button is left as its close box leaves it.
        event->accept();
        close();
        return;
      }
    } else if (event->key() == Qt::Key_F1) {
      event->accept();
      RunGuarded([] { ShowHelp(); });
      return;
    }
    if (target != nullptr) {
      event->accept();
      target->click();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    if (TApplication* app = ApplicationOrNull()) {
      app->SetHint(static_cast<QStatusTipEvent*>(event)->tip().toStdString());
    }
    return true;
  }
  return QMainWindow::event(event);
}

void TForm::Cascade() {
  if (mdi_area_ == nullptr) return;
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* sub : mdi_area_->subWindowList(QMdiArea::CreationOrder)) {
    if (sub->isVisible() && !sub->isMinimized()) windows.push_back(sub);
  }
  CascadeSubWindows(*mdi_area_, windows);
  if (QMdiSubWindow* active = mdi_area_->activeSubWindow()) active->raise();
}

void TForm::Tile() {
  if (mdi_area_ == nullptr) return;
  std::vector<QMdiSubWindow*> tiled;
  bool any_minimized = false;
  for (QMdiSubWindow* sub : mdi_area_->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isVisible()) continue;
    if (sub->isMinimized()) {
      any_minimized = true;
      continue;
    }
    if (sub->isMaximized()) sub->showNormal();
    tiled.push_back(sub);
  }
  if (tiled.empty()) return;
  QRect area = mdi_area_->viewport()->rect();
  if (any_minimized) {
    // Leave the bottom row to the minimised children.
    area.setBottom(area.bottom() - mdi_area_->fontMetrics().height() * 2);
  }
  const int n = static_cast<int>(tiled.size());
  int across = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n))));
  int along = (n + across - 1) / across;
  // tbHorizontal: `along` rows in each of `across` columns; tbVertical the other way round.
  int columns = TileMode == tbHorizontal ? across : along;
  int rows = TileMode == tbHorizontal ? along : across;
  for (int i = 0; i < n; ++i) {
    int column = TileMode == tbHorizontal ? i / rows : i % columns;
    int row = TileMode == tbHorizontal ? i % rows : i / columns;
    // The last window of an incomplete line takes the rest of that line.
    bool last = i == n - 1;
    int x = area.left() + area.width() * column / columns;
    int y = area.top() + area.height() * row / rows;
    int right = area.left() + area.width() * (column + 1) / columns;
    int bottom = area.top() + area.height() * (row + 1) / rows;
    if (last && TileMode == tbHorizontal) bottom = area.bottom() + 1;
    if (last && TileMode == tbVertical) right = area.right() + 1;
    tiled[static_cast<size_t>(i)]->setGeometry(x, y, right - x, bottom - y);
  }
  ArrangeIcons();
}

void TForm::ArrangeIcons() {
  if (mdi_area_ == nullptr) return;
  QRect area = mdi_area_->viewport()->rect();
  int x = area.left();
  for (QMdiSubWindow* sub : mdi_area_->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isVisible() || !sub->isMinimized()) continue;
    QSize size = sub->size();
    if (x > area.left() && x + size.width() > area.right()) x = area.left();
    sub->move(x, area.bottom() + 1 - size.height());
    x += size.width();
  }
}

void TForm::Next() {
  if (mdi_area_ != nullptr) mdi_area_->activateNextSubWindow();
}

void TForm::Previous() {
  if (mdi_area_ != nullptr) mdi_area_->activatePreviousSubWindow();
}

void TForm::SetWindowMenu(QMenu* menu) {
  if (window_menu_ != nullptr) disconnect(window_menu_, nullptr, this, nullptr);
  for (const QPointer<QAction>& a : window_list_actions_) delete a.data();
  window_list_actions_.clear();
  window_menu_ = menu;
  if (menu != nullptr) {
    connect(menu, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { FillWindowMenu(); }); });
  }
}

void TForm::FillWindowMenu() {
  for (const QPointer<QAction>& a : window_list_actions_) delete a.data();
  window_list_actions_.clear();
  if (window_menu_ == nullptr) return;
  std::vector<TForm*> children;
  for (TForm* child : MDIChildren()) {
    if (child->Visible()) children.push_back(child);
  }
  if (children.empty()) return;
  window_list_actions_.push_back(window_menu_->addSeparator());
  TForm* active = ActiveMDIChild();
  int number = 0;
  for (TForm* child : children) {
    ++number;
    QString caption = QString::fromStdString(child->Caption()).replace('&', QStringLiteral("&&"));
    QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(caption)
                               : QStringLiteral("%1 %2").arg(number).arg(caption);
    QAction* entry = window_menu_->addAction(text);
    entry->setObjectName(QString::fromStdString("Window" + std::to_string(number)));
    entry->setCheckable(true);
    entry->setChecked(child == active);
    QPointer<TForm> target(child);
    connect(entry, &QAction::triggered, this, Guarded([target] {
              if (target.isNull()) return;
              if (target->WindowState() == wsMinimized) target->SetWindowState(wsNormal);
              target->Show();
            }));
    window_list_actions_.push_back(entry);
  }
}

void TForm::MergeChildMenus(TForm* child) {
  if (child == merged_child_.data() && child != nullptr) return;
  QMenuBar* bar = qobject_cast<QMenuBar*>(menuWidget());
  for (const QPointer<QAction>& a : merged_actions_) {
    if (!a.isNull() && bar != nullptr) bar->removeAction(a);
  }
  for (const QPointer<QAction>& a : hidden_own_actions_) {
    if (!a.isNull()) a->setVisible(true);
  }
  merged_actions_.clear();
  hidden_own_actions_.clear();
  merged_child_ = child;
  if (child == nullptr || bar == nullptr) return;
  QMenuBar* child_bar = qobject_cast<QMenuBar*>(child->menuWidget());
  if (child_bar == nullptr) return;
  child_bar->hide();
  const QList<QAction*> own = bar->actions();
  QAction* window_action = window_menu_ != nullptr ? window_menu_->menuAction() : nullptr;
  if (window_action != nullptr && !own.contains(window_action)) window_action = nullptr;
  // Menus with a group first, by the groups' order; then those without one.
  const QList<QAction*> theirs = child_bar->actions();
  std::vector<QAction*> incoming(theirs.begin(), theirs.end());
  std::stable_partition(incoming.begin(), incoming.end(), [](QAction* a) {
    return a->menu() != nullptr && MenuGroupIndex(a->menu()) != kNoMenuGroup;
  });
  for (QAction* action : incoming) {
    int group = action->menu() != nullptr ? MenuGroupIndex(action->menu()) : kNoMenuGroup;
    QAction* before = nullptr;
    if (group == kNoMenuGroup) {
      before = window_action;
    } else {
      for (QAction* mine : own) {
        if (OwnGroup(mine) == group && mine->isVisible()) {
          mine->setVisible(false);
          hidden_own_actions_.push_back(mine);
        }
        if (before == nullptr && OwnGroup(mine) > group) before = mine;
      }
    }
    bar->insertAction(before, action);
    merged_actions_.push_back(action);
  }
}

bool TForm::Visible() const {
  // A minimised child's frame shows while the form inside it is hidden.
  if (QMdiSubWindow* sub = SubWindow())
    return sub->isVisible() && (isVisible() || sub->isMinimized());
  return isVisible();
}

bool TForm::Close() {
  if (QMdiSubWindow* sub = SubWindow()) return sub->close();
  return close();
}

void TForm::Release() {
  released_ = true;
  if (QMdiSubWindow* sub = SubWindow()) {
    sub->deleteLater();
  } else {
    deleteLater();
  }
}

TModalResult TForm::ShowModal() { return CurrentUiDriver().ShowModal(*this); }

void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  // Set while the form closes (its OnClose choosing what ShowModal returns): the close under way
  // ends the showing with it.
  if (closing_) return;
  if (!shown_modal_ || modal_closed_ || result == mrNone) return;
  if (!CloseInternal(true)) {
    modal_result_ = mrNone;
    return;
  }
  modal_closed_ = true;
  if (modal_loop_ != nullptr) modal_loop_->quit();
}

void TForm::ButtonClicked(TModalResult result, const std::function<void()>& handler) {
  if (result != mrNone) modal_result_ = result;
  bool failed = false;
  if (handler) {
    RunGuarded([&] {
      try {
        handler();
      } catch (...) {
        failed = true;
        throw;
      }
    });
  }
  if (result == mrNone) return;
  if (failed) {
    // The command did not finish: the dialog stays open for another try.
    if (!modal_closed_) modal_result_ = mrNone;
    return;
  }
  if (modal_result_ != mrNone) SetModalResult(modal_result_);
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
  if (action != TCloseAction::caMinimize) SavePlacement();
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
    if (modal_closed_) {
      event->accept();
      return;
    }
    if (CloseInternal(true)) {
      modal_closed_ = true;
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
  if (event->spontaneous()) return;
  // Now the desktop's frame is known: the whole window goes inside the screen.
  if (style_ != TFormStyle::fsMDIChild && !isMaximized() && !isFullScreen()) FitIntoScreen(*this);
  if (OnShow) RunGuarded(OnShow);
  if (!active_control_.isNull()) FocusControlWidget(active_control_);
}

void TForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      style_ != TFormStyle::fsMDIChild && OnActivate) {
    RunGuarded(OnActivate);
  }
}

}  // namespace dorvik
