/*
 * Raises SIGTERM and SIGINT in the test's own process, with a new bridge for each, and checks that
 * the callback waits for the event loop and then runs exactly once.
 */
#include "signalExitBridge.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "qtPolling.h"

namespace {

TEST(SignalExitBridge, TermAndIntRunTheCallbackOnTheEventLoop) {
  for (int sig : {SIGTERM, SIGINT}) {
    int calls = 0;
    tonvell::SignalExitBridge bridge([&] { ++calls; });
    ASSERT_TRUE(bridge.installed());
    ::raise(sig);
    EXPECT_EQ(calls, 0);  // nothing runs inside the signal handler
    eventually([&] { return calls > 0; }, std::chrono::seconds(5), std::chrono::milliseconds(10),
               shelltest::runEventsBetweenLooks{});
    EXPECT_EQ(calls, 1) << sig;
  }
}

}  // namespace
