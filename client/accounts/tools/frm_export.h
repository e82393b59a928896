// TfrmExport: "Export Utility", chosen local tables of Data/Marl/ written to delimited text files,
// one per table, in a dated folder under Export/ (the data module's ExportTableToFile writes
// each file). The main window keeps the window after it closes.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmExport : public TForm {
  Q_OBJECT

 public:
  // Runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmExport(QWidget* owner = nullptr);

  QListWidget* lstTables = nullptr;  // "Table List", a tick box per entry, none ticked
  QComboBox* cboDelimiter = nullptr;
  QLineEdit* txtSaveDirectory = nullptr;
  QComboBox* cboExtension = nullptr;
  TButton* cmdRunExport = nullptr;  // "Run Export"
  TButton* cmdClose = nullptr;      // "Close"

  // The table names of the ticked entries of the last run, in list order.
  std::vector<std::string> TableList;

  // Makes Export/<dd_mm_yyyy>/ under the program folder and shows it in txtSaveDirectory.
  void FormCreate();
  // The checks with their plain messages in order, then one file per ticked table and
  // "Finished Exporting Data"; a writer's failure ends the run with the error box.
  void cmdRunExportClick();
  // The entries' table names: their texts without blanks.
  static std::string TableNameOf(const std::string& entry);

 private:
  void ExportTables(const std::string& folder, const std::string& delimiter,
                    const std::string& extension);

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
