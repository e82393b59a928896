/*
 * Lets the user pick and open three Word templates, handling all of them through one table and an
 * index from 0 to 2. The constructor builds the controls, wires each pair of buttons to
 * ChooseTemplate and DesignTemplate with its index, and then runs FormCreate, which fills the
 * boxes from the settings. The settings hold the full paths and are the shared state: choosing
 * writes them and designing reads them again, while the boxes show only file names. Because each
 * choice is written at once, the dialog has nothing left to save when it closes.
 */
#include "client/sales/quotes/frm_quote_config_screen.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kSection[] = "QuotationsScreen";
constexpr char kNotWord[] =
    "The file you have choosen is not an MSWord Document\rPlease select another file to make the "
    "default document";

// Describes one template: its settings value, its folder, the example to fall back on, and its two
// messages. The folder is a function, so it is looked up when needed and not at program start; its
// result is joined directly to the example name and must end in a separator.
struct TTemplateKind {
  const char* value;
  std::string (*folder)();
  const char* example;
  const char* notice;
  const char* missing;  // the design button's message when no file is set up
};

// The row order is the index used everywhere here. Box, Dialog and the constructor's caption and
// button arrays must list the templates in the same order, or a choice would be stored under
// another template's value.
const TTemplateKind kKinds[3] = {
    {"MainQuoteDoc", GetQuotationTemplatesFolder, "Example Quote Template 1.docx",
     "You need to set up a Quotation Template",
     "There is no file set up for the Main Quotation template\rYou must select a Quotation "
     "template."},
    {"QuoteDetailDoc", GetQuotationProductsFolder, "Example Products Table 1.docx",
     "You need to set up a Product Table Template",
     "There is no file set up for the Quotation Details template\rYou must select a Product table "
     "template."},
    {"EndingNotesDoc", GetEndingNotesFolder, "Example Ending Notes 1.docx",
     "You need to set up an Ending Notes Template",
     "There is no file set up for the Ending Notes template\rYou must select an Ending Notes "
     "template."},
};

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// The text after the last path separator; the whole text when there is none.
std::string ShownName(const std::string& path) {
  // Both kinds of separator are accepted. "Quotes/Main.docx" has its last one at 6, so the text
  // from 7 on, "Main.docx", is returned. A notice from kKinds has no separator and comes back
  // whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsWordDocument(const std::string& path) {
  // The folders are cut off first so that a dot in a folder name is not taken for an extension:
  // "my.doc/plain" gives "plain", which has no dot and is refused.
  const std::string name = ShownName(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // Upper case makes the test ignore case, so "Main.Docx" gives ".DOCX" and passes. Only the name
  // is checked; the file's content is not read.
  const std::string extension = UpperCase(name.substr(dot));
  return extension == ".DOC" || extension == ".DOCX";
}

}  // namespace

TfrmQuoteConfigScreen::TfrmQuoteConfigScreen(QWidget* owner) : TForm(owner) {
  SetName("frmQuoteConfigScreen");
  SetCaption("Quote Configuration");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  // The boxes are read-only because they show a bare file name, which could not be stored as a
  // path. Changes go through the file dialog.
  auto box = [area](const char* name) {
    auto* edit = NewControl<QLineEdit>(area, name);
    edit->setReadOnly(true);
    return edit;
  };
  cmdDefaultMainQuote =
      NewControl<TButton>(area, "cmdDefaultMainQuote", "Select Quotation Template");
  txtMainQuoteDefaultFileName = box("txtMainQuoteDefaultFileName");
  cmdDesignMainQuote = NewControl<TButton>(area, "cmdDesignMainQuote", "Design Quotation Template");
  cmdSetDefaultQuoteDetailDoc =
      NewControl<TButton>(area, "cmdSetDefaultQuoteDetailDoc", "Select Product Table");
  txtQuoteDetailsDefaultFileName = box("txtQuoteDetailsDefaultFileName");
  cmdDesignQuoteDetail = NewControl<TButton>(area, "cmdDesignQuoteDetail", "Design Product Table");
  cmdSetDefaultEndingNotesTemplate =
      NewControl<TButton>(area, "cmdSetDefaultEndingNotesTemplate", "Select Ending Notes Template");
  txtDefaultEndingNotesFileName = box("txtDefaultEndingNotesFileName");
  cmdDesignEndingNotesTemplate =
      NewControl<TButton>(area, "cmdDesignEndingNotesTemplate", "Design Ending Notes");
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  // OK and Close differ only in the modal result. Close does not undo a template chosen earlier in
  // the dialog.
  cmdOK->SetModalResult(mrOk);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);

  auto* layout = new QVBoxLayout(area);
  layout->addWidget(new QLabel(
      QStringLiteral("First locate the required Quotation template, then select the required "
                     "Product table. If you want to include any Ending Notes then select this "
                     "Template too."),
      area));
  auto* grid = new QGridLayout;
  const char* captions[3] = {"Selected Quotation Template...", "Selected Product Table...",
                             "Selected Ending Notes..."};
  TButton* choose[3] = {cmdDefaultMainQuote, cmdSetDefaultQuoteDetailDoc,
                        cmdSetDefaultEndingNotesTemplate};
  TButton* design[3] = {cmdDesignMainQuote, cmdDesignQuoteDetail, cmdDesignEndingNotesTemplate};
  // Each template takes two grid rows, i * 2 and i * 2 + 1. For i = 1 the buttons and caption are
  // in row 2 and the box is below the caption in row 3.
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(choose[i], i * 2, 0);
    grid->addWidget(new QLabel(QString::fromUtf8(captions[i]), area), i * 2, 1);
    grid->addWidget(Box(i), i * 2 + 1, 1);
    grid->addWidget(design[i], i * 2, 2);
    // The index is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    choose[i]->OnClick = [this, i] { RunGuarded([this, i] { ChooseTemplate(i); }); };
    design[i]->OnClick = [this, i] { RunGuarded([this, i] { DesignTemplate(i); }); };
  }
  layout->addLayout(grid);
  for (const char* text :
       {"To sucessfully export a quotation to MS Word you need to make sure that both the Main "
        "Quotation template and the Quote Detail template have been set. If you intend to "
        "include any ending notes then you need to set these too.",
        "When designing the Main Quotation template you must make sure you include the phrase "
        "<Place product details here> exactly where you would like the Product Details table to "
        "be displayed. "}) {
    auto* label = new QLabel(QString::fromUtf8(text), area);
    label->setWordWrap(true);
    // Plain text keeps the phrase in angle brackets visible; Qt's automatic format detection could
    // take it for a markup tag.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  layout->addLayout(ButtonRow({cmdOK, cmdClose}));
  for (int i = 0; i < 3; ++i) {
    TOpenDialog& dialog = Dialog(i);
    dialog.Filter = "Word Document|*.docx;*.doc";
    dialog.DefaultExt = "docx";
  }
  OpenQuotes.Name = "OpenQuotes";
  OpenProducts.Name = "OpenProducts";
  OpenEndingNotes.Name = "OpenEndingNotes";
  resize(560, 380);
  // Runs last, because it writes into the boxes and sets up the dialogs through Box and Dialog.
  FormCreate();
}

