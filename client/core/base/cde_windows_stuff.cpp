#include "client/core/base/cde_windows_stuff.h"

#include "platform/os/os_error.h"
#include "platform/os/paths.h"

namespace dorvik {

bool RunProgram(const std::string& program_path, const std::vector<std::string>& arguments) {
  try {
    // The child is not waited for; ChildProcess reaps it in the background.
    StartProgram(program_path, arguments, ExtractFilePath(program_path));
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

void ListProcesses(std::vector<std::string>* list) {
  if (list == nullptr) return;
  for (const RunningProcess& p : ListProcesses()) list->push_back(p.program_path);
}

}  // namespace dorvik
