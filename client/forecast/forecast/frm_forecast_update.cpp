/*
 * Runs the dialog that changes the month, account, project, stage and class of the forecast
 * window's current item. The constructor builds the controls and fills the boxes from that row;
 * the caller then sets the item's id, stage and class, and FormShow copies the last two into the
 * radios. OK goes through ApplyForecastUpdate, which collects the differences, adds a history row
 * and then edits and posts the item. A loss goes to the business-lost dialog and a deletion to the
 * forecast window. The window's current row must stay on the same item while the dialog is open.
 */
#include "client/forecast/forecast/frm_forecast_update.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_figures.h"
#include "client/forecast/forecast/frm_business_lost.h"
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/plan/project_choice.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kLeaveStage100[] =
    "You are about to alter this Sales Cycle from 100 Percent\rAre you sure you want to commit "
    "this change ?";
constexpr char kLeaveBooked[] =
    "You are about to alter this Classification from Booked\rAre you sure you want to commit this "
    "change ?";
constexpr char kBookingAhead[] =
    "You are attempting to book an order ahead of time\rThis can not be done. You need to enter "
    "it for the current month";
constexpr char kDeleteQuestion[] =
    "You have chosen to delete this forecast item\rAre you sure you want to delete this item ?";

// Matched to kStages by index, as the class captions are to kClasses; a stage added to one list
// must be added to the other at the same place.
constexpr const char* kStageCaptions[] = {"0%", "20%", "45%", "55%", "75%", "100%"};
constexpr const char* kClassCaptions[] = {"L - Lost", "P - Pipeline", "U - Upside",
                                          "F - Forecasted", "B - Booked"};

// Of the captioned stages, 0 and 20 come out red, 45 and 55 green, and 75 and 100 blue.
QColor StageColour(int stage) {
  if (stage <= 20) return Qt::red;
  if (stage <= 55) return QColor(0x00, 0x80, 0x00);
  return Qt::blue;
}

bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// An empty box leaves the field null, as items without a project are kept (the views look for
// them with "is null").
void SetTextOrNull(TDataSet& item, const char* field, const std::string& text) {
  if (text.empty()) {
    item.FieldByName(field).Clear();
  } else {
    item.FieldByName(field).SetAsString(text);
  }
}

// Called from the constructor's initialiser list, so the dialog cannot be made without the window,
// and forecast_ stays valid as long as that window lives.
TfrmMainForecast& OpenForecast() {
  TfrmMainForecast* forecast = OpenForecastWindow();
  if (forecast == nullptr) throw Exception("The forecast window is not open");
  return *forecast;
}

}  // namespace

TfrmForecastUpdate::TfrmForecastUpdate(QWidget* owner) : TForm(owner), forecast_(OpenForecast()) {
  SetName("frmForecastUpdate");
  SetCaption("Update Forecast");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 6500);
  SetupControls();

  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  account_list_.SetDataSet(&dm.AccountList());
  cboCompanyName->SetListSource(&account_list_);
  cboCompanyName->SetKeyField("AccountName");
  cboCompanyName->SetListField("AccountName");

  TDataSet* item = forecast_.ForecastDataSet;
  if (item != nullptr && item->Active() && !item->IsEmpty()) {
    const TField& date = item->FieldByName("Date");
    cboMonth->setDate(ToQDate(date.IsNull() ? Date() : date.AsDateTime()));
    const std::string company = item->FieldByName("Company").AsString();
    cboCompanyName->SetKeyValue(Variant(company));
    cboProjectName->setEditText(
        QString::fromStdString(item->FieldByName("ProjectName").AsString()));
    if (!company.empty()) FillProjectList();
  } else {
    cboMonth->setDate(ToQDate(Date()));
  }

  // Last: the company box enables itself whenever its list is read.
  read_only_ = dm.ViewingOtherForecast || forecast_.ConsolidatedView;
  if (read_only_) {
    cboCompanyName->SetReadOnly(true);
    for (QWidget* off : std::initializer_list<QWidget*>{cmdDeleteItem, cmdBusinessLost, cmdOK,
                                                        cboCompanyName, cboProjectName}) {
      off->setEnabled(false);
    }
    cmdCancel->setText("Close");
  }
}

