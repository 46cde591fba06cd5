// Reopening a failed device: the waits between attempts, the backend's "it is back", and the user's
// close and open in the middle of it, on a simulated component and a simulated timer.
#include "deviceRecovery.h"
#include "rowName.h"
#include "shellFakes.h"

#include <gtest/gtest.h>

using namespace shelltest;
using tonvell::DeviceRecovery;
using State = DeviceRecovery::State;
using Event = DeviceRecovery::Event;

namespace {

// Runs the recovery logic with no real device or waiting: a test fires the timer by hand and moves
// the clock itself. The two are independent, so firing a wait does not advance nowMs_; tests that
// depend on how long a device worked must add the time.
class DeviceRecoveryTest : public ::testing::Test {
protected:
  DeviceRecoveryTest() : pipe_("waveIn0", log_), recovery_("capture", pipe_, timer_, [this] { return nowMs_; }) {
    recovery_.setListener([this](Event e) { events_.push_back(e); });
  }
  // Open-attempts made so far.
  size_t openCalls() const {
    // Counts attempts from the shared log, refused ones included.
    size_t n = 0;
    for (const auto& e : log_.events()) n += e == "waveIn0.active=1";
    return n;
  }

  // Members are built in this order. The pipe needs the log, and recovery_ takes the pipe, the
  // timer and a reader of nowMs_, so it has to come after them.
  EventLog log_;
  FakePipe pipe_;
  FakeRecoveryTimer timer_;
  int64_t nowMs_ = 1000;
  DeviceRecovery recovery_;
  std::vector<Event> events_;
};

TEST_F(DeviceRecoveryTest, AFailedOpenRetriesWithWaitsDoublingFromHalfASecondToTenSeconds) {
  // Opens are refused with error code 2, which lastError() must pass on unchanged.
  pipe_.setOpens(false, 2);
  recovery_.open();
  EXPECT_EQ(recovery_.state(), State::failing);
  EXPECT_EQ(events_, std::vector<Event>{Event::openFailed});
  EXPECT_EQ(recovery_.lastError(), 2u);
  EXPECT_EQ(recovery_.lastErrorText(), "error 2");
  // The open itself sets the 500 ms wait. Each of the seven firings fails and sets the next one:
  // 1000, 2000, 4000, 8000, then 10000 three times, as 16000 is above the limit. That makes eight
  // waits and, with the first open, eight attempts.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(timer_.waiting());
    timer_.fire();
  }
  EXPECT_EQ(timer_.waits, (std::vector<uint32_t>{500, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
  EXPECT_EQ(openCalls(), 8u);
  EXPECT_EQ(recovery_.attempts(), 8u);
  EXPECT_EQ(events_.size(), 1u) << "retries must not notify again";
  EXPECT_FALSE(pipe_.active());

  // The eighth wait is still pending; its firing succeeds, reports "back" once and sets no further
  // wait.
  pipe_.setOpens(true);
  timer_.fire();
  EXPECT_EQ(recovery_.state(), State::working);
  EXPECT_TRUE(pipe_.active());
  EXPECT_FALSE(timer_.waiting());
  EXPECT_EQ(events_, (std::vector<Event>{Event::openFailed, Event::back}));
  EXPECT_EQ(recovery_.lastError(), 0u);
  EXPECT_TRUE(recovery_.lastErrorText().empty());
}

TEST_F(DeviceRecoveryTest, ALostDeviceIsClosedAtOnceAndReopenedAfterTheFirstWait) {
  recovery_.open();
  ASSERT_EQ(recovery_.state(), State::working);
  EXPECT_EQ(events_, std::vector<Event>{Event::opened});
  EXPECT_FALSE(timer_.waiting());

  // The failure must be in the pipe before deviceFailed() is called, since that call carries no
  // code or text of its own.
  pipe_.fail(7, "Connection to the sound server lost");
  recovery_.deviceFailed();
  EXPECT_EQ(recovery_.state(), State::failing);
  EXPECT_FALSE(pipe_.active()) << "what is left of the stream is released while waiting";
  EXPECT_EQ(recovery_.lastError(), 7u);
  EXPECT_EQ(recovery_.lastErrorText(), "Connection to the sound server lost");
  EXPECT_EQ(timer_.waits, std::vector<uint32_t>{500});

  recovery_.deviceFailed();  // a second report of the same loss changes nothing
  EXPECT_EQ(timer_.waits.size(), 1u);

  // The reopen must also clear the pipe's own failure, or the device would look broken while it
  // works.
  timer_.fire();
  EXPECT_EQ(recovery_.state(), State::working);
  EXPECT_TRUE(pipe_.active());
  EXPECT_EQ(pipe_.failure(), 0u);
  EXPECT_EQ(pipe_.opens, 2);
  EXPECT_EQ(events_, (std::vector<Event>{Event::opened, Event::lost, Event::back}));
}

TEST_F(DeviceRecoveryTest, ALossAfterARecoveryStartsAgainFromTheFirstWait) {
  recovery_.open();
  pipe_.fail(7, "gone");
  recovery_.deviceFailed();
  pipe_.setOpens(false);
  timer_.fire();
  timer_.fire();
  pipe_.setOpens(true);
  timer_.fire();
  ASSERT_EQ(recovery_.state(), State::working);
  nowMs_ += DeviceRecovery::Backoff{}.settleMs;  // it worked for a good while
  pipe_.fail(7, "gone again");
  recovery_.deviceFailed();
  EXPECT_EQ(timer_.waits, (std::vector<uint32_t>{500, 1000, 2000, 500}));
}

TEST_F(DeviceRecoveryTest, ADeviceThatFailsAgainRightAfterComingBackIsTriedLessAndLessOften) {
  recovery_.open();
  for (int i = 0; i < 6; ++i) {
    pipe_.fail(7, "dropped");
    recovery_.deviceFailed();
    // The clock moves by the whole wait before the reopen, then by 100 ms of work. Only the
    // working time may count as settling: if the waiting counted too, a long wait could wrongly
    // bring the next one back to 500.
    nowMs_ += timer_.waits.back();
    timer_.fire();  // opens, and the stream is dropped again soon after
    ASSERT_EQ(recovery_.state(), State::working);
    nowMs_ += 100;
  }
  // Six losses give six waits. Each successful open in between leaves the doubling in place,
  // because 100 ms of work is too short to reset it.
  EXPECT_EQ(timer_.waits, (std::vector<uint32_t>{500, 1000, 2000, 4000, 8000, 10000}));
}

TEST_F(DeviceRecoveryTest, TheServiceSayingItIsBackRetriesAtOnce) {
  pipe_.setOpens(false);
  recovery_.open();
  // The open sets 500 and the four firings set 1000, 2000, 4000 and 8000, so a long wait is
  // pending when the service returns.
  for (int i = 0; i < 4; ++i) timer_.fire();
  ASSERT_EQ(timer_.waits.back(), 8000u);
  const size_t before = openCalls();

  recovery_.serviceChanged();  // back, but the device still refuses: wait from the start again
  EXPECT_EQ(openCalls(), before + 1);
  EXPECT_EQ(timer_.waits.back(), 500u);
  EXPECT_TRUE(timer_.waiting());

  pipe_.setOpens(true);
  recovery_.serviceChanged();
  EXPECT_EQ(recovery_.state(), State::working);
  EXPECT_FALSE(timer_.waiting());
  EXPECT_EQ(events_.back(), Event::back);

  recovery_.serviceChanged();  // while it works there is nothing to do
  // Two more attempts than before: the refused one and the successful one. The third call made
  // none.
  EXPECT_EQ(openCalls(), before + 2);
}

// The waits are the caller's: a short back-off keeps its shape (doubling up to the longest, a
// relapse inside the settling time going on from where it was), scaled down.
TEST(DeviceRecoveryBackoff, TheWaitsFollowTheBackoffItIsGiven) {
  EventLog log;
  FakePipe pipe("waveOut0", log);
  FakeRecoveryTimer timer;
  int64_t now = 0;
  DeviceRecovery recovery(
      "playback", pipe, timer, [&] { return now; }, DeviceRecovery::Backoff{5, 30, 100});
  pipe.setOpens(false);
  recovery.open();
  for (int i = 0; i < 4; ++i) timer.fire();
  EXPECT_EQ(timer.waits, (std::vector<uint32_t>{5, 10, 20, 30, 30}));
  pipe.setOpens(true);
  timer.fire();
  ASSERT_EQ(recovery.state(), State::working);
  now += 50;  // within the settling time: the same failure
  pipe.fail(7, "dropped");
  recovery.deviceFailed();
  EXPECT_EQ(timer.waits.back(), 30u);
  timer.fire();
  now += 200;  // long after: a new failure
  pipe.fail(7, "dropped");
  recovery.deviceFailed();
  EXPECT_EQ(timer.waits.back(), 5u);
}

TEST_F(DeviceRecoveryTest, ClosingDuringTheRetriesStopsThemAndOpeningStartsThemAgain) {
  pipe_.setOpens(false);
  recovery_.open();
  timer_.fire();
  timer_.fire();
  const size_t before = openCalls();

  // Closing cancels the pending wait and forgets the error text, and wanted() turns false, so
  // nothing reopens the device until the user asks.
  recovery_.close();
  EXPECT_EQ(recovery_.state(), State::closed);
  EXPECT_FALSE(recovery_.wanted());
  EXPECT_FALSE(timer_.waiting());
  EXPECT_TRUE(recovery_.lastErrorText().empty());
  timer_.fire();  // a wait that ended anyway
  recovery_.serviceChanged();
  recovery_.deviceFailed();  // a report that was on its way
  EXPECT_EQ(openCalls(), before);
  // The late failure report must not add an event after "closed", or the user would be told of
  // losing a device they had closed.
  EXPECT_EQ(events_.back(), Event::closed);

  recovery_.open();  // the user opens again: one attempt now, then the first wait
  // The two waits from before the close are forgotten: this attempt is followed by 500, not by
  // 4000.
  EXPECT_EQ(openCalls(), before + 1);
  EXPECT_EQ(timer_.waits.back(), 500u);
  EXPECT_EQ(events_.back(), Event::openFailed);
}

TEST_F(DeviceRecoveryTest, OpeningAWorkingDeviceAgainLeavesItAlone) {
  recovery_.open();
  recovery_.open();
  EXPECT_EQ(openCalls(), 1u);
  EXPECT_EQ(pipe_.opens, 1);
  EXPECT_EQ(events_, std::vector<Event>{Event::opened});
}

TEST_F(DeviceRecoveryTest, WithoutTextFromTheDeviceTheCodeIsPutIntoWords) {
  recovery_.open();
  // A code with empty text; the message then falls back to the number, as it does for a refused
  // open.
  pipe_.fail(5, "");
  recovery_.deviceFailed();
  EXPECT_EQ(recovery_.lastErrorText(), "error 5");
}

struct PlainErrorCase {
  const char* name;
  const char* text;
  const char* plain;
};

class PlainDeviceError : public ::testing::TestWithParam<PlainErrorCase> {};

// The reason is what stands in the innermost parentheses, after the call's name and colon. "6 (no
// device driver present (default capture: Input/output error))" gives "Input/output error". A
// final dot is dropped, while text with empty or unbalanced parentheses comes back whole, so a
// message is never cut down to nothing.
TEST_P(PlainDeviceError, KeepsTheReasonAndDropsTheCallThatFailed) {
  EXPECT_EQ(tonvell::plainDeviceError(GetParam().text), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlainDeviceError,
    ::testing::Values(
        PlainErrorCase{"callInParentheses", "no device driver present (default snd_pcm_open: Connection refused)",
                       "Connection refused"},
        PlainErrorCase{"nestedWithCode", "6 (no device driver present (default capture: Input/output error))",
                       "Input/output error"},
        PlainErrorCase{"whereAndWhy", "default snd_pcm_open: No such file or directory", "No such file or directory"},
        PlainErrorCase{"plainAlready", "Connection terminated", "Connection terminated"},
        PlainErrorCase{"trailingDot", "device not ready.", "device not ready"},
        PlainErrorCase{"emptyParentheses", "device busy ()", "device busy ()"},
        PlainErrorCase{"unbalanced", "odd text)", "odd text)"}, PlainErrorCase{"empty", "", ""}),
    rowName);

}  // namespace
