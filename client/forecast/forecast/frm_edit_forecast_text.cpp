/*
 * Edits the explanatory texts of the sales stages and classes, which are kept as fields of a
 * single row in the data module's forecast text table. The constructor builds one memo per field
 * on two tabs, opens the table, makes sure it has a row, and only then connects the memos to it.
 * Saving and closing first push the memo texts into the record and then look at the table's state
 * to decide whether there is something to post.
 */
#include "client/forecast/forecast/frm_edit_forecast_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kCloseQuestion[] =
    "You have an unsaved record on the Forecast Text Module\rDo you wish to save before closing ?";
constexpr char kAdministrator[] = "Dorvik Administrator";
// The key of the one row a table without it gets.
constexpr char kRowKey[] = "1";

struct TextBox {
  const char* field;
  const char* heading;
};
constexpr TextBox kStageBoxes[] = {
    {"Sales0Per", "Sales Lead 0%"},
    {"Sales20Per", "Sales Opportunity 20%"},
    {"Sales45Per", "Qualified Sales Opportunity 45%"},
    {"Sales55Per", "Proposal Stage 55%"},
    {"Sales75Per", "Ordering Stage 75%"},
    {"Sales100Per", "Purchase Order 100%"},
};
constexpr TextBox kClassBoxes[] = {
    {"LLost", "L-Lost"},     {"PPipeline", "P-Pipeline"},
    {"UUpside", "U-Upside"}, {"FForecasted", "F-Forecasted"},
    {"BBooked", "B-Booked"},
};

bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

}  // namespace

TfrmEditForecastText::TfrmEditForecastText(QWidget* owner)
    : TfrmBaseForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmEditForecastText");
  SetCaption("Edit Forecast Text");
  DBNavigator1->setVisible(false);
  pgeTexts = NewControl<QTabWidget>(BaseTsDetail, "pgeTexts");
  tsSalesCycle = NewControl<QWidget>(nullptr, "tsSalesCycle");
  tsClassification = NewControl<QWidget>(nullptr, "tsClassification");
  pgeTexts->addTab(tsSalesCycle, "Sales Cycle");
  pgeTexts->addTab(tsClassification, "Classification");
  int index = 0;
  // `index` runs on across both calls while `i` starts again on each page: the six stage memos
  // take memTexts 0 to 5 and the five class memos 6 to 10. A new box therefore needs room in
  // memTexts too.
  auto fill = [this, &index](QWidget* page, const auto& boxes) {
    auto* grid = new QGridLayout(page);
    int i = 0;
    for (const TextBox& box : boxes) {
      auto* memo = NewControl<TDBMemo>(page, (std::string("mem") + box.field).c_str());
      memo->SetDataSource(&dsForecastText);
      memo->SetDataField(box.field);
      memTexts[index++] = memo;
      // Two boxes stand side by side, each with its heading above it. Box 3 gets row (3 / 2) * 2 =
      // 2 and column 1, so its heading is in row 2 and its memo in row 3.
      const int row = (i / 2) * 2;
      const int col = i % 2;
      grid->addWidget(
          NewControl<QLabel>(page, (std::string("lbl") + box.field).c_str(), box.heading), row,
          col);
      grid->addWidget(memo, row + 1, col);
      ++i;
    }
  };
  fill(tsSalesCycle, kStageBoxes);
  fill(tsClassification, kClassBoxes);
  if (auto* detail = qobject_cast<QVBoxLayout*>(BaseTsDetail->layout())) {
    // Goes in before the last item of the base form's detail layout and takes the spare height.
    detail->insertWidget(detail->count() - 1, pgeTexts, 1);
  }
  dsForecastText.OnStateChange = [this](TDataSource&) {
    try {
      dm_.ShowTableState(dm_.tblForecastText);
    } catch (const std::exception&) {
    }
  };
  FormCreate();
  // A table that cannot be opened is reported, and the window is still built.
  try {
    OpenForecastText();
  } catch (const std::exception& error) {
    Application().ShowException(error);
  }
  dsForecastText.SetDataSet(&dm_.tblForecastText);
  // The editor needs no list of rows.
  try {
    const int summary = BasePgeCtrl->indexOf(BaseTsSummary);
    if (summary >= 0) BasePgeCtrl->removeTab(summary);
    DbiMainGrid->SetDataSource(nullptr);
  } catch (const std::exception&) {
  }
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
}

TfrmEditForecastText::~TfrmEditForecastText() {
  // The handler is removed first, so that detaching the dataset cannot call it while the window is
  // being destroyed.
  dsForecastText.OnStateChange = nullptr;
  dsForecastText.SetDataSet(nullptr);
}

void TfrmEditForecastText::OpenForecastText() {
  marl::TMarlTable& table = dm_.tblForecastText;
  OpenForecastTextTable(table);
  // The memos need a record to edit, so an empty table gets its one row here, with the texts left
  // unset.
  if (table.IsEmpty()) {
    table.Append();
    table.FieldByName("ForecastTextID").SetAsString(kRowKey);
    table.Post();
  }
  table.First();
}

void TfrmEditForecastText::ExportUploadHtml() { HtmlUploadNotAvailable(); }

bool TfrmEditForecastText::CancelEdit() {
  dm_.tblForecastText.Cancel();
  return true;
}

bool TfrmEditForecastText::SaveRecord() {
  // Text still held only in a memo must reach the record before the post, or it would be missing
  // from what is saved.
  for (TDBMemo* memo : memTexts) memo->UpdateRecord();
  if (Editing(dm_.tblForecastText)) dm_.tblForecastText.Post();
  return true;
}

void TfrmEditForecastText::SetupWindow() {
  resize(600, 410);
  // The window has such a frame only when it is shown inside an MDI area; otherwise its position
  // is left alone.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
}

void TfrmEditForecastText::FormClose(TCloseAction& action) {
  // Set before anything can throw, so the window is freed even when saving fails.
  action = TCloseAction::caFree;
  try {
    marl::TMarlTable& table = dm_.tblForecastText;
    // Done before the state is tested, so that the question below takes account of text still in
    // the memos.
    for (TDBMemo* memo : memTexts) memo->UpdateRecord();
    if (table.Active() && Editing(table)) {
      if (MessageBox(kCloseQuestion, kAdministrator, TMsgIcon::Question,
                     TMsgButtons::YesNoCancel) == mrYes) {
        table.Post();
      } else {
        table.Cancel();
      }
    }
  } catch (const std::exception& error) {
    // The window closes all the same; what could not be saved is said.
    try {
      // The edit is dropped before the message appears, because the table belongs to the data
      // module and stays in use after this window is gone.
      dm_.tblForecastText.Cancel();
    } catch (const std::exception&) {
    }
    Application().ShowException(error);
  }
}

}  // namespace dorvik
