/*
 * Rich text editor window: it loads a file into the editor, lets the user format, search and print
 * the text, and writes it back as rich text. Menus, toolbar and shortcuts share one set of
 * actions, so the constructor builds the editor first, then the actions, then the menus and
 * toolbar that use both. Whether a save or close asks a question depends on the document's
 * modified flag, SaveInPlace and untitled_, so code that loads, saves or empties the text must
 * keep them in step. DoClose is the last place where unsaved text can be kept.
 */
#include "client/accounts/documents/frm_word_processor.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base/cde_definitions.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNotSaved[] = "You have not saved this document.\rDo you want to save it?";
constexpr char kDocumentName[] = "Document name is - ";

// The caption without its accelerator marker: "&Open..." -> "Open...", "&&" -> "&".
std::string WithoutAccelerator(const std::string& caption) {
  std::string plain;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // Taking the second "&" here steps past it, so "A && B" becomes "A & B"; a lone "&" at the
      // end is dropped.
      if (i + 1 < caption.size() && caption[i + 1] == '&') plain += caption[++i];
      continue;
    }
    plain += caption[i];
  }
  return plain;
}

}  // namespace

// ---- The editor ----------------------------------------------------------------------------

TWordProcessorEdit::TWordProcessorEdit(QWidget* parent) : QTextEdit(parent) {}

void TWordProcessorEdit::keyPressEvent(QKeyEvent* event) {
  // Qt does not report the Caps Lock state; a typed letter shows it: capital without Shift, or
  // small with it, means it is on.
  const QString text = event->text();
  // Letters without case, such as Chinese ones, say nothing about Caps Lock and are skipped; the
  // last known state then stays.
  if (text.size() == 1 && text[0].isLetter() && text[0].isUpper() != text[0].isLower()) {
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    // "A" without Shift gives true != false, so on; "A" with Shift gives true != true, so off.
    caps_lock_ = text[0].isUpper() != shift;
  }
  QTextEdit::keyPressEvent(event);
}

// ---- Find and replace dialogs -----------------------------------------------------------------

TFindReplaceDialog::TFindReplaceDialog(QWidget* parent, const char* name, bool replace)
    : QDialog(parent) {
  setObjectName(QString::fromUtf8(name));
  setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
  setModal(false);
  txtFindText = NewControl<QLineEdit>(this, "txtFindText");
  auto* find_label = new QLabel(QStringLiteral("Find what:"), this);
  find_label->setBuddy(txtFindText);
  cmdFindNext = NewControl<QPushButton>(this, "cmdFindNext", QStringLiteral("Find Next"));
  cmdFindNext->setDefault(true);
  cmdCancel = NewControl<QPushButton>(this, "cmdCancel", QStringLiteral("Cancel"));
  auto* fields = new QVBoxLayout;
  fields->addWidget(find_label);
  fields->addWidget(txtFindText);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cmdFindNext);
  // The Find dialog gets none of these controls, so their handlers are connected for
  // ReplaceDialog1 alone.
  if (replace) {
    txtReplaceText = NewControl<QLineEdit>(this, "txtReplaceText");
    auto* replace_label = new QLabel(QStringLiteral("Replace with:"), this);
    replace_label->setBuddy(txtReplaceText);
    fields->addWidget(replace_label);
    fields->addWidget(txtReplaceText);
    cmdReplace = NewControl<QPushButton>(this, "cmdReplace", QStringLiteral("Replace"));
    cmdReplaceAll = NewControl<QPushButton>(this, "cmdReplaceAll", QStringLiteral("Replace All"));
    buttons->addWidget(cmdReplace);
    buttons->addWidget(cmdReplaceAll);
  }
  buttons->addWidget(cmdCancel);
  buttons->addStretch(1);
  fields->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);
  // Hidden, not destroyed: the window creates its two dialogs once, and the typed text is still
  // there the next time.
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::hide);
}

// ---- The window ------------------------------------------------------------------------------

