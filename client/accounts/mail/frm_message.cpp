/*
 * Uses one editor both to write a new mail and to show an existing one, with message_ telling the
 * two apart: it stays empty until InitForMessage receives a message. The CC addresses picked
 * inside the system live in the data module's EMailCCList, which the picker, the CC field, the
 * recipients and the log all share. Attachment entries carry a number in UserRole: an index into
 * the shown message's attachments, or -1 for a path on disk. The overrides at the end supply the
 * body, paths and recipients for sending, and log the mail afterwards.
 */
#include "client/accounts/mail/frm_message.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "client/accounts/mail/frm_attachment.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/office/rtf/rtf.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TFrmMessage::TFrmMessage(QWidget* owner)
    : TMailMessageForm(owner), dm_(*dmDbiSoloDorvik()), log_(dm_) {
  SetName("FrmMessage");
  SetCaption("New message");
  QWidget* area = ClientArea();
  BtnCC = NewControl<TButton>(area, "BtnCC", "CC.. From Outlook Contacts ");
  cmdCCFromDorvik = NewControl<TButton>(area, "cmdCCFromDorvik", "CC.. From Dorvik");
  txtDorvikCCEntries = NewControl<QLineEdit>(area, "txtDorvikCCEntries");
  txtDorvikCCEntries->setReadOnly(true);
  MemoMsgText = NewControl<QTextEdit>(area, "MemoMsgText");
  grpAttachments = NewControl<QGroupBox>(area, "grpAttachments", QStringLiteral("Attachments"));
  lbAttachments = NewControl<QListWidget>(grpAttachments, "lbAttachments");
  auto* attachments = new QVBoxLayout(grpAttachments);
  attachments->addWidget(lbAttachments);

  auto* subject = NewControl<QLabel>(area, "lblSubject", QStringLiteral("Subject"));
  auto* fields = new QGridLayout;
  fields->addWidget(BtnTo, 0, 0);
  fields->addWidget(EdtTo, 0, 1, 1, 3);
  fields->addWidget(BtnCC, 1, 0);
  fields->addWidget(EdtCC, 1, 1, 1, 3);
  fields->addWidget(cmdCCFromDorvik, 2, 0);
  fields->addWidget(txtDorvikCCEntries, 2, 1, 1, 3);
  fields->addWidget(subject, 3, 0);
  fields->addWidget(EdtSubject, 3, 1, 1, 3);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(fields);
  layout->addLayout(FormatRow());
  layout->addWidget(MemoMsgText, 1);
  layout->addWidget(grpAttachments);
  resize(620, 520);

  SetupMenusAndButtons();

  cmdCCFromDorvik->OnClick = [this] { cmdCCFromDorvikClick(); };
  // The entry is turned into its row because OpenAttachment works by position and checks the range
  // itself.
  connect(lbAttachments, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenAttachment(lbAttachments->row(item)); });
  OnShow = [this] { FormShow(); };
  // Run once by hand so the editor starts out matching the format button checked at creation. It
  // reads RdBtnRTF and MemoMsgText, so both must exist by now.
  FormatChanged();
}

// Only RTF counts as rich. HTML is edited as source text in the same fixed-width font as plain
// text, and pasted formatting is dropped for both.
void TFrmMessage::FormatChanged() {
  const bool rich = RdBtnRTF->isChecked();
  MemoMsgText->setAcceptRichText(rich);
  MemoMsgText->setFont(rich ? QFont(QStringLiteral("MS Sans Serif"), 8)
                            : QFont(QStringLiteral("Courier New"), 10));
}

