/*
 * Puts a QSystemTrayIcon behind plain setters and callbacks, with a second way out over D-Bus for
 * balloon texts. SetVisible also decides which way a message goes, and the hint doubles as the
 * sender's name in a notification.
 */
#include "platform/ui/tray_icon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "platform/ui/application.h"

namespace dorvik {

// The icon gets no QObject parent, since the unique_ptr alone owns it.
TTrayIcon::TTrayIcon(QObject* owner) : QObject(owner), tray_(new QSystemTrayIcon) {
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          Guarded([this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && OnClick) OnClick();
            if (reason == QSystemTrayIcon::DoubleClick && OnDblClick) OnDblClick();
          }));
}

// Defined here because deleting the icon needs the complete QSystemTrayIcon, which the header only
// declares.
TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::SetIcon(const QIcon& icon) { tray_->setIcon(icon); }

void TTrayIcon::SetHint(const std::string& hint) {
  hint_ = hint;
  tray_->setToolTip(QString::fromStdString(hint));
}

void TTrayIcon::SetVisible(bool visible) {
  visible_ = visible;
  tray_->setVisible(visible);
}

void TTrayIcon::SetPopupMenu(QMenu* menu) { tray_->setContextMenu(menu); }

bool TTrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
  if (TrayAvailable() && visible_) {
    tray_->showMessage(QString::fromStdString(title), QString::fromStdString(text));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify fixes this order: application name, 0 for a new notification, icon, title, text,
  // actions, hints, and -1 for the server's own timeout.
  call << QString::fromStdString(hint_) << uint(0) << QString() << QString::fromStdString(title)
       << QString::fromStdString(text) << QStringList() << QVariantMap() << int(-1);
  // No session bus (a bare server) leaves the message unshown, as a hidden
  // tray would; the call does not wait for an answer.
  QDBusConnection::sessionBus().send(call);
}

}  // namespace dorvik
