// The sales plan window: its controls, opening and closing, the year and its totals, line entry,
// commit, the import of a project's parts and the plan report.
#include "client/forecast/plan/frm_main_plan.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "client/core/base/cde_currency_decimals.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/data/record_rules.h"
#include "client/forecast/plan/dlg_existing_projects.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "client/forecast/plan/frm_plan_edit.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/plan/plan_host.h"
#include "client/forecast/plan/project_choice.h"
#include "client/forecast/plan/rep_plan.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_components.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;

constexpr char kSalesPlan[] = "Sales Plan";
constexpr char kCommitted[] = "This plan has already been committed, and cannot be changed";
constexpr char kViewOnly[] = "You can only view another users Plan";
constexpr char kNoValue[] =
    "You have no value setup for this item\rYou must have either a Value or an Override Value to "
    "continue";
constexpr char kNoTrends[] =
    "You have not put in the Sales trends for this year\rYou must add the sales trends before "
    "creating a Sales Plan";
constexpr char kCommitQuestion[] =
    "Once you have committed this plan you will not be able to change it\rAre you sure you want "
    "to commit this plan ?";
constexpr char kShutDown[] =
    "The Plan module will now be shut down for these changes to take effect";
// Ends with a line break because cmdCommitClick appends the error's own text.
constexpr char kCommitFailed[] =
    "Not every line of this plan could be committed\rPress Commit As Final Plan again to commit "
    "the rest\r";
constexpr char kHeading[] = "Sales Plan For The Year %s";
// Stands in all three totals labels when the lines could not be summed.
constexpr char kTba[] = "TBA";
// Optional template, looked for in the data folder by MakePlanReport.
constexpr char kPlanReportFile[] = "PlanReport.rtm";
constexpr int kWidth = 663;
constexpr int kHeight = 477;
// Offered as suggestions only: the month box is editable, so its text passes through ReadPlanMonth
// before it is stored.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The two states in which fields may be written. Methods ask this before starting a new line, so
// that a pending one is carried on instead.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// Runs `body` with the dataset's controls held still and its position kept.
template <class Body>
void KeepingPosition(TDataSet& dataset, Body&& body) {
  dataset.DisableControls();
  TBookmark place;
  // An empty dataset has no row to mark; the bookmark then stays empty and Restore skips the jump.
  if (!dataset.IsEmpty()) place = dataset.GetBookmark();
  // A destructor does the restoring so that it also happens when body throws. The position goes
  // back before the controls are enabled, so they wake on the original row. If that row is gone,
  // the dataset stays where body left it.
  struct Restore {
    TDataSet& dataset;
    const TBookmark& place;
    ~Restore() {
      try {
        if (!place.empty() && dataset.BookmarkValid(place)) dataset.GotoBookmark(place);
      } catch (const std::exception&) {
      }
      dataset.EnableControls();
    }
  } restore{dataset, place};
  body();
}

}  // namespace

// A released window can still be in the form list until it is destroyed, so it is passed over.
// Null when there is no application or no open plan window.
TfrmMainPlan* OpenPlanWindow() {
  if (ApplicationOrNull() == nullptr) return nullptr;
  for (TForm* form : Application().Forms()) {
    auto* window = dynamic_cast<TfrmMainPlan*>(form);
    if (window != nullptr && !window->Released()) return window;
  }
  return nullptr;
}

TfrmMainPlan::TfrmMainPlan(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmMainPlan");
  SetCaption(kSalesPlan);
  SetupDetailPage();
  // The handlers are attached before FormCreate gives dsPlan its dataset. By then PlanDataSet is
  // already assigned, and both handlers return at once while it is null.
  dsPlan.OnStateChange = [this](TDataSource&) { dsPlanStateChange(); };
  dsPlan.OnDataChange = [this](TDataSource&, TField*) { dsPlanDataChange(); };
  FormCreate();
}

TfrmMainPlan::~TfrmMainPlan() {
  // The grids are child widgets and outlive the member dsPlan, so they are detached first. The
  // handlers go before the dataset is taken away, so that this last change does not call into a
  // window being destroyed.
  dbGrdPlan->SetDataSource(nullptr);
  DbiMainGrid->SetDataSource(nullptr);
  dsPlan.OnStateChange = nullptr;
  dsPlan.OnDataChange = nullptr;
  dsPlan.SetDataSet(nullptr);
}

// ==== Controls ================================================================================

