// Forms: the base of every window, dialog and MDI child. A form builds its
// controls in code on ClientArea(); controls carry the component names the
// business code uses as both member name and objectName.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QEventLoop;
class QMenu;
class QPushButton;

namespace dorvik {

class TStatusBar;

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
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// How Tile() places the MDI children: tbHorizontal one above the other, each as
// wide as the area; tbVertical side by side, each as high as the area.
enum TTileMode { tbHorizontal, tbVertical };

// The group a window's top-level menu belongs to when an MDI child's menus are
// merged into the main form's menu bar. A child's menu with the group of some
// of the main form's menus replaces them while the child is active; other
// groups are placed by their order. A child's menu without a group is put
// before the main form's window menu (or at the end). The main form's menus
// have group 0 unless given one.
constexpr int kNoMenuGroup = -1;
void SetMenuGroupIndex(QMenu* menu, int group_index);
int MenuGroupIndex(const QMenu* menu);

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

  // Shows the form, raised and activated (an interruption is not activated: see
  // SetInterruption); an MDI child goes into the main form's MDI area, maximised over the whole
  // area when the child it joins there is maximised. Raises
  // Exception "Cannot create form. No MDI forms are currently active" for an
  // MDI child when the main form is not an fsMDIForm. A form that was released
  // (it closed itself, also while it was being created) is not shown again.
  void Show();
  // Asks CloseQuery/OnClose and acts on the close action (hide, free, none).
  // Returns whether the form closed.
  bool Close();
  // Frees the form once the current event has been handled.
  void Release();
  bool Released() const { return released_; }
  bool Visible() const;

  // Shows the form modally through the installed UiDriver and returns its
  // modal result; None on entry. Never call on a visible modeless form.
  TModalResult ShowModal();
  bool IsShownModal() const { return shown_modal_; }
  TModalResult ModalResult() const { return modal_result_; }
  // While shown modally a result other than mrNone closes the form (subject to
  // CloseQuery; a refusal resets it to mrNone and the form stays open). Set
  // while the form is closing (from OnClose or DoClose) it is the result the
  // showing ends with.
  void SetModalResult(TModalResult result);

  // Dialog keys: Enter clicks the focused push button, else the default button
  // (a TButton with Default set, or a QPushButton marked default); Escape
  // clicks the cancel button (a TButton with Cancel set). Controls that use
  // the key themselves (a memo's Enter, an open drop-down) keep it. Null when
  // the form has none; buttons of forms inside this one do not count.
  QPushButton* DefaultButton() const;
  QPushButton* CancelButton() const;

  // The control that gets the focus when the form shows.
  QWidget* ActiveControl() const;
  void SetActiveControl(QWidget* control);

  // Normal, minimised or maximised; for an MDI child its frame in the main
  // form's area. Set before Show() it applies when the form shows.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);

  // Whether the form's size (and for a top-level form its place and maximised state) is kept
  // between runs in the settings store under its Name(): put back when it first shows, saved when
  // it closes (an MDI child's never below the least size its controls need). Only a sizeable form
  // shown without ShowModal is kept; its own size is the default of the first run. Every form, kept
  // or not, first shows inside the screen's available area (an MDI child inside its main form's
  // area), no larger than it as far as its controls allow.
  bool RememberPlacement = true;

  // A window a timer raises (an alert, a hint, a reminder) while the user may be typing in
  // another: shown, modally or not, on top of the other windows without taking the keyboard
  // focus, unless the user's active window is the main form and no text control there has the
  // focus; a click or the desktop's window switching reaches it. Shown modally it waits for its
  // result as any modal form does (IsModalFormActive is true meanwhile) but leaves the other
  // windows usable, so that what is being typed is not lost. Every window raised by a timer sets
  // this before it shows.
  bool Interruption() const { return interruption_; }
  void SetInterruption(bool interruption) { interruption_ = interruption; }

  // Sets the height of the form's inside, as a program sets a window's height at run time. An MDI
  // child's frame grows or shrinks with it (the frame's layout would otherwise put the old height
  // back); a minimised or maximised child is left as it is.
  void SetHeight(int height);

  // The form's status bar, made on first use (a TStatusBar at the foot).
  TStatusBar* StatusBar();
  // The status bar if the form has one, else null.
  TStatusBar* FindStatusBar() const { return status_bar_; }

  // Events, in the platform's spirit: plain callables that may be replaced.
  std::function<void()> OnShow;
  std::function<void()> OnActivate;
  std::function<void(bool& can_close)> OnCloseQuery;
  std::function<void(TCloseAction& action)> OnClose;

