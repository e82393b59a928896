/*
 * Switches a status bar between one simple text and a row of panels, all of them labels inside the
 * same QStatusBar. UpdateMode shows one set and hides the other, and must run whenever
 * simple_panel_ or the number of panels changes. Each TStatusPanel is a handle on its label: the
 * bar owns the handles, while Qt's parent ownership deletes the labels.
 */
#include "platform/ui/status_bar.h"

#include <QEvent>

#include "platform/ui/application.h"

namespace dorvik {

TStatusPanel::TStatusPanel(TStatusBar& bar, QLabel* label, int width)
    : bar_(bar), label_(label), width_(width) {
  // Going through the setters brings the label in line with the fields, and turns a negative width
  // into 0.
  SetWidth(width);
  SetAlignment(alignment_);
}

void TStatusPanel::SetText(const std::string& text) {
  label_->setText(QString::fromStdString(text));
}

void TStatusPanel::SetWidth(int width) {
  width_ = width < 0 ? 0 : width;
  if (width_ > 0) {
    label_->setFixedWidth(width_);
  } else {
    // setFixedWidth sets both the minimum and the maximum, so both must be released before the
    // label can stretch again. For example, 80 pins the label at 80 pixels, and a later 0 or -5
    // frees it.
    label_->setMinimumWidth(0);
    label_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

void TStatusPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  label_->setAlignment(ToQtAlignment(alignment));
}

void TStatusPanel::SetPicture(const QPixmap& picture) {
  if (picture.isNull()) {
    label_->setPixmap(QPixmap());
    label_->setText(QString());
  } else {
    // A QLabel holds either text or a pixmap, so the picture replaces the text, and a later
    // SetText replaces the picture.
    label_->setPixmap(picture);
  }
}

void TStatusPanel::SetHint(const std::string& hint) {
  label_->setToolTip(QString::fromStdString(GetShortHint(hint)));
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(true);
  simple_label_ = new QLabel(this);
  simple_label_->setObjectName(QStringLiteral("SimpleText"));
  addWidget(simple_label_, 1);
  UpdateMode();
}

TStatusBar::~TStatusBar() = default;

TStatusPanel& TStatusBar::AddPanel(int width, const std::string& text) {
  auto* label = new QLabel(this);
  label->setObjectName(QString("Panel%1").arg(panels_.size()));
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMargin(1);
  // Double-clicks arrive at the label, not at the bar, so eventFilter has to watch each panel's
  // label.
  label->installEventFilter(this);
  addWidget(label, width > 0 ? 0 : 1);
  // The vector holds pointers, so references returned earlier stay valid when it grows.
  panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(*this, label, width)));
  panels_.back()->SetText(text);
  // The first panel ends the simple display unless simple_panel_ is set.
  UpdateMode();
  return *panels_.back();
}

QSize TStatusBar::minimumSizeHint() const {
  return QSize(0, QStatusBar::minimumSizeHint().height());
}

void TStatusBar::SetSimplePanel(bool value) {
  simple_panel_ = value;
  UpdateMode();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  simple_text_ = text;
  simple_label_->setText(QString::fromStdString(text));
}

void TStatusBar::ShowHint(const std::string& hint) {
  // The same condition as in UpdateMode, so the hint goes to a label that is in use in the current
  // mode.
  if (simple_panel_ || panels_.empty()) {
    SetSimpleText(hint);
  } else {
    panels_.front()->SetText(hint);
  }
}

void TStatusBar::UpdateMode() {
  bool simple = simple_panel_ || panels_.empty();
  simple_label_->setVisible(simple);
  for (const auto& panel : panels_) panel->Label()->setVisible(!simple);
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && OnPanelDblClick) {
    for (size_t i = 0; i < panels_.size(); ++i) {
      // The panel's index is found by its label; returning true afterwards ends the event's
      // handling here. Other events go to the base class.
      if (panels_[i]->Label() == watched) {
        RunGuarded([&] { OnPanelDblClick(static_cast<int>(i)); });
        return true;
      }
    }
  }
  return QStatusBar::eventFilter(watched, event);
}

}  // namespace dorvik