void TfrmForecastUpdate::SetupControls() {
  QWidget* area = ClientArea();
  lblCurrentMonth = NewControl<QLabel>(area, "lblCurrentMonth", "");
  cboMonth = NewControl<QDateEdit>(area, "cboMonth");
  cboMonth->setCalendarPopup(true);
  cboCompanyName = NewControl<TDBLookupComboBox>(area, "cboCompanyName");
  cboCompanyName->OnChange = [this] { RunGuarded([this] { FillProjectList(); }); };
  auto* projects = NewControl<forecast::internal::TDropDownBox>(area, "cboProjectName");
  projects->setEditable(true);
  projects->setInsertPolicy(QComboBox::NoInsert);
  cboProjectName = projects;

  // Builds one column of six radios, each named by prefix and stage, such as rdoRevisedStage45.
  // Having the group box as parent makes the radios exclude each other within that box only, so
  // the current and revised columns hold separate choices.
  auto stage_group = [area](const char* name, const char* title, const char* prefix,
                            std::array<QRadioButton*, 6>& radios) {
    auto* group = NewControl<QGroupBox>(area, name, title);
    auto* column = new QVBoxLayout(group);
    for (std::size_t i = 0; i < kStages.size(); ++i) {
      const std::string radio_name = prefix + std::to_string(kStages[i]);
      radios[i] = NewControl<QRadioButton>(group, radio_name.c_str(), kStageCaptions[i]);
      QPalette palette = radios[i]->palette();
      palette.setColor(QPalette::WindowText, StageColour(kStages[i]));
      radios[i]->setPalette(palette);
      column->addWidget(radios[i]);
    }
    return group;
  };
  grpCurrentStage = stage_group("grpCurrentStage", "Current", "rdoCurrentStage", rdoCurrentStage);
  grpCurrentStage->setEnabled(false);
  grpRevisedStage =
      stage_group("grpRevisedStage", "Revised Stage", "rdoRevisedStage", rdoRevisedStage);

  auto class_group = [area](const char* name, const char* title, const char* prefix,
                            std::array<QRadioButton*, 5>& radios) {
    auto* group = NewControl<QGroupBox>(area, name, title);
    auto* column = new QVBoxLayout(group);
    for (std::size_t i = 0; i < kClasses.size(); ++i) {
      const std::string radio_name = prefix + std::string(1, kClasses[i]);
      radios[i] = NewControl<QRadioButton>(group, radio_name.c_str(), kClassCaptions[i]);
      column->addWidget(radios[i]);
    }
    return group;
  };
  grpCurrentClass = class_group("grpCurrentClass", "Current", "rdoCurrentClass", rdoCurrentClass);
  // Disabled so that it keeps what FormShow set. ApplyForecastUpdate relies on this, as
  // SelectedCurrentClass reads the old class from these radios.
  grpCurrentClass->setEnabled(false);
  grpRevisedClass = class_group("grpRevisedClass", "Revised", "rdoRevisedClass", rdoRevisedClass);

  cmdSalesCycleDetails = NewControl<TButton>(area, "cmdSalesCycleDetails", "...");
  cmdSalesCycleDetails->OnClick = [this] { ShowSalesCycleDetails(); };
  cmdClassificationDetails = NewControl<TButton>(area, "cmdClassificationDetails", "...");
  cmdClassificationDetails->OnClick = [this] { ShowClassificationDetails(); };
  cmdDeleteItem = NewControl<TButton>(area, "cmdDeleteItem", "Delete Item");
  cmdDeleteItem->OnClick = [this] {
    cmdDeleteItemClick();
    SetModalResult(mrCancel);
  };
  cmdBusinessLost = NewControl<TButton>(area, "cmdBusinessLost", "Business Lost");
  // Ends the dialog only when the business-lost dialog was closed with OK; otherwise the user
  // comes back to this one.
  cmdBusinessLost->OnClick = [this] {
    if (cmdBusinessLostClick()) SetModalResult(mrOk);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // The button carries mrOk, so a false from cmdOKClick has to take it back with mrNone to keep
  // the dialog open.
  cmdOK->OnClick = [this] {
    if (!cmdOKClick()) SetModalResult(mrNone);
  };

  auto* item_box = new QGridLayout;
  item_box->addWidget(NewControl<QLabel>(area, "lblCurrentMonthCaption", "Current Month"), 0, 0);
  item_box->addWidget(lblCurrentMonth, 0, 1);
  item_box->addWidget(NewControl<QLabel>(area, "lblChangeMonth", "Change Month"), 1, 0);
  item_box->addWidget(cboMonth, 1, 1);
  item_box->addWidget(NewControl<QLabel>(area, "lblCompanyName", "Company Name"), 2, 0);
  item_box->addWidget(cboCompanyName, 2, 1);
  item_box->addWidget(NewControl<QLabel>(area, "lblProjectName", "Project Name"), 3, 0);
  item_box->addWidget(cboProjectName, 3, 1);

  auto* stage_box = NewControl<QGroupBox>(area, "grpSalesCycleStage", "Sales Cycle Stage");
  auto* stages = new QGridLayout(stage_box);
  stages->addWidget(NewControl<QLabel>(stage_box, "lblSalesCycleDetails", "Sales Cycle Details"), 0,
                    0);
  stages->addWidget(cmdSalesCycleDetails, 0, 1);
  stages->addWidget(grpCurrentStage, 1, 0);
  stages->addWidget(grpRevisedStage, 1, 1);
  auto* class_box = NewControl<QGroupBox>(area, "grpClassification", "Classification");
  auto* classes = new QGridLayout(class_box);
  classes->addWidget(
      NewControl<QLabel>(class_box, "lblClassificationDetails", "Classification Details"), 0, 0);
  classes->addWidget(cmdClassificationDetails, 0, 1);
  classes->addWidget(grpCurrentClass, 1, 0);
  classes->addWidget(grpRevisedClass, 1, 1);
  auto* choices = new QHBoxLayout;
  choices->addWidget(stage_box);
  choices->addWidget(class_box);

  auto* layout = new QVBoxLayout(area);
  layout->addLayout(item_box);
  layout->addLayout(choices);
  layout->addLayout(ButtonRow({cmdDeleteItem, cmdBusinessLost, cmdCancel, cmdOK}));
}

// Starts the revised radios on the current values, so an untouched column counts as no change. A
// stage outside the list, such as 30, checks no radio; RevisedStage then returns nothing and OK
// closes with nothing written.
void TfrmForecastUpdate::FormShow() {
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    rdoCurrentStage[i]->setChecked(kStages[i] == CurrentStage);
    rdoRevisedStage[i]->setChecked(kStages[i] == CurrentStage);
  }
  TDataSet* item = forecast_.ForecastDataSet;
  if (item != nullptr && item->Active() && !item->IsEmpty()) {
    lblCurrentMonth->setText(QString::fromStdString(item->FieldByName("Month").AsString()));
  }
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    rdoCurrentClass[i]->setChecked(kClasses[i] == CurrentClass);
    rdoRevisedClass[i]->setChecked(kClasses[i] == CurrentClass);
  }
  SetActiveControl(cmdSalesCycleDetails);
}