void TfrmMainPlan::SetupDetailPage() {
  // Builds the controls and their handlers without any data: dsPlan has no dataset yet, and the
  // lookup boxes get their lists later in BindLookupFields.
  auto* page = NewControl<QWidget>(BaseTsDetail, "pnlPlan");
  cboMonth = NewControl<QComboBox>(page, "cboMonth");
  cboMonth->setEditable(true);
  // Typed text is not added to the list, which stays at the twelve months.
  cboMonth->setInsertPolicy(QComboBox::NoInsert);
  for (const char* month : kMonths) cboMonth->addItem(month);
  cboMonth->setCurrentIndex(-1);
  dbcboCompany = NewControl<TDBLookupComboBox>(page, "dbcboCompany");
  dbcboCompany->OnChange = [this] { RunGuarded([this] { dbcboCompanyClick(); }); };
  dbcboCompany->installEventFilter(this);
  // With tracking on, mouse moves arrive without a button pressed, which eventFilter needs for its
  // tooltip.
  dbcboCompany->setMouseTracking(true);
  auto* projects = NewControl<forecast::internal::TDropDownBox>(page, "cboProjectName");
  projects->setEditable(true);
  projects->setInsertPolicy(QComboBox::NoInsert);
  projects->OnDropDown = [this] { cboProjectNameDropDown(); };
  cboProjectName = projects;
  // A pick from the list and typing raise different signals, and both lead to
  // cboProjectNameChange. Text set by code with setEditText raises neither, so refilling the box
  // does not start an import.
  connect(cboProjectName, &QComboBox::textActivated, this, [this](const QString& text) {
    RunGuarded([this, text] { cboProjectNameChange(text.toStdString()); });
  });
  connect(cboProjectName->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    RunGuarded([this, text] { cboProjectNameChange(text.toStdString()); });
  });
  dbcboProduct = NewControl<TDBLookupComboBox>(page, "dbcboProduct");
  // The flag tells which box was used: false looks the product up by description, true by part
  // number.
  dbcboProduct->OnChange = [this] { RunGuarded([this] { TakeProductFromPriceList(false); }); };
  dbcboPartNo = NewControl<TDBLookupComboBox>(page, "dbcboPartNo");
  dbcboPartNo->OnChange = [this] { RunGuarded([this] { TakeProductFromPriceList(true); }); };

  dbGrdPlan = NewControl<TDBGrid>(page, "dbGrdPlan");
  dbGrdPlan->SetReadOnly(true);
  dbGrdPlan->SetOptions(dbGrdPlan->Options() | dgRowSelect);
  dbGrdPlan->SetDataSource(&dsPlan);
  dbGrdPlan->OnDblClick = [this] { RunGuarded([this] { OpenLineEditor(); }); };
  dbGrdPlan->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { OpenLineEditor(); });
  };

  txtPartNo = NewControl<QLineEdit>(page, "txtPartNo");
  // textChanged also fires for setText. Choosing a product fills this box and so starts a new plan
  // line through txtPartNoChange, with no further call needed.
  connect(txtPartNo, &QLineEdit::textChanged, this,
          [this] { RunGuarded([this] { txtPartNoChange(); }); });
  txtDescription = NewControl<QLineEdit>(page, "txtDescription");
  txtListPrice = NewControl<QLineEdit>(page, "txtListPrice");
  txtQty = NewControl<QLineEdit>(page, "txtQty");
  txtDiscount = NewControl<QLineEdit>(page, "txtDiscount");
  txtValue = NewControl<QLineEdit>(page, "txtValue");
  txtOverride = NewControl<QLineEdit>(page, "txtOverride");
  // Quantity and discount recalculate when the box is left or Enter is pressed. The override
  // reacts to Enter alone; SaveRecord calculates again in any case.
  for (QLineEdit* box : {txtQty, txtDiscount}) {
    connect(box, &QLineEdit::editingFinished, this,
            [this] { RunGuarded([this] { CalculateLineValue(); }); });
  }
  connect(txtOverride, &QLineEdit::returnPressed, this,
          [this] { RunGuarded([this] { CalculateLineValue(); }); });

  grpTotals = NewControl<QGroupBox>(page, "grpTotals", "Totals");
  auto value_label = [this](const char* name) {
    auto* label = NewControl<QLabel>(grpTotals, name, "0");
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  lblTotalValue = value_label("lblTotalValue");
  lblTotalQty = value_label("lblTotalQty");
  lblLargestValue = value_label("lblLargestValue");
  auto* totals = new QFormLayout(grpTotals);
  totals->addRow(new QLabel("Total Value", grpTotals), lblTotalValue);
  totals->addRow(new QLabel("Number Of Different Products", grpTotals), lblTotalQty);
  totals->addRow(new QLabel("Largest Single Forecasted Value", grpTotals), lblLargestValue);
  lblCommit = NewControl<QLabel>(grpTotals, "lblCommit", "Commit As Final Plan");
  cmdCommit = NewControl<TButton>(grpTotals, "cmdCommit", "Commit");
  cmdCommit->OnClick = [this] { cmdCommitClick(); };
  totals->addRow(lblCommit, cmdCommit);

  lblHeading = NewControl<QLabel>(page, "lblHeading", "");
  QFont heading = lblHeading->font();
  heading.setBold(true);
  lblHeading->setFont(heading);
  cboPlanYear = forecast::internal::NewYearBox(page, "cboPlanYear");
  // A year picked from the list arrives with its index.
  connect(cboPlanYear, &QComboBox::activated, this,
          [this](int index) { RunGuarded([this, index] { cboPlanYearChange(index); }); });
  // A typed year has no index, so -1 asks the handler to look the text up. Comparing with PlanYear
  // first avoids a reload each time the box is merely left.
  connect(cboPlanYear->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (cboPlanYear->currentText() != QString::number(PlanYear)) {
      RunGuarded([this] { cboPlanYearChange(-1); });
    }
  });

  auto* top = new QGridLayout;
  top->addWidget(new QLabel("Month", page), 0, 0);
  top->addWidget(new QLabel("Company", page), 0, 1);
  top->addWidget(new QLabel("Project Name", page), 0, 2);
  top->addWidget(cboMonth, 1, 0);
  top->addWidget(dbcboCompany, 1, 1);
  top->addWidget(cboProjectName, 1, 2);
  top->addWidget(new QLabel("Product", page), 2, 0, 1, 2);
  top->addWidget(new QLabel("Part Number", page), 2, 2);
  top->addWidget(dbcboProduct, 3, 0, 1, 2);
  top->addWidget(dbcboPartNo, 3, 2);
  auto* boxes = new QFormLayout;
  boxes->addRow("Part Number", txtPartNo);
  boxes->addRow("Description", txtDescription);
  boxes->addRow("List Price", txtListPrice);
  boxes->addRow("Qty", txtQty);
  boxes->addRow("Discount %", txtDiscount);
  boxes->addRow("Net Sales Price", txtValue);
  boxes->addRow("Override Value", txtOverride);
  auto* side = new QVBoxLayout;
  side->addLayout(boxes);
  side->addWidget(grpTotals);
  auto* middle = new QHBoxLayout;
  middle->addWidget(dbGrdPlan, 2);
  middle->addLayout(side, 1);
  auto* year = new QHBoxLayout;
  year->addWidget(lblHeading, 1);
  year->addWidget(new QLabel("Select A Year", page));
  year->addWidget(cboPlanYear);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(year);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  // Goes in before the last item of the base page's layout and takes the spare height.
  if (auto* detail = qobject_cast<QVBoxLayout*>(BaseTsDetail->layout())) {
    detail->insertWidget(detail->count() - 1, page, 1);
  }
  // The base form's grid shares dsPlan with dbGrdPlan, so both follow the same current line.
  DbiMainGrid->SetDataSource(&dsPlan);
}

