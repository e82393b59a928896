/*
 * Builds a dialog of two mirrored halves, one per template kind, whose buttons all work on two
 * stored paths in the settings. No path is cached in a member: each handler reads the setting
 * again, and selecting or unlinking writes it and then refreshes both name boxes. The design
 * buttons branch on whether the linked file exists, going either to editing it or to making a new
 * one. Word templates are handed to the desktop, while built-in ones open in a modal word
 * processor form found by its class name. The controls must exist before the layout, the handler
 * table and FormCreate use them.
 */
#include "client/sales/visits/frm_visit_report_templates.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/visits/visit_report_files.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/paths.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// The section and value names must match those in TfrmVisitReport::GetWordTemplate and
// GetBuiltInTemplate. If they change here alone, a template selected in this dialog no longer
// reaches the reports made in that window.
constexpr char kOptions[] = "VisitReportOptions";
constexpr char kWordValue[] = "MSWordTemplate";
constexpr char kBuiltInValue[] = "BuiltInTemplate";
// Both names are appended directly to GetVisitTemplatesFolder(), so that folder has to end with
// its separator.
constexpr char kNewWordTemplate[] = "Visit Report Template.docx";
constexpr char kNewBuiltInTemplate[] = "Visit Report Template.zbd";
constexpr char kNotWord[] =
    "The file you have choosen is not an MSWord Document\rPlease select another file to make the "
    "default document";
constexpr char kNotBuiltIn[] =
    "This file is not an Dorvik Document file\rPlease select a valid Dorvik Document as your "
    "Template";
constexpr char kNoWord[] =
    "Unable to load the MS Word application needed for this function\rMake sure you have MS Word "
    "installed on your computer";

// The box shows the bare file name although the setting holds the full path: a path ending in
// "Forms/Call.docx" shows as "Call.docx". Nothing checks the disk here, so a name stays visible
// after its file has been moved.
QString ShownName(const std::string& path) {
  return QString::fromStdString(path.empty() ? std::string() : ExtractFileName(path));
}

// One half of the dialog: a bevelled frame of caption-and-button rows and the shown name.
QFrame* Half(QWidget* parent, const char* name,
             std::initializer_list<std::pair<const char*, QWidget*>> rows) {
  auto* frame = NewControl<QFrame>(parent, name);
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Raised);
  auto* grid = new QGridLayout(frame);
  int row = 0;
  for (const auto& [caption, control] : rows) {
    auto* label = new QLabel(QString::fromUtf8(caption), frame);
    // White is readable only because the constructor paints the area behind the frames navy;
    // change the two colours together.
    label->setStyleSheet(QStringLiteral("color: white"));
    // A text box needs the full width, so its caption and the box take one grid row each across
    // both columns, while a button shares a row with its caption. For the Word half this gives
    // Design row 0, Select row 1, the caption row 2, the box row 3 and Cancel Link row 4.
    if (qobject_cast<QLineEdit*>(control) != nullptr) {
      grid->addWidget(label, row++, 0, 1, 2);
      grid->addWidget(control, row++, 0, 1, 2);
    } else {
      grid->addWidget(label, row, 0);
      grid->addWidget(control, row++, 1);
    }
  }
  return frame;
}

}  // namespace

