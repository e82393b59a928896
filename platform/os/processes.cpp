#include "platform/os/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/os/os_error.h"
#include "platform/os/os_internal.h"
#include "platform/os/paths.h"

extern char** environ;

namespace dorvik {

namespace {

// The kernel marks the executable link of a process whose program file was replaced or
// removed; the program is still the one at that path, so the mark is dropped.
constexpr std::string_view kDeletedMark = " (deleted)";

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int WaitForPid(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCodeOf(status);
}

// The end of `pid` without blocking: its exit code, -1 when it cannot be collected, nullopt
// while it runs.
std::optional<int> PollPid(pid_t pid) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return std::nullopt;
  if (result < 0) return -1;
  return ExitCodeOf(status);
}

[[noreturn]] void RaiseStartError(const std::string& program, const std::string& reason) {
  throw EOSError("Cannot start the program \"" + program + "\": " + reason);
}

// posix_spawn's attribute and file-action objects, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = other.pid_;
    other.pid_ = 0;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (pid_ <= 0) return;
  pid_t pid = pid_;
  pid_ = 0;
  if (waitpid(pid, nullptr, WNOHANG) != 0) return;  // already reaped or gone
  try {
    std::thread([pid] { WaitForPid(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends; nothing is lost.
  }
}

int ChildProcess::Wait() {
  assert(pid_ > 0 && "Wait() on a process that was not started or already waited for");
  if (pid_ <= 0) return -1;
  int code = WaitForPid(pid_);
  pid_ = 0;
  return code;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  assert(pid_ > 0 && "WaitFor() on a process that was not started or already waited for");
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A pidfd becomes readable when the process ends, so the wait needs no polling loop; kernels
  // without it are polled every few milliseconds.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  std::optional<int> code;
  for (;;) {
    code = PollPid(pid_);
    if (code) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 60)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (code) pid_ = 0;
  return code;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(own_group_ ? -pid_ : pid_, SIGKILL);
  WaitForPid(pid_);
  pid_ = 0;
}

ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_folder) {
  StartOptions options;
  options.working_folder = working_folder;
  return StartProgram(program, arguments, options);
}

ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const StartOptions& options) {
  const std::string& working_folder = options.working_folder;
  if (program.empty()) RaiseStartError(program, "no program name was given");
  if (!working_folder.empty() && !DirectoryExists(working_folder)) {
    RaiseStartError(program, "the working folder \"" + working_folder + "\" does not exist");
  }
  bool searched = program.find('/') == std::string::npos;
  if (!searched && !FileExists(program)) RaiseStartError(program, "the file does not exist");

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  // The child starts with no blocked signals and default handlers: an ignored SIGPIPE of
  // this process (network code sets that) must not leak into the started program.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attributes_, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes_, &all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
  }
  posix_spawnattr_setflags(&setup.attributes_, flags);
  if (options.discard_output) {
    posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions_, working_folder.c_str());
  }
  // Only the standard streams are handed over: an inherited table file would keep its
  // byte-range locks alive in the child after this process let go of them.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);

  pid_t pid = 0;
  int error = searched ? posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attributes_,
                                      argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_,
                                     argv.data(), environ);
  if (error != 0) RaiseStartError(program, os_internal::ErrnoText(error));
  return ChildProcess(pid, options.own_process_group);
}

int StartProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& working_folder) {
  return StartProgram(program, arguments, working_folder).Wait();
}

std::vector<RunningProcess> ListProcesses() {
  std::vector<RunningProcess> processes;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return processes;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || end == entry->d_name || *end != '\0') continue;
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) continue;  // ended, a kernel thread, or another user's process
    std::string path(buffer, static_cast<size_t>(length));
    if (path.size() > kDeletedMark.size() && path.ends_with(kDeletedMark)) {
      path.resize(path.size() - kDeletedMark.size());
    }
    processes.push_back(RunningProcess{static_cast<pid_t>(pid), std::move(path)});
  }
  closedir(proc);
  return processes;
}

bool ProgramPathMatches(const std::string& entry_path, const std::string& name, bool full_path) {
  if (full_path) return os_internal::SameFileName(entry_path, name);
  return os_internal::SameFileName(ExtractFileName(entry_path), name);
}

bool IsProgramRunning(const std::string& name, bool full_path) {
  for (const RunningProcess& process : ListProcesses()) {
    if (ProgramPathMatches(process.program_path, name, full_path)) return true;
  }
  return false;
}

}  // namespace dorvik
