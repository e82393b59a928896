// TOutlookBar: the main window's module bar, docked at the left: a column of page buttons, the
// active page's list of large-picture items under its button and the other pages' buttons at
// the foot, as the mail programs of its day showed their folders. A click on an item runs it.
#pragma once

#include <QIcon>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace dorvik {

class TAction;

// One page's list of items. An item is bound to an action (its enabled state follows the
// action, a click executes it) or carries a click handler of its own.
class TOutlookList : public QListWidget {
  Q_OBJECT

 public:
  explicit TOutlookList(QWidget* parent = nullptr);

  void AddItem(const std::string& text, const QIcon& icon, TAction* action);
  void AddItem(const std::string& text, const QIcon& icon, std::function<void()> on_click);
  int ItemCount() const { return count(); }
  std::string ItemText(int index) const;
  bool ItemEnabled(int index) const;
  TAction* ItemAction(int index) const;
  void RemoveItem(int index);
  // Runs the item as a click does; nothing happens when it is disabled. Errors propagate.
  void ClickItem(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Entry {
    TAction* action = nullptr;
    std::function<void()> on_click;
  };
  void SyncItem(QListWidgetItem* item);
  std::vector<Entry> entries_;  // parallel to the rows
};

class TOutlookBar : public QWidget {
  Q_OBJECT

 public:
  explicit TOutlookBar(QWidget* parent = nullptr);

  // Adds a page: its button (component name `button_name`) and its list (`list_name`).
  TOutlookList* AddPage(const char* button_name, const std::string& caption, const char* list_name);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  QToolButton* PageButton(int index) const { return pages_.at(index).button; }
  TOutlookList* PageList(int index) const { return pages_.at(index).list; }
  int ActivePage() const { return active_; }
  void SetActivePage(int index);
  // The component name of the active page's button.
  std::string ActivePageName() const;

  // The pictures' size in the lists.
  static constexpr int kIconSize = 32;
  // An item's width: the bar's less its frame and a thin scroll bar.
  static constexpr int kItemWidth = 100;

 private:
  struct Page {
    QToolButton* button = nullptr;
    TOutlookList* list = nullptr;
  };
  void Relayout();
  QVBoxLayout* layout_ = nullptr;
  std::vector<Page> pages_;
  int active_ = 0;
};

}  // namespace dorvik