// The key fields are names and part numbers because the plan line stores these texts. Both product
// boxes read the same source, and TakeProductFromPriceList keeps them in step.
void TfrmMainPlan::BindLookupFields() {
  dsAccountList.SetDataSet(&dm_.AccountList());
  dbcboCompany->SetListSource(&dsAccountList);
  dbcboCompany->SetKeyField("AccountName");
  dbcboCompany->SetListField("AccountName");
  dbcboProduct->SetListSource(&dm_.dsProducts);
  dbcboProduct->SetKeyField("Description");
  dbcboProduct->SetListField("Description");
  dbcboPartNo->SetListSource(&dm_.dsProducts);
  dbcboPartNo->SetKeyField("PartNo");
  dbcboPartNo->SetListField("PartNo");
}

// Month and project name are left as they are, so they carry over to the next line. Clearing
// txtPartNo fires txtPartNoChange, which ignores an empty text.
void TfrmMainPlan::ClearLineEntry() {
  for (QLineEdit* box :
       {txtPartNo, txtDescription, txtListPrice, txtQty, txtDiscount, txtValue, txtOverride}) {
    box->clear();
  }
  for (TDBLookupComboBox* lookup : {dbcboCompany, dbcboProduct, dbcboPartNo}) {
    lookup->SetKeyValue(Variant());
  }
}

void TfrmMainPlan::EnableEntryBoxes() {
  for (QWidget* box : std::initializer_list<QWidget*>{dbcboProduct, dbcboPartNo, txtQty,
                                                      txtDiscount, txtValue, txtOverride}) {
    box->setEnabled(true);
  }
}

// Shows the full company name as a tooltip, since a long one may not fit the box. The event is
// passed on, not consumed.
bool TfrmMainPlan::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbcboCompany && event->type() == QEvent::MouseMove &&
      !dbcboCompany->currentText().isEmpty()) {
    dbcboCompany->setToolTip(dbcboCompany->currentText());
  }
  return TfrmSubForm::eventFilter(watched, event);
}

// ==== Creation, showing, closing ==============================================================

void TfrmMainPlan::SetupWindow() { resize(kWidth, kHeight); }

// Borrows the datasets and the store's settings from the plan host; the window owns none of them.
// PlanDataSet stays null if there is no host, which is why the other methods test it before use.
void TfrmMainPlan::FormCreate() {
  TfrmSubForm::FormCreate();
  ChosenPartNames.clear();
  forecast_ = OpenPlanHost();
  if (forecast_ == nullptr || forecast_->PlanDataSet == nullptr) {
    // The plan lives on the forecast's datasets: there is nothing to show without them.
    Close();
    return;
  }
  PlanDataSet = forecast_->PlanDataSet;
  PlanInfoDataSet = forecast_->PlanInfoDataSet;
  PublicStore = forecast_->PublicStore;
  StoreCaption = forecast_->StoreCaption;
  // The flag is set only after both values were read, so FormClose never restores half a filter.
  try {
    saved_projects_filter_ = dm_.cdsProjects.Filter();
    saved_projects_filtered_ = dm_.cdsProjects.Filtered();
    projects_filter_saved_ = true;
  } catch (const std::exception&) {
  }
  LoadGridLayout(*dbGrdPlan);
  // FormClose saves the grid layout only if this is set. Without it, a window that closed early
  // for want of a host would store a layout it never loaded.
  layout_loaded_ = true;
  SetCaption(kSalesPlan);
  BindLookupFields();
  dsPlan.SetDataSet(PlanDataSet);
  // Committing belongs to the public store; cmdCommitClick tests the same condition itself.
  if (!PublicStore) {
    lblCommit->setVisible(false);
    cmdCommit->setVisible(false);
  }
  // Held for as long as the window is open; FormClose releases it when the window is to be freed.
  whole_amounts_ = std::make_unique<TWholeAmountsHold>();
}