TfrmVisitReportTemplates::TfrmVisitReportTemplates(QWidget* owner) : TForm(owner) {
  SetName("frmVisitReportTemplates");
  SetCaption("Visit Report Templates");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  // Qt does not paint a child widget's palette background by default, so without this the navy set
  // below may not show.
  area->setAutoFillBackground(true);
  QPalette palette = area->palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 128));
  area->setPalette(palette);
  // The boxes are read-only so that a path changes only through Select and Cancel Link, which
  // write the setting; setText still works on them.
  auto box = [area](const char* name) {
    auto* edit = NewControl<QLineEdit>(area, name);
    edit->setReadOnly(true);
    return edit;
  };
  cmdDesignMainQuote = NewControl<TButton>(area, "cmdDesignMainQuote", "Design");
  cmdDefaultWordTemplate = NewControl<TButton>(area, "cmdDefaultWordTemplate", "Select");
  txtVisitReportWordTemplate = box("txtVisitReportWordTemplate");
  cmdCancelWordTemplat = NewControl<TButton>(area, "cmdCancelWordTemplat", "Cancel Link");
  cmdDesignQuoteDetail = NewControl<TButton>(area, "cmdDesignQuoteDetail", "Design");
  cmdSetDefaultQuoteDetailDoc = NewControl<TButton>(area, "cmdSetDefaultQuoteDetailDoc", "Select");
  txtVisitReportBuiltInTemplate = box("txtVisitReportBuiltInTemplate");
  cmdCancelBuiltInTemplate = NewControl<TButton>(area, "cmdCancelBuiltInTemplate", "Cancel Link");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  // Closing with mrCancel undoes nothing, because Select and Cancel Link store their change at
  // once.
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);

  auto* halves = new QHBoxLayout;
  // Adding a control to a half's grid makes that frame its Qt parent in place of the client area.
  // The member pointers stay valid but do not own the controls.
  halves->addWidget(Half(area, "bvlWord",
                         {{"Design MS Word Template", cmdDesignMainQuote},
                          {"Select MS Word Template", cmdDefaultWordTemplate},
                          {"Selected MS Word Template", txtVisitReportWordTemplate},
                          {"Cancel Links To Any Word Template", cmdCancelWordTemplat}}));
  halves->addWidget(
      Half(area, "bvlBuiltIn",
           {{"Design Built In Visit Report Template", cmdDesignQuoteDetail},
            {"Select Built In Visit Report Template", cmdSetDefaultQuoteDetailDoc},
            {"Selected Built In Visit Report Template", txtVisitReportBuiltInTemplate},
            {"Cancel Links To Any Visit Template", cmdCancelBuiltInTemplate}}));
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(halves);
  layout->addLayout(ButtonRow({cmdClose}));
  resize(511, 191);

  OpenWordDocs.Name = "OpenWordDocs";
  OpenWordDocs.Filter = "Word Document|*.docx;*.doc";
  OpenWordDocs.DefaultExt = "docx";
  OpenBuiltInDocs.Name = "OpenBuiltInDocs";
  OpenBuiltInDocs.Filter = "Dorvik Document|*.zbd";
  OpenBuiltInDocs.DefaultExt = "zbd";
  const std::pair<TButton*, void (TfrmVisitReportTemplates::*)()> handlers[] = {
      {cmdDesignMainQuote, &TfrmVisitReportTemplates::cmdDesignMainQuoteClick},
      {cmdDefaultWordTemplate, &TfrmVisitReportTemplates::cmdDefaultWordTemplateClick},
      {cmdCancelWordTemplat, &TfrmVisitReportTemplates::cmdCancelWordTemplatClick},
      {cmdDesignQuoteDetail, &TfrmVisitReportTemplates::cmdDesignQuoteDetailClick},
      {cmdSetDefaultQuoteDetailDoc, &TfrmVisitReportTemplates::cmdSetDefaultQuoteDetailDocClick},
      {cmdCancelBuiltInTemplate, &TfrmVisitReportTemplates::cmdCancelBuiltInTemplateClick}};
  for (const auto& entry : handlers) {
    // A lambda may not capture a structured binding before clang 16.
    const auto handler = entry.second;
    // The member pointer is captured by value because the handlers array is gone once the
    // constructor returns, long before a click.
    entry.first->OnClick = [this, handler] { (this->*handler)(); };
  }
  // Runs last because it fills the two name boxes, which are null until created above.
  FormCreate();
}

void TfrmVisitReportTemplates::FormCreate() {
  OpenWordDocs.InitialDir = GetVisitTemplatesFolder();
  OpenBuiltInDocs.InitialDir = GetVisitTemplatesFolder();
  ShowWordTemplateName();
  ShowBuiltInTemplateName();
}

void TfrmVisitReportTemplates::ShowWordTemplateName() {
  txtVisitReportWordTemplate->setText(ShownName(settings_.ReadString(kOptions, kWordValue, "")));
}

void TfrmVisitReportTemplates::ShowBuiltInTemplateName() {
  txtVisitReportBuiltInTemplate->setText(
      ShownName(settings_.ReadString(kOptions, kBuiltInValue, "")));
}

// ---- Select and unlink ------------------------------------------------------------------------

void TfrmVisitReportTemplates::SelectTemplate(TOpenDialog& dialog, const char* value,
                                              std::initializer_list<const char*> extensions,
                                              const char* refusal) {
  // Dismissing the dialog leaves the current link as it is.
  if (!dialog.Execute()) return;
  bool fits = false;
  // One matching extension is enough, and a later mismatch cannot undo it. For "Call.docx" against
  // .DOC and .DOCX the first test fails, the second succeeds and the file is accepted.
  for (const char* extension : extensions) fits = fits || HasExtension(dialog.FileName, extension);
  if (!fits) {
    SalesInform(refusal);
    return;
  }
  // The full path is stored, since the report window reads it back and opens the template from it
  // when it next creates a document.
  settings_.WriteString(kOptions, value, dialog.FileName);
  ShowWordTemplateName();
  ShowBuiltInTemplateName();
}

void TfrmVisitReportTemplates::cmdDefaultWordTemplateClick() {
  SelectTemplate(OpenWordDocs, kWordValue, {".DOC", ".DOCX"}, kNotWord);
}

void TfrmVisitReportTemplates::cmdSetDefaultQuoteDetailDocClick() {
  SelectTemplate(OpenBuiltInDocs, kBuiltInValue, {".ZBD"}, kNotBuiltIn);
}

