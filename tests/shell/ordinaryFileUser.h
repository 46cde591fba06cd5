// Files as an ordinary user meets them, also in a test run as root: root reads and writes any file
// whatever its mode, so a test of an unreadable file would pass its check for the wrong reason.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace shelltest {

// While it lives, the calling thread opens files as the user "nobody" when the process runs as
// root (the filesystem ids are the thread's own, and leaving 0 drops root's file permissions);
// otherwise nothing changes.
class ordinaryFileUser {
public:
  ordinaryFileUser() : changed_(::geteuid() == 0) {
    if (!changed_) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
  }
  ~ordinaryFileUser() {
    if (!changed_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  ordinaryFileUser(const ordinaryFileUser&) = delete;
  ordinaryFileUser& operator=(const ordinaryFileUser&) = delete;

private:
  static constexpr unsigned kNobody = 65534;
  bool changed_;
};

}  // namespace shelltest
