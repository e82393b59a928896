/*
 * Tests the autostart entries of the desktop: how the Exec line is quoted, where the entry file
 * lies, which command it holds, and how it is written, replaced and removed. ParseExecValue
 * decodes Exec text independently of the code under test, so most checks are round trips:
 * arguments go in, are written, and must come back unchanged. The environment decides both the
 * folder and the command, so tests that depend on it set the variables through ScopedEnv first and
 * compare while those are in force.
 */
#include "platform/os/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/os/tests/test_folder.h"
#include "platform/rtl/testing/scoped_env.h"

namespace dorvik {
namespace {

using test_support::ScopedEnv;

// Reads an Exec value back the way a desktop launcher does: the string escapes first, then the
// double-quoted arguments with their backslash escapes, then the doubled '%'. Unquoted words
// split at blanks. Returns nullopt for text a launcher would refuse.
std::optional<std::vector<std::string>> ParseExecValue(const std::string& value) {
  // First pass, over the whole value: `\\$` (two backslashes and a dollar) becomes `\$` here, and
  // the quote pass below turns that into `$`. Swapping the passes would decode it wrongly.
  std::string line;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      line += value[i];
      continue;
    }
    // A lone backslash at the very end escapes nothing, so the text is refused.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        line += '\\';
        break;
      case 'n':
        line += '\n';
        break;
      case 'r':
        line += '\r';
        break;
      case 't':
        line += '\t';
        break;
      case 's':
        line += ' ';
        break;
      default:
        // An unknown escape keeps its backslash, leaving it for the quote pass to accept or
        // refuse.
        line += '\\';
        line += value[i];
    }
  }
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (line[i] == '"') {
      // The loop starts past the opening quote and ends only at an unescaped closing one; running
      // out of text first means the quote was never closed.
      for (++i;; ++i) {
        if (i == line.size()) return std::nullopt;
        char c = line[i];
        if (c == '"') break;
        if (c == '`' || c == '$') return std::nullopt;  // must be escaped inside quotes
        if (c == '\\') {
          if (++i == line.size()) return std::nullopt;
          c = line[i];
          if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
        }
        argument += c;
      }
      // Steps past the closing quote. No blank is required after it, so `"a"b` reads as two
      // arguments.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') argument += line[i++];
    }
    std::string expanded;
    for (size_t j = 0; j < argument.size(); ++j) {
      if (argument[j] == '%') {
        // Only a doubled '%' is accepted: "100%%u" yields "100%u", while a single "%u" would be a
        // field code for the launcher to fill in, not literal text.
        if (j + 1 == argument.size() || argument[j + 1] != '%') return std::nullopt;
        ++j;
      }
      expanded += argument[j];
    }
    arguments.push_back(expanded);
  }
  return arguments;
}

// Gives an empty string for a file that cannot be opened, so a missing entry shows up as a failed
// comparison or a missing key.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of `key` in the [Desktop Entry] text, or nullopt.
std::optional<std::string> EntryValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match only at the start of the line. The '=' belongs
    // to the prefix so that "Name" does not match a longer key, and the first matching line wins.
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

TEST(Autostart, ExecValueQuotesEveryArgumentSoNothingCanBeInjected) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;  // as written in the file
  };
  // The expected texts are raw strings, so each backslash shown is one in the file. A '$' is first
  // escaped for the quotes as `\$`, then that backslash is doubled for the string escapes, giving
  // `\\$`; a backslash in a name therefore ends up as four. A newline needs only the string
  // escape, a backslash and an 'n'.
  const Case cases[] = {
      {{"/opt/dorvik/Ombrel"}, R"("/opt/dorvik/Ombrel")"},
      {{"/home/a b/Ombrel"}, R"("/home/a b/Ombrel")"},
      {{"/tmp/$(rm -rf ~)/Ombrel"}, R"("/tmp/\\$(rm -rf ~)/Ombrel")"},
      {{"/tmp/`id`/Ombrel"}, R"("/tmp/\\`id\\`/Ombrel")"},
      {{"/tmp/x\";reboot;\"/Ombrel"}, R"("/tmp/x\\";reboot;\\"/Ombrel")"},
      {{"/tmp/back\\slash/Ombrel"}, R"("/tmp/back\\\\slash/Ombrel")"},
      {{"/tmp/100%u/Ombrel"}, R"("/tmp/100%%u/Ombrel")"},
      {{"/tmp/line\nbreak/Ombrel"}, R"("/tmp/line\nbreak/Ombrel")"},
      {{"env", "DORVIK_PROGRAM_FOLDER=/srv/x y/", "/opt/Ombrel"},
       R"("env" "DORVIK_PROGRAM_FOLDER=/srv/x y/" "/opt/Ombrel")"},
  };
  for (const Case& c : cases) {
    std::string value = DesktopExecValue(c.arguments);
    EXPECT_EQ(value, c.expected);
    // A real newline would end the Exec line early, and the rest of the name could then pass for
    // another key of the entry.
    EXPECT_EQ(value.find('\n'), std::string::npos) << "one line in the file";
    std::optional<std::vector<std::string>> parsed = ParseExecValue(value);
    ASSERT_TRUE(parsed.has_value()) << value;
    EXPECT_EQ(*parsed, c.arguments) << value;
  }
}

