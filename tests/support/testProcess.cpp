/*
 * Starts a child program with its standard streams on pipes, files or descriptors, collects its
 * exit status and gathers its output on a second thread. The constructor does the whole start and
 * keeps the parent's pipe ends; after that, running() is the one place that reaps the child, and
 * signal(), the waits and stop() go through it. processOutput() shows the usual order: spawn,
 * start the reader, wait, then take the bytes.
 */
#include "testProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {
testProcess::options withPipes(int which) {
  testProcess::options how;
  how.pipes = which;
  return how;
}
}  // namespace

testProcess::testProcess(const std::vector<std::string>& argv, int which) : testProcess(argv, withPipes(which)) {}

testProcess::testProcess(const std::vector<std::string>& argv, const options& how) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec: a child that another thread starts meanwhile must not hold these pipes open (a
  // reader would never see the end of the stream). The dup2 into 0 and 1 clears the flag there.
  if ((how.pipes & toStdin) && pipe2(in, O_CLOEXEC) != 0) return;
  if ((how.pipes & fromStdout) && pipe2(out, O_CLOEXEC) != 0) {
    // No member holds the first pipe yet, so the destructor would not close it.
    if (in[0] >= 0) {
      close(in[0]);
      close(in[1]);
    }
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A pipe wins over a file, a file over a descriptor; with none of them the child inherits the
  // parent's stream.
  if (how.pipes & toStdin) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
  } else if (!how.stdinFile.empty()) {
    posix_spawn_file_actions_addopen(&fa, 0, how.stdinFile.c_str(), O_RDONLY, 0);
  } else if (how.stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, how.stdinFd, 0);
  }
  if (how.pipes & fromStdout) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
  } else if (!how.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, how.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (how.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, how.stdoutFd, 1);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Actions run in the order they were added, so copying 1 to 2 must come after stdout has been
  // redirected.
  if (!how.stderrFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, how.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (how.stderrToStdout)
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // An added variable replaces one of the same name (getenv() would find the first of two).
  auto named = [](const std::string& entry, const std::string& name) {
    // The '=' check keeps "PULSE" from matching "PULSE_SERVER=x", where the character at index 5
    // is '_'.
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  auto dropped = [&](const std::string& entry) {
    for (const auto& name : how.unsetEnv)
      if (named(entry, name)) return true;
    for (const auto& added : how.extraEnv)
      if (named(entry, added.substr(0, added.find('=')))) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  for (const auto& e : how.extraEnv) env.push_back(e);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since growing it could move the strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  startedAt_ = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  started_ = pid_ > 0;
  posix_spawn_file_actions_destroy(&fa);
  if (how.pipes & toStdin) {
    close(in[0]);
    stdin_ = in[1];
  }
  // The parent's copy of the write end must go, or the reader would never see the end of the
  // stream.
  if (how.pipes & fromStdout) {
    close(out[1]);
    stdout_ = out[0];
  }
}

testProcess::~testProcess() {
  closeStdin();
  stop();
  if (stdout_ >= 0) close(stdout_);
}

bool testProcess::running() {
  if (!started_ || exited_) return false;
  int st = 0;
  // A child can be reaped only once, so its status is kept and later calls return before waitpid.
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    exited_ = true;
    status_ = st;
  }
  return !exited_;
}

void testProcess::closeStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

bool testProcess::writeAll(const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  // A pipe may take only part: if 65536 of 100000 bytes go, the next pass writes the other 34464.
  while (len > 0) {
    const ssize_t n = write(stdin_, p, len);
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

void testProcess::signal(int sig) {
  if (running()) kill(pid_, sig);
}

int testProcess::waitStatus(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exited_ ? status_ : -1;
}

int testProcess::wait(int timeoutMs) {
  const int st = waitStatus(timeoutMs);
  // Death by a signal gives -1, as a time-out does; only a normal exit gives its code.
  return exited_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void testProcess::stop(int graceMs) {
  if (!running()) return;
  kill(pid_, SIGTERM);
  // running() is asked again because the child may have ended just after the last poll.
  if (waitStatus(graceMs) == -1 && running()) {
    kill(pid_, SIGKILL);
    waitStatus(5000);
  }
}

testFile::testFile() {
  const char* dir = std::getenv("TMPDIR");
  path_ = std::string(dir && *dir ? dir : "/tmp") + "/tonvell-test.XXXXXX";
  // mkstemp replaces the X's inside path_, which then names the real file.
  fd_ = mkstemp(path_.data());
}

testFile::~testFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

bool testFile::write(const std::vector<char>& data) {
  return fd_ >= 0 && ::write(fd_, data.data(), data.size()) == ssize_t(data.size());
}

testPipeReader::testPipeReader(int fd)
    : thread_([this, fd] {
        char buf[8192];
        while (!abandoned_.load()) {
          // A bounded wait, so that the destructor can stop the reader while the child still runs.
          pollfd p{fd, POLLIN, 0};
          const int ready = poll(&p, 1, 100);
          if (ready < 0 && errno != EINTR) break;
          if (ready <= 0) continue;
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          data_.insert(data_.end(), buf, buf + n);
        }
      }) {}

std::vector<char> testPipeReader::finish() {
  // The thread fills data_ without a lock, so it must have ended before the bytes are moved out.
  if (thread_.joinable()) thread_.join();
  return std::move(data_);
}

testPipeReader::~testPipeReader() {
  abandoned_.store(true);
  if (thread_.joinable()) thread_.join();
}

std::string processOutput(const std::vector<std::string>& argv, int timeoutMs) {
  testProcess p(argv, testProcess::fromStdout);
  if (!p.started()) return {};
  // Reading goes on during the wait: a child whose output fills the pipe would block and never
  // exit. After a time-out, what was read so far is still returned.
  testPipeReader reader(p.stdoutFd());
  if (p.wait(timeoutMs) == -1) p.stop();
  const auto bytes = reader.finish();
  return std::string(bytes.begin(), bytes.end());
}
