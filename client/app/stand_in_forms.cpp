#include "client/app/stand_in_forms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    // showEvent looks the label up by this name, so the two must change together.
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
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  }

 protected:
  // A property never set reads as an invalid QVariant, and the constructor's text then stays. A
  // count of 3 gives "... and 3 open project activities ...", set before the base class handles
  // the event.
  void showEvent(QShowEvent* event) override {
    // The start-up hands the count over before showing the window.
    QVariant count = property("ProjectActivityCount");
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

}  // namespace

void RegisterStandInForms() {
  RegisterIfMissing("TfrmActionsOutstanding", [](QWidget* owner) -> TForm* {
    return new TfrmStandIn(owner, "frmActionsOutstanding", "Outstanding Actions/Activities",
                           "You have open to-do items.");
  });
  RegisterIfMissing("TfrmToDoPendingAlarm", [](QWidget* owner) -> TForm* {
    return new TfrmStandIn(owner, "frmToDoPendingAlarm", "Pending Alarm",
                           "A to-do item's alarm is due.");
  });
}

}  // namespace dorvik
