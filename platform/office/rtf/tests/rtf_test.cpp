/*
 * Checks the RTF writer and reader against each other, and the reader against hand-written input.
 * For a round trip a document is built through a cursor, written and read into a second document;
 * Describe then walks the frames, blocks and runs of both and turns them into strings, so a failed
 * comparison can be read. The sample from a word processor is compared through Describe too, while
 * the tests of code pages, skipped content and damaged input compare plain text. The last tests
 * cover bytes that are not RTF, and real files in a temporary folder.
 */
#include "platform/office/rtf/rtf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

// ---- Describing a document, so that two can be compared -----------------------------------------

std::string FormatOf(const QTextDocument& document, const QTextCharFormat& format) {
  // Fills in the document's defaults for an unset family or size. The writer spells both out in
  // each run, so a plain run could otherwise read back as different from the original.
  QStringList families = format.fontFamilies().toStringList();
  QString family = families.isEmpty() ? document.defaultFont().family() : families.first();
  double points = format.hasProperty(QTextFormat::FontPointSize)
                      ? format.fontPointSize()
                      : document.defaultFont().pointSizeF();
  // The size is shown in half points, as in \fs, so 10.5 becomes 21 and the half is not lost in
  // the cast.
  std::string text = family.toStdString() + " " + std::to_string(static_cast<int>(points * 2));
  if (format.fontWeight() >= QFont::Bold) text += " b";
  if (format.fontItalic()) text += " i";
  if (format.fontUnderline()) text += " u";
  if (format.hasProperty(QTextFormat::ForegroundBrush)) {
    text += " fg" + format.foreground().color().name().toStdString();
  }
  if (format.hasProperty(QTextFormat::BackgroundBrush) &&
      format.background().style() != Qt::NoBrush) {
    text += " bg" + format.background().color().name().toStdString();
  }
  return text;
}

// Gives for example P[4] (Total|Arial 24 b) for a centred, bold paragraph in 12 points. The number
// is Qt's horizontal alignment flag, 4 for AlignHCenter; [-] means that the block sets none, which
// is kept apart from an explicit left, [1].
std::string DescribeBlock(const QTextDocument& document, const QTextBlock& block) {
  std::string text = "P";
  QTextBlockFormat format = block.blockFormat();
  text +=
      format.hasProperty(QTextFormat::BlockAlignment)
          ? "[" + std::to_string(static_cast<int>(format.alignment() & Qt::AlignHorizontal_Mask)) +
                "]"
          : "[-]";
  std::string last_format, run;
  // Neighbouring fragments with equal descriptions are joined into one run, so the result does not
  // depend on how a document happens to split its text.
  auto flush = [&] {
    if (!run.empty()) text += " (" + run + "|" + last_format + ")";
    run.clear();
  };
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    std::string format_text = FormatOf(document, fragment.charFormat());
    if (format_text != last_format) flush();
    last_format = format_text;
    run += fragment.text().toStdString();
  }
  flush();
  return text;
}

// Writes one line per paragraph, and for a table a line such as T2x3 and then one per cell. Other
// frames add their contents without a mark, since the writer does not record them either.
void DescribeFrame(const QTextDocument& document, QTextFrame* frame, std::string& out) {
  for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
    if (QTextFrame* child = it.currentFrame()) {
      auto* table = qobject_cast<QTextTable*>(child);
      if (table == nullptr) {
        DescribeFrame(document, child, out);
        continue;
      }
      out += "T" + std::to_string(table->rows()) + "x" + std::to_string(table->columns()) + "\n";
      for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
          out += "  cell " + std::to_string(r) + "," + std::to_string(c) + ":";
          QTextTableCell cell = table->cellAt(r, c);
          for (QTextFrame::iterator in = cell.begin(); !in.atEnd(); ++in) {
            if (in.currentBlock().isValid())
              out += " " + DescribeBlock(document, in.currentBlock());
          }
          out += "\n";
        }
      }
    } else if (it.currentBlock().isValid()) {
      out += DescribeBlock(document, it.currentBlock()) + "\n";
    }
  }
}

std::string Describe(const QTextDocument& document) {
  std::string out;
  DescribeFrame(document, document.rootFrame(), out);
  return out;
}