TEST(Autostart, ExecValueKeepsEveryByteOfOddFolderNames) {
  std::string every_byte = "/tmp/";
  // Starts at 1 because a NUL cannot occur in a path, and leaves out '/' because it separates
  // names. The other 254 bytes go in, including those above 127 that form no valid UTF-8 in this
  // order.
  for (int c = 1; c < 256; ++c) {
    if (c != '/') every_byte += static_cast<char>(c);
  }
  // These names already look escaped or doubled. They must be treated as literal text:
  // "/%%%/Ombrel" has to come back with three percent signs, not one or two.
  const std::vector<std::string> names = {every_byte + "/Ombrel", "/a\\\"b/Ombrel",
                                          "/\\$HOME/\\\\`/Ombrel", "/%%%/Ombrel", "/ /\t/Ombrel"};
  for (const std::string& name : names) {
    std::optional<std::vector<std::string>> parsed = ParseExecValue(DesktopExecValue({name}));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, std::vector<std::string>{name});
  }
}

TEST(Autostart, FolderFollowsXdgConfigHomeElseHome) {
  struct Case {
    const char* config;
    const char* home;
    std::string expected;
  };
  // A trailing '/' on the configuration folder must not be doubled, and an unset, empty or
  // relative value counts as no value, so HOME decides.
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart/"},
      {"/cfg/", "/home/u", "/cfg/autostart/"},
      {nullptr, "/home/u", "/home/u/.config/autostart/"},
      {"", "/home/u", "/home/u/.config/autostart/"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart/"},
  };
  for (const Case& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(AutostartFolder(), c.expected) << (c.config ? c.config : "(unset)");
    EXPECT_EQ(AutostartEntryPath("Ombrel"), c.expected + "Ombrel.desktop");
  }
  // With neither variable there is no folder to fall back to, so the call must raise rather than
  // return a relative path.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_THROW(AutostartFolder(), EOSError);
}

TEST(Autostart, NamesThatWouldReachAnotherFileAreRefused) {
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  // The name becomes part of a file name: "../Ombrel" would lead to "/cfg/Ombrel.desktop", outside
  // the autostart folder. A newline would split the entry's Name line.
  for (const char* name : {"", ".", "..", "../Ombrel", "a/b", "a\nb"}) {
    EXPECT_THROW(AutostartEntryPath(name), EOSError) << name;
  }
}

TEST(Autostart, StartCommandNamesTheProgramBesideTheExecutableAndPassesAnOverrideOn) {
  // ExecutableFolder ignores DORVIK_PROGRAM_FOLDER, so this one value holds for all three blocks
  // below.
  const std::string beside = ExecutableFolder() + "Ombrel";
  {
    ScopedEnv folder("DORVIK_PROGRAM_FOLDER", nullptr);
    EXPECT_EQ(ProgramStartCommand("Ombrel"), std::vector<std::string>{beside});
  }
  {
    ScopedEnv folder("DORVIK_PROGRAM_FOLDER", "");
    EXPECT_EQ(ProgramStartCommand("Ombrel"), std::vector<std::string>{beside});
  }
  {
    // The override travels as an argument of env, which sets it for the program it starts. The
    // blank and '$' stay raw here, since quoting is left to DesktopExecValue, and the folder gains
    // its trailing '/'.
    ScopedEnv folder("DORVIK_PROGRAM_FOLDER", "/srv/demo $x");
    EXPECT_EQ(ProgramStartCommand("Ombrel"),
              (std::vector<std::string>{"env", "DORVIK_PROGRAM_FOLDER=/srv/demo $x/", beside}));
  }
}

