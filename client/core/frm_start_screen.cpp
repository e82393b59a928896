#include "client/core/frm_start_screen.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>

#include "client/core/dm_dbi_solo_dorvik.h"

namespace dorvik {

TfrmStartScreen::TfrmStartScreen(TdmDbiSoloDorvik& dm, QWidget* owner)
    : TForm(owner, TFormStyle::fsMDIForm), dm_(dm) {
  SetName("frmStartScreen");
  SetCaption(dm_.PersonalMode ? "Dorvik (Personal)" : "Dorvik");
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
  lblConnection = NewControl<QLabel>(StatusBar1, "lblConnection");
  lblUser = NewControl<QLabel>(StatusBar1, "lblUser");
  StatusBar1->addWidget(lblConnection);
  StatusBar1->addPermanentWidget(lblUser);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    resize(area.width() * 3 / 4, area.height() * 3 / 4);
  } else {
    resize(1024, 700);
  }
  UpdateOnlineMenus();
  try {
    dm_.CloseSplash();
  } catch (...) {
    // A splash that cannot be closed is harmless.
  }
}

void TfrmStartScreen::UpdateOnlineMenus() { ShowConnectionStatus(); }

void TfrmStartScreen::ShowConnectionStatus() {
  if (dm_.ConnectionMode == "Offline") {
    lblConnection->setText("Working Offline");
  } else if (dm_.ConnectionMode == "Online") {
    lblConnection->setText("Working Online");
  }
  lblUser->setText(QString::fromStdString(dm_.CurrentUserName));
}

}  // namespace dorvik
