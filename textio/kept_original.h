#pragma once
// The user's own content of a file that a run rewrites for its own use
// before its result is ready: a staged fit passes each stage's fixed values
// and flags to its evaluations through "dfb.new". While the stages run, the
// file as the user gave it is kept in a hidden file beside it (see
// keep_original in file_replacement.h): a run stopped by a signal, or ended
// by an error, puts it back, so the file holds what the user gave or the
// complete result, never a stage's scratch.

#include <string>
#include <string_view>

#include "textio/file_replacement.h"

namespace dfb {

class KeptOriginal {
 public:
  // Keeps a copy of the content of `name` (blank-padded names allowed).
  // FatalFileError naming `name` with `unit` when the file cannot be read
  // (READ) or the copy cannot be made beside it (OPEN, WRITE); nothing is
  // left behind then.
  KeptOriginal(std::string_view name, int unit);
  // Without drop() (an error unwinding), the copy goes back over the file.
  ~KeptOriginal();
  KeptOriginal(const KeptOriginal&) = delete;
  KeptOriginal& operator=(const KeptOriginal&) = delete;

  // The run's result is in place, or the file is no longer the run's to put
  // back (someone else changed it): removes the copy and leaves the file as
  // it is.
  void drop();

 private:
  OriginalCopy copy_;
};

}  // namespace dfb
