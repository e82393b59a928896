// RTF into a QTextDocument. The file is read in one pass into paragraphs and tables (a small
// model of the document), which is then laid into the QTextDocument; tables arrive in RTF row by
// row, paragraph by paragraph, and are easier to build whole.

#include <unicode/ucnv.h>

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/office/rtf/rtf.h"
#include "platform/office/rtf/rtf_internal.h"

namespace dorvik {

using namespace rtf_internal;

namespace {

// Groups nested deeper than this are read as if their braces were not there: real files stay
// far below, and a file of a million "{" must not cost a million saved states.
constexpr int kMaxDepth = 2000;

// Where the bytes of the current group go. It is part of State, so a group that switches to the
// font table or to skipping falls back to its parent's destination at its "}".
enum class Destination {
  kText,  // shown text
  kSkip,  // ignored up to the end of the group
  kFontTable,
  kColourTable,
};

// What a "{" saves and its "}" restores. The whole struct is copied for each saved group, so it
// should stay small. A font of -1 means none was chosen, and CharFormat then looks up the
// document's default font.
struct State {
  Destination destination = Destination::kText;
  // Character properties.
  int font = -1;
  int half_points = 24;
  bool bold = false, italic = false, underline = false;
  int foreground = 0, background = 0;  // colour table indexes; 0 is "automatic"
  int unicode_skip = 1;                // \uc
  // Paragraph properties.
  Qt::Alignment alignment = Qt::Alignment();
  bool aligned = false;
  bool in_table = false;
};

struct Font {
  QString name;
  int code_page = 0;  // 0: the document's
};

struct Colour {
  int red = 0, green = 0, blue = 0;
  // Stays false for an entry without \red, \green or \blue, which then means "automatic" and
  // leaves the text's colour unset.
  bool set = false;
};

// Decodes bytes of Windows code pages through ICU; one converter per code page, kept.
class CodePages {
 public:
  CodePages() = default;
  // The map owns raw ICU converters that the destructor closes; a copy would close them a second
  // time.
  CodePages(const CodePages&) = delete;
  CodePages& operator=(const CodePages&) = delete;
  ~CodePages() {
    for (auto& [page, converter] : converters_) {
      if (converter != nullptr) ucnv_close(converter);
    }
  }

  // Falls back in steps: the page asked for, then 1252, then Latin-1, so some text comes back
  // whatever number the file gave.
  QString Decode(const std::string& bytes, int code_page) {
    if (bytes.empty()) return QString();
    UConverter* converter = Converter(code_page);
    if (converter == nullptr) converter = Converter(1252);
    if (converter == nullptr) {
      return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // Converters are shared between calls, so shift state or half a character from an earlier
    // string must not carry over into this one.
    ucnv_reset(converter);
    // Two UTF-16 units per byte and a little spare: 3 bytes get room for 10 units. If that were
    // still too small, ICU would report a failure and the Latin-1 fallback below would apply.
    std::vector<UChar> out(bytes.size() * 2 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
      return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString(reinterpret_cast<const QChar*>(out.data()), length);
  }

 private:
  UConverter* Converter(int code_page) {
    auto found = converters_.find(code_page);
    if (found != converters_.end()) return found->second;
    UConverter* converter = nullptr;
    std::vector<std::string> names;
    if (code_page == 10000) names = {"macintosh"};
    // Names are tried in this order until ICU opens one; page 437, for example, is tried as
    // "windows-437", "cp437" and "ibm-437".
    names.push_back("windows-" + std::to_string(code_page));
    names.push_back("cp" + std::to_string(code_page));
    names.push_back("ibm-" + std::to_string(code_page));
    for (const std::string& name : names) {
      UErrorCode status = U_ZERO_ERROR;
      converter = ucnv_open(name.c_str(), &status);
      if (U_SUCCESS(status) && converter != nullptr) break;
      if (converter != nullptr) ucnv_close(converter);
      converter = nullptr;
    }
    // A failure is stored as nullptr too, so a file that keeps naming an unknown page costs one
    // search, not one per run of text.
    converters_[code_page] = converter;
    return converter;
  }

  std::map<int, UConverter*> converters_;
};

// The code page a font's \fcharset stands for; 0 when it names none of its own.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 0:
      return 1252;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      // Zero lets CodePage() and FinishFontEntry() use the document's page; \fcharset1 ends up
      // here.
      return 0;
  }
}

// Parses one input into a RichText. Text bytes gather in `pending_bytes_`, are decoded into runs
// of `paragraph_`, and finished paragraphs go to `text_` directly or by way of `cell_`, `row_` and
// `table_`. The input is only viewed, so it must outlive the reader.
class Reader {
 public:
  // The first state stands for the file outside all groups. CloseGroup never removes it, so
  // state() always has something to return.
  explicit Reader(std::string_view input) : input_(input) { states_.emplace_back(); }

