/*
 * Paints the start-up picture in code and shows it in a borderless window of exactly the same
 * size, so no image file is loaded. The picture is drawn once, in the constructor, and the window
 * is centred on the desktop when shown.
 */
#include "client/core/data/dialogs/frm_splash_dorvik_tessel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"

namespace dorvik {

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 240;

// A quiet picture of our own: the product's name over a deep blue gradient.
QPixmap SplashPicture() {
  QPixmap picture(kWidth, kHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, kWidth, kHeight);
  gradient.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
  gradient.setColorAt(1, QColor(0x2f, 0x6d, 0xb5));
  // Comes first because a new pixmap's contents are undefined until painted, and it would cover
  // anything drawn earlier.
  painter.fillRect(picture.rect(), gradient);
  painter.setPen(QColor(255, 255, 255, 40));
  // Faint diagonals rising to the right, 24 pixels apart. Starting at -240 is what covers the left
  // part: that first line ends at the top left corner (0, 0), and the last starts at 408.
  for (int x = -kHeight; x < kWidth; x += 24) painter.drawLine(x, kHeight, x + kHeight, 0);
  QFont title = painter.font();
  title.setPointSize(34);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 60, kWidth, 70), Qt::AlignCenter, "Dorvik");
  QFont line = painter.font();
  line.setPointSize(11);
  // The copied font is still the bold title font, so bold has to be switched off.
  line.setBold(false);
  painter.setFont(line);
  painter.setPen(QColor(0xdd, 0xe6, 0xf5));
  painter.drawText(QRect(0, 130, kWidth, 30), Qt::AlignCenter, "Sales and customer records");
  painter.drawText(QRect(0, kHeight - 40, kWidth, 24), Qt::AlignCenter, "Starting...");
  return picture;
}

}  // namespace

TfrmSplashDorvikTessel::TfrmSplashDorvikTessel(QWidget* owner) : TForm(owner) {
  SetName("frmSplashDorvikTessel");
  SetBorderStyle(TFormBorderStyle::bsNone);
  imgSplash = NewControl<QLabel>(ClientArea(), "imgSplash");
  imgSplash->setPixmap(SplashPicture());
  imgSplash->setScaledContents(true);
  auto* layout = new QVBoxLayout(ClientArea());
  // Without margins the picture fills the fixed 420 by 240 window to its edges.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(imgSplash);
  setFixedSize(kWidth, kHeight);
}

void TfrmSplashDorvikTessel::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
}

}  // namespace dorvik
