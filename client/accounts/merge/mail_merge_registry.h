// The mail merge windows in the window registry: the mail merge launcher TfrmMailMerge with
// TfrmMailMergeOptions, the contact selection TfrmContactSelection, the campaign name dialog
// TfrmCampaignName, TfrmInvalidContactEMails, the merge letters TfrmMailMergeLetter with their
// page setup TdlgReportUnits, and the filtered search TfrmAdvancedFilteredSearch.
#pragma once

namespace dorvik {

void RegisterMailMergeWindows();

}  // namespace dorvik
