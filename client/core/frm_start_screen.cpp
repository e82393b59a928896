/*
 * Builds the MDI frame and its status bar from the state of the data module, then, when shown as
 * the application's main form, opens one child window with a grid over the account list. The
 * window keeps a reference to the data module, which therefore has to outlive it. The status
 * labels do not follow the module by themselves: code that changes the mode or the user has to
 * call UpdateOnlineMenus or ShowConnectionStatus afterwards.
 */
#include "client/core/frm_start_screen.h"

#include <QGuiApplication>
#include <algorithm>
#include <QMdiArea>
#include <QScreen>
#include <QVBoxLayout>

#include "client/core/dm_dbi_solo_dorvik.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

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
    // Three quarters of the usable area: 1920 by 1040 gives 1440 by 780. Multiplying before
    // dividing keeps the integer result from dropping to zero.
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

void TfrmStartScreen::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Children go into the application's main form: only as that can the frame hold them.
  if (account_list_ == nullptr && Application().MainForm() == this) ShowAccountList();
}

void TfrmStartScreen::ShowAccountList() {
  // With the data set closed account_list_ stays null, so the next showing tries again.
  if (!dm_.cdsAccountList.Active()) return;
  account_list_ = new TForm(this, TFormStyle::fsMDIChild);
  account_list_->SetName("frmAccountList");
  account_list_->SetCaption("Account List");
  dsAccountList.SetName("dsAccountList");
  dsAccountList.SetDataSet(&dm_.cdsAccountList);
  auto* grid = NewControl<TDBGrid>(account_list_->ClientArea(), "dbgAccountList");
  grid->SetDataSource(&dsAccountList);
  grid->SetReadOnly(true);
  auto* layout = new QVBoxLayout(account_list_->ClientArea());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid);
  account_list_->Show();
  // The child's frame is the MDI area's window around it.
  if (QWidget* frame = account_list_->parentWidget()) {
    // The minimum applies to each side separately: in a main window of 1440 by 500 the child gets
    // 1080 by 400, because three quarters of 500 is only 375.
    frame->resize(std::max(640, width() * 3 / 4), std::max(400, height() * 3 / 4));
  }
}

void TfrmStartScreen::UpdateOnlineMenus() { ShowConnectionStatus(); }

void TfrmStartScreen::ShowConnectionStatus() {
  // A mode that is neither of the two words leaves the label's text as it was.
  if (dm_.ConnectionMode == "Offline") {
    lblConnection->setText("Working Offline");
  } else if (dm_.ConnectionMode == "Online") {
    lblConnection->setText("Working Online");
  }
  lblUser->setText(QString::fromStdString(dm_.CurrentUserName));
}

}  // namespace dorvik
