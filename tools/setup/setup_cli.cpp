/*
 * Turns the command line into SetupOptions and a folder name, has MakeProgramFolder do the work,
 * and prints its SetupResult as text. All arguments are read before anything is made, so a bad one
 * ends the run with status 2 and an untouched disk. After that, exceptions become status 1, and
 * layout differences are only warnings that leave the status at 0.
 */
#include "tools/setup/setup_cli.h"

#include <exception>
#include <ostream>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "tools/setup/program_folder.h"

namespace dorvik::setup {

namespace {

constexpr char kUsage[] =
    "usage: dorvik-setup DIR [--sample-data] [--personal] [--sample-day YYYY-MM-DD]\n"
    "  makes the program folder DIR, or adds what it lacks (existing data is kept)\n"
    "  --sample-data           fill a small sample data set into its empty tables\n"
    "  --personal              mark the folder for personal mode (Version.ini)\n"
    "  --sample-day YYYY-MM-DD the day the sample data's dates are relative to (default today)\n";

// Returns the exit status for bad arguments, so that a caller can report and leave in one
// statement.
int UsageError(std::ostream& err, const std::string& fault) {
  err << "dorvik-setup: " << fault << "\n" << kUsage;
  return 2;
}

// YYYY-MM-DD of a real day.
bool ParseDay(const std::string& text, TDateTime& day) {
  // The length is tested first, which makes the fixed positions read below valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Only digits may reach std::stoi: it would take " 123" or "+123" as a number and throw on
  // letters.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // The form alone is not enough: "2026-02-30" passes the tests above as 2026, 2, 30 and is turned
  // down here.
  return TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                       std::stoi(text.substr(8, 2)), day);
}

}  // namespace

int RunSetup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SetupOptions options;
  std::string folder;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      // Arguments are taken from left to right, so --help wins over faults after it but not over
      // one before it.
      return 0;
    } else if (arg == "--sample-data") {
      options.sample_data = true;
    } else if (arg == "--personal") {
      options.personal = true;
    } else if (arg == "--sample-day") {
      if (i + 1 == args.size()) return UsageError(err, "--sample-day needs a day (YYYY-MM-DD)");
      // Steps onto the value, so the loop does not read it again as a folder and the message below
      // quotes the value, not the option.
      if (!ParseDay(args[++i], options.sample_day)) {
        return UsageError(err, "'" + args[i] + "' is not a day of the form YYYY-MM-DD");
      }
    } else if (arg.starts_with("-")) {
      return UsageError(err, "unknown option '" + arg + "'");
    } else if (!folder.empty()) {
      // A second name is refused even if it equals the first.
      return UsageError(err, "one program folder only ('" + folder + "' and '" + arg + "')");
    } else if (arg.empty()) {
      // An empty `folder` means "not given yet", so an empty name must be refused here and not
      // stored.
      return UsageError(err, "the program folder's name is empty");
    } else {
      folder = arg;
    }
  }
  if (folder.empty()) return UsageError(err, "no program folder given");

  SetupResult result;
  try {
    result = MakeProgramFolder(folder, options);
  } catch (const Exception& error) {
    err << "dorvik-setup: " << folder << ": " << error.Message() << "\n";
    return 1;
  } catch (const std::exception& error) {
    err << "dorvik-setup: " << folder << ": " << error.what() << "\n";
    return 1;
  }
  // Warnings go to `err` ahead of the summary, which keeps `out` to what was done.
  for (const std::string& difference : result.layout_differences) {
    err << "dorvik-setup: warning: the table " << difference << " (left as it is)\n";
  }
  out << "Program folder " << folder << ": " << result.created_folders.size() << " folders made, "
      << result.created_tables.size() << " tables made, " << result.kept_tables.size()
      << " tables kept";
  if (result.version_ini_created) out << ", Version.ini written (personal mode)";
  if (result.notify_sound_created) out << ", Sound/Notify.wav written";
  if (result.mail_merge_template_created) out << ", MailMergeTemplates/Standard 1.docx written";
  for (const std::string& name : result.word_templates_created) out << ", " << name << " written";
  for (const std::string& name : result.report_templates_created) {
    out << ", " << name << " written";
  }
  out << "\n";
  if (!result.made_private.empty()) {
    out << "Made private to this user (0700), as they were open to other users:";
    for (const std::string& folder : result.made_private) out << " " << folder;
    out << "\n";
  }
  if (!result.made_private_files.empty()) {
    out << "Files made private to this user, as they were open to other users:";
    for (const std::string& file : result.made_private_files) out << " " << file;
    out << "\n";
  }
  if (result.sample_data_added) {
    out << "Sample data added";
    for (const std::string& name : result.sample_templates_created) {
      out << ", " << name << " written";
    }
    out << "\n";
  } else if (options.sample_data) {
    // Said only when the data was asked for; a run without --sample-data stays silent about it.
    out << "Sample data not added: " << result.sample_data_skipped << "\n";
  }
  return 0;
}

}  // namespace dorvik::setup