// The steps build on each other: the year must be known before the filter is set, and the
// committed flag is read from the filtered lines.
void TfrmMainPlan::FormShow() {
  TfrmSubForm::FormShow();
  if (PlanDataSet == nullptr) return;
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  // The last stored year, or the current one when none is stored.
  PlanYear = TRegIniFile().ReadInteger("ForecastData", "PlanYear", YearOf(Date()));
  FilterPlanYear();
  ReadCommittedFlag();
  // A year that is not in the list gives index -1, which empties the box. The edit text is
  // therefore set afterwards, so that the year shows either way.
  cboPlanYear->setCurrentIndex(cboPlanYear->findText(QString::number(PlanYear)));
  cboPlanYear->setEditText(QString::number(PlanYear));
  // The trends are asked for only when the year has no plan totals row. If they are not entered,
  // the window closes.
  if (!HasPlanInfoForYear(PlanYear) && !EnterSalesTrends(PlanYear)) {
    Inform(kNoTrends);
    Close();
    return;
  }
  // Another user's plan can be looked at but not worked on, so the whole detail page is disabled.
  if (dm_.ViewingOtherForecast) BaseTsDetail->setEnabled(false);
}

// Each step swallows its own exceptions, so one failure cannot stop the later steps or the base
// form's closing.
void TfrmMainPlan::FormClose(TCloseAction& action) {
  auto step = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception&) {
    }
  };
  step([this] { ChosenPartNames.clear(); });
  step([this] {
    // Looked up afresh instead of using forecast_, because the host may have closed since this
    // window opened.
    TPlanHost* forecast = OpenPlanHost();
    if (forecast == nullptr || PlanDataSet == nullptr) return;
    // The year filter sits on a dataset shared with the forecast; switching it off gives the
    // forecast all lines again before it refreshes its figures.
    if (PlanDataSet->Active()) PlanDataSet->SetFiltered(false);
    if (!forecast->Closing()) forecast->RefreshTargetAndFunnel();
  });
  step([this] {
    if (layout_loaded_) SaveGridLayout(*dbGrdPlan);
  });
  step([this] {
    if (!projects_filter_saved_) return;
    dm_.cdsProjects.SetFilter(saved_projects_filter_);
    if (dm_.cdsProjects.Filtered() != saved_projects_filtered_) {
      dm_.cdsProjects.SetFiltered(saved_projects_filtered_);
    }
  });
  TfrmSubForm::FormClose(action);
  // Only a window that is really going away lets go of its data; with another close action it
  // stays bound.
  if (action == TCloseAction::caFree) {
    // The datasets are the forecast's, which may go first.
    dbGrdPlan->SetDataSource(nullptr);
    DbiMainGrid->SetDataSource(nullptr);
    dsPlan.SetDataSet(nullptr);
    whole_amounts_.reset();
  }
}

// ==== Operations of the base form =============================================================

void TfrmMainPlan::ExportUploadHtml() { HtmlUploadNotAvailable(); }

void TfrmMainPlan::PrintPreview() { PrintPlanReport(TReportDevice::kScreen); }

// Returns true only once the dataset has been asked for a new line. The refusals come first:
// another user's plan, no dataset, no sales trends for the year, a committed plan.
bool TfrmMainPlan::NewRecord() {
  if (dm_.ViewingOtherForecast) {
    Inform(kViewOnly);
    return false;
  }
  if (PlanDataSet == nullptr) return false;
  EnableEntryBoxes();
  if (!HasPlanInfoForYear(PlanYear) && !EnterSalesTrends(PlanYear)) return false;
  if (PlanIsCommitted) {
    Inform(kCommitted);
    return false;
  }
  // Only the edit boxes are emptied; unlike ClearLineEntry, the company and product choices stay.
  for (QLineEdit* box :
       {txtPartNo, txtDescription, txtListPrice, txtQty, txtDiscount, txtValue, txtOverride}) {
    box->clear();
  }
  // Moves the dataset to the insert state, upon which dsPlanStateChange fills in the key, the user
  // and the date.
  PlanDataSet->Insert();
  return true;
}

bool TfrmMainPlan::CancelEdit() {
  if (PlanDataSet != nullptr) PlanDataSet->Cancel();
  ClearLineEntry();
  return true;
}

bool TfrmMainPlan::DeleteRecord() {
  if (dm_.ViewingOtherForecast) {
    Inform(kViewOnly);
    return false;
  }
  if (PlanDataSet == nullptr || !PlanDataSet->Active() || PlanDataSet->IsEmpty()) return false;
  if (PlanIsCommitted) {
    Inform(kCommitted);
    return false;
  }
  // Public store lines are deleted through the data module's deletion service, lines of the other
  // store directly in the dataset.
  if (PublicStore) {
    dm_.Deletions().DeleteCurrentPlanItem();
  } else {
    PlanDataSet->Delete();
  }
  UpdatePlanTotals();
  ClearLineEntry();
  return true;
}