TfrmWordProcessor::TfrmWordProcessor(QWidget* owner) : TForm(owner) {
  SetName("frmWordProcessor");
  SetCaption("Word Processor");
  RichEdit1 = NewControl<TWordProcessorEdit>(ClientArea(), "RichEdit1");
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(RichEdit1);

  OpenDialog1.Name = "OpenDialog1";
  OpenDialog1.Title = "Load File...";
  // Descriptions and patterns alternate, so this string holds three filters; FilterIndex 3,
  // counted from 1, is the *.zbd one.
  OpenDialog1.Filter = "Document|*.RTF|Text File|*.txt|Dorvik Doc|*.zbd";
  OpenDialog1.FilterIndex = 3;
  OpenDialog1.DefaultExt = "*.zbd";
  OpenDialog1.Options = ofFileMustExist | ofNoReadOnlyReturn | ofHideReadOnly;
  OpenDialog1.InitialDir = ProgramFolder();
  SaveDialog1.Name = "SaveDialog1";
  SaveDialog1.Title = "Save File...";
  SaveDialog1.Filter = "Document|*.rtf|Text File|*.txt|Dorvik Document|*.zbd";
  SaveDialog1.FilterIndex = 3;
  SaveDialog1.DefaultExt = "*.zbd";
  SaveDialog1.Options =
      ofOverwritePrompt | ofCreatePrompt | ofPathMustExist | ofNoReadOnlyReturn | ofHideReadOnly;
  PrintDialog1.Name = "PrintDialog1";
  PrinterSetupDialog1.Name = "PrinterSetupDialog1";
  FindDialog1 = new TFindReplaceDialog(this, "FindDialog1", false);
  ReplaceDialog1 = new TFindReplaceDialog(this, "ReplaceDialog1", true);
  connect(FindDialog1->cmdFindNext, &QPushButton::clicked, this,
          Guarded([this] { FindDialog1Find(); }));
  connect(ReplaceDialog1->cmdFindNext, &QPushButton::clicked, this,
          Guarded([this] { FindNext(QString::fromStdString(ReplaceDialog1->FindText())); }));
  connect(ReplaceDialog1->cmdReplace, &QPushButton::clicked, this,
          Guarded([this] { ReplaceDialog1Replace(false); }));
  connect(ReplaceDialog1->cmdReplaceAll, &QPushButton::clicked, this,
          Guarded([this] { ReplaceDialog1Replace(true); }));

  // The order matters: the actions capture RichEdit1, and the menus and toolbar add actions that
  // must exist by then.
  SetupActions();
  SetupMenusAndToolBar();
  TStatusBar* bar = StatusBar();
  // ActionList1Update addresses these panels by index: 0 for Caps Lock, 1 for the date.
  bar->AddPanel(120);
  bar->AddPanel(0);

  // Connected after the toolbar is built, because the handler writes to the font boxes and
  // actUndo.
  connect(RichEdit1, &QTextEdit::currentCharFormatChanged, this,
          Guarded([this] { RichEdit1SelectionChange(); }));
  connect(RichEdit1, &QTextEdit::selectionChanged, this,
          Guarded([this] { RichEdit1SelectionChange(); }));
  SetWindowState(wsMaximized);
  resize(760, 540);
}

TfrmWordProcessor::~TfrmWordProcessor() = default;

