#pragma once
// Internal to the RTF layer: the document model the reader builds before laying it into a
// QTextDocument, and the control words it knows.

#include <QString>
#include <QTextCharFormat>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::rtf_internal {

struct RichRun {
  QString text;  // '\n' for a line break within the paragraph
  QTextCharFormat format;
};

struct RichParagraph {
  std::vector<RichRun> runs;
  Qt::Alignment alignment = Qt::Alignment();
  bool aligned = false;  // an alignment was given (else the document's default)
};

struct RichRow {
  std::vector<std::vector<RichParagraph>> cells;
  std::vector<int> boundaries;  // \cellx: right edge of each cell from the row's left, in twips
};

struct RichTable {
  std::vector<RichRow> rows;
};

// A paragraph, or a table when `table` has rows.
struct RichBlock {
  RichParagraph paragraph;
  RichTable table;
};

struct RichText {
  std::vector<RichBlock> blocks;
};

enum class Action {
  kSkipDestination,  // a destination whose content is not shown
  kFontTable,
  kColourTable,
  kFont,
  kCharset,
  kCodePageOfFont,
  kDocumentCodePage,
  kDefaultFont,
  kRed,
  kGreen,
  kBlue,
  kFontSize,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineOff,
  kForeground,
  kBackground,
  kUnicodeSkip,
  kPlain,
  kParagraphDefaults,
  kAlign,
  kInTable,
  kRowDefaults,
  kCellBoundary,
  kParagraph,
  kCell,
  kRow,
  kCharacter,  // shows the character `default_value`
};

struct Keyword {
  Action action;
  int default_value;  // the parameter when the word carries none
};

// The known control word `word`, or nullptr.
const Keyword* FindKeyword(std::string_view word);

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace dorvik::rtf_internal
