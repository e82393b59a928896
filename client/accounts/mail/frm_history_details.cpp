/*
 * Builds three detail windows in code and fills them by two routes. The e-mail and campaign
 * windows bind their controls, through data source members, to datasets shared in the data module,
 * so they show whichever row is current there. The activity window instead copies plain values
 * from its own public fields. Constructors create controls, layouts and handlers; what is visible
 * is settled in FormShow, which runs on OnShow once the caller has set its flags. The two bound
 * windows detach their controls again when destroyed.
 */
#include "client/accounts/mail/frm_history_details.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/desktop_opener.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace fs = std::filesystem;

namespace {

// Serves both ways cmdViewMergeDocumentClick can fail: the file could not be written, or
// OpenDocument returned false.
constexpr char kWordMissing[] =
    "Unable to load the MS Word application needed for this function\rMake sure you have MS "
    "Word installed on your computer";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// The edit keeps the source it is given here, so a form that adds a field this way must also add
// the new edit to the detach list in its destructor.
TDBEdit* BoundEdit(QWidget* parent, const char* name, TDataSource* source, const char* field) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetReadOnly(true);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  return edit;
}

// Writes the bytes to the file, replacing it; false when it cannot be written.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps stored bytes as they are; in text mode Windows would turn each \n into \r\n
  // and spoil a document. If the open fails, the stream is already in a failed state, the write
  // does nothing and the result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so an error that shows up only then, such as a full disk, is still
  // seen by the test below.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// ---- E-mail details ---------------------------------------------------------------------------

TfrmEMailHistoryDetails::TfrmEMailHistoryDetails(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmEMailHistoryDetails");
  SetCaption("EMail Details");
  // The data sources are members of the form while the datasets belong to the data module; moving
  // the current row there changes what this window shows.
  dsEMailHistory.SetName("dsEMailHistory");
  dsEMailHistory.SetDataSet(&dm_.cdsEMailHistory);
  dsEMailAttachments.SetName("dsEMailAttachments");
  dsEMailAttachments.SetDataSet(&dm_.cdsEMailAttachments);
  QWidget* area = ClientArea();
  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  PageControl1->setTabPosition(QTabWidget::West);
  tsDetails = NewControl<QWidget>(PageControl1, "tsDetails");
  tsAttachments = NewControl<QWidget>(PageControl1, "tsAttachments");
  PageControl1->addTab(tsDetails, QStringLiteral("Details"));
  PageControl1->addTab(tsAttachments, QStringLiteral("Attachments"));

  // Until the caller raises this after construction, a double-click on an attachment ends in a
  // notice and opens nothing.
  AttachmentsOpenable = false;
  // The bindings are the Part's; a field the row lacks leaves its control empty.
  txtAccountName = BoundEdit(tsDetails, "txtAccountName", &dsEMailHistory, "AccountName");
  txtContactName = BoundEdit(tsDetails, "txtContactName", &dsEMailHistory, "ContactName");
  txtSubject = BoundEdit(tsDetails, "txtSubject", &dsEMailHistory, "Subject");
  MainImage = NewControl<TButton>(tsDetails, "MainImage", "Attachments");
  cmdClose = NewControl<TButton>(tsDetails, "cmdClose", "Close");
  // There is no OnClick for this button: the modal result is what closes the window.
  cmdClose->SetModalResult(mrOk);
  cmdClose->SetCancel(true);
  memMessage = NewControl<TDBMemo>(tsDetails, "memMessage");
  memMessage->SetReadOnly(true);
  memMessage->SetDataSource(&dsEMailHistory);
  memMessage->SetDataField("Message");
  memRichMessage = NewControl<TDBMemo>(tsDetails, "memRichMessage");
  memRichMessage->SetReadOnly(true);
  memRichMessage->SetDataSource(&dsEMailHistory);
  memRichMessage->SetDataField("MessageAsBlob");
  // Both the rich memo and the browser start hidden. FormShow shows the memo when ShowRichMessage
  // is set and, depending on the format, shows the browser or deletes it.
  memRichMessage->setVisible(false);
  WebBrowser = NewControl<TMailHtmlView>(tsDetails, "WebBrowser");
  WebBrowser->setVisible(false);
  grdAttachments = NewControl<TDBGrid>(tsAttachments, "grdAttachments");
  grdAttachments->SetReadOnly(true);
  // The two flags are added to the grid's existing options, so its defaults stay in force.
  grdAttachments->SetOptions(grdAttachments->Options() | dgRowSelect | dgMultiSelect);
  grdAttachments->SetDataSource(&dsEMailAttachments);
  grdAttachments->Columns().Add("FileName", "File Name", 180);
  grdAttachments->Columns().Add("FilePath", "File Path", 260);
  (new QVBoxLayout(tsAttachments))->addWidget(grdAttachments);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Account Name"), txtAccountName);
  fields->addRow(QStringLiteral("Contact Name"), txtContactName);
  fields->addRow(QStringLiteral("Subject"), txtSubject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MainImage);
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* details = new QVBoxLayout(tsDetails);
  details->addLayout(fields);
  details->addLayout(buttons);
  // The three message views have equal stretch, and a hidden widget takes no room in a Qt layout.
  // An HTML mail with ShowRichMessage off therefore gives the whole area to WebBrowser.
  details->addWidget(memMessage, 1);
  details->addWidget(memRichMessage, 1);
  details->addWidget(WebBrowser, 1);
  (new QVBoxLayout(area))->addWidget(PageControl1);
  resize(620, 480);

  MainImage->OnClick = [this] { PageControl1->setCurrentWidget(tsAttachments); };
  grdAttachments->OnDblClick = [this] { grdAttachmentsDblClick(); };
  // Put off until the window is shown, because ShowRichMessage is set by the caller after this
  // constructor has returned.
  OnShow = [this] { FormShow(); };
}

