#include "platform/os/autostart.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/os/os_error.h"
#include "platform/os/os_internal.h"
#include "platform/os/paths.h"

namespace dorvik {

namespace {

// A desktop-entry string value: the backslash and the control characters a line cannot hold
// are escaped. Applied after the Exec quoting, as readers undo it before the quoting.
std::string EscapeEntryString(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// One Exec argument in double quotes. Quoting every argument, not only those with reserved
// characters, means no folder name can split an argument or reach a shell-like expansion.
std::string QuoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    // A lone '%' would start a field code that the launcher replaces.
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return quoted;
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EOSError("Cannot write " + path + ": " + os_internal::ErrnoText(errno));
    }
    done += static_cast<size_t>(written);
  }
}

}  // namespace

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return IncludeTrailingPathDelimiter(config) + "autostart/";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    throw EOSError("Cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  return IncludeTrailingPathDelimiter(home) + ".config/autostart/";
}

std::string AutostartEntryPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\n\r") != std::string::npos) {
    throw EOSError("Invalid autostart entry name: " + name);
  }
  return AutostartFolder() + name + ".desktop";
}

std::string DesktopExecValue(const std::vector<std::string>& arguments) {
  assert(!arguments.empty());
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += QuoteExecArgument(argument);
  }
  return EscapeEntryString(line);
}

std::vector<std::string> ProgramStartCommand(const std::string& program_name) {
  std::string program = ExecutableFolder() + program_name;
  const char* overridden = std::getenv("DORVIK_PROGRAM_FOLDER");
  if (overridden == nullptr || *overridden == '\0') return {program};
  // env takes the first arguments holding '=' as settings; this one starts with the variable's
  // name, so the folder's own characters cannot make it anything else.
  return {"env", "DORVIK_PROGRAM_FOLDER=" + ProgramFolder(), program};
}

void WriteAutostartEntry(const std::string& name, const std::vector<std::string>& command) {
  const std::string path = AutostartEntryPath(name);
  const std::string folder = ExtractFilePath(path);
  if (!ForceDirectories(folder)) {
    throw EOSError("Cannot create the folder " + folder + ": " + os_internal::ErrnoText(errno));
  }
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeEntryString(name) +
                           "\nExec=" + DesktopExecValue(command) + "\nTerminal=false\n";

  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError("Cannot write " + path + ": " + os_internal::ErrnoText(errno));
  try {
    WriteAll(fd, text, path);
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
      throw EOSError("Cannot write " + path + ": " + os_internal::ErrnoText(errno));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw EOSError("Cannot write " + path + ": " + os_internal::ErrnoText(error));
  }
}

void AddProgramToAutostart(const std::string& program_name) {
  WriteAutostartEntry(program_name, ProgramStartCommand(program_name));
}

void RemoveAutostartEntry(const std::string& name) {
  const std::string path = AutostartEntryPath(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw EOSError("Cannot remove " + path + ": " + os_internal::ErrnoText(errno));
  }
}

bool AutostartEntryExists(const std::string& name) { return FileExists(AutostartEntryPath(name)); }

}  // namespace dorvik
