// A second process for the process tests.
//   args <file> <arguments...>  writes each argument to <file>, each followed by a NUL byte
//   cwd <file>                  writes the current folder to <file>
//   fds <file>                  writes the numbers of its open file descriptors, one a line
//   hold <fifo>                 stays running until the writer of <fifo> closes it
//   exit <code>                 ends with <code>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "hold") {
    int fd = open(argv[2], O_RDONLY);
    if (fd < 0) return 3;
    char byte;
    while (read(fd, &byte, 1) > 0) {
    }
    close(fd);
    return 0;
  }
  std::ofstream out(argv[2], std::ios::binary);
  if (mode == "args") {
    for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
  } else if (mode == "cwd") {
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr) return 4;
    out << folder;
  } else if (mode == "fds") {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 5;
    int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == own) continue;
      out << entry->d_name << '\n';
    }
    closedir(fds);
  } else {
    return 2;
  }
  return out ? 0 : 6;
}