// The data source members are destroyed after this body but before the base class deletes the
// child widgets. Without the detaching, the controls would for that time point at sources that no
// longer exist.
TfrmEMailHistoryDetails::~TfrmEMailHistoryDetails() {
  // The data module's datasets outlive this window's links.
  grdAttachments->SetDataSource(nullptr);
  for (TDBEdit* edit : {txtAccountName, txtContactName, txtSubject}) edit->SetDataSource(nullptr);
  memMessage->SetDataSource(nullptr);
  memRichMessage->SetDataSource(nullptr);
}

// Picks the message view from MessageFormat. "HTML" and "Rich Text" swap memMessage for
// WebBrowser; any other value, an empty one included, keeps the plain memo and removes the
// browser. The comparison is exact, so "html" counts as plain.
void TfrmEMailHistoryDetails::FormShow() {
  memRichMessage->setVisible(ShowRichMessage);
  // An exception here leaves the button as it was and lets the rest of the window load; the button
  // is a shortcut to a tab that can be reached anyway.
  try {
    TDataSet& attachments = dm_.cdsEMailAttachments;
    MainImage->setVisible(attachments.Active() && !attachments.IsEmpty());
  } catch (const std::exception&) {
  }
  TDataSet& history = dm_.cdsEMailHistory;
  std::string format;
  std::string body;
  // If either field cannot be read, format is cleared even when MessageFormat had already arrived.
  // The window then falls back to the plain memo and does not show an empty page.
  try {
    format = history.FieldByName("MessageFormat").AsString();
    body = history.FieldByName("MessageAsBlob").AsString();
  } catch (const std::exception&) {
    format.clear();
  }
  if (format == "HTML" || format == "Rich Text") {
    // The name is fixed, so each message shown replaces the copy of the one before. The view below
    // takes its content from body, not from this file.
    const std::string file = GetTempDocsFolder() + "EMail.HTM";
    WriteBytes(file, body);
    WebBrowser->setVisible(true);
    memMessage->setVisible(false);
    if (format == "HTML") {
      WebBrowser->ShowHtml(body, {});
    } else {
      // Rich text is converted straight into the browser's document, so the same widget serves
      // both formats.
      ReadRichText(body, *WebBrowser->document());
    }
    // Leaves before the deletion below, which is meant for plain messages.
    return;
  }
  // A QWidget leaves its parent and its layout when it is deleted, so the form will not delete it
  // a second time. The public pointer is cleared so that it can be tested for null.
  delete WebBrowser;
  WebBrowser = nullptr;
}

// Passes a row of checks in order: attachments may be opened at all, a row exists, its file is
// still on disk. Only then is the file handed on to be opened.
void TfrmEMailHistoryDetails::grdAttachmentsDblClick() {
  if (!AttachmentsOpenable) {
    Inform("Unable to open an attached file from an imported EMail in this version of Dorvik");
    return;
  }
  TDataSet& attachments = dm_.cdsEMailAttachments;
  if (!attachments.Active() || attachments.IsEmpty()) return;
  // FilePath holds the folder alone: "C:/Sent" and "offer.pdf" give "C:/Sent/offer.pdf".
  const std::string path = attachments.FieldByName("FilePath").AsString() + "/" +
                           attachments.FieldByName("FileName").AsString();
  std::error_code error;
  // With the error_code overload, an unreachable drive or a denied folder gives false instead of
  // an exception, and so leads to the same notice as a missing file. A directory of that name is
  // turned down too.
  if (!fs::is_regular_file(path, error)) {
    Inform(
        "The file you have selected was not found at the location it was in when it was "
        "initially sent\rIt could be that you (personally) did not send this EMail or that "
        "the file has been moved or renamed");
    return;
  }
  try {
    // Only kFailed is reported; other outcomes end the click without a message. An exception gets
    // the same text as kFailed.
    if (OpenFileSafely(path, true) == TOpenOutcome::kFailed) {
      Inform("The file you have selected could not be opened by the operating system");
    }
  } catch (const std::exception&) {
    Inform("The file you have selected could not be opened by the operating system");
  }
}

