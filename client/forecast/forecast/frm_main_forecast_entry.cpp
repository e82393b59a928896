// The forecast window's "Add to Forecast": the company, contact and project boxes, the product
// taken from the price list and priced, the item added through its four dialogs with its history
// row, and the parts of a project taken in as items, each through its own dialogs.
#include <QApplication>
#include <algorithm>
#include <array>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/forecast/forecast/forecast_entry.h"
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/plan/plan_figures.h"
#include "client/forecast/plan/project_choice.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;

constexpr char kNoListPrice[] = "A list price for this item was not found";
constexpr char kCannotCalculate[] = "Could not calculate this value\rPlease check your entries";
constexpr char kInvalidQuantity[] = "Please enter a valid quantity";
constexpr char kNoOrderDate[] = "You have not selected a date for the purchase order";
constexpr char kNotCommitted[] =
    "You did not commit the selected Product to the current Sales Forecast";
constexpr char kZeroNet[] =
    "The value for Net Sales Price is either invalid or zero\rYou need to add another new record "
    "to fix this error";
constexpr char kNotAdded[] = "This item could not be added to the forecast\r";

// True for an edited row as well as an inserted one, the two states in which the dataset holds
// changes that are not yet posted.
bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// For the error paths: a second failure while cancelling is swallowed, so the error that led here
// stays the one the user is told. Null is accepted.
void CancelQuietly(TDataSet* dataset) {
  if (dataset == nullptr) return;
  try {
    dataset->Cancel();
  } catch (const std::exception&) {
  }
}

// What the four dialogs gave for one item.
struct TItemDetails {
  // Entry 0 goes to the field Competitor1 and entry 4 to Competitor5; an empty text clears its
  // field.
  std::array<std::string, 5> competitors;
  TDateTime order_date = 0;
  std::string order_month;
  // 100 is the special stage: AskItemDetails then skips the classification dialog, and
  // WriteItemDetails also fills BookedOnDate.
  int stage = 0;
  std::string classification;
};

}  // namespace

// ==== The boxes' handlers =====================================================================

void TfrmMainForecast::SetupEntryHandlers() {
  DBcboCompany->OnChange = [this] { RunGuarded([this] { DBcboCompanyClick(); }); };
  if (auto* projects = dynamic_cast<forecast::internal::TDropDownBox*>(cboProjectName)) {
    projects->OnDropDown = [this] { cboProjectNameDropDown(); };
  }
  // Picking an entry and typing both lead to cboProjectNameChange. Qt sends neither signal for
  // clear() or setEditText(), so the code that empties this box does not start a project lookup.
  connect(cboProjectName, &QComboBox::textActivated, this, [this](const QString& text) {
    RunGuarded([this, text] { cboProjectNameChange(text.toStdString()); });
  });
  connect(cboProjectName->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    RunGuarded([this, text] { cboProjectNameChange(text.toStdString()); });
  });
  dbGrdMainForecast->OnDblClick = [this] { RunGuarded([this] { TakeProductFromGrid(); }); };
  dbGrdMainForecast->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { TakeProductFromGrid(); });
  };
  // Enter in any of these four boxes reprices the entry. The part number, the description and the
  // net price have no such handler.
  for (QLineEdit* box : {txtQty, txtListPrice, txtDiscountPercent, txtOverrideSalesPrice}) {
    connect(box, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { CalculateNetSalesPrice(); }); });
  }
  cmdSendToForecast->OnClick = [this] { RunGuarded([this] { cmdSendToForecastClick(); }); };
}

void TfrmMainForecast::DBcboCompanyClick() {
  const std::string company = DBcboCompany->Text();
  if (company.empty()) return;
  TDataSet& accounts = dm_.AccountList();
  // When the company is not among the accounts, the contacts dataset keeps the account it had,
  // while the project list is still rebuilt from the text.
  if (accounts.Locate("AccountName", Variant(company), 0)) {
    dm_.Navigation().OpenContactsOfAccount(accounts.FieldByName("AccountNo").AsString());
  }
  cboProjectName->clear();
  FillProjectNameList();
  // Filling an empty QComboBox can make its first entry current, so the text is emptied after the
  // fill and no project looks chosen.
  cboProjectName->setEditText("");
  // The contact box lists the new account's contacts.
  DBcboContact->SetListSource(nullptr);
  DBcboContact->SetListSource(&dsContactList);
  // A row already being edited or inserted is kept. Otherwise a new one is opened, which
  // SaveRecord relies on: it adds an item only when the dataset is already in insert state.
  if (ForecastDataSet != nullptr && ForecastDataSet->Active() && !Editing(*ForecastDataSet)) {
    ForecastDataSet->Insert();
  }
}

