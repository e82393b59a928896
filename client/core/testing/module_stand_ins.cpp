/*
 * Fills the form registry with placeholder windows, so that code opening a window by its class
 * name gets a form even when no module has registered one. RegisterModuleStandIns walks a table of
 * class names and kinds and registers factories that build each form through MakeStandIn when it
 * is opened. RegisterStandInForms adds two dialogs with a line of text of their own. Both leave a
 * class alone that already has a factory, so for a class they share, the first registration stays.
 */
#include "client/core/testing/module_stand_ins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/ui/button.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

// A dialog with a caption, one line of text and a Close button.
class TfrmStandIn : public TForm {
 public:
  TfrmStandIn(QWidget* owner, const char* name, const char* caption, const QString& text)
      : TForm(owner) {
    SetName(name);
    SetCaption(caption);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    auto* label = NewControl<QLabel>(ClientArea(), "lblText", text);
    label->setWordWrap(true);
    auto* close = NewControl<QPushButton>(ClientArea(), "cmdClose", "Close");
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(ClientArea());
    layout->addWidget(label);
    layout->addLayout(buttons);
    resize(360, 120);
    // Close ends this dialog with mrOk, unlike the dialogs of MakeStandIn, which answer mrCancel.
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // The start-up hands the count over before showing the window.
    QVariant count = property("ProjectActivityCount");
    // Without the property the constructor's text stays. A count of 0 is still valid and is shown:
    // 3 gives "... and 3 open project activities due from today."
    if (count.isValid()) {
      if (auto* label = FindComponent<QLabel>("lblText")) {
        label->setText(QString("You have open to-do items and %1 open project activities due "
                               "from today.")
                           .arg(count.toInt()));
      }
    }
    TForm::showEvent(event);
  }
};

void RegisterIfMissing(const char* class_name, FormFactory factory) {
  if (!IsFormClassRegistered(class_name)) RegisterFormClass(class_name, std::move(factory));
}

// kPopup: a dialog shown modelessly that frees itself when closed.
enum class Kind { kMdiChild, kWindow, kDialog, kPopup };

struct StandIn {
  const char* class_name;
  Kind kind;
};

// Both the registration and the list of names walk this table, so a new row is enough to cover
// another window. Each name needs its leading "T", which MakeStandIn cuts off to form the window's
// name.
const StandIn kStandIns[] = {
    {"TfrmAccounts", Kind::kMdiChild},
    {"TfrmContacts", Kind::kMdiChild},
    {"TfrmFieldDefs", Kind::kMdiChild},
    {"TfrmTableDefs", Kind::kMdiChild},
    {"TfrmEmployees", Kind::kMdiChild},
    {"TfrmProducts", Kind::kMdiChild},
    {"TfrmCurrency", Kind::kMdiChild},
    {"TfrmAccountHistory", Kind::kMdiChild},
    {"TfrmToDoMain", Kind::kMdiChild},
    {"TfrmQuotations", Kind::kMdiChild},
    {"TfrmProjectsMainForm2", Kind::kMdiChild},
    {"TfrmOpportunities", Kind::kMdiChild},
    {"TfrmSalesMeeting2", Kind::kMdiChild},
    {"TfrmMainForecast", Kind::kMdiChild},
    {"TfrmPicklistDetails", Kind::kMdiChild},
    {"TfrmMainDiary", Kind::kWindow},
    {"TfrmMailMerge", Kind::kDialog},
    {"TfrmScrollingText", Kind::kDialog},
    {"TfrmPreferences", Kind::kDialog},
    {"TfrmFiscalPeriod", Kind::kDialog},
    {"TfrmAboutBox", Kind::kDialog},
    {"TfrmOpportunityDetails", Kind::kDialog},
    {"TfrmCustomAccountFields", Kind::kDialog},
    {"TfrmRecordInfo", Kind::kDialog},
    // The pop-ups of the periodic checks and the employee search of the account team.
    {"TfrmToDoIncoming", Kind::kDialog},
    {"TfrmToDoPendingAlarm", Kind::kDialog},
    {"TfrmHelpfullHint", Kind::kDialog},
    {"TfrmEmpSearch", Kind::kDialog},
    // The mail merge's filtered search and merge letter, opened without waiting.
    {"TfrmAdvancedFilteredSearch", Kind::kPopup},
    {"TfrmMailMergeLetter", Kind::kPopup},
};

// Child and plain windows return early, without a button, and ask to be freed on closing. The two
// dialog kinds go on to get a Close button; of these only kPopup sets OnClose, because nobody
// waits for its result, while a kDialog form is left to its caller.
TForm* MakeStandIn(const std::string& class_name, Kind kind, QWidget* owner) {
  auto* form =
      new TForm(owner, kind == Kind::kMdiChild ? TFormStyle::fsMDIChild : TFormStyle::fsNormal);
  // "TfrmAccounts" -> "frmAccounts", the form name the real window has.
  form->SetName(class_name.substr(1));
  form->SetCaption(class_name);
  auto* text =
      NewControl<QLabel>(form->ClientArea(), "lblStandIn",
                         QStringLiteral("This window is not part of this version of Dorvik."));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* layout = new QVBoxLayout(form->ClientArea());
  layout->addWidget(text, 1);
  if (kind == Kind::kMdiChild || kind == Kind::kWindow) {
    form->resize(420, 260);
    form->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
    return form;
  }
  form->SetBorderStyle(TFormBorderStyle::bsDialog);
  auto* close = NewControl<TButton>(form->ClientArea(), "cmdClose", "Close");
  close->SetDefault(true);
  close->SetCancel(true);
  close->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  form->resize(360, 140);
  if (kind == Kind::kPopup) {
    form->OnClose = [](TCloseAction& action) { action = TCloseAction::caFree; };
  }
  return form;
}

}  // namespace

const std::vector<std::string>& ModuleStandInClasses() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const StandIn& s : kStandIns) out.emplace_back(s.class_name);
    return out;
  }();
  return names;
}

void RegisterModuleStandIns() {
  for (const StandIn& s : kStandIns) {
    // Makes repeated calls harmless, as from a fixture's SetUp before each test: a class
    // registered earlier keeps its factory.
    if (IsFormClassRegistered(s.class_name)) continue;
    // The factory runs later, when a window is opened, so it carries its own copies of the name
    // and kind.
    std::string class_name = s.class_name;
    Kind kind = s.kind;
    RegisterFormClass(class_name, [class_name, kind](QWidget* owner) {
      return MakeStandIn(class_name, kind, owner);
    });
  }
}

void RegisterStandInForms() {
  RegisterIfMissing("TfrmActionsOutstanding", [](QWidget* owner) -> TForm* {
    return new TfrmStandIn(owner, "frmActionsOutstanding", "Outstanding Actions/Activities",
                           "You have open to-do items.");
  });
  // This class is also in kStandIns. After RegisterModuleStandIns it is already taken and this
  // call changes nothing; called before, this dialog is the one that stays.
  RegisterIfMissing("TfrmToDoPendingAlarm", [](QWidget* owner) -> TForm* {
    return new TfrmStandIn(owner, "frmToDoPendingAlarm", "Pending Alarm",
                           "A to-do item's alarm is due.");
  });
}

}  // namespace dorvik
