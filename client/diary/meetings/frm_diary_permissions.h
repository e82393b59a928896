// Diary sharing: the "Diary Permissions" dialog TfrmDiaryPermissions, in which a diary's owner
// chooses his proxies and what they may do (read only, or read and write), and the "Available
// Diaries" dialog TfrmOtherDiaries, in which a user picks one of the diaries opened to him. Both
// are modal, made through the window registry on the contracts of diary_seams.h, and work on the
// data module's cdsPermissions (the grants: Permission "Full", "Part" or "None", owner UserName,
// proxy RightToUser) and cdsUsers (users shown by their full names).
//
// A grant names its proxy in RightToUser, which holds 10 characters: a user whose user name is
// longer cannot be given a grant (it would be cut to another user's name), and a stored grant
// belongs to the user whose whole name it holds. Messages have the caption "Dorvik Diary" unless
// stated. Requires: dmDbiSoloDorvik() exists while a dialog lives.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <memory>
#include <string>

#include "client/diary/calendar/diary_seams.h"
#include "client/diary/meetings/user_lists.h"
#include "platform/ui/button.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The characters Permissions.RightToUser holds.
inline constexpr std::size_t kRightToUserSize = 10;

class TfrmDiaryPermissions : public TDiaryPermissionsWindow {
  Q_OBJECT

 public:
  // Builds the dialog and opens cdsPermissions afresh.
  explicit TfrmDiaryPermissions(QWidget* owner = nullptr);
  ~TfrmDiaryPermissions() override;

  TUserList* list1 = nullptr;  // "Available Users"
  TUserList* List2 = nullptr;  // "User Proxies": checked, full access; unchecked, read only
  TUserListButtons Buttons;
  TButton *cmdApply = nullptr, *cmdOK = nullptr, *cmdCancel = nullptr;
  std::unique_ptr<TUserListPair> Lists;

  // On the first showing: list1 every user but the owner, List2 the owner's proxies with their
  // rights, both sorted by full name ("Cannot connect to this table" when the users cannot be
  // read).
  void LoadDiaryPermissions();
  // Writes "Part" for each unchecked proxy, "Full" for each checked one and "None" for each user
  // of list1 that is no proxy, in that order: the owner's grant to the user is overwritten, or
  // added; grants are never deleted. A grant the server refuses ends the save there, silently
  // (those written before stay). True when every grant was written.
  bool SaveDiaryPermissions();
  // "OK": saves, then closes (also when a grant was refused, as Apply leaves it).
  void cmdOKClick();

 private:
  // Whether the user may become a proxy: a user name longer than RightToUser holds is refused
  // with a message.
  bool MayBeProxy(const TUserEntry& entry);
  bool WriteGrant(const std::string& user_name, const std::string& permission);
  TdmDbiSoloDorvik& dm_;
  bool loaded_ = false;
};

class TfrmOtherDiaries : public TOtherDiariesWindow {
  Q_OBJECT

 public:
  explicit TfrmOtherDiaries(QWidget* owner = nullptr);
  ~TfrmOtherDiaries() override;

  QListWidget* lstPart = nullptr;  // "Read Proxies"
  QListWidget* lstFull = nullptr;  // "Read/Write Proxies"
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  // On showing: the owners who granted OwnerName (the viewer) "Part" into lstPart and "Full"
  // into lstFull, in the table's order, by full name; owners without a Users row left out.
  // "Cannot connect to the Users table" (caption "Dorvik") when the users cannot be read.
  void LoadAvailableDiaries();
  // A click in a list: the other list's selection cleared, the owner and the right taken.
  void ChooseFrom(QListWidget* list);
  // "OK" and a double click: OK with a chosen owner, else "You have not selected a User".
  void cmdOKClick();

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