void TfrmWordProcessor::SetupActions() {
  ActionList1 = new TActionList(this);
  struct Def {
    TAction** member;
    const char* name;
    const char* caption;
    const char* shortcut;
    std::function<void()> execute;
  };
  QTextEdit* edit = RichEdit1;
  const Def defs[] = {
      {&actNew, "actNew", "&New", "Ctrl+N", [this] { actNewExecute(); }},
      {&actOpen, "actOpen", "&Open...", "", [this] { actOpenExecute(); }},
      {&actSave, "actSave", "&Save", "Ctrl+S", [this] { actSaveExecute(); }},
      {&actSaveAS, "actSaveAS", "Save As...", "", [this] { actSaveASExecute(); }},
      {&actPrinterSetup, "actPrinterSetup", "PrinterSetup...", "",
       [this] { actPrinterSetupExecute(); }},
      {&actPrint, "actPrint", "&Print...", "Ctrl+P", [this] { actPrintExecute(); }},
      {&actExit, "actExit", "Exit", "Ctrl+Alt+X", [this] { actExitExecute(); }},
      {&actFind, "actFind", "&Find", "Ctrl+F",
       [this] {
         FindDialog1->show();
         FindDialog1->raise();
       }},
      {&actReplace, "actReplace", "Replace", "",
       [this] {
         ReplaceDialog1->show();
         ReplaceDialog1->raise();
       }},
      {&actCopy, "actCopy", "&Copy", "Ctrl+C", [edit] { edit->copy(); }},
      {&actPaste, "actPaste", "Paste", "Ctrl+V", [edit] { edit->paste(); }},
      {&actCut, "actCut", "Cut", "Ctrl+X", [edit] { edit->cut(); }},
      {&actUndo, "actUndo", "Undo", "Ctrl+Z", [edit] { edit->undo(); }},
      // No shortcut: the Delete key deletes the selection as in every editor.
      {&actClearAll, "actClearAll", "Clear All Text", "", [this] { actClearAllExecute(); }},
      {&actSelectAll, "actSelectAll", "Select All", "Ctrl+A", [edit] { edit->selectAll(); }},
      {&actBold, "actBold", "Bold", "Ctrl+B",
       [this] {
         ToggleStyle(actBold, [](QTextCharFormat& f, bool on) {
           f.setFontWeight(on ? QFont::Bold : QFont::Normal);
         });
       }},
      {&actItalics, "actItalics", "&Italics", "Ctrl+I",
       [this] {
         ToggleStyle(actItalics, [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
       }},
      {&actUnderline, "actUnderline", "&Underline", "Ctrl+U",
       [this] {
         ToggleStyle(actUnderline, [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); });
       }},
      {&actAlignLeft, "actAlignLeft", "Align Left", "", [this] { Align(Qt::AlignLeft); }},
      {&actAlignCentre, "actAlignCentre", "Align Centre", "", [this] { Align(Qt::AlignHCenter); }},
      {&actAlignRight, "actAlignRight", "Align Right", "", [this] { Align(Qt::AlignRight); }},
      {&actColour, "actColour", "Text Colour", "", [this] { actColourExecute(); }},
  };
  for (const Def& def : defs) {
    TAction* action = ActionList1->Add(def.name, def.caption);
    *def.member = action;
    if (*def.shortcut != '\0') action->SetShortCut(def.shortcut);
    action->SetHint(WithoutAccelerator(def.caption));
    action->OnExecute = def.execute;
    // Live shortcuts need the action in the window.
    addAction(action);
  }
  // This has to follow the loop: until then these pointers have not been filled.
  for (TAction* style : {actBold, actItalics, actUnderline}) style->setCheckable(true);
  // One action carries the update for the whole window; the handler sets the status bar, Paste and
  // Undo, not actNew.
  actNew->OnUpdate = [this] { ActionList1Update(); };
}

// Menu and toolbar hold the same action objects, so enabling or ticking one shows in both.
void TfrmWordProcessor::SetupMenusAndToolBar() {
  File1 = menuBar()->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  for (TAction* a : {actNew, actOpen, actSave, actSaveAS}) File1->addAction(a);
  File1->addSeparator();
  for (TAction* a : {actPrinterSetup, actPrint}) File1->addAction(a);
  File1->addSeparator();
  File1->addAction(actExit);
  Edit1 = menuBar()->addMenu(QStringLiteral("&Edit"));
  Edit1->setObjectName(QStringLiteral("Edit1"));
  for (TAction* a : {actUndo}) Edit1->addAction(a);
  Edit1->addSeparator();
  for (TAction* a : {actCut, actCopy, actPaste, actSelectAll, actClearAll}) Edit1->addAction(a);
  Edit1->addSeparator();
  for (TAction* a : {actFind, actReplace}) Edit1->addAction(a);
  // Cut, Copy and Paste are set just before the menu opens, from the selection and clipboard of
  // that moment.
  connect(Edit1, &QMenu::aboutToShow, this, Guarded([this] { Edit1Click(); }));
  Font1 = menuBar()->addMenu(QStringLiteral("F&ont"));
  Font1->setObjectName(QStringLiteral("Font1"));
  for (TAction* a : {actBold, actItalics, actUnderline}) Font1->addAction(a);
  Font1->addSeparator();
  for (TAction* a : {actAlignLeft, actAlignCentre, actAlignRight}) Font1->addAction(a);
  Font1->addSeparator();
  Font1->addAction(actColour);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  for (TAction* a : {actNew, actOpen, actSave, actPrint}) ToolBar1->addAction(a);
  ToolBar1->addSeparator();
  for (TAction* a : {actCut, actCopy, actPaste, actUndo}) ToolBar1->addAction(a);
  ToolBar1->addSeparator();
  cboFonts = NewControl<QFontComboBox>(ToolBar1, "cboFonts");
  cboFonts->setToolTip(QStringLiteral("Select Font Style"));
  cboFonts->setCurrentFont(RichEdit1->currentFont());
  ToolBar1->addWidget(cboFonts);
  cboFontSize = NewControl<QComboBox>(ToolBar1, "cboFontSize");
  cboFontSize->setToolTip(QStringLiteral("Select Font Size"));
  for (int size : {8, 10, 12, 14, 16, 18, 20, 22}) cboFontSize->addItem(QString::number(size));
  ToolBar1->addWidget(cboFontSize);
  ToolBar1->addSeparator();
  for (TAction* a : {actBold, actItalics, actUnderline, actAlignLeft, actAlignCentre, actAlignRight,
                     actColour}) {
    ToolBar1->addAction(a);
  }
  addToolBar(ToolBar1);

  // activated comes only from a choice by the user, so the boxes can follow the cursor without
  // formatting the text.
  connect(cboFonts, &QComboBox::activated, this, Guarded([this] {
            QTextCharFormat format;
            // Only the family is set, so merging leaves size, weight and colour as they are;
            // without a selection it applies to the text typed next.
            format.setFontFamilies(QStringList{cboFonts->currentFont().family()});
            RichEdit1->mergeCurrentCharFormat(format);
          }));
  connect(cboFontSize, &QComboBox::activated, this, Guarded([this] {
            QTextCharFormat format;
            format.setFontPointSize(cboFontSize->currentText().toDouble());
            RichEdit1->mergeCurrentCharFormat(format);
          }));
}

// ---- Commands ---------------------------------------------------------------------------------

void TfrmWordProcessor::WriteDocument(const std::string& path) {
  // Rich text whatever the extension: a ".txt" save keeps its formatting too.
  SaveRichTextFile(path, *RichEdit1->document());
}

// False means the dialog was cancelled. If the write throws, the caption, DocumentFile and the
// modified flag keep their old values, so the text still counts as unsaved.
bool TfrmWordProcessor::SaveThroughDialog() {
  if (!SaveDialog1.Execute()) return false;
  const std::string path = SaveDialog1.FileName;
  WriteDocument(path);
  SetCaption(kDocumentName + path);
  DocumentFile = path;
  RichEdit1->document()->setModified(false);
  return true;
}

void TfrmWordProcessor::actNewExecute() {
  if (!RichEdit1->document()->isModified()) return;
  if (MessageBox("Do you want to save the current file ?", "", TMsgIcon::Question,
                 TMsgButtons::YesNo) == mrYes) {
    // Saved to the chosen file before the editor is emptied; Cancel keeps everything.
    if (!SaveThroughDialog()) return;
  }
  RichEdit1->clear();
  RichEdit1->document()->clearUndoRedoStacks();
  // An emptied document must not count as changed, or closing the window would offer to save it.
  RichEdit1->document()->setModified(false);
  SetCaption("New Document");
  // Untitled again, so that the next Save asks for a name instead of writing the new text over
  // the document just saved.
  untitled_ = true;
}

void TfrmWordProcessor::actOpenExecute() {
  if (!OpenDialog1.Execute()) return;
  const std::string path = OpenDialog1.FileName;
  LoadRichTextFile(path, *RichEdit1->document());
  // Undo must not lead back to the text that was there before loading.
  RichEdit1->document()->clearUndoRedoStacks();
  RichEdit1->document()->setModified(false);
  SetCaption(kDocumentName + path);
  // With untitled_ false, this name lets the next Save outside SaveInPlace write back to the
  // opened file without a dialog.
  SaveDialog1.FileName = path;
  OpenDialog1.FileName.clear();
  untitled_ = false;
}

// Three ways out: with SaveInPlace the text goes to DocumentFile and the window closes; a named
// document is written to its file and stays open; otherwise the dialog asks for a name.
void TfrmWordProcessor::actSaveExecute() {
  if (SaveInPlace) {
    WriteDocument(DocumentFile);
    // Cleared before Close, so that DoClose finds nothing to ask about. If the write throws,
    // neither line runs and the window stays open.
    RichEdit1->document()->setModified(false);
    Close();
    return;
  }
  if (!untitled_ && !SaveDialog1.FileName.empty()) {
    WriteDocument(SaveDialog1.FileName);
    DocumentFile = SaveDialog1.FileName;
    RichEdit1->document()->setModified(false);
    return;
  }
  SaveThroughDialog();
}

void TfrmWordProcessor::actSaveASExecute() {
  // The folder stays set on SaveDialog1, so a later save through the dialog is given it as well.
  SaveDialog1.InitialDir = GetVisitTemplatesFolder();
  SaveThroughDialog();
}

void TfrmWordProcessor::actPrinterSetupExecute() {
  // Used by actPrintExecute when the print dialog names no printer; cancelling keeps the earlier
  // choice.
  if (PrinterSetupDialog1.Execute()) printer_name_ = PrinterSetupDialog1.PrinterName;
}

void TfrmWordProcessor::actPrintExecute() {
  if (!PrintDialog1.Execute()) return;
  QPrinter printer(QPrinter::HighResolution);
  if (PrintDialog1.PrintToFile && !PrintDialog1.PrintFileName.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(PrintDialog1.PrintFileName));
  } else {
    const std::string name =
        !PrintDialog1.PrinterName.empty() ? PrintDialog1.PrinterName : printer_name_;
    if (!name.empty()) printer.setPrinterName(QString::fromStdString(name));
  }
  printer.setCopyCount(std::max(1, PrintDialog1.Copies));
  QPainter painter;
  // The output format, file or printer name and copy count are set above because they have to be
  // in place when painting begins.
  if (!painter.begin(&printer)) throw Exception("The printer could not be started");
  // The lines as plain text in the editor's base font: formatting is not printed.
  painter.setFont(RichEdit1->document()->defaultFont());
  // Measured for the printer: screen metrics would be far too small at printer resolution and the
  // lines would overlap.
  const QFontMetrics metrics(painter.font(), &printer);
  const int height = printer.pageLayout().paintRectPixels(printer.resolution()).height();
  // drawText takes the baseline, so the first line starts one ascent down to fit on the page.
  int y = metrics.ascent();
  for (const QString& line : RichEdit1->toPlainText().split(QLatin1Char('\n'))) {
    // With height 1000, ascent 80, descent 20 and spacing 100, baselines run 80, 180 and so on to
    // 980, which just fits; 1080 + 20 exceeds 1000 and starts a new page. The second test draws
    // the first line of a page even if the page is too low for it, rather than leaving the page
    // blank.
    if (y + metrics.descent() > height && y > metrics.ascent()) {
      printer.newPage();
      y = metrics.ascent();
    }
    painter.drawText(0, y, line);
    y += metrics.lineSpacing();
  }
  painter.end();
}

