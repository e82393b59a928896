#include "platform/office/reports/report_text.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace dorvik {

namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows-1252's characters 0x80..0x9F (0: none); the rest of the page is Latin-1.
constexpr std::array<std::uint16_t, 32> kCp1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::uint32_t Cp1252(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

// Destinations whose text is not part of what the document shows.
bool SkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "fonttbl",      "colortbl",  "stylesheet", "info",      "pict",
      "header",       "headerl",   "headerr",    "headerf",   "footer",
      "footerl",      "footerr",   "footerf",    "listtable", "listoverridetable",
      "rsidtbl",      "generator", "xmlnstbl",   "themedata", "colorschememapping",
      "latentstyles", "datastore", "object",     "fldinst",   "filetbl",
      "revtbl",       "pgdsctbl",  "footnote",   "bkmkstart", "bkmkend"};
  for (std::string_view skipped : kSkipped) {
    if (word == skipped) return true;
  }
  return false;
}

class RtfText {
 public:
  explicit RtfText(std::string_view text) : text_(text) {}

  std::string Read() {
    states_.push_back({});
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '{') {
        states_.push_back(states_.back());
      } else if (c == '}') {
        if (states_.size() > 1) states_.pop_back();
      } else if (c == '\\') {
        ControlSymbol();
      } else if (c == '\r' || c == '\n') {
        // Line breaks of the file are not text.
      } else {
        Emit(static_cast<unsigned char>(c), true);
      }
    }
    while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\r')) out_.pop_back();
    return out_;
  }

 private:
  struct State {
    bool skip = false;
    int unicode_skip = 1;
  };

  // Writes a character of the document; `raw` bytes are UTF-8 already when they are not ASCII
  // (RTF writers escape every non-ASCII byte, so a raw one comes from a hand-made file).
  void Emit(std::uint32_t code, bool raw) {
    if (pending_fallback_ > 0) {
      --pending_fallback_;
      return;
    }
    if (states_.back().skip) return;
    if (raw) {
      out_ += static_cast<char>(code);
    } else if (code != 0) {
      AppendUtf8(out_, code);
    }
  }

  void EmitText(const char* text) {
    if (pending_fallback_ > 0) {
      --pending_fallback_;
      return;
    }
    if (!states_.back().skip) out_ += text;
  }

  void ControlSymbol() {
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      ControlWord();
      return;
    }
    ++pos_;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Emit(static_cast<unsigned char>(c), true);
        break;
      case '\'': {
        if (pos_ + 2 <= text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_])) &&
            std::isxdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
          int byte = std::stoi(std::string(text_.substr(pos_, 2)), nullptr, 16);
          pos_ += 2;
          Emit(Cp1252(static_cast<unsigned char>(byte)), false);
        }
        break;
      }
      case '*':
        states_.back().skip = true;
        break;
      case '~':
        Emit(0xA0, false);
        break;
      case '_':
        Emit('-', true);
        break;
      case '\r':
      case '\n':
        EmitText("\n");
        break;
      default:
        break;
    }
  }

  void ControlWord() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    std::string_view word = text_.substr(start, pos_ - start);
    bool has_parameter = false;
    long parameter = 0;
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      has_parameter = true;
      if (parameter < 100000000) parameter = parameter * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (negative) parameter = -parameter;
    if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;

    if (SkippedDestination(word)) {
      states_.back().skip = true;
    } else if (word == "par" || word == "line" || word == "row") {
      EmitText("\n");
    } else if (word == "tab" || word == "cell") {
      EmitText("\t");
    } else if (word == "uc" && has_parameter) {
      states_.back().unicode_skip = static_cast<int>(parameter);
    } else if (word == "u" && has_parameter) {
      long code = parameter < 0 ? parameter + 65536 : parameter;
      Emit(static_cast<std::uint32_t>(code), false);
      pending_fallback_ = states_.back().unicode_skip;
    } else if (word == "emdash") {
      Emit(0x2014, false);
    } else if (word == "endash") {
      Emit(0x2013, false);
    } else if (word == "bullet") {
      Emit(0x2022, false);
    } else if (word == "lquote") {
      Emit(0x2018, false);
    } else if (word == "rquote") {
      Emit(0x2019, false);
    } else if (word == "ldblquote") {
      Emit(0x201C, false);
    } else if (word == "rdblquote") {
      Emit(0x201D, false);
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<State> states_;
  int pending_fallback_ = 0;
  std::string out_;
};

bool IsRtf(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && text.substr(start, 5) == "{\\rtf";
}

}  // namespace

std::string PlainTextOfRtf(std::string_view text) {
  if (!IsRtf(text)) return std::string(text);
  return RtfText(text.substr(text.find('{'))).Read();
}

std::unique_ptr<QTextDocument> RichTextDocument(std::string_view rich_text,
                                                const QFont& default_font) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(default_font);
  document->setDocumentMargin(0);
  std::string plain = PlainTextOfRtf(rich_text);
  document->setPlainText(QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())));
  return document;
}

void MergeFields(QTextDocument& document, const TMergeLookup& lookup) {
  static const QRegularExpression kField(QStringLiteral("<([^<>\\r\\n\\x{2029}]+)>"));
  QTextCursor cursor(&document);
  for (;;) {
    cursor = document.find(kField, cursor);
    if (cursor.isNull()) break;
    QString selected = cursor.selectedText();
    std::string name = selected.mid(1, selected.size() - 2).toStdString();
    std::string value;
    if (lookup(name, value)) {
      cursor.insertText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
  }
}

}  // namespace dorvik
