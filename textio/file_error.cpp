/*
 * Turns what a program body throws into console output, a standard-error report and an exit
 * status. FatalFileError builds its what() message from its kind, file and detail when it is
 * constructed, and fatal_report adds a first line from the kind and a third from the statement and
 * unit. The three-stream run_program_main catches StopRun, RefusedInput and FatalFileError. The
 * one-argument overload first sets up signal handling and then runs the body against standard
 * output and standard error.
 */
#include "textio/file_error.h"

#include <csignal>
#include <iostream>
#include <ostream>
#include <string_view>

#include "textio/file_replacement.h"
#include "textio/number_format.h"

namespace dfb {

namespace {

std::string kind_text(FileErrorKind kind) {
  switch (kind) {
    case FileErrorKind::end_of_file: return "end of file";
    case FileErrorKind::open_failed: return "file could not be opened";
    case FileErrorKind::read_failed: return "file could not be read";
    case FileErrorKind::write_failed: return "file could not be written";
    case FileErrorKind::changed_during_run: return "file changed during the run";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "file error";
}

std::string statement_text(FileStatement statement) {
  switch (statement) {
    case FileStatement::open: return "OPEN";
    case FileStatement::read: return "READ";
    case FileStatement::write: return "WRITE";
    case FileStatement::close: return "CLOSE";
  }
  return "I/O";
}

std::string message_text(FileErrorKind kind, const std::string& file, const std::string& detail) {
  std::string text;
  switch (kind) {
    case FileErrorKind::end_of_file:
      text = "end of file \"" + file + "\" reached while a value is still needed";
      break;
    case FileErrorKind::open_failed: text = "cannot open file \"" + file + "\""; break;
    case FileErrorKind::read_failed: text = "cannot read file \"" + file + "\""; break;
    case FileErrorKind::write_failed: text = "cannot write file \"" + file + "\""; break;
    // For a changed run the detail is the whole message: no quoted file name and no ": " join.
    // With an empty detail, "dfb.new" gives "dfb.new changed during the run".
    case FileErrorKind::changed_during_run: return detail.empty() ? file + " changed during the run" : detail;
  }
  // Example: open_failed, "spec.dat", "Permission denied" gives: cannot open file "spec.dat":
  // Permission denied. An empty detail leaves the colon off.
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace

// message_text reads file_ and detail_ before they are moved into the members, because the base
// class is always initialised first.
FatalFileError::FatalFileError(FileErrorKind kind_, std::string file_, FileStatement statement_,
                               int unit_, std::string detail_)
    : std::runtime_error(message_text(kind_, file_, detail_)),
      kind(kind_),
      file(std::move(file_)),
      statement(statement_),
      unit(unit_),
      detail(std::move(detail_)) {}

std::string fatal_report(const FatalFileError& error) {
  return "? " + kind_text(error.kind) + "\n" + "? " + error.what() + "\n" + "? " +
         statement_text(error.statement) + " statement, unit " + std::to_string(error.unit) + "\n";
}

RefusedInput::RefusedInput(const std::string& line) : std::runtime_error(line) {}

StopRun::StopRun(int code_) : std::runtime_error("stop " + std::to_string(code_)), code(code_) {}

int run_program_main(const std::function<void(std::ostream& out)>& body, std::ostream& out,
                     std::ostream& err) {
  try {
    body(out);
  } catch (const StopRun& stop) {
    // The code follows whatever the body already wrote, with no line end. So StopRun(3) after a
    // line leaves "...\r\n3" and status 0.
    out << stop.code;
    out.flush();
    return 0;
  } catch (const RefusedInput& refused) {
    write_free_line(out, std::string_view(refused.what()));
    out.flush();
    return kRefusedInputStatus;
  } catch (const FatalFileError& error) {
    // Everything the body printed is pushed out before the report goes to err.
    out.flush();
    err << fatal_report(error);
    err.flush();
    return kFatalExitStatus;
  }
  out.flush();
  return 0;
}

int run_program_main(const std::function<void(std::ostream& out)>& body) {
  // A file that grows past the process's file-size limit fails its write
  // (and ends the run with the fatal file error, the old file kept) instead
  // of killing the process on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  // From the start, so that a signal that ends the run at any moment finds
  // every temporary file it must remove.
  install_signal_cleanup();
  return run_program_main(body, std::cout, std::cerr);
}

}  // namespace dfb
