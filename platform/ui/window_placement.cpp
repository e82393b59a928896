#include "platform/ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>

#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/timer.h"

namespace dorvik {

namespace {

std::optional<QRect> g_test_area;

constexpr char kPlacementSection[] = "WindowPlacement\\";

// A run of the cascade gives up after this many places and starts at the top left again: a
// window so large that no place fits goes where the first one went.
constexpr int kMaxCascadeSlots = 256;

bool FitsAt(const QPoint& position, const QSize& size, const QRect& area) {
  return position.x() + size.width() <= area.right() + 1 &&
         position.y() + size.height() <= area.bottom() + 1;
}

// The places of a cascade of frames of the given sizes, in order.
std::vector<QPoint> CascadePlaces(const std::vector<QSize>& sizes, const QRect& area, int step) {
  std::vector<QPoint> places;
  QPoint next = area.topLeft();
  int run = 0;
  for (const QSize& size : sizes) {
    if (!places.empty()) next += QPoint(step, step);
    if (!FitsAt(next, size, area)) {
      ++run;
      next = area.topLeft() + QPoint(run * step, 0);
      if (!FitsAt(next, size, area)) {
        run = 0;
        next = area.topLeft();
      }
    }
    places.push_back(next);
  }
  return places;
}

constexpr char kKeptSizeProperty[] = "dorvikKeptSize";

// `size` no larger than `room`, and never made larger than it was. A window is narrowed no further
// than its controls need (beyond that the area scrolls). Its height gives way down to the
// minimum the window sets itself, as a window's lower part (a grid, free room) can lose a few
// lines where controls cut off at the side could not be read; but a window at the size the user
// gave it keeps the height its controls need, since squeezed it would be kept squeezed.
QSize ShrunkTo(const QMdiSubWindow& sub, const QSize& size, const QSize& room) {
  const QSize least = LeastSubWindowSize(sub);
  const QSize floor = sub.property(kKeptSizeProperty).toBool()
                          ? least
                          : QSize(least.width(), sub.minimumSize().height());
  return size.boundedTo(room).expandedTo(size.boundedTo(floor));
}

// The part of the area children are shown in, in the area's own coordinates.
QRect ChildArea(const QMdiArea& area) { return area.viewport()->rect(); }

// How long a maximised window waits for the desktop to give it its size.
constexpr int kSizeWaitMs = 1000;

// A maximised window still at the size it had before: the desktop gives it the maximised size
// a little later, as an event of its own.
bool AwaitsMaximisedSize(const QWidget& window) {
  return window.isMaximized() && window.size() == window.normalGeometry().size() &&
         !window.frameGeometry().contains(AvailableScreenArea(&window));
}

// Runs its action once, at the first resize after which the window no longer waits for its
// size, or when its timer ticks; then goes.
class SizeWaiter : public QObject {
 public:
  SizeWaiter(QWidget& window, std::function<void()> action)
      : QObject(&window), window_(window), action_(std::move(action)) {
    timer_ = new TTimer(this);
    timer_->setObjectName(QStringLiteral("tmrSizeWait"));
    timer_->SetInterval(kSizeWaitMs);
    timer_->OnTimer = [this] { Run(); };
    timer_->SetEnabled(true);
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Resize && !AwaitsMaximisedSize(window_)) {
      Run();
    }
    return false;
  }

 private:
  void Run() {
    if (done_) return;
    done_ = true;
    timer_->SetEnabled(false);
    window_.removeEventFilter(this);
    deleteLater();
    if (action_) RunGuarded(action_);
  }

  QWidget& window_;
  std::function<void()> action_;
  TTimer* timer_ = nullptr;
  bool done_ = false;
};

}  // namespace

void RunWhenSized(QWidget& window, std::function<void()> action) {
  if (!AwaitsMaximisedSize(window)) {
    if (action) action();
    return;
  }
  new SizeWaiter(window, std::move(action));
}

QRect AvailableScreenArea(const QWidget* near) {
  if (g_test_area.has_value()) return *g_test_area;
  QScreen* screen = near != nullptr ? near->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void SetAvailableScreenAreaForTesting(std::optional<QRect> area) { g_test_area = area; }

std::optional<QRect> AvailableScreenAreaForTesting() { return g_test_area; }

QRect FitInside(const QRect& frame, const QRect& area, const QSize& minimum) {
  if (area.isEmpty()) return frame;
  const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimum);
  auto place = [](int at, int length, int low, int span) {
    if (length >= span) return low;
    return std::clamp(at, low, low + span - length);
  };
  return QRect(QPoint(place(frame.x(), size.width(), area.x(), area.width()),
                      place(frame.y(), size.height(), area.y(), area.height())),
               size);
}

QPoint CascadePosition(int index, const QSize& size, const QRect& area, int step) {
  return CascadePlaces(std::vector<QSize>(static_cast<size_t>(std::max(index, 0)) + 1, size), area,
                       step)
      .back();
}

