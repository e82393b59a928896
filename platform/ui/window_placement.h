// Where windows go on the desktop and inside the main window: a top-level window is never larger
// than the screen's available area and never outside it; an MDI child is placed wholly inside
// its main window's area (each new one a title bar below and right of the one before, starting
// again at the top left when the next would cross an edge), shrunk to the area when it is larger
// (narrowed as far as its controls allow, beyond that the area scrolls; made lower down to the
// minimum height it sets itself, or to the height its controls need when it has the size the
// user gave it). Sizes and places a user gave windows are kept in the settings store between runs
// (section "WindowPlacement\<form name>"); a module window's kept size is never below the least
// size its controls need, whatever size it was squeezed to.
#pragma once

#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace dorvik {

class TForm;

// The available area of the screen `near` is on (the primary screen without one), or the area a
// test set. Empty when there is no screen at all.
QRect AvailableScreenArea(const QWidget* near = nullptr);
// Tests: every placement works as if the available area were `area` (nullopt: the real screens).
void SetAvailableScreenAreaForTesting(std::optional<QRect> area);
std::optional<QRect> AvailableScreenAreaForTesting();

// `frame` moved, and shrunk no further than `minimum`, so that as much of it as possible lies
// inside `area`: its top left corner is always inside (the title bar stays reachable).
QRect FitInside(const QRect& frame, const QRect& area, const QSize& minimum = QSize(0, 0));

// The place of the i-th window of a cascade (0 first) of frames of `size` in `area`: each one
// `step` below and right of the one before; a frame that would cross the right or bottom edge
// starts a new run from the top, moved right by one step per run already made.
QPoint CascadePosition(int index, const QSize& size, const QRect& area, int step);

// The offset between two windows of a cascade in `area` (a title bar's height).
int CascadeStep(const QMdiArea& area);

// The least size of a module window's frame: what its controls' layout needs (or the minimum the
// window sets, when larger).
QSize LeastSubWindowSize(const QMdiSubWindow& sub);

// Marks `sub` as having the size the user gave it (kept between runs): placed or moved inside its
// area, it is never made lower than its controls need.
void MarkKeptSize(QMdiSubWindow& sub);

// Places `sub`, about to be shown for the first time in `area`, at the next free place of the
// cascade after the windows already open, shrinking it to the area when it is larger and
// widening it to what its controls need when it is narrower (as far as the area allows).
void PlaceNewSubWindow(QMdiArea& area, QMdiSubWindow& sub);

// Moves an MDI child's frame to `position` (area coordinates) and then brings it wholly inside
// its area, shrinking it as far as its controls allow. A window placed by its own rules (the
// account window's contacts below it) goes through here.
void MoveSubWindowInsideArea(QMdiSubWindow& sub, const QPoint& position);

// Arranges `windows` (open, not minimised) as a cascade inside `area`, shrinking each to fit.
void CascadeSubWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows);

// Runs `action` once the top-level `window`, now showing, has the size it shows at: at once,
// unless it is maximised and the desktop has not yet given it the maximised size; then when that
// size comes, or after a second (a timer named "tmrSizeWait" among the window's children) when
// the desktop never gives it. What a window places inside itself (its module windows) is placed
// in the area it will have, not the one it had before it was maximised.
void RunWhenSized(QWidget& window, std::function<void()> action);

// The remembered placement of a window (settings store, section "WindowPlacement\<name>").
struct TWindowPlacement {
  QRect geometry;  // the normal (not maximised) frame; an MDI child's size only
  bool maximized = false;
};
std::optional<TWindowPlacement> ReadWindowPlacement(const std::string& name);
// Errors of the settings file are ignored: a place that cannot be kept is not worth a message.
void WriteWindowPlacement(const std::string& name, const TWindowPlacement& placement);

}  // namespace dorvik
