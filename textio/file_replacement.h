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
//   replaced and the link stays a link. A name behind more links than the
//   system follows (40) is refused, as the system refuses to open it.
// - The new file gets the owner, group and permission bits of the old one,
//   as far as the system lets the process give them (root keeps a user's
//   file the user's; a member of a file's group keeps that group). The
//   setuid and setgid bits are kept only with the owner and the group they
//   belong to. A file that did not exist gets what the process's umask gives
//   a new file.
// - A file that the user may not write is refused when it is opened, as an
//   in-place write would be, and is never replaced; so is a file in a
//   directory with the sticky bit (such as /tmp) that belongs to another
//   user, which only its owner may replace there.
// - A name that is not a regular file (a device such as /dev/null, a pipe)
//   is written in place: there is nothing to replace.
//
// Temporary names carry a random part, so that no earlier run's leftover
// (or another run's file, even of a process with the same number, as every
// first process of a container is) stands in the way. A temporary name is
// marked for removal before the file is made, and the handlers that remove
// such files when the process is ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGPIPE are installed at the program's start (install_signal_cleanup), so
// that only a kill that no process can catch leaves one behind.

#include <string>

namespace dfb {

// Installs, once per process, the handlers that remove the temporary files
// (and put kept originals back, see KeptOriginal) when an ending signal
// arrives, then end the process by that signal. A signal that the process
// was told to ignore (nohup) stays ignored, and a handler of the program's
// own is left alone. Where the signal's default action would not end the
// process (the first process of a container, which the system shields from
// it), the handler ends it with status 128 + the signal's number.
void install_signal_cleanup();

// Where the new content of a file named by the user is written.
struct ReplacementTarget {
  std::string path;        // the file replaced: the name with symbolic links followed
  std::string temporary;   // the new content until it is put in place; empty: written in place
  int descriptor = -1;     // open for writing, on `temporary` (or on `path` in place)
  int cleanup_slot = -1;   // where a terminating signal finds `temporary`
  unsigned final_mode = 0; // permission bits the new file ends with (with setuid, setgid)
};

// Opens the new content of `name`. On failure returns a target with
// descriptor -1 and errno set to the reason; nothing is created then.
ReplacementTarget open_replacement(const std::string& name);

// Gives the temporary file, its content complete and its descriptor still
// open, the setuid and setgid bits it keeps from the old file: the system
// clears them when an ordinary user writes to a file, so they come last.
void seal_replacement(const ReplacementTarget& target);

// Puts the temporary file (closed, its content complete) in place of the
// target. On failure returns false with errno set; the temporary file is
// then removed and the old file is untouched.
bool commit_replacement(ReplacementTarget& target);

// Gives the replacement up: removes the temporary file (the descriptor is
// closed by the caller), so the old file stays as it was.
void discard_replacement(ReplacementTarget& target);

// A copy of a file's present content, kept in a hidden file beside it while
// a run rewrites the file for its own use before its result is ready (the
// stages of a fit). Made like a replacement's temporary file (owner and
// permission bits of the file, a random name ".<name>.XXXXXXXXXXXX.orig"),
// it is then marked so that an ending signal renames it back over the file:
// a run stopped in between leaves the file as it was given. Only a kill that
// no process can catch leaves the copy behind, and the file as the run last
// wrote it.
struct OriginalCopy {
  std::string path;        // the file copied: the name with symbolic links followed
  std::string copy;        // the hidden copy; empty: none is kept
  int cleanup_slot = -1;   // where a terminating signal finds the copy
};

// Copies the content of `name` beside it and marks the copy to be put back
// by an ending signal. On failure returns false with errno set and
// `failed_step` saying what failed; nothing is left behind then.
enum class KeepStep { read_file, create_copy, write_copy };
bool keep_original(const std::string& name, OriginalCopy& kept, KeepStep& failed_step);

// Puts the copy back in place of the file now (a rename). Returns false
// with errno set when the rename fails; the copy is removed either way.
bool restore_original(OriginalCopy& kept);

// Removes the copy and leaves the file as it is.
void drop_original(OriginalCopy& kept);

}  // namespace dfb
