/*
 * Keeps a bounded in-memory list of request lines, saves it to private files, and hides passwords
 * in SQL text and engine messages. The list stores and saves each line as given, so text has to
 * pass through the redaction functions before it is handed over. Redaction rests on one small
 * tokenizer: the SQL is cut into tokens, those standing where a password belongs are marked, and
 * the text is rebuilt around them. The search for password parameters uses the same marking, so
 * both agree on which places hold a password. A save empties the list only after the file has been
 * written and closed, so a failed save loses no lines.
 */
#include "localserver/server/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/include/marl/redact.h"
#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// Carries its own quotes, so the redacted SQL still has a string literal in that place and
// tokenizes as one in the second pass of RedactSqlForLog.
constexpr char kHidden[] = "'***'";

// The error number is passed in rather than read from errno here, because a caller may have to
// make another call, such as close, before reporting.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EOSError("Cannot " + what + " \"" + path + "\": " + std::strerror(error));
}

// Keeps the last two digits of a non-negative value: 7 gives "07" and 123 gives "23".
std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// Makes the folder (and its parents) and keeps it private to the user.
void PrivateFolder(const std::string& folder) {
  if (!DirectoryExists(folder)) {
    ForceDirectories(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)));
    // EEXIST is accepted because the folder may have appeared between the check above and this
    // call.
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      Fail("create the folder", folder, errno);
    }
  }
  // Runs for a folder that already existed too, so one made earlier with wider permissions is
  // narrowed before a file goes into it.
  if (chmod(folder.c_str(), kFolderMode) != 0) Fail("protect the folder", folder, errno);
}

// Writes `lines` into a new 0600 file; a name already taken gets "_2", "_3", ... before .TXT.
std::string WriteNewFile(const std::string& folder, const std::string& name,
                         const std::deque<std::string>& lines) {
  // The extension is taken to be the last four characters, so `name` must have at least that many;
  // a shorter one would make the subtraction wrap.
  std::string stem = name.substr(0, name.size() - 4);
  std::string extension = name.substr(name.size() - 4);
  std::string path = folder + name;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1) path = folder + stem + "_" + std::to_string(attempt) + extension;
    // O_EXCL makes the test for a free name and the creation a single step, so an existing file is
    // never opened or truncated. A taken name shows up as EEXIST.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd >= 0) break;
    // Only a taken name leads to another try, and the last suffix tried is "_1000". Other errors
    // are raised at once.
    if (errno != EEXIST || attempt >= 1000) Fail("create the request log", path, errno);
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so `done` tracks the progress and the rest is offered
  // again. An interrupted call is repeated with nothing counted.
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself and hide the real cause.
      int error = errno;
      close(fd);
      Fail("write the request log", path, error);
    }
    done += static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only at close, so the path is returned only once this
  // succeeds.
  if (close(fd) != 0) Fail("write the request log", path, errno);
  return path;
}

// Bytes from 128 up count as word characters, which keeps a UTF-8 name in one token. The fixed
// ranges make the result independent of the locale.
bool IsWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 128;
}

