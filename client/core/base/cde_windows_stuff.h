// Starting another program of the system and telling whether a program runs.
#pragma once

#include <string>
#include <vector>

#include "platform/os/processes.h"

namespace dorvik {

// Starts `program_path` with `arguments` (never through a shell or a joined
// command line) in the program's own folder, or the current folder when the
// path has none; does not wait for it. Returns whether the process was created.
bool RunProgram(const std::string& program_path, const std::vector<std::string>& arguments);

// Adds the full program path of every running process this user may inspect to
// `list`; does nothing when `list` is null.
void ListProcesses(std::vector<std::string>* list);

// IsProgramRunning(name, full_path) comes from platform/os: true when a running
// process matches `name` ignoring case, as a whole path when `full_path` is
// set, else by its file name only.

}  // namespace dorvik
