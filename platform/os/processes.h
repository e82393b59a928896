#pragma once
// Starting other programs and finding running ones. Programs are always started from an
// argument vector, never through a shell, so no argument can change what is run.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {

// A started program. Wait() collects its end; when the object goes away without having
// waited, the process is reaped in the background so that no zombie is left behind.
// Movable, not copyable.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid, bool own_group = false) : pid_(pid), own_group_(own_group) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The process id; 0 for an empty object.
  pid_t Pid() const { return pid_; }

  // Blocks until the process ends and returns its exit code, or 128 + the signal number when
  // a signal ended it. Requires: a started process that has not been waited for yet.
  int Wait();

  // Waits at most `timeout` for the end; the exit code as Wait() gives it, or nullopt when the
  // process still runs (it can be waited for again). Requires: a started process that has not
  // been waited for yet.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

  // Ends the process at once (SIGKILL), with every process of its group when it was started in
  // a group of its own, and collects its end. Nothing happens for an empty object.
  void Kill();

 private:
  void Release();

  pid_t pid_ = 0;
  bool own_group_ = false;
};

// How StartProgram runs a program.
struct StartOptions {
  // The folder the program starts in; the caller's current folder when empty.
  std::string working_folder;
  // The program leads a process group of its own, so that Kill() also ends what it started
  // (an office suite's launcher hands the work to a second program).
  bool own_process_group = false;
  // Standard output and error go to /dev/null instead of the caller's.
  bool discard_output = false;
};

// Starts `program` with `arguments` (argv[0] is `program` itself) and the caller's
// environment, in `working_folder` (the caller's current folder when empty), and returns
// at once. A program without '/' is searched on PATH. The child inherits standard input,
// output and error and no other file descriptor.
// Raises EOSError naming the program and the reason when it cannot be started (missing,
// not executable, missing working folder).
ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_folder = std::string());
// StartProgram with the options above; raises as StartProgram does.
ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const StartOptions& options);

// StartProgram, then waits for the program to end; returns its exit code as Wait() does.
int StartProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& working_folder = std::string());

// Opens a document, folder or link with the desktop's default program (xdg-open), waiting a
// moment for the opener's verdict. Returns the opener's process while it still runs (it then
// runs the program itself), else an empty object. Raises EOSError when the opener cannot be
// started or ends with a failure (no program on this desktop takes the target). When a
// DocumentOpener is installed (desktop_opener.h) the target goes to it instead and the returned
// object is empty.
ChildProcess OpenDocument(const std::string& document_or_link);

struct RunningProcess {
  pid_t pid = 0;
  std::string program_path;  // full path of the executable
};

// Every running process whose executable this user may read, with its full path.
// Processes that end or cannot be inspected while the list is made are left out.
std::vector<RunningProcess> ListProcesses();

// True when `entry_path` (a full program path) matches `name` without regard to letter
// case: the whole path when `full_path` is set, else only its file-name part.
bool ProgramPathMatches(const std::string& entry_path, const std::string& name, bool full_path);

// True when a running process matches `name` as ProgramPathMatches describes.
bool IsProgramRunning(const std::string& name, bool full_path);

}  // namespace dorvik
