// The report windows in the window registry: the account report TfrmRepCurAccount and
// TfrmRepCurAccountContacts, the merge letters TfrmMailMergeLetter with their page setup
// TdlgReportUnits, and the filtered search TfrmAdvancedFilteredSearch; the report explorers
// TfrmReports (server data) and TfrmReportsOffline (local data). Also makes
// TdlgTemplateErrorDialog the sink of report template errors.
#pragma once

namespace dorvik {

void RegisterReportWindows();

}  // namespace dorvik
