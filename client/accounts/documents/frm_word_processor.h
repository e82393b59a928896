// TfrmWordProcessor: "Word Processor", the program's own rich-text editor. It composes letters for
// the basic mail merge, and edits the quotation summary statement and the visit reports'
// templates and documents. Its documents are RTF whatever their extension (".zbd", ".rtf",
// ".txt"), read and written by platform/office/rtf.
//
// Callers create it (directly or through the window registry), prepare it, show it modally and
// free it; they read DocumentFile afterwards. What they set, as members or as the Qt properties of
// the same names: DocumentFile (a full path), SaveInPlace (an existing file was loaded: Save writes
// it back and closes), NoCloseQuestion (the caller saves the document itself: closing asks
// nothing), the file dialogs' folders and file names; they load a file into RichEdit1 (then clear
// its modified flag), set the window state (maximised by default) and may hide actPrint and
// actPrinterSetup. ShowModal returns OK, or Cancel when the user declined to save a modified
// document in save-in-place mode.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QToolBar>
#include <functional>
#include <string>

#include "platform/ui/action.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

// The editor: a rich-text edit that notes from typed letters whether Caps Lock is on.
class TWordProcessorEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TWordProcessorEdit(QWidget* parent = nullptr);
  bool CapsLock() const { return caps_lock_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool caps_lock_ = false;
};

// The find and replace dialogs: modeless, over the editor; their buttons call back.
class TFindReplaceDialog : public QDialog {
  Q_OBJECT

 public:
  // `replace`: with the replace text and the Replace and Replace All buttons.
  TFindReplaceDialog(QWidget* parent, const char* name, bool replace);

  QLineEdit* txtFindText = nullptr;
  QLineEdit* txtReplaceText = nullptr;  // replace dialog only
  QPushButton* cmdFindNext = nullptr;
  QPushButton* cmdReplace = nullptr;     // replace dialog only
  QPushButton* cmdReplaceAll = nullptr;  // replace dialog only
  QPushButton* cmdCancel = nullptr;

  std::string FindText() const { return txtFindText->text().toStdString(); }
  std::string ReplaceText() const {
    return txtReplaceText != nullptr ? txtReplaceText->text().toStdString() : std::string();
  }
};

class TfrmWordProcessor : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString DocumentFile READ DocumentFileText WRITE SetDocumentFileText)
  Q_PROPERTY(bool SaveInPlace MEMBER SaveInPlace)
  Q_PROPERTY(bool NoCloseQuestion MEMBER NoCloseQuestion)
  Q_PROPERTY(QString OpenDialogInitialDir READ OpenInitialDir WRITE SetOpenInitialDir)
  Q_PROPERTY(QString OpenDialogFileName READ OpenFileName WRITE SetOpenFileName)
  Q_PROPERTY(QString SaveDialogInitialDir READ SaveInitialDir WRITE SetSaveInitialDir)
  Q_PROPERTY(QString SaveDialogFileName READ SaveFileName WRITE SetSaveFileName)

 public:
  explicit TfrmWordProcessor(QWidget* owner = nullptr);
  ~TfrmWordProcessor() override;

  TWordProcessorEdit* RichEdit1 = nullptr;
  TActionList* ActionList1 = nullptr;
  TAction *actNew = nullptr, *actOpen = nullptr, *actSave = nullptr, *actSaveAS = nullptr,
          *actPrinterSetup = nullptr, *actPrint = nullptr, *actExit = nullptr, *actFind = nullptr,
          *actReplace = nullptr, *actCopy = nullptr, *actPaste = nullptr, *actCut = nullptr,
          *actUndo = nullptr, *actClearAll = nullptr, *actSelectAll = nullptr, *actBold = nullptr,
          *actItalics = nullptr, *actUnderline = nullptr, *actAlignLeft = nullptr,
          *actAlignCentre = nullptr, *actAlignRight = nullptr, *actColour = nullptr;
  QMenu *File1 = nullptr, *Edit1 = nullptr, *Font1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QFontComboBox* cboFonts = nullptr;  // "Select Font Style"
  QComboBox* cboFontSize = nullptr;   // "Select Font Size": 8 .. 22
  TOpenDialog OpenDialog1;
  TSaveDialog SaveDialog1;
  TPrintDialog PrintDialog1;
  TPrintDialog PrinterSetupDialog1;
  TFindReplaceDialog* FindDialog1 = nullptr;
  TFindReplaceDialog* ReplaceDialog1 = nullptr;

  std::string DocumentFile;
  bool SaveInPlace = false;
  bool NoCloseQuestion = false;
  // A document that was never opened or saved under a name of its own (Save asks for one).
  bool Untitled() const { return untitled_; }

  // ---- Commands -------------------------------------------------------------------------
  void actNewExecute();
  void actOpenExecute();
  void actSaveExecute();
  void actSaveASExecute();
  void actPrintExecute();
  void actPrinterSetupExecute();
  void actExitExecute();
  void actClearAllExecute();
  void actColourExecute();
  // The next match of the find dialog's text after the selection, case-sensitive, selected;
  // a beep and false when there is none.
  bool FindDialog1Find();
  // Replaces the selection when it is the find text, else the next match; once, or (`all`)
  // until no match is left.
  void ReplaceDialog1Replace(bool all);
  // The selection's font name and size in the tool bar's lists.
  void RichEdit1SelectionChange();
  // The status bar ("Caps Lock", today's date) and what Paste and Undo may do now.
  void ActionList1Update();
  // Cut and Copy need a selection, Paste text on the clipboard.
  void Edit1Click();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupActions();
  void SetupMenusAndToolBar();
  // Writes the editor to `path` as RTF; raises on failure.
  void WriteDocument(const std::string& path);
  // The save dialog; confirmed: written there, the document file, caption. False on Cancel.
  bool SaveThroughDialog();
  void ToggleStyle(TAction* action, const std::function<void(QTextCharFormat&, bool)>& apply);
  void Align(Qt::Alignment alignment);
  // Selects the next match of `text` after the selection; a beep and false when there is none.
  bool FindNext(const QString& text);

  QString DocumentFileText() const { return QString::fromStdString(DocumentFile); }
  void SetDocumentFileText(const QString& v) { DocumentFile = v.toStdString(); }
  QString OpenInitialDir() const { return QString::fromStdString(OpenDialog1.InitialDir); }
  void SetOpenInitialDir(const QString& v) { OpenDialog1.InitialDir = v.toStdString(); }
  QString OpenFileName() const { return QString::fromStdString(OpenDialog1.FileName); }
  void SetOpenFileName(const QString& v) { OpenDialog1.FileName = v.toStdString(); }
  QString SaveInitialDir() const { return QString::fromStdString(SaveDialog1.InitialDir); }
  void SetSaveInitialDir(const QString& v) { SaveDialog1.InitialDir = v.toStdString(); }
  QString SaveFileName() const { return QString::fromStdString(SaveDialog1.FileName); }
  void SetSaveFileName(const QString& v) { SaveDialog1.FileName = v.toStdString(); }

  bool untitled_ = true;
  QColor colour_ = Qt::black;
  std::string printer_name_;
};

}  // namespace dorvik