void TfrmMainForecast::TakeProductFromGrid() {
  TDataSet& products = dm_.cdsProducts;
  if (!products.Active() || products.IsEmpty()) return;
  // Emptying the boxes comes first, so an override price typed for the previous product cannot
  // carry over to this one.
  ClearEntryBoxes();
  if (ForecastDataSet != nullptr && ForecastDataSet->State() != dsInsert) ForecastDataSet->Insert();
  txtDiscountPercent->setText("0");
  // One unit at no discount makes the net price equal to the list price, which is why the list
  // text is simply copied into the net box below without a pricing run.
  txtQty->setText("1");
  txtPartNo->setText(QString::fromStdString(products.FieldByName("PartNo").AsString()));
  txtDescription->setText(QString::fromStdString(products.FieldByName("Description").AsString()));
  // The product row carries a unit cost, not a list price; the list price is derived from it here.
  const Currency list =
      forecast::ListPriceOfUnitCost(products.FieldByName("UnitCost").AsCurrency());
  txtListPrice->setText(QString::fromStdString(CurrToStr(list)));
  txtNetSalesPrice->setText(txtListPrice->text());
}

// Prices what is in the boxes and writes the result back. On false the boxes keep what was typed,
// so the user can correct it; AddItem uses the result to decide whether to open the dialogs.
bool TfrmMainForecast::CalculateNetSalesPrice() {
  forecast::TEntryBoxes boxes{
      txtPartNo->text().toStdString(),        txtQty->text().toStdString(),
      txtListPrice->text().toStdString(),     txtDiscountPercent->text().toStdString(),
      txtNetSalesPrice->text().toStdString(), txtOverrideSalesPrice->text().toStdString()};
  const forecast::TPricing result = forecast::PriceEntryBoxes(boxes);
  switch (result) {
    case forecast::TPricing::kNoListPrice:
      Inform(kNoListPrice);
      return false;
    case forecast::TPricing::kCannotCalculate:
      Inform(kCannotCalculate);
      return false;
    // The one failure that shows no message here.
    case forecast::TPricing::kFailed:
      return false;
    case forecast::TPricing::kPriced:
      break;
  }
  // PriceEntryBoxes works on the copy in `boxes`, and only a priced result reaches the screen. The
  // part number and the override price are inputs and are not written back.
  txtQty->setText(QString::fromStdString(boxes.qty));
  txtListPrice->setText(QString::fromStdString(boxes.list_price));
  txtDiscountPercent->setText(QString::fromStdString(boxes.discount));
  txtNetSalesPrice->setText(QString::fromStdString(boxes.net));
  return true;
}

// Leaves its result in PercentOfPlan and returns whether there is one. On false PercentOfPlan
// still holds the previous item's figure, so callers must test the result before reading it; both
// write 0 in that case.
bool TfrmMainForecast::CalculatePercentToPlan(Currency net) {
  const std::optional<double> percent = forecast::PercentOfPlan(net, SalesTarget);
  if (!percent) return false;
  PercentOfPlan = *percent;
  return true;
}

void TfrmMainForecast::AppendCreationHistory(const std::string& forecast_id, int stage) {
  // Throws instead of returning, so that the callers' catch blocks report the missing history
  // dataset to the user.
  if (TrackerDataSet == nullptr) throw Exception("No history for this forecast");
  forecast::AppendCreationRow(*TrackerDataSet, forecast_id, stage, Date());
}

// ==== Adding an item ==========================================================================

