/*
 * Small modal dialogs that ask for one detail of a forecast item: its competitors, its purchase
 * order date, its sales stage or its classification. The caller fills in the item's description
 * and part number before showing one, and each show copies them to the labels. The competitor
 * boxes are bound to the item and write to it on OK, while the others keep the choice in public
 * members for the caller to read. Stage and class share a base that lays out radio buttons beside
 * explanatory texts, read from the one local ForecastText table.
 */
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_figures.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kPastDate[] =
    "The Date you have chosen is in the past\rYou must select a date in the future to continue";
constexpr int kHelpTopic = 6500;

// "Description" and "Part No" with the item's values, as two rows of `grid`.
void AddItemRows(QWidget* parent, QGridLayout& grid, QLabel*& description_caption,
                 QLabel*& description, QLabel*& part_caption, QLabel*& part_no) {
  description_caption = NewControl<QLabel>(parent, "lblDescriptionCaption", "Description");
  description = NewControl<QLabel>(parent, "lblDescription", "");
  part_caption = NewControl<QLabel>(parent, "lblPartNoCaption", "Part No");
  part_no = NewControl<QLabel>(parent, "lblPartNo", "");
  grid.addWidget(description_caption, 0, 0);
  grid.addWidget(description, 0, 1);
  grid.addWidget(part_caption, 1, 0);
  grid.addWidget(part_no, 1, 1);
}

void ShowItem(QLabel* description, QLabel* part_no, const std::string& item_description,
              const std::string& item_part_no) {
  description->setText(QString::fromStdString(item_description));
  part_no->setText(QString::fromStdString(item_part_no));
}

}  // namespace

// The table is shared through the data module, so one that is already open is used as it stands,
// without being renamed or reopened. When it is closed, the name has to be set before Open.
void OpenForecastTextTable(marl::TMarlTable& table) {
  if (table.Active()) return;
  table.SetTableName("ForecastText");
  table.Open();
}

// ==== TfrmForecastCompetitors =================================================================

TfrmForecastCompetitors::TfrmForecastCompetitors(QWidget* owner, TDataSource* item) : TForm(owner) {
  SetName("frmForecastCompetitors");
  SetCaption("Competition");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", kHelpTopic);
  QWidget* area = ClientArea();
  auto* grid = new QGridLayout;
  QLabel *description_caption, *part_caption;
  AddItemRows(area, *grid, description_caption, lblDescription_, part_caption, lblPartNo_);
  // Index 0 to 4 becomes the number 1 to 5 in the control and field names, and rows 2 to 6 of the
  // grid, below the two item rows. For i = 2 the box is pckCompetitor3, bound to the field
  // Competitor3 in row 4.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    auto* box = new TLocalPicklist("pckCompetitor" + n, area);
    box->cboItemList->SetDataSource(item);
    box->cboItemList->SetDataField("Competitor" + n);
    pckCompetitor[i] = box;
    grid->addWidget(NewControl<QLabel>(area, ("lblCompetitor" + n).c_str(),
                                       QString::fromStdString("Competitor " + n)),
                    i + 2, 0);
    grid->addWidget(box, i + 2, 1);
  }
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdOK->OnClick = [this] {
    // What is typed reaches the item before the caller reads it.
    for (TLocalPicklist* box : pckCompetitor) box->cboItemList->UpdateRecord();
  };
  // Closes with mrCancel and does not push the boxes' text into the item as OK does.
  cmdNil = NewDialogButton(area, "cmdNil", "Nil", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow({cmdOK, cmdNil}));
  resize(380, 240);
}

// Read from the boxes, not from the item, so text not yet written to the fields is included. The
// order is Competitor1 to Competitor5, with an empty string for an empty box.
std::array<std::string, 5> TfrmForecastCompetitors::CompetitorTexts() const {
  std::array<std::string, 5> texts;
  for (int i = 0; i < 5; ++i) texts[i] = pckCompetitor[i]->cboItemList->text().toStdString();
  return texts;
}

