// TfrmSmallProjSelectDiaryEvent: "Diary Event Selection For Projects", the modal chooser of one
// of several diary events for a new small project. Its grid shows the rows of the caller's data
// source (the events, earliest first); a double-click takes the current row and closes with OK,
// "Create A Different Date/Time For Project" closes with Cancel.
#pragma once

#include <QLabel>
#include <QToolButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmSmallProjSelectDiaryEvent : public TForm {
  Q_OBJECT

 public:
  // `events` (not owned) feeds the grid; it must outlive the dialog.
  TfrmSmallProjSelectDiaryEvent(QWidget* owner, TDataSource* events);

  QLabel* lblExplanation = nullptr;
  TDBGrid* DbGrdEvents = nullptr;
  QLabel* lblOwnDate = nullptr;
  QToolButton* cmdOwnDate = nullptr;

  // The event picked, after OK.
  TDateTime SelectedDate = 0;
  TDateTime SelectedTime = 0;
  std::string SelectedContactNo;
  std::string SelectedContactName;

  // The grid's four columns on StartDate, StartTime, ContactName and Title; a failure is ignored.
  void BindEventColumns();
  // Takes the grid's current row and closes with OK; a row that cannot be read closes with
  // Cancel.
  void cmdSelectDateClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
