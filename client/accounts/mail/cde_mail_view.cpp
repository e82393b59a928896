/*
 * Gives the mail windows their common ground: reading a message file, an HTML view that loads
 * nothing from outside the message, an address dialog and the base form for writing, sending,
 * saving and deleting messages. In the base form the typed recipients pass through
 * TakeRecipients(), which checks them and stores them in to_ and cc_. OutgoingMessage() starts
 * with that step and builds the mail from the lists, the fields and the settings; sending and both
 * ways of saving use its result. The address dialog works on copies of the lists, which return
 * through the text fields and are checked again.
 */
#include "client/accounts/mail/cde_mail_view.h"

#include <unistd.h>

#include <QByteArray>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/base/cde_captions.h"
#include "client/core/data/mail_imports.h"
#include "platform/office/mail_account.h"
#include "platform/office/mail_inbox.h"
#include "platform/office/smtp_client.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace fs = std::filesystem;

namespace {

// Q and S convert between std::string and QString as UTF-8, in either direction.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

std::string AddressOf(const office::TMailAddress& address) { return address.Address; }

std::vector<std::string> AddressesOf(const std::vector<office::TMailAddress>& list) {
  std::vector<std::string> out;
  for (const office::TMailAddress& a : list) out.push_back(AddressOf(a));
  return out;
}

}  // namespace

TMailItem ReadMailFile(const std::string& path) {
  // Binary mode hands the parser the bytes as stored, without newline translation. A file that
  // cannot be opened throws instead of giving an empty message.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  TMailItem item;
  item.Content = office::ParseMessage(bytes.str());
  item.FilePath = path;
  return item;
}

// ---- The HTML view ----------------------------------------------------------------------------

TMailHtmlView::TMailHtmlView(QWidget* parent) : QTextBrowser(parent) {
  // A click on a link opens nothing: the user copies a link deliberately or not at all.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

void TMailHtmlView::ShowHtml(const std::string& html,
                             const std::vector<office::TMailAttachment>& parts) {
  // The parts must be in place before setHtml(), because the document asks loadResource() for its
  // images and that looks them up in parts_. The request list starts anew with each message.
  parts_ = parts;
  requested_.clear();
  document()->clear();
  setHtml(Q(html));
}

QVariant TMailHtmlView::loadResource(int type, const QUrl& name) {
  // Each request is recorded before it is decided, so requested_ also holds the ones that are
  // refused.
  requested_.push_back(S(name.toString()));
  if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0) {
    const std::string id = S(name.path());
    for (const office::TMailAttachment& part : parts_) {
      // An image "cid:logo" asks for the path "logo" and gets the part whose ContentId is "logo",
      // in any letter case. Parts without an id are passed over, or an empty "cid:" would match
      // them. An unmatched id ends at the empty value below.
      if (!part.ContentId.empty() && SameText(part.ContentId, id)) {
        // This constructor copies the bytes, so the returned image does not depend on parts_
        // staying unchanged.
        return QByteArray(part.Data.data(), static_cast<qsizetype>(part.Data.size()));
      }
    }
  }
  (void)type;
  // A data: URL is part of the message; the document decodes it.
  if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return QVariant();
  // Nothing from outside the message: no web address, no local file. An empty value, not a null
  // one, for a null one sends the document to read local files itself.
  return QByteArray("");
}

// ---- The address book dialog ------------------------------------------------------------------

TfrmMailAddressDialog::TfrmMailAddressDialog(const std::string& caption, QWidget* owner)
    : TForm(owner) {
  SetName("frmMailAddressDialog");
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lstContacts = NewControl<QListWidget>(area, "lstContacts");
  // Lets the user mark several contacts and add them with one click.
  lstContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cmdTo = NewControl<TButton>(area, "cmdTo", "To ->");
  cmdCC = NewControl<TButton>(area, "cmdCC", "CC ->");
  txtTo = NewControl<QLineEdit>(area, "txtTo");
  txtCC = NewControl<QLineEdit>(area, "txtCC");
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* to_row = new QHBoxLayout;
  to_row->addWidget(cmdTo);
  to_row->addWidget(txtTo, 1);
  auto* cc_row = new QHBoxLayout;
  cc_row->addWidget(cmdCC);
  cc_row->addWidget(txtCC, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lstContacts, 1);
  layout->addLayout(to_row);
  layout->addLayout(cc_row);
  layout->addLayout(buttons);
  resize(460, 360);
  cmdTo->OnClick = [this] { AddSelected(txtTo); };
  cmdCC->OnClick = [this] { AddSelected(txtCC); };
  try {
    for (const office::TMailContact& c :
         office::ReadContacts(TDorvikMailImports::ReadMailContactsFolder())) {
      // A contact without a first e-mail address cannot be written to and is not listed.
      if (c.Email1Address.empty()) continue;
      // Trim removes the blank left over when one of the two names is missing; with both missing
      // the entry shows the bare address.
      const std::string name = Trim(c.FirstName + " " + c.LastName);
      auto* item = new QListWidgetItem(
          Q(name.empty() ? c.Email1Address : name + " <" + c.Email1Address + ">"), lstContacts);
      // The bare address is stored beside the visible text, so AddSelected() need not take the
      // label apart.
      item->setData(Qt::UserRole, Q(c.Email1Address));
    }
  } catch (const std::exception&) {
    // No address book: the lists are typed by hand.
  }
}

