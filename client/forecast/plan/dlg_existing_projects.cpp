/*
 * Two modal pickers whose results the caller reads after OK. The project picker borrows the shared
 * cdsProjects: it notes the filter, reopens the dataset for one account and puts the filter back
 * on closing or destruction. A click copies the chosen row into plain strings, which therefore
 * outlive that restoration. The parts picker touches no dataset; it only shows the lines handed to
 * SetParts and returns those still ticked.
 */
#include "client/forecast/plan/dlg_existing_projects.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kNoProject[] = "You have not selected a valid Project to import data from";

}  // namespace

// ==== TdlgExistingProjects ====================================================================

TdlgExistingProjects::TdlgExistingProjects(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("dlgExistingProjects");
  SetCaption("Existing Projects");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  dbcboAccounts = NewControl<TDBLookupComboBox>(area, "dbcboAccounts");
  dbcboAccounts->OnChange = [this] { RunGuarded([this] { dbcboAccountsClick(); }); };
  dbGrdProjects = NewControl<TDBGrid>(area, "dbGrdProjects");
  dbGrdProjects->SetReadOnly(true);
  dbGrdProjects->SetOptions((dbGrdProjects->Options() | dgRowSelect) & ~dgTitles & ~dgIndicator);
  dbGrdProjects->Columns().Add("ProjectName", "Projects", 240);
  dbGrdProjects->OnCellClick = [this](TColumn&) { ProjectsListClick(); };
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // The button itself carries mrOk, so a refused check must set the result back to mrNone to keep
  // the dialog open.
  cmdOK->OnClick = [this] {
    if (!cmdOKClick()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(NewControl<QLabel>(area, "lblAccounts", "Accounts"));
  layout->addWidget(dbcboAccounts);
  layout->addWidget(NewControl<QLabel>(area, "lblProjects", "Projects"));
  layout->addWidget(dbGrdProjects, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 320);

  // Must be read before OpenProjectsOfAccount below, which works on the same dataset and may
  // change its filter.
  saved_filter_ = dm_.cdsProjects.Filter();
  saved_filtered_ = dm_.cdsProjects.Filtered();
  std::string account_no;
  if (dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty()) {
    account_no = dm_.cdsAccounts.FieldByName("AccountNo").AsString();
  }
  // A failure is shown but does not leave the constructor, so the dialog still opens with its
  // controls bound.
  try {
    dm_.Navigation().OpenProjectsOfAccount(account_no);
  } catch (const std::exception& error) {
    Application().ShowException(error);
  }
  ds_accounts_.SetDataSet(&dm_.AccountList());
  ds_projects_.SetDataSet(&dm_.cdsProjects);
  dbcboAccounts->SetListSource(&ds_accounts_);
  dbcboAccounts->SetKeyField("AccountNo");
  dbcboAccounts->SetListField("AccountName");
  dbGrdProjects->SetDataSource(&ds_projects_);
  // Comes last because the key can only be matched once the list source and key field are set.
  // Without a current account the box stays unchosen.
  if (!account_no.empty()) dbcboAccounts->SetKeyValue(Variant(account_no));
}

TdlgExistingProjects::~TdlgExistingProjects() {
  // The data sources are members and die before the child controls, which the base class destroys
  // later. Detaching here keeps the controls from pointing at dead sources.
  dbGrdProjects->SetDataSource(nullptr);
  dbcboAccounts->SetListSource(nullptr);
  RestoreProjectsFilter();
}

void TdlgExistingProjects::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

void TdlgExistingProjects::DoClose(TCloseAction& action) {
  RestoreProjectsFilter();
  TForm::DoClose(action);
}

void TdlgExistingProjects::RestoreProjectsFilter() {
  // DoClose and the destructor both come here. The flag makes the second call do nothing, so a
  // filter set by someone else in between is not overwritten.
  if (filter_restored_) return;
  filter_restored_ = true;
  // Also runs from the destructor, where an exception must not escape.
  try {
    dm_.cdsProjects.SetFilter(saved_filter_);
    if (dm_.cdsProjects.Filtered() != saved_filtered_) {
      dm_.cdsProjects.SetFiltered(saved_filtered_);
    }
  } catch (const std::exception&) {
  }
}

void TdlgExistingProjects::dbcboAccountsClick() {
  const Variant key = dbcboAccounts->KeyValue();
  if (key.IsNull()) return;
  dm_.Navigation().OpenProjectsOfAccount(key.AsString());
}

void TdlgExistingProjects::ProjectsListClick() {
  TDataSet& projects = dm_.cdsProjects;
  if (!projects.Active() || projects.IsEmpty()) return;
  SelectedProjectID = projects.FieldByName("ProjectID").AsString();
  SelectedProjectName = projects.FieldByName("ProjectName").AsString();
  SelectedAccountName = projects.FieldByName("AccountName").AsString();
  // Cleared first, so that the contact of an earlier click cannot stay beside a project whose
  // contact is not found.
  SelectedContactName.clear();
  const std::string contact_no = projects.FieldByName("MainContactNo").AsString();
  TDataSet& contacts = dm_.cdsContacts;
  if (!contact_no.empty() && contacts.Active() &&
      contacts.Locate("ContactNo", Variant(contact_no), 0)) {
    SelectedContactName = contacts.FieldByName("FullName").AsString();
  }
}

bool TdlgExistingProjects::cmdOKClick() {
  // The id is filled by ProjectsListClick alone; a row that is merely highlighted when the dialog
  // opens does not count as chosen.
  if (SelectedProjectID.empty()) {
    Inform(kNoProject);
    return false;
  }
  return true;
}

// ==== TfrmForecastProjectParts ================================================================

TfrmForecastProjectParts::TfrmForecastProjectParts(QWidget* owner) : TForm(owner) {
  SetName("frmForecastProjectParts");
  SetCaption("Project Parts");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblInfo = NewControl<QLabel>(area, "lblInfo", "Uncheck Any Parts Not Required");
  chkLstParts = NewControl<QListWidget>(area, "chkLstParts");
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblInfo);
  layout->addWidget(chkLstParts, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(300, 300);
}

void TfrmForecastProjectParts::SetParts(const std::vector<std::string>& descriptions) {
  chkLstParts->clear();
  for (const std::string& description : descriptions) {
    // Giving the list as parent both appends the item and hands it to the list, which deletes it.
    auto* item = new QListWidgetItem(QString::fromStdString(description), chkLstParts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

std::vector<std::string> TfrmForecastProjectParts::TickedParts() const {
  // The result holds texts, not row numbers, so two ticked parts with one description appear as
  // two equal entries.
  std::vector<std::string> ticked;
  for (int i = 0; i < chkLstParts->count(); ++i) {
    const QListWidgetItem* item = chkLstParts->item(i);
    if (item->checkState() == Qt::Checked) ticked.push_back(item->text().toStdString());
  }
  return ticked;
}

void TfrmForecastProjectParts::showEvent(QShowEvent* event) {
  // Sets the ticks whenever the window is shown, so the Unchecked state from SetParts does not
  // last and the user starts from a full selection.
  for (int i = 0; i < chkLstParts->count(); ++i) chkLstParts->item(i)->setCheckState(Qt::Checked);
  TForm::showEvent(event);
}

}  // namespace dorvik