// An argument left at its default leaves its property absent. That matters because the writer and
// FormatOf ask hasProperty: a size of 0 must mean the document's size, not a size that was set to
// 0.
QTextCharFormat Format(bool bold = false, bool italic = false, bool underline = false,
                       double points = 0, const char* family = nullptr, QColor colour = QColor(),
                       QColor background = QColor()) {
  QTextCharFormat format;
  if (bold) format.setFontWeight(QFont::Bold);
  if (italic) format.setFontItalic(true);
  if (underline) format.setFontUnderline(true);
  if (points > 0) format.setFontPointSize(points);
  if (family != nullptr) format.setFontFamilies({QString::fromUtf8(family)});
  if (colour.isValid()) format.setForeground(colour);
  if (background.isValid()) format.setBackground(background);
  return format;
}

// AlignLeft becomes a set property here too, unlike in a bare QTextBlockFormat.
QTextBlockFormat Aligned(Qt::Alignment alignment) {
  QTextBlockFormat format;
  format.setAlignment(alignment);
  return format;
}

std::string ReadText(std::string_view rtf) {
  QTextDocument document;
  ReadRtf(rtf, document);
  return document.toPlainText().toStdString();
}

// ---- Round trips
// ---------------------------------------------------------------------------------

TEST(Rtf, DocumentsReadBackAsTheyWereWritten) {
  // build gets a cursor at the start of an empty document and may move it, as the table case does.
  struct Case {
    const char* what;
    std::function<void(QTextCursor&)> build;
  };
  const Case cases[] = {
      {"empty", [](QTextCursor&) {}},
      {"paragraphs",
       [](QTextCursor& c) {
         c.insertText("First paragraph");
         c.insertBlock();
         c.insertBlock();
         c.insertText("Third, after an empty one");
       }},
      {"each format",
       [](QTextCursor& c) {
         c.insertText("plain ");
         c.insertText("bold ", Format(true));
         c.insertText("italic ", Format(false, true));
         c.insertText("underlined ", Format(false, false, true));
         c.insertText("all three ", Format(true, true, true));
         c.insertText("big ", Format(false, false, false, 18));
         c.insertText("half ", Format(false, false, false, 10.5));
         c.insertText("Courier ", Format(false, false, false, 0, "Courier New"));
         c.insertText("red ", Format(false, false, false, 0, nullptr, QColor(200, 10, 20)));
         c.insertText("marked", Format(false, false, false, 0, nullptr, QColor(0, 0, 255),
                                       QColor(255, 255, 0)));
       }},
      {"alignment",
       [](QTextCursor& c) {
         c.setBlockFormat(Aligned(Qt::AlignHCenter));
         c.insertText("centred");
         c.insertBlock(Aligned(Qt::AlignRight));
         c.insertText("right");
         c.insertBlock(Aligned(Qt::AlignJustify));
         c.insertText("justified");
         c.insertBlock(Aligned(Qt::AlignLeft));
         c.insertText("left");
         // insertBlock without a format would carry on the left alignment. The empty format leaves
         // it unset, so [-] must come back and not [1].
         c.insertBlock(QTextBlockFormat());
         c.insertText("default");
       }},
      {"a table between paragraphs",
       [](QTextCursor& c) {
         c.insertText("Before");
         c.insertBlock();
         QTextTable* table = c.insertTable(2, 3);
         table->cellAt(0, 0).firstCursorPosition().insertText("Item", Format(true));
         table->cellAt(0, 1).firstCursorPosition().insertText("Part No", Format(true));
         table->cellAt(0, 2).firstCursorPosition().insertText("Price", Format(true));
         table->cellAt(1, 0).firstCursorPosition().insertText("1");
         QTextCursor cell = table->cellAt(1, 1).firstCursorPosition();
         cell.insertText("two");
         // A second paragraph in one cell shows that \par separates the two and \cell ends the
         // last.
         cell.insertBlock(Aligned(Qt::AlignRight));
         cell.insertText("lines", Format(false, true));
         table->cellAt(1, 2).firstCursorPosition().insertText("12.50 €");
         c = table->lastCursorPosition();
         c.movePosition(QTextCursor::NextBlock);
         c.insertText("After");
       }},
      {"a table first",
       [](QTextCursor& c) {
         QTextTable* table = c.insertTable(1, 2);
         table->cellAt(0, 1).firstCursorPosition().insertText("b");
       }},
      {"non-Latin text",
       [](QTextCursor& c) {
         c.insertText("Ελληνικά, Русский, 日本語の文, עברית, emoji 😀, Zürich “quoted” – € ’");
         c.insertBlock();
         c.insertText("Ölçü", Format(true, false, false, 0, "DejaVu Sans"));
       }},
      {"special characters, tabs and line breaks",
       [](QTextCursor& c) {
         c.insertText("a\\b {braces} \ttab");
         c.insertText(QString("line") + QChar::LineSeparator + "break");
       }},
  };
  for (const Case& c : cases) {
    QTextDocument original;
    QTextCursor cursor(&original);
    c.build(cursor);
    std::string rtf = WriteRtf(original);
    EXPECT_TRUE(IsRtf(rtf)) << c.what;
    // The writer escapes whatever is outside ASCII, so a high byte here means that a character
    // slipped past Text. Without the cast 0xE9 would be negative where char is signed, and would
    // pass.
    for (char byte : rtf) EXPECT_LT(static_cast<unsigned char>(byte), 0x80u) << c.what;
    QTextDocument read;
    ReadRtf(rtf, read);
    EXPECT_EQ(Describe(read), Describe(original)) << c.what << "\n" << rtf;
    // And once more: writing what was read gives the same file.
    EXPECT_EQ(WriteRtf(read), rtf) << c.what;
  }
}

