#include "platform/ui/action.h"

namespace dorvik {

TAction::TAction(QObject* owner, const std::string& name, const std::string& caption)
    : QAction(owner) {
  setObjectName(QString::fromStdString(name));
  SetCaption(caption);
  connect(this, &QAction::triggered, this, [this] {
    if (OnExecute) OnExecute();
  });
}

void TAction::SetHint(const std::string& hint) {
  setToolTip(QString::fromStdString(hint));
  setStatusTip(QString::fromStdString(hint));
}

void TAction::SetShortCut(const std::string& shortcut) {
  setShortcut(QKeySequence(QString::fromStdString(shortcut)));
}

void TAction::SetChecked(bool checked) {
  if (checked) setCheckable(true);
  setChecked(checked);
}

bool TAction::Execute() {
  if (!isEnabled()) return false;
  if (OnExecute) OnExecute();
  return true;
}

TActionList::TActionList(QObject* owner) : QObject(owner) {}

TAction* TActionList::Add(const std::string& name, const std::string& caption) {
  auto* action = new TAction(this, name, caption);
  actions_.push_back(action);
  return action;
}

TAction* TActionList::Find(const std::string& name) const {
  for (TAction* a : actions_) {
    if (a->Name() == name) return a;
  }
  return nullptr;
}

}  // namespace dorvik
