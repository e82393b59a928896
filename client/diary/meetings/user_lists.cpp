/*
 * Moves users between two lists: double clicks, drops and buttons all end in the same
 * TUserListPair methods, which change the list items. An entry's user name travels in the item's
 * Qt::UserRole data beside the shown text, and RowOf compares it to find a user in the other list.
 * The pair's constructor makes each list the other's Partner, and a drop merely calls back into
 * the pair. The handlers hold the pair by address, so it must outlive the clicks and drops of both
 * lists.
 */
#include "client/diary/meetings/user_lists.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

std::string Text(const QListWidgetItem& item) { return item.text().toStdString(); }

}  // namespace

TUserList::TUserList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // With a move as the result of a drag, Qt's source view would itself remove the dragged rows;
  // copying leaves the removal to the pair.
  setDefaultDropAction(Qt::CopyAction);
}

QListWidgetItem* TUserList::AddEntry(const TUserEntry& entry, bool checkable) {
  // Passing the list as parent appends the item and gives the list ownership of it.
  auto* item = new QListWidgetItem(QString::fromStdString(entry.shown_name), this);
  item->setData(Qt::UserRole, QString::fromStdString(entry.user_name));
  if (checkable) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  return item;
}

TUserEntry TUserList::EntryOf(const QListWidgetItem& item) {
  return {Text(item), item.data(Qt::UserRole).toString().toStdString()};
}

int TUserList::RowOf(const TUserEntry& entry) const {
  for (int row = 0; row < count(); ++row) {
    const TUserEntry here = EntryOf(*item(row));
    // Shown names count only when both entries lack a user name. An entry without one never
    // matches an entry that has one, even if both show the same text.
    const bool same = entry.user_name.empty() && here.user_name.empty()
                          ? here.shown_name == entry.shown_name
                          : here.user_name == entry.user_name;
    if (same) return row;
  }
  return -1;
}

std::vector<TUserEntry> TUserList::Entries() const {
  std::vector<TUserEntry> entries;
  for (int row = 0; row < count(); ++row) entries.push_back(EntryOf(*item(row)));
  return entries;
}

std::vector<TUserEntry> TUserList::CheckedEntries() const {
  std::vector<TUserEntry> entries;
  for (int row = 0; row < count(); ++row) {
    if (item(row)->checkState() == Qt::Checked) entries.push_back(EntryOf(*item(row)));
  }
  return entries;
}

bool TUserList::CurrentEntry(TUserEntry& entry) const {
  const QListWidgetItem* current = currentItem();
  // Qt can keep a current item that is not selected, so without the second test a button could
  // move an entry the user does not see highlighted.
  if (current == nullptr || !current->isSelected()) return false;
  entry = EntryOf(*current);
  return true;
}

void TUserList::SortEntries() { sortItems(Qt::AscendingOrder); }

void TUserList::dragEnterEvent(QDragEnterEvent* event) {
  if (Partner != nullptr && event->source() == Partner) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TUserList::dragMoveEvent(QDragMoveEvent* event) {
  if (Partner != nullptr && event->source() == Partner) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TUserList::dropEvent(QDropEvent* event) {
  if (Partner == nullptr || event->source() != Partner) {
    event->ignore();
    return;
  }
  // The lists move entries by their own rules; the view's own drop would copy the item.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (OnDropFromPartner) RunGuarded(OnDropFromPartner);
}

TUserListPair::TUserListPair(TUserList& list1, TUserList& list2, std::string caption,
                             bool checkable)
    : list1_(list1), list2_(list2), caption_(std::move(caption)), checkable_(checkable) {
  list1_.Partner = &list2_;
  list2_.Partner = &list1_;
  list2_.OnDropFromPartner = [this] { AddSelected(); };
  list1_.OnDropFromPartner = [this] { RemoveSelected(); };
  QObject::connect(&list1_, &QListWidget::itemDoubleClicked, &list1_,
                   [this](QListWidgetItem*) { RunGuarded([this] { AddSelected(); }); });
  QObject::connect(&list2_, &QListWidget::itemDoubleClicked, &list2_,
                   [this](QListWidgetItem*) { RunGuarded([this] { RemoveSelected(); }); });
}

bool TUserListPair::Add(const TUserEntry& entry) {
  // AddSelected and AddAll both come through here, so the check covers either way in. An unset
  // MayChoose lets everyone through.
  if (MayChoose && !MayChoose(entry)) return false;
  list2_.AddEntry(entry, checkable_);
  return true;
}

void TUserListPair::AddSelected() {
  TUserEntry entry;
  if (!list1_.CurrentEntry(entry)) return;
  // Duplicates are caught before Add, so MayChoose is not asked about a user who is already
  // chosen.
  if (list2_.RowOf(entry) >= 0) {
    MessageBox("You already have that user in this list", caption_, TMsgIcon::Information);
    return;
  }
  Add(entry);
}

void TUserListPair::RemoveSelected() {
  TUserEntry entry;
  if (!list2_.CurrentEntry(entry)) return;
  // A user no longer among those offered (deleted from Users, say) stays chosen: taking the
  // entry out would lose it from both lists.
  const int offered = list1_.RowOf(entry);
  if (offered < 0) return;
  // takeItem only detaches the item and leaves it to the caller, hence the delete here; the item
  // taken from list1 below is handed back by addItem.
  delete list2_.takeItem(list2_.currentRow());
  QListWidgetItem* moved = list1_.takeItem(offered);
  list1_.addItem(moved);
}

void TUserListPair::AddAll() {
  // Users already chosen are passed over without a message, and one refused by MayChoose does not
  // stop those after him.
  for (const TUserEntry& entry : list1_.Entries()) {
    if (list2_.RowOf(entry) < 0) Add(entry);
  }
}

void TUserListPair::RemoveAll() {
  for (const TUserEntry& entry : list2_.Entries()) {
    if (list1_.RowOf(entry) < 0) list1_.AddEntry(entry);
  }
  list2_.clear();
}

QHBoxLayout* LayOutUserLists(QWidget* area, TUserList* list1, const char* title1, TUserList* list2,
                             const char* title2, TUserListPair& pair, TUserListButtons& buttons) {
  auto* row = new QHBoxLayout;
  auto titled = [area](TUserList* list, const char* title) {
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(title, area);
    label->setBuddy(list);
    column->addWidget(label);
    column->addWidget(list, 1);
    return column;
  };
  row->addLayout(titled(list1, title1), 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  const struct {
    TButton** button;
    const char* name;
    const char* caption;
    void (TUserListPair::*action)();
  } wanted[] = {{&buttons.add, "cmdAdd", "Add >>", &TUserListPair::AddSelected},
                {&buttons.remove, "cmdRemove", "<< Remove", &TUserListPair::RemoveSelected},
                {&buttons.add_all, "cmdAddAll", "Add All ", &TUserListPair::AddAll},
                {&buttons.remove_all, "cmdRemoveAll", "Remove All", &TUserListPair::RemoveAll}};
  // The action is copied into the handler because the table is gone by the time a button is
  // clicked. The pair is held by reference and must outlive the buttons' clicks.
  for (const auto& w : wanted) {
    *w.button = NewControl<TButton>(area, w.name, w.caption);
    (*w.button)->OnClick = [&pair, action = w.action] { (pair.*action)(); };
    middle->addWidget(*w.button);
  }
  middle->addStretch();
  row->addLayout(middle);
  row->addLayout(titled(list2, title2), 1);
  return row;
}

}  // namespace dorvik
