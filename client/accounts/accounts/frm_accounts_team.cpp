// The account window's "Account Team" tab: the four roles, each an employee stored in the
// account by name (and e-mail for the global Dorvik and technical support), picked with the
// employee search and shown with the employee card; and the "Global Dorvik" check box, which
// marks the account global as well.
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

constexpr char kEnabled[] = "Enabled";
constexpr char kReadOnly[] = "Read Only";
// The boxes' own colour, the tool-tip yellow of information boxes.
const QColor kInfoBk(0xff, 0xff, 0xe1);

// Sends double-clicks and Enter on the team's boxes, and mouse moves over the tab itself, to
// the window's handlers. It knows the tab and the boxes itself: it also sees the events of the
// window's destruction, when the window's members are gone.
class TTeamEvents : public QObject {
 public:
  TTeamEvents(TfrmAccounts& window, QWidget* tab) : QObject(&window), window_(window), tab_(tab) {
    for (TfrmAccounts::TTeamMember& member : window.TeamMembers) {
      boxes_.push_back(member.box);
      member.box->installEventFilter(this);
    }
    tab->setMouseTracking(true);
    tab->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == tab_) {
      if (type == QEvent::MouseMove) RunGuarded([this] { window_.tsAccount2MouseMove(); });
      return false;
    }
    auto box = std::find(boxes_.begin(), boxes_.end(), watched);
    if (box == boxes_.end()) return false;
    TZBHighlightDBEdit* edit = *box;
    if (type == QEvent::MouseButtonDblClick) {
      RunGuarded([this, edit] { window_.HighlightBoxDoubleClick(*edit); });
      return true;
    }
    if (type == QEvent::KeyPress) {
      auto* key_event = static_cast<QKeyEvent*>(event);
      if (key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter) {
        char key = '\r';
        RunGuarded([this, edit, &key] { window_.HightlightBoxKeyPress(*edit, key); });
        return true;
      }
    }
    return false;
  }

 private:
  TfrmAccounts& window_;
  QWidget* tab_;
  std::vector<TZBHighlightDBEdit*> boxes_;
};

}  // namespace

void TfrmAccounts::ConnectAccountTeam() {
  TeamMembers = {
      TTeamMember{txtManagerName, cmdChangeDorvikName, "DorvikName"},
      TTeamMember{txtIntContactName, cmdChangeIntSalesContact, "IntSalesContactName"},
      TTeamMember{txtGlobalManagerName, cmdChangeGlobalDorvik, "GlobalDorvikName"},
      TTeamMember{txtTechContactName, cmdChangeTechSupContact, "TechSupportContactName"}};
  new TTeamEvents(*this, tsAccount2);
  auto on_click = [this](QToolButton* button, void (TfrmAccounts::*handler)()) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  on_click(cmdChangeDorvikName, &TfrmAccounts::cmdChangeDorvikNameClick);
  on_click(cmdChangeIntSalesContact, &TfrmAccounts::cmdChangeIntSalesContactClick);
  on_click(cmdChangeGlobalDorvik, &TfrmAccounts::cmdChangeGlobalDorvikClick);
  on_click(cmdChangeTechSupContact, &TfrmAccounts::cmdChangeTechSupContactClick);
  // A user's click reaches the handler after the box has put the account into editing and
  // written its own field; a change made while editing by other means arrives as a state
  // change (the box shows the data of another row with its signals blocked).
  connect(chkGlobalDorvik, &QCheckBox::clicked, this,
          [this] { RunGuarded([this] { chkGlobalDorvikClick(); }); });
  connect(chkGlobalDorvik, &QCheckBox::stateChanged, this,
          [this] { RunGuarded([this] { chkGlobalDorvikClick(); }); });
}

TfrmAccounts::TTeamMember* TfrmAccounts::TeamMemberOf(const QObject* box_or_button) {
  for (TTeamMember& member : TeamMembers) {
    if (box_or_button != nullptr &&
        (member.box == box_or_button || member.button == box_or_button)) {
      return &member;
    }
  }
  return nullptr;
}

TfrmAccounts::TTeamMember* TfrmAccounts::TeamMemberOfField(const std::string& field_name) {
  for (TTeamMember& member : TeamMembers) {
    if (field_name == member.field) return &member;
  }
  return nullptr;
}

void TfrmAccounts::SetAccountTeamMember(const std::string& employee_id,
                                        const std::string& field_name) {
  dm_.Lookups().AssignAccountTeamMember(employee_id, field_name);
  dm_.ShowDataSetState(dm_.cdsAccounts);
}

void TfrmAccounts::ChangeTeamMember(const std::string& field_name) {
  std::unique_ptr<TForm> search(CreateFormOfClass("TfrmEmpSearch", this));
  if (search->ShowModal() != mrOk) return;
  SetAccountTeamMember(search->property("EmployeeID").toString().toStdString(), field_name);
}

void TfrmAccounts::HighlightBoxDoubleClick(TZBHighlightDBEdit& box) {
  TTeamMember* member = TeamMemberOf(&box);
  if (member == nullptr || !box.isEnabled() || member->FieldState == kReadOnly) return;
  const std::string name = box.text().toStdString();
  if (!name.empty()) {
    dm_.OpenEmployees();
    if (dm_.cdsEmployees.Locate("FullName", Variant(name), 0)) {
      std::unique_ptr<TForm> details(CreateFormOfClass("TfrmEmpDetails", this));
      details->ShowModal();
    }
  } else {
    ChangeTeamMember(member->field);
  }
  box.selectAll();
}

void TfrmAccounts::HightlightBoxKeyPress(TZBHighlightDBEdit& box, char& key) {
  if (key == '\r') HighlightBoxDoubleClick(box);
}

void TfrmAccounts::cmdChangeDorvikNameClick() { ChangeTeamMember("DorvikName"); }
void TfrmAccounts::cmdChangeIntSalesContactClick() { ChangeTeamMember("IntSalesContactName"); }
void TfrmAccounts::cmdChangeGlobalDorvikClick() { ChangeTeamMember("GlobalDorvikName"); }
void TfrmAccounts::cmdChangeTechSupContactClick() { ChangeTeamMember("TechSupportContactName"); }

void TfrmAccounts::tsAccount2MouseMove() {
  for (TTeamMember& member : TeamMembers) {
    if (member.FieldState != kEnabled) continue;
    if (member.box->Highlighted()) member.box->MouseLeave();
    member.box->SetColor(kInfoBk);
  }
}

void TfrmAccounts::chkGlobalDorvikClick() {
  TDataSet& accounts = dm_.cdsAccounts;
  if (!accounts.Active()) return;
  const TDataSetState state = accounts.State();
  if (state != dsEdit && state != dsInsert) return;
  accounts.FieldByName("GlobalAccountYN")
      .SetAsBoolean(chkGlobalDorvik->checkState() == Qt::Checked);
}

}  // namespace dorvik
