/*
 * Draws a bar, line or pie chart with Qt Charts in an offscreen scene and records it into a
 * QPicture. DrawChart builds the series for the chart type, gives bar and line charts their axes,
 * forces the layout and then renders the scene. The scene owns the chart, which owns its series
 * and axes, so they are all freed on return and just the recorded commands remain.
 */
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QValueAxis>
#include <algorithm>

#include "platform/office/reports/report_chart_internal.h"
#include "platform/office/reports/report_fonts_internal.h"

namespace dorvik::reports_internal {

namespace {

// The value axis starts at 0 (or below, for negative values), so that bars stand in proportion
// to their values.
QValueAxis* ValueAxis(const std::vector<TChartPoint>& points) {
  // Values 3 and 7 give the range 0 to 7, and -2 and 5 give -2 to 5, before rounding to nice
  // numbers.
  double low = 0;
  double high = 0;
  for (const TChartPoint& point : points) {
    low = std::min(low, point.value);
    high = std::max(high, point.value);
  }
  // No points, or zeros alone, would give an empty range; the axis then runs from 0 to 1.
  if (low == high) high = low + 1;
  auto* axis = new QValueAxis();
  axis->setRange(low, high);
  axis->applyNiceNumbers();
  // A small chart's axis would rather show its figures than dots.
  axis->setTruncateLabels(false);
  return axis;
}

// The labels along the bottom, the values up the left side.
void AddAxes(QChart& chart, QAbstractSeries& series, const std::vector<TChartPoint>& points) {
  // The series must already be in the chart, since an axis can be attached only to a series of the
  // same chart.
  auto* labels = new QBarCategoryAxis();
  QStringList texts;
  for (const TChartPoint& point : points) texts << QString::fromStdString(point.label);
  labels->append(texts);
  QValueAxis* values = ValueAxis(points);
  chart.addAxis(labels, Qt::AlignBottom);
  chart.addAxis(values, Qt::AlignLeft);
  series.attachAxis(labels);
  series.attachAxis(values);
  chart.legend()->hide();
}

}  // namespace

QPicture DrawChart(TChartType type, const std::vector<TChartPoint>& points, double width,
                   double height) {
  QPicture picture;
  // Millimetres to picture units: at 96 dots per inch, 127 mm (5 inches) becomes 480.
  const QRectF box(0, 0, width * picture.logicalDpiX() / kMmPerInch,
                   height * picture.logicalDpiY() / kMmPerInch);

  QGraphicsScene scene;
  auto* chart = new QChart();
  scene.addItem(chart);
  // An animated chart would be recorded in an unfinished state.
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  chart->setDropShadowEnabled(false);
  chart->setMargins(QMargins(0, 0, 0, 0));
  switch (type) {
    case TChartType::kBar: {
      auto* set = new QBarSet(QString());
      set->setColor(kChartSeriesColor);
      set->setBorderColor(kChartSeriesColor);
      for (const TChartPoint& point : points) *set << point.value;
      auto* series = new QBarSeries();
      series->append(set);
      chart->addSeries(series);
      AddAxes(*chart, *series, points);
      break;
    }
    case TChartType::kLine: {
      auto* series = new QLineSeries();
      series->setColor(kChartSeriesColor);
      for (std::size_t i = 0; i < points.size(); ++i) {
        // A category axis centres its categories on 0, 1, 2 and so on, so the index puts a point
        // above its label.
        series->append(static_cast<double>(i), points[i].value);
      }
      chart->addSeries(series);
      AddAxes(*chart, *series, points);
      break;
    }
    case TChartType::kPie: {
      auto* series = new QPieSeries();
      for (const TChartPoint& point : points) {
        // Zero and negative values have no share of a pie and get no slice.
        if (point.value > 0) series->append(QString::fromStdString(point.label), point.value);
      }
      series->setLabelsVisible(true);
      chart->addSeries(series);
      chart->legend()->hide();
      break;
    }
  }
  chart->setGeometry(box);
  // Laid out now: the layout would otherwise wait for the event loop.
  chart->layout()->activate();

  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Source and target are the same box, so nothing is scaled.
  scene.render(&painter, box, box);
  painter.end();
  return picture;
}

}  // namespace dorvik::reports_internal