void TfrmMailAddressDialog::SetLists(const std::vector<std::string>& to,
                                     const std::vector<std::string>& cc) {
  txtTo->setText(Q(JoinAddresses(to)));
  txtCC->setText(Q(JoinAddresses(cc)));
}

std::vector<std::string> TfrmMailAddressDialog::ToList() const {
  return SplitAddresses(S(txtTo->text()));
}
std::vector<std::string> TfrmMailAddressDialog::CCList() const {
  return SplitAddresses(S(txtCC->text()));
}

// Starts from what the line holds now, so typed addresses stay and the selected ones follow them.
// The line is rewritten in the joined form, and an address that is already there is added again.
void TfrmMailAddressDialog::AddSelected(QLineEdit* target) {
  std::vector<std::string> list = SplitAddresses(S(target->text()));
  for (QListWidgetItem* item : lstContacts->selectedItems()) {
    list.push_back(S(item->data(Qt::UserRole).toString()));
  }
  target->setText(Q(JoinAddresses(list)));
}

// Splits at semicolons and commas and keeps the bare addresses in their order. "Ann <x>; y" gives
// "x" and "y".
std::vector<std::string> SplitAddresses(const std::string& text) {
  std::vector<std::string> out;
  std::string part;
  auto flush = [&] {
    std::string address = Trim(part);
    // The last "<" and the last ">" count, and only in that order; otherwise the whole trimmed
    // piece is taken as the address.
    const std::size_t open = address.rfind('<');
    const std::size_t close = address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      address = Trim(address.substr(open + 1, close - open - 1));
    }
    // Empty pieces vanish, so "x;;y;" gives two addresses and an empty text gives none.
    if (!address.empty()) out.push_back(address);
    part.clear();
  };
  for (char c : text) {
    if (c == ';' || c == ',') {
      flush();
    } else {
      part += c;
    }
  }
  // The last address has no separator after it, so it is taken here.
  flush();
  return out;
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string text;
  // The separator goes in front of each address except the first: "x" and "y" become "x; y", which
  // SplitAddresses() reads back as the same two.
  for (const std::string& a : addresses) text += (text.empty() ? "" : "; ") + a;
  return text;
}

// ---- The message windows' base ----------------------------------------------------------------

TMailMessageForm::TMailMessageForm(QWidget* owner) : TForm(owner) {
  QWidget* area = ClientArea();
  EdtTo = NewControl<QLineEdit>(area, "EdtTo");
  EdtCC = NewControl<QLineEdit>(area, "EdtCC");
  EdtSubject = NewControl<QLineEdit>(area, "EdtSubject");
  BtnTo = NewControl<TButton>(area, "BtnTo", "To..");
  ChBxReadReceiptRequested =
      NewControl<QCheckBox>(area, "ChBxReadReceiptRequested", QStringLiteral("Request Receipt"));
  RdBtnPlainText = NewControl<QRadioButton>(area, "RdBtnPlainText", QStringLiteral("Plain Text"));
  RdBtnRTF = NewControl<QRadioButton>(area, "RdBtnRTF", QStringLiteral("RTF"));
  RdBtnHTML = NewControl<QRadioButton>(area, "RdBtnHTML", QStringLiteral("HTML"));
  RdBtnPlainText->setChecked(true);
  // textEdited reports typing only, not setText(). Filling the fields from a message or the
  // address dialog therefore does not mark them as changed.
  connect(EdtTo, &QLineEdit::textEdited, this, [this] {
    ToChanged = true;
    actValidateAdresses->setEnabled(true);
  });
  connect(EdtCC, &QLineEdit::textEdited, this, [this] {
    CCChanged = true;
    actValidateAdresses->setEnabled(true);
  });
  // Creates the actions that the two handlers above use, so it must run before the user can type.
  SetupActions();
}

