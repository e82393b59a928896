// The lexer half of TExpressionParser: splits a filter or SQL text into names, bracketed names,
// strings, character codes, numbers and one-character symbols.
#include <algorithm>
#include <cstring>

#include "engine/sql/expression_parser.h"

namespace dorvik::marl {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes 128 to 254 carry national characters (in UTF-8, every byte of a multi-byte character).
bool IsHighByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 128 && u <= 254;
}
bool StartsName(char c) { return IsLetter(c) || c == '_' || IsHighByte(c); }
// Digits, '!', '$' and '@' count only after the first character: "a$1" is one name, while "$a"
// gives the symbol '$' and then the name "a".
bool ContinuesName(char c) {
  return StartsName(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}
bool IsExponent(char c) { return c == 'E' || c == 'e'; }
// Zero is left out on purpose: At() returns it past the end, so the skipping loop stops there.
bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// Replaces each doubled quote by one. Most texts hold no quote at all (every name, number and
// symbol): they are taken in one copy instead of byte by byte.
std::string Undouble(std::string_view text, bool single, bool dbl) {
  size_t first = std::string_view::npos;
  if (single) first = text.find('\'');
  // npos is the largest size_t, so min() gives the earliest quote found, or npos when neither kind
  // occurs.
  if (dbl) first = std::min(first, text.find('"'));
  if (first == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size());
  result.append(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    result.push_back(c);
    // Quotes are taken in pairs from the left, and only of the kinds asked for: it''s becomes
    // it's, and three quotes in a row become two.
    if (i + 1 < text.size() && text[i + 1] == c && ((c == '\'' && single) || (c == '"' && dbl))) {
      ++i;
    }
  }
  return result;
}

}  // namespace

// Lets the scanning code look one or more characters ahead without a bounds check. As SetText
// keeps zeros out of text_, '\0' here means only the end of the text.
char TExpressionParser::At(size_t position) const {
  return position < text_.size() ? text_[position] : '\0';
}

// Starts over on a new text without reading a token; NextToken has to be called to get the first
// one. Views returned earlier by MarkedSource point into text_ and must not be used after this.
void TExpressionParser::SetText(std::string_view text) {
  // The text is held zero-terminated: an embedded zero ends it.
  size_t zero = text.find('\0');
  text_.assign(text.substr(0, zero));
  position_ = 0;
  token_start_ = 0;
  token_end_ = 0;
  previous_end_ = 0;
  marked_start_ = 0;
  kind_ = kLexEnd;
  nesting_ = 0;
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    while (IsBlank(At(position_))) ++position_;
    if (At(position_) != '/' || At(position_ + 1) != '*') return;
    size_t end = text_.find("*/", position_ + 2);
    if (end == std::string::npos) {
      // RaiseError must not return: with end at npos, end + 2 would wrap round to 1 and scanning
      // would go back to the start.
      RaiseError("Missing ending comment slash and asterisk in " + context_);
    }
    position_ = end + 2;
  }
}

// The caller's message ends with an open single quote, which is closed here after the quoted rest.
// token_start_ must still stand on the opening delimiter.
void TExpressionParser::RaiseUnterminated(const char* what) const {
  // The whole rest of the text after the opening delimiter is quoted (the message is cut to
  // its maximum length on raising).
  std::string rest = text_.substr(token_start_ + 1);
  RaiseError(std::string(what) + rest + "' in " + context_);
}

