// Polling for a condition in a test of Qt objects: eventually (testTiming.h) with the event loop
// running between two looks, so that timers and queued signals get their turn.
#pragma once

#include <QTest>

#include <chrono>

#include "testTiming.h"

namespace shelltest {

struct runEventsBetweenLooks {
  void operator()(std::chrono::milliseconds ms) const { QTest::qWait(int(ms.count())); }
};

}  // namespace shelltest
