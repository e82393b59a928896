#include "platform/ui/application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QDateTimeEdit>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db/db_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/action.h"
#include "platform/ui/display_formats.h"
#include "platform/ui/form.h"
#include "platform/ui/icons.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

TApplication* g_application = nullptr;

Qt::CursorShape ShapeOf(TCursor cursor) {
  switch (cursor) {
    case TCursor::crHourGlass:
      return Qt::WaitCursor;
    case TCursor::crSQLWait:
      return Qt::BusyCursor;
    case TCursor::crHandPoint:
      return Qt::PointingHandCursor;
    case TCursor::crArrow:
    case TCursor::crDefault:
      break;
  }
  return Qt::ArrowCursor;
}

// Qt keeps its sockets and locks in the session's private runtime folder. Where the session names
// none, the program uses one of its own (made as Qt would make it, private to the user), so that
// Qt does not warn about it at every start.
int& WithRuntimeFolder(int& argc) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return argc;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) +
                       "/runtime-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Only a real folder of this user that nobody else can enter will do.
  if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
      (info.st_mode & 0077) == 0) {
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(WithRuntimeFolder(argc), argv) {
  assert(g_application == nullptr);
  g_application = this;
  setQuitOnLastWindowClosed(false);
  // Errors the dataset framework reports instead of raising (a filter handler, a BLOB
  // stream closing) must reach the same handler as every other error.
  SetDataExceptionHandler([this](const std::exception& error) { HandleException(error); });
  // The desktop's icon theme, else a theme that is commonly installed.
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  // The windows' own icon until the program gives its own.
  setWindowIcon(GlyphIcon("dorvik"));
  // The loop is about to wait: everything pending has been handled.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Idle(); });
  }
}

TApplication::~TApplication() {
  // Forms without an owner belong to the application; free them while the
  // widgets' world still exists. A form may free others as it goes.
  while (!forms_.empty()) {
    TForm* form = forms_.back();
    if (form->parent() == nullptr) {
      delete form;
    } else {
      forms_.pop_back();
    }
  }
  SetDataExceptionHandler(nullptr);
  g_application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  // Only the program's own message boxes show it: given to Qt as the display name, it would be
  // appended to every window's title by the desktop's frame.
  title_ = title;
}

int TApplication::Run() {
  if (terminated_) return 0;
  if (main_form_ != nullptr && ShowMainForm) main_form_->Show();
  return exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  // quit() only ends a running loop; a loop started later checks the flag.
  QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
  quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  if (OnException) {
    OnException(error);
  } else {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  CurrentUiDriver().MessageBox(error.what(), title_, TMsgIcon::Error, TMsgButtons::Ok);
}

void TApplication::Idle() {
  if (in_idle_) return;
  in_idle_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_idle_};
  if (OnIdle) RunGuarded(OnIdle);
  UpdateActions();
}

void TApplication::SetHint(const std::string& hint) {
  std::string long_hint = GetLongHint(hint);
  if (long_hint == hint_) return;
  hint_ = long_hint;
  if (OnHint) {
    RunGuarded(OnHint);
    return;
  }
  if (main_form_ != nullptr) {
    if (TStatusBar* bar = main_form_->StatusBar(); bar != nullptr && bar->AutoHint) {
      bar->ShowHint(hint_);
    }
  }
}

TForm* TApplication::ActiveForm() const {
  TForm* active = nullptr;
  for (QWidget* w = activeWindow(); w != nullptr && active == nullptr; w = w->parentWidget()) {
    active = dynamic_cast<TForm*>(w);
  }
  if (active != nullptr && active->FormStyle() == TFormStyle::fsMDIForm) {
    if (TForm* child = active->ActiveMDIChild()) return child;
  }
  return active;
}

bool TApplication::IsModalFormActive() const {
  return modal_depth_ > 0 || activeModalWidget() != nullptr;
}

void TApplication::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  while (overrideCursor() != nullptr) restoreOverrideCursor();
  if (cursor != TCursor::crDefault) setOverrideCursor(QCursor(ShapeOf(cursor)));
  cursor_ = cursor;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // Every date and time box shows the program's formats, whoever made it.
  if (event->type() == QEvent::Polish) {
    if (auto* edit = qobject_cast<QDateTimeEdit*>(receiver)) ApplyDisplayFormats(*edit);
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    HandleException(Exception("Unknown error"));
  }
  return false;
}

void TApplication::AddForm(TForm* form) { forms_.push_back(form); }

void TApplication::RemoveForm(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (main_form_ == form) main_form_ = nullptr;
}

void RunGuarded(const std::function<void()>& body) {
  auto report = [](const std::exception& error) {
    if (TApplication* app = ApplicationOrNull()) {
      app->HandleException(error);
    } else if (dynamic_cast<const EAbort*>(&error) == nullptr) {
      std::fprintf(stderr, "%s\n", error.what());
    }
  };
  try {
    body();
  } catch (const std::exception& error) {
    report(error);
  } catch (...) {
    report(Exception("Unknown error"));
  }
}

std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

TApplication& Application() {
  assert(g_application != nullptr);
  return *g_application;
}

TApplication* ApplicationOrNull() { return g_application; }

TCursorGuard::TCursorGuard(TCursor cursor) : previous_(Application().Cursor()) {
  Application().SetCursor(cursor);
}

TCursorGuard::~TCursorGuard() { Application().SetCursor(previous_); }

ModalScope::ModalScope(TForm& /*form*/) {
  if (g_application != nullptr) ++g_application->modal_depth_;
}

ModalScope::~ModalScope() {
  if (g_application != nullptr) --g_application->modal_depth_;
}

}  // namespace dorvik