// A null message leaves message_ empty, which the other methods read as a new mail being written.
void TFrmMessage::InitForMessage(const TMailItem* message) {
  actDelete->setEnabled(message != nullptr);
  if (message == nullptr) return;
  // A copy, so the caller's object need not outlive the window and OpenAttachment can use the
  // attachments later.
  message_ = *message;
  const office::TMailContent& content = message->Content;
  switch (content.Format) {
    case office::TMailFormat::kHtml:
      RdBtnHTML->setChecked(true);
      // Loaded as plain text so that the tags stay visible and editable.
      MemoMsgText->setPlainText(Q(content.Html));
      break;
    case office::TMailFormat::kRichText:
      RdBtnRTF->setChecked(true);
      ReadRichText(content.RichText, *MemoMsgText->document());
      break;
    case office::TMailFormat::kPlainText:
      RdBtnPlainText->setChecked(true);
      MemoMsgText->setPlainText(Q(content.PlainText));
      break;
  }
  ShowMessageFields(*message);
  std::string caption = content.Subject;
  // A received mail with the subject "Offer" is titled "Offer - " and the sender's address; a
  // newly created one is titled just "Offer".
  if (!message->NewlyCreated) caption += " - " + content.From.Address;
  SetCaption(caption);
  grpAttachments->setTitle(
      QStringLiteral("Attachments (%1)").arg(static_cast<int>(content.Attachments.size())));
  lbAttachments->clear();
  for (std::size_t i = 0; i < content.Attachments.size(); ++i) {
    const std::string& name = content.Attachments[i].FileName;
    auto* item = new QListWidgetItem(Q(name.empty() ? "Unknown" : name), lbAttachments);
    // The index identifies the attachment, since names can repeat or be replaced by "Unknown".
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
}

void TFrmMessage::FormShow() {
  // The list is shared through the data module, so without this the CC choices of an earlier
  // message would carry over into this one.
  dm_.EMailCCList.clear();
  if (!message_) SetCaption(Caption() + " To - " + RecipientAddress);
}

void TFrmMessage::cmdCCFromDorvikClick() {
  {
    // The inner block destroys the picker before the field is rebuilt. The result of ShowModal is
    // not looked at; whatever EMailCCList holds afterwards is shown.
    std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmEMailCCSelection", this));
    picker->ShowModal();
  }
  RebuildDorvikCC();
}

// Builds the text afresh each time, so repeated picks do not pile up. With A, B and C in the list
// and B as the main recipient, the field reads "A;C;".
void TFrmMessage::RebuildDorvikCC() {
  std::string text;
  for (const std::string& address : dm_.EMailCCList) {
    if (address != RecipientAddress) text += address + ";";
  }
  txtDorvikCCEntries->setText(Q(text));
}

void TFrmMessage::AddAttachment(const std::string& path) {
  auto* item = new QListWidgetItem(Q(path), lbAttachments);
  // -1 marks a file to be sent; AttachmentPaths reads the full path back from the entry's text.
  item->setData(Qt::UserRole, -1);
}

void TFrmMessage::OpenAttachment(int row) {
  if (!message_ || row < 0 || row >= lbAttachments->count()) return;
  const int number = lbAttachments->item(row)->data(Qt::UserRole).toInt();
  // Turns down entries added from disk, whose number is -1, as they have no content in message_.
  if (number < 0 || number >= static_cast<int>(message_->Content.Attachments.size())) return;
  TFrmAttachment window(this);
  window.InitForAttachment(message_->Content.Attachments[static_cast<std::size_t>(number)]);
  window.ShowModal();
}

std::string TFrmMessage::BodyText() const {
  if (RdBtnRTF->isChecked()) return WriteRtf(*MemoMsgText->document());
  return MemoMsgText->toPlainText().toStdString();
}

// Entries that belong to the shown message are left out: with the numbers 0, 1 and -1, only the
// last one's path is returned.
std::vector<std::string> TFrmMessage::AttachmentPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < lbAttachments->count(); ++i) {
    if (lbAttachments->item(i)->data(Qt::UserRole).toInt() < 0) {
      paths.push_back(lbAttachments->item(i)->text().toStdString());
    }
  }
  return paths;
}

void TFrmMessage::AddSystemRecipients(std::vector<std::string>& to, std::vector<std::string>& cc) {
  // A received message gets no system recipients; a new mail and a newly created message do. They
  // are appended to whatever the lists already hold.
  if (message_ && !message_->NewlyCreated) return;
  if (!RecipientAddress.empty()) to.push_back(RecipientAddress);
  for (const std::string& address : dm_.EMailCCList) cc.push_back(address);
}

void TFrmMessage::MessageSent(const office::TOutgoingMail& mail) {
  // Logged once, for a message the server took: saving alone logs nothing.
  for (const std::string& address : dm_.EMailCCList) log_.MarkAddressUsed(address);
  // The log gets the editor's plain text, not BodyText, so an RTF mail is logged without its
  // markup.
  log_.LogSentEMails(mail.Subject, MemoMsgText->toPlainText().toStdString(), AttachmentPaths(),
                     RecipientAddress);
}

}  // namespace dorvik
