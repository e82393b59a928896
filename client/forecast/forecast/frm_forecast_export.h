// TfrmForecastExport ("Export Forecast"): copies the items a private forecast store shows for the
// selected year (as the forecast window filters them) into the user's public forecast, each with
// the "item created" row of its history. Modal; the forecast window sets the year and the store's
// name before showing it. The store is only read; each export adds new items.
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TfrmForecastExport : public TForm {
  Q_OBJECT

 public:
  explicit TfrmForecastExport(QWidget* owner = nullptr);

  // Set before showing.
  int ExportYear = 0;
  std::string ForecastName;

  QLineEdit* txtForecastName = nullptr;  // "Forecast Name", read-only
  QLineEdit* txtYear = nullptr;          // "The Year Currently Selected - ", read-only
  TButton* cmdStartExport = nullptr;     // "Start Export"
  TButton* cmdCancel = nullptr;

  // The question, then the export; the dialog closes after a successful one only.
  void cmdStartExportClick();
  // Every row `source` shows, first to last, into `items` with its history row in `history`,
  // sent to the server as one transaction. All or nothing: a failure raises, and neither dataset
  // keeps a row of the export. Changes the two held before are sent first.
  static void ExportItems(TDataSet& source, TRelayClientDataSet& items,
                          TRelayClientDataSet& history);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
