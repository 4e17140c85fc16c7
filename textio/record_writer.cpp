/*
 * Writes records into a replacement target opened beside the named file, and commits it on close.
 * A failed write, a failed close, or destruction before close discards the replacement instead.
 */
#include "textio/record_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/file_error.h"
#include "textio/number_format.h"

namespace dfb {

std::string trimmed_file_name(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  // An empty or all-blank name finds no non-blank, so it trims to an empty string.
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

RecordWriter::RecordWriter(std::string_view name, int unit) : name_(trimmed_file_name(name)), unit_(unit) {
  target_ = open_replacement(name_);
  if (target_.descriptor >= 0) {
    file_ = fdopen(target_.descriptor, "wb");
    if (file_ == nullptr) ::close(target_.descriptor);
  }
  if (file_ == nullptr) {
    // errno is saved before discard_replacement, which could overwrite it.
    const int reason = errno;
    discard_replacement(target_);
    throw FatalFileError(FileErrorKind::open_failed, name_, FileStatement::open, unit_, std::strerror(reason));
  }
}

RecordWriter::~RecordWriter() { give_up(); }

void RecordWriter::give_up() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  discard_replacement(target_);
}

void RecordWriter::fail_write(int reason) {
  give_up();
  throw FatalFileError(FileErrorKind::write_failed, name_, FileStatement::write, unit_, std::strerror(reason));
}

void RecordWriter::write(std::string_view record) {
  // After close or a failure, file_ is null, so any further write throws with EBADF.
  if (file_ == nullptr) fail_write(EBADF);
  if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
      std::fwrite(kLineEnd.data(), 1, kLineEnd.size(), file_) != kLineEnd.size()) {
    fail_write(errno);
  }
}

void RecordWriter::close() {
  if (file_ == nullptr) return;
  // errno is cleared so the saved value belongs to this flush alone.
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const int flush_errno = errno;
  if (flushed) seal_replacement(target_);
  const bool closed = std::fclose(file_) == 0;
  const int close_errno = errno;
  file_ = nullptr;
  // The flush's errno is reported when the flush failed, otherwise the close's. file_ is already
  // null, so fail_write only discards the replacement.
  if (!flushed || !closed) fail_write(flushed ? close_errno : flush_errno);
  if (!commit_replacement(target_)) fail_write(errno);
}

}  // namespace dfb
