/*
 * Builds a small modal information box whose link label stands in for a button. TLinkLabel turns
 * mouse and key events into three callbacks; the TfrmAboutBox constructor fills them with lambdas
 * that call the form's own handlers. A click therefore runs from the Qt event through OnClick to
 * lblWeblinkClick, which hands the label's text to the data module to open.
 */
#include "client/core/shell/frm_about_box.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel("", parent) {}

TLinkLabel::TLinkLabel(const char* text, QWidget* parent)
    : QLabel(QString::fromUtf8(text), parent) {
  // The one-argument constructor delegates here, so the cursor and the focus policy are set for
  // both.
  setCursor(Qt::PointingHandCursor);
  // Reachable from the keyboard: Space or Enter opens it as a click does.
  setFocusPolicy(Qt::StrongFocus);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A click counts when the left button is let go inside the label, so dragging off it before the
  // release cancels the click. OnClick is tested because calling an empty std::function throws.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    OnClick();
  }
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
       event->key() == Qt::Key_Enter) &&
      OnClick) {
    OnClick();
    // The key stops here. Passed on to the base class, Enter could travel up to the dialog and
    // press its default button as well.
    return;
  }
  QLabel::keyPressEvent(event);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter();
}

void TLinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

TfrmAboutBox::TfrmAboutBox(QWidget* owner) : TForm(owner) {
  SetName("frmAboutBox");
  SetCaption("Application Information");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  Image1 = NewControl<QLabel>(area, "Image1");
  Image1->setPixmap(ThemePicture("help-about", 64));
  Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  ListBox1 = NewControl<QListWidget>(area, "ListBox1");
  for (const char* line : {kCompanyName, "Dorvik (Global)", "Version 2005.01"}) {
    ListBox1->addItem(QString::fromUtf8(line));
  }
  // Room for three rows, two frame edges and 4 spare pixels: rows of 17 and a frame of 1 give 51 +
  // 2 + 4 = 57. The items must be in the list first, as the height is taken from row 0, and the 3
  // must follow the number of lines added above.
  ListBox1->setFixedHeight(ListBox1->sizeHintForRow(0) * 3 + 2 * ListBox1->frameWidth() + 4);
  lblWebLink = NewControl<TLinkLabel>(area, "lblWebLink", kWebAddress);
  lblWebLink->setToolTip("Link To Website");
  QPalette link_colours = lblWebLink->palette();
  // Just the text colour is replaced, taken from the palette's own link colour, so the label
  // follows the desktop's colour scheme.
  link_colours.setColor(QPalette::WindowText, link_colours.color(QPalette::Link));
  lblWebLink->setPalette(link_colours);
  lblWebLink->OnClick = [this] { lblWeblinkClick(); };
  lblWebLink->OnMouseEnter = [this] { lblWebLinkMouseEnter(); };
  lblWebLink->OnMouseLeave = [this] { lblWebLinkMouseLeave(); };
  Button1 = NewControl<TButton>(area, "Button1", "Close");
  Button1->SetModalResult(mrOk);
  Button1->SetDefault(true);
  Button1->SetCancel(true);

  auto* details = new QVBoxLayout;
  details->addWidget(ListBox1);
  details->addWidget(lblWebLink);
  details->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(Image1);
  body->addLayout(details, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(body, 1);
  layout->addLayout(ButtonRow({Button1}));
  resize(400, 150);
  setTabOrder(ListBox1, lblWebLink);
  setTabOrder(lblWebLink, Button1);
}

void TfrmAboutBox::lblWeblinkClick() {
  // The visible text is the address itself: a friendlier caption on the label would also change
  // what gets opened.
  TdmDbiSoloDorvik::OpenDocument(lblWebLink->text().toStdString());
}

void TfrmAboutBox::lblWebLinkMouseEnter() {
  QFont font = lblWebLink->font();
  font.setUnderline(true);
  lblWebLink->setFont(font);
}

void TfrmAboutBox::lblWebLinkMouseLeave() {
  QFont font = lblWebLink->font();
  font.setUnderline(false);
  lblWebLink->setFont(font);
}

void TfrmAboutBox::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  // Focus starts on Close, although the tab order begins at the list.
  Button1->setFocus();
}

}  // namespace dorvik
