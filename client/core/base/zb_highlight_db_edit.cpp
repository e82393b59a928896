/*
 * Recolours an edit while the mouse is over it and sees to it that the colour goes back.
 * MouseEnter saves the colour and attaches the edit to the shared timer; a leave event, from Qt or
 * sent by Tick once the cursor is outside, reaches MouseLeave, which restores the colour and
 * detaches. One control is tracked at a time, so attaching another first sends the old one its
 * leave.
 */
#include "client/core/base/zb_highlight_db_edit.h"

#include <QApplication>
#include <QCursor>

namespace dorvik {

namespace {
constexpr int kMouseTimerInterval = 200;
}

TZBHighlightDBEdit::TZBHighlightDBEdit(QWidget* parent) : TDBEdit(parent) {
  // Until SetMouseOverColor is called, the highlight is the edit's own colour at creation and so
  // does not stand out.
  mouse_over_color_ = Color();
}

TZBHighlightDBEdit::~TZBHighlightDBEdit() { MouseTimer().Detach(this); }

QColor TZBHighlightDBEdit::Color() const { return palette().color(QPalette::Base); }

void TZBHighlightDBEdit::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
}

void TZBHighlightDBEdit::SetMouseOverColor(const QColor& color) {
  mouse_over_color_ = color;
  if (highlighted_) SetColor(color);
}

void TZBHighlightDBEdit::MouseEnter() {
  // A repeated enter must not save the highlight colour as the edit's own; the handler still
  // fires.
  if (!highlighted_) {
    saved_color_ = Color();
    highlighted_ = true;
    SetColor(mouse_over_color_);
    MouseTimer().Attach(this);
  }
  if (OnMouseEnter) OnMouseEnter();
}

void TZBHighlightDBEdit::MouseLeave() {
  if (highlighted_) {
    highlighted_ = false;
    SetColor(saved_color_);
    MouseTimer().Detach(this);
  }
  if (OnMouseLeave) OnMouseLeave();
}

void TZBHighlightDBEdit::enterEvent(QEnterEvent* event) {
  TDBEdit::enterEvent(event);
  MouseEnter();
}

void TZBHighlightDBEdit::leaveEvent(QEvent* event) {
  TDBEdit::leaveEvent(event);
  MouseLeave();
}

TMousetimer::TMousetimer() : CursorPos([] { return QCursor::pos(); }) {
  timer_.SetInterval(kMouseTimerInterval);
  timer_.SetEnabled(false);
  timer_.OnTimer = [this] { Tick(); };
}

void TMousetimer::SendLeave(QWidget* control) {
  if (control == nullptr) return;
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(control, &leave);
}

void TMousetimer::Attach(QWidget* control) {
  timer_.SetEnabled(false);
  // tracked_ is emptied before the leave is sent, so that the old control's own Detach call finds
  // no match; the QPointer reads null if that control has already been destroyed.
  QPointer<QWidget> previous = tracked_;
  tracked_ = nullptr;
  if (previous != nullptr && previous != control) {
    try {
      SendLeave(previous);
    } catch (...) {
      // A control that fails its leave handling must not stop the new one.
    }
  }
  tracked_ = control;
  if (control != nullptr) timer_.SetEnabled(true);
}

void TMousetimer::Detach(QWidget* control) {
  if (control == nullptr || control != tracked_) return;
  timer_.SetEnabled(false);
  tracked_ = nullptr;
}

void TMousetimer::Tick() {
  if (tracked_ == nullptr) {
    timer_.SetEnabled(false);
    return;
  }
  try {
    QWidget* control = tracked_;
    QRect bounds(control->mapToGlobal(QPoint(0, 0)), control->size());
    if (!bounds.contains(CursorPos())) SendLeave(control);
  } catch (...) {
    Detach(tracked_);
  }
}

TMousetimer& MouseTimer() {
  // Lives to the end of the program; never freed, so no widget outlives it.
  static TMousetimer* instance = new TMousetimer;
  return *instance;
}

}  // namespace dorvik
