// A QTextDocument as RTF, and the rich-text files.

#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/office/rtf/rtf.h"
#include "platform/office/rtf/rtf_internal.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"

namespace dorvik {

namespace {

// Code page 1252's characters from 0x80 to 0x9F (0 where the code page has none).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of `c` in code page 1252, or -1.
int Windows1252Byte(char16_t c) {
  // Below 0x80 and from 0xA0 to 0xFF the code page agrees with Unicode, so the character is its
  // own byte. A NUL leaves here too and can't match the 0 entries of the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

const char kHex[] = "0123456789abcdef";

// Collects the body first and the font and colour tables along the way, since RTF wants the tables
// ahead of the text that refers to them by number. One object serves one Write, because body_ is
// appended to and not cleared.
class Writer {
 public:
  explicit Writer(const QTextDocument& document) : document_(document) {
    default_family_ = document.defaultFont().family();
    default_points_ =
        document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12;
    // Takes number 0 for the default font, the one \deff0 in the header names.
    FontIndex(default_family_);
  }

  std::string Write() {
    Frame(document_.rootFrame());
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i) {
      out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
      Text(fonts_[i], out);
      out += ";}";
    }
    // The lone semicolon is entry 0, the automatic colour, so real colours count from 1.
    out += "}\n{\\colortbl;";
    for (QRgb colour : colours_) {
      out += "\\red" + std::to_string(qRed(colour)) + "\\green" + std::to_string(qGreen(colour)) +
             "\\blue" + std::to_string(qBlue(colour)) + ";";
    }
    out += "}\n" + body_ + "}\n";
    return out;
  }

 private:
  int FontIndex(const QString& family) {
    for (size_t i = 0; i < fonts_.size(); ++i) {
      if (fonts_[i] == family) return static_cast<int>(i);
    }
    fonts_.push_back(family);
    return static_cast<int>(fonts_.size()) - 1;
  }

  // Masks off alpha, so opaque red 0xFFFF0000 and half-transparent red 0x80FF0000 share one entry.
  // The result is the position plus one, to allow for the empty entry 0.
  int ColourIndex(QRgb colour) {
    colour &= 0xFFFFFF;
    for (size_t i = 0; i < colours_.size(); ++i) {
      if (colours_[i] == colour) return static_cast<int>(i) + 1;
    }
    colours_.push_back(colour);
    return static_cast<int>(colours_.size());
  }

  // `text` with RTF's special characters escaped and others outside ASCII as \'hh or \uN.
  static void Text(const QString& text, std::string& out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      char16_t c = text[i].unicode();
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (c == '\n' || c == QChar::LineSeparator) {
        out += "\\line ";
      } else if (c < 0x20) {
        // Other controls have no place in the text.
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (int byte = Windows1252Byte(c); byte >= 0) {
        out += "\\'";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      } else {
        out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      }
    }
  }

  void Runs(const QTextBlock& block) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QString text = fragment.text();
      // Images stand in the text as this character; a fragment made of nothing else is then
      // skipped.
      text.remove(QChar::ObjectReplacementCharacter);
      if (text.isEmpty()) continue;
      QTextCharFormat format = fragment.charFormat();
      QStringList families = format.fontFamilies().toStringList();
      QString family = families.isEmpty() ? default_family_ : families.first();
      double points =
          format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : default_points_;
      // A group for each run makes bold, colour and the rest end at the closing brace, with no
      // switching off. \fs counts half points: 10.5 points give \fs21.
      body_ += "{\\f" + std::to_string(FontIndex(family)) + "\\fs" +
               std::to_string(std::lround(points * 2));
      if (format.fontWeight() >= QFont::Bold) body_ += "\\b";
      if (format.fontItalic()) body_ += "\\i";
      if (format.fontUnderline()) body_ += "\\ul";
      if (format.hasProperty(QTextFormat::ForegroundBrush) &&
          format.foreground().style() != Qt::NoBrush) {
        body_ += "\\cf" + std::to_string(ColourIndex(format.foreground().color().rgb()));
      }
      if (format.hasProperty(QTextFormat::BackgroundBrush) &&
          format.background().style() != Qt::NoBrush) {
        body_ += "\\highlight" + std::to_string(ColourIndex(format.background().color().rgb()));
      }
      // Without this space a run starting with a digit would join the last control word: \fs24 and
      // 12 would read as \fs2412.
      body_ += ' ';
      Text(text, body_);
      body_ += '}';
    }
  }

