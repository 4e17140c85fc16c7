#pragma once
// A text file written record by record. Opening creates the file or
// truncates it, so the file holds exactly the records written (none: an
// empty file). Each record is ended by carriage return and line feed.

#include <cstdio>
#include <string>
#include <string_view>

namespace dfb {

// File names may come blank-padded to their fixed width; trailing blanks are
// not part of the name.
std::string trimmed_file_name(std::string_view name);

class RecordWriter {
 public:
  // Opens `name` for writing; FatalFileError (OPEN, `unit`) when the system
  // refuses to create or open it.
  RecordWriter(std::string_view name, int unit);
  // Closes the file if close() was not called (while an exception unwinds,
  // for instance): what was written is flushed, errors are not reported.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes `record` and CR LF; FatalFileError (WRITE) on failure.
  void write(std::string_view record);
  // Flushes and closes; FatalFileError (WRITE) when the data could not be
  // written out.
  void close();

 private:
  [[noreturn]] void fail_write();

  std::string name_;
  int unit_;
  std::FILE* file_ = nullptr;
};

}  // namespace dfb