// Where the token that starts at `at` (after blanks and comments) ends; `at` is moved to its
// start. A quoted or bracketed token runs to its closing mark (or the end of the text).
std::size_t TokenEnd(std::string_view sql, std::size_t& at) {
  const std::size_t n = sql.size();
  // Loops because blanks and comments can follow one another in any order; an unclosed comment
  // swallows the rest of the text.
  for (;;) {
    while (at < n && static_cast<unsigned char>(sql[at]) <= ' ') ++at;
    if (at + 1 < n && sql[at] == '/' && sql[at + 1] == '*') {
      std::size_t close = sql.find("*/", at + 2);
      at = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    if (at + 1 < n && sql[at] == '-' && sql[at + 1] == '-') {
      std::size_t close = sql.find('\n', at);
      at = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    break;
  }
  if (at >= n) return n;
  char c = sql[at];
  if (c == '\'' || c == '"') {
    std::size_t i = at + 1;
    for (;;) {
      std::size_t close = sql.find(c, i);
      if (close == std::string_view::npos) return n;
      // A doubled quote stands for one quote inside the token. In 'a''b' the quote at offset 2 is
      // followed by another, so the search resumes at 4, finds the one at 5 and returns 6.
      if (close + 1 < n && sql[close + 1] == c) {
        i = close + 2;
        continue;
      }
      return close + 1;
    }
  }
  if (c == '[') {
    std::size_t close = sql.find(']', at + 1);
    return close == std::string_view::npos ? n : close + 1;
  }
  std::size_t end = at;
  if (IsWordChar(c)) {
    while (end < n && IsWordChar(sql[end])) ++end;
  } else {
    // Punctuation is one character per token, so "<>" arrives as two tokens and OperatorEnd puts
    // them together again.
    ++end;
  }
  return end;
}

// ---- Values of password columns ----

enum class TokenKind : std::uint8_t { kWord, kString, kName, kParam, kPunct };

// A half-open range of offsets into the tokenized text, without a copy of the characters.
struct Token {
  std::size_t start = 0, end = 0;
  TokenKind kind = TokenKind::kPunct;
};

// Blanks and comments produce no token, so neighbouring tokens can be compared by index whatever
// lies between them in the text.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (true) {
    std::size_t start = at;
    std::size_t end = TokenEnd(sql, start);
    if (start >= sql.size()) break;
    const char c = sql[start];
    TokenKind kind = TokenKind::kPunct;
    if (c == '\'' || c == '"') {
      kind = TokenKind::kString;  // a double-quoted token is a name where a column stands
    } else if (c == '[') {
      kind = TokenKind::kName;
    } else if (IsWordChar(c)) {
      kind = TokenKind::kWord;
    } else if (c == '?') {
      kind = TokenKind::kParam;
    } else if (c == ':' && end < sql.size() && IsWordChar(sql[end])) {
      // The name has to follow the colon directly. Marker and name then become one token, so ":Id"
      // counts as a single parameter; a colon on its own stays punctuation.
      std::size_t name = end;
      end = TokenEnd(sql, name);
      kind = TokenKind::kParam;
    }
    tokens.push_back({start, end, kind});
    at = end;
  }
  return tokens;
}

