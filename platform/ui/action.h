// Actions: one command with caption, hint, shortcut, enabled and visible,
// shared by the menu items and tool buttons bound to it (QAction does the
// binding: a menu or tool bar that adds the action follows its state).
#pragma once

#include <QAction>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace dorvik {

class TImageList;

class TAction : public QAction {
  Q_OBJECT

 public:
  // `name` is the component name (objectName), e.g. "actNewRecord".
  TAction(QObject* owner, const std::string& name, const std::string& caption = {});
  ~TAction() override;

  std::string Name() const { return objectName().toStdString(); }
  // "&" marks the accelerator as on the original platform; "&&" is a plain "&".
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
  // "short|long": the short part is the tooltip, the long part the status bar's
  // hint; a hint without "|" is both.
  std::string Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  // A shortcut text such as "Ctrl+N"; empty removes it.
  void SetShortCut(const std::string& shortcut);
  std::string ShortCut() const { return shortcut().toString().toStdString(); }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  bool Visible() const { return isVisible(); }
  void SetVisible(bool visible) { setVisible(visible); }
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked);

  // The picture: an index into the image list of the action's TActionList
  // (-1: none), or a theme icon by name (see ThemeIcon).
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int index);
  void SetIconName(const std::string& name);

  // Runs when the action is triggered (menu, tool button, shortcut, Execute).
  // From a menu, button or shortcut an error goes to the application's handler.
  std::function<void()> OnExecute;
  // Runs OnExecute when enabled; returns whether it ran. Errors propagate.
  bool Execute();

  // Sets Enabled, Visible, Checked, ... for the program's state; run by the
  // application's idle hook (see TApplication::Idle) while the action's
  // window is visible.
  std::function<void()> OnUpdate;
  // Runs OnUpdate; returns whether there is one. Errors propagate.
  bool Update();

 private:
  friend class TActionList;
  void ApplyImage();
  std::string hint_;
  int image_index_ = -1;
};

// The actions of a window, found by component name.
class TActionList : public QObject {
  Q_OBJECT

 public:
  explicit TActionList(QObject* owner = nullptr);
  // The list owns the action.
  TAction* Add(const std::string& name, const std::string& caption);
  TAction* Find(const std::string& name) const;
  std::vector<TAction*> Actions() const { return actions_; }
  // The pictures the actions' ImageIndex refers to (not owned).
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);

 private:
  std::vector<TAction*> actions_;
  TImageList* images_ = nullptr;
};

// Runs OnUpdate of every action whose window is visible (or that belongs to
// no window); an error goes to the application's handler and the others still
// run. The application's idle hook calls it.
void UpdateActions();

// A menu item with its own handler (not bound to an action of a list): a
// TAction owned by `menu` and added to it.
TAction* AddMenuItem(QMenu* menu, const std::string& name, const std::string& caption,
                     std::function<void()> on_click);

}  // namespace dorvik
