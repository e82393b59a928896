/*
 * Shows one shared appointment list as a day grid, a week of seven lists and a month calendar. On
 * Changed the day and week views rebuild their items and store list indexes in them, so an index
 * read from an item belongs to the list as last drawn. The month panel stores none and asks the
 * list about a day while painting it. Double clicks and date changes leave through callbacks that
 * may be unset. The views hold the list by reference, so it has to outlive their use of it.
 */
#include "client/diary/calendar/calendar_views.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_form_helpers.h"
#include "client/diary/calendar/diary_identity.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/icons.h"

namespace dorvik {

namespace {

constexpr int kAppointmentRole = Qt::UserRole + 1;

// Icon 0 and any unknown value share the default picture.
QIcon EventIcon(int icon) {
  switch (icon) {
    case 1:
      return ThemeIcon("system-users");
    case 2:
      return ThemeIcon("mail-message");
    default:
      return ThemeIcon("appointment-new");
  }
}

std::string TimeCaption(TDateTime time, bool hour24) {
  return FormatDateTime(hour24 ? "hh:mm" : "h:mm am/pm", time);
}

}  // namespace

// ---- Day view -------------------------------------------------------------------------------

TDayView::TDayView(TAppointmentList& list, QWidget* parent) : QTableWidget(parent), list_(list) {
  setColumnCount(2);
  setHorizontalHeaderLabels({"Time", "Event"});
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(&list_, &TAppointmentList::Changed, this, [this] { Rebuild(); });
  // Any move of the current cell drops the explicit choice. Code that moves the cell but wants to
  // keep chosen_ has to save it first and put it back afterwards.
  connect(this, &QTableWidget::currentCellChanged, this, [this] { chosen_ = -1; });
  // date_ is kept as a whole day because it is compared with the floor of an appointment's start.
  date_ = std::floor(Now());
  Rebuild();
}

// The choice belonged to the day being left, so it is dropped; Rebuild keeps the current row, and
// with it the time of day.
void TDayView::SetDate(TDateTime date) {
  date_ = std::floor(date);
  chosen_ = -1;
  Rebuild();
}

// Accepts 5, 6, 10, 12, 15, 20, 30 and 60, so that every full hour begins a row. Any other value
// returns false and changes nothing.
bool TDayView::SetInterval(int minutes) {
  if (minutes <= 0 || minutes > 60 || 60 % minutes != 0 || minutes == 1 || minutes == 2 ||
      minutes == 3 || minutes == 4) {
    return false;
  }
  // Read before interval_ changes, because a row number means another time afterwards: row 3 is
  // 01:30 at 30 minutes but 00:45 at 15, where 01:30 is row 6. With no current row this is 0, and
  // the first row ends up selected.
  const TDateTime kept = SelectedTime();
  interval_ = minutes;
  Rebuild();
  SelectTime(kept);
  return true;
}

void TDayView::SetHour24(bool value) {
  hour24_ = value;
  Rebuild();
}

// Drops the date and divides the minute of the day by the interval: 09:50 is minute 590, which at
// 30 minutes gives row 19, the one starting at 09:30. The clamp keeps a minute of 1440 in the last
// row. The table must already have rows, as clamp needs a lower bound no greater than the upper.
int TDayView::RowOfTime(TDateTime time) const {
  const std::int64_t minute = MinuteIndex(time - std::floor(time));
  return static_cast<int>(std::clamp<std::int64_t>(minute / interval_, 0, rowCount() - 1));
}

// Gives a time of day without a date. The result 0 stands both for midnight and for no current
// row.
TDateTime TDayView::SelectedTime() const {
  const int row = currentRow();
  if (row < 0) return 0;
  return MomentOfMinute(static_cast<std::int64_t>(row) * interval_);
}

void TDayView::SelectTime(TDateTime time) {
  // Moving the current cell fires the handler that resets chosen_, hence the save and restore.
  const int kept = chosen_;
  setCurrentCell(RowOfTime(time), 1);
  chosen_ = kept;
}

int TDayView::SelectedAppointment() const {
  // The explicit choice comes first because a cell stores just one index. At 30 minutes, events at
  // 09:00 and 09:10 share row 18 and the cell holds the 09:00 one, so the other is reachable only
  // through chosen_. The range test covers a list that has since become shorter.
  if (chosen_ >= 0 && chosen_ < list_.Count()) return chosen_;
  const int row = currentRow();
  if (row < 0) return -1;
  const QTableWidgetItem* cell = item(row, 1);
  if (cell == nullptr) return -1;
  const QVariant index = cell->data(kAppointmentRole);
  return index.isValid() ? index.toInt() : -1;
}

// An index out of range clears the choice but leaves the current row where it is.
void TDayView::SelectAppointment(int index) {
  if (index < 0 || index >= list_.Count()) {
    chosen_ = -1;
    return;
  }
  const TDateTime start = list_[index].start;
  if (std::floor(start) != date_) SetDate(start);
  setCurrentCell(RowOfTime(start), 1);
  // Set last, since both SetDate and the cell move above reset it.
  chosen_ = index;
}

void TDayView::ScrollToTime(TDateTime time) {
  if (rowCount() == 0) return;
  scrollToItem(item(RowOfTime(time), 0), QAbstractItemView::PositionAtCenter);
}

void TDayView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableWidget::mouseDoubleClickEvent(event);
  // Runs for a double click on an empty row too, so the callback has to cope with
  // SelectedAppointment returning -1.
  if (OnDblClick) OnDblClick();
}

