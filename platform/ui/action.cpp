/*
 * Ties Qt actions to handler functions and refreshes their state when the application is idle. A
 * TAction enters a process-wide list when built and leaves it when destroyed; UpdateActions walks
 * that list. Triggers and idle updates run through RunGuarded, whereas direct calls of Execute and
 * Update let errors reach the caller. The list has no lock, so actions belong to the UI thread.
 */
#include "platform/ui/action.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/icons.h"
#include "platform/ui/image_list.h"

namespace dorvik {

namespace {

std::vector<TAction*>& AllActions() {
  static std::vector<TAction*> actions;
  return actions;
}

// The window part the action belongs to: the first widget among its owners
// that is not a menu (a menu is hidden until it opens).
QWidget* OwnerWidget(const QObject* object) {
  for (QObject* o = object->parent(); o != nullptr; o = o->parent()) {
    auto* widget = qobject_cast<QWidget*>(o);
    if (widget != nullptr && qobject_cast<QMenu*>(widget) == nullptr) return widget;
  }
  return nullptr;
}

}  // namespace

TAction::TAction(QObject* owner, const std::string& name, const std::string& caption)
    : QAction(owner) {
  setObjectName(QString::fromStdString(name));
  SetCaption(caption);
  // OnExecute is looked up at each trigger, so it may be set or replaced after construction, as
  // AddMenuItem does.
  connect(this, &QAction::triggered, this, [this] {
    if (OnExecute) RunGuarded(OnExecute);
  });
  AllActions().push_back(this);
}

TAction::~TAction() {
  auto& all = AllActions();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TAction::SetHint(const std::string& hint) {
  hint_ = hint;
  setToolTip(QString::fromStdString(GetShortHint(hint)));
  setStatusTip(QString::fromStdString(GetLongHint(hint)));
}

void TAction::SetShortCut(const std::string& shortcut) {
  setShortcut(QKeySequence(QString::fromStdString(shortcut)));
}

void TAction::SetChecked(bool checked) {
  // Qt ignores a check on an action that is not checkable. Unchecking leaves that property alone.
  if (checked) setCheckable(true);
  setChecked(checked);
}

void TAction::SetImageIndex(int index) {
  image_index_ = index;
  ApplyImage();
}

void TAction::SetIconName(const std::string& name) {
  // Index -1 makes SetImages skip this action, so a later image list does not replace the theme
  // icon.
  image_index_ = -1;
  setIcon(ThemeIcon(name));
}

void TAction::ApplyImage() {
  auto* list = qobject_cast<TActionList*>(parent());
  TImageList* images = list != nullptr ? list->Images() : nullptr;
  if (images == nullptr || image_index_ < 0) {
    // An index without a list, or a list without an index, clears the icon. With neither, the
    // present icon stays.
    if (image_index_ >= 0 || images != nullptr) setIcon(QIcon());
    return;
  }
  setIcon(images->Icon(image_index_));
}

bool TAction::Execute() {
  if (!isEnabled()) return false;
  if (OnExecute) OnExecute();
  return true;
}

bool TAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate();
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
    // With duplicate names the one added first is found.
    if (a->Name() == name) return a;
  }
  return nullptr;
}

void TActionList::SetImages(TImageList* images) {
  images_ = images;
  for (TAction* a : actions_) {
    if (a->ImageIndex() >= 0) a->ApplyImage();
  }
}

void UpdateActions() {
  // An update may create or free actions: work on guarded pointers.
  std::vector<QPointer<TAction>> actions;
  for (TAction* a : AllActions()) {
    if (a->OnUpdate) actions.emplace_back(a);
  }
  for (const QPointer<TAction>& action : actions) {
    if (action.isNull()) continue;
    QWidget* owner = OwnerWidget(action);
    // An action with no owning widget is still updated; one in a hidden window waits.
    if (owner != nullptr && !owner->isVisible()) continue;
    RunGuarded([&] { action->Update(); });
  }
}

TAction* AddMenuItem(QMenu* menu, const std::string& name, const std::string& caption,
                     std::function<void()> on_click) {
  auto* item = new TAction(menu, name, caption);
  item->OnExecute = std::move(on_click);
  menu->addAction(item);
  return item;
}

}  // namespace dorvik
