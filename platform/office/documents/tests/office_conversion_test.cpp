// The office conversion against stand-ins of LibreOffice: scripts that behave as it does
// (write the converted file into --outdir), fail, or never end.

#include "platform/office/documents/office_conversion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/tests/docx_test_support.h"

namespace dorvik {
namespace {

// Gives an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a folder with its own program path, temporary folder, source document and
// ready-made conversion result. PATH and TMPDIR belong to the whole process, so TearDown has to
// put them back for the tests that follow.
class OfficeConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = docx_test::TestFolder();
    std::filesystem::create_directories(folder_ + "bin");
    const char* path = std::getenv("PATH");
    // Copied before the variable is changed, because setenv may invalidate the pointer that getenv
    // returned.
    old_path_ = path != nullptr ? path : "";
    const char* tmp = std::getenv("TMPDIR");
    old_tmp_ = tmp != nullptr ? tmp : "";
    // Tells an unset TMPDIR from an empty one, so that TearDown can unset it again.
    had_tmp_ = tmp != nullptr;
    std::filesystem::create_directories(folder_ + "tmp");
    setenv("TMPDIR", (folder_ + "tmp").c_str(), 1);
    // The search path holds nothing but the test's bin folder, so an installed suite is not found
    // through it. The scripts must therefore call tools by full path, such as /bin/cp.
    setenv("PATH", (folder_ + "bin").c_str(), 1);
    std::ofstream(folder_ + "Letter Template.doc") << "an old binary document";
    converted_ = TDocxDocument::CreateBlank();
    converted_.AppendParagraph(TDocxParagraph("Converted"));
    converted_.SaveToFile(folder_ + "result.docx");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (had_tmp_)
      setenv("TMPDIR", old_tmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // A stand-in "soffice" on PATH running `body` after recording its arguments.
  void Office(const std::string& body) {
    // Each call overwrites the script, so a test can change the behaviour between conversions. The
    // arguments are written one per line, which keeps a path with a blank recognisable as one
    // argument.
    std::string program = folder_ + "bin/soffice";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                           << folder_ << "arguments\"\n"
                           << body << "\n";
    // Without the execute bit the script could not be started as a program.
    chmod(program.c_str(), 0755);
  }

  std::string folder_, old_path_, old_tmp_;
  bool had_tmp_ = false;
  TDocxDocument converted_ = TDocxDocument::CreateBlank();
};

// The script walks the arguments to find the folder after --outdir and copies the prepared result
// there under the source's base name. The conversion must then bring it to the target, whose name
// is different.
TEST_F(OfficeConversionTest, ConvertsWithAPrivateProfileIntoTheTarget) {
  // LibreOffice writes <outdir>/<source's base name>.docx.
  Office(
      "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
      "/bin/cp \"" +
      folder_ + "result.docx\" \"$out/Letter Template.docx\"");
  EXPECT_EQ(FindOfficeProgram(), folder_ + "bin/soffice");
  std::string target = folder_ + "Contact Doc.docx";
  ConvertDocument(folder_ + "Letter Template.doc", target);
  EXPECT_EQ(TDocxDocument::FromFile(target).PlainText(), "Converted\n");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The result is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::vector<std::string> arguments = Lines(ReadFile(folder_ + "arguments"));
  ASSERT_GE(arguments.size(), 5u);
  // Shows that the profile folder is created below TMPDIR; what follows the prefix varies. A
  // separate profile keeps the conversion apart from a suite the user already has running.
  std::string profile_prefix = "-env:UserInstallation=file://" + folder_ + "tmp/dorvik-office-";
  EXPECT_EQ(arguments[0].rfind(profile_prefix, 0), 0u) << arguments[0];
  for (const char* wanted : {"--headless", "--norestore", "--convert-to", "docx", "--outdir"}) {
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), wanted), arguments.end()) << wanted;
  }
  // The source path arrives whole despite the blank in its name.
  EXPECT_EQ(arguments.back(), folder_ + "Letter Template.doc");
  // The private profile and the output folder are gone.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ + "tmp"));
}

TEST_F(OfficeConversionTest, WithoutLibreOfficeAClearErrorAndNoFile) {
  std::string target = folder_ + "Contact Doc.docx";
  EXPECT_EQ(FindOfficeProgram(), "");
  try {
    ConvertDocument(folder_ + "Letter Template.doc", target);
    // Reached only if the call returns without throwing.
    ADD_FAILURE() << "converted without an office suite";
  } catch (const EOfficeMissing& error) {
    EXPECT_EQ(error.Message(),
              "LibreOffice is needed to convert \"Letter Template.doc\", and it is not installed");
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(OfficeConversionTest, FailuresWriteNothing) {
  struct Case {
    const char* what;
    std::string body;
  };
  // An exit status of 0 is not enough: the second case leaves no output, and the third leaves a
  // file with the right name that is no .docx package.
  const Case cases[] = {
      {"the suite fails", "exit 1"},
      {"the suite writes nothing", "exit 0"},
      {"the suite writes no docx",
       "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
       "printf text > \"$out/Letter Template.docx\""},
  };
  std::string target = folder_ + "Contact Doc.docx";
  for (const Case& c : cases) {
    Office(c.body);
    EXPECT_THROW(ConvertDocument(folder_ + "Letter Template.doc", target), EOfficeConversionError)
        << c.what;
    // Checked after each case, as a file left by one would hide what the next one does.
    EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
  }
  Office("exit 0");
  // The source itself does not exist here, which is reported with the same error type.
  EXPECT_THROW(ConvertDocument(folder_ + "missing.doc", target), EOfficeConversionError);
}

TEST_F(OfficeConversionTest, ASuiteThatNeverEndsIsEndedAtTheTimeLimit) {
  // exec replaces the shell with sleep under the same process id, so the recorded id is that of
  // the process which has to be ended.
  Office("echo $$ > \"" + folder_ + "pid\"\nexec /bin/sleep 1000");
  TOfficeConverter converter;
  // Far below the 1000 seconds of the sleep, so the call can only return this soon by ending the
  // program.
  converter.time_limit = std::chrono::milliseconds(300);
  EXPECT_THROW(ConvertDocument(folder_ + "Letter Template.doc", folder_ + "x.docx", converter),
               EOfficeConversionError);
  pid_t pid = std::stoi(ReadFile(folder_ + "pid"));
  // Signal 0 sends nothing and only asks whether the process exists. A child that was killed but
  // not waited for would still exist, so ESRCH shows that it was collected as well.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(OfficeConversionTest, ALockFileBesideADocumentMeansItIsOpen) {
  std::string document = folder_ + "Contact Doc.docx";
  converted_.SaveToFile(document);
  EXPECT_FALSE(IsOpenInOfficeSuite(document));
  std::ofstream(folder_ + ".~lock.Contact Doc.docx#") << "user,host";
  EXPECT_TRUE(IsOpenInOfficeSuite(document));
  EXPECT_FALSE(IsOpenInOfficeSuite(folder_ + "Other.docx"));
}

}  // namespace
}  // namespace dorvik
