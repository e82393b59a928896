/*
 * Collects the subject, text, attachments and CC addresses of one e-mail and leaves the sending to
 * its caller. The caller sets RecipientAddress and OnSend before showing the window. Send copies
 * the typed subject and text into the public fields, then calls OnSend, which can read them. CC
 * addresses do not pass through this window's fields: the picker puts them in the data module's
 * EMailCCList, and the window shows them from there.
 */
#include "client/accounts/mail/frm_compose_email.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmComposeEMail::TfrmComposeEMail(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmComposeEMail");
  SetCaption("EMail Message");
  QWidget* area = ClientArea();
  txtSubject = NewControl<QLineEdit>(area, "txtSubject");
  memMessage = NewControl<QPlainTextEdit>(area, "memMessage");
  lstAttachments = NewControl<QListWidget>(area, "lstAttachments");
  cmdDorvikCC = NewControl<TButton>(area, "cmdDorvikCC", "CC..");
  txtDorvikCCEntries = NewControl<QLineEdit>(area, "txtDorvikCCEntries");
  txtDorvikCCEntries->setReadOnly(true);
  cmdSend = NewControl<TButton>(area, "cmdSend", "Send");
  auto* fields = new QGridLayout;
  fields->addWidget(NewControl<QLabel>(area, "lblSubject", QStringLiteral("Subject")), 0, 0);
  fields->addWidget(txtSubject, 0, 1);
  fields->addWidget(cmdDorvikCC, 1, 0);
  fields->addWidget(txtDorvikCCEntries, 1, 1);
  auto* tools = new QHBoxLayout;
  tools->addWidget(cmdSend);
  tools->addStretch(1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(tools);
  layout->addLayout(fields);
  layout->addWidget(memMessage, 1);
  layout->addWidget(NewControl<QLabel>(area, "lblAttachments", QStringLiteral("Attachments")));
  layout->addWidget(lstAttachments);
  resize(560, 460);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  Send1 = file->addAction(QStringLiteral("Send"));
  Send1->setObjectName(QStringLiteral("Send1"));
  AddAttachment1 = file->addAction(QStringLiteral("Add Attachment"));
  AddAttachment1->setObjectName(QStringLiteral("AddAttachment1"));
  file->addSeparator();
  Exit1 = file->addAction(QStringLiteral("Exit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));
  // The menu's Send takes the subject and text but drops the result: it neither calls OnSend nor
  // closes the window.
  connect(Send1, &QAction::triggered, this, [this] { SendClick(); });
  connect(Exit1, &QAction::triggered, this, [this] { Close(); });
  connect(AddAttachment1, &QAction::triggered, this, [this] {
    TOpenDialog dialog;
    dialog.Title = "Select a file to attach...";
    dialog.Filter = "All files (*.*)|*.*";
    if (dialog.Execute()) AddAttachment(dialog.FileName);
  });
  cmdSend->OnClick = [this] {
    // The order matters: OnSend runs only after SendClick has accepted the subject and filled the
    // fields. With no OnSend set, the window closes with OK and the caller can send afterwards.
    if (SendClick() && (!OnSend || OnSend())) SetModalResult(mrOk);
  };
  cmdDorvikCC->OnClick = [this] { cmdDorvikCCClick(); };
  OnShow = [this] { FormShow(); };
}

// The caption is set on showing and not in the constructor, because RecipientAddress is still
// empty while the window is being built.
void TfrmComposeEMail::FormShow() { SetCaption("EMail Message - " + RecipientAddress); }

// Without a subject it returns before touching EMailSubject and EMailText, so these keep the
// values of the last accepted Send. An empty message text is accepted.
bool TfrmComposeEMail::SendClick() {
  if (txtSubject->text().isEmpty()) {
    MessageBox("You must put in a Subject for the EMail(s)", kDorvik, TMsgIcon::Information);
    return false;
  }
  EMailSubject = txtSubject->text().toStdString();
  EMailText = memMessage->toPlainText().toStdString();
  return true;
}

// The list shows the bare name while AttachmentPaths keeps the full path, so "/tmp/offer.pdf"
// appears as "offer.pdf". Both grow together, which keeps list row n and path n the same file;
// code that removes one has to remove the other. Adding a file twice lists it twice.
void TfrmComposeEMail::AddAttachment(const std::string& path) {
  lstAttachments->addItem(QString::fromStdString(std::filesystem::path(path).filename().string()));
  AttachmentPaths.push_back(path);
}

// The picker's modal result is not needed: Cancel leaves EMailCCList alone, so rebuilding the text
// from it is right either way.
void TfrmComposeEMail::cmdDorvikCCClick() {
  {
    std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmEMailCCSelection", this));
    picker->ShowModal();
  }
  std::string text;
  for (const std::string& address : dm_.EMailCCList) {
    // The main recipient is left out of the shown text only and stays in EMailCCList. With the
    // list A, B, C and recipient A, the field reads "B;C;". The comparison is exact, so a
    // different letter case counts as another address.
    if (address != RecipientAddress) text += address + ";";
  }
  txtDorvikCCEntries->setText(QString::fromStdString(text));
}

}  // namespace dorvik
