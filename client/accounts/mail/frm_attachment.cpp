/*
 * Shows the properties of one mail attachment and lets the user open it or save it to disk.
 * InitForAttachment has to come before the window is shown: it keeps a copy of the attachment,
 * fills the text and enables the buttons. The two click handlers then work from that copy alone.
 * MethodOf sorts the attachment into file, link or embedded message, and both the text and the
 * handlers follow its number.
 */
#include "client/accounts/mail/frm_attachment.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "client/accounts/mail/frm_message.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/desktop_opener.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// A zero date counts as not set and gives an empty text, so the property line shows its label
// alone instead of the date that zero stands for.
std::string DateTimeText(TDateTime value) {
  return value == 0 ? std::string() : DateTimeToStr(value);
}

}  // namespace

TFrmAttachment::TFrmAttachment(QWidget* owner) : TForm(owner) {
  SetName("FrmAttachment");
  SetCaption("Attachment window");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  memoAttachmentProps = NewControl<QPlainTextEdit>(area, "memoAttachmentProps");
  memoAttachmentProps->setReadOnly(true);
  memoAttachmentProps->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  btnOpen = NewControl<TButton>(area, "btnOpen", "Open");
  btnSaveAs = NewControl<TButton>(area, "btnSaveAs", "Save As..");
  btnClose = NewControl<TButton>(area, "btnClose", "Close");
  btnClose->SetCancel(true);
  btnClose->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOpen);
  buttons->addWidget(btnSaveAs);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(memoAttachmentProps, 1);
  layout->addLayout(buttons);
  resize(480, 280);
  btnOpen->OnClick = [this] { btnOpenClick(); };
  btnSaveAs->OnClick = [this] { btnSaveAsClick(); };
}

// Links and embedded messages have their own numbers; a binary attachment, and a kind the switch
// does not list, falls through to 1. A new kind would therefore be shown and opened as a file
// until it gets its own case.
int TFrmAttachment::MethodOf(const office::TMailAttachment& attachment) {
  switch (attachment.Kind) {
    case office::TAttachmentKind::kLink:
      return 4;
    case office::TAttachmentKind::kMessage:
      return 5;
    case office::TAttachmentKind::kBinary:
      break;
  }
  return 1;
}

// The names and paths in the text are the message's own words and are only displayed here. The
// message carries a single name and a single path, so the short and long lines repeat the same
// value.
void TFrmAttachment::InitForAttachment(const office::TMailAttachment& attachment) {
  attachment_ = attachment;
  const int method = MethodOf(attachment);
  // The extension keeps its dot and is the last one only: "report.tar.gz" gives ".gz", and a name
  // without a dot gives an empty text.
  const std::string extension = std::filesystem::path(attachment.FileName).extension().string();
  std::string lines = "Displayname      : " + attachment.FileName + "\n";
  if (method == 1) lines += "Type             : Binary attachment inside message\n";
  if (method == 4) lines += "Type             : Link to file (ByRefOnly)\n";
  if (method == 5) lines += "Type             : Embedded message\n";
  lines += "Filename         : " + attachment.FileName + "\n";
  lines += "Long filename    : " + attachment.FileName + "\n";
  lines += "Extension        : " + extension + "\n";
  lines += "Pathname         : " + attachment.LinkPath + "\n";
  lines += "Long pathname    : " + attachment.LinkPath + "\n";
  lines += "Created on       : " + DateTimeText(attachment.Created) + "\n";
  lines += "Last modified on : " + DateTimeText(attachment.Modified);
  memoAttachmentProps->setPlainText(QString::fromStdString(lines));
  // A link is shown, never followed: its path comes from whoever sent the message.
  btnOpen->setEnabled(method == 1 || method == 5);
  // Save As follows the same rule as Open, as a link has no content of its own in the message to
  // write.
  btnSaveAs->setEnabled(method == 1 || method == 5);
}

// An embedded message is parsed from the attachment's bytes and shown in a nested message window.
// A file is first written out as a copy, and the desktop opens that copy. A link does nothing.
void TFrmAttachment::btnOpenClick() {
  const int method = MethodOf(attachment_);
  if (method == 5) {
    // The item is declared before the window that gets its address, so it is destroyed after it
    // and stays valid for as long as the modal window runs.
    TMailItem item;
    item.Content = office::ParseMessage(attachment_.Data);
    TFrmMessage window(this);
    window.InitForMessage(&item);
    window.ShowModal();
    return;
  }
  if (method != 1) return;
  std::string copy;
  try {
    // A refused document ends here with its reason shown, before anything is handed to the
    // desktop. Other exceptions pass on to the caller.
    copy = WriteDocumentForOpening(attachment_.FileName, attachment_.Data);
  } catch (const EDocumentRefused& refused) {
    MessageBox(refused.Message(), kDorvik, TMsgIcon::Warning);
    return;
  }
  if (!TdmDbiSoloDorvik::OpenDocument(copy)) {
    MessageBox("The file you have selected could not be opened by the operating system", kDorvik,
               TMsgIcon::Information);
  }
}

void TFrmAttachment::btnSaveAsClick() {
  TSaveDialog dialog;
  dialog.Title = "Save the attachment...";
  dialog.Filter = "All files|*.*";
  // The name comes from the message, so it is cleaned before it is offered as the default; the
  // user can still change it in the dialog.
  dialog.FileName = SafeDocumentFileName(attachment_.FileName);
  if (!dialog.Execute()) return;
  std::ofstream out(dialog.FileName, std::ios::binary | std::ios::trunc);
  out << attachment_.Data;
  // Closing flushes the last buffered bytes, so a full disk may show up only now. The stream is
  // tested after the close for that reason, and one test covers a failed open, write or flush.
  out.close();
  if (!out) throw Exception("Cannot write " + dialog.FileName);
  ShowMessage("Attachment saved!");
}

}  // namespace dorvik
