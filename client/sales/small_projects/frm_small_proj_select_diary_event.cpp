/*
 * Shows the caller's diary events in a read-only grid and copies the picked one into the Selected
 * members. Picking reads the row the dataset stands on, so the grid and the result share one
 * cursor. The caller may use the members only after mrOk.
 */
#include "client/sales/small_projects/frm_small_proj_select_diary_event.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/ui/application.h"

namespace dorvik {

TfrmSmallProjSelectDiaryEvent::TfrmSmallProjSelectDiaryEvent(QWidget* owner, TDataSource* events)
    : TForm(owner) {
  SetName("frmSmallProjSelectDiaryEvent");
  SetCaption("Diary Event Selection For Projects");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblExplanation = NewControl<QLabel>(
      area, "lblExplanation",
      QStringLiteral("There has been more than 1 Diary event created for this Account. Please "
                     "select one so that the Date and Time can be transfered to this new "
                     "Project."));
  lblExplanation->setWordWrap(true);
  lblExplanation->setFrameShape(QFrame::StyledPanel);
  DbGrdEvents = NewControl<TDBGrid>(area, "DbGrdEvents");
  DbGrdEvents->SetReadOnly(true);
  // Added to the options the grid already has; the highlighted row is the one a double-click
  // takes.
  DbGrdEvents->SetOptions(DbGrdEvents->Options() | dgRowSelect | dgAlwaysShowSelection);
  QPalette palette = DbGrdEvents->palette();
  palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xe1));
  DbGrdEvents->setPalette(palette);
  DbGrdEvents->SetDataSource(events);
  DbGrdEvents->OnDblClick = [this] { RunGuarded([this] { cmdSelectDateClick(); }); };
  lblOwnDate = NewControl<QLabel>(area, "lblOwnDate",
                                  QStringLiteral("Create A Different Date/Time For Project"));
  cmdOwnDate = NewControl<QToolButton>(area, "cmdOwnDate");
  cmdOwnDate->setArrowType(Qt::RightArrow);
  lblOwnDate->setBuddy(cmdOwnDate);
  // The arrow declines all the listed events: on mrCancel the projects window leaves the
  // appointment fields as they are.
  connect(cmdOwnDate, &QToolButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* own = new QHBoxLayout;
  own->addStretch(1);
  own->addWidget(lblOwnDate);
  own->addWidget(cmdOwnDate);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblExplanation);
  layout->addWidget(DbGrdEvents, 1);
  layout->addLayout(own);
  resize(536, 297);
  BindEventColumns();
}

// Clears first, so that a second call replaces the columns instead of doubling them. ContactNo
// gets no column, though cmdSelectDateClick needs it in the dataset.
void TfrmSmallProjSelectDiaryEvent::BindEventColumns() {
  try {
    DbGrdEvents->Columns().Clear();
    DbGrdEvents->Columns().Add("StartDate", "Start Date");
    DbGrdEvents->Columns().Add("StartTime", "Start Time");
    DbGrdEvents->Columns().Add("ContactName", "Contact Name", 150);
    DbGrdEvents->Columns().Add("Title", "Event Title", 235);
  } catch (const std::exception&) {
  }
}

void TfrmSmallProjSelectDiaryEvent::cmdSelectDateClick() {
  try {
    TDataSet* events = DbGrdEvents->DataSource() ? DbGrdEvents->DataSource()->DataSet() : nullptr;
    // Without a dataset, or with a closed or empty one, there is no row to read, which counts as
    // no choice.
    if (events == nullptr || !events->Active() || events->IsEmpty()) {
      SetModalResult(mrCancel);
      return;
    }
    // All four reads come before mrOk: if one throws, the answer is mrCancel and the caller
    // ignores members that may be half filled.
    SelectedDate = events->FieldByName("StartDate").AsDateTime();
    SelectedTime = events->FieldByName("StartTime").AsDateTime();
    SelectedContactNo = events->FieldByName("ContactNo").AsString();
    SelectedContactName = events->FieldByName("ContactName").AsString();
    SetModalResult(mrOk);
  } catch (const std::exception&) {
    SetModalResult(mrCancel);
  }
}

void TfrmSmallProjSelectDiaryEvent::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik
