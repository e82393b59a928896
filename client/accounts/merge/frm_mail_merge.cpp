/*
 * Lets the user settle on a file and a way of choosing recipients, then opens a selection window
 * that does the actual merging. A retrieved file, a composed document and a Word template all end
 * up as a path in txtFileName, which cmdOKClick reads back. The template path is also kept in the
 * settings, through which the template dialog returns its choice. Selection windows are created by
 * class name and receive their input as Qt properties, so this code needs none of their types.
 */
#include "client/accounts/merge/frm_mail_merge.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/documents/frm_word_processor.h"
#include "client/accounts/merge/cde_mail_merge.h"
#include "client/accounts/merge/frm_merge_dialogs.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

namespace fs = std::filesystem;

// lblFile shows this text once a Word template has been picked, and the other one at the start and
// after a file is retrieved.
constexpr char kFileForMerge[] = "File to be used in Mail Merge";
constexpr char kFileForAttachment[] = "File to be used as Attachment or for basic Mail Merge";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

}  // namespace

TfrmMailMerge::TfrmMailMerge(QWidget* owner) : TForm(owner) {
  SetName("frmMailMerge");
  SetCaption("Mail / EMail Merge");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();

  cmdGetLetter = NewControl<TButton>(area, "cmdGetLetter");
  cmdGetLetter->SetIconName("document-open");
  lblGetLetter = NewControl<QLabel>(
      area, "lblGetLetter",
      QStringLiteral("Retrieve a file to attach to EMail Merge or to be used in a basic Mail "
                     "Merge."));
  cmdComposeLetter = NewControl<TButton>(area, "cmdComposeLetter");
  cmdComposeLetter->SetIconName("document-new");
  lblComposeLetter = NewControl<QLabel>(
      area, "lblComposeLetter", QStringLiteral("Compose a Document for a Basic Mail Merge."));
  lblFile = NewControl<QLabel>(area, "lblFile", QString::fromUtf8(kFileForAttachment));
  txtFileName = NewControl<QLineEdit>(area, "txtFileName");
  txtFileName->setReadOnly(true);
  lblFile->setBuddy(txtFileName);
  rdoGroup = NewControl<TDBRadioGroup>(area, "rdoGroup");
  rdoGroup->SetCaption("Options");
  chkEMailMerge =
      NewControl<QCheckBox>(area, "chkEMailMerge", QStringLiteral("Send As EMail Merge"));
  chkSendToWord = NewControl<QCheckBox>(area, "chkSendToWord", QStringLiteral("Send To Word"));
  auto* template_label =
      NewControl<QLabel>(area, "lblTemplateFiles", QStringLiteral("MS Word Template Files"));
  // The folder is passed as a function, not as a path already worked out.
  cboTemplateFiles =
      NewControl<TTemplateComboBox>(area, "cboTemplateFiles", GetMailMergeTemplatesFolder);
  template_label->setBuddy(cboTemplateFiles);
  cmdDesignTemplate = NewControl<TButton>(area, "cmdDesignTemplate", "Select/Design Word Template");
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  // OK gets no modal result, unlike "Close", so its click handler opens a selection window and
  // this dialog stays up for another one.
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Close");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  Open1.Name = "Open1";

  auto* files = new QGridLayout;
  files->addWidget(cmdGetLetter, 0, 0);
  files->addWidget(lblGetLetter, 0, 1);
  files->addWidget(cmdComposeLetter, 1, 0);
  files->addWidget(lblComposeLetter, 1, 1);
  auto* ticks = new QVBoxLayout;
  ticks->addWidget(chkEMailMerge);
  ticks->addWidget(chkSendToWord);
  ticks->addStretch(1);
  auto* choices = new QHBoxLayout;
  choices->addWidget(rdoGroup, 1);
  choices->addLayout(ticks);
  auto* word = new QHBoxLayout;
  word->addWidget(cboTemplateFiles, 1);
  word->addWidget(cmdDesignTemplate);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(files);
  layout->addWidget(lblFile);
  layout->addWidget(txtFileName);
  layout->addLayout(choices);
  layout->addWidget(template_label);
  layout->addLayout(word);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(460, 360);

  // FormCreate: the two ways of selecting, the first one chosen.
  rdoGroup->SetItems({"Selected Contacts From An Account", "Filtered Selection"});
  // The order of the items matters: cmdOKClick takes index 1 as the filtered search and any other
  // index as the contact selection.
  rdoGroup->SetItemIndex(0);

  cmdGetLetter->OnClick = [this] { cmdGetLetterClick(); };
  cmdComposeLetter->OnClick = [this] { cmdComposeLetterClick(); };
  // QComboBox emits activated only for a user's choice, so the setCurrentIndex call in
  // cmdDesignTemplateClick does not come back through cboTemplateFilesChange.
  connect(cboTemplateFiles, &QComboBox::activated, this,
          Guarded([this] { cboTemplateFilesChange(); }));
  cmdDesignTemplate->OnClick = [this] { cmdDesignTemplateClick(); };
  cmdOK->OnClick = [this] { cmdOKClick(); };
}

