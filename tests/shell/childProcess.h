// A child process started without a shell, with its own additions to (and removals from) the
// environment; its output may go to files.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace shelltest {

// Owns one process from spawn to reaping. A child still running when the object goes away is
// killed and waited for, so a failed test leaves no process or zombie behind.
class Child {
public:
  struct Options {
    std::vector<std::string> env;    // "NAME=value" added or replaced
    std::vector<std::string> unset;  // names removed
    std::string stdoutFile, stderrFile, stdinFile;
  };

  Child(std::vector<std::string> argv, const Options& o) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env;
    // Matches the whole name up to the equals sign: "PATH" matches "PATH=/bin" but not
    // "PATHEXT=x". The size check comes first and keeps the index inside the entry.
    auto named = [](const std::string& entry, const std::string& name) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    };
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      bool drop = false;
      for (const auto& name : o.unset) drop = drop || named(entry, name);
      // An inherited entry is dropped when an addition has the same name, so the child never sees
      // two values for it.
      for (const auto& add : o.env) drop = drop || named(entry, add.substr(0, add.find('=')));
      if (!drop) env.push_back(entry);
    }
    for (const auto& e : o.env) env.push_back(e);
    // Pointers are taken only once the list is complete, because a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty file name adds no action, and the child then shares the parent's stream.
    if (!o.stdoutFile.empty())
      posix_spawn_file_actions_addopen(&actions, 1, o.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.stderrFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, o.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.stdinFile.empty()) posix_spawn_file_actions_addopen(&actions, 0, o.stdinFile.c_str(), O_RDONLY, 0);
    // The pid is unspecified after a failed spawn, so it is set back to -1, which started()
    // reports as false.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    // Once reaped, the pid may belong to another process, so it must not be signalled here.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  // Two copies would both kill and reap the same pid.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (exited_) return false;
    int status;
    // This call also reaps the child, which works only once per process; the status is therefore
    // kept for waitExit() and later calls answer from the flag.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // Waits up to `limit` for the exit; returns the wait status or -1.
  int waitExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: exit code 3 arrives
    // as 768 on Linux. After -1 the child is still running and can be waited for again.
    return exited_ ? status_ : -1;
  }

private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace shelltest
