#pragma once
// Helpers for tests only: a scratch working directory, whole-file reads and
// writes, and running one of the suite's programs in a directory the way a
// user does (no arguments, files by fixed names), capturing what it prints.

#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

// Runs `program` (a full path) with no arguments in `dir`, standard input
// closed, and returns its exit status and both output streams.
inline ProgramRun run_program(const std::string& program, const std::filesystem::path& dir) {
  const std::filesystem::path out_file = dir / ".stdout.capture";
  const std::filesystem::path err_file = dir / ".stderr.capture";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) throw std::runtime_error("waitpid failed");
  ProgramRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_file);
  run.err = read_file(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return run;
}

// Counts how often files in a directory are closed after being opened for
// writing, from the moment the watch is made: how many times a program
// wrote a file. Opens are watched too, only so that the system does not merge
// two successive close events of one file into one.
class WriteWatch {
 public:
  explicit WriteWatch(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_WRITE) < 0) {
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
        if (event->len > 0 && (event->mask & IN_CLOSE_WRITE) != 0) counts_[std::string(event->name)] += 1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  std::map<std::string, int> counts_;
};

}  // namespace dfb::testing
