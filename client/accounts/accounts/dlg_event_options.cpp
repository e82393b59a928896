/*
 * Builds a modal dialog of radio buttons and starts the chosen work for one account through the
 * main window. RunEventOptions hides switched-off choices and sets the account before showing,
 * because showEvent calls FormShow, which looks the account up at once. OK and a double click both
 * go through cmdOKClick, which either cancels or passes control to RunCheckedChoice. The account
 * travels to the history and opportunity windows through settings entries that are written before
 * the window is opened. The flag account_missing_ links the look-up to the OK handler.
 */
#include "client/accounts/accounts/dlg_event_options.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icons.h"

namespace dorvik {

TdlgEventOptions::TdlgEventOptions(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("dlgEventOptions");
  SetCaption("Event Options");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();

  auto* group = NewControl<QGroupBox>(area, "grpSelections", "Selections Available");
  grpSelections = group;
  // All radios get the group box as parent, and Qt makes radio buttons with the same parent
  // exclusive. RunCheckedChoice relies on this when it stops at the first checked one.
  auto radio = [&](const char* name, const char* text) {
    return NewControl<QRadioButton>(group, name, QString::fromUtf8(text));
  };
  // The letter after each ampersand is the shortcut key; the eight are all different, and a new
  // choice needs one that is still free.
  rdoQuotation = radio("rdoQuotation", "Create A &Quotation");
  rdoDiaryEvent = radio("rdoDiaryEvent", "Create A &Diary Event");
  rdoToDo = radio("rdoToDo", "Create A &To Do Item");
  rdoProject = radio("rdoProject", "Create A &Project");
  rdoSmallProject = radio("rdoSmallProject", "Create A &Small Project");
  rdoVisitReport = radio("rdoVisitReport", "Create a &Visit Report");
  rdoViewAccountHistory = radio("rdoViewAccountHistory", "View Account &History");
  rdoOpportunity = radio("rdoOpportunity", "Create An &Opportunity");
  auto* choices = new QVBoxLayout(group);
  for (QRadioButton* r : {rdoQuotation, rdoDiaryEvent, rdoToDo, rdoProject, rdoSmallProject,
                          rdoVisitReport, rdoViewAccountHistory, rdoOpportunity}) {
    choices->addWidget(r);
  }
  // None is checked when the dialog opens.
  for (QRadioButton* r : {rdoQuotation, rdoDiaryEvent}) r->installEventFilter(this);

  imgEvent = NewControl<QLabel>(area, "imgEvent");
  imgEvent->setPixmap(ThemeIcon("appointment-new").pixmap(48, 48));
  imgEvent->setAlignment(Qt::AlignTop | Qt::AlignRight);

  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  // The button itself carries mrOk, and the handler sets mrCancel on the form when the account was
  // not found.
  cmdOK->OnClick = [this] { cmdOKClick(); };

  auto* top = new QHBoxLayout;
  top->addWidget(group, 1);
  top->addWidget(imgEvent, 0, Qt::AlignTop);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(top);
  layout->addLayout(buttons);
  SetActiveControl(rdoQuotation);
  resize(340, 330);
}

TdlgEventOptions::~TdlgEventOptions() = default;

// StartScreen takes precedence over the application's main form. The cast gives null both for no
// main form and for one of another type, and either raises here instead of returning a null
// reference.
TfrmStartScreen& TdlgEventOptions::Main() const {
  if (StartScreen != nullptr) return *StartScreen;
  auto* main = dynamic_cast<TfrmStartScreen*>(Application().MainForm());
  if (main == nullptr) throw Exception("The main window is not open");
  return *main;
}

// Works in one direction only: a flag of false hides its choice, while a flag of true leaves the
// choice as it is and does not bring a hidden one back.
void TdlgEventOptions::HideSwitchedOffChoices(
    const std::array<bool, TfrmStartScreen::kModuleCount>& enabled) {
  using S = TfrmStartScreen;
  struct Choice {
    QRadioButton* radio;
    S::TModule module;
  };
  for (const Choice& c :
       {Choice{rdoDiaryEvent, S::modDiary}, Choice{rdoQuotation, S::modQuotations},
        Choice{rdoToDo, S::modToDo}, Choice{rdoProject, S::modProjects},
        Choice{rdoSmallProject, S::modSmallProjects}, Choice{rdoVisitReport, S::modVisitReport},
        Choice{rdoOpportunity, S::modOpportunities},
        Choice{rdoViewAccountHistory, S::modAccountHistory}}) {
    if (enabled[c.module]) continue;
    c.radio->setChecked(false);
    c.radio->setVisible(false);
    // The remaining choices keep their places.
    QSizePolicy keep = c.radio->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    c.radio->setSizePolicy(keep);
  }
}

void TdlgEventOptions::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (QWidget* main = Application().MainForm(); main != nullptr && main != this) {
    // Takes half the dialog's size from the main window's centre to get the top left corner. A
    // 1000 by 800 window at (100, 100) has its centre at (599, 499); a 340 by 330 dialog has (169,
    // 164), so it moves to (430, 335).
    move(main->geometry().center() - rect().center());
  }
  FormShow();
}