void TMailMessageForm::SetupActions() {
  // `target` is a reference to the member pointer, so each call fills one of the form's action
  // fields. The form is the parent and frees the action.
  auto action = [this](QAction*& target, const char* name, const char* caption,
                       std::function<void()> run) {
    target = new QAction(QString::fromUtf8(caption), this);
    target->setObjectName(QString::fromUtf8(name));
    connect(target, &QAction::triggered, this, [run = std::move(run)] { run(); });
  };
  action(actSend, "actSend", "Send", [this] {
    // The window closes with mrOk only when the message went out; after a failure it stays open
    // with its text.
    if (SendMessage()) SetModalResult(mrOk);
  });
  action(actSaveMessage, "actSaveMessage", "Save Message", [this] { SaveMessage(); });
  action(actSaveAs, "actSaveAs", "Save As...", [this] { SaveMessageAs(); });
  action(actAddAttachment, "actAddAttachment", "Add Attachment", [this] {
    TOpenDialog dialog;
    dialog.Title = "Select a file to attach...";
    dialog.Filter = "All files (*.*)|*.*";
    if (dialog.Execute()) AddAttachment(dialog.FileName);
  });
  action(actOpenAddressbook, "actOpenAddressbook", "Open Addressbook",
         [this] { ChooseRecipients(true, true); });
  action(actValidateAdresses, "actValidateAdresses", "Validate Adresses",
         [this] { ValidateAddresses(); });
  action(actDelete, "actDelete", "Delete", [this] { DeleteMessage(); });
  action(actExit, "actExit", "Exit", [this] { Close(); });
  // Validating becomes possible once a recipient field is edited, deleting once
  // ShowMessageFields() has shown a message.
  actValidateAdresses->setEnabled(false);
  actDelete->setEnabled(false);
}

QHBoxLayout* TMailMessageForm::FormatRow() {
  // The row is created without a parent; the caller has to add it to a layout, which then owns it.
  auto* row = new QHBoxLayout;
  row->addWidget(RdBtnPlainText);
  row->addWidget(RdBtnRTF);
  row->addWidget(RdBtnHTML);
  row->addWidget(ChBxReadReceiptRequested);
  row->addStretch(1);
  return row;
}

// To be called once BtnCC exists: the base constructor does not create that button, and it is used
// here without a test.
void TMailMessageForm::SetupMenusAndButtons() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  for (QAction* a : {actSend, actSaveMessage, actSaveAs, actDelete}) file->addAction(a);
  file->addSeparator();
  file->addAction(actExit);
  QMenu* message = menuBar()->addMenu(QStringLiteral("&Message"));
  message->setObjectName(QStringLiteral("Message1"));
  for (QAction* a : {actAddAttachment, actOpenAddressbook, actValidateAdresses}) {
    message->addAction(a);
  }
  BtnTo->OnClick = [this] { ChooseRecipients(true, false); };
  BtnCC->OnClick = [this] { ChooseRecipients(false, true); };
  for (QRadioButton* button : {RdBtnPlainText, RdBtnRTF, RdBtnHTML}) {
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      // Switching the format toggles two buttons, one off and one on; reacting to "on" alone gives
      // one FormatChanged() per switch.
      if (on) FormatChanged();
    });
  }
}

office::TMailFormat TMailMessageForm::BodyFormat() const {
  if (RdBtnHTML->isChecked()) return office::TMailFormat::kHtml;
  if (RdBtnRTF->isChecked()) return office::TMailFormat::kRichText;
  // Plain text is also the answer when none of the buttons is checked.
  return office::TMailFormat::kPlainText;
}

void TMailMessageForm::TakeRecipients() {
  std::vector<std::string> to = SplitAddresses(S(EdtTo->text()));
  std::vector<std::string> cc = SplitAddresses(S(EdtCC->text()));
  // Both lists are checked in full before anything is stored. CheckAddress() reports a bad address
  // by throwing, and then to_, cc_ and the changed marks keep their former state.
  for (const auto* list : {&to, &cc}) {
    for (const std::string& address : *list) office::CheckAddress(address);
  }
  to_ = std::move(to);
  cc_ = std::move(cc);
  ToChanged = CCChanged = false;
  actValidateAdresses->setEnabled(false);
}