void TfrmWordProcessor::actExitExecute() {
  if (IsShownModal()) {
    SetModalResult(mrOk);
  } else {
    Close();
  }
  TApplication::ProcessMessages();
}

// Empties the text only: unlike New, it keeps the caption, untitled_ and the file names.
void TfrmWordProcessor::actClearAllExecute() { RichEdit1->clear(); }

void TfrmWordProcessor::actColourExecute() {
  // A cancelled dialog leaves the text as it is.
  if (!ColorDialog(colour_)) return;
  RichEdit1->setTextColor(colour_);
}

void TfrmWordProcessor::ToggleStyle(TAction* action,
                                    const std::function<void(QTextCharFormat&, bool)>& apply) {
  // The tick is kept here: a checkable action also ticks itself when the user triggers it.
  const bool on = !action->property("dorvikTick").toBool();
  // An unset property reads as false, so the first trigger turns the style on and the second turns
  // it off.
  action->setProperty("dorvikTick", on);
  action->setChecked(on);
  // The format holds just this one property, so turning on bold leaves italics and colour in the
  // selection unchanged.
  QTextCharFormat format;
  apply(format, on);
  RichEdit1->mergeCurrentCharFormat(format);
}

// Alignment belongs to paragraphs, so the whole paragraph with the cursor moves, not just the
// selected characters.
void TfrmWordProcessor::Align(Qt::Alignment alignment) { RichEdit1->setAlignment(alignment); }

