#include "textio/file_replacement.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace dfb {

namespace {

// Symbolic links the system follows in one name; one more is a loop to it.
constexpr int kMaxLinkHops = 40;
// Attempts at a temporary name that no other file has.
constexpr int kMaxTemporaryNames = 100;
// Random characters in a temporary name: 62^12 names, so that two runs, or
// a run and an earlier run's leftover, practically never meet.
constexpr std::size_t kRandomChars = 12;

// Files that a terminating signal deals with before the process ends:
// temporary files it removes, kept originals it renames back. A signal
// handler can only see storage of the process itself, so the names live in
// fixed slots: a slot is claimed, its names copied in, and only then marked
// for the handler. More files at once than slots only lose the cleanup, not
// the replacement.
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathBytes = 4096;
enum SlotState : int { slot_free = 0, slot_filling = 1, slot_remove = 2, slot_restore = 3 };

struct CleanupSlot {
  std::atomic<int> state{slot_free};
  char path[kCleanupPathBytes] = {};    // the temporary file or the kept copy
  char target[kCleanupPathBytes] = {};  // for a kept copy: the file it goes back to
};

std::array<CleanupSlot, kCleanupSlots> cleanup_slots;

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void clean_up_and_end(int signal_number) {
  // Temporary files first: a kept original then goes back over the file
  // that no pending rename can replace any more.
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.state.load(std::memory_order_acquire) == slot_remove) unlink(slot.path);
  }
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.state.load(std::memory_order_acquire) == slot_restore) rename(slot.path, slot.target);
  }
  // End the process by the same signal: its default action, the signal no
  // longer blocked by this handler, raised again.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  // Still running: the system dropped the default action, as it does for
  // the first process of a container (PID 1). End as a shell reports a
  // process ended by this signal.
  _exit(128 + signal_number);
}

// Marks `path` for the handler (with `target` for a kept copy); the slot, or
// -1 when none is free or the names do not fit.
int arm_cleanup(const std::string& path, const std::string& target, SlotState what) {
  if (path.size() >= kCleanupPathBytes || target.size() >= kCleanupPathBytes) return -1;
  install_signal_cleanup();
  for (int i = 0; i < kCleanupSlots; ++i) {
    CleanupSlot& slot = cleanup_slots[static_cast<std::size_t>(i)];
    int expected = slot_free;
    if (!slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::memcpy(slot.target, target.c_str(), target.size() + 1);
    slot.state.store(what, std::memory_order_release);
    return i;
  }
  return -1;
}

void rearm_cleanup(int slot, SlotState what) {
  if (slot >= 0) cleanup_slots[static_cast<std::size_t>(slot)].state.store(what, std::memory_order_release);
}

// Turns the temporary file of `slot` into a copy that a signal renames back
// over `target`.
void arm_restore(int slot, const std::string& target) {
  if (slot < 0 || target.size() >= kCleanupPathBytes) return;
  std::memcpy(cleanup_slots[static_cast<std::size_t>(slot)].target, target.c_str(), target.size() + 1);
  rearm_cleanup(slot, slot_restore);
}

void disarm_cleanup(int slot) { rearm_cleanup(slot, slot_free); }

// The part of `path` up to and including its last slash ("" for a name in
// the working directory).
std::string directory_prefix(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that `name` ends at through its symbolic links (it need not
// exist: a link may point at a file still to be created). False with errno
// ELOOP when the chain holds more links than the system follows.
bool follow_links(const std::string& name, std::string& path) {
  path = name;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    if (hop == kMaxLinkHops) break;
    std::string link(kCleanupPathBytes, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return true;
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : directory_prefix(path) + link;
  }
  errno = ELOOP;
  return false;
}

// A mix of the clock, the process and a counter, for a machine whose
// system gives no random bytes.
std::uint64_t fallback_random() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t z = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(getpid()) << 20) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string random_part() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, kRandomChars> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    std::uint64_t bits = fallback_random() ^ (fallback_random() << 1);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(bits);
      bits = (bits >> 8) | (bits << 56);
      bits ^= fallback_random();
    }
  }
  std::string part;
  for (unsigned char byte : bytes) part += kAlphabet[byte % kAlphabet.size()];
  return part;
}

// A name beside `path`, hidden from a plain listing:
// ".<file>.<random part><suffix>".
std::string hidden_name(const std::string& path, std::string_view suffix) {
  std::string name = directory_prefix(path);  // appended piece by piece: g++ 12 warns falsely on a chain of +
  name += '.';
  name += base_name(path);
  name += '.';
  name += random_part();
  name += suffix;
  return name;
}

// Whether the system would refuse this process the rename of an existing
// file `path` (of status `file`) by the sticky bit of its directory: there
// only the file's owner, the directory's owner or a privileged process may
// replace it.
bool barred_by_sticky_directory(const std::string& path, const struct stat& file) {
  const std::string directory = directory_prefix(path);
  struct stat status {};
  if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) return false;
  const uid_t user = geteuid();
  return (status.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user && status.st_uid != user;
}