void TDayView::Rebuild() {
  // Redraws the whole day from the list. The row is noted first because resizing the table can
  // move the current cell.
  const int kept_row = currentRow();
  const int rows = 1440 / interval_;
  clearContents();
  setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    const TDateTime time = MomentOfMinute(static_cast<std::int64_t>(row) * interval_);
    auto* time_item = new QTableWidgetItem(QString::fromStdString(TimeCaption(time, hour24_)));
    // Rows that do not start a full hour get the paler text colour.
    if (row * interval_ % 60 != 0)
      time_item->setForeground(palette().color(QPalette::PlaceholderText));
    setItem(row, 0, time_item);
    setItem(row, 1, new QTableWidgetItem());
  }
  // EventsOn returns indexes by start, so where several events fall in one row their captions join
  // in time order and the earliest supplies the index and the icon.
  for (int index : list_.EventsOn(date_)) {
    const TAppointment& a = list_[index];
    QTableWidgetItem* cell = item(RowOfTime(a.start), 1);
    QString text = cell->text();
    if (!text.isEmpty()) text += "; ";
    text += QString::fromStdString(TimeCaption(a.start, hour24_) + " " + a.caption);
    cell->setText(text);
    if (!cell->data(kAppointmentRole).isValid()) {
      cell->setData(kAppointmentRole, index);
      cell->setIcon(EventIcon(a.icon));
      cell->setBackground(palette().color(QPalette::AlternateBase));
    }
    // The rows the event lasts over are shaded.
    const int last = RowOfTime(a.start + std::max(a.duration - 1, 0) / 1440.0);
    // The end is taken one minute early so that an event does not shade the row it merely touches:
    // 09:00 for 60 minutes at a 30 minute interval ends at 09:59, shading row 19 but not row 20. A
    // duration of 0 or 1 adds no rows.
    for (int row = RowOfTime(a.start) + 1; row <= last && std::floor(a.start) == date_; ++row) {
      item(row, 1)->setBackground(palette().color(QPalette::AlternateBase));
    }
  }
  // A longer interval can leave fewer rows than the old position needs: row 40 exists at 30
  // minutes but not among the 24 rows at 60.
  if (kept_row >= 0 && kept_row < rows) {
    const int kept = chosen_;
    setCurrentCell(kept_row, 1);
    chosen_ = kept;
  }
}

// ---- Week view ------------------------------------------------------------------------------

TWeekView::TWeekView(TAppointmentList& list, QWidget* parent) : QWidget(parent), list_(list) {
  auto* grid = new QGridLayout(this);
  for (int column = 0; column < 7; ++column) {
    headings_[column] = new QLabel(this);
    headings_[column]->setAlignment(Qt::AlignCenter);
    days_[column] = new QListWidget(this);
    days_[column]->setObjectName(QString("lstDay%1").arg(column));
    // Four days go in the upper half and three in the lower, each heading directly above its list.
    // Column 5, for example, has its heading in grid row 2 and its list in row 3, both in grid
    // column 1.
    grid->addWidget(headings_[column], column < 4 ? 0 : 2, column % 4);
    grid->addWidget(days_[column], column < 4 ? 1 : 3, column % 4);
    connect(days_[column], &QListWidget::itemClicked, this,
            [this, column] { selected_ = FirstDay() + column; });
    connect(days_[column], &QListWidget::itemDoubleClicked, this, [this, column] {
      // Set before the callback, so that it can read the day that was clicked.
      selected_ = FirstDay() + column;
      if (OnDblClick) OnDblClick();
    });
  }
  connect(&list_, &TAppointmentList::Changed, this, [this] { Rebuild(); });
  SetDate(Now());
}

