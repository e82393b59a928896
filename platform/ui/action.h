// Actions: one command with caption, hint, shortcut, enabled and visible,
// shared by the menu items and tool buttons bound to it (QAction does the
// binding: a menu or tool bar that adds the action follows its state).
#pragma once

#include <QAction>
#include <functional>
#include <string>
#include <vector>

namespace dorvik {

class TAction : public QAction {
  Q_OBJECT

 public:
  // `name` is the component name (objectName), e.g. "actNewRecord".
  TAction(QObject* owner, const std::string& name, const std::string& caption = {});

  std::string Name() const { return objectName().toStdString(); }
  // "&" marks the accelerator as on the original platform; "&&" is a plain "&".
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
  std::string Hint() const { return toolTip().toStdString(); }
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

  // Runs when the action is triggered (menu, tool button, shortcut, Execute).
  std::function<void()> OnExecute;
  // Runs OnExecute when enabled; returns whether it ran. Errors propagate.
  bool Execute();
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

 private:
  std::vector<TAction*> actions_;
};

}  // namespace dorvik
