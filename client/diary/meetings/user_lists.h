// The pair of user lists of the new-meeting and diary-permissions dialogs: list1, the users that
// may be chosen, and List2, those chosen. Each entry shows a user's name as the dialog writes it
// and carries the user's UserName, so that what was chosen is known without looking the shown
// name up again (two users may share a full name, and a full name need not be first name and
// surname).
//
// Moving, as both dialogs do it: adding copies the selected list1 entry to List2 unless List2
// holds that user already ("You already have that user in this list") and leaves it in list1;
// removing takes the selected List2 entry out only when list1 holds that user, and moves that
// user's list1 entry to the end of list1; "Add All" adds every list1 user that List2 lacks;
// "Remove All" adds to list1 every List2 user that list1 lacks and empties List2. Double clicks
// and drags between the lists do the same (a list takes a drag only from the other one).
#pragma once

#include <QHBoxLayout>
#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

namespace dorvik {

// One user's entry: the name shown and the user name it stands for.
struct TUserEntry {
  std::string shown_name;
  std::string user_name;
};

// A list of user entries that accepts entries dragged from its partner list only.
class TUserList : public QListWidget {
  Q_OBJECT

 public:
  explicit TUserList(QWidget* parent = nullptr);
  TUserList* Partner = nullptr;
  // A drag from the partner was dropped here.
  std::function<void()> OnDropFromPartner;

  // Appends an entry (checkable, unchecked, when `checkable`).
  QListWidgetItem* AddEntry(const TUserEntry& entry, bool checkable = false);
  static TUserEntry EntryOf(const QListWidgetItem& item);
  // The row of the entry standing for that user (by user name; an entry without one by its
  // shown name), -1 when there is none.
  int RowOf(const TUserEntry& entry) const;
  std::vector<TUserEntry> Entries() const;
  // The entries, or only those checked.
  std::vector<TUserEntry> CheckedEntries() const;
  // The entry of the current row; false when no row is current.
  bool CurrentEntry(TUserEntry& entry) const;
  // Orders the entries by their shown names.
  void SortEntries();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

class TUserListPair {
 public:
  // `caption` is the caption of the dialog's messages; List2's new entries are checkable
  // (unchecked) when `checkable`. Wires the double clicks and drops.
  TUserListPair(TUserList& list1, TUserList& list2, std::string caption, bool checkable);

  // Asked before a user goes into List2; false keeps the user out (the check says why).
  std::function<bool(const TUserEntry& entry)> MayChoose;

  void AddSelected();     // "Add >>"
  void RemoveSelected();  // "<< Remove"
  void AddAll();          // "Add All "
  void RemoveAll();       // "Remove All"

 private:
  bool Add(const TUserEntry& entry);
  TUserList& list1_;
  TUserList& list2_;
  std::string caption_;
  bool checkable_;
};

class TButton;

// The four buttons between the lists: "Add >>" (cmdAdd), "<< Remove" (cmdRemove), "Add All "
// (cmdAddAll) and "Remove All" (cmdRemoveAll).
struct TUserListButtons {
  TButton* add = nullptr;
  TButton* remove = nullptr;
  TButton* add_all = nullptr;
  TButton* remove_all = nullptr;
};

// Lays out list1 under `title1`, the four buttons and List2 under `title2` side by side on
// `area`, the buttons wired to `pair`.
QHBoxLayout* LayOutUserLists(QWidget* area, TUserList* list1, const char* title1, TUserList* list2,
                             const char* title2, TUserListPair& pair, TUserListButtons& buttons);

}  // namespace dorvik
