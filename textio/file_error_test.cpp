/*
 * Tests run_program_main and fatal_report by capturing the console and the error stream in string
 * streams through the helper run, which returns the status with both texts. The cases cover a
 * normal end, a stop code, an end of file turned into a fatal report, and the report text for
 * three error kinds. A forked child checks that the signal handlers are in place before the body
 * runs.
 */
#include "textio/file_error.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <sstream>

#include "textio/free_reader.h"
#include "textio/number_format.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

// Both texts are compared whole, so any extra or missing line end fails a test.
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
  // The free-format line writer ends each line with a carriage return and a line feed.
  EXPECT_EQ(r.out, "Calculate one time\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(RunProgramMain, StopCodeIsOneDigitWithoutLineEnd) {
  const Captured r = run([](std::ostream& out) {
    write_free_line(out, "npeaks not equal nvalleys !!");
    // Thrown after the line is written: the line stays in out, followed by "3" with no line end.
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
    // Reading one int from the newly created empty file hits end of file, so "after" is never
    // written.
    FreeReader in(name, unit::param_file);  // missing: created empty
    int n = 0;
    in.read({&n});
    write_free_line(out, "after");
  });
  EXPECT_EQ(r.status, -1);
  // The status -1, cut to the eight bits a shell sees, is 255.
  EXPECT_EQ(static_cast<unsigned char>(r.status), 255);
  // Only the line written before the failure reaches out; the whole report goes to err.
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
  // For changed_during_run the detail is the whole second line; the file name is neither quoted
  // nor added.
  const FatalFileError changed(FileErrorKind::changed_during_run, "dfb.new", FileStatement::read, unit::param_file,
                               "dfb.new changed during the fit: it flags 13 values, the fit varies 9");
  EXPECT_EQ(fatal_report(changed),
            "? file changed during the run\n"
            "? dfb.new changed during the fit: it flags 13 values, the fit varies 9\n"
            "? READ statement, unit 10\n");
}

// A program's body starts with the handlers that clean up after an ending
// signal already in place (a signal before its first file then finds
// nothing to remove, one after finds every file); a signal the program was
// told to ignore stays ignored.
TEST(RunProgramMain, SignalHandlersAreInPlaceBeforeTheBodyRuns) {
  // Forked so that the handlers, installed once per process, and the ignored SIGHUP stay out of
  // the test runner's own process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    const int status = run_program_main([](std::ostream&) {
      // Each of these signals must no longer have its default action. A failed check exits with 10
      // plus the signal number, so the status names the signal.
      for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) {
        struct sigaction action {};
        if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_DFL) _exit(10 + signal_number);
      }
      struct sigaction hangup {};
      // SIGHUP was ignored before the call, and install_signal_cleanup leaves an ignored signal
      // alone, so it must still be SIG_IGN; exit status 9 otherwise.
      if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) _exit(9);
    });
    // Status 0 here means both checks in the body passed.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal instead of an exit fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dfb
