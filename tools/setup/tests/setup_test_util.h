#pragma once
// Helpers of the installation's tests: a scratch folder, SQL over a table directory, and the
// dorvik-setup program run as a child process.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/include/marl/query.h"
#include "platform/rtl/formatting.h"

extern char** environ;

namespace dorvik::setup::testing {

// A fresh folder below $DORVIK_TEST_TMP (or /tmp), removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : "/tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "dorvik-setup-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The rows of a SELECT over the table directory `tables`, each row its values as text joined
// with '|'.
inline std::vector<std::string> SelectRows(const std::string& tables, const std::string& sql) {
  marl::TMarlQuery query;
  query.SetDatabaseName(tables.back() == '/' ? tables : tables + "/");
  query.SetSQL(sql);
  query.Open();
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.Fields().Count(); ++i) {
      if (i > 0) row += "|";
      row += query.Fields()[i].AsString();
    }
    rows.push_back(row);
  }
  query.Close();
  return rows;
}

// The one value of a SELECT of one row and column.
inline std::string SelectValue(const std::string& tables, const std::string& sql) {
  const std::vector<std::string> rows = SelectRows(tables, sql);
  return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
}

inline int SelectCount(const std::string& tables, const std::string& sql) {
  return StrToIntDef(SelectValue(tables, sql), -1);
}

// Runs `program` with `args` (no shell), its output sent to /dev/null; its exit status, or -1.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace dorvik::setup::testing