// ---- Files as other programs write them ---------------------------------------------------------

// As a Windows word processor saves a short letter with a table.
const char kWindowsFixture[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang2057{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Calibri;}"
    "{\\f1\\fswiss\\fprq2\\fcharset0 Arial{\\*\\panose 020b0604020202020204};}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green77\\blue187;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}{\\info{\\author Ann}{\\title Letter}}\\viewkind4\\uc1 "
    "\r\n"
    "{\\stylesheet{\\s0 Normal;}{\\s1 heading 1;}}\r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Caf\\'e9 \\b cr\\'e8me\\b0  "
    "br\\'fbl\\'e9e\\par\r\n"
    "\\trowd\\trgaph108\\trleft-108\\trbrdrl\\brdrs\\brdrw10 \\cellx2000\\cellx5000 \r\n"
    "\\pard\\intbl\\widctlpar\\cf1 Cell A\\cf0\\cell \\b Cell \\'c9\\b0\\cell\\row\r\n"
    "\\trowd\\trgaph108\\cellx2000\\cellx5000 \\pard\\intbl 1\\cell {\\f1 2,50 "
    "\\u8364?}\\cell\\row\r\n"
    "\\pard\\qc\\cf2 {\\field{\\*\\fldinst{HYPERLINK \"https://example.com\"}}{\\fldrslt{\\ul "
    "example}}}\\par\r\n"
    "{\\header Page header}{\\pict\\wmetafile8 0100090000}\\pard\\cf0 Last\\par\r\n}\r\n";

// In the sample \b0 is followed by two spaces: the first ends the control word and the second is
// text, so the run after crème starts with a space. \cf2 is the second listed colour, 0, 77, 187,
// or #004dbb. Arial ends with its group, so the next paragraph is Calibri again. The field shows
// its result and not its address, and the header, picture, generator and style names leave no
// text.
TEST(Rtf, AWindowsFileReadsWithItsTextBoldAndCells) {
  QTextDocument document;
  ReadRtf(kWindowsFixture, document);
  EXPECT_EQ(Describe(document),
            "P[-] (Café |Calibri 22) (crème|Calibri 22 b) ( brûlée|Calibri 22)\n"
            "T2x2\n"
            "  cell 0,0: P[-] (Cell A|Calibri 22 fg#ff0000)\n"
            "  cell 0,1: P[-] (Cell É|Calibri 22 b)\n"
            "  cell 1,0: P[-] (1|Calibri 22)\n"
            "  cell 1,1: P[-] (2,50 €|Arial 22)\n"
            "P[4] (example|Calibri 22 u fg#004dbb)\n"
            "P[-] (Last|Calibri 22)\n");
  // The cell boundaries give the columns' widths.
  QTextTable* table = nullptr;
  for (QTextFrame* frame : document.rootFrame()->childFrames())
    table = qobject_cast<QTextTable*>(frame);
  ASSERT_NE(table, nullptr);
  QList<QTextLength> widths = table->format().columnWidthConstraints();
  ASSERT_EQ(widths.size(), 2);
  // 2000 / 20 gives 100 points, and (5000 - 2000) / 20 gives 150. The \trleft-108 of the first row
  // does not widen the first column.
  EXPECT_EQ(widths[0].rawValue(), 100);
  EXPECT_EQ(widths[1].rawValue(), 150);
}

TEST(Rtf, CodePagesAndUnicode) {
  struct Case {
    const char* what;
    std::string rtf, text;
  };
  const Case cases[] = {
      {"1252 by default", "{\\rtf1 \\'80 \\'93x\\'94}", "€ “x”"},
      {"the file's code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
       "Привет"},
      {"a font's character set",
       "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial CYR;}}"
       "\\f0 \\'e9 {\\f1 \\'e9}}",
       "é й"},
      {"double-byte text", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}", "あい"},
      {"a Greek font", "{\\rtf1{\\fonttbl{\\f0\\fcharset161 Arial Greek;}}\\f0 \\'e1\\'e2}", "αβ"},
      {"\\u with its fallback skipped", "{\\rtf1 \\u20320?\\u22909\\'3f!}", "你好!"},
      {"\\uc2", "{\\rtf1\\uc2 \\u1488\\'3f\\'3fx}", "אx"},
      {"\\uc0", "{\\rtf1\\uc0 \\u1488 x}", "אx"},
      {"negative \\u", "{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
      {"a surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "😀"},
      {"the fallback ends with its group", "{\\rtf1\\uc3 {\\u233 a}bc}", "ébc"},
      {"Mac code page", "{\\rtf1\\mac \\'8e}", "é"},
      {"symbols",
       "{\\rtf1 a\\emdash b\\endash c\\bullet\\lquote q\\rquote\\ldblquote d\\rdblquote\\~e}",
       "a—b–c•‘q’“d” e"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(c.rtf), c.text) << c.what;
}

TEST(Rtf, WhatIsNotTextIsSkipped) {
  struct Case {
    const char* what;
    std::string rtf, text;
  };
  // A group opened with \* and an unknown word is dropped whole, inner groups too, while an
  // unknown word on its own vanishes and leaves the text around it. Line ends in the file are
  // layout, so one and two run together until \par. \- marks an optional hyphen and disappears; \_
  // gives the non-breaking hyphen U+2011.
  const Case cases[] = {
      {"an unknown destination", "{\\rtf1 a{\\*\\unknownthing hidden {nested}}b}", "ab"},
      {"an unknown word", "{\\rtf1 a\\somethingnew12 b}", "ab"},
      {"document information", "{\\rtf1{\\info{\\title T}{\\author A}}x}", "x"},
      {"headers, footers, footnotes", "{\\rtf1 x{\\header h}{\\footerr f}{\\footnote n}y}", "xy"},
      {"a picture", "{\\rtf1 x{\\pict\\pngblip 89504e47}y}", "xy"},
      {"a field shows its result", "{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}", "3"},
      {"a field code without \\*", "{\\rtf1 {\\field{\\fldinst PAGE}{\\fldrslt 3}}}", "3"},
      {"bookmarks", "{\\rtf1 {\\*\\bkmkstart here}x{\\*\\bkmkend here}}", "x"},
      {"line ends in the file", "{\\rtf1 one\r\ntwo\\par\r\nthree}", "onetwo\nthree"},
      {"escaped characters", "{\\rtf1 \\\\ \\{ \\} a\\-b\\_c}", "\\ { } ab‑c"},
      {"tabs and lines", "{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(c.rtf), c.text) << c.what;
}

TEST(Rtf, BrokenFilesReadWhatTheyCan) {
  struct Case {
    const char* what;
    std::string rtf, text;
  };
  // Damaged input must still yield its readable text, and an exception would fail the test. A bad
  // hex escape loses its mark and keeps its letters, giving azzb; one cut off at the end gives
  // nothing. The length 11 keeps the NUL case whole, as a string made from the bare literal would
  // end at the NUL.
  const Case cases[] = {
      {"no closing brace", "{\\rtf1 Hello \\b world", "Hello world"},
      {"closing braces too many", "{\\rtf1 a}}}} b", "a b"},
      {"cut in a control word", "{\\rtf1 Hello\\pa", "Hello"},
      {"cut in a hex escape", "{\\rtf1 a\\'4", "a"},
      {"a bad hex escape", "{\\rtf1 a\\'zzb}", "azzb"},
      {"a lone backslash at the end", "{\\rtf1 a\\", "a"},
      {"\\u without a number", "{\\rtf1 a\\u b}", "ab"},
      {"absurd numbers", "{\\rtf1 \\fs99999999999999999999 \\f-5 \\cf999 \\uc99999 \\cellx-7 a}",
       "a"},
      {"a table cut in a row", "{\\rtf1 \\trowd\\cellx100\\cellx200 \\intbl a\\cell b", "a\tb"},
      {"a row without a definition", "{\\rtf1 \\intbl a\\cell\\row after\\par}", "a\nafter"},
      {"cells without a row end", "{\\rtf1 \\trowd\\cellx100 \\intbl a\\cell\\pard x\\par}",
       "a\nx"},
      {"a colour table cut short", "{\\rtf1{\\colortbl;\\red9", ""},
      {"a font table without names", "{\\rtf1{\\fonttbl\\f0\\f1;}\\f1 x}", "x"},
      {"NUL bytes", std::string("{\\rtf1 a\0b}", 11), "ab"},
  };
  for (const Case& c : cases) {
    QTextDocument document;
    ReadRtf(c.rtf, document);
    // Table cells come out of toPlainText one per line or tab-separated by Qt's own rule; only
    // the letters matter here.
    QString text = document.toPlainText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    std::string expected = c.text;
    std::string got = text.toStdString();
    // Drops line ends and tabs on both sides, so the separators in the expected texts show where
    // cells and paragraphs lie but are not checked.
    auto letters = [](std::string s) {
      std::string out;
      for (char ch : s) {
        if (ch != '\n' && ch != '\t') out += ch;
      }
      return out;
    };
    EXPECT_EQ(letters(got), letters(expected)) << c.what;
  }
  // Deep nesting and long input cost nothing special.
  std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x" + std::string(200000, '}') + "}";
  // A reader that called itself for each group would need 200,000 nested calls here, enough to
  // threaten the stack.
  EXPECT_EQ(ReadText(deep), "x");
  // One \cellx stands against 2000 \cell, so cells beyond the defined edges must keep their text
  // too. Each holds a single c, and the count shows whether one was lost.
  std::string many_cells = "{\\rtf1 \\trowd\\cellx10 ";
  for (int i = 0; i < 2000; ++i) many_cells += "\\intbl c\\cell ";
  many_cells += "\\row}";
  QTextDocument wide;
  ReadRtf(many_cells, wide);
  EXPECT_EQ(wide.toPlainText().count(QLatin1Char('c')), 2000);
}

TEST(Rtf, FilesThatAreNotRtfArePlainText) {
  struct Case {
    const char* what;
    std::string bytes, text;
  };
  // The start of the bytes decides: one space ahead of {\rtf1 already makes the input plain text.
  // FC and DF are not valid UTF-8 here, so that case is read as Latin-1. A leading byte order mark
  // is not part of the text.
  const Case cases[] = {
      {"UTF-8", "Grüße\nzweite Zeile", "Grüße\nzweite Zeile"},
      {"Latin-1",
       "Gr\xFC\xDF"
       "e",
       "Grüße"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBFhello", "hello"},
      {"RTF-looking text not at the start", " {\\rtf1 x}", " {\\rtf1 x}"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsRtf(c.bytes)) << c.what;
    QTextDocument document;
    ReadRichText(c.bytes, document);
    EXPECT_EQ(document.toPlainText().toStdString(), c.text) << c.what;
  }
  QTextDocument rtf;
  ReadRichText("{\\rtf1 \\b x}", rtf);
  EXPECT_EQ(rtf.toPlainText().toStdString(), "x");
}

TEST(Rtf, FilesAreSavedPrivatelyAndLoaded) {
  const char* root = std::getenv("DORVIK_TEST_TMP");
  // The process number in the name keeps test runs going on at the same time out of each other's
  // folder. remove_all clears what an earlier process with the same number left, which would upset
  // the count of entries below.
  std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "/tmp") /
                                 ("rtf-files-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string path = (folder / "QuoteSummary.rtf").string();
  QTextDocument original;
  QTextCursor cursor(&original);
  cursor.insertText("Summary ", Format(true));
  cursor.insertText("Statement");
  SaveRichTextFile(path, original);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  QTextDocument loaded;
  LoadRichTextFile(path, loaded);
  EXPECT_EQ(Describe(loaded), Describe(original));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  // Saving must leave just the document, with no temporary file beside it.
  EXPECT_EQ(entries, 1);
  // Both failures must arrive as ERichTextFileError: here the file does not exist, in the next
  // line its folder does not.
  EXPECT_THROW(LoadRichTextFile((folder / "missing.rtf").string(), loaded), ERichTextFileError);
  EXPECT_THROW(SaveRichTextFile((folder / "no/such/x.rtf").string(), original), ERichTextFileError);
}

}  // namespace
}  // namespace dorvik