bool TfrmMainPlan::SaveRecord() {
  // Runs first, so that a quantity, discount or override typed just before saving is taken into
  // account.
  CalculateLineValue();
  if (txtValue->text().isEmpty() && txtOverride->text().isEmpty()) {
    Inform(kNoValue);
    return false;
  }
  // If this throws, for instance on an override that is not a number, the boxes are not cleared
  // and the user can correct the entry.
  WritePlanLine();
  ClearLineEntry();
  return true;
}

// ==== The year and its totals =================================================================

bool TfrmMainPlan::FilterPlanYear() {
  if (PlanDataSet == nullptr) return false;
  try {
    // The filter is switched off while its text changes and on again afterwards. A failure returns
    // false, which cboPlanYearChange uses to go back to the previous year.
    PlanDataSet->SetFiltered(false);
    PlanDataSet->SetFilter(forecast::PlanYearFilterText(PlanYear, !PublicStore));
    PlanDataSet->SetFiltered(true);
  } catch (const std::exception&) {
    return false;
  }
  UpdatePlanTotals();
  lblHeading->setText(QString::fromStdString(Format(kHeading, std::to_string(PlanYear))));
  return true;
}

// The first filtered line answers for the whole year. A year without lines, or a failed read,
// counts as not committed. The dataset is left on its first line.
void TfrmMainPlan::ReadCommittedFlag() {
  PlanIsCommitted = false;
  try {
    if (PlanDataSet != nullptr && PlanDataSet->Active() && !PlanDataSet->IsEmpty()) {
      PlanDataSet->First();
      PlanIsCommitted = PlanDataSet->FieldByName("Committed").AsBoolean();
    }
  } catch (const std::exception&) {
    PlanIsCommitted = false;
  }
}

void TfrmMainPlan::ShowTotals(const std::string& total, const std::string& quantity,
                              const std::string& largest) {
  lblTotalValue->setText(QString::fromStdString(total));
  lblTotalQty->setText(QString::fromStdString(quantity));
  lblLargestValue->setText(QString::fromStdString(largest));
}

// Sums the lines the current filter lets through, so FilterPlanYear has to come first when the
// year changes. Methods that change lines call this again afterwards.
void TfrmMainPlan::UpdatePlanTotals() {
  if (PlanDataSet == nullptr) return;
  TCursorGuard hourglass(TCursor::crHourGlass);
  forecast::TPlanTotals totals;
  bool summed = true;
  try {
    if (!PlanDataSet->Active()) PlanDataSet->Open();
    // The user's current line is kept, since the summing walks through the dataset.
    KeepingPosition(*PlanDataSet, [&] { forecast::SumPlanLines(*PlanDataSet, totals); });
  } catch (const std::exception&) {
    summed = false;
  }
  if (!summed) {
    // A partial sum is no plan's total: the target keeps what it was.
    ShowTotals(kTba, kTba, kTba);
    return;
  }
  ShowTotals(forecast::WholeDigits(totals.total), std::to_string(totals.quantity),
             forecast::WholeDigits(totals.largest));
  if (PlanInfoDataSet == nullptr) return;
  try {
    // The total is also stored in the year's plan totals row. A year without such a row gets none
    // here; that is left to EnterSalesTrends.
    if (PlanInfoDataSet->Locate("Year", Variant(PlanYear), 0)) {
      PlanInfoDataSet->Edit();
      PlanInfoDataSet->FieldByName("AnnualTotal").SetAsCurrency(totals.total);
      PlanInfoDataSet->Post();
    }
  } catch (const std::exception&) {
    // Drops the half-made edit, so the plan totals are not left in the edit state. The labels
    // already show the new sums.
    try {
      PlanInfoDataSet->Cancel();
    } catch (const std::exception&) {
    }
  }
}

// On success the plan totals dataset is left standing on the year's row. A closed dataset or a
// failed search counts as no row.
bool TfrmMainPlan::HasPlanInfoForYear(int year) {
  if (PlanInfoDataSet == nullptr || !PlanInfoDataSet->Active()) return false;
  try {
    return PlanInfoDataSet->Locate("Year", Variant(year), 0);
  } catch (const std::exception&) {
    return false;
  }
}

// Hands the trends dialog a fresh record key and the user's name. Callers take false to mean that
// no trends were entered.
bool TfrmMainPlan::EnterSalesTrends(int year) {
  if (PlanInfoDataSet == nullptr) return false;
  return WriteSalesTrends(this, *PlanInfoDataSet, year, false,
                          dm_.Rules().NewRecordKey(dm_.CurrentUserName), dm_.CurrentUserName);
}

