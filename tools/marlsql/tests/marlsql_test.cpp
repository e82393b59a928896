// The SQL shell: a script that creates tables, fills and queries them, with its output; errors
// stop the run with status 1; statements from a file and from standard input; verification.

#include "tools/marlsql/marlsql.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::marl {
namespace {

// A fresh scratch folder below $DORVIK_TEST_TMP (or /tmp), removed afterwards.
class TestDir {
 public:
  // mkdtemp replaces the X's inside the buffer it is given, so `pattern` must be a writable string
  // and holds the real path afterwards.
  TestDir() {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : "/tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "marlsql-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  // The overload with an error code is used because a destructor must not throw.
  ~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder in its destructor while the original still uses it.
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ShellRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the shell inside the test process with string streams in place of the standard ones. Each
// call sets up its own database object, so a test that calls it twice on one folder also checks
// that the first call's work can be found again. `input` is read only when the arguments hold just
// the directory.
ShellRun Shell(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunMarlSql(args, in, out, err);
  return {status, out.str(), err.str()};
}

// The name 'Bob; Jr' checks that a semicolon in a literal does not split the statement, and the
// third row leaves every column but the key NULL.
constexpr char kScript[] =
    "CREATE TABLE Contacts (Id INTEGER, Name CHAR(20), Born DATE, Seen TIMESTAMP, "
    "Active BOOLEAN, Score FLOAT, PRIMARY KEY (Id));\n"
    "INSERT INTO Contacts VALUES (1, 'Ann', '1990-02-03', '2026-12-13 09:05:30', TRUE, 1.5);\n"
    "INSERT INTO Contacts VALUES (2, 'Bob; Jr', '1985-11-30', '2026-01-01 18:00:00', FALSE, "
    "0.1);\n"
    "INSERT INTO Contacts (Id) VALUES (3);\n"
    "SELECT Id, Name, Born, Seen, Active, Score FROM Contacts ORDER BY Id;\n"
    "UPDATE Contacts SET Score = 2 WHERE Id < 3;\n"
    "SELECT Count(*) AS N FROM Contacts WHERE Score = 2;\n";

// The row of Id 3 is its key and five tabs, one before each NULL. The time 18:00:00 prints as
// 18:00, while 09:05:30 keeps its seconds. The UPDATE reaches Ids 1 and 2, so the last count is 2.
constexpr char kExpected[] =
    "0 rows affected\n"
    "1 rows affected\n"
    "1 rows affected\n"
    "1 rows affected\n"
    "Id\tName\tBorn\tSeen\tActive\tScore\n"
    "1\tAnn\t1990-02-03\t2026-12-13 09:05:30\tTRUE\t1.5\n"
    "2\tBob; Jr\t1985-11-30\t2026-01-01 18:00\tFALSE\t0.1\n"
    "3\t\t\t\t\t\n"
    "3 rows\n"
    "2 rows affected\n"
    "N\n"
    "2\n"
    "1 rows\n";

TEST(MarlSqlTest, ScriptCreatesFillsAndQueries) {
  TestDir dir;
  const ShellRun run = Shell({dir.path(), "-e", kScript});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kExpected);
}

// The script's last statement has no semicolon, and the NULL memo of the second row leaves only
// the tab after its Id.
TEST(MarlSqlTest, MemoTextPrintsAsItIs) {
  TestDir dir;
  const ShellRun run = Shell({dir.path(), "-e",
                              "CREATE TABLE Notes (Id INTEGER, Body MEMO, PRIMARY KEY (Id));"
                              "INSERT INTO Notes VALUES (1, 'call back; after lunch');"
                              "INSERT INTO Notes (Id) VALUES (2);"
                              "SELECT Id, Body FROM Notes ORDER BY Id"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "0 rows affected\n1 rows affected\n1 rows affected\n"
            "Id\tBody\n1\tcall back; after lunch\n2\t\n2 rows\n");
}

TEST(MarlSqlTest, FirstFailingStatementEndsTheRun) {
  TestDir dir;
  const ShellRun run = Shell({dir.path(), "-e",
                              "CREATE TABLE T (A INTEGER); INSERT INTO Nowhere VALUES (1); "
                              "INSERT INTO T VALUES (1)"});
  EXPECT_EQ(run.status, 1);
  // The line of the CREATE TABLE stays in the output although the run fails afterwards.
  EXPECT_EQ(run.out, "0 rows affected\n");
  // rfind with position 0 can match only at the start, so this checks how the text begins without
  // searching the rest.
  EXPECT_EQ(run.err.rfind("Marl Engine Error # ", 0), 0u) << run.err;
  // The statement after the failure did not run.
  EXPECT_EQ(Shell({dir.path(), "-e", "SELECT Count(*) AS N FROM T"}).out, "N\n0\n1 rows\n");
}

TEST(MarlSqlTest, StatementsFromAFileAndFromStandardInput) {
  TestDir dir;
  const std::string file = dir / "script.sql";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the shell opens it.
  std::ofstream(file) << "CREATE TABLE T (A INTEGER);\nINSERT INTO T VALUES (7);\n";
  EXPECT_EQ(Shell({dir.path(), file}).status, 0);
  const ShellRun run = Shell({dir.path()}, "SELECT A FROM T;");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "A\n7\n1 rows\n");
  // A missing script, no arguments at all and --verify without a table count as wrong usage, hence
  // 2 and not the 1 of a failing statement.
  EXPECT_EQ(Shell({dir.path(), dir / "missing.sql"}).status, 2);
  EXPECT_EQ(Shell({}).status, 2);
  EXPECT_EQ(Shell({dir.path(), "--verify"}).status, 2);
}

TEST(MarlSqlTest, VerifyAndRepairPrintTheirLog) {
  TestDir dir;
  ASSERT_EQ(Shell({dir.path(), "-e",
                   "CREATE TABLE T (A INTEGER, PRIMARY KEY (A)); "
                   "INSERT INTO T VALUES (1)"})
                .status,
            0);
  // A sound table passes both options, and its log still has lines, so empty output would mean
  // that the log was not passed on.
  for (const char* option : {"--verify", "--repair"}) {
    const ShellRun run = Shell({dir.path(), option, "T"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.out.empty()) << option;
  }
  // The arguments are well formed here, so the unknown table gives 1.
  EXPECT_EQ(Shell({dir.path(), "--verify", "Nowhere"}).status, 1);
}

// Changes `count` bytes of a file at `offset` (from the end when negative), or appends them.
void Patch(const std::string& path, long offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing content and requires the file to
  // exist; opening for writing alone would empty it. An offset of -1 addresses the last byte.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset, offset < 0 ? std::ios::end : std::ios::beg);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(MarlSqlTest, VerifyFailsOnFindingsAndRepairOnWhatItLeaves) {
  TestDir dir;
  ASSERT_EQ(Shell({dir.path(), "-e",
                   "CREATE TABLE T (A INTEGER, PRIMARY KEY (A)); INSERT INTO T VALUES (1)"})
                .status,
            0);
  // The insert waits in the table's journal until an open applies it: the first verification
  // does, and finds nothing.
  ASSERT_EQ(Shell({dir.path(), "--verify", "T"}).status, 0);
  // Half a record after the last: a finding the repair mends.
  std::ofstream(dir / "T.DAT", std::ios::app | std::ios::binary) << "xyz";
  // Verifying reports the stray bytes but leaves them in place, so the repair below still has them
  // to mend.
  ShellRun run = Shell({dir.path(), "--verify", "T"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Physical records not aligned"), std::string::npos) << run.out;
  // Status 0 needs more than a finished repair: the shell's own second verification must come back
  // without findings.
  run = Shell({dir.path(), "--repair", "T"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("error fixed"), std::string::npos) << run.out;
  EXPECT_EQ(Shell({dir.path(), "--verify", "T"}).status, 0);

  // A field of no type: the repair cannot mend it, says so and fails.
  Patch(dir / "T.DAT", 127 + 84, std::string(1, '\0'));
  run = Shell({dir.path(), "--repair", "T"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("error cannot be fixed"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.rfind("The repair of T left ", 0), 0u) << run.err;
  // The line breaks at both ends of the searched text show that the finding fills a line of its
  // own below the line with the count.
  EXPECT_NE(run.err.find("\nInvalid field data type (Unknown) for field A in table header\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Shell({dir.path(), "--verify", "T"}).status, 1);
}

// Table names are names in DIR for statements and table tools alike; names that leave it are
// refused, whatever the working directory.
TEST(MarlSqlTest, TableNamesStayInTheDirectory) {
  TestDir dir;
  std::filesystem::create_directories(dir / "db");
  // Outside lies in the parent of `db`, so "../Outside" and the absolute path name a table that
  // exists: the refusal must come from the name, not from a missing file.
  const std::string db = dir / "db";
  ASSERT_EQ(Shell({dir.path(), "-e", "CREATE TABLE Outside (A INTEGER)"}).status, 0);
  ASSERT_EQ(Shell({db, "-e", "CREATE TABLE Inside (A INTEGER)"}).status, 0);
  // The names carry SQL quotes so that the dots and slashes reach the engine as part of one
  // identifier.
  for (const std::string& name : {std::string("\"../Outside\""), "\"" + (dir / "Outside") + "\"",
                                  std::string("\"db/Inside\"")}) {
    SCOPED_TRACE(name);
    ShellRun run = Shell({db, "-e", "SELECT * FROM " + name});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("outside the database directory"), std::string::npos) << run.err;
    run = Shell({db, "-e", "CREATE TABLE " + name + " (A INTEGER)"});
    EXPECT_EQ(run.status, 1);
    // The table options take the name without SQL quotes, so the first and last characters are
    // cut: "../Outside" with its quotes becomes the bare path.
    const std::string bare = name.substr(1, name.size() - 2);
    for (const char* option : {"--verify", "--repair"}) {
      run = Shell({db, option, bare});
      EXPECT_EQ(run.status, 1) << option;
      EXPECT_NE(run.err.find("Marl Engine Error # 11013"), std::string::npos) << run.err;
      // The refusal comes before the first log line, so nothing is printed.
      EXPECT_EQ(run.out, "") << option;
    }
  }
  // A CREATE TABLE of "db/Inside" that got through would have needed this subfolder.
  EXPECT_FALSE(std::filesystem::exists(db + "/db"));
  // Plain names must still work, or a shell that refused everything would pass the checks above.
  EXPECT_EQ(Shell({db, "-e", "SELECT * FROM Inside"}).status, 0);
  EXPECT_EQ(Shell({db, "--verify", "Inside"}).status, 0);
}

TEST(MarlSqlTest, ATooLongTableNameIsSaidToBeTooLong) {
  TestDir dir;
  const std::string name(300, 'A');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir.path(), "-e", "CREATE TABLE " + name + " (Id INTEGER)"},
        std::vector<std::string>{dir.path(), "-e", "SELECT * FROM " + name},
        std::vector<std::string>{dir.path(), "--verify", name}}) {
    // Each case has its SQL or table name in args[2]; twenty characters are enough to tell the
    // cases apart without printing the 300 letters.
    SCOPED_TRACE(args[2].substr(0, 20));
    const ShellRun run = Shell(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("Marl Engine Error # 11047 The name is too long for the table '", 0),
              0u)
        << run.err;
  }
}

TEST(MarlSqlTest, SplitKeepsQuotedSemicolons) {
  struct Case {
    const char* text;
    std::vector<std::string> statements;
  };
  // The second case splits into three pieces, of which two are blank and dropped. The third has a
  // semicolon in each kind of quote and only one between statements.
  const Case cases[] = {
      {"A; B;", {"A", "B"}},
      {"  ;\n ; A  ", {"A"}},
      {"X 'a;b'; Y \"c;d\"", {"X 'a;b'", "Y \"c;d\""}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSqlScript(c.text), c.statements) << c.text;
}

#ifdef MARLSQL_PROGRAM
// The built program itself on a script file.
TEST(MarlSqlTest, ProgramRunsAScript) {
  TestDir dir;
  const std::string file = dir / "script.sql";
  std::ofstream(file) << kScript;
  // The single quotes keep a path with blanks in one argument. Error output is joined to the
  // normal output, so a message on it breaks the comparison below.
  const std::string command =
      std::string(MARLSQL_PROGRAM) + " '" + dir.path() + "' '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 512> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  // pclose gives the wait status, which is 0 only when the command ended normally with exit code
  // 0. It comes after the loop has read the output to its end, so the program is not cut off while
  // writing.
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, kExpected);
}
#endif

}  // namespace
}  // namespace dorvik::marl