// A QPointer turns null when its window is deleted, so such entries are skipped. A window that is
// merely hidden still exists and is returned.
std::vector<TForm*> TfrmMailMerge::SelectionWindows() const {
  std::vector<TForm*> windows;
  for (const QPointer<TForm>& window : selection_windows_) {
    if (!window.isNull()) windows.push_back(window.data());
  }
  return windows;
}

void TfrmMailMerge::cmdGetLetterClick() {
  if (!Open1.Execute()) return;
  txtFileName->setText(QString::fromStdString(Open1.FileName));
  lblFile->setText(QString::fromUtf8(kFileForAttachment));
}

void TfrmMailMerge::cmdComposeLetterClick() {
  TfrmWordProcessor processor(this);
  // Printing is taken out of the word processor before it is shown, since here it only composes
  // the document.
  for (TAction* action : {processor.actPrint, processor.actPrinterSetup}) {
    action->SetEnabled(false);
    action->SetVisible(false);
  }
  // DocumentFile is read while the processor still exists, as it is a local object. Any result
  // other than mrOk leaves the earlier file in place.
  if (processor.ShowModal() == mrOk) {
    txtFileName->setText(QString::fromStdString(processor.DocumentFile));
  }
}

void TfrmMailMerge::cboTemplateFilesChange() {
  if (cboTemplateFiles->currentIndex() < 0) return;
  const std::string name = cboTemplateFiles->currentText().toStdString();
  const std::string path = GetMailMergeTemplatesFolder() + name;
  // A name that is not a Word document is refused before anything is stored, so the setting, the
  // file box and its label keep their earlier values.
  if (!IsWordDocumentName(name)) {
    Inform(kNotAWordTemplate);
    return;
  }
  TRegIniFile().WriteString("MailMergeOptions", "TemplateFile", path);
  txtFileName->setText(QString::fromStdString(path));
  lblFile->setText(QString::fromUtf8(kFileForMerge));
}

void TfrmMailMerge::cmdDesignTemplateClick() {
  TfrmMailMergeOptions options(this);
  if (options.ShowModal() != mrOk) return;
  // The dialog's choice is read from the same setting that cboTemplateFilesChange writes. If
  // nothing is stored, the text "No File Selected" goes into the file box; it is not a path, so a
  // basic merge would normally be turned down in cmdOKClick.
  const std::string path =
      TRegIniFile().ReadString("MailMergeOptions", "TemplateFile", "No File Selected");
  txtFileName->setText(QString::fromStdString(path));
  lblFile->setText(QString::fromUtf8(kFileForMerge));
  // The list is refilled before the search so that it reflects the folder as it is now. It is
  // searched by file name alone: "Templates/Offer.doc" is looked up as "Offer.doc". If that is not
  // found, findText gives -1 and no entry is selected.
  cboTemplateFiles->FillTemplates();
  cboTemplateFiles->setCurrentIndex(
      cboTemplateFiles->findText(QString::fromStdString(fs::path(path).filename().string())));
}

void TfrmMailMerge::cmdOKClick() {
  const std::string file = txtFileName->text().toStdString();
  const bool email_or_word = chkEMailMerge->isChecked() || chkSendToWord->isChecked();
  // Only a basic merge has to have an existing file. With either box ticked, the path is passed on
  // unchecked and may be empty.
  if (!email_or_word) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as no file instead of throwing.
    if (file.empty() || !fs::is_regular_file(file, error)) {
      Inform("You have not chosen a letter to be used in Mail Merge");
      return;
    }
  }
  OpenSelectionWindow(
      rdoGroup->ItemIndex() == 1 ? "TfrmAdvancedFilteredSearch" : "TfrmContactSelection", file,
      email_or_word);
}

void TfrmMailMerge::OpenSelectionWindow(const std::string& class_name, const std::string& file,
                                        bool email_or_word) {
  TForm* window = CreateFormOfClass(class_name, this);
  // Each OK adds a new window, owned by this dialog; earlier ones are neither reused nor closed.
  selection_windows_.emplace_back(window);
  if (class_name == "TfrmContactSelection") {
    if (auto* selected = window->FindComponent<QLabel>("lblSelected")) selected->setVisible(true);
  }
  // Both properties must be set before Show(), because the contact selection decides which of its
  // buttons to enable while it is being shown. The names have to match the Q_PROPERTY declarations
  // exactly, as setProperty would otherwise just add a dynamic property and leave the member
  // unchanged.
  window->setProperty("LetterFile", QString::fromStdString(file));
  window->setProperty("EMailOrWordMerge", email_or_word);
  window->Show();
}

}  // namespace dorvik