// ---- Campaign details -------------------------------------------------------------------------

TfrmCampaignDetails::TfrmCampaignDetails(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmCampaignDetails");
  SetCaption("Campaign Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsCampaigns.SetName("dsCampaigns");
  dsCampaigns.SetDataSet(&dm_.cdsCampaigns);
  QWidget* area = ClientArea();
  // FormShow reads this same Type field to choose the window's layout.
  txtType = BoundEdit(area, "txtType", &dsCampaigns, "Type");
  txtName = BoundEdit(area, "txtName", &dsCampaigns, "Name");
  txtDate = BoundEdit(area, "txtDate", &dsCampaigns, "Date");
  txtEnteredBy = BoundEdit(area, "txtEnteredBy", &dsCampaigns, "EnteredBy");
  grpEMailDetails =
      NewControl<QGroupBox>(area, "grpEMailDetails", QStringLiteral("E-Mail Details"));
  txtEMailSubject = BoundEdit(grpEMailDetails, "txtEMailSubject", &dsCampaigns, "EMailSubject");
  memEMailMessage = NewControl<TDBMemo>(grpEMailDetails, "memEMailMessage");
  memEMailMessage->SetReadOnly(true);
  memEMailMessage->SetDataSource(&dsCampaigns);
  memEMailMessage->SetDataField("EMailMessage");
  txtAttachmentName =
      BoundEdit(grpEMailDetails, "txtAttachmentName", &dsCampaigns, "AttachmentName");
  cmdSaveAttachment = NewControl<TButton>(grpEMailDetails, "cmdSaveAttachment", "...");
  grpMailMerge = NewControl<QGroupBox>(area, "grpMailMerge", QStringLiteral("Mail Merge"));
  cmdViewMergeDocument =
      NewControl<TButton>(grpMailMerge, "cmdViewMergeDocument", "View the Mail Merge Document");
  cmdCloseMerge = NewControl<TButton>(grpMailMerge, "cmdCloseMerge", "Close");
  // Both Close buttons carry the same result and Cancel flag. FormShow leaves just one of them
  // visible, this one going with its group.
  cmdCloseMerge->SetModalResult(mrOk);
  cmdCloseMerge->SetCancel(true);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetModalResult(mrOk);
  cmdClose->SetCancel(true);

  auto* email = new QFormLayout(grpEMailDetails);
  email->addRow(QStringLiteral("Subject"), txtEMailSubject);
  email->addRow(QStringLiteral("Message"), memEMailMessage);
  auto* attachment = new QHBoxLayout;
  attachment->addWidget(txtAttachmentName, 1);
  attachment->addWidget(cmdSaveAttachment);
  email->addRow(QStringLiteral("Attachment"), attachment);
  auto* merge = new QHBoxLayout(grpMailMerge);
  merge->setContentsMargins(6, 4, 6, 4);
  merge->addWidget(cmdViewMergeDocument);
  merge->addStretch(1);
  merge->addWidget(cmdCloseMerge);
  // Spaced closely, as the mail merge's short window needs.
  auto* fields = new QFormLayout;
  fields->setVerticalSpacing(2);
  fields->addRow(QStringLiteral("Type"), txtType);
  fields->addRow(QStringLiteral("Name"), txtName);
  fields->addRow(QStringLiteral("Date"), txtDate);
  fields->addRow(QStringLiteral("Entered By"), txtEnteredBy);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);
  layout->addLayout(fields);
  // The e-mail group takes the spare height, which the message memo needs; the merge group keeps
  // its natural size.
  layout->addWidget(grpEMailDetails, 1);
  layout->addWidget(grpMailMerge);
  layout->addLayout(buttons);
  // This is the e-mail height; FormShow cuts it to 172 for a mail merge.
  resize(460, 369);

  cmdSaveAttachment->OnClick = [this] { cmdSaveAttachmentClick(); };
  cmdViewMergeDocument->OnClick = [this] { cmdViewMergeDocumentClick(); };
  OnShow = [this] { FormShow(); };
}

// As in the e-mail window, dsCampaigns is destroyed before the child controls are, so each bound
// control has to let go of it first.
TfrmCampaignDetails::~TfrmCampaignDetails() {
  for (TDBEdit* edit :
       {txtType, txtName, txtDate, txtEnteredBy, txtEMailSubject, txtAttachmentName}) {
    edit->SetDataSource(nullptr);
  }
  memEMailMessage->SetDataSource(nullptr);
}