bool TfrmWordProcessor::FindDialog1Find() {
  return FindNext(QString::fromStdString(FindDialog1->FindText()));
}

bool TfrmWordProcessor::FindNext(const QString& text) {
  QTextCursor from = RichEdit1->textCursor();
  // Starting at the end of the selection moves past the last match: with 4 to 8 selected, the next
  // search starts at 8. It does not wrap round to the beginning.
  from.setPosition(from.selectionEnd());
  // The whole document is searched, however long it is.
  const QTextCursor found =
      text.isEmpty() ? QTextCursor()
                     : RichEdit1->document()->find(text, from, QTextDocument::FindCaseSensitively);
  if (found.isNull()) {
    Beep();
    return false;
  }
  // The match becomes the selection, which is what ReplaceDialog1Replace compares and overwrites.
  RichEdit1->setTextCursor(found);
  return true;
}

void TfrmWordProcessor::ReplaceDialog1Replace(bool all) {
  const QString find = QString::fromStdString(ReplaceDialog1->FindText());
  const QString replace = QString::fromStdString(ReplaceDialog1->ReplaceText());
  // An empty find text would equal an empty selection, and Replace All would insert without end.
  if (find.isEmpty()) return;
  // Replace makes one pass; Replace All goes on from the current selection to the end of the
  // document.
  do {
    // No match left: stop, whatever else is selected.
    if (RichEdit1->textCursor().selectedText() != find && !FindNext(find)) return;
    // The search goes on after the inserted text, so a replacement holding the find text is
    // not found again.
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.insertText(replace);
    // textCursor() gives a copy, so the position after the insertion is handed back for FindNext
    // to continue from.
    RichEdit1->setTextCursor(cursor);
  } while (all);
}

