// The tray icon of the two tray programs. Where the desktop has no tray, the
// balloon texts become freedesktop notifications so that nothing is lost.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace dorvik {

class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TTrayIcon(QObject* owner = nullptr);
  ~TTrayIcon() override;

  void SetIcon(const QIcon& icon);
  std::string Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // The menu shown on a right click (not owned).
  void SetPopupMenu(QMenu* menu);

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

  // A balloon message beside the icon, or a desktop notification.
  void ShowBalloon(const std::string& title, const std::string& text);
  static bool TrayAvailable();

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::string hint_;
  bool visible_ = false;
};

}  // namespace dorvik
