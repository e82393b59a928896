// Charts through Qt Charts, recorded as painter commands so that every device replays them as
// vectors.
#pragma once

#include <QColor>
#include <QPicture>
#include <vector>

#include "platform/office/reports/report_components.h"

namespace dorvik::reports_internal {

// The colour of a bar chart's bars and a line chart's line.
inline const QColor kChartSeriesColor{0x44, 0x72, 0xc4};

// The chart of `points` in a box of `width` x `height` mm, in the units of a QPicture (its
// default resolution). Requires: a QApplication exists.
QPicture DrawChart(TChartType type, const std::vector<TChartPoint>& points, double width,
                   double height);

}  // namespace dorvik::reports_internal
