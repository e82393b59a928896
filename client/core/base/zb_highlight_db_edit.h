// TZBHighlightDBEdit: a data-aware edit that takes MouseOverColor while the
// mouse is over it. The shared mouse timer (MouseTimer) polls the cursor every
// 200 ms and sends the leave notification a fast mouse can make the platform
// miss, so that no edit stays highlighted.
#pragma once

#include <QColor>
#include <QPointer>
#include <functional>

#include "platform/ui/db_controls.h"
#include "platform/ui/timer.h"

namespace dorvik {

class TZBHighlightDBEdit : public TDBEdit {
  Q_OBJECT

 public:
  explicit TZBHighlightDBEdit(QWidget* parent = nullptr);
  ~TZBHighlightDBEdit() override;

  QColor MouseOverColor() const { return mouse_over_color_; }
  // Recolours the edit at once while it is highlighted.
  void SetMouseOverColor(const QColor& color);
  // The edit's own colour (the base of its palette).
  QColor Color() const;
  void SetColor(const QColor& color);
  bool Highlighted() const { return highlighted_; }

  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

  // The platform's notifications; fire OnMouseEnter / OnMouseLeave.
  virtual void MouseEnter();
  virtual void MouseLeave();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor mouse_over_color_;
  QColor saved_color_;
  bool highlighted_ = false;
};

// The one mouse-leave poller: tracks one control at a time.
class TMousetimer {
 public:
  // Stops the timer, sends the leave notification to the control tracked so
  // far (errors swallowed), tracks `control` and, when there is one, starts.
  void Attach(QWidget* control);
  // Stops and tracks none when `control` is the tracked one.
  void Detach(QWidget* control);

  // One tick: sends the leave notification when the cursor is outside the
  // tracked control; without one the timer stops. An error detaches.
  void Tick();

  QWidget* Tracked() const { return tracked_; }
  TTimer& Timer() { return timer_; }
  // Where the cursor is, in screen coordinates (tests set their own).
  std::function<QPoint()> CursorPos;

 private:
  friend TMousetimer& MouseTimer();
  TMousetimer();
  void SendLeave(QWidget* control);

  TTimer timer_;
  QPointer<QWidget> tracked_;
};

// The shared instance, made at the first call and kept to the end of the program.
TMousetimer& MouseTimer();

}  // namespace dorvik
