#include "textio/file_error.h"

#include <gtest/gtest.h>

#include <sstream>

#include "textio/free_reader.h"
#include "textio/number_format.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

struct Captured {
  int status;
  std::string out;
  std::string err;
};

Captured run(const std::function<void(std::ostream&)>& body) {
  std::ostringstream out, err;
  const int status = run_program_main(body, out, err);
  return {status, out.str(), err.str()};
}

TEST(RunProgramMain, NormalEndIsStatusZero) {
  const Captured r = run([](std::ostream& out) { write_free_line(out, "Calculate one time"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Calculate one time\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(RunProgramMain, StopCodeIsOneDigitWithoutLineEnd) {
  const Captured r = run([](std::ostream& out) {
    write_free_line(out, "npeaks not equal nvalleys !!");
    throw StopRun(3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "npeaks not equal nvalleys !!\r\n3");
  EXPECT_EQ(r.err, "");
}

TEST(RunProgramMain, FatalFileErrorWritesThreeLinesAndStatusMinusOne) {
  dfb::testing::TempDir dir;
  const std::string name = (dir / "dfb.new").string();
  const Captured r = run([&name](std::ostream& out) {
    write_free_line(out, "before");
    FreeReader in(name, unit::param_file);  // missing: created empty
    int n = 0;
    in.read({&n});
    write_free_line(out, "after");
  });
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(static_cast<unsigned char>(r.status), 255);
  EXPECT_EQ(r.out, "before\r\n");
  EXPECT_EQ(r.err,
            "? end of file\n"
            "? end of file \"" + name + "\" reached while a value is still needed\n"
            "? READ statement, unit 10\n");
}

TEST(FatalReport, NamesKindFileStatementAndUnit) {
  const FatalFileError open_error(FileErrorKind::open_failed, "spec.dat", FileStatement::open,
                                  unit::spectrum_file, "Permission denied");
  EXPECT_EQ(fatal_report(open_error),
            "? file could not be opened\n"
            "? cannot open file \"spec.dat\": Permission denied\n"
            "? OPEN statement, unit 11\n");
  const FatalFileError write_error(FileErrorKind::write_failed, "fspec.new", FileStatement::write,
                                   unit::model_spectrum, "No space left on device");
  EXPECT_EQ(fatal_report(write_error),
            "? file could not be written\n"
            "? cannot write file \"fspec.new\": No space left on device\n"
            "? WRITE statement, unit 12\n");
}

}  // namespace
}  // namespace dfb
