/*
 * Three small modal dialogs for the merge: one asks for a campaign name, one lists contacts and
 * lets the user go on or stop, one picks and opens the Word template. The buttons carry the modal
 * results, and a click handler steps in only to refuse an empty name or to do the template work.
 * The contact list and the template name are filled when their window is shown, not in the
 * constructor. The template choice is stored as soon as it is made, so closing that dialog has
 * nothing left to save.
 */
#include "client/accounts/merge/frm_merge_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/merge/cde_mail_merge.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Keeps the last path component only: "/letters/merge.docx" gives "merge.docx".
std::string FileNamePart(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The error_code overload does not throw on a file system error; an empty path, a missing file or
// a folder all give false.
bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// ---- Campaign name --------------------------------------------------------------------------

TfrmCampaignName::TfrmCampaignName(QWidget* owner) : TForm(owner) {
  SetName("frmCampaignName");
  SetCaption("Campaign Name");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblCampaignName =
      NewControl<QLabel>(area, "lblCampaignName", QStringLiteral("Please enter the campaign name"));
  txtCampaignName = NewControl<QLineEdit>(area, "txtCampaignName");
  // QLineEdit stops accepting input at 250 characters, so a longer pasted name is cut there.
  txtCampaignName->setMaxLength(250);
  lblCampaignName->setBuddy(txtCampaignName);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  // The button supplies mrOk by itself; cmdOKClick only has to take it back when the name is
  // empty.
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(lblCampaignName);
  layout->addWidget(txtCampaignName);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(340, 130);
  SetActiveControl(txtCampaignName);
  cmdOK->OnClick = [this] { cmdOKClick(); };
}

// A filled-in name returns at once and leaves the button's mrOk standing. For an empty one mrNone
// keeps the dialog open after the message.
void TfrmCampaignName::cmdOKClick() {
  if (!txtCampaignName->text().isEmpty()) return;
  Inform("You must enter a name for this campaign");
  SetModalResult(mrNone);
}

// ---- Contacts without an address ------------------------------------------------------------

TfrmInvalidContactEMails::TfrmInvalidContactEMails(QWidget* owner) : TForm(owner) {
  SetName("frmInvalidContactEMails");
  SetCaption("Invalid Contact E-Mails");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblInfo = NewControl<QLabel>(
      area, "lblInfo",
      QStringLiteral("The following contacts do not have an E-Mail address entered."));
  lstContacts = NewControl<QListWidget>(area, "lstContacts");
  cmdContinue = NewControl<TButton>(area, "cmdContinue", "Continue Anyway");
  cmdContinue->SetDefault(true);
  // The two buttons are the dialog's whole answer: mrOk to carry on despite the listed contacts,
  // mrCancel to stop. Enter triggers the first, Escape the second.
  cmdContinue->SetModalResult(mrOk);
  cmdExit = NewControl<TButton>(area, "cmdExit", "Exit E-Mail Merge");
  cmdExit->SetCancel(true);
  cmdExit->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(lblInfo);
  layout->addWidget(lstContacts, 1);
  layout->addLayout(ButtonRow({cmdContinue, cmdExit}));
  resize(380, 300);
}

// Contacts must be set before the dialog is shown, since the list is filled from it at this point.
void TfrmInvalidContactEMails::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

void TfrmInvalidContactEMails::FormShow() {
  // Qt can send a show event more than once for a window, for example after it was minimised, so
  // the old entries go first to avoid duplicates.
  lstContacts->clear();
  for (const std::string& name : Contacts) lstContacts->addItem(QString::fromStdString(name));
}

// Contacts as Qt strings; std::string is taken as UTF-8 in both directions.
QStringList TfrmInvalidContactEMails::ContactNames() const {
  QStringList names;
  for (const std::string& name : Contacts) names << QString::fromStdString(name);
  return names;
}

// Replaces the names rather than adding to them. The visible list is not touched, so a change
// shows at the next show event.
void TfrmInvalidContactEMails::SetContactNames(const QStringList& names) {
  Contacts.clear();
  for (const QString& name : names) Contacts.push_back(name.toStdString());
}

// ---- Template options -----------------------------------------------------------------------

TfrmMailMergeOptions::TfrmMailMergeOptions(QWidget* owner) : TForm(owner) {
  SetName("frmMailMergeOptions");
  SetCaption("Mail Merge Options");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  cmdDefaultMainQuote = NewControl<TButton>(area, "cmdDefaultMainQuote", "...");
  cmdDefaultMainQuote->SetIconName("document-open");
  auto* select_label = new QLabel(QStringLiteral("Select Mail Merge Template"), area);
  select_label->setBuddy(cmdDefaultMainQuote);
  cmdDesignMainQuote = NewControl<TButton>(area, "cmdDesignMainQuote", "...");
  cmdDesignMainQuote->SetIconName("document-edit");
  auto* design_label = new QLabel(QStringLiteral("Design Mail MergeTemplate"), area);
  design_label->setBuddy(cmdDesignMainQuote);
  auto* file_label = new QLabel(QStringLiteral("Selected Mail Merge Template..."), area);
  txtDefaultFileName = NewControl<QLineEdit>(area, "txtDefaultFileName");
  // Read-only because it displays only a file name; the full path is kept in the settings.
  txtDefaultFileName->setReadOnly(true);
  file_label->setBuddy(txtDefaultFileName);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetDefault(true);
  cmdClose->SetCancel(true);
  // Enter and Escape both press this one button and give mrOk, as there is no pending choice to
  // discard.
  cmdClose->SetModalResult(mrOk);

  OpenDialog1.Name = "OpenDialog1";
  OpenDialog1.Filter = "Word Templates|*.doc;*.docx";
  OpenDialog1.DefaultExt = "*.docx";
  OpenDialog1.Options = ofFileMustExist | ofHideReadOnly;

  // Created without a parent; the addLayout call below hands it over to the outer layout.
  auto* grid = new QGridLayout;
  grid->addWidget(cmdDefaultMainQuote, 0, 0);
  grid->addWidget(select_label, 0, 1);
  grid->addWidget(cmdDesignMainQuote, 1, 0);
  grid->addWidget(design_label, 1, 1);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(grid);
  layout->addWidget(file_label);
  layout->addWidget(txtDefaultFileName);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdClose}));
  resize(360, 200);

  cmdDefaultMainQuote->OnClick = [this] { cmdDefaultMainQuoteClick(); };
  cmdDesignMainQuote->OnClick = [this] { cmdDesignMainQuoteClick(); };
}