TEST(Autostart, EntryIsWrittenReplacedAndRemoved) {
  const std::string root = os_test::MakeTestFolder();
  ScopedEnv config("XDG_CONFIG_HOME", (root + "config").c_str());
  // The blank and the single quotes make the written Exec line depend on correct quoting.
  ScopedEnv folder("DORVIK_PROGRAM_FOLDER", (root + "prog 'x'").c_str());
  const std::string path = root + "config/autostart/Ombrel.desktop";

  EXPECT_FALSE(AutostartEntryExists("Ombrel"));
  EXPECT_NO_THROW(RemoveAutostartEntry("Ombrel")) << "a missing entry is no error";

  AddProgramToAutostart("Ombrel");
  ASSERT_TRUE(AutostartEntryExists("Ombrel"));
  std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(EntryValue(text, "Type"), "Application");
  EXPECT_EQ(EntryValue(text, "Name"), "Ombrel");
  std::optional<std::string> exec = EntryValue(text, "Exec");
  ASSERT_TRUE(exec.has_value());
  // ProgramStartCommand runs under the same override as the write did, so both sides must name the
  // same folder.
  EXPECT_EQ(ParseExecValue(*exec), ProgramStartCommand("Ombrel"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Writes over the existing entry with another command; the count below then shows that it was
  // replaced in place.
  WriteAutostartEntry("Ombrel", {"/other/Ombrel"});
  EXPECT_EQ(ParseExecValue(*EntryValue(ReadFile(path), "Exec")),
            std::vector<std::string>{"/other/Ombrel"});
  int files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(root + "config/autostart")) {
    ++files;
  }
  EXPECT_EQ(files, 1) << "no temporary file is left behind";

  RemoveAutostartEntry("Ombrel");
  EXPECT_FALSE(AutostartEntryExists("Ombrel"));
}

TEST(Autostart, FailuresRaiseAndKeepTheOldEntry) {
  const std::string root = os_test::MakeTestFolder();
  {
    ScopedEnv config("XDG_CONFIG_HOME", root.c_str());
    WriteAutostartEntry("Ombrel", {"/old/Ombrel"});
  }
  // A configuration folder that is a file: the autostart folder cannot be made.
  {
    // The file used as a folder here is the old entry itself, so the check at the end also proves
    // that this failed write did not damage it.
    ScopedEnv config("XDG_CONFIG_HOME", (root + "autostart/Ombrel.desktop").c_str());
    EXPECT_THROW(WriteAutostartEntry("Ombrel", {"/new/Ombrel"}), EOSError);
  }
  // An entry name taken by a folder with something in it: neither replaced nor removed.
  ScopedEnv config("XDG_CONFIG_HOME", root.c_str());
  // The inner folder matters: an empty Busy.desktop could be deleted by a plain remove, and the
  // call expected to raise would succeed.
  std::filesystem::create_directories(root + "autostart/Busy.desktop/inside");
  EXPECT_THROW(WriteAutostartEntry("Busy", {"/new/Ombrel"}), EOSError);
  EXPECT_THROW(RemoveAutostartEntry("Busy"), EOSError);
  EXPECT_TRUE(std::filesystem::is_directory(root + "autostart/Busy.desktop/inside"));

  EXPECT_EQ(ParseExecValue(*EntryValue(ReadFile(root + "autostart/Ombrel.desktop"), "Exec")),
            std::vector<std::string>{"/old/Ombrel"});
  // Counts direct children only, so the two are Ombrel.desktop and the folder Busy.desktop;
  // "inside" is not visited.
  int files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(root + "autostart")) {
    ++files;
  }
  EXPECT_EQ(files, 2) << "the failed writes left no temporary file";
}

}  // namespace
}  // namespace dorvik
