#pragma once
// How a program of the suite ends when a file operation fails or a check
// stops it early, and the unit number that names each file role in the
// error report.
//
// Library routines never end the process themselves: they throw
// FatalFileError or StopRun, and the program's main hands its body to
// run_program_main, which turns either into the suite's report and exit
// status. Files opened by the library are closed (and flushed) while the
// exception unwinds.

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace dfb {

// Unit numbers, one per file role, as shown in the third line of a fatal
// file-error report ("? READ statement, unit 10").
namespace unit {
inline constexpr int param_file = 10;      // "dfb.new", "errparam.dat", "errparam.tmp"
inline constexpr int spectrum_file = 11;   // "spec.dat", "errspec.dat" (also the estimators' own copy)
inline constexpr int model_spectrum = 12;  // "fspec.new"
inline constexpr int peak_file = 13;       // "peak.new"
inline constexpr int hint_file = 14;       // "auto.dat"
inline constexpr int error_file = 15;      // "err.new"
}  // namespace unit

// Exit status after a fatal file error: -1, which the shell sees as 255.
inline constexpr int kFatalExitStatus = -1;

// changed_during_run: a file that a run reads again and again (the
// parameter file of a fit) no longer fits the run that is under way; the
// detail then says which file and what changed, and is the whole message.
enum class FileErrorKind { end_of_file, open_failed, read_failed, write_failed, changed_during_run };
enum class FileStatement { open, read, write, close };

// A failed file operation that ends the program: end of file while a value
// is still needed, a file the system refuses to create, open, read or
// write, or a file changed under the run. `detail` is the system's reason,
// when there is one.
class FatalFileError : public std::runtime_error {
 public:
  FatalFileError(FileErrorKind kind, std::string file, FileStatement statement, int unit,
                 std::string detail = "");

  FileErrorKind kind;
  std::string file;
  FileStatement statement;
  int unit;
  std::string detail;
};

// The three lines written to standard error for a fatal file error, each
// beginning with "? " and ended by a line feed alone.
std::string fatal_report(const FatalFileError& error);

// An early end with a one-digit stop code (1: too few peaks, 3: unequal
// numbers of peaks and valleys).
class StopRun : public std::runtime_error {
 public:
  explicit StopRun(int code);
  int code;
};

// Exit status of a run that refuses its input.
inline constexpr int kRefusedInputStatus = 2;

// An input that cannot give a result (a laser without a cavity, a spectrum
// point that is not a number, a spectrum without a starting set), found
// before anything the user keeps is written. The message is one console line
// that says what to fix and what was left as it was.
class RefusedInput : public std::runtime_error {
 public:
  explicit RefusedInput(const std::string& line);
};

// Runs a program body with `out` as its console. Returns the exit status:
// 0 after a normal end; 0 after StopRun, whose code is then written to `out`
// as one digit without a line end; kRefusedInputStatus after RefusedInput,
// whose line is then written to `out`; kFatalExitStatus after
// FatalFileError, whose report goes to `err`. `out` is flushed in every
// case, before the report.
int run_program_main(const std::function<void(std::ostream& out)>& body, std::ostream& out,
                     std::ostream& err);

// The same with standard output and standard error, and a write past the
// file-size limit reported as a failed write; a program's main is
//   int main() { return dfb::run_program_main([](std::ostream& out) { ... }); }
int run_program_main(const std::function<void(std::ostream& out)>& body);

}  // namespace dfb