void TExpressionParser::ScanQuoted(char quote, int kind) {
  size_t p = token_start_ + 1;
  for (;;) {
    if (p >= text_.size()) {
      RaiseUnterminated(quote == '\'' ? "Missing single quote after '" : "Missing double quote after '");
    }
    if (text_[p] == quote) {
      // A doubled quote belongs to the string and stays doubled in the text; TokenText reduces it.
      // With 'it''s' the pair at 3 and 4 is stepped over and the quote at 6 ends the token,
      // leaving position_ at 7.
      if (At(p + 1) == quote) {
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  position_ = p + 1;
  token_end_ = position_;
  kind_ = kind;
}

// Reads the token at position_, leaves position_ just behind it and returns its kind. At the end
// of the text position_ stays put, so further calls keep returning kLexEnd.
int TExpressionParser::NextToken() {
  // Taken before blanks and comments are skipped, so it is the end of the token being left, which
  // MarkedSource relies on.
  previous_end_ = position_;
  SkipBlanksAndComments();
  token_start_ = position_;
  token_end_ = position_;
  char c = At(position_);
  if (c == '\0') {
    kind_ = kLexEnd;
    return kind_;
  }
  if (StartsName(c)) {
    do {
      ++position_;
    } while (ContinuesName(At(position_)));
    kind_ = kLexName;
  } else if (c == '#') {
    // The '#' is taken even when no digit follows, and it remains part of the token's text.
    do {
      ++position_;
    } while (IsDigit(At(position_)));
    kind_ = kLexCharCode;
  } else if (c == '\'') {
    ScanQuoted('\'', kLexSingleQuoted);
  } else if (c == '"') {
    ScanQuoted('"', kLexDoubleQuoted);
  } else if (c == '[') {
    // The first ']' closes the name; there is no doubling for it as there is for quotes.
    size_t close = text_.find(']', position_ + 1);
    if (close == std::string::npos) RaiseUnterminated("Missing right bracket after '");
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
        // A sign belongs to the number only right after an exponent letter: "1E-5+2" gives "1E-5",
        // '+' and "2". The form is not checked further, so "1.2.3" is a single kLexReal token.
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
      // Unlike above, a further point ends the token: ".5.2" is read as ".5" and ".2".
      if (IsDigit(d) || IsExponent(d) ||
          ((d == '+' || d == '-') && IsExponent(At(position_ - 1)))) {
        ++position_;
      } else {
        break;
      }
    }
  } else {
    ++position_;
    // A symbol's kind is its own character code. The unsigned cast keeps byte 255 from turning
    // negative where char is signed.
    kind_ = static_cast<unsigned char>(c);
  }
  return kind_;
}

// Works from the token's limits on each call. For delimited kinds the 2 taken off the length is
// the pair of delimiters: "[a b]" runs from 0 to 5 and yields the 3 characters "a b".
std::string TExpressionParser::TokenText() const {
  switch (kind_) {
    case kLexBracketedName:
      return Undouble(std::string_view(text_).substr(token_start_ + 1, token_end_ - token_start_ - 2),
                      true, true);
    case kLexSingleQuoted:
      return Undouble(std::string_view(text_).substr(token_start_ + 1, token_end_ - token_start_ - 2),
                      true, false);
    case kLexDoubleQuoted:
      return Undouble(std::string_view(text_).substr(token_start_ + 1, token_end_ - token_start_ - 2),
                      false, true);
    default:
      return Undouble(std::string_view(text_).substr(token_start_, position_ - token_start_), true,
                      true);
  }
}

// Ignores case for ASCII letters only; national characters must match byte for byte. Only
// word.size() characters are compared, so a true result alone does not show that the token ends
// there.
bool TExpressionParser::SameWordAsToken(std::string_view word) const {
  for (size_t i = 0; i < word.size(); ++i) {
    char a = text_[token_start_ + i];
    char b = word[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

bool TExpressionParser::IsSymbolOrString() const {
  return kind_ == kLexName || kind_ == kLexBracketedName || kind_ == kLexSingleQuoted ||
         kind_ == kLexDoubleQuoted;
}

void TExpressionParser::MarkStart() { marked_start_ = token_start_; }

// Gives the source from the marked token up to the end of the token before the current one. With
// "a + b , c" marked at "a" and ',' current, previous_end_ is 5 and the result is "a + b". It is
// empty while the marked token is still the current one.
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
    // Steps over the line break, which is dropped without a replacement; the "\n" of a "\r\n" pair
    // just adds an empty piece.
    start = stop + 1;
  }
  return result;
}

// Tells whether MarkedText would be non-empty, without building the string. Blanks count as text
// here.
bool TExpressionParser::HasMarkedText() const {
  for (char c : MarkedSource()) {
    if (c != '\r' && c != '\n') return true;
  }
  return false;
}

}  // namespace dorvik::marl