// The array is built on each call, so it holds the pointers as they are after construction. The
// index is not checked and must be 0, 1 or 2.
QLineEdit* TfrmQuoteConfigScreen::Box(int which) const {
  QLineEdit* boxes[3] = {txtMainQuoteDefaultFileName, txtQuoteDetailsDefaultFileName,
                         txtDefaultEndingNotesFileName};
  return boxes[which];
}

TOpenDialog& TfrmQuoteConfigScreen::Dialog(int which) {
  TOpenDialog* dialogs[3] = {&OpenQuotes, &OpenProducts, &OpenEndingNotes};
  return *dialogs[which];
}

void TfrmQuoteConfigScreen::FormCreate() {
  for (int i = 0; i < 3; ++i) Dialog(i).InitialDir = kKinds[i].folder();
  LoadTemplateSettings();
}

void TfrmQuoteConfigScreen::LoadTemplateSettings() {
  TRegIniFile settings;
  std::string values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = settings.ReadString(kSection, kKinds[i].value, "");
    // A stored path that still names a file is kept, wherever the file lies. Otherwise the
    // folder's example is tried, and the notice text is the last resort.
    if (FileExists(values[i])) continue;
    const std::string example = kKinds[i].folder() + kKinds[i].example;
    values[i] = FileExists(example) ? example : kKinds[i].notice;
  }
  for (int i = 0; i < 3; ++i) {
    Box(i)->setText(QString::fromStdString(ShownName(values[i])));
    // The notice can be written too. As it names no file, DesignTemplate then answers with the
    // missing message, and the next load looks for the example again.
    settings.WriteString(kSection, kKinds[i].value, values[i]);
  }
}

void TfrmQuoteConfigScreen::ChooseTemplate(int which) {
  TOpenDialog& dialog = Dialog(which);
  if (!dialog.Execute()) return;
  // The dialog's filter does not guarantee the file type, so the name is checked before anything
  // is written. A refused file, like a cancelled dialog, leaves the setting and the box as they
  // were.
  if (!IsWordDocument(dialog.FileName)) {
    Inform(kNotWord);
    return;
  }
  TRegIniFile().WriteString(kSection, kKinds[which].value, dialog.FileName);
  Box(which)->setText(QString::fromStdString(ShownName(dialog.FileName)));
}

// The template opens in the desktop's word processor, where no merge data source can be
// attached: its merge fields are typed as «Field Name» or inserted as fields there.
void TfrmQuoteConfigScreen::DesignTemplate(int which) {
  // The path is read from the settings because the box holds only the file name. The file may also
  // have been removed since the dialog opened, hence the test that follows.
  const std::string path = TRegIniFile().ReadString(kSection, kKinds[which].value, "");
  if (!FileExists(path)) {
    Inform(kKinds[which].missing);
    return;
  }
  if (!TdmDbiSoloDorvik::OpenDocument(path)) {
    Inform(
        "Unable to load the MS Word application needed for this function\rMake sure you have MS "
        "Word installed on your computer");
  }
}

// These six handlers only fix the index. The buttons call ChooseTemplate and DesignTemplate
// directly, so a change of behaviour belongs in those two methods.
void TfrmQuoteConfigScreen::cmdDefaultMainQuoteClick() { ChooseTemplate(0); }
void TfrmQuoteConfigScreen::cmdSetDefaultQuoteDetailDocClick() { ChooseTemplate(1); }
void TfrmQuoteConfigScreen::cmdSetDefaultEndingNotesTemplateClick() { ChooseTemplate(2); }
void TfrmQuoteConfigScreen::cmdDesignMainQuoteClick() { DesignTemplate(0); }
void TfrmQuoteConfigScreen::cmdDesignQuoteDetailClick() { DesignTemplate(1); }
void TfrmQuoteConfigScreen::cmdDesignEndingNotesTemplateClick() { DesignTemplate(2); }

}  // namespace dorvik
