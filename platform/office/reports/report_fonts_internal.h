// Fonts and the resolution the layer measures text at. Text is laid out once, on a device of
// kLayoutDpi dots per inch, so that line breaks and places do not depend on the screen, the
// printer or the PDF the pages go to.
#pragma once

#include <QFont>
#include <QPaintDevice>

#include "platform/office/reports/report_types.h"

namespace dorvik::reports_internal {

inline constexpr double kLayoutDpi = 1200;
inline constexpr double kMmPerInch = 25.4;
inline constexpr double kPointsPerInch = 72;

inline double LayoutToMm(double dots) { return dots * kMmPerInch / kLayoutDpi; }
inline double MmToLayout(double mm) { return mm * kLayoutDpi / kMmPerInch; }
inline double PointsToMm(double points) { return points * kMmPerInch / kPointsPerInch; }

// The device text is measured on. Requires: a QGuiApplication exists.
QPaintDevice* LayoutDevice();

// The font in points, unhinted so that its widths scale with the resolution.
QFont ToQFont(const TReportFont& font);

}  // namespace dorvik::reports_internal
