#include "textio/record_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  { RecordWriter out(fresh.string(), 15); }  // closed by the destructor
  ASSERT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(read_file(fresh), "");
}

TEST(RecordWriter, RecordsWrittenBeforeAnErrorAreKept) {
  TempDir dir;
  const std::filesystem::path name = dir / "dfb.new";
  try {
    RecordWriter out(name.string(), 10);
    out.write("ICDFB");
    throw FatalFileError(FileErrorKind::end_of_file, "other", FileStatement::read, 11);
  } catch (const FatalFileError&) {
  }
  EXPECT_EQ(read_file(name), "ICDFB\r\n");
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