void TfrmVisitReportTemplates::UnlinkTemplate(const char* value, const char* question) {
  // No and Cancel both keep the link; only Yes goes on.
  if (MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) return;
  // Only the link is removed. The template file stays on disk and can be selected again.
  settings_.WriteString(kOptions, value, "");
  ShowWordTemplateName();
  ShowBuiltInTemplateName();
}

void TfrmVisitReportTemplates::cmdCancelWordTemplatClick() {
  UnlinkTemplate(kWordValue, "Are you sure you want to cancel any links to a Word Template ?");
}

void TfrmVisitReportTemplates::cmdCancelBuiltInTemplateClick() {
  UnlinkTemplate(kBuiltInValue,
                 "Are you sure you want to cancel any links to an Dorvik Template ?");
}

// ---- Design -----------------------------------------------------------------------------------

void TfrmVisitReportTemplates::cmdDesignMainQuoteClick() {
  // A link whose file no longer exists counts as no link and leads to a new template. The old path
  // stays in the setting, as CreateWordTemplate does not write it.
  if (FileExists(settings_.ReadString(kOptions, kWordValue, ""))) {
    EditWordTemplate();
  } else {
    CreateWordTemplate();
  }
}

void TfrmVisitReportTemplates::EditWordTemplate() {
  // Relies on the caller having checked that the file exists. The linked file itself is opened,
  // not a copy, so saved edits affect the reports made afterwards.
  OpenWrittenDocument(settings_.ReadString(kOptions, kWordValue, ""), kNoWord);
}

// The desktop's word processor attaches no merge data: the user types the merge file's column
// names as «Title», «Account Name», ... or inserts them as merge fields.
void TfrmVisitReportTemplates::CreateWordTemplate() {
  const std::string path = GetVisitTemplatesFolder() + kNewWordTemplate;
  // The question is asked only when the file is there. Any answer but Yes leaves that file
  // untouched and opens nothing.
  if (FileExists(path) && MessageBox(std::string("A template called '") + kNewWordTemplate +
                                         "' already exists\rDo you want to replace it?",
                                     kDorvik, TMsgIcon::Question, TMsgButtons::YesNo) != mrYes) {
    return;
  }
  try {
    // The merge file's columns, each on a line of its own: the user learns their names here.
    MakeVisitReportTemplate().SaveToFile(path);
  } catch (const std::exception&) {
    SalesInform(kNoWord);
    // Leaves before the open below, so a template that could not be built or saved is not handed
    // to the desktop.
    return;
  }
  OpenWrittenDocument(path, kNoWord);
}

// Despite its name, this handler works on the built-in visit report template and makes the same
// choice as its Word counterpart.
void TfrmVisitReportTemplates::cmdDesignQuoteDetailClick() {
  if (FileExists(settings_.ReadString(kOptions, kBuiltInValue, ""))) {
    EditBuiltInTemplate();
  } else {
    CreateBuiltInTemplate();
  }
}

void TfrmVisitReportTemplates::EditBuiltInTemplate() {
  const std::string path = settings_.ReadString(kOptions, kBuiltInValue, "");
  // The form is reached only through its registered class name, its properties and the object name
  // "RichEdit1", so renaming any of these in the word processor breaks this code without a compile
  // error. The unique_ptr deletes the form on return, although it also has a Qt parent.
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmWordProcessor", this));
  form->setProperty("DocumentFile", QString::fromStdString(path));
  form->setProperty("SaveInPlace", true);
  if (auto* editor = form->findChild<QTextEdit*>(QStringLiteral("RichEdit1"))) {
    LoadRichTextFile(path, *editor->document());
    // Loading can mark the document as modified. Clearing the flag afterwards makes it stand for
    // the user's own edits only.
    editor->document()->setModified(false);
  }
  form->SetWindowState(wsNormal);
  form->ShowModal();
}

void TfrmVisitReportTemplates::CreateBuiltInTemplate() {
  const std::string proposed = GetVisitTemplatesFolder() + kNewBuiltInTemplate;
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmWordProcessor", this));
  form->setProperty("DocumentFile", QString::fromStdString(proposed));
  // SaveInPlace is not set here, unlike in EditBuiltInTemplate: the document has no file yet, so
  // the folder and name are only proposals for the save dialog.
  form->setProperty("SaveDialogInitialDir", QString::fromStdString(GetVisitTemplatesFolder()));
  form->setProperty("SaveDialogFileName", QString::fromStdString(proposed));
  if (auto* editor = form->findChild<QTextEdit*>(QStringLiteral("RichEdit1"))) {
    editor->document()->setModified(false);
  }
  form->SetWindowState(wsNormal);
  form->ShowModal();
}

}  // namespace dorvik
