// The word processor offscreen, its dialogs and messages answered by the scripted driver: its
// commands, finding and replacing, the two ways callers use it (a new letter; a file saved in
// place) with what ShowModal returns, and its files, which are RTF whatever their name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <filesystem>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_word_processor.h"
#include "client/accounts/merge/mail_merge_registry.h"
#include "client/core/testing/program_folder_fixture.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/files.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/scripted_ui_driver.h"
#include "platform/ui/status_bar.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

constexpr char kNotSaved[] = "You have not saved this document.\rDo you want to save it?";

class WordProcessorTest : public ProgramFolderTest {
 protected:
  std::string Text(const TfrmWordProcessor& w) const {
    return w.RichEdit1->toPlainText().toStdString();
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& p : driver_.Prompts()) {
      if (p.kind == Kind::MessageBox) texts.push_back(p.text);
    }
    return texts;
  }
  // Puts the cursor at `position` without a selection.
  static void MoveTo(TfrmWordProcessor& w, int position) {
    QTextCursor cursor = w.RichEdit1->textCursor();
    cursor.setPosition(position);
    w.RichEdit1->setTextCursor(cursor);
  }

  ScriptedUiDriver driver_;
};

TEST_F(WordProcessorTest, ActionsCarryTheirCaptionsShortcutsAndHints) {
  TfrmWordProcessor w;
  EXPECT_EQ(w.Caption(), "Word Processor");
  EXPECT_EQ(w.WindowState(), wsMaximized);
  struct Case {
    TAction* action;
    const char* caption;
    const char* shortcut;
    const char* hint;
  };
  const Case cases[] = {
      {w.actNew, "&New", "Ctrl+N", "New"},
      {w.actOpen, "&Open...", "", "Open..."},
      {w.actSave, "&Save", "Ctrl+S", "Save"},
      {w.actSaveAS, "Save As...", "", "Save As..."},
      {w.actPrinterSetup, "PrinterSetup...", "", "PrinterSetup..."},
      {w.actPrint, "&Print...", "Ctrl+P", "Print..."},
      {w.actExit, "Exit", "Ctrl+Alt+X", "Exit"},
      {w.actFind, "&Find", "Ctrl+F", "Find"},
      {w.actReplace, "Replace", "", "Replace"},
      {w.actCopy, "&Copy", "Ctrl+C", "Copy"},
      {w.actPaste, "Paste", "Ctrl+V", "Paste"},
      {w.actCut, "Cut", "Ctrl+X", "Cut"},
      {w.actUndo, "Undo", "Ctrl+Z", "Undo"},
      // The Delete key deletes the selection; the command keeps its menu entry only.
      {w.actClearAll, "Clear All Text", "", "Clear All Text"},
      {w.actSelectAll, "Select All", "Ctrl+A", "Select All"},
      {w.actBold, "Bold", "Ctrl+B", "Bold"},
      {w.actItalics, "&Italics", "Ctrl+I", "Italics"},
      {w.actUnderline, "&Underline", "Ctrl+U", "Underline"},
      {w.actAlignLeft, "Align Left", "", "Align Left"},
      {w.actAlignCentre, "Align Centre", "", "Align Centre"},
      {w.actAlignRight, "Align Right", "", "Align Right"},
      {w.actColour, "Text Colour", "", "Text Colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->ShortCut(), c.shortcut);
    EXPECT_EQ(c.action->Hint(), c.hint);
  }
  std::vector<int> sizes;
  for (int i = 0; i < w.cboFontSize->count(); ++i)
    sizes.push_back(w.cboFontSize->itemText(i).toInt());
  EXPECT_EQ(sizes, (std::vector<int>{8, 10, 12, 14, 16, 18, 20, 22}));
  EXPECT_EQ(w.cboFonts->toolTip().toStdString(), "Select Font Style");
  EXPECT_EQ(w.OpenDialog1.Filter, "Document|*.RTF|Text File|*.txt|Dorvik Doc|*.zbd");
  EXPECT_EQ(w.OpenDialog1.InitialDir, Root());
  EXPECT_EQ(w.SaveDialog1.Filter, "Document|*.rtf|Text File|*.txt|Dorvik Document|*.zbd");
  EXPECT_EQ(w.SaveDialog1.FilterIndex, 3);
}

TEST_F(WordProcessorTest, FindSearchesTheWholeTextAndBeepsAtItsEnd) {
  TfrmWordProcessor w;
  w.Show();
  // Longer than the 16-bit buffer of old: a match far past it is still found.
  const QString text = QString(70000, QLatin1Char('x')) + QStringLiteral(" Needle needle");
  w.RichEdit1->setPlainText(text);
  MoveTo(w, 0);
  w.FindDialog1->txtFindText->setText(QStringLiteral("needle"));
  EXPECT_TRUE(w.FindDialog1Find());
  EXPECT_EQ(w.RichEdit1->textCursor().selectionStart(), 70008) << "case-sensitive";
  EXPECT_EQ(driver_.Beeps(), 0);
  // From the end of that match on there is none: a beep, the selection stays.
  EXPECT_FALSE(w.FindDialog1Find());
  EXPECT_EQ(driver_.Beeps(), 1);
  EXPECT_EQ(w.RichEdit1->textCursor().selectedText().toStdString(), "needle");
  // At the text's end: a beep.
  MoveTo(w, text.size());
  w.FindDialog1->txtFindText->setText(QStringLiteral("x"));
  EXPECT_FALSE(w.FindDialog1Find());
  EXPECT_EQ(driver_.Beeps(), 2);
}

TEST_F(WordProcessorTest, ReplaceStopsWhenNoMatchIsLeft) {
  struct Case {
    const char* name;
    const char* text;
    int select_from, select_to;  // the selection before
    const char* find;
    const char* replace;
    bool all;
    const char* expected;
    int beeps;
  };
  const Case cases[] = {
      // Each match is replaced once: the search goes on after the inserted text.
      {"all of a by aa, one pass", "banana a", 0, 0, "a", "aa", true, "baanaanaa aa", 1},
      {"all, nothing to find", "banana", 0, 0, "z", "y", true, "banana", 1},
      {"one: the next match", "banana", 0, 0, "an", "AN", false, "bANana", 0},
      {"one: the selection is the find text", "banana", 3, 5, "an", "-", false, "ban-a", 0},
      // Other text selected and no match after it: left as it is.
      {"one: no match after other selected text", "ab cd", 3, 5, "ab", "X", false, "ab cd", 1},
      {"all: a replacement holding the text", "aXa", 0, 0, "a", "a+a", true, "a+aXa+a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.ClearPrompts();
    TfrmWordProcessor w;
    w.RichEdit1->setPlainText(QString::fromUtf8(c.text));
    QTextCursor cursor = w.RichEdit1->textCursor();
    cursor.setPosition(c.select_from);
    cursor.setPosition(c.select_to, QTextCursor::KeepAnchor);
    w.RichEdit1->setTextCursor(cursor);
    w.ReplaceDialog1->txtFindText->setText(QString::fromUtf8(c.find));
    w.ReplaceDialog1->txtReplaceText->setText(QString::fromUtf8(c.replace));
    (c.all ? w.ReplaceDialog1->cmdReplaceAll : w.ReplaceDialog1->cmdReplace)->click();
    EXPECT_EQ(Text(w), c.expected);
    EXPECT_EQ(driver_.Beeps(), c.beeps);
  }
}

TEST_F(WordProcessorTest, EditingCommands) {
  TfrmWordProcessor w;
  w.Show();
  w.RichEdit1->setPlainText(QStringLiteral("keep this part"));
  w.RichEdit1->setFocus();
  // Delete removes the selection, not the document.
  QTextCursor cursor = w.RichEdit1->textCursor();
  cursor.setPosition(4);
  cursor.setPosition(9, QTextCursor::KeepAnchor);
  w.RichEdit1->setTextCursor(cursor);
  QTest::keyClick(w.RichEdit1, Qt::Key_Delete);
  EXPECT_EQ(Text(w), "keep part");

  // Bold toggles the selection and the tick, from the menu as from code.
  w.RichEdit1->selectAll();
  w.actBold->trigger();
  EXPECT_TRUE(w.actBold->Checked());
  EXPECT_EQ(w.RichEdit1->currentCharFormat().fontWeight(), QFont::Bold);
  w.actBold->Execute();
  EXPECT_FALSE(w.actBold->Checked());
  EXPECT_NE(w.RichEdit1->currentCharFormat().fontWeight(), QFont::Bold);
  w.actAlignCentre->Execute();
  EXPECT_EQ(w.RichEdit1->alignment(), Qt::AlignHCenter);

  // A cancelled colour dialog changes nothing; a chosen colour colours the selection.
  const QColor before = w.RichEdit1->textColor();
  driver_.AnswerColour(false);
  w.actColour->Execute();
  EXPECT_EQ(w.RichEdit1->textColor(), before);
  driver_.AnswerColour(true, QColor(Qt::red));
  w.actColour->Execute();
  EXPECT_EQ(w.RichEdit1->textColor(), QColor(Qt::red));

  // The Edit menu's state follows the selection.
  MoveTo(w, 0);
  w.Edit1Click();
  EXPECT_FALSE(w.actCut->Enabled());
  EXPECT_FALSE(w.actCopy->Enabled());
  w.RichEdit1->selectAll();
  w.Edit1Click();
  EXPECT_TRUE(w.actCopy->Enabled());

  // The status bar: today's date, and Caps Lock as the typing shows it.
  w.ActionList1Update();
  EXPECT_EQ(w.StatusBar()->Panel(0).Text(), "");
  EXPECT_EQ(w.StatusBar()->Panel(1).Text(), FormatDateTime(" dd:mmm:yyyy", Today()) + "  ");
  MoveTo(w, 0);
  // A capital typed without Shift.
  QKeyEvent capital(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("A"));
  QApplication::sendEvent(w.RichEdit1, &capital);
  w.ActionList1Update();
  EXPECT_EQ(w.StatusBar()->Panel(0).Text(), "Caps Lock");

  w.actClearAll->Execute();
  EXPECT_EQ(Text(w), "");
}

TEST_F(WordProcessorTest, EverySaveIsRichTextAndOpenReadsItBack) {
  TfrmWordProcessor w;
  w.RichEdit1->insertPlainText(QStringLiteral("Dear Ada"));
  w.RichEdit1->selectAll();
  w.actBold->Execute();
  const std::string notes = Root() + "notes.txt";
  driver_.AnswerFile(true, notes);
  w.actSaveExecute();
  EXPECT_EQ(w.DocumentFile, notes);
  EXPECT_EQ(w.Caption(), "Document name is - " + notes);
  EXPECT_FALSE(w.RichEdit1->document()->isModified());
  EXPECT_TRUE(IsRtf(ReadFileBytes(notes))) << "a .txt name holds rich text";

  TfrmWordProcessor other;
  driver_.AnswerFile(true, notes);
  other.actOpenExecute();
  EXPECT_EQ(Text(other), "Dear Ada");
  EXPECT_TRUE(other.RichEdit1->document()->begin().begin().fragment().charFormat().fontWeight() ==
              QFont::Bold)
      << "the formatting came back";
  EXPECT_FALSE(other.Untitled());
  EXPECT_EQ(other.Caption(), "Document name is - " + notes);
  EXPECT_EQ(other.SaveDialog1.FileName, notes);
  EXPECT_TRUE(other.OpenDialog1.FileName.empty());
  // A titled document saves to its file without asking; it becomes the document file, and
  // closing asks nothing more.
  other.RichEdit1->append(QStringLiteral("More"));
  const size_t prompts = driver_.Prompts().size();
  other.actSaveExecute();
  EXPECT_EQ(driver_.Prompts().size(), prompts);
  EXPECT_EQ(other.DocumentFile, notes);
  QTextDocument read;
  LoadRichTextFile(notes, read);
  EXPECT_EQ(read.toPlainText().toStdString(), "Dear Ada\nMore");
  other.Show();
  EXPECT_TRUE(other.Close());
  EXPECT_EQ(driver_.Prompts().size(), prompts);

  // Save As starts in the visit templates' folder.
  driver_.AnswerFile(false);
  other.actSaveASExecute();
  EXPECT_EQ(other.SaveDialog1.InitialDir, Root() + "VisitTemplates/");
}

TEST_F(WordProcessorTest, NewAsksAboutChangesAndSavesBeforeEmptying) {
  TfrmWordProcessor w;
  // Nothing changed: nothing happens.
  w.actNewExecute();
  EXPECT_EQ(w.Caption(), "Word Processor");
  EXPECT_TRUE(driver_.Prompts().empty());

  // No: emptied, untitled.
  w.RichEdit1->insertPlainText(QStringLiteral("draft one"));
  driver_.AnswerMessage(mrNo);
  w.actNewExecute();
  EXPECT_EQ(Text(w), "");
  EXPECT_EQ(w.Caption(), "New Document");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Do you want to save the current file ?"});
  EXPECT_EQ(driver_.Prompts().back().caption, "");
  EXPECT_TRUE(w.Untitled());

  // Yes, then the save dialog cancelled: everything stays.
  w.RichEdit1->insertPlainText(QStringLiteral("draft two"));
  driver_.AnswerMessage(mrYes);
  driver_.AnswerFile(false);
  w.actNewExecute();
  EXPECT_EQ(Text(w), "draft two");

  // Yes and a file: written there, then emptied; the next Save asks again.
  const std::string path = Root() + "draft.zbd";
  driver_.AnswerMessage(mrYes);
  driver_.AnswerFile(true, path);
  w.actNewExecute();
  EXPECT_EQ(Text(w), "");
  EXPECT_EQ(w.DocumentFile, path);
  QTextDocument read;
  LoadRichTextFile(path, read);
  EXPECT_EQ(read.toPlainText().toStdString(), "draft two");
  w.RichEdit1->insertPlainText(QStringLiteral("another letter"));
  driver_.AnswerFile(false);
  w.actSaveExecute();
  EXPECT_EQ(driver_.Prompts().back().kind, Kind::SaveFile) << "not written over draft.zbd";
  LoadRichTextFile(path, read);
  EXPECT_EQ(read.toPlainText().toStdString(), "draft two");
}

TEST_F(WordProcessorTest, CallerModesAndWhatShowModalReturns) {
  const std::string path = Root() + "Summary.rtf";
  {
    QTextDocument original;
    original.setPlainText(QStringLiteral("The original"));
    SaveRichTextFile(path, original);
  }
  const std::string original_bytes = ReadFileBytes(path);
  // A caller that opened a file to save in place, as the quotation summary's editor does.
  auto open_in_place = [&](TfrmWordProcessor& w) {
    LoadRichTextFile(path, *w.RichEdit1->document());
    w.RichEdit1->document()->setModified(false);
    w.DocumentFile = path;
    w.SaveInPlace = true;
  };
  struct Case {
    const char* name;
    bool edit;
    TModalResult answer;  // mrNone: no question expected
    TModalResult expected;
    bool written;
  };
  const Case cases[] = {
      {"modified, No: Cancel and the file unchanged", true, mrNo, mrCancel, false},
      {"modified, Yes: written back", true, mrYes, mrOk, true},
      {"unchanged: no question", false, mrNone, mrOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileReplacing(path, original_bytes);
    driver_.ClearPrompts();
    TfrmWordProcessor w;
    open_in_place(w);
    if (c.answer != mrNone) driver_.AnswerMessage(c.answer);
    driver_.OnModal([&](TForm& form) {
      auto& shown = dynamic_cast<TfrmWordProcessor&>(form);
      if (c.edit) shown.RichEdit1->append(QStringLiteral("An edit"));
      shown.Close();  // the window's close box
    });
    EXPECT_EQ(w.ShowModal(), c.expected);
    EXPECT_EQ(MessageTexts().size(), c.answer != mrNone ? 1u : 0u);
    if (c.answer != mrNone) {
      EXPECT_EQ(MessageTexts()[0], kNotSaved);
    }
    EXPECT_EQ(ReadFileBytes(path) != original_bytes, c.written);
  }

  // Save in place writes and closes with OK.
  driver_.ClearPrompts();
  TfrmWordProcessor saved;
  open_in_place(saved);
  driver_.OnModal([](TForm& form) {
    auto& shown = dynamic_cast<TfrmWordProcessor&>(form);
    shown.RichEdit1->append(QStringLiteral("Saved in place"));
    shown.actSave->Execute();
  });
  EXPECT_EQ(saved.ShowModal(), mrOk);
  QTextDocument read;
  LoadRichTextFile(path, read);
  EXPECT_EQ(read.toPlainText().toStdString(), "The original\nSaved in place");
  EXPECT_TRUE(MessageTexts().empty());

  // A new letter (the launcher's way): Exit on an unsaved letter asks; No closes with OK and no
  // document file; with NoCloseQuestion nothing is asked.
  driver_.ClearPrompts();
  TfrmWordProcessor letter;
  driver_.AnswerMessage(mrNo);
  driver_.OnModal([](TForm& form) {
    auto& shown = dynamic_cast<TfrmWordProcessor&>(form);
    shown.RichEdit1->insertPlainText(QStringLiteral("Unsaved"));
    shown.actExit->Execute();
  });
  EXPECT_EQ(letter.ShowModal(), mrOk);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kNotSaved});
  EXPECT_TRUE(letter.DocumentFile.empty());
  driver_.ClearPrompts();
  TfrmWordProcessor quiet;
  quiet.NoCloseQuestion = true;
  driver_.OnModal([](TForm& form) {
    dynamic_cast<TfrmWordProcessor&>(form).RichEdit1->insertPlainText(QStringLiteral("Mine"));
  });
  EXPECT_EQ(quiet.ShowModal(), mrOk) << "left open: closed by the driver, still OK";
  EXPECT_TRUE(MessageTexts().empty());

  // A save that fails while closing keeps the window and its text.
  driver_.ClearPrompts();
  TfrmWordProcessor failing;
  failing.DocumentFile = Root() + "no such folder/x.rtf";
  failing.SaveInPlace = true;
  failing.Show();
  failing.RichEdit1->insertPlainText(QStringLiteral("Precious"));
  driver_.AnswerMessage(mrYes);
  std::string reported;
  Application().OnException = [&](const std::exception& error) { reported = error.what(); };
  EXPECT_FALSE(failing.Close());
  Application().OnException = nullptr;
  EXPECT_NE(reported.find("x.rtf"), std::string::npos) << reported;
  EXPECT_TRUE(failing.Visible());
  EXPECT_EQ(Text(failing), "Precious");
}

TEST_F(WordProcessorTest, OtherModulesOpenItThroughTheRegistry) {
  RegisterMailMergeWindows();
  RegisterDocumentWindows();
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmWordProcessor", nullptr));
  form->setProperty("DocumentFile", QStringLiteral("/x/Visit.zbd"));
  form->setProperty("SaveInPlace", true);
  form->setProperty("NoCloseQuestion", true);
  form->setProperty("SaveDialogInitialDir", QStringLiteral("/x/"));
  auto* w = dynamic_cast<TfrmWordProcessor*>(form.get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->DocumentFile, "/x/Visit.zbd");
  EXPECT_TRUE(w->SaveInPlace);
  EXPECT_TRUE(w->NoCloseQuestion);
  EXPECT_EQ(w->SaveDialog1.InitialDir, "/x/");
  EXPECT_NE(form->FindComponent<QTextEdit>("RichEdit1"), nullptr);
}

}  // namespace
}  // namespace dorvik
