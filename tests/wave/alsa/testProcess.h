// A child process for the sound tests (pacat, parec, ...): optional pipes to its stdin and from its
// stdout, killed and reaped by the destructor so that no test leaves one running.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class testProcess {
public:
  enum pipes { none = 0, toStdin = 1, fromStdout = 2 };

  testProcess(const std::vector<std::string>& argv, int which) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((which & toStdin) && pipe(in) != 0) return;
    if ((which & fromStdout) && pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (which & toStdin) {
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      posix_spawn_file_actions_addclose(&fa, in[1]);
    }
    if (which & fromStdout) {
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
      posix_spawn_file_actions_addclose(&fa, out[0]);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (which & toStdin) {
      close(in[0]);
      stdin_ = in[1];
    }
    if (which & fromStdout) {
      close(out[1]);
      stdout_ = out[0];
    }
  }

  ~testProcess() {
    closeStdin();
    stop();
    if (stdout_ >= 0) close(stdout_);
  }

  bool running() const { return pid_ > 0; }
  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }

  void closeStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  bool writeAll(const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
      const ssize_t n = write(stdin_, p, len);
      if (n <= 0) return false;
      p += n;
      len -= size_t(n);
    }
    return true;
  }

  // Waits up to timeoutMs for the process to end by itself; its exit status, or -1.
  int wait(int timeoutMs) {
    if (pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Ends the process: SIGTERM, then SIGKILL after a second.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait(1000) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      wait(5000);
    }
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int status_ = -1;
};

// A temporary file, removed by the destructor.
class testFile {
public:
  testFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/tonvell-test.XXXXXX";
    fd_ = mkstemp(path_.data());
  }
  ~testFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  bool write(const std::vector<char>& data) {
    return fd_ >= 0 && ::write(fd_, data.data(), data.size()) == ssize_t(data.size());
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

// Reads everything a child writes to its stdout, on a thread of its own.
class testPipeReader {
public:
  explicit testPipeReader(int fd)
      : thread_([this, fd] {
          char buf[8192];
          for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            data_.insert(data_.end(), buf, buf + n);
          }
        }) {}
  // Joins the reader (the child must have closed its stdout) and returns what it read.
  std::vector<char> finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(data_);
  }
  ~testPipeReader() {
    if (thread_.joinable()) thread_.join();
  }

private:
  std::vector<char> data_;
  std::thread thread_;
};