namespace {

// Runs the four dialogs for one item ("Competition" on `item`, whose row is being inserted). The
// competitors' Nil keeps the item with none; a cancelled date, stage or class gives it up, which
// is said. Nullopt when given up.
std::optional<TItemDetails> AskItemDetails(QWidget* owner, TDataSource& item,
                                           const std::string& description,
                                           const std::string& part_no, TDateTime calendar_start) {
  TItemDetails details;
  {
    // Each dialog lives in its own block, so it is destroyed before the next one opens.
    TfrmForecastCompetitors dialog(owner, &item);
    dialog.ItemDescription = description;
    dialog.ItemPartNo = part_no;
    // Any other result leaves all five texts empty and goes on to the date; only the later dialogs
    // can give the item up.
    if (dialog.ShowModal() == mrOk) details.competitors = dialog.CompetitorTexts();
  }
  {
    TdlgPurchaseOrderDate dialog(owner);
    dialog.ItemDescription = description;
    dialog.ItemPartNo = part_no;
    dialog.SetCalendarDate(calendar_start);
    if (dialog.ShowModal() != mrOk) {
      Inform(kNoOrderDate);
      return std::nullopt;
    }
    details.order_date = dialog.OrderDate;
    details.order_month = dialog.OrderMonth;
  }
  {
    TfrmSalesCycle dialog(owner);
    dialog.ItemDescription = description;
    dialog.ItemPartNo = part_no;
    if (dialog.ShowModal() != mrOk) {
      Inform(kNotCommitted);
      return std::nullopt;
    }
    details.stage = dialog.ChosenStage;
  }
  // Stage 100 has a fixed class, so the user is not asked for one.
  if (details.stage == 100) {
    details.classification = "B";
  } else {
    TfrmForecastClassification dialog(owner);
    dialog.ItemDescription = description;
    dialog.ItemPartNo = part_no;
    if (dialog.ShowModal() != mrOk) {
      Inform(kNotCommitted);
      return std::nullopt;
    }
    // Drops the first three characters of the radio button's name: three characters followed by
    // "B" give "B", the value tested before CaptureInstallBase. A name shorter than three
    // characters makes substr throw, which the callers catch.
    details.classification = dialog.ChosenRadioName.substr(3);
  }
  return details;
}

// The fields the dialogs decide, on the row being inserted.
void WriteItemDetails(TDataSet& item, const TItemDetails& details) {
  item.FieldByName("Date").SetAsDateTime(details.order_date);
  item.FieldByName("Month").SetAsString(details.order_month);
  // Both dates start out equal, since a new item has no earlier forecast date.
  item.FieldByName("InitialForecastDate").SetAsDateTime(details.order_date);
  // Now() stores the time of day too, while BookedOnDate below takes the date alone.
  item.FieldByName("DateSaved").SetAsDateTime(Now());
  item.FieldByName("SalesCycle").SetAsInteger(details.stage);
  if (details.stage == 100) item.FieldByName("BookedOnDate").SetAsDateTime(Date());
  item.FieldByName("Classification").SetAsString(details.classification);
  for (int i = 0; i < 5; ++i) {
    TField& competitor = item.FieldByName("Competitor" + std::to_string(i + 1));
    if (details.competitors[i].empty()) {
      // An absent competitor is stored as null, not as an empty text.
      competitor.Clear();
    } else {
      competitor.SetAsString(details.competitors[i]);
    }
  }
}

}  // namespace

// Needs a row in insert state. True leaves that row filled but still pending, for AddItem to post;
// on false the row has been cancelled.
bool TfrmMainForecast::CollectNewItemDetails() {
  TDataSet& item = *ForecastDataSet;
  const std::string description = txtDescription->text().toStdString();
  const std::string part_no = txtPartNo->text().toStdString();
  TApplication::ProcessMessages();
  try {
    // A fiscal start of 0 means none is set; the calendar then opens at today.
    const TDateTime start = FiscalYearStart != 0 ? FiscalYearStart : Date();
    const std::optional<TItemDetails> details =
        AskItemDetails(this, dsForecast, description, part_no, start);
    if (!details) {
      item.Cancel();
      return false;
    }
    WriteItemDetails(item, *details);
    item.FieldByName("ProjectName").SetAsString(cboProjectName->currentText().toStdString());
    item.FieldByName("Company").SetAsString(DBcboCompany->Text());
    item.FieldByName("Contact").SetAsString(DBcboContact->Text());
    item.FieldByName("Description").SetAsString(description);
    item.FieldByName("PartNumber").SetAsString(part_no);
    item.FieldByName("ListPrice")
        .SetAsCurrency(forecast::ReadPlanAmount(txtListPrice->text().toStdString()));
    item.FieldByName("DiscPercent")
        .SetAsFloat(forecast::ReadPlanPercent(txtDiscountPercent->text().toStdString()));
    item.FieldByName("Qty").SetAsInteger(forecast::ReadPlanQuantity(txtQty->text().toStdString()));
    // A typed override wins over the calculated net. With 900 in the net box and 850 in the
    // override box, 850 is stored; with the override box empty, 900 is.
    const std::string override_text = txtOverrideSalesPrice->text().toStdString();
    const Currency net = forecast::ReadPlanAmount(
        override_text.empty() ? txtNetSalesPrice->text().toStdString() : override_text);
    // A net price of zero is refused and the whole row dropped, so the answers given in the
    // dialogs are lost with it.
    if (net == Currency()) {
      Inform(kZeroNet);
      item.Cancel();
      return false;
    }
    item.FieldByName("NetSalesPrice").SetAsCurrency(net);
    // The first forecast value is the same net price, recorded when the item is created.
    item.FieldByName("FirstValueForecasted").SetAsCurrency(net);
    // PercentOfPlan is read only when it was just calculated; otherwise 0 goes in.
    item.FieldByName("PercentToPlan").SetAsFloat(CalculatePercentToPlan(net) ? PercentOfPlan : 0);
    // Class "B" can also be picked in the dialog at a stage below 100, so the class is tested as
    // well as the stage.
    if (details->classification == "B" || details->stage == 100) CaptureInstallBase();
  } catch (const std::exception&) {
    CancelQuietly(&item);
    return false;
  }
  return true;
}

