// The lexer half of TExpressionParser: splits a filter or SQL text into names, bracketed names,
// strings, character codes, numbers and one-character symbols.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "engine/expr/expression_parser.h"

namespace dorvik::marl {

namespace {

// The lexer asks these of every byte it passes: one table look-up each instead of a chain of
// range tests.
constexpr uint8_t kStartsName = 1;
constexpr uint8_t kContinuesName = 2;
constexpr uint8_t kDigit = 4;
constexpr uint8_t kBlank = 8;

constexpr std::array<uint8_t, 256> MakeCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Bytes 128 to 254 carry national characters (in UTF-8, every byte of a multi-byte
    // character).
    const bool high = c >= 128 && c <= 254;
    const bool digit = c >= '0' && c <= '9';
    if (letter || c == '_' || high) bits |= kStartsName | kContinuesName;
    if (digit || c == '!' || c == '$' || c == '@') bits |= kContinuesName;
    if (digit) bits |= kDigit;
    if (c >= 1 && c <= 32) bits |= kBlank;
    classes[static_cast<size_t>(c)] = bits;
  }
  return classes;
}

constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();

bool HasClass(char c, uint8_t bits) {
  return (kCharClasses[static_cast<unsigned char>(c)] & bits) != 0;
}
bool IsDigit(char c) { return HasClass(c, kDigit); }
bool StartsName(char c) { return HasClass(c, kStartsName); }
bool ContinuesName(char c) { return HasClass(c, kContinuesName); }
bool IsExponent(char c) { return c == 'E' || c == 'e'; }
bool IsBlank(char c) { return HasClass(c, kBlank); }

// Replaces each doubled quote by one. Most texts hold no quote at all (every name, number and
// symbol): they are taken in one copy instead of byte by byte.
std::string Undouble(std::string_view text, bool single, bool dbl) {
  size_t first = std::string_view::npos;
  if (single) first = text.find('\'');
  if (dbl) first = std::min(first, text.find('"'));
  if (first == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size());
  result.append(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    result.push_back(c);
    if (i + 1 < text.size() && text[i + 1] == c && ((c == '\'' && single) || (c == '"' && dbl))) {
      ++i;
    }
  }
  return result;
}

}  // namespace

char TExpressionParser::At(size_t position) const {
  return position < text_.size() ? text_[position] : '\0';
}

void TExpressionParser::SetText(std::string_view text) {
  text_.assign(text);
  Rewind();
  // A zero byte never ends a text early (the rest would go unseen: "DELETE FROM T<0> WHERE ..."
  // would delete every row). The tokens refuse it, and a text holding one is scanned whole here
  // so that it is refused before any statement of it runs.
  if (text_.find('\0') != std::string::npos) {
    while (NextToken() != kLexEnd) {
    }
    Rewind();
  }
}

void TExpressionParser::Rewind() {
  position_ = 0;
  token_start_ = 0;
  token_end_ = 0;
  previous_end_ = 0;
  marked_start_ = 0;
  kind_ = kLexEnd;
  nesting_ = 0;
}

void TExpressionParser::RaiseZeroByte(size_t start, size_t end, const char* what) const {
  if (std::string_view(text_).substr(start, end - start).find('\0') == std::string_view::npos) {
    return;
  }
  RaiseError(std::string(what) + " cannot hold a zero byte in " + context_);
}

void TExpressionParser::SkipBlanksAndComments() {
  // The walks below stop at the text's terminating zero, which is neither a blank nor a name
  // byte: no read goes past it, as the position never does.
  const char* text = text_.c_str();
  for (;;) {
    while (IsBlank(text[position_])) ++position_;
    if (text[position_] != '/' || text[position_ + 1] != '*') return;
    size_t end = text_.find("*/", position_ + 2);
    if (end == std::string::npos) {
      RaiseError("Missing ending comment slash and asterisk in " + context_);
    }
    RaiseZeroByte(position_, end, "A comment");
    position_ = end + 2;
  }
}

void TExpressionParser::RaiseUnterminated(const char* what) const {
  // The whole rest of the text after the opening delimiter is quoted (the message is cut to
  // its maximum length on raising).
  std::string rest = text_.substr(token_start_ + 1);
  RaiseError(std::string(what) + rest + "' in " + context_);
}

