/*
 * Raises SIGTERM and SIGINT in the test process itself and checks that the bridge runs its
 * callback once for each, from the Qt event loop and not during the raise.
 */
#include "signalExitBridge.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(SignalExitBridge, TermAndIntRunTheCallbackOnTheEventLoop) {
  for (int sig : {SIGTERM, SIGINT}) {
    int calls = 0;
    tonvell::SignalExitBridge bridge([&] { ++calls; });
    // Without a handler in place the raise below would end the whole test process.
    ASSERT_TRUE(bridge.installed());
    ::raise(sig);
    EXPECT_EQ(calls, 0);  // nothing runs inside the signal handler
    QElapsedTimer t;
    t.start();
    while (calls == 0 && t.elapsed() < 5000) QTest::qWait(10);
    EXPECT_EQ(calls, 1) << sig;
  }
}

}  // namespace
