// A helper program started beside the test binary and driven line by line over pipes, so a test
// can hold files, locks and tables in a second process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

extern char** environ;

namespace dorvik::marl::testing {

class THelperProcess {
 public:
  explicit THelperProcess(const std::string& program) {
    const std::string path =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / program;
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~THelperProcess() { Quit(); }
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;

  bool Started() const { return pid_ > 0 && in_ != nullptr && out_ != nullptr; }

  void Send(const std::string& command) {
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
  }
  // Blocks until the helper's next line.
  std::string ReadLine() {
    char line[256] = {};
    if (std::fgets(line, sizeof(line), out_) == nullptr) return "no answer";
    std::string answer = line;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  // Sends one command and blocks until its answer line.
  std::string Do(const std::string& command) {
    if (!Started()) return "no helper";
    Send(command);
    return ReadLine();
  }

  // Ends the helper and waits for it, so the system has dropped its locks.
  void Quit() {
    if (pid_ <= 0) return;
    if (Started()) Do("quit");
    Reap();
  }

  // Waits for a helper that ended by itself (sending it "quit" would raise SIGPIPE here).
  void Reap() {
    if (pid_ <= 0) return;
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    in_ = out_ = nullptr;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace dorvik::marl::testing
