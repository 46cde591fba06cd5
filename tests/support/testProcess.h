// A child process for tests and benchmarks (pacat, parec, the program itself, ...): started without
// a shell, optionally with pipes to its stdin and from its stdout, with files or given descriptors as
// its stdin, stdout and stderr and with variables added to or removed from its environment; ended (SIGTERM, then SIGKILL)
// and reaped by the destructor, so that no test leaves one running.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class testProcess {
public:
  enum pipes { none = 0, toStdin = 1, fromStdout = 2 };

  struct options {
    int pipes = none;                   // pipes to create (toStdin | fromStdout)
    std::string stdinFile;              // the child reads its stdin from this file
    std::string stdoutFile;             // the child writes its stdout into this file (created or emptied)
    int stdinFd = -1;                   // or: this descriptor becomes the child's stdin
    int stdoutFd = -1;                  // or: this descriptor becomes the child's stdout
    std::string stderrFile;             // the child writes its stderr into this file (created or emptied)
    bool stderrToStdout = false;        // or: the child's stderr goes where its stdout goes (one log)
    std::vector<std::string> extraEnv;  // NAME=value added to this process's environment (replacing NAME)
    std::vector<std::string> unsetEnv;  // NAMEs removed from it
  };

  testProcess(const std::vector<std::string>& argv, int which);
  testProcess(const std::vector<std::string>& argv, const options& how);
  ~testProcess();
  testProcess(const testProcess&) = delete;
  testProcess& operator=(const testProcess&) = delete;

  // The process was started.
  bool started() const { return started_; }
  // Started and not yet ended (reaps it when it has ended).
  bool running();
  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }
  void closeStdin();
  bool writeAll(const void* data, size_t len);

  void signal(int sig);
  // Waits up to timeoutMs for the process to end by itself; its exit code, or -1 (still running,
  // ended by a signal, or never started).
  int wait(int timeoutMs);
  // The same, but the raw status of waitpid; -1 while it still runs.
  int waitStatus(int timeoutMs);
  // Ends the process: SIGTERM, then SIGKILL after graceMs.
  void stop(int graceMs = 1000);

private:
  pid_t pid_ = -1;
  bool started_ = false;
  bool exited_ = false;
  int status_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::chrono::steady_clock::time_point startedAt_;
};

// A temporary file, removed by the destructor.
class testFile {
public:
  testFile();
  ~testFile();
  testFile(const testFile&) = delete;
  testFile& operator=(const testFile&) = delete;
  bool write(const std::vector<char>& data);
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

// Runs a program (no shell) to its end, for at most timeoutMs, and returns what it wrote to its stdout
// ("" when it could not start).
std::string processOutput(const std::vector<std::string>& argv, int timeoutMs = 10000);

// Reads everything a child writes to its stdout, on a thread of its own.
class testPipeReader {
public:
  explicit testPipeReader(int fd);
  // Stops reading without waiting for the child (a test that failed half way still has it running).
  ~testPipeReader();
  // Joins the reader (the child must have closed its stdout) and returns what it read.
  std::vector<char> finish();

private:
  std::vector<char> data_;
  std::atomic<bool> abandoned_{false};
  std::thread thread_;
};
