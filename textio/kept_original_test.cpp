#include "textio/kept_original.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "textio/file_error.h"
#include "textio/record_writer.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::read_file;
using dfb::testing::TempDir;
using dfb::testing::write_file;

constexpr const char* kGiven = "'GCDFB cleaved'\r\n0.002 1   K_gain\r\n";
constexpr const char* kStage = "GCDFB cleaved\r\n-.0000000E+00 0  K_gain\r\n";

void rewrite(const std::filesystem::path& name, const char* content) {
  RecordWriter out(name.string(), 10);
  out.write(content);
  out.close();
}

// How a run that rewrote its file for a stage ends, and what the file then
// holds: the result (or someone else's file) after drop(), the file as
// given when the run unwinds on an error or is ended by a signal. Only a
// kill that cannot be caught leaves the stage's file, and the copy beside
// it. The copy keeps the file's permission bits.
TEST(KeptOriginal, AStoppedRunLeavesTheFileAsGiven) {
  namespace fs = std::filesystem;
  enum class End { drop, unwind, terminate, interrupt, kill };
  const struct {
    const char* what;
    End end;
    std::string after;  // file content at the end
    bool copy_left;
  } cases[] = {
      {"result in place", End::drop, "result\r\n", false},
      {"an error unwinds", End::unwind, kGiven, false},
      {"SIGTERM", End::terminate, kGiven, false},
      {"SIGINT", End::interrupt, kGiven, false},
      {"SIGKILL", End::kill, std::string(kStage) + "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path name = dir / "dfb.new";
    write_file(name, kGiven);
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        KeptOriginal as_given(name.string(), 10);
        rewrite(name, kStage);
        switch (c.end) {
          case End::drop:
            rewrite(name, "result");
            as_given.drop();
            break;
          case End::unwind: throw FatalFileError(FileErrorKind::write_failed, "dfb.new", FileStatement::write, 10);
          case End::terminate: raise(SIGTERM); break;
          case End::interrupt: raise(SIGINT); break;
          case End::kill: raise(SIGKILL); break;
        }
      } catch (const FatalFileError&) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(read_file(name), c.after);
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<std::string> hidden = testing::hidden_files(dir.path());
    if (c.copy_left) {
      ASSERT_EQ(hidden.size(), 1u);
      EXPECT_TRUE(testing::is_hidden_beside(hidden[0], "dfb.new", ".orig")) << hidden[0];
      EXPECT_EQ(read_file(dir / hidden[0]), kGiven);
    } else {
      EXPECT_THAT(hidden, ::testing::IsEmpty());
    }
  }
}

TEST(KeptOriginal, AFileThatCannotBeReadIsFatal) {
  TempDir dir;
  try {
    KeptOriginal as_given((dir / "dfb.new").string(), 10);
    FAIL() << "kept a file that does not exist";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::read_failed);
    EXPECT_EQ(e.statement, FileStatement::read);
    EXPECT_EQ(e.unit, 10);
  }
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace dfb
