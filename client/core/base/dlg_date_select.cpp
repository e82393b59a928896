/*
 * Shows a calendar in a modal dialog and hands back the chosen day. OK, a double-click and Enter
 * on a day all end in cmdOkClick, which stores the date and closes with mrOk. Cancel and Escape
 * close with mrCancel and leave SelectedDate unchanged.
 */
#include "client/core/base/dlg_date_select.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/rtl/clock.h"
#include "platform/ui/application.h"

namespace dorvik {

TdlgDateSelect::TdlgDateSelect(QWidget* owner) : TForm(owner) {
  SetName("dlgDateSelect");
  SetCaption("Date Selection Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QPalette navy = palette();
  navy.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
  setPalette(navy);
  // Without this the client area would not paint the navy window colour itself.
  ClientArea()->setAutoFillBackground(true);

  POCalendar = NewControl<QCalendarWidget>(ClientArea(), "POCalendar");
  POCalendar->setSelectedDate(ToQDate(Today()));
  cmdOk = NewControl<QPushButton>(ClientArea(), "cmdOk", "OK");
  cmdOk->setDefault(true);
  cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
  cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOk);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(POCalendar);
  layout->addLayout(buttons);

  connect(cmdOk, &QPushButton::clicked, this, &TdlgDateSelect::cmdOkClick);
  connect(cmdCancel, &QPushButton::clicked, this, &TdlgDateSelect::cmdCancelClick);
  // activated: a double-click or Enter on a day.
  connect(POCalendar, &QCalendarWidget::activated, this, [this] { POCalendarDblClick(); });
}

void TdlgDateSelect::cmdOkClick() {
  // Stored before the modal result is set, so the date is ready when the caller sees mrOk.
  SelectedDate = FromQDate(POCalendar->selectedDate());
  SetModalResult(mrOk);
}

void TdlgDateSelect::cmdCancelClick() { SetModalResult(mrCancel); }

void TdlgDateSelect::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (TApplication* app = ApplicationOrNull()) {
    if (TForm* main = app->MainForm(); main != nullptr && main != this) {
      // Half the dialog's own size is taken from the main form's centre to get the top left
      // corner. This runs at each show, so it replaces an earlier position.
      move(main->frameGeometry().center() - rect().center());
    }
  }
}

}  // namespace dorvik
