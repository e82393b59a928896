#pragma once
// The request list of the server window and the log files it is saved to.
//
// While logging is on, every logged line is added to the list, and a list that holds more than
// kMaxLines lines is first saved to a new file "Log_<ddmmyy_hhmmssz>.TXT" in the Requests folder
// and emptied. While logging is off the list still takes the lines added directly (the data
// module's notes) but keeps only its last lines, so it never grows without bound.
//
// The folder is made private to the user (0700) and every file is created 0600: the lines show
// the SQL the clients send. A file is never overwritten: a name already taken gets a suffix.
// Used by one thread.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

class TRequestLog {
 public:
  static constexpr int kMaxLines = 400;

  // `folder` gives the Requests folder (with its trailing '/') at each save.
  explicit TRequestLog(std::function<std::string()> folder) : folder_(std::move(folder)) {}

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }

  // The log step: nothing while logging is off; otherwise saves and empties a list of more
  // than kMaxLines lines, then adds the line. Raises EOSError when the file cannot be written
  // (the line is then not added).
  void Log(const std::string& line);
  // Adds the line whether or not logging is on; while it is off the oldest lines beyond
  // kMaxLines are dropped.
  void Add(const std::string& line);
  // Saves every line to a new file and empties the list, whether or not logging is on.
  // Returns the file's path. Raises EOSError when it cannot be written.
  std::string SaveToFile();
  void Clear();

  const std::deque<std::string>& Lines() const { return lines_; }
  int Count() const { return static_cast<int>(lines_.size()); }

  // The file name of a save at `moment`: "Log_" + day, month, year (two digits each), "_",
  // hours, minutes, seconds (two digits each) and the milliseconds unpadded, + ".TXT".
  static std::string FileNameFor(TDateTime moment);

  // Told of each line added, and of every other change (emptied, trimmed).
  std::function<void(const std::string& line)> OnAdd;
  std::function<void()> OnReset;

 private:
  std::function<std::string()> folder_;
  std::deque<std::string> lines_;
  bool enabled_ = false;
};

// Passwords never reach a log, a window or stderr: SQL text with every password written after
// ENCRYPTED (with or without WITH), and every string assigned to or compared with a password
// column (IsPasswordName: "SET Password = '...'", "WHERE U.Password = '...'", "'...' =
// Password", "Password IN ('...')", "INSERT INTO T (..., Password) VALUES (..., '...')",
// also inside an expression such as UPPER('...')), replaced by '***'.
std::string RedactSqlForLog(std::string_view sql);
// Which parameters of `sql` hold passwords: the markers (":name" or "?", counted from 0 in the
// order they appear) in the places RedactSqlForLog redacts strings.
struct TPasswordParams {
  std::vector<int> positions;
  std::vector<std::string> names;  // without the ':'
  // True for the parameter at `position` named `name` when either is one of the above, or the
  // name is a password name itself.
  bool Holds(int position, std::string_view name) const;
};
TPasswordParams PasswordParamsOf(std::string_view sql);
// An engine message with a password it quotes (a parse error after ENCRYPTED) replaced.
std::string RedactMessageForLog(std::string_view message);
// True for the name of a column or parameter whose values are passwords.
bool IsPasswordName(std::string_view name);

}  // namespace dorvik