// Gives the new file on `descriptor` the owner, group and permission bits
// of the old one (`old`), as far as the system lets the process, and
// returns the mode it is to end with: setuid and setgid only together with
// the owner and the group they belong to. Those two are left for the end
// (a write by an ordinary user would clear them).
mode_t keep_owner_and_mode(int descriptor, const struct stat& old) {
  struct stat now {};
  bool owner_kept = false;
  bool group_kept = false;
  if (fstat(descriptor, &now) == 0) {
    owner_kept = now.st_uid == old.st_uid;
    group_kept = now.st_gid == old.st_gid;
  }
  if (!owner_kept || !group_kept) {
    if (fchown(descriptor, old.st_uid, old.st_gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept && fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0) {
      group_kept = true;
    }
  }
  mode_t mode = old.st_mode & 07777;
  if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group_kept) mode &= ~static_cast<mode_t>(S_ISGID);
  fchmod(descriptor, mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  return mode;
}

// Sets the setuid and setgid bits of `mode`, once the content is written.
void seal_mode(int descriptor, mode_t mode) {
  if ((mode & (S_ISUID | S_ISGID)) != 0) fchmod(descriptor, mode);
}

// Creates a new hidden file beside `path` (".<file>.<random><suffix>"),
// marked for removal by an ending signal before it exists, with the owner
// and mode of `old` when `old` is given (the mode to end with in
// `final_mode`). Returns the descriptor (-1 with errno set on failure) and
// sets `name` and `slot`.
int create_beside(const std::string& path, std::string_view suffix, const struct stat* old,
                  std::string& name, int& slot, mode_t& final_mode) {
  for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
    name = hidden_name(path, suffix);
    slot = arm_cleanup(name, std::string(), slot_remove);
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      const int reason = errno;
      disarm_cleanup(slot);
      slot = -1;
      name.clear();
      if (reason == EEXIST) continue;
      errno = reason;
      return -1;
    }
    final_mode = old != nullptr ? keep_owner_and_mode(descriptor, *old) : 0;
    return descriptor;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of `content` to `descriptor`; false with errno set on failure.
bool write_all(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole content of `path`; false with errno set when it cannot be read.
bool read_all(const std::string& path, std::string& content) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int reason = errno;
      close(descriptor);
      errno = reason;
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return true;
}

}  // namespace

void install_signal_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = clean_up_and_end;
      // No other ending signal interrupts the cleanup.
      sigemptyset(&action.sa_mask);
      for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

ReplacementTarget open_replacement(const std::string& name) {
  ReplacementTarget target;
  if (!follow_links(name, target.path)) return target;
  struct stat status {};
  const bool exists = stat(target.path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return target;

  if ((exists && !S_ISREG(status.st_mode)) || base_name(target.path).empty()) {
    target.descriptor = open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return target;
  }
  // The user's own permission decides, as for a write in place: a read-only
  // file is refused, not replaced; so is one that the sticky bit of its
  // directory keeps from being replaced, before anything is written.
  if (exists && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return target;
  if (exists && barred_by_sticky_directory(target.path, status)) {
    errno = EPERM;
    return target;
  }
  mode_t final_mode = 0;
  target.descriptor = create_beside(target.path, ".tmp", exists ? &status : nullptr, target.temporary,
                                    target.cleanup_slot, final_mode);
  target.final_mode = final_mode;
  return target;
}

void seal_replacement(const ReplacementTarget& target) {
  if (!target.temporary.empty() && target.descriptor >= 0) seal_mode(target.descriptor, target.final_mode);
}

bool commit_replacement(ReplacementTarget& target) {
  if (target.temporary.empty()) return true;
  if (rename(target.temporary.c_str(), target.path.c_str()) == 0) {
    disarm_cleanup(target.cleanup_slot);
    target.cleanup_slot = -1;
    target.temporary.clear();
    return true;
  }
  const int reason = errno;
  discard_replacement(target);
  errno = reason;
  return false;
}

void discard_replacement(ReplacementTarget& target) {
  if (target.temporary.empty()) return;
  unlink(target.temporary.c_str());
  disarm_cleanup(target.cleanup_slot);
  target.cleanup_slot = -1;
  target.temporary.clear();
}

bool keep_original(const std::string& name, OriginalCopy& kept, KeepStep& failed_step) {
  kept = OriginalCopy{};
  failed_step = KeepStep::read_file;
  std::string content;
  struct stat status {};
  if (!follow_links(name, kept.path) || stat(kept.path.c_str(), &status) != 0 ||
      !read_all(kept.path, content)) {
    return false;
  }
  failed_step = KeepStep::create_copy;
  std::string copy;
  int slot = -1;
  mode_t final_mode = 0;
  const int descriptor = create_beside(kept.path, ".orig", &status, copy, slot, final_mode);
  if (descriptor < 0) return false;
  failed_step = KeepStep::write_copy;
  const bool written = write_all(descriptor, content);
  if (written) seal_mode(descriptor, final_mode);
  const int write_errno = errno;
  const bool closed = close(descriptor) == 0;
  const int close_errno = errno;
  if (!written || !closed) {
    unlink(copy.c_str());
    disarm_cleanup(slot);
    errno = written ? close_errno : write_errno;
    return false;
  }
  // Complete: from here on an ending signal puts it back instead of
  // removing it.
  kept.copy = copy;
  kept.cleanup_slot = slot;
  arm_restore(slot, kept.path);
  return true;
}

bool restore_original(OriginalCopy& kept) {
  if (kept.copy.empty()) return true;
  const bool restored = rename(kept.copy.c_str(), kept.path.c_str()) == 0;
  const int reason = errno;
  if (!restored) unlink(kept.copy.c_str());
  disarm_cleanup(kept.cleanup_slot);
  kept.cleanup_slot = -1;
  kept.copy.clear();
  errno = reason;
  return restored;
}

void drop_original(OriginalCopy& kept) {
  if (kept.copy.empty()) return;
  // No longer put back by a signal, but still removed by one, until it is
  // gone.
  rearm_cleanup(kept.cleanup_slot, slot_remove);
  unlink(kept.copy.c_str());
  disarm_cleanup(kept.cleanup_slot);
  kept.cleanup_slot = -1;
  kept.copy.clear();
}

}  // namespace dfb
