#include "textio/record_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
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

// The first process of a container (PID 1) is not ended by a signal's
// default action: the system drops it. The handler then ends the run
// itself, with the status a shell gives a process ended by that signal,
// instead of going on with its temporary file removed under it.
TEST(RecordWriter, FirstProcessOfAContainerIsEndedBySignalsAllTheSame) {
  TempDir dir;
  const std::filesystem::path name = dir / "errparam.tmp";
  write_file(name, "old\r\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(77);  // needs privileges this run may not have
    const pid_t first = fork();  // the first process of the new process namespace
    if (first < 0) _exit(78);
    if (first == 0) {
      RecordWriter out(name.string(), 10);
      out.write("new");
      kill(getpid(), SIGTERM);
      out.write("written on after the signal");
      out.close();
      _exit(0);
    }
    int status = 0;
    if (waitpid(first, &status, 0) != first) _exit(79);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 80);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no new process namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(read_file(name), "old\r\n");
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

// Temporary names carry a random part: two replacements of one file at
// once get different names, hidden beside the file.
TEST(RecordWriter, TemporaryNamesAreHiddenAndRandom) {
  TempDir dir;
  const std::filesystem::path name = dir / "dfb.new";
  RecordWriter first(name.string(), 10);
  RecordWriter second(name.string(), 10);
  const std::vector<std::string> hidden = testing::hidden_files(dir.path());
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_NE(hidden[0], hidden[1]);
  for (const std::string& h : hidden) EXPECT_TRUE(testing::is_hidden_beside(h, "dfb.new", ".tmp")) << h;
}

// A name behind a chain of symbolic links is written where the system
// opens it, as long as the system follows the chain (40 links); one link
// more is refused like an open the system refuses, and no link of the
// chain is replaced.
TEST(RecordWriter, ChainsOfLinksAreFollowedAsFarAsTheSystemFollowsThem) {
  namespace fs = std::filesystem;
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    TempDir dir;
    write_file(dir / "laser.dfb", "old\r\n");
    for (int k = 0; k < links; ++k) {
      fs::create_symlink(k + 1 < links ? "link" + std::to_string(k + 1) : "laser.dfb", dir / ("link" + std::to_string(k)));
    }
    const fs::path name = dir / "link0";
    const int opened = open(name.c_str(), O_RDONLY);
    const bool system_follows = opened >= 0;
    if (opened >= 0) close(opened);
    EXPECT_EQ(system_follows, links <= 40);
    try {
      RecordWriter out(name.string(), 10);
      out.write("new");
      out.close();
      EXPECT_TRUE(system_follows);
      EXPECT_EQ(read_file(dir / "laser.dfb"), "new\r\n");
    } catch (const FatalFileError& e) {
      EXPECT_FALSE(system_follows);
      EXPECT_EQ(e.kind, FileErrorKind::open_failed);
      EXPECT_EQ(e.detail, "Too many levels of symbolic links");
      EXPECT_EQ(read_file(dir / "laser.dfb"), "old\r\n");
    }
    for (int k = 0; k < links; ++k) EXPECT_TRUE(fs::is_symlink(dir / ("link" + std::to_string(k)))) << k;
    EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
  }
}

// Owner, group and mode of a replaced file, for a writer running as `user`
// with the supplementary groups `groups` (root: -1). Returns the new file's
// status; the writer runs in a child process.
struct OwnerCase {
  const char* what;
  uid_t file_owner;
  gid_t file_group;
  mode_t file_mode;
  uid_t writer;                // -1: root
  std::vector<gid_t> groups;   // supplementary groups of an ordinary writer
  uid_t owner_after;
  gid_t group_after;
  mode_t mode_after;
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kSharedGroup = 4242;

// Where the system lets the process, the new file keeps owner and group;
// setuid and setgid stay only with the owner and the group they belong to.
TEST(RecordWriter, ReplacementKeepsOwnerAndGroupWhereTheSystemPermits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  const OwnerCase cases[] = {
      {"root rewrites a user's setuid file", kNobody, kNogroup, 04755, static_cast<uid_t>(-1), {}, kNobody, kNogroup,
       04755},
      {"a member of the file's group rewrites a shared setgid file", 0, kSharedGroup, 02775, kNobody,
       {kSharedGroup}, kNobody, kSharedGroup, 02775},
      {"a user rewrites root's setuid file open to all", 0, 0, 06777, kNobody, {}, kNobody, kNogroup, 0777},
  };
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path name = dir / "dfb.new";
    write_file(name, "old\r\n");
    ASSERT_EQ(chown(name.c_str(), c.file_owner, c.file_group), 0);
    ASSERT_EQ(chmod(name.c_str(), c.file_mode), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.writer != static_cast<uid_t>(-1) &&
          (setgroups(c.groups.size(), c.groups.data()) != 0 || setgid(kNogroup) != 0 || setuid(c.writer) != 0)) {
        _exit(2);
      }
      try {
        RecordWriter out(name.string(), 10);
        out.write("new");
        out.close();
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(read_file(name), "new\r\n");
    EXPECT_EQ(after.st_uid, c.owner_after);
    EXPECT_EQ(after.st_gid, c.group_after);
    EXPECT_EQ(after.st_mode & 07777, c.mode_after);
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