// FormCreate waits for the first show, so its message about a missing template appears when the
// form is already up. The flag is set before the call because the message box runs its own event
// loop, in which another show event could arrive.
void TfrmMailMergeOptions::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (created_) return;
  created_ = true;
  FormCreate();
}

void TfrmMailMergeOptions::FormCreate() {
  const std::string path = MailMergeTemplatePath();
  // When the file does not exist, the name field stays empty and the user is told; the dialog
  // remains usable for choosing another template.
  if (IsFile(path)) {
    txtDefaultFileName->setText(QString::fromStdString(FileNamePart(path)));
    SetActiveControl(txtDefaultFileName);
  } else {
    Inform(kMailMergeTemplateMissing);
  }
}

void TfrmMailMergeOptions::cmdDefaultMainQuoteClick() {
  OpenDialog1.InitialDir = GetMailMergeTemplatesFolder();
  if (!OpenDialog1.Execute()) return;
  const std::string path = OpenDialog1.FileName;
  // The dialog's filter only narrows what is listed, and a name can still be typed in, so the type
  // is checked again before anything is stored.
  if (!IsWordDocumentName(path)) {
    Inform(kNotAWordTemplate);
    return;
  }
  // The full path is stored while the field shows just the name. Leaving by Cancel or with a wrong
  // file type changes neither.
  TRegIniFile().WriteString("MailMergeOptions", "TemplateFile", path);
  txtDefaultFileName->setText(QString::fromStdString(FileNamePart(path)));
}

void TfrmMailMergeOptions::cmdDesignMainQuoteClick() {
  // The path is fetched afresh, as the text field holds no folder, and checked again because the
  // file may have gone since the form opened.
  const std::string path = MailMergeTemplatePath();
  if (!IsFile(path)) {
    Inform(kMailMergeTemplateMissing);
    return;
  }
  // The desktop's word processor opens the template itself; no data source can be attached to
  // it there, so its fields show their names.
  OpenWrittenDocument(path, kWordApplicationMissing);
}

}  // namespace dorvik
