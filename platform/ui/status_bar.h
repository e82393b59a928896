// TStatusBar: the status bar at the foot of a window, either one simple text
// or a row of panels (fixed widths, the last one takes what is left unless it
// has a width of its own). With AutoHint the application's hint shows in the
// simple text or, with panels, in the first panel.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace dorvik {

class TStatusBar;

class TStatusPanel {
 public:
  std::string Text() const { return label_->text().toStdString(); }
  void SetText(const std::string& text);
  int Width() const { return width_; }
  void SetWidth(int width);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  // A picture in place of (or beside) the text; a null pixmap removes it.
  void SetPicture(const QPixmap& picture);
  // The panel's own hint (tooltip).
  void SetHint(const std::string& hint);
  QLabel* Label() const { return label_; }

 private:
  friend class TStatusBar;
  TStatusPanel(TStatusBar& bar, QLabel* label, int width);
  TStatusBar& bar_;
  QLabel* label_;
  int width_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* parent = nullptr);
  ~TStatusBar() override;

  // Adds a panel `width` pixels wide (0: it stretches); returns it.
  TStatusPanel& AddPanel(int width, const std::string& text = {});

  // The panels' widths do not make the window wider: on a window narrower than the panels
  // together (a small screen) the last ones are cut off at the right, as the platform's bar did.
  QSize minimumSizeHint() const override;
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // Requires: 0 <= index < PanelCount().
  TStatusPanel& Panel(int index) const { return *panels_.at(static_cast<size_t>(index)); }

  // One text across the bar instead of the panels.
  bool SimplePanel() const { return simple_panel_; }
  void SetSimplePanel(bool value);
  std::string SimpleText() const { return simple_text_; }
  void SetSimpleText(const std::string& text);

  // Shows the application's hint (see TApplication::SetHint).
  bool AutoHint = true;
  void ShowHint(const std::string& hint);

  // Double-click on a panel: its index.
  std::function<void(int panel)> OnPanelDblClick;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateMode();
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  QLabel* simple_label_ = nullptr;
  std::string simple_text_;
  bool simple_panel_ = false;
};

}  // namespace dorvik
