// The correspondence windows in the window registry: the mail merge launcher TfrmMailMerge with
// TfrmMailMergeOptions, the contact selection TfrmContactSelection, the campaign name dialog
// TfrmCampaignName, TfrmInvalidContactEMails, and the word processor TfrmWordProcessor (also
// for the quotation documents and the visit reports).
#pragma once

namespace dorvik {

void RegisterMailMergeWindows();

}  // namespace dorvik
