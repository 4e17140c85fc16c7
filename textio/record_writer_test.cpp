#include "textio/record_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::read_file;
using dfb::testing::TempDir;
using dfb::testing::write_file;

TEST(RecordWriter, HoldsExactlyTheRecordsWrittenEachEndedByCrLf) {
  TempDir dir;
  const std::filesystem::path name = dir / "peak.new";
  write_file(name, "an earlier, longer content of the file\r\n");
  RecordWriter out(name.string(), 13);
  out.write("first");
  out.write("");
  out.write("  1550.00000000000   -3.00000000000000");
  out.close();
  EXPECT_EQ(read_file(name), "first\r\n\r\n  1550.00000000000   -3.00000000000000\r\n");
}

TEST(RecordWriter, FileWithoutRecordsIsLeftEmpty) {
  TempDir dir;
  const std::filesystem::path existing = dir / "fspec.new";
  write_file(existing, "old\r\n");
  {
    RecordWriter out(existing.string() + "  ", 12);
    out.close();
  }
  EXPECT_EQ(read_file(existing), "");
  const std::filesystem::path fresh = dir / "err.new";
  {
    RecordWriter out(fresh.string(), 15);
    out.close();
  }
  ASSERT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(read_file(fresh), "");
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

// Whatever ends a writer before close() (an error of its own or another
// routine's exception), the old file stays byte for byte, a file that did
// not exist is not created, and no temporary file is left behind.
TEST(RecordWriter, AWriterGivenUpLeavesTheOldFile) {
  TempDir dir;
  const std::filesystem::path old_file = dir / "dfb.new";
  const std::filesystem::path fresh = dir / "peak.new";
  write_file(old_file, "ICDFB\r\n  1              bragg number\r\n");
  for (const std::filesystem::path& name : {old_file, fresh}) {
    try {
      RecordWriter out(name.string(), 10);
      out.write("GCDFB");
      throw FatalFileError(FileErrorKind::end_of_file, "other", FileStatement::read, 11);
    } catch (const FatalFileError&) {
    }
  }
  EXPECT_EQ(read_file(old_file), "ICDFB\r\n  1              bragg number\r\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

// A write past the file-size limit fails like a full disk: the old file
// stays as it was and the temporary file is removed.
TEST(RecordWriter, WritePastTheSizeLimitKeepsTheOldFile) {
  TempDir dir;
  const std::filesystem::path name = dir / "fspec.new";
  const std::string old_content = "0.1550000E+04 0.1000000E+01 0.2000000E+01\r\n";
  write_file(name, old_content);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::optional<FatalFileError> failure;
  try {
    RecordWriter out(name.string(), 12);
    for (int i = 0; i < 100; ++i) out.write("0.1551000E+04 0.1100000E+01 0.2100000E+01");
    out.close();
  } catch (const FatalFileError& e) {
    failure = e;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(failure.has_value()) << "a write past the limit succeeded";
  EXPECT_EQ(failure->kind, FileErrorKind::write_failed);
  EXPECT_EQ(failure->file, name.string());
  EXPECT_EQ(failure->statement, FileStatement::write);
  EXPECT_EQ(read_file(name), old_content);
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

// A run ended by a signal while the new content is being written (a user's
// Ctrl-C, a kill) still ends by that signal, and leaves the old file and no
// temporary file.
TEST(RecordWriter, RunEndedBySignalLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::filesystem::path name = dir / "dfb.new";
  write_file(name, "old\r\n");
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RecordWriter out(name.string(), 10);
      out.write("new");
      raise(signal_number);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "signal " << signal_number;
    EXPECT_EQ(read_file(name), "old\r\n");
    EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
  }
}

// The replaced file keeps its permission bits; a symbolic link stays a link
// and the file it points at (in another directory, or still to be created)
// gets the records.
TEST(RecordWriter, ReplacementKeepsPermissionsAndSymbolicLinks) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path own = dir / "dfb.new";
  write_file(own, "old\r\n");
  fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(dir / "store");
  write_file(dir / "store" / "laser.dfb", "old laser\r\n");
  fs::create_symlink("store/laser.dfb", dir / "errparam.dat");
  fs::create_symlink("store/not_yet.dfb", dir / "errparam.tmp");

  for (const char* name : {"dfb.new", "errparam.dat", "errparam.tmp"}) {
    RecordWriter out((dir / name).string(), 10);
    out.write(name);
    out.close();
  }
  EXPECT_EQ(read_file(own), "dfb.new\r\n");
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(dir / "errparam.dat"));
  EXPECT_EQ(read_file(dir / "store" / "laser.dfb"), "errparam.dat\r\n");
  EXPECT_TRUE(fs::is_symlink(dir / "errparam.tmp"));
  EXPECT_EQ(read_file(dir / "store" / "not_yet.dfb"), "errparam.tmp\r\n");
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
  EXPECT_THAT(testing::hidden_files(dir / "store"), ::testing::IsEmpty());
}

TEST(RecordWriter, RefusedOpenAndFailedWriteAreFatal) {
  TempDir dir;
  try {
    RecordWriter out((dir / "missing_dir" / "fspec.new").string(), 12);
    FAIL() << "opened a file in a missing directory";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::open_failed);
    EXPECT_EQ(e.statement, FileStatement::open);
    EXPECT_EQ(e.unit, 12);
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  try {
    RecordWriter out("/dev/full", 12);
    for (int i = 0; i < 10000; ++i) out.write("0.1550000E+04 0.1000000E+01 0.2000000E+01");
    out.close();
    FAIL() << "writing to a full device succeeded";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::write_failed);
    EXPECT_EQ(e.statement, FileStatement::write);
    EXPECT_EQ(e.unit, 12);
  }
}

}  // namespace
}  // namespace dfb