void TExpressionParser::ScanQuoted(char quote, int kind) {
  size_t p = token_start_ + 1;
  quote_doubled_ = false;
  for (;;) {
    if (p >= text_.size()) {
      RaiseUnterminated(quote == '\'' ? "Missing single quote after '"
                                      : "Missing double quote after '");
    }
    if (text_[p] == quote) {
      if (At(p + 1) == quote) {
        quote_doubled_ = true;
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  RaiseZeroByte(token_start_, p, "A string");
  position_ = p + 1;
  token_end_ = position_;
  kind_ = kind;
}

int TExpressionParser::NextToken() {
  previous_end_ = position_;
  SkipBlanksAndComments();
  token_start_ = position_;
  token_end_ = position_;
  char c = At(position_);
  if (c == '\0') {
    if (position_ < text_.size()) {
      RaiseError("Invalid zero byte at position " + std::to_string(position_ + 1) + " in " +
                 context_);
    }
    kind_ = kLexEnd;
    return kind_;
  }
  if (StartsName(c)) {
    const char* text = text_.c_str();
    size_t end = position_;
    do {
      ++end;
    } while (ContinuesName(text[end]));
    position_ = end;
    kind_ = kLexName;
  } else if (c == '#') {
    do {
      ++position_;
    } while (IsDigit(At(position_)));
    kind_ = kLexCharCode;
  } else if (c == '\'') {
    ScanQuoted('\'', kLexSingleQuoted);
  } else if (c == '"') {
    ScanQuoted('"', kLexDoubleQuoted);
  } else if (c == '[') {
    size_t close = text_.find(']', position_ + 1);
    if (close == std::string::npos) RaiseUnterminated("Missing right bracket after '");
    RaiseZeroByte(position_, close, "A name");
    position_ = close + 1;
    token_end_ = position_;
    kind_ = kLexBracketedName;
  } else if (IsDigit(c)) {
    while (IsDigit(At(position_))) ++position_;
    kind_ = kLexInteger;
    char next = At(position_);
    if (next == '.' || IsExponent(next)) {
      kind_ = kLexReal;
      for (;;) {
        char d = At(position_);
        if (IsDigit(d) || d == '.' || IsExponent(d) ||
            ((d == '+' || d == '-') && IsExponent(At(position_ - 1)))) {
          ++position_;
        } else {
          break;
        }
      }
    }
  } else if (c == '.' && IsDigit(At(position_ + 1))) {
    ++position_;
    kind_ = kLexReal;
    for (;;) {
      char d = At(position_);
      if (IsDigit(d) || IsExponent(d) ||
          ((d == '+' || d == '-') && IsExponent(At(position_ - 1)))) {
        ++position_;
      } else {
        break;
      }
    }
  } else {
    ++position_;
    kind_ = static_cast<unsigned char>(c);
  }
  return kind_;
}

std::string TExpressionParser::TokenText() const {
  std::string undoubled;
  return std::string(TokenTextView(undoubled));
}

std::string_view TExpressionParser::TokenTextView(std::string& undoubled) const {
  const std::string_view text(text_);
  switch (kind_) {
    case kLexBracketedName: {
      const std::string_view inner = text.substr(token_start_ + 1, token_end_ - token_start_ - 2);
      undoubled = Undouble(inner, true, true);
      return undoubled;
    }
    case kLexSingleQuoted:
    case kLexDoubleQuoted: {
      // The scan saw whether the string doubles its quote: most texts are taken as written.
      const std::string_view inner = text.substr(token_start_ + 1, token_end_ - token_start_ - 2);
      if (!quote_doubled_) return inner;
      const bool single = kind_ == kLexSingleQuoted;
      undoubled = Undouble(inner, single, !single);
      return undoubled;
    }
    default:
      // Names, numbers, character codes and symbols hold no quote: a quote always opens a
      // quoted token, which ends at its closing quote or raises.
      return text.substr(token_start_, position_ - token_start_);
  }
}

bool TExpressionParser::IsSymbolOrString() const {
  return kind_ == kLexName || kind_ == kLexBracketedName || kind_ == kLexSingleQuoted ||
         kind_ == kLexDoubleQuoted;
}

void TExpressionParser::MarkStart() { marked_start_ = token_start_; }

std::string_view TExpressionParser::MarkedSource() const {
  if (previous_end_ <= marked_start_ || marked_start_ >= text_.size()) return {};
  size_t end = std::min(previous_end_, text_.size());
  return std::string_view(text_).substr(marked_start_, end - marked_start_);
}

std::string TExpressionParser::MarkedText() const {
  std::string_view marked = MarkedSource();
  std::string result;
  result.reserve(marked.size());
  // Copied a line at a time: most marked pieces hold no line break at all.
  for (size_t start = 0; start < marked.size();) {
    size_t stop = start;
    while (stop < marked.size() && marked[stop] != '\r' && marked[stop] != '\n') ++stop;
    result.append(marked.substr(start, stop - start));
    start = stop + 1;
  }
  return result;
}

bool TExpressionParser::HasMarkedText() const {
  for (char c : MarkedSource()) {
    if (c != '\r' && c != '\n') return true;
  }
  return false;
}

}  // namespace dorvik::marl
