/*
 * Ties each e-mail window's class name to a function that builds it, so that other code can create
 * the window from a string without including its header. The compose window gets its CC picker
 * this way, through CreateFormOfClass.
 */
#include "client/accounts/mail/email_registry.h"

#include "client/accounts/mail/frm_attachment.h"
#include "client/accounts/mail/frm_compose_email.h"
#include "client/accounts/mail/frm_email_cc_selection.h"
#include "client/accounts/mail/frm_email_client_selection.h"
#include "client/accounts/mail/frm_email_message.h"
#include "client/accounts/mail/frm_history_details.h"
#include "client/accounts/mail/frm_message.h"
#include "client/accounts/mail/frm_message2.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Has to run before the first window is asked for by name. The names are plain strings, so the
// compiler does not notice when one here differs from the one a caller passes. Registering builds
// no window; a lambda does so when it is called, with the owner it is given.
void RegisterEMailWindows() {
  RegisterFormClass("TfrmEMailMessage", [](QWidget* owner) { return new TfrmEMailMessage(owner); });
  RegisterFormClass("TfrmEMailClientSelection",
                    [](QWidget* owner) { return new TfrmEMailClientSelection(owner); });
  RegisterFormClass("TfrmComposeEMail", [](QWidget* owner) { return new TfrmComposeEMail(owner); });
  RegisterFormClass("TfrmEMailCCSelection",
                    [](QWidget* owner) { return new TfrmEMailCCSelection(owner); });
  // These three class names begin with "TFrm", the others with "Tfrm".
  RegisterFormClass("TFrmMessage", [](QWidget* owner) { return new TFrmMessage(owner); });
  RegisterFormClass("TFrmMessage2", [](QWidget* owner) { return new TFrmMessage2(owner); });
  RegisterFormClass("TFrmAttachment", [](QWidget* owner) { return new TFrmAttachment(owner); });
  RegisterFormClass("TfrmEMailHistoryDetails",
                    [](QWidget* owner) { return new TfrmEMailHistoryDetails(owner); });
  RegisterFormClass("TfrmCampaignDetails",
                    [](QWidget* owner) { return new TfrmCampaignDetails(owner); });
  RegisterFormClass("TfrmActivityDetails",
                    [](QWidget* owner) { return new TfrmActivityDetails(owner); });
}

}  // namespace dorvik