// Decides which tokens of a statement are password values. It holds a view of the SQL, so the text
// must outlive the object and stay unchanged. Marks are set only in the constructor, and `marked_`
// runs parallel to `tokens_`.
class PasswordValues {
 public:
  explicit PasswordValues(std::string_view sql) : sql_(sql), tokens_(Tokenize(sql)) {
    marked_.assign(tokens_.size(), false);
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (IsPasswordColumn(i)) {
        // "Password = <expression>", "Password IN (...)": every value of the expression.
        if (std::size_t after = OperatorEnd(i + 1); after != kNone) MarkExpression(after);
      } else if (IsValue(i) && i + 1 < tokens_.size()) {
        // "'...' = Password"
        std::size_t after = OperatorEnd(i + 1);
        if (after != kNone && IsPasswordColumn(after)) marked_[i] = true;
      }
    }
    MarkInsertedValues();
  }

  const std::vector<Token>& Tokens() const { return tokens_; }
  bool Marked(std::size_t i) const { return marked_[i]; }
  // A value is a string, a parameter or a word that begins with a digit. Double-quoted tokens
  // count as strings here, even though IsPasswordColumn may read the same token as a name.
  bool IsValue(std::size_t i) const {
    const Token& t = tokens_[i];
    return t.kind == TokenKind::kString || t.kind == TokenKind::kParam ||
           (t.kind == TokenKind::kWord && std::isdigit(static_cast<unsigned char>(sql_[t.start])));
  }
  std::string_view Text(std::size_t i) const {
    return sql_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start);
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  // Answers false past the end, as IsWord does, which is what lets the callers look one or two
  // tokens ahead without checking the length.
  bool IsPunct(std::size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kPunct &&
           sql_[tokens_[i].start] == c;
  }
  bool IsWord(std::size_t i, std::string_view word) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kWord && SameText(Text(i), word);
  }
  // A column name (bare, double-quoted or bracketed; the last part of a qualified name) that
  // holds passwords.
  bool IsPasswordColumn(std::size_t i) const {
    if (i >= tokens_.size()) return false;
    const Token& t = tokens_[i];
    std::string_view text = Text(i);
    // Strips the surrounding marks before the name is tested. A lone opening mark has size 1 and
    // gives an empty name. A single-quoted string is never a column.
    if (t.kind == TokenKind::kName || (t.kind == TokenKind::kString && text[0] == '"')) {
      text = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
    } else if (t.kind != TokenKind::kWord) {
      return false;
    }
    return IsPasswordName(text);
  }
  // Where the comparison or assignment operator at `i` ends; kNone when there is none.
  std::size_t OperatorEnd(std::size_t i) const {
    // The result is the index of the token after the operator: for Password <> 'x' the operator
    // starts at 1 and 3 is returned. It can equal the token count when the text stops there.
    if (IsPunct(i, '=')) return i + 1;
    if (IsPunct(i, '<') || IsPunct(i, '>')) {
      return IsPunct(i + 1, '>') || IsPunct(i + 1, '=') ? i + 2 : i + 1;
    }
    if (IsPunct(i, '!') && IsPunct(i + 1, '=')) return i + 2;
    if (IsWord(i, "NOT") && (IsWord(i + 1, "LIKE") || IsWord(i + 1, "IN"))) return i + 2;
    if (IsWord(i, "LIKE") || IsWord(i, "IN")) return i + 1;
    return kNone;
  }
  // Marks the values of the expression that starts at `i`, up to a ',' or a closing bracket of
  // its level, a clause's keyword or the end.
  void MarkExpression(std::size_t i) {
    int depth = 0;
    for (; i < tokens_.size(); ++i) {
      if (IsPunct(i, '(')) {
        ++depth;
      } else if (IsPunct(i, ')')) {
        // At depth 0 this bracket belongs to something around the expression, so the expression is
        // over.
        if (depth-- == 0) return;
      } else if (depth == 0 && (IsPunct(i, ',') || IsPunct(i, ';'))) {
        return;
      } else if (depth == 0) {
        for (std::string_view stop : {"AND", "OR", "WHERE", "ORDER", "GROUP", "HAVING", "UNION",
                                      "FROM", "SET", "VALUES", "THEN", "ELSE", "END", "WHEN"}) {
          if (IsWord(i, stop)) return;
        }
      }
      if (IsValue(i)) marked_[i] = true;
    }
  }
  // "INSERT INTO T (A, Password) VALUES (..., '...')": the values in a password column's place.
  void MarkInsertedValues() {
    if (!IsWord(0, "INSERT") || !IsWord(1, "INTO")) return;
    std::size_t i = 2;
    while (i < tokens_.size() && !IsPunct(i, '(')) ++i;
    // One flag per listed column, in order; a value is later matched to its column by counting
    // commas.
    std::vector<bool> password_columns;
    for (++i; i < tokens_.size() && !IsPunct(i, ')'); ++i) {
      if (IsPunct(i, ',')) continue;
      // The last name before the next ',' or ')'.
      if (IsPunct(i + 1, ',') || IsPunct(i + 1, ')'))
        password_columns.push_back(IsPasswordColumn(i));
    }
    // Also ends the work when no '(' was found: `i` is then past the end and IsWord answers false.
    if (!IsWord(i + 1, "VALUES")) return;
    // Each bracketed row is handled in turn, with the column count starting again at 0. For (Id,
    // Password) VALUES (7, 'x') the flags are false, true, so 7 in column 0 is kept and 'x' in
    // column 1 is marked.
    for (i += 2; i < tokens_.size(); ++i) {
      if (!IsPunct(i, '(')) continue;
      std::size_t column = 0;
      int depth = 0;
      for (++i; i < tokens_.size(); ++i) {
        if (IsPunct(i, '(')) {
          ++depth;
        } else if (IsPunct(i, ')')) {
          // Only the bracket that closes the row ends it. Commas inside a nested call are not
          // counted either, since they do not separate columns.
          if (depth-- == 0) break;
        } else if (depth == 0 && IsPunct(i, ',')) {
          ++column;
        } else if (IsValue(i) && column < password_columns.size() && password_columns[column]) {
          marked_[i] = true;
        }
      }
    }
  }

  std::string_view sql_;
  std::vector<Token> tokens_;
  std::vector<bool> marked_;
};

}  // namespace

// 5 March 2024, 14:07:09 and 45 ms gives "Log_050324_14070945.TXT". Names can coincide, which
// WriteNewFile settles with a suffix.
std::string TRequestLog::FileNameFor(TDateTime moment) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(moment, year, month, day, hour, minute, second, msec);
  return "Log_" + TwoDigits(day) + TwoDigits(month) + TwoDigits(year % 100) + "_" +
         TwoDigits(hour) + TwoDigits(minute) + TwoDigits(second) + std::to_string(msec) + ".TXT";
}

void TRequestLog::Log(const std::string& line) {
  if (!enabled_) return;
  // The test comes before the new line is added, so the call that finds 401 lines saves those 401
  // and leaves its own line as the first of the emptied list.
  if (Count() > kMaxLines) SaveToFile();
  lines_.push_back(line);
  if (OnAdd) OnAdd(line);
}

void TRequestLog::Add(const std::string& line) {
  lines_.push_back(line);
  // While logging is on nothing is trimmed here; the next Log call saves the surplus instead.
  // While it is off, the 401st line cuts the list to the newest 300, and OnReset alone announces
  // both the cut and the new line.
  if (!enabled_ && Count() > kMaxLines) {
    // Trimmed a quarter at a time, so the window redraws the list rarely.
    while (Count() > kMaxLines * 3 / 4) lines_.pop_front();
    if (OnReset) OnReset();
    return;
  }
  if (OnAdd) OnAdd(line);
}