void TfrmMainPlan::cboPlanYearChange(int index) {
  // Only listed years are accepted: a typed year that findText does not know stays at -1 and the
  // previous year is shown again.
  if (index < 0) index = cboPlanYear->findText(cboPlanYear->currentText().trimmed());
  const int previous = PlanYear;
  bool changed = false;
  if (index >= 0) {
    // Assigned before filtering because FilterPlanYear works on PlanYear; the old value is put
    // back below if the filter fails.
    PlanYear = StrToInt(cboPlanYear->itemText(index).toStdString());
    changed = FilterPlanYear();
  }
  if (!changed) {
    PlanYear = previous;
    cboPlanYear->setCurrentIndex(cboPlanYear->findText(QString::number(previous)));
    cboPlanYear->setEditText(QString::number(previous));
  }
  // FilterPlanYear does not touch PlanIsCommitted, so the flag must be read again for the lines
  // now shown.
  ReadCommittedFlag();
  // Without plan totals to write to, asking again could never end.
  if (PlanInfoDataSet == nullptr || !PlanInfoDataSet->Active()) return;
  // FormShow closes the window when trends are refused; here the question is repeated until they
  // are entered.
  while (!HasPlanInfoForYear(PlanYear)) {
    if (EnterSalesTrends(PlanYear)) break;
    Inform(kNoTrends);
  }
}

// ==== Data source events ======================================================================

void TfrmMainPlan::RefuseCommittedChange() {
  // Cancel below changes the dataset's state and so calls the handlers again. While the flag is
  // set they return at once, which stops the refusal from calling itself.
  refusing_ = true;
  // Abort leaves by an exception, so the flag is reset by a destructor.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{refusing_};
  Inform(kCommitted);
  PlanDataSet->Cancel();
  // Ends the action that asked for the change, without a second message. Nothing after the call in
  // dsPlanStateChange runs, so no key or date is written to a refused line.
  Abort();
}

void TfrmMainPlan::dsPlanStateChange() {
  if (PlanDataSet == nullptr || refusing_) return;
  const TDataSetState state = PlanDataSet->State();
  // The insert state turns the grid off, so that no other row can be picked while the new line is
  // being entered.
  dbGrdPlan->setEnabled(state != dsInsert);
  // A committed year takes no change and no new line, whichever control asks for it.
  if (PlanIsCommitted && (state == dsEdit || state == dsInsert)) RefuseCommittedChange();
  if (state == dsInsert) {
    // Done here rather than in NewRecord, so that a line started by a company choice, a part
    // number or a parts import gets the same values.
    PlanDataSet->FieldByName("PlanID").SetAsString(dm_.Rules().NewRecordKey(dm_.CurrentUserName));
    PlanDataSet->FieldByName("EnteredBy").SetAsString(dm_.CurrentUserName);
    // The date places the line in the plan's year, for 2024 on 1 January 2024. The month is kept
    // apart, as text in the Month field.
    PlanDataSet->FieldByName("Date").SetAsDateTime(EncodeDate(PlanYear, 1, 1));
  }
  if (PublicStore) {
    dm_.ShowDataSetState(*PlanDataSet);
  } else {
    try {
      dm_.ShowTableState(*PlanDataSet);
    } catch (const std::exception&) {
    }
  }
}

void TfrmMainPlan::dsPlanDataChange() {
  if (PlanDataSet == nullptr || refusing_) return;
  // The check of dsPlanStateChange for the edit state, made again whenever data changes.
  if (PlanIsCommitted && PlanDataSet->State() == dsEdit) RefuseCommittedChange();
}

// ==== Entering a line =========================================================================

void TfrmMainPlan::TakeProductFromPriceList(bool by_part_number) {
  // Both product boxes end here. A committed plan is refused before any box is filled.
  if (PlanIsCommitted) {
    Inform(kCommitted);
    return;
  }
  TDBLookupComboBox* chosen = by_part_number ? dbcboPartNo : dbcboProduct;
  const Variant key = chosen->KeyValue();
  if (key.IsNull()) return;
  TDataSet& products = dm_.cdsProducts;
  // Leaves the price list on the chosen product; all values below come from that one row. The
  // other box is then set from it, so the two cannot disagree.
  if (!products.Locate(by_part_number ? "PartNo" : "Description", key, 0)) return;
  const std::string part_no = products.FieldByName("PartNo").AsString();
  const std::string description = products.FieldByName("Description").AsString();
  const QString unit_cost =
      QString::fromStdString(CurrToStr(products.FieldByName("UnitCost").AsCurrency()));
  (by_part_number ? dbcboProduct : dbcboPartNo)
      ->SetKeyValue(Variant(by_part_number ? description : part_no));
  // Value and list price both start as the unit cost, which fits the quantity of 1 and discount of
  // 0 set below.
  txtValue->setText(unit_cost);
  txtListPrice->setText(unit_cost);
  txtPartNo->setText(QString::fromStdString(part_no));
  txtDescription->setText(QString::fromStdString(description));
  txtQty->setText("1");
  txtDiscount->setText("0");
}

