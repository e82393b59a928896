// The e-mail windows in the window registry: TfrmEMailClientSelection, TfrmComposeEMail,
// TfrmEMailCCSelection, TFrmMessage, TFrmMessage2, TFrmAttachment, TfrmEMailMessage, and the
// history detail views TfrmEMailHistoryDetails, TfrmCampaignDetails and TfrmActivityDetails.
#pragma once

namespace dorvik {

void RegisterEMailWindows();

}  // namespace dorvik
