/*
 * Replaces the token after the words ENCRYPTED WITH in an SQL text with kRedactedPassword and
 * copies all other text unchanged. Scan first splits the text into offset ranges, then
 * RedactSqlPasswords looks at each token together with the two before it. Blanks and comments
 * yield no tokens, so they may stand between the words without hiding the match.
 */
#include <vector>

#include "engine/include/marl/redact.h"

namespace dorvik::marl {

namespace {

// A half-open range [start, end) into the scanned text, meaningful only with that same text.
// plain_name is false for quoted and bracketed tokens, so these never count as keywords.
struct Token {
  size_t start;
  size_t end;
  bool plain_name;
};

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '!' || c == '$' || c == '@';
}

// Only the text is upper-cased, so word must be given in capitals.
bool IsWord(std::string_view sql, const Token& token, std::string_view word) {
  if (!token.plain_name || token.end - token.start != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = sql[token.start + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The tokens as the statement lexer splits them, as far as redaction needs: names, quoted and
// bracketed tokens as one piece each, comments and blanks skipped.
std::vector<Token> Scan(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c <= 32) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    size_t start = i;
    bool plain_name = false;
    if (IsNameStart(c)) {
      while (i < n && IsNameChar(static_cast<unsigned char>(sql[i]))) ++i;
      plain_name = true;
    } else if (c == '\'' || c == '"') {
      ++i;
      for (;;) {
        size_t close = sql.find(static_cast<char>(c), i);
        if (close == std::string_view::npos) {
          // An unclosed quote runs to the end, so redaction then replaces the whole remainder.
          i = n;
          break;
        }
        // A doubled quote stays inside the token: 'a''b' is one token of 6 bytes.
        if (close + 1 < n && sql[close + 1] == static_cast<char>(c)) {
          i = close + 2;
          continue;
        }
        i = close + 1;
        break;
      }
    } else if (c == '[') {
      size_t close = sql.find(']', i + 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else if ((c >= '0' && c <= '9') ||
               (c == '.' && i + 1 < n && sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
      // Numbers run over digits, ".", exponent letters and the sign right after one.
      ++i;
      while (i < n) {
        char d = sql[i];
        // Keeps 1.5E-3 one token, while 1-3 gives three.
        bool sign_after_exponent =
            (d == '+' || d == '-') && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
        if ((d >= '0' && d <= '9') || d == '.' || d == 'E' || d == 'e' || sign_after_exponent) {
          ++i;
        } else {
          break;
        }
      }
    } else {
      ++i;
    }
    tokens.push_back({start, i, plain_name});
  }
  return tokens;
}

}  // namespace

std::string RedactSqlPasswords(std::string_view sql) {
  std::vector<Token> tokens = Scan(sql);
  std::string result;
  size_t copied = 0;
  for (size_t k = 2; k < tokens.size(); ++k) {
    if (!IsWord(sql, tokens[k - 2], "ENCRYPTED") || !IsWord(sql, tokens[k - 1], "WITH")) continue;
    // For ENCRYPTED WITH 'abc'; this copies bytes 0 to 14, and copying resumes at 20, the
    // semicolon.
    result.append(sql.substr(copied, tokens[k].start - copied));
    result.append(kRedactedPassword);
    copied = tokens[k].end;
  }
  result.append(sql.substr(copied));
  return result;
}

}  // namespace dorvik::marl