void TdlgEventOptions::FormShow() {
  // Reset on every show, so an earlier failed look-up does not block a dialog that is shown again.
  account_missing_ = false;
  bool found = false;
  try {
    // The Active test comes first, so Locate is not tried on a closed dataset. A hit also makes
    // the account the current row of cdsAccounts.
    found = dm_.cdsAccounts.Active() && dm_.cdsAccounts.Locate("AccountNo", Variant(AccountNo), 0);
  } catch (const std::exception&) {
    found = false;
  }
  if (found) {
    SetCaption("Event Options for " + AccountName);
  } else {
    // Remembered besides the modal result, so that an OK click cannot start a choice for an
    // account that does not exist.
    account_missing_ = true;
    SetModalResult(mrCancel);
  }
}

void TdlgEventOptions::cmdOKClick() {
  if (account_missing_) {
    SetModalResult(mrCancel);
    return;
  }
  RunCheckedChoice();
}

// With no choice checked nothing is started, yet OK still closes the dialog. Main() comes first
// and raises when there is no main window, whatever is checked.
void TdlgEventOptions::RunCheckedChoice() {
  TfrmStartScreen& main = Main();
  if (rdoQuotation->isChecked()) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    main.NewQuotationForContact();
  } else if (rdoDiaryEvent->isChecked()) {
    main.actLinkAccountToDiaryExecute();
  } else if (rdoToDo->isChecked()) {
    main.actToDo->Execute();
  } else if (rdoProject->isChecked()) {
    main.OpenProjects(false, false);
  } else if (rdoSmallProject->isChecked()) {
    main.OpenSmallProjects();
  } else if (rdoVisitReport->isChecked()) {
    // Written before the call, so the entry is already in place when NewVisitReport runs.
    TRegIniFile().WriteBool("VisitReportOptions", "StartedFromContacts", false);
    main.NewVisitReport();
  } else if (rdoViewAccountHistory->isChecked()) {
    TRegIniFile settings;
    settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", AccountNo);
    settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName", AccountName);
    // The contact entries are overwritten too; otherwise values from an earlier run would stay
    // beside the new account.
    settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo", "");
    settings.WriteString("AccountHistoryInfo", "AccountHistoryContactName", "");
    // An open history window is only brought forward: it keeps its scope.
    main.ShowSingle("TfrmAccountHistory");
  } else if (rdoOpportunity->isChecked()) {
    TRegIniFile settings;
    settings.WriteString("OpportunityInfo", "AccountNo", AccountNo);
    settings.WriteString("OpportunityInfo", "AccountName", AccountName);
    settings.WriteBool("OpportunityInfo", "NewOpportunity", true);
    main.actOpportunities->Execute();
  }
}

bool TdlgEventOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == rdoQuotation || watched == rdoDiaryEvent)) {
    auto* radio = static_cast<QRadioButton*>(watched);
    if (radio->isVisible()) {
      radio->setChecked(true);
      // Clicking the button in code takes the same path as a real click, including the check for a
      // missing account and the modal result. Returning true then keeps the event from the radio
      // button.
      cmdOK->click();
      return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

// The unique_ptr deletes the dialog after ShowModal even though the main window owns it, and Qt
// takes a deleted child off its parent's list. Without a TfrmStartScreen as main form all choices
// stay visible.
TModalResult RunEventOptions(const std::string& account_no, const std::string& account_name,
                             const std::string& launching_module) {
  auto* main = dynamic_cast<TfrmStartScreen*>(Application().MainForm());
  auto dialog = std::make_unique<TdlgEventOptions>(main);
  if (main != nullptr) dialog->HideSwitchedOffChoices(main->ModuleEnabled);
  dialog->LaunchingModule = launching_module;
  dialog->AccountNo = account_no;
  dialog->AccountName = account_name;
  return dialog->ShowModal();
}

// A dialog made through the registry starts with empty inputs and all choices visible; its creator
// has to do what RunEventOptions does before showing it.
void RegisterEventOptionsDialog() {
  RegisterFormClass("TdlgEventOptions", [](QWidget* owner) { return new TdlgEventOptions(owner); });
}

}  // namespace dorvik
