// A record appended by another process, seen or not seen as the change-detection setting says.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/storage/tests/navigation_fixture.h"

extern char** environ;

namespace dorvik::marl {
namespace {

using testing::InsertRecord;
using testing::NavigationStructure;
using testing::TableTest;

// The navigation helper program, started beside this test binary and driven line by line.
class NavigationHelper {
 public:
  NavigationHelper() {
    const std::string path =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "marl_navigation_helper";
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~NavigationHelper() {
    if (pid_ <= 0) return;
    Do("quit");
    std::fclose(in_);
    std::fclose(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  NavigationHelper(const NavigationHelper&) = delete;
  NavigationHelper& operator=(const NavigationHelper&) = delete;

  // Sends one command and blocks until its answer line.
  std::string Do(const std::string& command) {
    if (pid_ <= 0 || in_ == nullptr || out_ == nullptr) return "no helper";
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
    char line[256] = {};
    if (std::fgets(line, sizeof(line), out_) == nullptr) return "no answer";
    std::string answer = line;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

class ChangeDetectionTest : public TableTest {
 protected:
  // A table of three records read through once by `cursor_`, so that its pages and records are
  // buffered; then the helper appends "D".
  void PrepareAndAppend(bool strict) {
    session_.SetStrictChangeDetection(strict);
    Create("Shared", NavigationStructure());
    cursor_ = NewCursor("Shared");
    cursor_->Open();
    for (const char* name : {"A", "B", "C"}) InsertRecord(*cursor_, name);
    EXPECT_EQ(CountForward(), 3);
    ASSERT_EQ(helper_.Do("open " + dir_.path() + " Shared"), "ok");
    ASSERT_EQ(helper_.Do("append D"), "ok 4");
  }
  void TearDown() override {
    cursor_.reset();
    TableTest::TearDown();
  }
  int CountForward() {
    int count = 0;
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(nullptr) == 0) ++count;
    return count;
  }

  NavigationHelper helper_;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(ChangeDetectionTest, StrictDetectionSeesTheAppendedRecordAtTheNextOperation) {
  PrepareAndAppend(true);
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  EXPECT_EQ(CountForward(), 4);
}

TEST_F(ChangeDetectionTest, WithoutStrictDetectionTheRecordShowsOnlyAfterALock) {
  PrepareAndAppend(false);
  // Only buffered pages and records are read: the cursor keeps its last view.
  EXPECT_EQ(cursor_->GetRecordCount(), 3);
  EXPECT_EQ(CountForward(), 3);
  // A record lock reads the headers again and the cursor re-synchronises.
  cursor_->SetToBegin();
  ASSERT_EQ(cursor_->GetNextRecord(nullptr), 0);
  cursor_->LockRecord();
  cursor_->UnlockRecord();
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  EXPECT_EQ(CountForward(), 4);
}

}  // namespace
}  // namespace dorvik::marl
