/*
 * Tests starting, watching and ending other programs, and handing documents to the desktop's
 * opener. Most tests start a small helper or a shell script that writes what it received to a
 * file, and then compare that file with what was passed in. Where a program has to stay alive, a
 * named pipe does the timing: opening its write end waits for the reader, and closing it lets the
 * reader finish. The last group replaces xdg-open through PATH, so these tests depend on the
 * environment being put back afterwards.
 */
#include "platform/os/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/os/tests/test_folder.h"

namespace dorvik {
namespace {

// The helper's path comes in as a macro. Its modes, such as args, cwd and hold, are picked by the
// first argument.
const std::string kChild = DORVIK_OS_TEST_CHILD;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each part ends at its NUL, so empty arguments survive: "a", NUL, NUL gives "a" and "". Text
// after the last NUL is dropped, which does not matter as the writers here end each argument with
// one.
std::vector<std::string> SplitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string Upper(std::string text) {
  // The cast is needed because toupper is undefined for negative values, which the bytes of UTF-8
  // text can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Processes, RunningProgramIsFoundByPathAndByNameInAnyCase) {
  std::string folder = os_test::MakeTestFolder();
  // A copy under a name of its own, so that helpers started by tests running beside this one
  // cannot be mistaken for it.
  std::string name = "DorvikChild" + std::to_string(getpid());
  std::string program = folder + name;
  std::filesystem::copy_file(kChild, program);
  std::string fifo = folder + "hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // The child stays in hold mode until the pipe's writer closes, so the queries below run while it
  // is certainly alive.
  ChildProcess child = StartProgram(program, {"hold", fifo});
  // Opening the write end waits until the child has opened the read end: it is running.
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  struct Query {
    std::string name;
    bool full_path;
    bool found_while_running;
  };
  // Changing the case of the full path changes its folders too, so the comparison has to ignore
  // case in the whole path and not just in the name.
  const Query queries[] = {
      {program, true, true},
      {Upper(program), true, true},
      {Lower(program), true, true},
      {name, false, true},
      {Upper(name), false, true},
      {Lower(name), false, true},
      {name, true, false},      // a bare name never equals a full path
      {program, false, false},  // a full path never equals a file name
      {folder + "other/" + name, true, false},
      {name + "x", false, false},
  };
  for (const Query& q : queries) {
    EXPECT_EQ(IsProgramRunning(q.name, q.full_path), q.found_while_running)
        << q.name << " full_path=" << q.full_path;
  }
  bool listed = false;
  for (const RunningProcess& process : ListProcesses()) {
    // The entry is matched by process number, so the path check applies to this child and not to
    // another program of the same name.
    if (process.pid == child.Pid()) {
      listed = true;
      EXPECT_EQ(process.program_path, program);
    }
  }
  EXPECT_TRUE(listed);

  // Closing the only write end gives the child its end of file, and it then ends with 0.
  close(writer);
  EXPECT_EQ(child.Wait(), 0);
  // Wait has collected the child, so not even an ended process may still be listed under its name.
  for (const Query& q : queries) {
    EXPECT_FALSE(IsProgramRunning(q.name, q.full_path)) << q.name << " after the end";
  }
}

TEST(Processes, ListIncludesThisProcessWithItsFullPath) {
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string own(exe, static_cast<size_t>(length));
  std::vector<RunningProcess> processes = ListProcesses();
  // The running test is the one process sure to be there, so it serves as a known entry of the
  // list.
  auto self = std::find_if(processes.begin(), processes.end(),
                           [](const RunningProcess& p) { return p.pid == getpid(); });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->program_path, own);
  EXPECT_TRUE(IsProgramRunning(own, true));
  EXPECT_TRUE(IsProgramRunning(Upper(ExtractFileName(own)), false));
}

TEST(Processes, PathMatchingIgnoresCase) {
  struct Case {
    std::string entry, name;
    bool full_path, matches;
  };
  // The comparison takes a whole name or a whole path: "DorvikDbiLocal" is only a beginning, and
  // "Prog/DorvikDbiLocalServer" is neither. An empty name matches nothing, and letters outside
  // ASCII are folded as well.
  const Case cases[] = {
      {"/opt/Prog/DorvikDbiLocalServer", "DORVIKDBILOCALSERVER", false, true},
      {"/opt/Prog/DorvikDbiLocalServer", "dorvikdbilocalserver", false, true},
      {"/opt/Prog/DorvikDbiLocalServer", "/OPT/prog/dorvikdbilocalserver", true, true},
      {"/opt/Prog/DorvikDbiLocalServer", "/opt/Prog2/DorvikDbiLocalServer", true, false},
      {"/opt/Prog/DorvikDbiLocalServer", "DorvikDbiLocal", false, false},
      {"/opt/Prog/DorvikDbiLocalServer", "Prog/DorvikDbiLocalServer", false, false},
      {"/opt/Prog/Ombrel", "Ombrel", false, true},
      {"/opt/Prog/Ombrel", "", false, false},
      {"/opt/Prüfung/Über", "ÜBER", false, true},
      {"/opt/Prüfung/Über", "/OPT/PRÜFUNG/über", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramPathMatches(c.entry, c.name, c.full_path), c.matches)
        << c.entry << " vs " << c.name;
  }
}

TEST(Processes, ArgumentVectorsReachTheChildIntact) {
  std::string folder = os_test::MakeTestFolder();
  // A shell would split, expand or run many of these, and would drop the empty argument if it were
  // not quoted. The child must get them byte for byte.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"plain"},
      {"with blank", "  leading and trailing  ", "tab\there"},
      {"\"double quoted\"", "'single'", "unbalanced \"quote"},
      {"a;b", "$(touch injected)", "`touch injected`", "&& touch injected", "|", ">out", "*"},
      {"", "empty before me"},
      {"back\\slash\\", "line\nbreak", "ünïcödé €"},
      {"-h", "--help", "IP:192.0.2.7"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::string out = folder + "args.out";
    std::vector<std::string> argv = {"args", out};
    // The mode and the output file come first because the helper records only what follows them.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The same output file is used in each round, so a failed start must stop the test here;
    // otherwise the last round's content would be compared.
    ASSERT_EQ(StartProgramAndWait(kChild, argv, folder), 0);
    EXPECT_EQ(SplitAtNul(ReadFile(out)), arguments);
  }
  // The child's working folder is this one, so a touch or a redirection carried out by a shell
  // would have left its file here.
  EXPECT_FALSE(FileExists(folder + "injected"));
  EXPECT_FALSE(FileExists(folder + "out"));
}

TEST(Processes, WorkingFolderAndExitCode) {
  std::string folder = os_test::MakeTestFolder();
  std::string work = folder + "work folder";
  std::filesystem::create_directories(work);

  ASSERT_EQ(StartProgramAndWait(kChild, {"cwd", folder + "cwd.out"}, work), 0);
  // The child reports its folder through getcwd, which gives a path without symbolic links, so the
  // test folder's own path must not contain any.
  EXPECT_EQ(ReadFile(folder + "cwd.out"), work);
  // With no working folder given, the child stays in the folder of this process.
  ASSERT_EQ(StartProgramAndWait(kChild, {"cwd", folder + "cwd.out"}), 0);
  EXPECT_EQ(ReadFile(folder + "cwd.out"), std::filesystem::current_path().string());

  // An exit status holds eight bits, so 255 is the largest code that can come back unchanged.
  for (int code : {0, 1, 7, 255}) {
    EXPECT_EQ(StartProgramAndWait(kChild, {"exit", std::to_string(code)}), code);
  }
}

TEST(Processes, OnlyTheStandardStreamsAreInherited) {
  std::string folder = os_test::MakeTestFolder();
  int file = open((folder + "held").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);
  // The number is high because the child's own output file takes the lowest free descriptor. A low
  // one could turn up in the list without having been inherited.
  constexpr int kLeaky = 90;
  ASSERT_EQ(dup2(file, kLeaky), kLeaky);  // dup2 leaves close-on-exec off
  // The copy at 90 keeps the file open, and it must stay open until the child has run.
  close(file);

  ASSERT_EQ(StartProgramAndWait(kChild, {"fds", folder + "fds.out"}), 0);
  close(kLeaky);
  std::istringstream lines(ReadFile(folder + "fds.out"));
  std::vector<int> fds;
  for (std::string line; std::getline(lines, line);) fds.push_back(std::stoi(line));
  // The list also holds the descriptor the child writes through, so the test looks for particular
  // numbers and does not compare the whole list.
  EXPECT_NE(std::find(fds.begin(), fds.end(), 0), fds.end());
  EXPECT_NE(std::find(fds.begin(), fds.end(), 2), fds.end());
  EXPECT_EQ(std::find(fds.begin(), fds.end(), kLeaky), fds.end());
}

TEST(Processes, WaitForGivesUpAtItsTimeAndKillEndsTheWholeGroup) {
  std::string folder = os_test::MakeTestFolder();
  std::string fifo = folder + "hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // A running program: WaitFor comes back without an end, and can wait again.
  ChildProcess child = StartProgram(kChild, {"hold", fifo});
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // No value means that the time ran out. The child must still be tracked then, so its Pid stays
  // non-zero and it can be waited for again.
  EXPECT_EQ(child.WaitFor(std::chrono::milliseconds(20)), std::nullopt);
  EXPECT_NE(child.Pid(), 0);
  close(writer);
  // The minute is only an upper limit; the wait ends as soon as the child does.
  EXPECT_EQ(child.WaitFor(std::chrono::seconds(60)), 0);
  // Once the end has been collected the Pid goes back to 0, as the number may now be given to
  // another process.
  EXPECT_EQ(child.Pid(), 0);

  // A launcher whose helper keeps running: Kill on its own group ends the helper too, so nobody
  // holds the pipe's read end afterwards.
  StartOptions options;
  // The group has to be asked for at the start. Without it the helper would share this test's own
  // group and could not be ended together with the launcher alone.
  options.own_process_group = true;
  // With sh -c the arguments after the script become $0 and $1, here the helper's path and the
  // pipe, so neither is parsed as script text. The helper runs in the background, and wait keeps
  // the shell alive beside it.
  ChildProcess launcher =
      StartProgram("/bin/sh", {"-c", "\"$0\" hold \"$1\" & wait", kChild, fifo}, options);
  // This open returns only when the helper has opened its end, so Kill meets a helper that is
  // really running.
  writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  launcher.Kill();
  EXPECT_EQ(launcher.Pid(), 0);
  // The helper is gone once the pipe reports no reader: a write then fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  bool reader_gone = false;
  // The helper is a child of the launcher and cannot be waited for from here, so the test polls.
  // The limit on attempts makes a surviving helper fail the test and not hang it.
  for (int attempt = 0; attempt < 200000 && !reader_gone; ++attempt) {
    // Only EPIPE counts as proof; a write that fails for another reason is tried again.
    reader_gone = write(writer, "x", 1) < 0 && errno == EPIPE;
    if (!reader_gone) sched_yield();
  }
  EXPECT_TRUE(reader_gone);
  close(writer);
}

TEST(Processes, DiscardedOutputGoesToDevNull) {
  std::string folder = os_test::MakeTestFolder();
  StartOptions options;
  options.discard_output = true;
  // Inside $(...) standard output is a pipe, so the script asks about $$, the main shell, and not
  // about the process doing the reading. The answers go to a file because the shell's own output
  // is thrown away.
  std::string script =
      "a=$(readlink /proc/$$/fd/1); b=$(readlink /proc/$$/fd/2); "
      "printf '%s\\n%s\\n' \"$a\" \"$b\" > \"$0\"";
  ChildProcess shell = StartProgram("/bin/sh", {"-c", script, folder + "streams"}, options);
  EXPECT_EQ(shell.Wait(), 0);
  EXPECT_EQ(ReadFile(folder + "streams"), "/dev/null\n/dev/null\n");
}

TEST(Processes, ProgramsThatCannotStartGiveClearErrors) {
  std::string folder = os_test::MakeTestFolder();
  std::ofstream(folder + "not-executable") << "#!/bin/sh\nexit 0\n";
  // With no execute bit at all the start is denied even to a privileged user.
  chmod((folder + "not-executable").c_str(), 0644);

  struct Case {
    std::string program, working_folder, message;
  };
  // A program given with a folder is reported as a missing file, while a bare name is searched for
  // on PATH and gets the system's own wording. A missing working folder has its own message, so it
  // is not mistaken for a missing program.
  const Case cases[] = {
      {folder + "missing-program", "",
       "Cannot start the program \"" + folder + "missing-program\": the file does not exist"},
      {"dorvik-no-such-program-anywhere", "",
       "Cannot start the program \"dorvik-no-such-program-anywhere\": No such file or directory"},
      {folder + "not-executable", "",
       "Cannot start the program \"" + folder + "not-executable\": Permission denied"},
      {kChild, folder + "no-such-folder",
       "Cannot start the program \"" + kChild + "\": the working folder \"" + folder +
           "no-such-folder\" does not exist"},
      {"", "", "Cannot start the program \"\": no program name was given"},
  };
  for (const Case& c : cases) {
    try {
      // The start and the wait are both inside the try block, and reaching the next line means
      // that no error was raised.
      StartProgram(c.program, {"exit", "0"}, c.working_folder).Wait();
      ADD_FAILURE() << "started: " << c.program;
    } catch (const EOSError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

// Puts a stand-in opener first on PATH; it records its arguments in a file.
class OpenDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = os_test::MakeTestFolder();
    std::filesystem::create_directories(folder_ + "bin");
    std::string opener = folder_ + "bin/xdg-open";
    // The script ends each argument with a NUL, so a target that was split in two would show up as
    // two parts. The stream is a temporary and closes with this statement, before the script is
    // run.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" << folder_ << "opened\"\n";
    chmod(opener.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    // The folder goes in front, so this xdg-open is found before one installed on the machine.
    setenv("PATH", (folder_ + "bin:" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  std::string folder_;
  std::string old_path_;
};

TEST_F(OpenDocumentTest, HandsTheTargetOverAsOneArgument) {
  struct Case {
    std::string target, handed_over;
  };
  // Characters with a meaning to a shell must arrive unchanged. Only a target that starts with a
  // dash is altered, by a "./" in front.
  const Case cases[] = {
      {"https://example.com/a?b=c;d&e", "https://example.com/a?b=c;d&e"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/docs/Quote 1; rm -rf.doc", "/docs/Quote 1; rm -rf.doc"},
      {"--help", "./--help"},  // never read as an option of the opener
  };
  for (const Case& c : cases) {
    ChildProcess opener = OpenDocument(c.target);
    // A Pid of 0 means that the opener's end was already collected inside OpenDocument, so there
    // is nothing left to wait for.
    if (opener.Pid() != 0) EXPECT_EQ(opener.Wait(), 0);
    EXPECT_EQ(SplitAtNul(ReadFile(folder_ + "opened")), std::vector<std::string>{c.handed_over});
  }
}

TEST_F(OpenDocumentTest, MissingOpenerIsAnError) {
  // The whole PATH is replaced by a folder that was not created, so an xdg-open installed on the
  // machine cannot be found either. TearDown puts the old value back.
  setenv("PATH", (folder_ + "empty").c_str(), 1);
  EXPECT_THROW(OpenDocument("/docs/a.doc"), EOSError);
}

TEST_F(OpenDocumentTest, AnOpenerThatFindsNoProgramIsAnError) {
  // xdg-open's own answer when no program on the desktop takes the document.
  std::ofstream(folder_ + "bin/xdg-open", std::ios::trunc) << "#!/bin/sh\nexit 3\n";
  // Rewriting the script keeps its execute bit, so it still starts. The test does not wait for it,
  // so OpenDocument itself has to notice the exit code 3 and raise an error that names the
  // document.
  try {
    OpenDocument("/docs/Quotation.docx");
    ADD_FAILURE() << "reported as opened";
  } catch (const EOSError& error) {
    EXPECT_NE(error.Message().find("/docs/Quotation.docx"), std::string::npos) << error.Message();
  }
}

}  // namespace
}  // namespace dorvik