// Works in one of two directions. With an override, the discount that leads to it is worked out
// and txtValue stays as it was; without one, the value follows from list price, quantity and
// discount.
void TfrmMainPlan::CalculateLineValue() {
  const int quantity = forecast::ReadPlanQuantity(txtQty->text().toStdString());
  const Currency list_price = forecast::ReadPlanAmount(txtListPrice->text().toStdString());
  const std::string override_text = txtOverride->text().toStdString();
  if (!override_text.empty()) {
    const double discount = forecast::PlanOverrideDiscount(forecast::ReadPlanAmount(override_text),
                                                           list_price, quantity);
    txtDiscount->setText(QString::fromStdString(FloatToStr(discount)));
    return;
  }
  const double discount = forecast::ReadPlanPercent(txtDiscount->text().toStdString());
  txtValue->setText(
      QString::fromStdString(CurrToStr(forecast::PlanLineValue(list_price, quantity, discount))));
}

void TfrmMainPlan::WritePlanLine() {
  // Fields can be written only to a line being edited or inserted; in other states nothing is
  // stored.
  if (PlanDataSet == nullptr || !Editing(*PlanDataSet)) return;
  TDataSet& line = *PlanDataSet;
  const std::string override_text = txtOverride->text().toStdString();
  // An override that is no number fails here, before anything is written.
  const Currency value = override_text.empty()
                             ? forecast::ReadPlanAmount(txtValue->text().toStdString())
                             : StrToCurr(override_text);
  // An override takes the place of the calculated value in the same field; no separate override is
  // stored here.
  line.FieldByName("Value").SetAsCurrency(value);
  line.FieldByName("ProjectName").SetAsString(cboProjectName->currentText().toStdString());
  line.FieldByName("Company").SetAsString(dbcboCompany->Text());
  line.FieldByName("Product").SetAsString(txtDescription->text().toStdString());
  line.FieldByName("PartNo").SetAsString(txtPartNo->text().toStdString());
  line.FieldByName("ListPrice")
      .SetAsCurrency(forecast::ReadPlanAmount(txtListPrice->text().toStdString()));
  line.FieldByName("Month").SetAsString(
      forecast::ReadPlanMonth(cboMonth->currentText().toStdString()));
  line.FieldByName("Discount")
      .SetAsFloat(forecast::ReadPlanPercent(txtDiscount->text().toStdString()));
  line.FieldByName("Qty").SetAsInteger(forecast::ReadPlanQuantity(txtQty->text().toStdString()));
  // Posted only after all fields are set, and before the totals, which are summed from the
  // dataset.
  line.Post();
  UpdatePlanTotals();
}

// Choosing a company loads its contacts and projects and starts a plan line. A name that is not in
// the account list changes nothing.
void TfrmMainPlan::dbcboCompanyClick() {
  if (PlanIsCommitted) {
    Inform(kCommitted);
    return;
  }
  const std::string name = dbcboCompany->Text();
  if (name.empty() || PlanDataSet == nullptr) return;
  TDataSet& accounts = dm_.AccountList();
  if (!accounts.Locate("AccountName", Variant(name), 0)) return;
  dm_.Navigation().OpenContactsOfAccount(accounts.FieldByName("AccountNo").AsString());
  LoadAccountProjects();
  // A project name left from the previous company would not belong to the new one.
  cboProjectName->setEditText("");
  // A line already being edited or inserted is carried on, so changing the company halfway does
  // not start a second one.
  if (!Editing(*PlanDataSet)) PlanDataSet->Insert();
}

void TfrmMainPlan::txtPartNoChange() {
  // An empty text comes from the methods that clear the boxes and must not start a line.
  if (txtPartNo->text().isEmpty() || PlanDataSet == nullptr || !PlanDataSet->Active()) return;
  if (!Editing(*PlanDataSet)) PlanDataSet->Insert();
}

void TfrmMainPlan::OpenLineEditor() {
  if (PlanDataSet == nullptr || !PlanDataSet->Active() || PlanDataSet->IsEmpty()) return;
  // The editor works on dsPlan itself, so it opens on the current line. Only OK calls for new
  // totals.
  TfrmPlanEdit editor(this, dsPlan);
  if (editor.ShowModal() == mrOk) UpdatePlanTotals();
}

// ==== Commit ==================================================================================

void TfrmMainPlan::cmdCommitClick() {
  // Tested here as well as through the button's visibility, so no caller can commit twice or
  // commit a plan of the other store.
  if (PlanIsCommitted || PlanDataSet == nullptr || !PublicStore) return;
  if (!AskYes(kCommitQuestion)) return;
  try {
    KeepingPosition(*PlanDataSet, [this] {
      TDataSet& lines = *PlanDataSet;
      // The year filter is still on, so only the lines of the plan year are committed.
      for (lines.First(); !lines.Eof(); lines.Next()) {
        // Raises the dsPlan events for each line. They let the edit through because
        // PlanIsCommitted is still false; setting it before the loop would make the plan refuse
        // its own commit.
        lines.Edit();
        lines.FieldByName("Committed").SetAsBoolean(true);
        lines.Post();
      }
    });
  } catch (const std::exception& error) {
    // The lines posted so far stay committed; the plan is not, so Commit again does the rest.
    try {
      PlanDataSet->Cancel();
    } catch (const std::exception&) {
    }
    Inform(std::string(kCommitFailed) + error.what());
    return;
  }
  PlanIsCommitted = true;
  Inform(kShutDown);
  Close();
}

// ==== Project parts ===========================================================================