// FormShow runs here and not in the constructor, because the caller sets CurrentStage and
// CurrentClass between making the dialog and showing it.
void TfrmForecastUpdate::showEvent(QShowEvent* event) {
  FormShow();
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

void TfrmForecastUpdate::FillProjectList() {
  const std::string company = cboCompanyName->Text();
  if (company.empty()) return;
  // Copied because clear() empties the edit line too. KeepText puts it back in its destructor, so
  // a typed name survives even when ListAccountProjects throws; text is declared before keep and
  // so outlives it.
  const QString text = cboProjectName->currentText();
  cboProjectName->clear();
  struct KeepText {
    QComboBox* box;
    const QString& text;
    ~KeepText() { box->setEditText(text); }
  } keep{cboProjectName, text};
  forecast::ListAccountProjects(*dmDbiSoloDorvik(), company, *cboProjectName);
}

std::string TfrmForecastUpdate::MonthNameOfDate(TDateTime date) {
  return std::string(forecast::ShortMonthName(MonthOf(date)));
}

std::optional<int> TfrmForecastUpdate::RevisedStage() const {
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    if (rdoRevisedStage[i]->isChecked()) return kStages[i];
  }
  return std::nullopt;
}

std::optional<char> TfrmForecastUpdate::RevisedClass() const {
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    if (rdoRevisedClass[i]->isChecked()) return kClasses[i];
  }
  return std::nullopt;
}

std::optional<char> TfrmForecastUpdate::SelectedCurrentClass() const {
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    if (rdoCurrentClass[i]->isChecked()) return kClasses[i];
  }
  return std::nullopt;
}

bool TfrmForecastUpdate::cmdOKClick() {
  const std::optional<int> stage = RevisedStage();
  if (!stage) return true;
  return ApplyForecastUpdate(*stage);
}

