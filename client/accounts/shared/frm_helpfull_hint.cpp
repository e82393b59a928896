/*
 * Builds a small dialog from a fixed table of hint texts, one label for each, and lets the user
 * turn the hints off. Nothing is stored while the dialog is open: the check box is read when Close
 * is clicked, and only a ticked box leads to a write.
 */
#include "client/accounts/shared/frm_helpfull_hint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>

#include "platform/settings/reg_ini_file.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

// The texts and lblHints have separately declared sizes, both 4. Change them together, since the
// constructor's loop runs over this table and indexes the labels.
constexpr std::array<const char*, 4> kHints = {
    "You can double click on the Surname field to rapidly create an activity for the specified "
    "contact or as a quicker way to navigate the different modules. ",
    "Right clicking the Surname field will connect you to all the entered items for that "
    "contact.",
    "Similarly, you can double click the Account Name field to go to the different modules.",
    "Online help for the module you are currently using is available by pressing the F1 key."};

}  // namespace

TfrmHelpfullHint::TfrmHelpfullHint(QWidget* owner) : TForm(owner) {
  SetName("frmHelpfullHint");
  SetCaption("Helpful Hint");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto* icon = NewControl<QLabel>(area, "imgHint");
  icon->setPixmap(ThemeIcon("dialog-information").pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* hints = new QVBoxLayout;
  hints->setSpacing(8);
  for (size_t i = 0; i < kHints.size(); ++i) {
    // Component names count from one: index 0 becomes "lblHint1", index 3 "lblHint4".
    const std::string name = "lblHint" + std::to_string(i + 1);
    lblHints[i] = NewControl<QLabel>(area, name.c_str(), QString::fromUtf8(kHints[i]));
    lblHints[i]->setWordWrap(true);
    hints->addWidget(lblHints[i]);
  }
  chkReminderOff = NewControl<QCheckBox>(
      area, "chkReminderOff", QStringLiteral("Please don't show this hint window again"));
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  // Esc and Enter both act as this button, so either way out also goes through cmdCloseClick.
  cmdClose->SetCancel(true);
  cmdClose->SetDefault(true);
  cmdClose->SetModalResult(mrOk);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(hints, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkReminderOff);
  bottom->addStretch(1);
  bottom->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->addLayout(top);
  layout->addStretch(1);
  layout->addLayout(bottom);
  resize(460, 250);
  cmdClose->OnClick = [this] { cmdCloseClick(); };
}

void TfrmHelpfullHint::cmdCloseClick() {
  // An unticked box writes nothing, so the setting keeps whatever it held; this class never turns
  // the hints back on.
  if (chkReminderOff->isChecked()) {
    TRegIniFile().WriteBool("StartupOptions", "ShowHelpfullHints", false);
  }
}

}  // namespace dorvik