// Does not open a row itself: with no row in insert state nothing is added and false comes back.
// The button's path inserts one when needed.
bool TfrmMainForecast::SaveRecord() { return AddItem(false); }

void TfrmMainForecast::cmdSendToForecastClick() { AddItem(true); }

bool TfrmMainForecast::AddItem(bool from_button) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // Run after an attempt whether or not the item was added, so the boxes are also emptied after a
  // refused price or a cancelled dialog.
  auto refresh = [this] {
    ClearEntryBoxes();
    LoadSalesTarget();
    SumSalesFunnel();
    ShowSalesFunnel();
  };
  // Ticked project parts take precedence: the typed entry is ignored, and true means that the
  // import ran, not that every part was added.
  if (!ChosenProjectParts.empty()) {
    ImportChosenProjectParts();
    refresh();
    return true;
  }
  // Checked before any dialog opens; the boxes and the pending row stay as they are for a
  // correction.
  if (forecast::ReadAddedQuantity(txtQty->text().toStdString()) == 0) {
    Inform(kInvalidQuantity);
    return false;
  }
  if (ForecastDataSet == nullptr || !ForecastDataSet->Active()) return false;
  // The target has to be current before CollectNewItemDetails, which works out the item's
  // percentage of plan from SalesTarget.
  LoadSalesTarget();
  TDataSet& item = *ForecastDataSet;
  if (from_button && item.State() != dsInsert) item.Insert();
  bool added = false;
  // The order matters: the price is settled first, then the insert state is checked, and only then
  // is the user led through the dialogs.
  if (CalculateNetSalesPrice() && item.State() == dsInsert && CollectNewItemDetails()) {
    try {
      item.Post();
      // The key and the stage are taken while the dataset stands on the posted row; after Refresh
      // the history row no longer depends on which row is current.
      const std::string forecast_id = item.FieldByName("ForecastID").AsString();
      const int stage = item.FieldByName("SalesCycle").AsInteger();
      item.Refresh();
      AppendCreationHistory(forecast_id, stage);
      added = true;
    } catch (const std::exception& error) {
      // The Part's silence here hid a lost item: the user is told, the row is not kept pending.
      CancelQuietly(&item);
      Inform(kNotAdded + std::string(error.what()));
    }
  }
  refresh();
  return added;
}

// ==== Project parts ===========================================================================

void TfrmMainForecast::FillProjectNameList() {
  forecast::ListAccountProjects(dm_, DBcboCompany->Text(), *cboProjectName);
}

void TfrmMainForecast::cboProjectNameDropDown() {
  // The list is rebuilt at each opening, so it follows the company box as it reads at that moment.
  cboProjectName->clear();
  cboProjectName->setEditText("");
  FillProjectNameList();
}

// A match also moves cdsProjects to the named project, and ImportChosenProjectParts later reads
// the project and account names from that current row. Empty or unknown text drops the ticked
// parts.
void TfrmMainForecast::cboProjectNameChange(const std::string& text) {
  TDataSet& projects = dm_.cdsProjects;
  if (!projects.Active()) return;
  if (text.empty() || !projects.Locate("ProjectName", Variant(text), 0)) {
    ChosenProjectParts.clear();
    return;
  }
  ChooseProjectPartsForImport();
  const std::string main_contact = projects.FieldByName("MainContactNo").AsString();
  TDataSet& contacts = dm_.cdsContacts;
  // A project without a main contact, or one not in the open contacts dataset, leaves the contact
  // box alone.
  if (!main_contact.empty() && contacts.Active() &&
      contacts.Locate("ContactNo", Variant(main_contact), 0)) {
    DBcboContact->SetKeyValue(Variant(contacts.FieldByName("FullName").AsString()));
  }
}

