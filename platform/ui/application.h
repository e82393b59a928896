// The application object: the one QApplication of a program, with the
// program-wide services its windows rely on (main form, open forms, cursors,
// the application-wide exception handler, modal detection).
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace dorvik {

class TForm;

enum class TCursor { crDefault, crHourGlass, crSQLWait, crHandPoint, crArrow };

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Requires: no other QApplication exists; argc/argv outlive the object.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Title shown in message boxes without a caption of their own.
  std::string Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Whether Run() shows the main form; a start-up that ends the program early
  // clears it before the loop starts.
  bool ShowMainForm = true;

  // The first window of the program; Run() shows it and closing it ends the loop.
  TForm* MainForm() const { return main_form_; }
  void SetMainForm(TForm* form) { main_form_ = form; }

  // Shows the main form (when ShowMainForm) and runs the message loop until
  // Terminate() or the main form closes. Returns at once when already terminated.
  int Run();
  // Ends the message loop; safe to call before Run().
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Lets pending events (paint, timers, input) be handled.
  static void ProcessMessages();

  // The application-wide handler for errors that escape an event handler.
  // EAbort never reaches it. Without a handler the error's message is shown.
  std::function<void(const std::exception&)> OnException;
  // Routes an error that escaped an event handler as described above.
  void HandleException(const std::exception& error);
  // Shows the error's message in a message box (the default handling).
  void ShowException(const std::exception& error);

  // The idle hook: runs once each time the message loop has handled what was
  // pending and is about to wait. OnIdle runs first, then every action's
  // OnUpdate (actions of hidden windows wait until they show). An error either
  // raises goes to HandleException. Tests call Idle() themselves.
  std::function<void()> OnIdle;
  void Idle();

  // The hint of the control or command under the mouse (the long part of a
  // "short|long" hint), as the windows' status bars show it. Setting it runs
  // OnHint; without OnHint the main form's status bar shows it when its
  // AutoHint is set.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  std::function<void()> OnHint;

  // Every open TForm, in creation order; the active one (the focused window,
  // or the active MDI child of the main form), or null.
  std::vector<TForm*> Forms() const { return forms_; }
  TForm* ActiveForm() const;
  // True when a form is being shown modally or a modal dialog is up.
  bool IsModalFormActive() const;

  // The screen cursor. crDefault removes every override.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // Qt calls event handlers from here; errors they raise end up in
  // HandleException instead of tearing the program down.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  friend class TForm;
  friend class ModalScope;
  void AddForm(TForm* form);
  void RemoveForm(TForm* form);

  std::string title_;
  std::string hint_;
  bool in_idle_ = false;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  std::vector<TForm*> forms_;
  int modal_depth_ = 0;
  TCursor cursor_ = TCursor::crDefault;
};

// The running application. Requires: a TApplication exists.
TApplication& Application();
// The running application or null (for code that also runs without one).
TApplication* ApplicationOrNull();

// Runs `body` and hands whatever it raises to the application's exception
// handler (without an application the error is written to stderr). Every slot
// the UI layer connects runs its handler through here, so that no error is
// ever thrown through Qt's own code.
void RunGuarded(const std::function<void()>& body);

// Calls a signal's handler with the signal's arguments, or with none when it
// takes none. Overloads rather than an `if constexpr` inside the lambda below:
// clang 14 instantiates a discarded branch of a nested generic lambda.
template <class F, class... Args>
requires std::is_invocable_v<const F&, Args...>
void CallSignalHandler(const F& handler, Args&&... args) { handler(std::forward<Args>(args)...); }
template <class F, class... Args>
void CallSignalHandler(const F& handler, Args&&...) {
  handler();
}

// Wraps a handler for connecting to a Qt signal: the handler runs guarded. A
// handler that takes no arguments may be connected to a signal that has some.
template <class F>
auto Guarded(F handler) {
  return [handler = std::move(handler)](auto&&... args) {
    RunGuarded([&] { CallSignalHandler(handler, std::forward<decltype(args)>(args)...); });
  };
}

// The long part of a "short|long" hint (the whole text when it has no "|").
std::string GetLongHint(const std::string& hint);
// The short part of a "short|long" hint.
std::string GetShortHint(const std::string& hint);

// Sets a cursor for its lifetime and puts the previous one back on every way
// out, also when an error leaves the scope.
class TCursorGuard {
 public:
  explicit TCursorGuard(TCursor cursor);
  ~TCursorGuard();
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;

 private:
  TCursor previous_;
};

// Marks a form as shown modally for its lifetime (the UiDriver's ShowModal
// holds one); IsModalFormActive() answers from it.
class ModalScope {
 public:
  explicit ModalScope(TForm& form);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

}  // namespace dorvik
