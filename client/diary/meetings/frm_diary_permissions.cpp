/*
 * Two dialogs look at the same grants table from opposite sides. The permissions dialog takes the
 * rows whose UserName is OwnerName, shows them as checked or unchecked proxies and writes the
 * user's choices back row by row. The other dialog takes the rows whose RightToUser is OwnerName,
 * writes nothing, and leaves the picked diary in ChosenUserName and Access for the caller. Both
 * fill their lists in OnShow, so OwnerName has to be set between construction and showing. They
 * share the data module's datasets and move their cursors.
 */
#include "client/diary/meetings/frm_diary_permissions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <set>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

// The full name of the user whose whole user name is `user_name`; false when Users has none.
bool FullNameOf(TDataSet& users, const std::string& user_name, std::string& full_name) {
  // Scans from the first row and compares whole names, case included. The cursor of users stays on
  // the hit, or at the end without one, so a caller must not be looping over the same dataset.
  // Without a hit full_name keeps what it held.
  for (users.First(); !users.Eof(); users.Next()) {
    if (users.FieldByName("UserName").AsString() == user_name) {
      full_name = users.FieldByName("FullName").AsString();
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- TfrmDiaryPermissions ---------------------------------------------------------------------

TfrmDiaryPermissions::TfrmDiaryPermissions(QWidget* owner)
    : TDiaryPermissionsWindow(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDiaryPermissions");
  SetCaption("Diary Permissions");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  list1 = NewControl<TUserList>(area, "list1");
  List2 = NewControl<TUserList>(area, "List2");
  // The pair has to exist before the layout call below, which is handed *Lists, and before the
  // MayChoose hook can be set on it.
  Lists = std::make_unique<TUserListPair>(*list1, *List2, kDorvikDiary, true);
  Lists->MayChoose = [this](const TUserEntry& entry) { return MayBeProxy(entry); };
  column->addLayout(
      LayOutUserLists(area, list1, "Available Users", List2, "User Proxies", *Lists, Buttons), 1);
  column->addWidget(
      NewControl<QLabel>(area, "lblHint", "Checked Box [Full Access]  Unchecked [Read Only ]   "));
  QHBoxLayout* buttons = AddOkCancel(area, cmdOK, cmdCancel);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdApply = NewControl<TButton>(area, "cmdApply", "Apply");
  cmdApply->OnClick = [this] { SaveDiaryPermissions(); };
  // Puts Apply directly in front of OK, at the place OK holds in the row so far.
  buttons->insertWidget(buttons->indexOf(cmdOK), cmdApply);
  column->addLayout(buttons);
  resize(560, 420);
  // The load needs OwnerName, which cannot be set yet while the constructor runs. The loaded_ test
  // keeps a second showing from wiping choices that have not been saved.
  OnShow = [this] {
    if (!loaded_) LoadDiaryPermissions();
  };
  // A fresh copy of the grants: another client may have changed them.
  try {
    if (dm_.cdsPermissions.Active()) dm_.cdsPermissions.Close();
    dm_.cdsPermissions.Open();
  } catch (const std::exception& error) {
    // The error goes to the application's handler and the dialog is still built;
    // LoadDiaryPermissions tests Active() before it reads a grant.
    Application().HandleException(error);
  }
}

TfrmDiaryPermissions::~TfrmDiaryPermissions() = default;

void TfrmDiaryPermissions::LoadDiaryPermissions() {
  // Set before anything can fail, so a load that stops early is not repeated at the next showing.
  loaded_ = true;
  list1->clear();
  List2->clear();
  TRelayClientDataSet& users = dm_.cdsUsers;
  try {
    if (!users.Active()) users.Open();
  } catch (const std::exception&) {
    Say("Cannot connect to this table");
    return;
  }
  for (users.First(); !users.Eof(); users.Next()) {
    const std::string user_name = users.FieldByName("UserName").AsString();
    // The owner is no candidate for his own diary. As the save walks list1, leaving him out here
    // also keeps it from writing him a "None" grant.
    if (user_name == OwnerName) continue;
    list1->AddEntry({users.FieldByName("FullName").AsString(), user_name});
  }
  list1->SortEntries();
  TRelayClientDataSet& grants = dm_.cdsPermissions;
  if (!grants.Active()) return;
  // The first usable row for a proxy wins: with a "Part" row and then a "Full" row for the same
  // user, he is listed once and unchecked.
  std::set<std::string> listed;
  struct Proxy {
    TUserEntry entry;
    bool full;
  };
  std::vector<Proxy> proxies;
  for (grants.First(); !grants.Eof(); grants.Next()) {
    if (grants.FieldByName("UserName").AsString() != OwnerName) continue;
    const std::string permission = grants.FieldByName("Permission").AsString();
    // Withdrawn rights stay in the table as "None", so such a row makes no proxy. It is skipped
    // before the insert into listed and therefore does not hide a later "Part" or "Full" row for
    // the same user.
    if (permission != "Part" && permission != "Full") continue;
    const std::string proxy = grants.FieldByName("RightToUser").AsString();
    if (!listed.insert(proxy).second) continue;
    proxies.push_back({{"", proxy}, permission == "Full"});
  }
  for (Proxy& proxy : proxies) {
    // A grant whose user is gone shows as an empty entry, as it always has.
    FullNameOf(users, proxy.entry.user_name, proxy.entry.shown_name);
    QListWidgetItem* item = List2->AddEntry(proxy.entry, true);
    item->setCheckState(proxy.full ? Qt::Checked : Qt::Unchecked);
  }
  List2->SortEntries();
}

// The limit is inclusive: a size of 10 passes, 11 is refused. WriteGrant tests the size again,
// because the users of list1 reach it for their "None" without passing through here.
bool TfrmDiaryPermissions::MayBeProxy(const TUserEntry& entry) {
  if (entry.user_name.size() <= kRightToUserSize) return true;
  Say(entry.shown_name + " cannot be given access to this diary: the user name " + entry.user_name +
      " is longer than the " + std::to_string(kRightToUserSize) +
      " characters a diary permission can hold");
  return false;
}

// Changes the owner's grant to this user or adds one, and returns false only when the dataset
// throws. A skipped name counts as success; otherwise one long user name in list1 would end the
// save for everybody after him.
bool TfrmDiaryPermissions::WriteGrant(const std::string& user_name, const std::string& permission) {
  // A name that does not fit, or an entry without a user, grants nothing: cut short it would
  // name another user.
  if (user_name.empty() || user_name.size() > kRightToUserSize) return true;
  TRelayClientDataSet& grants = dm_.cdsPermissions;
  try {
    // Looking for owner and proxy together keeps a repeated save on the same row instead of adding
    // a second one.
    if (grants.Locate("UserName;RightToUser",
                      Variant::FromArray({Variant(OwnerName), Variant(user_name)}), 0)) {
      grants.Edit();
    } else {
      grants.Insert();
      grants.FieldByName("UserName").SetAsString(OwnerName);
      grants.FieldByName("RightToUser").SetAsString(user_name);
    }
    grants.FieldByName("Permission").SetAsString(permission);
    grants.Post();
    return true;
  } catch (const std::exception&) {
    // After a failed post the shared dataset may still be inserting or editing. Cancelling drops
    // the half-written row; an error from the cancel itself is swallowed so that the caller still
    // gets its false.
    try {
      if (grants.State() == dsInsert || grants.State() == dsEdit) grants.Cancel();
    } catch (const std::exception&) {
    }
    return false;
  }
}

bool TfrmDiaryPermissions::SaveDiaryPermissions() {
  TRelayClientDataSet& grants = dm_.cdsPermissions;
  if (!grants.Active()) {
    try {
      grants.Open();
    } catch (const std::exception&) {
      return false;
    }
  }
  std::vector<TUserEntry> chosen = List2->Entries();
  std::vector<TUserEntry> full = List2->CheckedEntries();
  // Checked entries are also among the chosen ones, so the set separates them. With ANN and BOB
  // chosen and only BOB checked, the first loop writes "Part" for ANN and the second "Full" for
  // BOB.
  std::set<std::string> full_users;
  for (const TUserEntry& entry : full) full_users.insert(entry.user_name);
  for (const TUserEntry& entry : chosen) {
    if (full_users.count(entry.user_name) == 0 && !WriteGrant(entry.user_name, "Part")) {
      return false;
    }
  }
  for (const TUserEntry& entry : full) {
    if (!WriteGrant(entry.user_name, "Full")) return false;
  }
  for (const TUserEntry& entry : list1->Entries()) {
    // The load puts every user but the owner into list1, proxies included. Without the RowOf test
    // a proxy still standing there would have the right written just above replaced by "None".
    if (List2->RowOf(entry) < 0 && !WriteGrant(entry.user_name, "None")) return false;
  }
  return true;
}

void TfrmDiaryPermissions::cmdOKClick() {
  SaveDiaryPermissions();
  SetModalResult(mrOk);
}

// ---- TfrmOtherDiaries -------------------------------------------------------------------------

TfrmOtherDiaries::TfrmOtherDiaries(QWidget* owner)
    : TOtherDiariesWindow(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmOtherDiaries");
  SetCaption("Available Diaries");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* lists = new QHBoxLayout;
  auto titled = [area, lists](const char* name, const char* title) {
    auto* part = new QVBoxLayout;
    auto* list = NewControl<QListWidget>(area, name);
    auto* label = new QLabel(title, area);
    label->setBuddy(list);
    part->addWidget(label);
    part->addWidget(list, 1);
    lists->addLayout(part, 1);
    return list;
  };
  lstPart = titled("lstPart", "Read Proxies");
  lstFull = titled("lstFull", "Read/Write Proxies");
  column->addLayout(lists, 1);
  for (QListWidget* list : {lstPart, lstFull}) {
    connect(list, &QListWidget::itemClicked, this,
            [this, list](QListWidgetItem*) { RunGuarded([this, list] { ChooseFrom(list); }); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem*) {
      RunGuarded([this, list] {
        // Takes the item again before OK tests ChosenUserName, so the double click does not depend
        // on a single click having been handled first.
        ChooseFrom(list);
        cmdOKClick();
      });
    });
  }
  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
  resize(480, 320);
  // Runs at each showing, unlike the load of the permissions dialog, so the lists follow the
  // current OwnerName.
  OnShow = [this] { LoadAvailableDiaries(); };
}

TfrmOtherDiaries::~TfrmOtherDiaries() = default;

void TfrmOtherDiaries::LoadAvailableDiaries() {
  lstPart->clear();
  lstFull->clear();
  // Forgets the choice of an earlier showing; otherwise OK could return a diary that is not
  // selected in the new lists.
  ChosenUserName.clear();
  Access.clear();
  TRelayClientDataSet& users = dm_.cdsUsers;
  try {
    if (users.Active()) users.Close();
    users.Open();
  } catch (const std::exception&) {
    MessageBox("Cannot connect to the Users table", kDorvik, TMsgIcon::Information);
    return;
  }
  TRelayClientDataSet& grants = dm_.cdsPermissions;
  try {
    if (!grants.Active()) grants.Open();
  } catch (const std::exception&) {
    // Without grants both lists stay empty, and OK then answers that no user is selected.
    return;
  }
  // The key is the right together with the owner: a repeated "Part" row of one owner is shown
  // once, while an owner with both a "Part" and a "Full" row appears in both lists.
  std::set<std::pair<std::string, std::string>> listed;
  for (grants.First(); !grants.Eof(); grants.Next()) {
    if (grants.FieldByName("RightToUser").AsString() != OwnerName) continue;
    const std::string permission = grants.FieldByName("Permission").AsString();
    // "None" and unknown values give no list, and the row is passed over.
    QListWidget* list = permission == "Part" ? lstPart : permission == "Full" ? lstFull : nullptr;
    if (list == nullptr) continue;
    const std::string owner = grants.FieldByName("UserName").AsString();
    if (!listed.insert({permission, owner}).second) continue;
    std::string full_name;
    if (!FullNameOf(users, owner, full_name)) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(full_name), list);
    // The item shows the full name but carries the user name, which ChooseFrom reads back. Two
    // owners with the same full name thus stay distinct.
    item->setData(Qt::UserRole, QString::fromStdString(owner));
  }
}

void TfrmOtherDiaries::ChooseFrom(QListWidget* list) {
  QListWidget* other = list == lstPart ? lstFull : lstPart;
  // Qt keeps the current item apart from the selection, so both are cleared to leave a choice in
  // one list only.
  other->clearSelection();
  other->setCurrentItem(nullptr);
  QListWidgetItem* item = list->currentItem();
  if (item == nullptr) return;
  ChosenUserName = item->data(Qt::UserRole).toString().toStdString();
  Access = list == lstPart ? "Part" : "Full";
}

void TfrmOtherDiaries::cmdOKClick() {
  if (ChosenUserName.empty()) {
    Say("You have not selected a User");
    // mrNone keeps the dialog open for another try.
    SetModalResult(mrNone);
    return;
  }
  SetModalResult(mrOk);
}

}  // namespace dorvik
