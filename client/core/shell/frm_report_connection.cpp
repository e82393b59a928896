/*
 * Builds a small modal dialog whose answer is the radio button left checked when it closes; the
 * caller reads the buttons, as nothing is stored here.
 */
#include "client/core/shell/frm_report_connection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dorvik {

TfrmReportConnection::TfrmReportConnection(QWidget* owner) : TForm(owner) {
  SetName("frmReportConnection");
  SetCaption("Report Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  grpDataSource = NewControl<QGroupBox>(area, "grpDataSource", QStringLiteral("Data Source"));
  // Both radio buttons have the group box as parent, which makes them exclude each other, so one
  // check is enough to set the opening choice.
  rdoOnline = NewControl<QRadioButton>(grpDataSource, "rdoOnline",
                                       QStringLiteral("Report From Server Data"));
  rdoOffline = NewControl<QRadioButton>(grpDataSource, "rdoOffline",
                                        QStringLiteral("Report From Local Data"));
  rdoOnline->setChecked(true);
  auto* options = new QVBoxLayout(grpDataSource);
  options->addWidget(rdoOnline);
  options->addWidget(rdoOffline);

  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  // Escape therefore also ends the dialog with mrOk, and the result cannot tell confirming from
  // leaving.
  cmdOK->SetCancel(true);
  cmdOK->SetModalResult(mrOk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(grpDataSource);
  layout->addLayout(buttons);
  SetActiveControl(rdoOnline);
  resize(300, sizeHint().height());
}

}  // namespace dorvik
