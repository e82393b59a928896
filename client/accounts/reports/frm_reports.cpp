/*
 * Runs the report explorer from inside a window's constructor, in one class on server data and in
 * the other on local tables. FormCreate sets the formats and the data view runner, opens the
 * folder and item tables, runs the explorer modally and ends with Close, which leads to DoClose
 * and shuts the tables. The server window borrows the data module's cdsItems and switches it
 * between the full list and a single report's row, in the order Close, change, Open.
 */
#include "client/accounts/reports/frm_reports.h"

#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "engine/include/marl/query.h"
#include "platform/office/reports/data_view.h"
#include "platform/office/reports/report_designer.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

constexpr char kItemList[] = "Select * from Items";

// The designer's dictionary from the local tables; none when they cannot be read.
TReportDictionary OpenDictionary(marl::TMarlTable& tables, marl::TMarlTable& fields) {
  try {
    for (auto [table, name] :
         {std::pair{&tables, "DDReportTables"}, std::pair{&fields, "DDReportFieldNames"}}) {
      table->SetDatabaseName("TempTables");
      table->SetTableName(name);
      table->Open();
    }
    return ReadReportDictionary(tables, fields);
  } catch (const std::exception&) {
    // The failure stops here because the explorer can work without a dictionary. Passed on, it
    // would leave the server window's constructor, and the local window would close without having
    // shown its explorer.
    return {};
  }
}

// The local designer offers what the server's does, the charts left out.
TReportDesignerOptions DesignerOptions(const char* caption, bool server,
                                       TReportDictionary dictionary) {
  TReportDesignerOptions options;
  options.caption = caption;
  options.allow_sql_editing = server;
  options.offer_charts = server;
  options.dictionary = std::move(dictionary);
  options.settings_file = GetRBuilderIniPath();
  return options;
}

}  // namespace

// ---- Server data -----------------------------------------------------------------------------

TfrmReports::TfrmReports(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmReports");
  SetCaption("Reports");
  FormCreate();
}

TfrmReports::~TfrmReports() = default;

void TfrmReports::FormCreate() {
  ppReport1.SetFormatSettings(DefaultFormatSettings());
  // Data views run on the server, as read-only client datasets on the items' socket.
  ppReport1.SetDataViewRunner([this](const std::string& sql) -> std::unique_ptr<TDataSet> {
    // A data view gets a dataset of its own, so running one leaves the rows of cdsItems alone. The
    // report receives ownership, and an error in Open passes to it.
    auto rows = std::make_unique<TRelayClientDataSet>();
    rows->SetSocket(dm_.cdsItems.Socket());
    rows->EditMode = emReadOnly;
    rows->SetSQL(sql);
    rows->Open();
    return rows;
  });
  TRelayClientDataSet& items = dm_.cdsItems;
  items.Close();
  items.FetchMemos = false;
  items.SetSQL(kItemList);

  TReportExplorerOptions options;
  options.designer = DesignerOptions("ReportBuilder", true,
                                     OpenDictionary(tblDDReportTables, tblDDReportFieldNames));
  options.locate_template = [this](const std::string& name, int folder_id) {
    return LoadServerTemplate(name, folder_id);
  };
  options.restore_list = [this] { RestoreItemList(); };
  // Takes the message of an exception as well as that of an Execute that returns false, so both
  // end in the one message box and then in Close. If Execute fails with an empty text, nothing is
  // shown.
  std::string failure;
  try {
    dm_.cdsFolders.Open();
    items.Open();
    TReportExplorer explorer(ppReport1, dm_.cdsFolders, items, std::move(options), this);
    if (!explorer.Execute()) failure = explorer.ErrorText();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) MessageBox(failure, kDorvik, TMsgIcon::Error);
  // Still inside the constructor, so the virtual DoClose that runs is the one of this class; an
  // override in a derived class would not be reached.
  Close();
}

bool TfrmReports::LoadServerTemplate(const std::string& name, int folder_id) {
  TRelayClientDataSet& items = dm_.cdsItems;
  items.Close();
  items.FetchMemos = true;
  // For name Sales and folder 3 this asks for Name = 'Sales' AND FolderID = 3. No row or several
  // rows give false, and cdsItems stays on this query until RestoreItemList runs.
  items.SetSQL(std::string("Select * from Items where Name = ") + QuotedStr(name) +
               " AND FolderID = " + std::to_string(folder_id));
  items.Open();
  return items.RecordCount() == 1;
}

void TfrmReports::RestoreItemList() {
  TRelayClientDataSet& items = dm_.cdsItems;
  items.Close();
  items.FetchMemos = false;
  items.SetSQL(kItemList);
  items.Open();
}

void TfrmReports::DoClose(TCloseAction& action) {
  dm_.cdsFolders.Close();
  dm_.cdsItems.Close();
  TForm::DoClose(action);
}

// ---- Local data ------------------------------------------------------------------------------

TfrmReportsOffline::TfrmReportsOffline(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmReportsOffline");
  SetCaption("Offline Reporting");
  FormCreate();
}

TfrmReportsOffline::~TfrmReportsOffline() = default;

void TfrmReportsOffline::FormCreate() {
  ppReport1.SetFormatSettings(DefaultFormatSettings());
  ppReport1.SetDataViewRunner([](const std::string& sql) -> std::unique_ptr<TDataSet> {
    auto rows = std::make_unique<marl::TMarlQuery>();
    rows->SetDatabaseName("TempTables");
    rows->SetSQL(sql);
    rows->Open();
    return rows;
  });
  try {
    // Opened only when nobody has connected it yet, and not closed again by this window: DoClose
    // shuts the tables, not the database.
    if (!dm_.TempTables.Connected()) dm_.TempTables.Open();
    for (auto [table, name] : {std::pair{&tblFolders, "Folders"}, std::pair{&tblItems, "Items"}}) {
      table->SetDatabaseName("TempTables");
      table->SetTableName(name);
      table->Open();
    }
    TReportExplorerOptions options;
    options.designer = DesignerOptions("Offline Reporting", false,
                                       OpenDictionary(tblDDReportTables, tblDDReportFieldNames));
    TReportExplorer explorer(ppReport1, tblFolders, tblItems, std::move(options), this);
    if (!explorer.Execute()) MessageBox(explorer.ErrorText(), kDorvik, TMsgIcon::Error);
  } catch (const std::exception&) {
    // The local window goes quietly: the explorer has shown what the user needs to know.
  }
  Close();
}

void TfrmReportsOffline::DoClose(TCloseAction& action) {
  for (marl::TMarlTable* table :
       {&tblFolders, &tblItems, &tblDDReportTables, &tblDDReportFieldNames}) {
    // One try per table, so a table that fails to close does not keep the others open or stop the
    // base DoClose. FormCreate may have failed early, so some tables may never have been opened.
    try {
      table->Close();
    } catch (const std::exception&) {
    }
  }
  TForm::DoClose(action);
}

}  // namespace dorvik