office::TOutgoingMail TMailMessageForm::OutgoingMessage() {
  // A typed address goes with the message whether or not it was checked before.
  TakeRecipients();
  office::TOutgoingMail mail;
  mail.To = to_;
  mail.Cc = cc_;
  // Works on the mail's own lists, so the added recipients do not get into to_ and cc_.
  AddSystemRecipients(mail.To, mail.Cc);
  const office::TSmtpAccount account = office::ReadSmtpAccount();
  mail.From = {account.SenderName, account.SenderAddress};
  // Without a configured sender address the login name of the mail server serves, provided it
  // contains an "@". Otherwise the address stays empty, and the callers deal with that.
  if (mail.From.Address.empty() && account.Server.User.find('@') != std::string::npos) {
    mail.From.Address = account.Server.User;
  }
  mail.Subject = S(EdtSubject->text());
  mail.ReadReceipt = ChBxReadReceiptRequested->isChecked();
  mail.Format = BodyFormat();
  mail.Body = BodyText();
  const std::string lower_body = LowerCase(mail.Body);
  for (const std::string& path : AttachmentPaths()) {
    std::error_code error;
    // The variant with an error code does not throw: a path that cannot be examined is left out
    // just like one that is no regular file.
    if (!fs::is_regular_file(path, error)) continue;
    const std::string name = fs::path(path).filename().string();
    // A file counts as part of the text when the HTML body refers to it by "cid:" and its name, in
    // any letter case. For "Logo.png" a body with "cid:logo.png" is enough; the name then becomes
    // the content id. The other files get an empty id.
    const bool inline_part = mail.Format == office::TMailFormat::kHtml &&
                             lower_body.find("cid:" + LowerCase(name)) != std::string::npos;
    mail.Files.push_back({path, name, inline_part ? name : std::string()});
  }
  return mail;
}

bool TMailMessageForm::SendMessage() {
  try {
    office::TOutgoingMail mail = OutgoingMessage();
    const office::TSmtpAccount account = office::ReadSmtpAccount();
    // Account and sender are checked before the message is built and a connection is made, so an
    // incomplete setup ends in the message below.
    office::CheckSmtpAccount(account);
    if (mail.From.Address.empty()) {
      throw office::EMailError(
          "No sender address is set up for sending "
          "(EMailClient\\SenderAddress)");
    }
    const std::string bytes = office::BuildMessage(mail);
    {
      // The block ends the hourglass before MessageSent() runs.
      TCursorGuard hourglass(TCursor::crHourGlass);
      office::SendSmtpMessage(account, mail.From.Address, office::EnvelopeRecipients(mail), bytes);
    }
    MessageSent(mail);
    return true;
  } catch (const std::exception& error) {
    MessageBox(std::string("The EMail could not be sent\r") + error.what(), kDorvik,
               TMsgIcon::Warning);
    return false;
  }
}

void TMailMessageForm::SaveMessage() {
  office::TOutgoingMail mail = OutgoingMessage();
  // Saving needs no configured sender, unlike sending, so a placeholder fills the gap.
  if (mail.From.Address.empty()) mail.From.Address = "unknown@localhost";
  const std::string bytes = office::BuildMessage(mail);
  const office::TInboxSource inbox = office::ReadInboxSource();
  // The unique name of a Maildir delivery: time, a counter and this host.
  static int counter = 0;
  // The static counter is shared by all message windows of the process, so two saves within one
  // second still get different names; the process id separates several running programs.
  const std::string name = std::to_string(std::time(nullptr)) + ".M" + std::to_string(++counter) +
                           "P" + std::to_string(::getpid()) + ".dorvik";
  office::DeliverMessage(inbox.MaildirFolder, name, bytes);
  ShowMessage("The message is saved.");
}

