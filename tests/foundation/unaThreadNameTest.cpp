// Thread names as ps -L shows them, and the one priority routine.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

#include "rowName.h"
#include "unaThread.h"

namespace {

std::string currentName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct nameCase {
  const char* name;
  const char* given;
  const char* seen;
};

class ThreadName : public ::testing::TestWithParam<nameCase> {};

}  // namespace

TEST_P(ThreadName, WorkerCarriesItsName) {
  unaThread t;
  t.setThreadName(GetParam().given);
  EXPECT_EQ(t.threadName(), GetParam().seen);
  std::atomic<bool> done{false};
  std::string seen;
  t.onExecute = [&](unaThread*) {
    seen = currentName();
    done.store(true);
    return 0;
  };
  t.start();  // a body this short may have ended before start looks: judge by what it saw
  for (int i = 0; i < 500 && !done.load(); ++i) t.sleepThread(10);
  t.stop(3000);
  ASSERT_TRUE(done.load());
  EXPECT_EQ(seen, GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Names, ThreadName,
                         ::testing::Values(nameCase{"short", "tonvell-capture", "tonvell-capture"},
                                           nameCase{"cutToFifteen", "tonvell-playback-worker", "tonvell-playbac"}),
                         rowName);

TEST(ThreadPriority, TimeCriticalAndBackNeverFailForALiveThread) {
  // Whether real time is granted depends on the machine; the routine must work either way.
  EXPECT_TRUE(unaSetThreadPriority(0, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_TRUE(unaSetThreadPriority(0, THREAD_PRIORITY_NORMAL));
}
