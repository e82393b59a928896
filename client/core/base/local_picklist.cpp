/*
 * Joins a data-aware edit to a modal pick-list window, so that a chosen value ends up in the
 * dataset field behind the edit. A click or the Enter key, caught by the event filter, leads to
 * cmdPickListClick, which makes the window through the form registry, applies the locks, fills in
 * its names and shows it. The widget's object name steers this: ChooseList turns it into a list
 * and a dataset, ApplyListLock into a lock flag. The mode and the flags come from the installed
 * IPicklistHost.
 */
#include "client/core/base/local_picklist.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <memory>

#include "platform/os/paths.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

void LockWindow(TForm& window) {
  for (const char* name : {"cmdAdd", "cmdDelete", "txtItem"}) {
    if (QWidget* control = window.FindComponent<QWidget>(name)) control->setEnabled(false);
  }
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TLocalPicklist::TLocalPicklist(const std::string& name, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromStdString(name));
  cboItemList = NewControl<TDBEdit>(this, "cboItemList");
  cmdPickList = NewControl<QToolButton>(this, "cmdPickList");
  cmdPickList->setToolTip(QStringLiteral("Add to, or make a selection from this list."));
  cmdPickList->setText(QStringLiteral("..."));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(cboItemList, 1);
  layout->addWidget(cmdPickList);
  connect(cmdPickList, &QToolButton::clicked, this, &TLocalPicklist::cmdPickListClick);
  cboItemList->installEventFilter(this);
}

// Matches parts of the name, the first hit winning, so that numbered frames share a list:
// pckCompetitor3 gets pckCompetitorInfo on cdsContacts. A name that matches nothing is itself the
// list name.
TLocalPicklist::ListChoice TLocalPicklist::ChooseList(const std::string& frame_name) {
  if (Contains(frame_name, "ProdInterest")) return {"ProductInterest1", "", true};
  if (Contains(frame_name, "pckBus")) return {"ProjRelationship", "", true};
  if (Contains(frame_name, "pckCompName") || Contains(frame_name, "pckCompetitor")) {
    return {"pckCompetitorInfo", "cdsContacts", true};
  }
  if (Contains(frame_name, "pckAlignment")) return {"pckAlignment", "cdsContacts", true};
  return {frame_name, "", false};
}

void TLocalPicklist::ApplyListLock(TForm& pick_list) {
  try {
    const TPicklistLocks& locks = PicklistHost().PicklistLocks();
    const std::string name = Name();
    for (int i = 0; i < kPicklistLockCount; ++i) {
      // The frame's full name is compared, not the shared list name, so pckCompetitor3 has its own
      // lock. An unset flag does not end the search, because pckInActiveReason occurs twice and
      // either flag may lock it.
      if (name == kPicklistLockNames[static_cast<size_t>(i)] && locks[static_cast<size_t>(i)]) {
        LockWindow(pick_list);
        return;
      }
    }
  } catch (...) {
    // A lock that cannot be applied leaves the list open, as before.
  }
}

void TLocalPicklist::cmdPickListClick() {
  TDataSource* source = cboItemList->DataSource();
  TDataSet* dataset = source != nullptr ? source->DataSet() : nullptr;
  if (dataset == nullptr || !dataset->Active()) return;

  std::unique_ptr<TForm> window;
  TPickListWindow* pick = nullptr;
  bool read_only = cboItemList->ReadOnly();
  try {
    // The unique_ptr deletes the window on every way out of this method; pick only points into it.
    window.reset(CreateFormOfClass("TfrmPickList", this));
    pick = dynamic_cast<TPickListWindow*>(window.get());
    if (pick == nullptr) return;
    pick->DataSetName = dataset->Name();
    if (!PicklistHost().PersonalMode()) {
      // For pckRegion the mere presence of kel.ini locks the window, whatever the host's flags
      // say.
      if (Name() == "pckRegion" && FindFileIgnoringCase(ProgramFolder(), "kel.ini").has_value()) {
        LockWindow(*pick);
      }
      ApplyListLock(*pick);
    }
    ListChoice choice = ChooseList(Name());
    pick->ListName = choice.list_name;
    if (!choice.dataset_name.empty()) pick->DataSetName = choice.dataset_name;
    if (choice.named_case) cboItemList->SetReadOnly(false);
    pick->DataFieldName = cboItemList->DataField();
  } catch (...) {
    // The window is not shown when it cannot be prepared.
    return;
  }

  if (pick->ShowModal() == mrOk) {
    dataset->Edit();
    cboItemList->SetReadOnly(read_only);
    cboItemList->setText(QString::fromStdString(pick->SelectedValue));
    cboItemList->DataLink().Modified();
    cboItemList->UpdateRecord();
  }
}

void TLocalPicklist::cboItemListKeyPress(char& key) {
  if (key == '\r') cmdPickListClick();
}

bool TLocalPicklist::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboItemList && event->type() == QEvent::KeyPress) {
    auto* key_event = static_cast<QKeyEvent*>(event);
    if (key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter) {
      char key = '\r';
      cboItemListKeyPress(key);
      // Enter is consumed here, so it does not travel on to the edit or its parents.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace dorvik