void TWeekView::SetDate(TDateTime date) {
  date_ = std::floor(date);
  selected_ = date_;
  Rebuild();
}

// Steps back to the day for which DayOfWeek gives 1: a date with the value 4 goes back three days,
// and one with the value 1 stays.
TDateTime TWeekView::FirstDay() const { return date_ - (DayOfWeek(date_) - 1); }

std::string TWeekView::DayHeading(int column) const {
  // The colon is the heading's own, not the time separator a bare ':' would give.
  return FormatDateTime("dddd':  'ddddd", FirstDay() + column);
}

// Leaves date_ and selected_ alone, so a change in the list does not move the user to another day.
void TWeekView::Rebuild() {
  for (int column = 0; column < 7; ++column) {
    headings_[column]->setText(QString::fromStdString(DayHeading(column)));
    days_[column]->clear();
    for (int index : list_.EventsOn(FirstDay() + column)) {
      const TAppointment& a = list_[index];
      auto* row = new QListWidgetItem(
          EventIcon(a.icon),
          QString::fromStdString(FormatDateTime("t", a.start) + " " + a.caption));
      row->setData(kAppointmentRole, index);
      days_[column]->addItem(row);
    }
  }
}

// ---- Month panel ----------------------------------------------------------------------------

class TMonthPanel::TMarkedCalendar : public QCalendarWidget {
 public:
  TMarkedCalendar(TAppointmentList& list, QWidget* parent) : QCalendarWidget(parent), list_(list) {}

 protected:
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override {
    // Days of the neighbouring months stay blank.
    if (date.month() != monthShown() || date.year() != yearShown()) {
      painter->fillRect(rect, palette().color(QPalette::Base));
      return;
    }
    // The selected date goes to the base class even when it has events, so that it keeps the usual
    // selection highlight.
    if (list_.HasEventOn(FromQDate(date)) && date != selectedDate()) {
      // Without the save and restore, the red pen and bold font would carry over to cells painted
      // later.
      painter->save();
      painter->fillRect(rect, palette().color(QPalette::Base));
      painter->setPen(Qt::red);
      QFont bold = painter->font();
      bold.setBold(true);
      painter->setFont(bold);
      painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
      painter->restore();
      return;
    }
    QCalendarWidget::paintCell(painter, rect, date);
  }

 private:
  TAppointmentList& list_;
};

TMonthPanel::TMonthPanel(TAppointmentList& list, QWidget* parent) : QWidget(parent), list_(list) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  heading_ = new QLabel(this);
  heading_->setAlignment(Qt::AlignCenter);
  QFont font = heading_->font();
  font.setBold(true);
  heading_->setFont(font);
  calendar_ = new TMarkedCalendar(list_, this);
  calendar_->setFirstDayOfWeek(Qt::Sunday);
  calendar_->setGridVisible(true);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Red is kept for the days that hold events.
  QTextCharFormat plain;
  plain.setForeground(palette().color(QPalette::Text));
  calendar_->setWeekdayTextFormat(Qt::Saturday, plain);
  calendar_->setWeekdayTextFormat(Qt::Sunday, plain);
  layout->addWidget(heading_);
  layout->addWidget(calendar_, 1);
  // The heading is updated before the callback runs. SetDate blocks this signal, so OnDateChange
  // does not fire for dates set through it.
  connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
    heading_->setText(QString::fromStdString(FormatDateTime("mmmm d, yyyy", Date())));
    if (OnDateChange) OnDateChange();
  });
  // Qt sends activated for Enter or Return as well as for a double click, so the keyboard also
  // reaches OnDblClick.
  connect(calendar_, &QCalendarWidget::activated, this, [this] {
    if (OnDblClick) OnDblClick();
  });
  connect(&list_, &TAppointmentList::Changed, calendar_, [this] { calendar_->update(); });
  SetDate(Now());
}

TDateTime TMonthPanel::Date() const { return FromQDate(calendar_->selectedDate()); }

void TMonthPanel::SetDate(TDateTime date) {
  // Blocking the calendar's signals also silences the handler that writes the heading, which is
  // why the heading is set here by hand.
  const QSignalBlocker quiet(calendar_);
  calendar_->setSelectedDate(ToQDate(date));
  heading_->setText(QString::fromStdString(FormatDateTime("mmmm d, yyyy", date)));
}

}  // namespace dorvik