void TfrmMainForecast::ChooseProjectPartsForImport() {
  bool asked = false;
  std::optional<std::vector<std::string>> ticked =
      forecast::TickProjectParts(dm_, cboProjectName->currentText().toStdString(), this, asked);
  // Three outcomes: not asked leaves the chosen parts as they were, asked but given up empties
  // them, and ticks are added to them.
  if (!asked) return;
  if (!ticked) {
    ChosenProjectParts.clear();
    return;
  }
  // Duplicates are kept on purpose for the import, which uses up one entry for each part it
  // offers.
  for (std::string& part : *ticked) ChosenProjectParts.push_back(std::move(part));
}

void TfrmMainForecast::ImportChosenProjectParts() {
  if (ForecastDataSet == nullptr) return;
  TDataSet& projects = dm_.cdsProjects;
  TDataSet& parts = dm_.cdsProjectParts;
  TDataSet& item = *ForecastDataSet;
  // The names and the contact are read once, before the loop lets messages and dialogs run, so all
  // parts get the same ones.
  const std::string project_name = projects.FieldByName("ProjectName").AsString();
  const std::string account_name = projects.FieldByName("AccountName").AsString();
  const std::string contact = DBcboContact->Text();
  // A pending row of the entry boxes is not one of the parts.
  if (Editing(item)) item.Cancel();
  const TDateTime start = FiscalYearStart != 0 ? FiscalYearStart : Date();
  // Parts are offered in the dataset's order, not in the order they were ticked.
  for (parts.First(); !parts.Eof(); parts.Next()) {
    TApplication::ProcessMessages();
    const std::string description = parts.FieldByName("Description").AsString();
    // Matched by exact description. With "Valve" ticked twice, the first "Valve" row uses one
    // entry and the second row the other; a third is skipped.
    auto chosen = std::find(ChosenProjectParts.begin(), ChosenProjectParts.end(), description);
    if (chosen == ChosenProjectParts.end()) continue;
    // A part given up still uses its entry: two ticks of one description offer two parts.
    ChosenProjectParts.erase(chosen);
    const std::string part_no = parts.FieldByName("PartNo").AsString();
    try {
      // The competitors' boxes edit the item being entered; the row is made again below.
      item.Insert();
      std::optional<TItemDetails> details;
      try {
        details = AskItemDetails(this, dsForecast, description, part_no, start);
      } catch (...) {
        CancelQuietly(&item);
        throw;
      }
      // The row that served the dialogs is thrown away whether the part was accepted or not, so a
      // part given up leaves no pending row behind.
      item.Cancel();
      if (!details) continue;
      item.Insert();
      WriteItemDetails(item, *details);
      item.FieldByName("Company").SetAsString(account_name);
      item.FieldByName("Contact").SetAsString(contact);
      item.FieldByName("PartNumber").SetAsString(part_no);
      item.FieldByName("Description").SetAsString(description);
      // Quantity, discount and prices come from the part as stored; the entry boxes and their
      // pricing are not involved.
      item.FieldByName("Qty").SetAsInteger(parts.FieldByName("Qty").AsInteger());
      item.FieldByName("DiscPercent").SetAsFloat(parts.FieldByName("DiscPercent").AsFloat());
      item.FieldByName("ListPrice").SetAsCurrency(parts.FieldByName("ListPrice").AsCurrency());
      const Currency net = parts.FieldByName("NetSalesPrice").AsCurrency();
      item.FieldByName("NetSalesPrice").SetAsCurrency(net);
      item.FieldByName("FirstValueForecasted").SetAsCurrency(net);
      item.FieldByName("PercentToPlan").SetAsFloat(CalculatePercentToPlan(net) ? PercentOfPlan : 0);
      item.FieldByName("ProjectName").SetAsString(project_name);
      item.Post();
      // Read after Post, when the row has been stored, to tie the history row to this item.
      const std::string forecast_id = item.FieldByName("ForecastID").AsString();
      if (item.FieldByName("Classification").AsString() == "B" ||
          item.FieldByName("SalesCycle").AsInteger() == 100) {
        CaptureInstallBase();
      }
      AppendCreationHistory(forecast_id, details->stage);
    } catch (const std::exception& error) {
      // A failure is reported for this part alone, and the loop goes on with the next.
      CancelQuietly(&item);
      Inform(kNotAdded + std::string(error.what()));
    }
  }
  // Drops ticks that matched no part, so the next "Add" takes the typed entry again.
  ChosenProjectParts.clear();
  ShowTab(BaseTsSummary);
}

}  // namespace dorvik
