/*
 * Wraps one OriginalCopy: the constructor fills it through keep_original or throws a
 * FatalFileError matching the failed step, the destructor passes it to restore_original, and
 * drop() passes it to drop_original.
 */
#include "textio/kept_original.h"

#include <cerrno>
#include <cstring>

#include "textio/file_error.h"
#include "textio/record_writer.h"

namespace dfb {

KeptOriginal::KeptOriginal(std::string_view name, int unit) {
  const std::string file = trimmed_file_name(name);
  KeepStep failed = KeepStep::read_file;
  if (keep_original(file, copy_, failed)) return;
  // Taken straight after keep_original fails, before any other call can change errno.
  const std::string reason = std::strerror(errno);
  switch (failed) {
    case KeepStep::read_file:
      throw FatalFileError(FileErrorKind::read_failed, file, FileStatement::read, unit, reason);
    case KeepStep::create_copy:
      throw FatalFileError(FileErrorKind::open_failed, file, FileStatement::open, unit, reason);
    // Leaves the switch, so the WRITE error below is thrown.
    case KeepStep::write_copy:
      break;
  }
  throw FatalFileError(FileErrorKind::write_failed, file, FileStatement::write, unit, reason);
}

KeptOriginal::~KeptOriginal() { restore_original(copy_); }

void KeptOriginal::drop() { drop_original(copy_); }

}  // namespace dfb
