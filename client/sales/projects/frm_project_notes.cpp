/*
 * Edits the Notes field of the current project directly in the shared cdsProjects, so text saved
 * here is posted with that project's row. The constructor first posts an edit already under way;
 * from then on the dataset's state decides which buttons work and whether closing asks a question.
 * The stamp, Save and Cancel all act on that one row, and Close goes through CloseQuery.
 */
#include "client/sales/projects/frm_project_notes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmProjectNotes::TfrmProjectNotes(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmProjectNotes");
  SetCaption("Project Notes");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  memNotes = NewControl<TDBMemo>(area, "memNotes");
  cmdDateStamp = NewControl<TButton>(area, "cmdDateStamp", "Include Date Stamp");
  cmdSave = NewControl<TButton>(area, "cmdSave", "Save");
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  cmdDateStamp->OnClick = [this] { cmdDateStampClick(); };
  cmdSave->OnClick = [this] { cmdSaveClick(); };
  cmdCancel->OnClick = [this] { cmdCancelClick(); };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(memNotes, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDateStamp);
  buttons->addStretch(1);
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  resize(480, 340);

  TRelayClientDataSet& projects = dm_.cdsProjects;
  dsProjectNotes.SetDataSet(&projects);
  // Save and Cancel follow every state change of the dataset, including those caused outside this
  // dialog.
  dsProjectNotes.OnStateChange = [this](TDataSource&) { FollowState(); };
  memNotes->SetDataSource(&dsProjectNotes);
  memNotes->SetDataField("Notes");
  // If this post is refused the project is still being edited, and the dialog opens with Save and
  // Cancel enabled. FollowState is called directly afterwards because a dataset that was not being
  // edited has signalled no change.
  if (IsEditing(projects)) PostShowingRefusal(projects);
  FollowState();
  SetActiveControl(memNotes);
}

void TfrmProjectNotes::FollowState() {
  const bool editing = IsEditing(dm_.cdsProjects);
  cmdSave->setEnabled(editing);
  cmdCancel->setEnabled(editing);
}

std::string TfrmProjectNotes::DateStampText(const std::string& full_name, TDateTime moment) {
  // "hh" before "am/pm" is the 12-hour clock, midnight and noon as 12; the colon is literal,
  // whatever the time separator of the client's format.
  return "Note put in by " + full_name + " on " +
         FormatDateTime("dd mmm yyyy \"at\" hh\":\"nn am/pm", moment);
}

void TfrmProjectNotes::cmdDateStampClick() {
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!projects.Active() || projects.IsEmpty()) return;
  // Text typed in the memo must reach the field before it is read below, or the stamp would be put
  // on top of the older text and the typing lost.
  memNotes->UpdateRecord();
  if (!IsEditing(projects)) projects.Edit();
  TField& notes = projects.FieldByName("Notes");
  const std::string old_text = notes.AsString();
  // With "Order due" in the field the result is the stamp line, a line ">", then "Order due". An
  // empty field gets no trailing line break. Nothing is posted here; the stamp waits for Save like
  // any other change.
  std::string text = DateStampText(dm_.GetUserFullName(), Now()) + "\n>";
  if (!old_text.empty()) text += "\n" + old_text;
  notes.SetAsString(text);
}

void TfrmProjectNotes::cmdSaveClick() {
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!IsEditing(projects)) return;
  // Moves what is still only in the memo into the field, so that the post includes it.
  memNotes->UpdateRecord();
  PostShowingRefusal(projects);
}

void TfrmProjectNotes::cmdCancelClick() {
  if (IsEditing(dm_.cdsProjects)) dm_.cdsProjects.Cancel();
}

bool TfrmProjectNotes::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!IsEditing(projects)) return true;
  switch (MessageBox("Do you want to save the changes made to the Project Notes ?", "Dorvik",
                     TMsgIcon::Question, TMsgButtons::YesNoCancel)) {
    case mrYes:
      cmdSaveClick();
      // Still editing after the save means the post was refused, so the dialog stays open with the
      // text intact.
      return !IsEditing(projects);
    case mrNo:
      projects.Cancel();
      return true;
    // Cancel, or any answer other than Yes or No, leaves both the dialog and the edit as they are.
    default:
      return false;
  }
}

void TfrmProjectNotes::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik
