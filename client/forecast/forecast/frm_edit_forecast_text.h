// TfrmEditForecastText ("Edit Forecast Text"): the organisation's own words for each sales-cycle
// stage and each classification, eleven memo boxes on the one row of the local ForecastText table
// (the table the stage and class dialogs read). Offered in personal mode only, where the local
// table is the only copy; the main window makes a new one at each use. A table without its row
// gets it here, so that there is something to edit.
#pragma once

#include <QTabWidget>
#include <array>

#include "client/core/base/frm_base_form.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmEditForecastText : public TfrmBaseForm {
  Q_OBJECT

 public:
  explicit TfrmEditForecastText(QWidget* owner = nullptr);
  ~TfrmEditForecastText() override;

  QTabWidget* pgeTexts = nullptr;
  QWidget* tsSalesCycle = nullptr;      // "Sales Cycle"
  QWidget* tsClassification = nullptr;  // "Classification"
  // Sales0Per .. Sales100Per, then LLost, PPipeline, UUpside, FForecasted, BBooked.
  std::array<TDBMemo*, 11> memTexts{};
  TDataSource dsForecastText;

  // The local table opened under its name when it is closed.
  void OpenForecastText();

  void ExportUploadHtml() override;
  void PrintPreview() override {}
  void PrintReport() override {}
  void DesignReport() override {}
  bool NewRecord() override { return true; }
  bool CancelEdit() override;
  bool DeleteRecord() override { return true; }
  bool SaveRecord() override;
  void SetupWindow() override;

  void FormShow() override {}
  // Asks about a pending edit ("Dorvik Administrator"): Yes posts, No and Cancel discard; the
  // window closes in every case.
  void FormClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