std::string TRequestLog::SaveToFile() {
  std::string folder = IncludeTrailingPathDelimiter(folder_());
  PrivateFolder(folder);
  std::string path = WriteNewFile(folder, FileNameFor(Now()), lines_);
  // Must follow the write: if that throws, the lines stay in the list for a later save.
  Clear();
  return path;
}

void TRequestLog::Clear() {
  lines_.clear();
  if (OnReset) OnReset();
}

// Works in two passes. The first hides what follows ENCRYPTED, the second tokenizes that result
// and hides the values belonging to password columns.
std::string RedactSqlForLog(std::string_view sql) {
  std::string text = marl::RedactSqlPasswords(sql);
  // The engine's redaction covers ENCRYPTED WITH <password>; a text that leaves WITH out is an
  // error, but its password must not reach the log either.
  std::string out;
  std::size_t at = 0;
  bool after_encrypted = false;
  while (at < text.size()) {
    std::size_t start = at;
    std::size_t end = TokenEnd(text, start);
    // TokenEnd has moved `start` past blanks and comments, so they are copied here to keep the
    // layout of the statement.
    out.append(text, at, start - at);
    if (start >= text.size()) break;
    std::string_view token(text.data() + start, end - start);
    // Whatever token follows ENCRYPTED is replaced unless it is WITH, so ENCRYPTED abc becomes
    // ENCRYPTED '***'.
    if (after_encrypted && !SameText(token, "WITH") && token != kHidden) {
      out += kHidden;
    } else {
      out.append(token);
    }
    after_encrypted = SameText(token, "ENCRYPTED");
    at = end;
  }
  // Strings given to or compared with password columns.
  PasswordValues values(out);
  std::string redacted;
  // Token offsets refer to `out`, which therefore stays unchanged while the result is built in
  // `redacted`. `copied` is the offset up to which `out` has been handled.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < values.Tokens().size(); ++i) {
    const Token& t = values.Tokens()[i];
    // A parameter marker shows only a name or "?", not the value, so it stays readable even in a
    // password's place.
    if (!values.Marked(i) || t.kind == TokenKind::kParam) continue;
    redacted.append(out, copied, t.start - copied);
    redacted += kHidden;
    copied = t.end;
  }
  redacted.append(out, copied, std::string::npos);
  return redacted;
}

// In SET Name = ?, Password = ? WHERE Id = :Id the markers are numbered 0, 1 and 2, and only
// position 1 is recorded. A named marker in a password's place is recorded by position and by
// name.
TPasswordParams PasswordParamsOf(std::string_view sql) {
  TPasswordParams params;
  PasswordValues values(sql);
  int position = 0;
  for (std::size_t i = 0; i < values.Tokens().size(); ++i) {
    if (values.Tokens()[i].kind != TokenKind::kParam) continue;
    if (values.Marked(i)) {
      params.positions.push_back(position);
      std::string_view text = values.Text(i);
      if (text.size() > 1 && text[0] == ':') params.names.emplace_back(text.substr(1));
    }
    // Counts unmarked parameters as well, since positions refer to all markers of the statement.
    ++position;
  }
  return params;
}

// Any one match is enough. An empty name can match by position only, so unnamed parameters are not
// confused with one another.
bool TPasswordParams::Holds(int position, std::string_view name) const {
  if (IsPasswordName(name)) return true;
  if (std::find(positions.begin(), positions.end(), position) != positions.end()) return true;
  for (const std::string& held : names) {
    if (!name.empty() && SameText(held, name)) return true;
  }
  return false;
}

std::string RedactMessageForLog(std::string_view message) {
  constexpr std::string_view kQuoted = "after ENCRYPTED keyword, instead found '";
  std::string text(message);
  std::size_t at = text.find(kQuoted);
  if (at == std::string::npos) return text;
  std::size_t start = at + kQuoted.size();
  // Takes the last quote of the message, not the next one, so a password that itself contains a
  // quote is hidden whole.
  std::size_t close = text.rfind('\'');
  // When the only quote is the opening one, `close` lies before `start` and everything to the end
  // of the message is replaced.
  if (close == std::string::npos || close < start) close = text.size();
  return text.substr(0, start) + "***" + text.substr(close);
}

// The word may stand anywhere in the name and in any case, so "old_password" and "PasswordHash"
// both count.
bool IsPasswordName(std::string_view name) { return Pos("PASSWORD", UpperCase(name)) != 0; }

}  // namespace dorvik
