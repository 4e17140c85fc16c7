#pragma once
// Replacing a file only when its new content is complete.
//
// The new content goes to a temporary file in the directory of the file it
// replaces, and a rename puts it in place: within one directory a rename
// swaps the name over at once, so whoever opens the name sees the old file
// or the complete new one, never an empty or half-written file. A write that
// fails (full disk, size limit) or a run that stops before the rename leaves
// the old file byte for byte.
//
// - A symbolic link is followed to the file it ends at; that file is
//   replaced and the link stays a link.
// - The new file gets the permission bits of the old one; a file that did
//   not exist gets what the process's umask gives a new file.
// - A file that the user may not write is refused when it is opened, as an
//   in-place write would be, and is never replaced.
// - A name that is not a regular file (a device such as /dev/null, a pipe)
//   is written in place: there is nothing to replace.
//
// The temporary file is removed when the replacement fails or is given up,
// and when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while
// it exists; only a kill that no process can catch leaves it behind.

#include <string>

namespace dfb {

// Where the new content of a file named by the user is written.
struct ReplacementTarget {
  std::string path;        // the file replaced: the name with symbolic links followed
  std::string temporary;   // the new content until it is put in place; empty: written in place
  int descriptor = -1;     // open for writing, on `temporary` (or on `path` in place)
  int cleanup_slot = -1;   // where a terminating signal finds `temporary`
};

// Opens the new content of `name`. On failure returns a target with
// descriptor -1 and errno set to the reason; nothing is created then.
ReplacementTarget open_replacement(const std::string& name);

// Puts the temporary file (closed, its content complete) in place of the
// target. On failure returns false with errno set; the temporary file is
// then removed and the old file is untouched.
bool commit_replacement(ReplacementTarget& target);

// Gives the replacement up: removes the temporary file (the descriptor is
// closed by the caller), so the old file stays as it was.
void discard_replacement(ReplacementTarget& target);

}  // namespace dfb
