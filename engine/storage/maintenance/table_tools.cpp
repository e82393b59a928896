#include "engine/include/marl/table_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tables/open_table.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::marl {

namespace {

// Runs `tool` on an exclusive cursor on the table in a session and directory of its own, which
// are closed again whatever the tool does.
template <typename Tool>
auto WithExclusiveCursor(std::string_view directory, std::string_view table_name,
                         const TTableToolLog& log, Tool&& tool) {
  TDataSession engine;
  TDataDirectory* handle = OpenDataDirectory(engine, "", directory);
  // The table is one of the folder's own.
  handle->SetRestrictTableNames(true);
  try {
    // The cursor goes before its directory closes.
    auto result = [&] {
      TDataCursor cursor(handle);
      cursor.SetTableName(table_name);
      cursor.SetExclusive(true);
      if (log) cursor.SetLogHandler([&log](TDataCursor&, const std::string& line) { log(line); });
      return tool(cursor);
    }();
    CloseDataDirectory(engine, handle);
    return result;
  } catch (...) {
    CloseDataDirectory(engine, handle);
    throw;
  }
}

// Copies one file byte for byte into a new private file; raises Exception naming the target.
void CopyPrivateFile(const std::string& source, const std::string& target) {
  auto fail = [&target](int error) {
    throw Exception("Cannot copy to " + target + ": " + std::strerror(error));
  };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    fail(error);
  }
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno;
        break;
      }
      done += w;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(target.c_str());
    fail(error);
  }
}

}  // namespace

const std::vector<std::string>& TableFileExtensions() {
  static const std::vector<std::string> kExtensions = {".DAT", ".IDX", ".BLB", ".JNL"};
  return kExtensions;
}

void CopyTableFiles(std::string_view directory, std::string_view table_name,
                    const std::string& destination, const TCopyNameChooser& choose_name) {
  namespace fs = std::filesystem;
  TDataSession engine;
  TDataDirectory* handle = OpenDataDirectory(engine, "", directory);
  handle->SetRestrictTableNames(true);
  try {
    TDataCursor cursor(handle);
    cursor.SetTableName(table_name);
    cursor.Open();
    // Writers of every program wait while the read lock is held: the files and the journal are
    // copied as they stand between two commits.
    cursor.ReadLock();
    std::vector<std::string> written;
    try {
      const std::string base = choose_name(std::string(table_name));
      for (const std::string& extension : TableFileExtensions()) {
        // The file as it is named on disk, whatever the letter case of its name.
        const std::string source = ResolveFileName(cursor.Table()->FileNameOf(extension));
        std::error_code error;
        if (!fs::is_regular_file(source, error)) continue;
        const std::string target = (fs::path(destination) / (base + extension)).string();
        CopyPrivateFile(source, target);
        written.push_back(target);
      }
    } catch (...) {
      cursor.ReadUnlock();
      // Half a set would open as a damaged table: the set goes whole or not at all.
      for (const std::string& file : written) ::unlink(file.c_str());
      throw;
    }
    cursor.ReadUnlock();
    cursor.Close();
    CloseDataDirectory(engine, handle);
  } catch (...) {
    CloseDataDirectory(engine, handle);
    throw;
  }
}

bool VerifyRepairTable(std::string_view directory, std::string_view table_name,
                       const TVerifyOptions& options, const TTableToolLog& log) {
  return WithExclusiveCursor(directory, table_name, log, [&options](TDataCursor& cursor) {
    return VerifyRepairTable(cursor, !options.Repair, options.FixBlobRevisions,
                             options.ForceIndexRebuild);
  });
}

void UpgradeTable(std::string_view directory, std::string_view table_name,
                  const TTableToolLog& log) {
  WithExclusiveCursor(directory, table_name, log, [](TDataCursor& cursor) {
    UpgradeTable(cursor);
    return true;
  });
}

}  // namespace dorvik::marl