  void ParagraphStart(const QTextBlock& block, bool in_table) {
    // \pard clears what the paragraph before set, \intbl included, so it has to come first.
    body_ += "\\pard";
    if (in_table) body_ += "\\intbl";
    QTextBlockFormat format = block.blockFormat();
    // An alignment is written just when the block sets one, so an unset block and a left-aligned
    // one stay different in the file.
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
      Qt::Alignment alignment = format.alignment();
      if (alignment & Qt::AlignHCenter)
        body_ += "\\qc";
      else if (alignment & Qt::AlignRight)
        body_ += "\\qr";
      else if (alignment & Qt::AlignJustify)
        body_ += "\\qj";
      else
        body_ += "\\ql";
    }
    body_ += ' ';
  }

  void Paragraph(const QTextBlock& block) {
    ParagraphStart(block, false);
    Runs(block);
    body_ += "\\par\n";
  }

  // The blocks of a cell (and of frames inside it), each ended by \par but the last by \cell.
  void CellBlocks(QTextFrame::iterator it, std::vector<QTextBlock>& blocks) {
    for (; !it.atEnd(); ++it) {
      if (QTextFrame* child = it.currentFrame())
        CellBlocks(child->begin(), blocks);
      else if (it.currentBlock().isValid())
        blocks.push_back(it.currentBlock());
    }
  }

  void Table(QTextTable* table) {
    QTextTableFormat format = table->format();
    QList<QTextLength> widths = format.columnWidthConstraints();
    std::vector<int> boundaries;
    int right = 0;
    for (int c = 0; c < table->columns(); ++c) {
      // 9000 twentieths of a point are shared out evenly: 3 columns get 150 points each. \cellx
      // wants right edges measured from the start of the row, so the widths are summed to 3000,
      // 6000 and 9000. A positive fixed width replaces its column's share; a percentage does not.
      double points = 9000.0 / 20 / table->columns();
      if (c < widths.size() && widths[c].type() == QTextLength::FixedLength &&
          widths[c].rawValue() > 0) {
        points = widths[c].rawValue();
      }
      right += static_cast<int>(std::lround(points * 20));
      boundaries.push_back(right);
    }
    for (int r = 0; r < table->rows(); ++r) {
      body_ += "\\trowd\\trgaph108";
      for (int boundary : boundaries) body_ += "\\cellx" + std::to_string(boundary);
      body_ += '\n';
      for (int c = 0; c < table->columns(); ++c) {
        QTextTableCell cell = table->cellAt(r, c);
        std::vector<QTextBlock> blocks;
        // cellAt returns a merged cell for each position it covers, so its text is written at its
        // top left position alone. The others get an empty \cell, which keeps the cells equal in
        // number to the \cellx edges.
        if (cell.row() == r && cell.column() == c) CellBlocks(cell.begin(), blocks);
        if (blocks.empty()) {
          body_ += "\\pard\\intbl ";
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
          ParagraphStart(blocks[b], true);
          Runs(blocks[b]);
          // \cell itself ends the last paragraph; a \par before it would add an empty one.
          if (b + 1 < blocks.size()) body_ += "\\par\n";
        }
        body_ += "\\cell\n";
      }
      body_ += "\\row\n";
    }
  }

  // Frames other than tables are flattened: their paragraphs join the body in document order and
  // the frame itself is not recorded.
  void Frame(QTextFrame* frame) {
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
      if (QTextFrame* child = it.currentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
          Table(table);
        else
          Frame(child);
      } else if (it.currentBlock().isValid()) {
        Paragraph(it.currentBlock());
      }
    }
  }

  const QTextDocument& document_;
  QString default_family_;
  double default_points_ = 12;
  std::vector<QString> fonts_;
  std::vector<QRgb> colours_;
  std::string body_;
};

}  // namespace

std::string WriteRtf(const QTextDocument& document) { return Writer(document).Write(); }

void LoadRichTextFile(const std::string& path, QTextDocument& document) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ERichTextFileError("Cannot read the document \"" + path + "\": " + std::strerror(errno));
  }
  std::ostringstream bytes;
  // An empty file is no failure here: it sets failbit on bytes, not on in, and ReadRichText gets
  // an empty string.
  bytes << in.rdbuf();
  if (in.bad()) throw ERichTextFileError("Cannot read the document \"" + path + "\"");
  ReadRichText(bytes.str(), document);
}

void SaveRichTextFile(const std::string& path, const QTextDocument& document) {
  try {
    // The whole text is built before the file is touched. An EOSError is turned into the error
    // type that callers of this pair of functions expect.
    WriteFileReplacing(path, WriteRtf(document));
  } catch (const EOSError& error) {
    throw ERichTextFileError("Cannot write the document: " + error.Message());
  }
}

}  // namespace dorvik
