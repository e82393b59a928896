/*
 * Tests the path from a document name or link to the desktop's opener: recording a call instead of
 * starting a program, cleaning file names, refusing programs and scripts, and writing a document
 * where it can be opened. The first tests pass strings in and put a recorder in place for one
 * scope. The fixture tests point the environment at a fresh folder and then look at the real files
 * made there. The opener and the environment are shared by the whole process, so changes to them
 * have to be undone before a test ends. Paths are joined by plain concatenation, which needs
 * folder names that end in a slash.
 */
#include "platform/os/desktop_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/os/processes.h"
#include "platform/os/tests/test_folder.h"

namespace dorvik {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the opened-documents folder into the test's own folder.
class OpenedDocumentsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = os_test::MakeTestFolder();
    // The old values are copied before anything is changed. The flag is kept beside the value
    // because an unset variable and an empty one are different states, and both would be stored as
    // "".
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? value : "", value != nullptr});
    }
    // With this variable gone the documents folder lands under TMPDIR. When both are set,
    // XDG_RUNTIME_DIR wins, as the last test relies on.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

  // The name is a bare pointer, which holds up because it points at a string literal from SetUp.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  std::string folder_;
};

TEST(DocumentOpener, RecordedOpenerSeesTargetsAndStartsNothing) {
  std::vector<std::string> expected = {"/docs/Letter.docx", "https://example.com/", "-x"};
  {
    // The inner block ends the recorder's life before the last check, which expects that no opener
    // is left installed.
    RecordedDocumentOpener opener;
    // No xdg-open can be found: a real start would raise.
    const char* path = std::getenv("PATH");
    // The value is copied because setenv may overwrite or release the text that getenv pointed to.
    std::string old_path = path != nullptr ? path : "";
    setenv("PATH", "/nonexistent", 1);
    for (const std::string& target : expected) {
      ChildProcess process = OpenDocument(target);
      // Pid 0 stands for a process that was not started, so there is nothing to wait for.
      EXPECT_EQ(process.Pid(), 0);
    }
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(opener.Opened(), expected);

    // With Fail set the call raises, yet the target is still recorded, so a test can see what was
    // attempted.
    opener.Fail = true;
    EXPECT_THROW(OpenDocument("/docs/b.docx"), EOSError);
    EXPECT_EQ(opener.Opened().back(), "/docs/b.docx");
    opener.Clear();
    EXPECT_TRUE(opener.Opened().empty());
  }
  // Gone: xdg-open is back.
  EXPECT_FALSE(SetDocumentOpener(DocumentOpener()));
}

TEST(DocumentOpener, NestedRecordersPutTheOuterOneBack) {
  RecordedDocumentOpener outer;
  {
    // The inner recorder takes the calls while it lives. Its end must bring back the outer one and
    // not the default opener, or "b" would start a real program.
    RecordedDocumentOpener inner;
    OpenDocument("a");
    EXPECT_EQ(inner.Opened(), std::vector<std::string>{"a"});
  }
  OpenDocument("b");
  EXPECT_EQ(outer.Opened(), std::vector<std::string>{"b"});
}