void TfrmCampaignDetails::FormShow() {
  // The order matters: the field is read only when the dataset is open and has a row. A closed or
  // empty dataset, like any type other than exactly "EMail", gets the mail merge layout.
  const bool email = dm_.cdsCampaigns.Active() && !dm_.cdsCampaigns.IsEmpty() &&
                     dm_.cdsCampaigns.FieldByName("Type").AsString() == "EMail";
  grpMailMerge->setVisible(!email);
  grpEMailDetails->setVisible(email);
  // The mail merge's group has a Close of its own: the one at the foot belongs to the e-mail's
  // taller window.
  cmdClose->setVisible(email);
  SetHeight(email ? 369 : 172);
}

void TfrmCampaignDetails::cmdSaveAttachmentClick() {
  TDataSet& campaigns = dm_.cdsCampaigns;
  const std::string name = campaigns.FieldByName("AttachmentName").AsString();
  // Without a stored name there is taken to be nothing to save, and the click ends silently.
  if (name.empty()) return;
  TSaveDialog dialog;
  // The stored name only proposes a file name. What gets written is the path the dialog holds
  // after Execute.
  dialog.FileName = SafeDocumentFileName(name);
  std::string extension = fs::path(dialog.FileName).extension().string();
  // extension() includes the dot, which is dropped here: "offer.pdf" gives ".pdf" and then "pdf".
  // A name without an extension leaves both dialog settings empty.
  if (!extension.empty()) extension.erase(0, 1);
  dialog.DefaultExt = extension;
  dialog.Filter = extension;
  if (!dialog.Execute()) return;
  if (!WriteBytes(dialog.FileName, campaigns.FieldByName("Attachment").AsString())) {
    // A failed write leaves as an exception, unlike the merge document below, which reports its
    // failure in a message box.
    throw Exception("Cannot write " + dialog.FileName);
  }
}

void TfrmCampaignDetails::cmdViewMergeDocumentClick() {
  TField& document = dm_.cdsCampaigns.FieldByName("MailMergeDocument");
  if (document.IsNull()) {
    Inform("No Mail Merge document could be found for this campaign");
    return;
  }
  // One fixed name for all campaigns, so viewing another document overwrites the last.
  const std::string file = GetTempDocsFolder() + "Campaign.docx";
  // Lives to the end of the method, covering both the write and the launch.
  TCursorGuard hourglass(TCursor::crHourGlass);
  // The short circuit matters: if the write fails, OpenDocument is not called, so a Campaign.docx
  // left by another campaign is not shown in place of this one.
  if (!WriteBytes(file, document.AsString()) || !TdmDbiSoloDorvik::OpenDocument(file)) {
    Inform(kWordMissing);
  }
}

// ---- Activity details -------------------------------------------------------------------------

TfrmActivityDetails::TfrmActivityDetails(QWidget* owner) : TForm(owner) {
  // Nothing here is bound to a dataset, so this form needs neither the data module nor a detaching
  // destructor.
  SetName("frmActivityDetails");
  SetCaption("Activity Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto read_only = [area](const char* name) {
    auto* edit = NewControl<QLineEdit>(area, name);
    edit->setReadOnly(true);
    return edit;
  };
  txtAccountName = read_only("txtAccountName");
  txtContactName = read_only("txtContactName");
  txtDate = read_only("txtDate");
  txtEnteredBy = read_only("txtEnteredBy");
  memShortNote = NewControl<QPlainTextEdit>(area, "memShortNote");
  memShortNote->setReadOnly(true);
  txtActivityType = read_only("txtActivityType");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetModalResult(mrOk);
  cmdClose->SetCancel(true);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Account Name"), txtAccountName);
  fields->addRow(QStringLiteral("Contact Name"), txtContactName);
  fields->addRow(QStringLiteral("Date"), txtDate);
  fields->addRow(QStringLiteral("Entered By"), txtEnteredBy);
  fields->addRow(QStringLiteral("Short Note"), memShortNote);
  fields->addRow(QStringLiteral("Activity Type"), txtActivityType);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(420, 320);
  OnShow = [this] { FormShow(); };
}

// Copies the fields at the moment of showing. A value changed later stays unseen until the next
// show, and the strings are read as UTF-8.
void TfrmActivityDetails::FormShow() {
  txtAccountName->setText(QString::fromStdString(AccountName));
  txtContactName->setText(QString::fromStdString(ContactName));
  txtDate->setText(QString::fromStdString(DateTimeToStr(ActivityDate)));
  txtEnteredBy->setText(QString::fromStdString(EnteredBy));
  memShortNote->setPlainText(QString::fromStdString(ShortNote));
  txtActivityType->setText(QString::fromStdString(ActivityType));
}

}  // namespace dorvik