  // For an fsMDIForm: its MDI area, children and the active child.
  QMdiArea* MdiArea() const { return mdi_area_; }
  std::vector<TForm*> MDIChildren() const;
  TForm* ActiveMDIChild() const;
  // Arranging the MDI children: overlapping from the top left; side by side or
  // one above the other as TileMode says (minimised children stay minimised);
  // minimised children in a row along the bottom; the next or previous child
  // made active. Nothing happens on a form that is not an fsMDIForm.
  void Cascade();
  TTileMode TileMode = tbHorizontal;
  void Tile();
  void ArrangeIcons();
  void Next();
  void Previous();
  // The menu that lists the MDI children: when it opens, a separator and one
  // checked-when-active entry per child ("&1 Accounts", ...) follow the items
  // the program put in it; choosing one activates that child.
  void SetWindowMenu(QMenu* menu);
  QMenu* WindowMenu() const { return window_menu_; }

  // The help of the form: F1 anywhere in it and the help commands of the programs. The help files
  // are not available on this system: it shows the message that says so (information icon).
  static void ShowHelp(const std::string& caption = "Dorvik");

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
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class QtUiDriver;
  friend class ScriptedUiDriver;
  friend class UiDriver;
  friend class TButton;
  // A button with a modal result was clicked: the result is set, the button's
  // handler runs, and a modal form closes with the result unless the handler
  // failed or put the result back to mrNone.
  void ButtonClicked(TModalResult result, const std::function<void()>& handler);
  // Merges the active child's menus into this (main) form's menu bar.
  void MergeChildMenus(TForm* child);
  void FillWindowMenu();
  void ApplyWindowState();
  // Runs the close protocol; `from_modal` when ending a modal showing.
  bool CloseInternal(bool from_modal);
  QMdiSubWindow* SubWindow() const;
  void ApplyWindowFlags();
  // The first showing of a top-level form: the kept place (see RememberPlacement), then inside
  // the screen's available area.
  void PlaceOnFirstShow(bool modal);
  // Keeps the size and place of a form that closes (see RememberPlacement).
  void SavePlacement();
  bool KeepsPlacement() const;
  // Shows a form as modal dialogs and interruptions show (see UiDriver::PresentModal).
  void PresentModal();
  void EndModalPresentation();
  void PresentInterruption(bool modal);

  TFormStyle style_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  QWidget* client_area_ = nullptr;
  QMdiArea* mdi_area_ = nullptr;
  TModalResult modal_result_ = mrNone;
  bool shown_modal_ = false;
  bool closing_ = false;
  bool released_ = false;
  QEventLoop* modal_loop_ = nullptr;
  TWindowState window_state_ = wsNormal;
  QPointer<QWidget> active_control_;
  // The modal showing has ended (the form closed with its result).
  bool modal_closed_ = false;
  TStatusBar* status_bar_ = nullptr;
  QMenu* window_menu_ = nullptr;
  std::vector<QPointer<QAction>> window_list_actions_;
  // Menus of the active child shown in this form's menu bar, and this form's
  // own menus they hide.
  std::vector<QPointer<QAction>> merged_actions_;
  std::vector<QPointer<QAction>> hidden_own_actions_;
  QPointer<TForm> merged_child_;
  QMetaObject::Connection activate_connection_;
  bool interruption_ = false;
  bool placed_ = false;
  // The window flags before a modal showing changed them.
  std::optional<Qt::WindowFlags> flags_before_modal_;
};

// The form a control is on (the nearest TForm among its parents), or null.
TForm* ParentForm(const QWidget* control);

// Gives a control the focus the way a user would reach it: the tab pages and
// stacked pages that hold it are brought to the front first. Returns whether
// it has the focus (it may be hidden or disabled).
bool FocusControlWidget(QWidget* control);

// Whether an event is the user entering a control (the "on enter" of a control): a FocusIn
// that moves the focus to it, not the focus coming back to it because its window is active
// again (a pop-up handing the window back, a switch between windows) or a menu or drop-down
// over it closed.
bool IsControlEntered(const QEvent* event);

// The first control of `container` where a user types a record's values: the first data-aware
// control that can take the focus and change its field, in the order Tab visits them, among
// those showing; else the first text, choice or check control. Null when there is none.
QWidget* FirstEntryControl(QWidget* container);

// Whether `widget` is a control text is typed into (an edit, a memo, a spin or date box, an
// editable combo box).
bool IsTextEntry(const QWidget* widget);

// Creates a control with its component name as objectName.
template <class W, class... Args>
W* NewControl(QWidget* parent, const char* name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromUtf8(name));
  return w;
}

}  // namespace dorvik
