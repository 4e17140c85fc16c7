#include "textio/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace dfb {

namespace {

// Symbolic links followed before the name is given to the system as it
// stands (which then reports the loop).
constexpr int kMaxLinkHops = 40;
// Attempts at a temporary name that no other file has.
constexpr int kMaxTemporaryNames = 100;

// Temporary files that a terminating signal removes before the process
// ends. A signal handler can only see storage of the process itself, so the
// names live in fixed slots: a slot is claimed, its name copied in, and only
// then marked for the handler. More replacements at once than slots only
// lose the cleanup, not the replacement.
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathBytes = 4096;
enum SlotState : int { slot_free = 0, slot_filling = 1, slot_armed = 2 };

struct CleanupSlot {
  std::atomic<int> state{slot_free};
  char path[kCleanupPathBytes] = {};
};

std::array<CleanupSlot, kCleanupSlots> cleanup_slots;

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.state.load(std::memory_order_acquire) == slot_armed) unlink(slot.path);
  }
  // The handler was installed for one delivery: the default action (ending
  // the process) takes the signal again when the handler returns.
  raise(signal_number);
}

// Installs the handler for every ending signal whose action is still the
// default; a signal that the process was told to ignore (nohup) stays
// ignored, and a handler of the program's own is left alone.
void install_cleanup_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_end;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      sigaction(signal_number, &action, nullptr);
    }
  });
}

// Marks `path` for removal by a terminating signal; the slot, or -1.
int arm_cleanup(const std::string& path) {
  if (path.size() >= kCleanupPathBytes) return -1;
  install_cleanup_handlers();
  for (int i = 0; i < kCleanupSlots; ++i) {
    CleanupSlot& slot = cleanup_slots[static_cast<std::size_t>(i)];
    int expected = slot_free;
    if (!slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(slot_armed, std::memory_order_release);
    return i;
  }
  return -1;
}

void disarm_cleanup(int slot) {
  if (slot >= 0) cleanup_slots[static_cast<std::size_t>(slot)].state.store(slot_free, std::memory_order_release);
}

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
// exist: a link may point at a file still to be created).
std::string followed_links(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(kCleanupPathBytes, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : directory_prefix(path) + link;
  }
  return path;
}

// A name for the new content beside `path`, hidden from a plain listing and
// different for every process and attempt.
std::string temporary_name(const std::string& path, int attempt) {
  std::string name = directory_prefix(path);  // appended piece by piece: g++ 12 warns falsely on a chain of +
  name += '.';
  name += base_name(path);
  name += '.';
  name += std::to_string(getpid());
  if (attempt > 0) {
    name += '-';
    name += std::to_string(attempt);
  }
  name += ".tmp";
  return name;
}

}  // namespace

ReplacementTarget open_replacement(const std::string& name) {
  ReplacementTarget target;
  target.path = followed_links(name);
  struct stat status {};
  const bool exists = stat(target.path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return target;

  if ((exists && !S_ISREG(status.st_mode)) || base_name(target.path).empty()) {
    target.descriptor = open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return target;
  }
  // The user's own permission decides, as for a write in place: a read-only
  // file is refused, not replaced.
  if (exists && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return target;
  for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
    const std::string temporary = temporary_name(target.path, attempt);
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return target;
    }
    target.temporary = temporary;
    target.descriptor = descriptor;
    target.cleanup_slot = arm_cleanup(temporary);
    if (exists) fchmod(descriptor, status.st_mode & 07777);
    return target;
  }
  errno = EEXIST;
  return target;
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

}  // namespace dfb