int CascadeStep(const QMdiArea& area) {
  QStyleOptionTitleBar option;
  option.initFrom(&area);
  option.titleBarFlags = Qt::SubWindow;
  const int title = area.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &area);
  return std::max(title, area.fontMetrics().height() + 8);
}

QSize LeastSubWindowSize(const QMdiSubWindow& sub) {
  return sub.minimumSizeHint().expandedTo(sub.minimumSize());
}

void MarkKeptSize(QMdiSubWindow& sub) { sub.setProperty(kKeptSizeProperty, true); }

void PlaceNewSubWindow(QMdiArea& area, QMdiSubWindow& sub) {
  const QRect bounds = ChildArea(area);
  if (bounds.isEmpty()) return;
  // A window made narrower than its controls need would cut its labels and buttons: it is as
  // wide as they need, the area allowing.
  const QSize wanted(std::max(sub.width(), LeastSubWindowSize(sub).width()), sub.height());
  const QSize size = ShrunkTo(sub, wanted, bounds.size());
  std::vector<QPoint> taken;
  for (QMdiSubWindow* other : area.subWindowList()) {
    if (other != &sub && other->isVisible() && !other->isMinimized() && !other->isMaximized()) {
      taken.push_back(other->pos());
    }
  }
  // The first place of the cascade that no open window holds, so that every title bar shows.
  const int step = CascadeStep(area);
  std::vector<QSize> sizes;
  QPoint chosen;
  for (int slot = 0; slot < kMaxCascadeSlots; ++slot) {
    sizes.push_back(size);
    const QPoint place = CascadePlaces(sizes, bounds, step).back();
    if (slot == 0) chosen = place;
    if (std::find(taken.begin(), taken.end(), place) == taken.end()) {
      chosen = place;
      break;
    }
  }
  sub.setGeometry(QRect(chosen, size));
}

void MoveSubWindowInsideArea(QMdiSubWindow& sub, const QPoint& position) {
  QMdiArea* area = sub.mdiArea();
  if (area == nullptr || sub.isMaximized() || sub.isMinimized()) {
    sub.move(position);
    return;
  }
  const QRect bounds = ChildArea(*area);
  // The place is kept (the window was put there beside another); what does not fit below and
  // right of it is taken off the window's size, as far as its controls allow.
  const QPoint at(std::clamp(position.x(), bounds.left(), std::max(bounds.left(), bounds.right())),
                  std::clamp(position.y(), bounds.top(), std::max(bounds.top(), bounds.bottom())));
  const QSize room(bounds.right() + 1 - at.x(), bounds.bottom() + 1 - at.y());
  sub.setGeometry(QRect(at, ShrunkTo(sub, sub.size(), room)));
}

void CascadeSubWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows) {
  const QRect bounds = ChildArea(area);
  if (bounds.isEmpty() || windows.empty()) return;
  // Each window leaves room for the steps of those after it, as far as its controls allow.
  const int step = CascadeStep(area);
  const int steps = static_cast<int>(windows.size()) - 1;
  const QSize room = bounds.size() - QSize(steps * step, steps * step);
  std::vector<QSize> sizes;
  for (QMdiSubWindow* sub : windows) {
    if (sub->isMaximized()) sub->showNormal();
    sizes.push_back(ShrunkTo(*sub, sub->size(), room));
  }
  const std::vector<QPoint> places = CascadePlaces(sizes, bounds, step);
  for (size_t i = 0; i < windows.size(); ++i) {
    windows[i]->setGeometry(QRect(places[i], sizes[i]));
    windows[i]->raise();
  }
}

std::optional<TWindowPlacement> ReadWindowPlacement(const std::string& name) {
  if (name.empty()) return std::nullopt;
  try {
    TRegIniFile settings;
    const std::string section = kPlacementSection + name;
    const int width = settings.ReadInteger(section, "Width", 0);
    const int height = settings.ReadInteger(section, "Height", 0);
    if (width <= 0 || height <= 0) return std::nullopt;
    TWindowPlacement placement;
    placement.geometry = QRect(settings.ReadInteger(section, "Left", 0),
                               settings.ReadInteger(section, "Top", 0), width, height);
    placement.maximized = settings.ReadBool(section, "Maximized", false);
    return placement;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void WriteWindowPlacement(const std::string& name, const TWindowPlacement& placement) {
  if (name.empty() || placement.geometry.isEmpty()) return;
  try {
    TRegIniFile settings;
    const std::string section = kPlacementSection + name;
    settings.WriteInteger(section, "Left", placement.geometry.x());
    settings.WriteInteger(section, "Top", placement.geometry.y());
    settings.WriteInteger(section, "Width", placement.geometry.width());
    settings.WriteInteger(section, "Height", placement.geometry.height());
    settings.WriteBool(section, "Maximized", placement.maximized);
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