  RichText Read();

 private:
  State& state() { return states_.back(); }
  void OpenGroup();
  void CloseGroup();
  void ControlWord(const std::string& word, bool has_parameter, int parameter);
  void ControlSymbol(char symbol);
  void TextByte(char byte);
  void Character(QChar c);
  void FlushBytes();
  void Append(const QString& text);
  QTextCharFormat CharFormat();
  void EndParagraph();
  void EndCell();
  void EndRow();
  void CloseTable();
  void FinishFontEntry();
  int CodePage();

  std::string_view input_;
  size_t position_ = 0;
  std::vector<State> states_;
  // Open braces beyond kMaxDepth, for which no state was saved. CloseGroup counts these down
  // before it pops anything, so the outer groups still match their own "}".
  int overflow_depth_ = 0;
  bool ignorable_next_ = false;  // a "\*" was just read
  int skip_left_ = 0;            // fallback characters of a \u still to skip
  int document_code_page_ = 1252;
  int default_font_ = 0;
  CodePages code_pages_;

  std::map<int, Font> fonts_;
  int defining_font_ = -1;
  std::string font_name_bytes_;
  std::vector<Colour> colours_;
  Colour colour_;

  // Kept undecoded because a double-byte character may arrive as two \'hh escapes. Must be flushed
  // before the font, format or group changes.
  std::string pending_bytes_;
  RichParagraph paragraph_;
  bool paragraph_has_text_ = false;
  std::vector<RichParagraph> cell_;
  RichRow row_;
  // Kept after a row ends, so a following row without its own \trowd gets the same edges.
  std::vector<int> row_boundaries_;  // \cellx of the row being defined, in twips
  RichTable table_;
  RichText text_;
};

// Call it once: the result is moved out of the reader at the end.
RichText Reader::Read() {
  while (position_ < input_.size()) {
    char c = input_[position_++];
    if (c == '{') {
      FlushBytes();
      OpenGroup();
    } else if (c == '}') {
      FlushBytes();
      CloseGroup();
    } else if (c == '\\') {
      if (position_ >= input_.size()) break;
      char next = input_[position_];
      if (IsAsciiLetter(next)) {
        std::string word;
        // Letters past 32 are consumed by the next loop but not stored. No known word is that
        // long, so a cut word cannot match one by accident.
        while (position_ < input_.size() && IsAsciiLetter(input_[position_]) && word.size() < 32) {
          word += input_[position_++];
        }
        while (position_ < input_.size() && IsAsciiLetter(input_[position_])) ++position_;
        bool has_parameter = false;
        bool negative = false;
        long long value = 0;
        // A "-" belongs to the word only when a digit follows; otherwise it stays in the input and
        // is read as text.
        if (position_ < input_.size() && input_[position_] == '-' &&
            position_ + 1 < input_.size() && IsAsciiDigit(input_[position_ + 1])) {
          negative = true;
          ++position_;
        }
        while (position_ < input_.size() && IsAsciiDigit(input_[position_])) {
          has_parameter = true;
          // Surplus digits are consumed but not added, so the number cannot overflow. 12345678901
          // stops growing at 1234567890 and is then cut to 1000000000, which fits an int with
          // either sign.
          if (value < 1000000000LL) value = value * 10 + (input_[position_] - '0');
          ++position_;
        }
        // One space ends the word and is not text; a second one is, so "\b  x" shows " x".
        if (position_ < input_.size() && input_[position_] == ' ') ++position_;
        value = std::min(value, 1000000000LL);
        ControlWord(word, has_parameter, static_cast<int>(negative ? -value : value));
      } else {
        ++position_;
        if (next == '\'') {
          int high = position_ < input_.size() ? HexValue(input_[position_]) : -1;
          int low = position_ + 1 < input_.size() ? HexValue(input_[position_ + 1]) : -1;
          if (high >= 0 && low >= 0) {
            position_ += 2;
            TextByte(static_cast<char>(high * 16 + low));
          } else if (high >= 0) {
            ++position_;  // half an escape shows nothing
          }
        } else {
          ControlSymbol(next);
        }
      }
    } else if (c == '\r' || c == '\n' || c == '\0') {
      // Line ends in the file are not text.
    } else {
      TextByte(c);
    }
  }
  FlushBytes();
  // A file that ends early: what was read so far counts.
  while (states_.size() > 1) CloseGroup();
  if (!paragraph_.runs.empty() || paragraph_has_text_) {
    if (!cell_.empty() || !row_.cells.empty() || state().in_table) {
      EndCell();
      EndRow();
    } else {
      CloseTable();
      text_.blocks.push_back(RichBlock{paragraph_, {}});
    }
  } else if (!cell_.empty() || !row_.cells.empty()) {
    EndCell();
    EndRow();
  }
  CloseTable();
  return std::move(text_);
}

void Reader::OpenGroup() {
  // Fallback text does not reach across a brace, so a count too large for the file cannot swallow
  // the next group.
  skip_left_ = 0;
  if (overflow_depth_ > 0 || static_cast<int>(states_.size()) >= kMaxDepth) {
    ++overflow_depth_;
    return;
  }
  states_.push_back(states_.back());
}

void Reader::CloseGroup() {
  skip_left_ = 0;
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (states_.size() <= 1) return;  // a "}" too many
  if (state().destination == Destination::kFontTable && defining_font_ >= 0 &&
      states_[states_.size() - 2].destination == Destination::kFontTable) {
    // "{\f1 Arial;}" ends its entry with the group as well as with ";".
    FinishFontEntry();
  }
  states_.pop_back();
}

int Reader::CodePage() {
  auto font = fonts_.find(state().font);
  if (font != fonts_.end() && font->second.code_page != 0) return font->second.code_page;
  return document_code_page_;
}

void Reader::TextByte(char byte) {
  // Comes before the destination is looked at: a fallback character is dropped wherever it stands.
  if (skip_left_ > 0) {
    --skip_left_;
    return;
  }
  switch (state().destination) {
    case Destination::kSkip:
      return;
    case Destination::kFontTable:
      if (byte == ';')
        FinishFontEntry();
      else
        font_name_bytes_ += byte;
      return;
    case Destination::kColourTable:
      // Only ";" matters here, as the components come in as control words. "{\colortbl;\red255;}"
      // stores an unset entry 0 and then red as entry 1, which is what \cf1 refers to.
      if (byte == ';') {
        colours_.push_back(colour_);
        colour_ = Colour();
      }
      return;
    case Destination::kText:
      pending_bytes_ += byte;
      return;
  }
}

// Ends the font entry being defined, if there is one. It may run again for the same entry, as at
// the ";" and then the "}", because `defining_font_` is -1 after the first time.
void Reader::FinishFontEntry() {
  if (defining_font_ >= 0) {
    Font& font = fonts_[defining_font_];
    int code_page = font.code_page != 0 ? font.code_page : document_code_page_;
    font.name = code_pages_.Decode(font_name_bytes_, code_page).trimmed();
  }
  defining_font_ = -1;
  font_name_bytes_.clear();
}

// Decodes and formats with the state as it is now, so callers run it before they change that
// state.
void Reader::FlushBytes() {
  if (pending_bytes_.empty()) return;
  std::string bytes;
  bytes.swap(pending_bytes_);
  Append(code_pages_.Decode(bytes, CodePage()));
}

void Reader::Character(QChar c) {
  if (state().destination != Destination::kText) return;
  // Earlier bytes go in first, or this character would overtake them.
  FlushBytes();
  Append(QString(c));
}

QTextCharFormat Reader::CharFormat() {
  QTextCharFormat format;
  const State& s = state();
  auto font = fonts_.find(s.font >= 0 ? s.font : default_font_);
  if (font != fonts_.end() && !font->second.name.isEmpty()) {
    format.setFontFamilies({font->second.name});
  }
  // Half points to points: 24 gives 12.0. The clamp keeps sizes between 1 and 1638 points.
  format.setFontPointSize(std::clamp(s.half_points, 2, 3276) / 2.0);
  format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(s.italic);
  format.setFontUnderline(s.underline);
  auto colour = [&](int index) -> std::optional<QColor> {
    // Index 0, an index past the table and an unset entry all give no colour, so the format keeps
    // the document's own.
    if (index <= 0 || index >= static_cast<int>(colours_.size()) ||
        !colours_[static_cast<size_t>(index)].set) {
      return std::nullopt;
    }
    const Colour& c = colours_[static_cast<size_t>(index)];
    return QColor(std::clamp(c.red, 0, 255), std::clamp(c.green, 0, 255),
                  std::clamp(c.blue, 0, 255));
  };
  if (auto foreground = colour(s.foreground)) format.setForeground(*foreground);
  if (auto background = colour(s.background)) format.setBackground(*background);
  return format;
}

void Reader::Append(const QString& text) {
  if (text.isEmpty() || state().destination != Destination::kText) return;
  paragraph_has_text_ = true;
  QTextCharFormat format = CharFormat();
  if (!paragraph_.runs.empty() && paragraph_.runs.back().format == format) {
    paragraph_.runs.back().text += text;
  } else {
    paragraph_.runs.push_back(RichRun{text, format});
  }
}

// Alignment and table membership are taken from the state at the end of the paragraph, not at its
// start. An empty paragraph is kept, as an empty line.
void Reader::EndParagraph() {
  FlushBytes();
  paragraph_.alignment = state().alignment;
  paragraph_.aligned = state().aligned;
  if (state().in_table) {
    cell_.push_back(std::move(paragraph_));
  } else {
    // A paragraph outside the table ends it. An unfinished row and the table are stored first, so
    // blocks stay in file order.
    if (!cell_.empty() || !row_.cells.empty()) EndRow();
    CloseTable();
    text_.blocks.push_back(RichBlock{std::move(paragraph_), {}});
  }
  paragraph_ = RichParagraph();
  paragraph_has_text_ = false;
}

void Reader::EndCell() {
  FlushBytes();
  // A cell gets at least one paragraph, even when empty. When it already has some, the empty rest
  // after a final \par is not added as another.
  if (paragraph_has_text_ || !paragraph_.runs.empty() || cell_.empty()) {
    paragraph_.alignment = state().alignment;
    paragraph_.aligned = state().aligned;
    cell_.push_back(std::move(paragraph_));
  }
  row_.cells.push_back(std::move(cell_));
  cell_.clear();
  paragraph_ = RichParagraph();
  paragraph_has_text_ = false;
}

void Reader::EndRow() {
  FlushBytes();
  // Text after the last \cell of a row becomes a cell of its own instead of leaking into the next
  // row.
  if (!cell_.empty() || paragraph_has_text_) EndCell();
  row_.boundaries = row_boundaries_;
  table_.rows.push_back(std::move(row_));
  row_ = RichRow();
}

void Reader::CloseTable() {
  if (table_.rows.empty()) return;
  text_.blocks.push_back(RichBlock{RichParagraph(), std::move(table_)});
  table_ = RichTable();
}

void Reader::ControlSymbol(char symbol) {
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      TextByte(symbol);
      break;
    case '~':
      Character(QChar(0x00A0));
      break;
    case '_':
      Character(QChar(0x2011));
      break;
    case '*':
      // Returns without reaching the reset below, so that the next control word sees the flag.
      ignorable_next_ = true;
      return;
    case '\r':
    case '\n':
      // A backslash before a line end acts as \par. With "\r\n" the "\r" ends the paragraph and
      // Read() passes over the "\n", so there is just one break.
      if (state().destination == Destination::kText) EndParagraph();
      break;
    case '\t':
      Character(QLatin1Char('\t'));
      break;
    default:
      break;  // \- (optional hyphen), \| and the like show nothing here
  }
  ignorable_next_ = false;
}

void Reader::ControlWord(const std::string& word, bool has_parameter, int parameter) {
  bool ignorable = ignorable_next_;
  ignorable_next_ = false;
  if (word == "u") {
    if (!has_parameter) return;
    if (skip_left_ > 0) {
      --skip_left_;
      return;
    }
    // The parameter is a signed 16-bit number, so values above 32767 are written as negative:
    // -10179 gives 55357, or 0xD83D. Characters beyond 16 bits arrive as two such halves.
    int code = parameter < 0 ? parameter + 65536 : parameter;
    if (code >= 0 && code <= 0xFFFF) Character(QChar(static_cast<char16_t>(code)));
    skip_left_ = state().unicode_skip;
    return;
  }
  // A control word within the fallback counts as one character and is not acted on.
  if (skip_left_ > 0) {
    --skip_left_;
    return;
  }
  State& s = state();
  if (s.destination == Destination::kSkip) return;

  const Keyword* keyword = FindKeyword(word);
  if (keyword == nullptr) {
    if (ignorable) s.destination = Destination::kSkip;
    return;
  }
  // Text read so far belongs to the old settings: in "a\b c" the "a" must be stored before bold is
  // switched on.
  FlushBytes();
  int value = has_parameter ? parameter : keyword->default_value;
  switch (keyword->action) {
    case Action::kSkipDestination:
      s.destination = Destination::kSkip;
      break;
    case Action::kFontTable:
      s.destination = Destination::kFontTable;
      break;
    case Action::kColourTable:
      s.destination = Destination::kColourTable;
      colours_.clear();
      colour_ = Colour();
      break;
    case Action::kFont:
      if (s.destination == Destination::kFontTable) {
        // Covers an entry that lacks its ";", whose name would otherwise run into the next font's.
        if (defining_font_ >= 0) FinishFontEntry();
        defining_font_ = value;
        fonts_[value];
      } else {
        s.font = value;
      }
      break;
    case Action::kCharset:
      if (s.destination == Destination::kFontTable && defining_font_ >= 0) {
        fonts_[defining_font_].code_page = CodePageOfCharset(value);
      }
      break;
    case Action::kCodePageOfFont:
      if (s.destination == Destination::kFontTable && defining_font_ >= 0 && value > 0) {
        fonts_[defining_font_].code_page = value;
      }
      break;
    case Action::kDocumentCodePage:
      if (value > 0) document_code_page_ = value;
      break;
    case Action::kDefaultFont:
      default_font_ = value;
      break;
    case Action::kRed:
      colour_.red = value;
      colour_.set = true;
      break;
    case Action::kGreen:
      colour_.green = value;
      colour_.set = true;
      break;
    case Action::kBlue:
      colour_.blue = value;
      colour_.set = true;
      break;
    case Action::kFontSize:
      if (value > 0) s.half_points = value;
      break;
    case Action::kBold:
      s.bold = value != 0;
      break;
    case Action::kItalic:
      s.italic = value != 0;
      break;
    case Action::kUnderline:
      s.underline = value != 0;
      break;
    case Action::kUnderlineOff:
      s.underline = false;
      break;
    case Action::kForeground:
      s.foreground = value;
      break;
    case Action::kBackground:
      s.background = value;
      break;
    case Action::kUnicodeSkip:
      s.unicode_skip = std::clamp(value, 0, 8);
      break;
    case Action::kPlain:
      s.font = -1;
      s.half_points = 24;
      s.bold = s.italic = s.underline = false;
      s.foreground = s.background = 0;
      break;
    case Action::kParagraphDefaults:
      s.alignment = Qt::Alignment();
      s.aligned = false;
      // Leaves the table as well, so \intbl has to come after \pard in each table paragraph that
      // uses both.
      s.in_table = false;
      break;
    case Action::kAlign:
      s.alignment = static_cast<Qt::Alignment>(value);
      s.aligned = true;
      break;
    case Action::kInTable:
      s.in_table = true;
      break;
    case Action::kRowDefaults:
      // Without this the new row's edges would be added to the old ones, and their number would no
      // longer match the columns.
      row_boundaries_.clear();
      break;
    case Action::kCellBoundary:
      row_boundaries_.push_back(std::clamp(value, 0, 1000000));
      break;
    case Action::kParagraph:
      if (s.destination == Destination::kText) EndParagraph();
      break;
    case Action::kCell:
      if (s.destination == Destination::kText) EndCell();
      break;
    case Action::kRow:
      if (s.destination == Destination::kText) EndRow();
      break;
    case Action::kCharacter:
      // Uses the table's value, not the file's, so a number after \tab cannot change the
      // character.
      Character(QChar(static_cast<char16_t>(keyword->default_value)));
      break;
  }
}

// ---- The model into the QTextDocument ----------------------------------------------------------

void InsertParagraph(QTextCursor& cursor, const RichParagraph& paragraph, bool new_block) {
  QTextBlockFormat format;
  if (paragraph.aligned) format.setAlignment(paragraph.alignment);
  if (new_block) {
    cursor.insertBlock(format, QTextCharFormat());
  } else {
    cursor.setBlockFormat(format);
  }
  for (const RichRun& run : paragraph.runs) {
    QString text = run.text;
    // A "\n" given to insertText would start a new block; the line separator keeps the break
    // within the paragraph.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(text, run.format);
  }
}

// Lays the blocks out in order with one cursor. `block_free` tells whether the cursor stands in an
// empty block that the next paragraph should fill instead of adding one.
void Build(const RichText& text, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);
  // The document's first block (and the block after each table) is taken by the next paragraph.
  bool block_free = true;
  for (const RichBlock& block : text.blocks) {
    if (block.table.rows.empty()) {
      InsertParagraph(cursor, block.paragraph, !block_free);
      block_free = false;
      continue;
    }
    const RichTable& table = block.table;
    // Starts at 1 because a row may have no cells, while a table needs a column. Shorter rows
    // leave their last cells empty.
    int columns = 1;
    for (const RichRow& row : table.rows)
      columns = std::max(columns, static_cast<int>(row.cells.size()));
    // A table goes after the block the cursor is in.
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    // A QTextTable has one set of column widths, so the first row's edges stand for the whole
    // table.
    const std::vector<int>& boundaries = table.rows.front().boundaries;
    if (static_cast<int>(boundaries.size()) == columns) {
      QList<QTextLength> widths;
      int left = 0;
      bool rising = true;
      for (int boundary : boundaries) {
        rising = rising && boundary > left;
        // Twips are twentieths of a point: edges at 1440 and 4320 give widths of 72 and 144. If an
        // edge does not lie right of the one before, no widths are set at all.
        widths.append(QTextLength(QTextLength::FixedLength, (boundary - left) / 20.0));
        left = boundary;
      }
      if (rising) format.setColumnWidthConstraints(widths);
    }
    QTextTable* qtable = cursor.insertTable(static_cast<int>(table.rows.size()), columns, format);
    for (int r = 0; r < static_cast<int>(table.rows.size()); ++r) {
      const RichRow& row = table.rows[static_cast<size_t>(r)];
      for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
        QTextCursor cell = qtable->cellAt(r, c).firstCursorPosition();
        const std::vector<RichParagraph>& paragraphs = row.cells[static_cast<size_t>(c)];
        for (size_t p = 0; p < paragraphs.size(); ++p) InsertParagraph(cell, paragraphs[p], p > 0);
      }
    }
    // From the last cell, the next block is the one after the table, which is empty and free for
    // what follows.
    cursor = qtable->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
    block_free = true;
  }
}

}  // namespace

bool IsRtf(std::string_view bytes) { return bytes.substr(0, 5) == "{\\rtf"; }

void ReadRtf(std::string_view bytes, QTextDocument& document) {
  Reader reader(bytes);
  Build(reader.Read(), document);
}

void ReadRichText(std::string_view bytes, QTextDocument& document) {
  if (IsRtf(bytes)) {
    ReadRtf(bytes, document);
    return;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // One invalid sequence turns the whole text into Latin-1, so the bytes E9 74 E9 read as "été".
  if (utf8.hasError())
    text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  document.setPlainText(text);
}

}  // namespace dorvik
