// The report windows in the window registry: the account report TfrmRepCurAccount and
// TfrmRepCurAccountContacts, and the report explorers TfrmReports (server data) and
// TfrmReportsOffline (local data). Also makes
// TdlgTemplateErrorDialog the sink of report template errors.
#pragma once

namespace dorvik {

void RegisterReportWindows();

}  // namespace dorvik