// The labels are set here and not in the constructor, because the caller fills the two item
// members after creating the dialog.
void TfrmForecastCompetitors::showEvent(QShowEvent* event) {
  ShowItem(lblDescription_, lblPartNo_, ItemDescription, ItemPartNo);
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== TdlgPurchaseOrderDate ===================================================================

TdlgPurchaseOrderDate::TdlgPurchaseOrderDate(QWidget* owner) : TForm(owner) {
  SetName("dlgPurchaseOrderDate");
  SetCaption("Order Date");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QPalette navy = palette();
  navy.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
  navy.setColor(QPalette::WindowText, Qt::white);
  setPalette(navy);
  QWidget* area = ClientArea();
  // Without this the client area would not paint its own background, and the navy window colour
  // set above could fail to show there.
  area->setAutoFillBackground(true);
  auto* item = new QGridLayout;
  QLabel *description_caption, *part_caption;
  AddItemRows(area, *item, description_caption, lblDescription_, part_caption, lblPartNo_);
  grpPODate = NewControl<QGroupBox>(area, "grpPODate", "Purchase Order Date");
  POCalendar = NewControl<QCalendarWidget>(grpPODate, "POCalendar");
  // Today is selected from the start, so OK without a click on the calendar returns today's date.
  POCalendar->setSelectedDate(ToQDate(Date()));
  connect(POCalendar, &QCalendarWidget::clicked, this,
          [this] { RunGuarded([this] { POCalendarClick(); }); });
  auto* group = new QVBoxLayout(grpPODate);
  group->addWidget(POCalendar);
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  // A refused date resets the modal result, which keeps the dialog open for another choice.
  cmdOK->OnClick = [this] {
    if (!AcceptOrderDate()) SetModalResult(mrNone);
  };
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(item);
  layout->addWidget(grpPODate);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
}

// Moves the selection only. The caption follows on a click by the user, since it is the calendar's
// clicked signal that is connected.
void TdlgPurchaseOrderDate::SetCalendarDate(TDateTime date) {
  POCalendar->setSelectedDate(ToQDate(date));
}

// Repeats the picked day in the caption, for example "Order Date - 14 Mar 2025". OrderDate stays
// untouched until OK.
void TdlgPurchaseOrderDate::POCalendarClick() {
  SetCaption("Order Date - " +
             FormatDateTime("dd mmm yyyy", FromQDate(POCalendar->selectedDate())));
}

// Compares whole days, and today passes: on 14 March, 13 March is refused and 14 March is
// accepted. OrderDate and OrderMonth are set together and only on acceptance, so after a refusal
// they still hold their earlier values.
bool TdlgPurchaseOrderDate::AcceptOrderDate() {
  const TDateTime chosen = FromQDate(POCalendar->selectedDate());
  if (chosen < Date()) {
    Inform(kPastDate);
    return false;
  }
  OrderDate = chosen;
  OrderMonth = std::string(forecast::ShortMonthName(MonthOf(chosen)));
  return true;
}

// The item's labels are refreshed before the base class shows the window.
void TdlgPurchaseOrderDate::showEvent(QShowEvent* event) {
  ShowItem(lblDescription_, lblPartNo_, ItemDescription, ItemPartNo);
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

// ==== The stage and class dialogs ============================================================

TForecastChoiceDialog::TForecastChoiceDialog(QWidget* owner) : TForm(owner) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", kHelpTopic);
  QWidget* area = ClientArea();
  auto* item = new QGridLayout;
  AddItemRows(area, *item, lblDescriptionCaption, lblDescription, lblPartNoCaption, lblPartNo);
  // An empty panel at this point: each derived dialog gives it a grid and fills that through
  // AddChoice. The derived constructors also replace the OK handler.
  choices_ = NewControl<QWidget>(area, "pnlChoices");
  cmdOK = NewDialogButton(area, "cmdOK", "OK", mrOk);
  cmdCancel = NewDialogButton(area, "cmdCancel", "Cancel", mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(item);
  layout->addWidget(choices_, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(520, 460);
}

// Adds one row: the radio button, an optional label and a read-only text box. The box is
// remembered with its field name in texts_, which is how ShowTexts finds what to put in it. All
// radio buttons have choices_ as their parent, and Qt makes buttons with a common parent exclude
// each other, so one choice at a time is checked.
QRadioButton* TForecastChoiceDialog::AddChoice(QGridLayout& grid, int row, const char* radio_name,
                                               const char* caption, const char* label,
                                               const char* field) {
  auto* radio = NewControl<QRadioButton>(choices_, radio_name, caption);
  auto* text = NewControl<QPlainTextEdit>(choices_, (std::string("mem") + field).c_str());
  text->setReadOnly(true);
  text->setFixedHeight(52);
  texts_.emplace_back(text, field);
  grid.addWidget(radio, row, 0);
  // The classification dialog passes no label, because its captions already carry the name; column
  // 1 then stays empty.
  if (label != nullptr) {
    grid.addWidget(NewControl<QLabel>(choices_, (std::string("lbl") + field).c_str(), label), row,
                   1);
  }
  grid.addWidget(text, row, 2);
  return radio;
}

// Fills the boxes from the table's current row. A closed or empty table gives empty boxes, so the
// dialog still works when the texts could not be read. The rows must have been added before, since
// only boxes in texts_ are filled.
void TForecastChoiceDialog::ShowTexts() {
  marl::TMarlTable& table = dmDbiSoloDorvik()->tblForecastText;
  for (auto& [box, field] : texts_) {
    const bool has_row = table.Active() && !table.IsEmpty();
    box->setPlainText(has_row ? QString::fromStdString(table.FieldByName(field).AsString())
                              : QString());
  }
}

// Hides Cancel and the item's labels, leaving OK as the one button, for showing the texts without
// an item. Nothing in this dialog makes them visible again.
void TForecastChoiceDialog::SetReadOnlyView() {
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           cmdCancel, lblDescriptionCaption, lblDescription, lblPartNoCaption, lblPartNo}) {
    hidden->setVisible(false);
  }
}

void TForecastChoiceDialog::showEvent(QShowEvent* event) {
  lblDescription->setText(QString::fromStdString(ItemDescription));
  lblPartNo->setText(QString::fromStdString(ItemPartNo));
  // A caption without a value beside it is blanked. It is not set back later, so the item members
  // should be filled before the first show.
  if (ItemDescription.empty()) lblDescriptionCaption->setText("");
  if (ItemPartNo.empty()) lblPartNoCaption->setText("");
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

TfrmSalesCycle::TfrmSalesCycle(QWidget* owner) : TForecastChoiceDialog(owner) {
  SetName("frmSalesCycle");
  SetCaption("Sales Cycle");
  struct Choice {
    const char* radio;
    const char* caption;
    const char* label;
    const char* field;
  };
  // The order of this table is the order of rdoStage and has to match kStages, since cmdOKClick
  // uses one index for both. A stage moved here alone would return the value of another. The last
  // column names the ForecastText field with the explanation.
  static constexpr Choice kChoices[] = {
      {"rdo0", "0%", "Sales Lead", "Sales0Per"},
      {"rdo20", "20%", "Sales Opportuniuty", "Sales20Per"},
      {"rdo45", "45%", "Qualified Sales Opportunity", "Sales45Per"},
      {"rdo55", "55%", "Proposal Stage", "Sales55Per"},
      {"rdo75", "75%", "Ordering Stage", "Sales75Per"},
      {"rdo100", "100%", "Purchase Order", "Sales100Per"},
  };
  auto* grid = new QGridLayout(choices_);
  for (int i = 0; i < 6; ++i) {
    const Choice& c = kChoices[i];
    rdoStage[i] = AddChoice(*grid, i, c.radio, c.caption, c.label, c.field);
  }
  // One stage is checked from the start, so OK always finds a choice.
  rdoStage[0]->setChecked(true);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  // The texts are the reference of what each stage means: an unreadable table leaves them empty.
  try {
    OpenForecastText();
  } catch (const std::exception&) {
  }
  // Called after the failed open as well, where it leaves the boxes empty.
  ShowTexts();
}

void TfrmSalesCycle::OpenForecastText() {
  OpenForecastTextTable(dmDbiSoloDorvik()->tblForecastText);
}

// Translates the checked button's position into a stage: with "45%" checked, i is 2 and
// ChosenStage becomes kStages[2]. Cancel does not come through here, so ChosenStage then keeps its
// earlier value.
void TfrmSalesCycle::cmdOKClick() {
  for (int i = 0; i < 6; ++i) {
    if (rdoStage[i]->isChecked()) ChosenStage = kStages[i];
  }
}

// Builds the five class rows on the base dialog's panel, opens the text table and fills the boxes.
// The texts are read once, at construction, so later changes to the table do not appear in a
// dialog that already exists.
TfrmForecastClassification::TfrmForecastClassification(QWidget* owner)
    : TForecastChoiceDialog(owner) {
  SetName("frmForecastClassification");
  SetCaption("Classification");
  auto* grid = new QGridLayout(choices_);
  rdoL = AddChoice(*grid, 0, "rdoL", "L - Lost", nullptr, "LLost");
  rdoP = AddChoice(*grid, 1, "rdoP", "P - Pipeline", nullptr, "PPipeline");
  rdoU = AddChoice(*grid, 2, "rdoU", "U - Upside", nullptr, "UUpside");
  rdoF = AddChoice(*grid, 3, "rdoF", "F  - Forecasted", nullptr, "FForecasted");
  rdoB = AddChoice(*grid, 4, "rdoB", "B - Booked", nullptr, "BBooked");
  // Lost is shown with its text but cannot be picked by the user here. Pipeline is the choice
  // checked at the start.
  rdoL->setEnabled(false);
  rdoP->setChecked(true);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  // A table that cannot be opened does not stop the dialog: the class can still be chosen, only
  // without explanations.
  try {
    OpenForecastText();
  } catch (const std::exception&) {
  }
  ShowTexts();
}

void TfrmForecastClassification::OpenForecastText() {
  OpenForecastTextTable(dmDbiSoloDorvik()->tblForecastText);
}

// The result is the name of the checked button, such as "rdoU" for Upside, and not a class letter.
// Renaming a button in the constructor therefore changes what the caller receives.
void TfrmForecastClassification::cmdOKClick() {
  for (QRadioButton* radio : {rdoL, rdoP, rdoU, rdoF, rdoB}) {
    if (radio->isChecked()) ChosenRadioName = radio->objectName().toStdString();
  }
}

}  // namespace dorvik