void TMailMessageForm::SaveMessageAs() {
  // Built before the file dialog opens, so a bad address shows up before the user has chosen a
  // file name.
  office::TOutgoingMail mail = OutgoingMessage();
  if (mail.From.Address.empty()) mail.From.Address = "unknown@localhost";
  TSaveDialog dialog;
  dialog.Title = "Save message...";
  dialog.Filter = "Message Files|*.eml";
  dialog.DefaultExt = "eml";
  if (!dialog.Execute()) return;
  const std::string bytes = office::BuildMessage(mail);
  std::ofstream out(dialog.FileName, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the test, because a full disk may not show until the buffered rest is written.
  out.close();
  if (!out) throw Exception("Cannot write " + dialog.FileName);
}

void TMailMessageForm::DeleteMessage() {
  if (!message_) return;
  const office::TInboxSource inbox = office::ReadInboxSource();
  const std::string unique(message_->InboxEntryId.begin(), message_->InboxEntryId.end());
  // An empty result means that the Maildir holds no message with this entry id, so there is no
  // file to remove here.
  const std::string path = office::FindMaildirMessage(inbox.MaildirFolder, unique);
  if (path.empty()) {
    MessageBox("The message can only be deleted in your EMail program", kDorvik,
               TMsgIcon::Information);
    return;
  }
  const fs::path trash = fs::path(inbox.MaildirFolder) / ".Trash";
  // Two levels above the file lies its mail folder: for ".Trash/cur/x" that is ".Trash". A message
  // already there is removed for good, any other is moved there first.
  if (fs::path(path).parent_path().parent_path() == trash) {
    fs::remove(path);
  } else {
    // A Maildir folder consists of these three directories; creating one that exists does no harm.
    // "cur" must be there before the move below.
    for (const char* sub : {"tmp", "new", "cur"}) fs::create_directories(trash / sub);
    // The file name stays the same, and with it the unique name and the flags that a Maildir keeps
    // there.
    fs::rename(path, trash / "cur" / fs::path(path).filename());
  }
  SetModalResult(mrCancel);
}

void TMailMessageForm::ChooseRecipients(bool to, bool cc) {
  // Typed text is taken over first, so the dialog opens with it. A bad address throws here and the
  // dialog does not appear.
  if ((to && ToChanged) || (cc && CCChanged)) TakeRecipients();
  TfrmMailAddressDialog dialog(
      Name() == "FrmMessage2" ? "RAPWare Mapi Address Dialog" : "Outlook Address Dialog", this);
  dialog.SetLists(to_, cc_);
  if (!to) dialog.cmdTo->setEnabled(false);
  if (!cc) dialog.cmdCC->setEnabled(false);
  if (dialog.ShowModal() != mrOk) return;
  // Only the list that was asked for is taken back; an edit in the dialog's other line is dropped.
  if (to) EdtTo->setText(Q(JoinAddresses(dialog.ToList())));
  if (cc) EdtCC->setText(Q(JoinAddresses(dialog.CCList())));
  // setText() does not mark the fields as changed, so the new lists have to be checked and stored
  // here.
  TakeRecipients();
}

void TMailMessageForm::ValidateAddresses() {
  try {
    // On success this also disables the action again until the next edit; on a bad address the
    // action stays as it was and the reason is shown.
    TakeRecipients();
  } catch (const office::EMailError& error) {
    MessageBox(std::string("Check recipients...\r") + error.what(), kDorvik, TMsgIcon::Warning);
  }
}

void TMailMessageForm::ShowMessageFields(const TMailItem& message) {
  EdtTo->setText(Q(JoinAddresses(AddressesOf(message.Content.To))));
  EdtCC->setText(Q(JoinAddresses(AddressesOf(message.Content.Cc))));
  EdtSubject->setText(Q(message.Content.Subject));
  ChBxReadReceiptRequested->setChecked(message.Content.ReadReceipt);
  // Only a newly created message can be sent from here; one that was received can be viewed, saved
  // or deleted.
  actSend->setEnabled(message.NewlyCreated);
  actDelete->setEnabled(true);
  if (!message.NewlyCreated) ShowAsReceived(message);
}

// Turns the form into the view of a received message: the first field shows the sender and the
// second the recipients. It overwrites what ShowMessageFields() has put there, so it must come
// after it.
void TMailMessageForm::ShowAsReceived(const TMailItem& message) {
  BtnTo->setText(QStringLiteral("From"));
  // Without a handler the relabelled button no longer opens the address dialog.
  // SetupMenusAndButtons() would set the handler again, so it has to run earlier.
  BtnTo->OnClick = nullptr;
  EdtTo->setText(Q(message.Content.From.Address));
  // Tested because a window derived from this form need not have the button.
  if (BtnCC != nullptr) {
    BtnCC->setText(QStringLiteral("To"));
    BtnCC->OnClick = nullptr;
  }
  EdtCC->setText(Q(JoinAddresses(AddressesOf(message.Content.To))));
  // The fields take the window's own background colour, so they no longer look like input fields.
  const QColor panel = palette().color(QPalette::Window);
  for (QLineEdit* edit : {EdtTo, EdtCC, EdtSubject}) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, panel);
    edit->setPalette(p);
  }
}

}  // namespace dorvik
