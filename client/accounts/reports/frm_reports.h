// The report windows the main window's Reports command makes and frees at once: each does all
// its work while it is made, running the report explorer modally over the tables Folders and
// Items, and is never shown itself.
// - TfrmReports ("Reports"): the server's tables through the data module's cdsFolders and
//   cdsItems. The item list travels without templates; a report's template is fetched alone,
//   by name and the explorer's current folder (LoadServerTemplate), and the full list comes
//   back after every preview and designer run (RestoreItemList). Data views run on the server;
//   typed SQL is allowed in the designer.
// - TfrmReportsOffline ("Offline Reporting"): the same tables of the local database TempTables;
//   data views run there, built from the data dictionary only. Closing closes only the tables
//   it opened (the other users of TempTables keep theirs).
// Both give the designer RBuilder.ini and the data dictionary (DDReportTables,
// DDReportFieldNames; missing tables are ignored).
#pragma once

#include <string>

#include "engine/include/marl/table.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_explorer.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmReports : public TForm {
  Q_OBJECT

 public:
  explicit TfrmReports(QWidget* owner = nullptr);
  ~TfrmReports() override;

  TReport ppReport1{"ppReport1"};
  marl::TMarlTable tblDDReportTables, tblDDReportFieldNames;

  // Makes the one row of report `name` in folder `folder_id` cdsItems' rows, template
  // included: true when exactly one row was found.
  bool LoadServerTemplate(const std::string& name, int folder_id);
  void RestoreItemList();

 protected:
  void FormCreate();
  void DoClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmReportsOffline : public TForm {
  Q_OBJECT

 public:
  explicit TfrmReportsOffline(QWidget* owner = nullptr);
  ~TfrmReportsOffline() override;

  TReport ppReport1{"ppReport1"};
  marl::TMarlTable tblFolders, tblItems, tblDDReportTables, tblDDReportFieldNames;

 protected:
  void FormCreate();
  void DoClose(TCloseAction& action) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