void TfrmMainPlan::LoadAccountProjects() {
  forecast::ListAccountProjects(dm_, dbcboCompany->Text(), *cboProjectName);
}

void TfrmMainPlan::cboProjectNameDropDown() {
  // Clearing the list would lose what the user has typed, so the text is put aside and set again
  // after the reload.
  const QString text = cboProjectName->currentText();
  cboProjectName->clear();
  LoadAccountProjects();
  cboProjectName->setEditText(text);
}

// Runs for each typed character as well as for a pick. Only a text that matches a project leads to
// the parts dialog; with other text the names ticked so far are dropped.
void TfrmMainPlan::cboProjectNameChange(const std::string& text) {
  TDataSet& projects = dm_.cdsProjects;
  if (!projects.Active()) return;
  if (!text.empty() && projects.Locate("ProjectName", Variant(text), 0)) {
    ChooseProjectParts(text);
  } else {
    ChosenPartNames.clear();
  }
}

void TfrmMainPlan::ChooseProjectParts(const std::string& project_name) {
  // Separates two cases without a result: asked stays false if the user was not asked, and the
  // names are kept; if asked and nothing came back, they are cleared.
  bool asked = false;
  std::optional<std::vector<std::string>> ticked =
      forecast::TickProjectParts(dm_, project_name, this, asked);
  if (!asked) return;
  if (!ticked) {
    ChosenPartNames.clear();
    return;
  }
  for (std::string& part : *ticked) ChosenPartNames.push_back(std::move(part));
  if (ChosenPartNames.empty()) return;
  ImportProjectParts();
  UpdatePlanTotals();
}

void TfrmMainPlan::ImportProjectParts() {
  if (PlanDataSet == nullptr) return;
  TDataSet& projects = dm_.cdsProjects;
  TDataSet& parts = dm_.cdsProjectParts;
  // Copied before the loop, because the messages processed there could let the user move to
  // another project.
  const std::string project_name = projects.FieldByName("ProjectName").AsString();
  const std::string account_name = projects.FieldByName("AccountName").AsString();
  const std::string month = forecast::ReadPlanMonth(cboMonth->currentText().toStdString());
  TDataSet& line = *PlanDataSet;
  // A pending line of the entry boxes is not one of the parts.
  if (Editing(line)) line.Cancel();
  for (parts.First(); !parts.Eof(); parts.Next()) {
    // Lets pending window events run between parts, so a long import does not freeze the screen.
    TApplication::ProcessMessages();
    const std::string description = parts.FieldByName("Description").AsString();
    auto chosen = std::find(ChosenPartNames.begin(), ChosenPartNames.end(), description);
    if (chosen == ChosenPartNames.end()) continue;
    // Each ticked line imports one part: two parts of one description are each taken once.
    ChosenPartNames.erase(chosen);
    // A part that cannot be stored is cancelled and the loop goes on with the next one. Its name
    // is already used up, so it is not tried again.
    try {
      // Triggers dsPlanStateChange, which gives each imported line its own key, user and date.
      line.Insert();
      // The part's net price is taken as it stands and not worked out again from the discount.
      line.FieldByName("Value").SetAsCurrency(parts.FieldByName("NetSalesPrice").AsCurrency());
      line.FieldByName("ProjectName").SetAsString(project_name);
      line.FieldByName("Company").SetAsString(account_name);
      line.FieldByName("Product").SetAsString(description);
      line.FieldByName("PartNo").SetAsString(parts.FieldByName("PartNo").AsString());
      line.FieldByName("Month").SetAsString(month);
      line.FieldByName("Discount").SetAsFloat(parts.FieldByName("DiscPercent").AsFloat());
      line.FieldByName("Qty").SetAsInteger(parts.FieldByName("Qty").AsInteger());
      line.Post();
    } catch (const std::exception&) {
      try {
        line.Cancel();
      } catch (const std::exception&) {
      }
    }
  }
}

// ==== The plan report =========================================================================

std::unique_ptr<TReport> TfrmMainPlan::MakePlanReport() {
  // The built-in layout is built first and always there; a template in the data folder is then
  // loaded over it.
  auto report = std::make_unique<TReport>("ppPlanReport");
  BuildPlanReport(*report, dsPlan);
  const std::string template_file = GetDataFolder() + kPlanReportFile;
  std::error_code error;
  // The form with an error code does not throw, so a folder that cannot be read is treated like a
  // missing template.
  if (std::filesystem::exists(template_file, error)) {
    report->TemplateFileName = template_file;
    // A template that cannot be read goes to the report error log; the built-in layout prints.
    if (report->LoadTemplate()) {
      // The template brings its own title, so the year's title is set again. A template without
      // that label is left as it is.
      if (auto* title = report->Find<TReportLabel>("ppPlanTitle")) {
        title->Caption = PlanReportTitle(PlanYear);
      }
    }
  }
  return report;
}

// Builds a new report for each run, so a changed template or year takes effect at the next print.
// The report is freed when Print returns.
void TfrmMainPlan::PrintPlanReport(TReportDevice device, const std::string& pdf_file) {
  std::unique_ptr<TReport> report = MakePlanReport();
  report->DeviceType = device;
  report->PdfFileName = pdf_file;
  report->Print();
}

}  // namespace dorvik
