#pragma once
// A text file written record by record and replaced as a whole. The records
// go to a temporary file beside the named one, which close() puts in place
// of the old file (see file_replacement.h): the file then holds exactly the
// records written (none: an empty file). Until then the old file stays as it
// was, also when the writing fails or is given up. Each record is ended by
// carriage return and line feed.

#include <cstdio>
#include <string>
#include <string_view>

#include "textio/file_replacement.h"

namespace dfb {

// File names may come blank-padded to their fixed width; trailing blanks are
// not part of the name.
std::string trimmed_file_name(std::string_view name);

class RecordWriter {
 public:
  // Opens the new content of `name`; FatalFileError (OPEN, `unit`) when the
  // system refuses to create it, or when the existing file may not be
  // written (a read-only file).
  RecordWriter(std::string_view name, int unit);
  // A writer that was not closed (an exception unwinding) gives its records
  // up: the old file stays byte for byte, and a file that did not exist is
  // not created.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes `record` and CR LF; FatalFileError (WRITE) on failure.
  void write(std::string_view record);
  // Flushes, closes and puts the new content in place of the old file;
  // FatalFileError (WRITE) when the content could not be written out or put
  // in place, with the old file left as it was.
  void close();

 private:
  [[noreturn]] void fail_write(int reason);
  void give_up();

  std::string name_;
  int unit_;
  ReplacementTarget target_;
  std::FILE* file_ = nullptr;
};

}  // namespace dfb