void TfrmWordProcessor::RichEdit1SelectionChange() {
  const QTextCharFormat format = RichEdit1->currentCharFormat();
  {
    // The box only mirrors the cursor here; blocked signals keep that from being taken for a
    // choice by the user.
    const QSignalBlocker block(cboFonts);
    cboFonts->setCurrentFont(format.font());
  }
  {
    const QSignalBlocker block(cboFontSize);
    // A format without its own size reports 0; the text is then shown in the document's default
    // size.
    const double size = format.fontPointSize() > 0
                            ? format.fontPointSize()
                            : RichEdit1->document()->defaultFont().pointSizeF();
    // A whole size is written without decimals, 12.0 as "12", and so can match an entry in the
    // list.
    cboFontSize->setCurrentText(QString::number(size));
  }
  actUndo->SetEnabled(true);
}

void TfrmWordProcessor::ActionList1Update() {
  TStatusBar* bar = StatusBar();
  // The state comes from the last letter typed, so pressing Caps Lock alone does not change the
  // panel.
  bar->Panel(0).SetText(RichEdit1->CapsLock() ? "Caps Lock" : "");
  bar->Panel(1).SetText(FormatDateTime(" dd:mmm:yyyy", Today()) + "  ");
  actPaste->SetEnabled(RichEdit1->canPaste());
  actUndo->SetEnabled(RichEdit1->document()->isUndoAvailable());
}

void TfrmWordProcessor::Edit1Click() {
  const bool selected = RichEdit1->textCursor().hasSelection();
  actCut->SetEnabled(selected);
  actCopy->SetEnabled(selected);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  actPaste->SetEnabled(data != nullptr && data->hasText());
}

// An unmodified document, or NoCloseQuestion, goes straight to the base class with mrOk. Otherwise
// the answer decides: Yes saves first, while No with SaveInPlace reports mrCancel, so the caller
// can tell that the changes were not kept.
void TfrmWordProcessor::DoClose(TCloseAction& action) {
  SetModalResult(mrOk);
  if (!NoCloseQuestion && RichEdit1->document()->isModified()) {
    const bool save = MessageBox(kNotSaved, "", TMsgIcon::Question, TMsgButtons::YesNo) == mrYes;
    // Set inside the lambda because the rethrown exception is meant for RunGuarded; the flag
    // carries the failure out here.
    bool failed = false;
    if (save) {
      // A document that could not be written stays on screen rather than being lost.
      RunGuarded([&] {
        try {
          if (SaveInPlace) {
            WriteDocument(DocumentFile);
            RichEdit1->document()->setModified(false);
          } else {
            SaveThroughDialog();
          }
        } catch (...) {
          failed = true;
          throw;
        }
      });
    } else if (SaveInPlace) {
      SetModalResult(mrCancel);
    }
    if (failed) {
      // caNone keeps the window open, and the return skips the base class.
      action = TCloseAction::caNone;
      return;
    }
    if (!SaveInPlace) TApplication::ProcessMessages();
  }
  TForm::DoClose(action);
}

}  // namespace dorvik
