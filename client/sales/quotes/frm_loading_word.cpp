/*
 * Shows a small navy wait window for as long as a TLoadingWordShown lives: its constructor centres
 * and paints the window, its destructor hides and frees it.
 */
#include "client/sales/quotes/frm_loading_word.h"

#include <QPalette>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/ui/application.h"

namespace dorvik {

TfrmLoadingWord::TfrmLoadingWord(QWidget* owner) : TForm(owner) {
  SetName("frmLoadingWord");
  SetCaption("Dorvik");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // CentreOnMainForm places the window anew for each showing, so a remembered position has no use.
  RememberPlacement = false;
  QWidget* area = ClientArea();
  QPalette navy = area->palette();
  navy.setColor(QPalette::Window, QColor(0, 0, 0x80));
  navy.setColor(QPalette::WindowText, Qt::white);
  area->setAutoFillBackground(true);
  area->setPalette(navy);
  lblLoading = NewControl<QLabel>(area, "lblLoading",
                                  QStringLiteral("Please Wait While Loading MS Word..."));
  lblLoading->setPalette(navy);
  QFont font = lblLoading->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 2);
  lblLoading->setFont(font);
  lblLoading->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(24, 18, 24, 18);
  layout->addWidget(lblLoading);
  resize(320, 90);
}

TLoadingWordShown::TLoadingWordShown(QWidget* owner)
    : window_(std::make_unique<TfrmLoadingWord>(owner)) {
  CentreOnMainForm(*window_);
  window_->Show();
  // Handles the waiting paint events now. Other queued events, such as clicks, run here too, so
  // callers must be ready for re-entry.
  TApplication::ProcessMessages();
}

TLoadingWordShown::~TLoadingWordShown() {
  if (window_ != nullptr) window_->hide();
  window_.reset();
}

}  // namespace dorvik