TEST(DocumentOpener, SafeFileNames) {
  struct Case {
    std::string given, expected;
  };
  // Slash and backslash both end a folder part, control bytes are dropped and blanks at the ends
  // are trimmed. If nothing usable remains, as with "..", "dir/" or "", the name becomes
  // "Document".
  const Case cases[] = {
      {"Letter.docx", "Letter.docx"},
      {"../x.desktop", "x.desktop"},
      {"C:\\Users\\Ann\\Quote 1.doc", "Quote 1.doc"},
      {"/etc/passwd", "passwd"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"  spaced.pdf  ", "spaced.pdf"},
      {"..", "Document"},
      {"dir/", "Document"},
      {"", "Document"},
      {"-rf.txt", "-rf.txt"},
      {"Ünïcødé.odt", "Ünïcødé.odt"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeDocumentFileName(c.given), c.expected) << c.given;
  // A long name is cut to 255 bytes without splitting a character.
  std::string long_name = std::string(254, 'a') + "é.txt";
  // In UTF-8 the é takes bytes 255 and 256, so a plain cut at 255 would keep half of it. The
  // result steps back to 254 bytes, and the extension is lost with the rest.
  std::string cut = SafeDocumentFileName(long_name);
  EXPECT_EQ(cut, std::string(254, 'a'));
  // Nor does the cut leave a blank at the end.
  EXPECT_EQ(SafeDocumentFileName(std::string(254, 'b') + " From: Alice.txt"),
            std::string(254, 'b'));
}

TEST(DocumentOpener, RefusedKinds) {
  struct Case {
    std::string name, bytes;
    bool refused;
  };
  // Either the extension, in any case, or the content is enough for a refusal. A "#" line alone is
  // harmless text, but "#!" at the start, or a [Desktop Entry] header after comments and blank
  // lines, is not. The ELF bytes are split into two literals because the E would otherwise be read
  // as a further hex digit of \x7f.
  const Case cases[] = {
      {"Letter.docx", "PK\x03\x04...", false},
      {"notes.txt", "plain words", false},
      {"notes.txt", "# a heading\n\nsome text", false},
      {"run.sh", "echo hi", true},
      {"RUN.SH", "echo hi", true},
      {"setup.EXE", "MZ", true},
      {"x.desktop", "", true},
      {"../x.desktop", "", true},
      {"innocent.pdf", "#!/bin/sh\nrm -rf ~", true},
      {"innocent.pdf",
       "\x7f"
       "ELF\x02\x01",
       true},
      {"entry.txt", "# comment\n\n  [Desktop Entry]\nExec=sh", true},
      {"tool.py", "print(1)", true},
      {"archive.jar", "PK", true},
  };
  for (const Case& c : cases) {
    // An empty reason means the document is accepted. A refusal quotes the cleaned name, so
    // "../x.desktop" is reported as "x.desktop".
    std::string reason = RefusalToOpen(c.name, c.bytes);
    EXPECT_EQ(!reason.empty(), c.refused) << c.name;
    if (c.refused) {
      EXPECT_NE(reason.find(SafeDocumentFileName(c.name)), std::string::npos);
    }
  }
}

TEST_F(OpenedDocumentsTest, WritesUnderTheBaseNameIntoAPrivateFolder) {
  std::string folder = OpenedDocumentsFolder();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest of the folder's name is left open.
  EXPECT_EQ(folder.rfind(folder_ + "dorvik-documents-", 0), 0u) << folder;
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The explicit length of 13 is needed because the text starts with a NUL byte, where a plain
  // literal would end.
  std::string bytes("\x00\x01\xff binary \r\n", 13);
  std::string path = WriteDocumentForOpening("../../escape/Report.pdf", bytes);
  EXPECT_EQ(path, folder + "Report.pdf");
  EXPECT_EQ(ReadFile(path), bytes);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "escape"));

  // Written again: replaced, and no temporary file is left behind.
  WriteDocumentForOpening("Report.pdf", "second");
  EXPECT_EQ(ReadFile(path), "second");
  int entries = 0;
  // The count takes in every entry, so a leftover temporary file would make it 2.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(OpenedDocumentsTest, WholeFilesReadBackAsWritten) {
  const std::string path = folder_ + "whole.bin";
  std::string bytes(200000, '\0');
  // Since 7 is odd, the low byte runs through all 256 values before it repeats; i = 37 gives 259,
  // stored as 3. NUL bytes and line ends are therefore among the data.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFileReplacing(path, bytes);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  WriteFileReplacing(path, "");
  EXPECT_EQ(ReadFileBytes(path), "");
  // A missing file and a folder must both raise an error that names the path, not come back as
  // empty content.
  for (const std::string& bad : {folder_ + "missing.bin", folder_}) {
    try {
      ReadFileBytes(bad);
      ADD_FAILURE() << bad;
    } catch (const EOSError& error) {
      EXPECT_NE(std::string(error.what()).find(bad), std::string::npos) << error.what();
    }
  }
}

TEST_F(OpenedDocumentsTest, RefusedDocumentsWriteNothing) {
  // The folder is made before the refused writes, so that it exists when the test checks that it
  // is empty.
  std::string folder = OpenedDocumentsFolder();
  EXPECT_THROW(WriteDocumentForOpening("../x.desktop", "[Desktop Entry]\nExec=xterm"),
               EDocumentRefused);
  EXPECT_THROW(WriteDocumentForOpening("a.pdf", "#!/bin/sh"), EDocumentRefused);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "x.desktop"));
}

TEST_F(OpenedDocumentsTest, ANewRootGivesANewFolder) {
  std::string first = OpenedDocumentsFolder();
  EXPECT_EQ(OpenedDocumentsFolder(), first);
  std::filesystem::create_directories(folder_ + "other");
  // The root is looked up again on the next call, so a folder remembered from the old root must
  // not be returned.
  setenv("XDG_RUNTIME_DIR", (folder_ + "other").c_str(), 1);
  std::string second = OpenedDocumentsFolder();
  EXPECT_EQ(second.rfind(folder_ + "other/dorvik-documents-", 0), 0u) << second;
  // Removed behind its back: made again.
  std::filesystem::remove_all(second);
  std::string third = OpenedDocumentsFolder();
  EXPECT_TRUE(std::filesystem::is_directory(third));
}

}  // namespace
}  // namespace dorvik