// True lets the dialog close, false keeps it open. Both questions and the booking test come before
// the first write, so leaving at one of them changes neither the history nor the item.
bool TfrmForecastUpdate::ApplyForecastUpdate(int stage) {
  if (CurrentStage == 100 && stage < 100 && !AskYes(kLeaveStage100)) return true;
  const std::optional<char> revised_class = RevisedClass();
  // An item at 100 percent and class B that moves away from both is asked about twice, and a No to
  // either ends the update.
  if (CurrentClass == 'B' && revised_class != 'B' && !AskYes(kLeaveBooked)) return true;

  forecast::TItemChanges changes;
  // Only differences are recorded. Going from stage 45 and class P to stage 55 and class P sets
  // changes.stage to 55 and leaves changes.classification empty, so the class field is not written
  // for it.
  if (stage != CurrentStage) changes.stage = stage;
  if (revised_class && revised_class != SelectedCurrentClass()) {
    changes.classification = revised_class;
  }
  // A lost item is recorded by "Business Lost" alone; whatever else was changed is let go.
  if (changes.classification == 'L') return cmdBusinessLostClick();

  TDataSet& item = *forecast_.ForecastDataSet;
  const TDateTime picked = FromQDate(cboMonth->date());
  const std::string new_month = MonthNameOfDate(picked);
  // Only the month's name counts: a date in the same month of another year is no move.
  if (item.FieldByName("Month").AsString() != new_month) changes.month = new_month;
  // A company that is no account of the list shows an empty box: the item keeps its company.
  std::string company = cboCompanyName->Text();
  if (company.empty()) company = item.FieldByName("Company").AsString();
  const std::string project = cboProjectName->currentText().toStdString();
  changes.company_or_project = item.FieldByName("Company").AsString() != company ||
                               item.FieldByName("ProjectName").AsString() != project;
  if (!changes.Any()) return true;

  const TDateTime today = Date();
  // Applies to a class newly set to B together with a new month. On 10 May, moving such an item
  // from May to 1 June is refused and the dialog stays open for another date; today itself passes,
  // as only later days fail.
  if (changes.month && changes.classification == 'B' && picked > today) {
    Inform(kBookingAhead);
    return false;
  }
  forecast::AppendUpdateRow(*forecast_.TrackerDataSet, ItemForecastID, changes, today);

  // The row is shared with the window and may already be in edit or insert state, in which case
  // the values join that pending edit.
  if (!Editing(item)) item.Edit();
  try {
    if (changes.classification) {
      item.FieldByName("Classification").SetAsString(std::string(1, *changes.classification));
      // A newly booked item goes to 100 percent and is dated today, but a changed stage overwrites
      // the percentage below: class B chosen with a stage moved from 45 to 75 ends as B at 75.
      if (changes.classification == 'B') {
        item.FieldByName("SalesCycle").SetAsInteger(100);
        item.FieldByName("BookedOnDate").SetAsDateTime(today);
      }
    }
    if (changes.stage) {
      // The link the other way: reaching stage 100 books the item whatever class was picked. With
      // F and 100 both chosen, the class is first set to F and then to B.
      if (stage == 100) {
        item.FieldByName("Classification").SetAsString("B");
        item.FieldByName("BookedOnDate").SetAsDateTime(today);
      }
      // After the class: a stage chosen beside class B is the one kept.
      item.FieldByName("SalesCycle").SetAsInteger(stage);
    }
    if (changes.month) {
      item.FieldByName("Month").SetAsString(*changes.month);
      item.FieldByName("Date").SetAsDateTime(picked);
    }
    SetTextOrNull(item, "Company", company);
    SetTextOrNull(item, "ProjectName", project);
    item.Post();
  } catch (...) {
    // A half-set item would go with the next post of the window.
    item.Cancel();
    throw;
  }
  // Runs after the post, so the item is already stored as booked. It tests the changes and not the
  // item, so an item booked earlier that only changes its month is not captured again.
  if (changes.stage == 100 || changes.classification == 'B') CaptureInstallBaseOnUpdate();
  return true;
}

// The window is passed and not ItemForecastID, so its current row has to be the item shown here.
void TfrmForecastUpdate::cmdDeleteItemClick() {
  if (!AskYes(kDeleteQuestion)) return;
  forecast::DeleteCurrentItem(forecast_);
}

// Serves both the button and an OK with class L. The id must be handed over before ShowModal. Only
// OK counts as true, so a cancelled loss leaves the update dialog open in both cases.
bool TfrmForecastUpdate::cmdBusinessLostClick() {
  TfrmBusinessLost dialog(this);
  dialog.ItemForecastID = ItemForecastID;
  return dialog.ShowModal() == mrOk;
}

void TfrmForecastUpdate::CaptureInstallBaseOnUpdate() { forecast_.CaptureInstallBase(this); }

// The dialog's result is not read, so a stage picked there does not change the revised stage
// chosen here.
void TfrmForecastUpdate::ShowSalesCycleDetails() {
  TfrmSalesCycle dialog(this);
  dialog.SetReadOnlyView();
  dialog.ShowModal();
}

void TfrmForecastUpdate::ShowClassificationDetails() {
  TfrmForecastClassification dialog(this);
  dialog.SetReadOnlyView();
  dialog.ShowModal();
}

}  // namespace dorvik
