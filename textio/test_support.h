#pragma once
// Helpers for tests only: a scratch working directory, whole-file reads and
// writes, and running one of the suite's programs in a directory the way a
// user does (no arguments, files by fixed names), capturing what it prints.

#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dfb::testing {

// A fresh directory under the system temporary directory, removed with its
// content when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dfb_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of `dir` (hidden ones included, no subdirectories) by name,
// with its content: two snapshots are equal when a run has written no file,
// changed none and left none behind.
inline std::map<std::string, std::string> directory_files(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// The console lines of a program's output, each without its CR LF. A last
// piece that is not ended by CR LF (a stop code, or a missing line end) is
// kept with the marker "<no line end>" behind it, so a test sees it.
inline std::vector<std::string> console_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct ProgramRun {
  int exit_status = -1;  // 0..255, or -1 when the program did not exit normally
  std::string out;       // standard output, byte for byte
  std::string err;       // standard error, byte for byte
};

// Path of a program built by this project (the build puts all of them in
// one directory, handed to the tests as DFB_BIN_DIR).
inline std::string program_path(const std::string& name) {
#ifdef DFB_BIN_DIR
  return std::string(DFB_BIN_DIR) + "/" + name;
#else
  return name;
#endif
}

// What a program run may have besides its directory: a limit on the size of
// every file it writes (as `ulimit -f` sets, in bytes), and, when the tests
// run as root, an ordinary user's identity (nobody), so that the permission
// bits of its files apply to it as they do to a user.
struct RunSetup {
  long long file_size_limit = -1;  // -1: no limit
  bool as_ordinary_user = false;
};

namespace detail {

// Reads both pipes to their end, whatever order the program fills them in.
inline void drain_pipes(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_pipes = 2;
  char buffer[65536];
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

}  // namespace detail

// A program started and not yet waited for.
struct StartedProgram {
  pid_t pid = -1;
  int out_fd = -1;  // read ends of its standard output and standard error
  int err_fd = -1;
};

// Starts `program` (a full path) with no arguments in `dir`, standard input
// closed, its output streams into pipes (so that no file of the directory
// and no file-size limit is involved).
inline StartedProgram start_program(const std::string& program, const std::filesystem::path& dir,
                                    const RunSetup& setup = {}) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    if (in < 0) _exit(127);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (setup.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (setup.as_ordinary_user && geteuid() == 0) {
      // The program is opened and the directory entered while still root,
      // so the ordinary user needs no access to the folders above either
      // (a build in a private temporary folder, say): only the directory
      // itself and the program's own mode count.
      const int program_fd = open(program.c_str(), O_RDONLY);
      constexpr uid_t kNobody = 65534;
      if (program_fd < 0 || setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(127);
      }
      char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
      fexecve(program_fd, argv, environ);
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0]};
}

// Reads what a started program prints until it ends, and waits for it.
// `signal_number`, when given, is set to the signal that ended it (0 when
// it exited).
inline ProgramRun finish_program(const StartedProgram& started, int* signal_number = nullptr) {
  ProgramRun run;
  detail::drain_pipes(started.out_fd, started.err_fd, run.out, run.err);
  int status = 0;
  if (waitpid(started.pid, &status, 0) < 0) throw std::runtime_error("waitpid failed");
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (signal_number != nullptr) *signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// Runs `program` (a full path) with no arguments in `dir` (see
// start_program) and returns its exit status and both output streams.
inline ProgramRun run_program(const std::string& program, const std::filesystem::path& dir,
                              const RunSetup& setup = {}) {
  return finish_program(start_program(program, dir, setup));
}

// The names in `dir` that begin with a dot: where a temporary file of a
// replacement would show.
inline std::vector<std::string> hidden_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.front() == '.') names.push_back(name);
  }
  return names;
}

// Whether `name` is a hidden name that a replacement or a kept original
// makes beside `file`: "." file "." twelve letters or digits, then `suffix`
// (".tmp", ".orig").
inline bool is_hidden_beside(const std::string& name, const std::string& file, const std::string& suffix) {
  const std::string head = "." + file + ".";
  constexpr std::size_t kRandom = 12;
  if (name.size() != head.size() + kRandom + suffix.size()) return false;
  if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (std::size_t i = head.size(); i < head.size() + kRandom; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Counts how often files in a directory are written, from the moment the
// watch is made: a file closed after being opened for writing under its own
// name, or a complete new file renamed onto the name. Opens are watched too,
// only so that the system does not merge two successive close events of one
// file into one.
class WriteWatch {
 public:
  explicit WriteWatch(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      throw std::runtime_error("inotify watch failed");
    }
  }
  ~WriteWatch() { close(fd_); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  // Writes of `name` since the last call (or since the watch was made).
  int writes(const std::string& name) {
    drain();
    const int n = counts_[name];
    counts_[name] = 0;
    return n;
  }

 private:
  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) counts_[std::string(event->name)] += 1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  std::map<std::string, int> counts_;
};

}  // namespace dfb::testing
