// The child-process helpers that tests lean on: a reader of a child's output must never hang the
// test that owns it.
#include <gtest/gtest.h>

#include <chrono>

#include "testProcess.h"

namespace {

TEST(testPipeReader, FinishReadsEverythingTheChildWrote) {
  testProcess child({"printf", "abc"}, testProcess::fromStdout);
  ASSERT_TRUE(child.started());
  testPipeReader reader(child.stdoutFd());
  const auto data = reader.finish();
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
}

TEST(testPipeReader, DestroyedWhileTheChildStillRunsItReturnsInBoundedTime) {
  // A test that fails half way destroys its reader while the recorder still runs.
  testProcess child({"sleep", "30"}, testProcess::fromStdout);
  ASSERT_TRUE(child.started());
  const auto t0 = std::chrono::steady_clock::now();
  { testPipeReader reader(child.stdoutFd()); }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

}  // namespace
