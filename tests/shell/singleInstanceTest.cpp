// One instance per display session: the lock, the socket, and the message a second start sends.
#include "displayCheck.h"
#include "rowName.h"
#include "singleInstance.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace {

// The first two instances share a folder and a name, so the second claim collides; the third
// differs by name alone and gets its own.
TEST(SingleInstance, TheFirstClaimsLaterOnesAreRefusedAndTheirMessageArrives) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  tonvell::SingleInstance first(dir.path(), QStringLiteral("wayland-0"));
  ASSERT_TRUE(first.claim());
  // Connected before the second start speaks, so the count at the end covers its whole message.
  QSignalSpy shown(&first, &tonvell::SingleInstance::startedAgain);

  tonvell::SingleInstance second(dir.path(), QStringLiteral("wayland-0"));
  EXPECT_FALSE(second.claim());
  // The second start waits for the answer on a thread of its own; the first answers from its loop.
  auto told = std::async(std::launch::async, [&second] { return second.tellFirst(10000); });
  QElapsedTimer t;
  t.start();
  // Each qWait turns the loop `first` lives in; a plain get() here would block that loop and the
  // answer with it. The 15 s limit outlasts tellFirst's 10 s, so a missing answer shows as a false
  // result below.
  while (told.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < 15000)
    QTest::qWait(10);
  ASSERT_EQ(told.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(told.get());
  EXPECT_EQ(shown.count(), 1);

  tonvell::SingleInstance elsewhere(dir.path(), QStringLiteral("wayland-1"));
  EXPECT_TRUE(elsewhere.claim()) << "another display session has its own";
}

// The first process carries a command out before it answers: a later start that gets its answer may
// rely on it being done.
TEST(SingleInstance, ACommandIsCarriedOutBeforeTheAnswer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  tonvell::SingleInstance first(dir.path(), QStringLiteral("s"));
  ASSERT_TRUE(first.claim());
  QSignalSpy shown(&first, &tonvell::SingleInstance::startedAgain);
  // Atomic because the slot adds on the test's thread while the other thread reads.
  std::atomic<int> carriedOut{0};
  std::atomic<bool> doneBeforeAnswer{false};
  // With `first` as the context object the slot runs in the thread `first` lives in, inside the
  // qWait loop below.
  QObject::connect(&first, &tonvell::SingleInstance::commandReceived, &first, [&](tonvell::InstanceCommand c) {
    EXPECT_EQ(c, tonvell::InstanceCommand::mute);
    ++carriedOut;
  });

  tonvell::SingleInstance later(dir.path(), QStringLiteral("s"));
  auto told = std::async(std::launch::async, [&] {
    const bool answered = later.tellFirst(tonvell::InstanceCommand::mute, 10000);
    // Read as soon as tellFirst returns: an answer sent ahead of the command could find carriedOut
    // still at 0 and leave this false.
    doneBeforeAnswer = carriedOut == 1;
    return answered;
  });
  QElapsedTimer t;
  t.start();
  while (told.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < 15000)
    QTest::qWait(10);
  ASSERT_EQ(told.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(told.get());
  EXPECT_TRUE(doneBeforeAnswer);
  EXPECT_EQ(carriedOut, 1);
  EXPECT_EQ(shown.count(), 0) << "a command is not a plain second start";
}

// No instance claims the name in this new folder, so tellFirst has to come back with false.
TEST(SingleInstance, NobodyListeningIsNoAnswer) {
  QTemporaryDir dir;
  tonvell::SingleInstance lonely(dir.path(), QStringLiteral("x"));
  EXPECT_FALSE(lonely.tellFirst(500));
}

// The inner scope destroys the first instance before the next is built; no release is called, so
// its destructor must free the lock.
TEST(SingleInstance, ReleasingTheLockLetsTheNextStartClaimIt) {
  QTemporaryDir dir;
  {
    tonvell::SingleInstance first(dir.path(), QStringLiteral("s"));
    ASSERT_TRUE(first.claim());
  }
  tonvell::SingleInstance next(dir.path(), QStringLiteral("s"));
  EXPECT_TRUE(next.claim());
}

// The variables that are set and the session name they must give. A variable missing from env is
// unset, which is not the same as set but empty.
struct SessionCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* session;
};

class DisplaySession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DisplaySession, IsNamedFromTheEnvironment) {
  const auto& env = GetParam().env;
  auto get = [&env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? QString() : QString::fromStdString(it->second);
  };
  EXPECT_EQ(tonvell::displaySessionName(get).toStdString(), GetParam().session);
  // A lookup in the manner of getenv, nullptr for a missing name. The expected answer comes from
  // the session column: the platformOnly row expects true, allEmpty false.
  EXPECT_EQ(tonvell::displayNamed([&env](const char* name) {
              auto it = env.find(name);
              return it == env.end() ? nullptr : it->second.c_str();
            }),
            std::string(GetParam().session) != "default");
}

// WAYLAND_DISPLAY wins over DISPLAY, and an empty value counts as unset. Colons, slashes and
// spaces turn into underscores while dots and hyphens stay: ":1.0" gives "_1.0".
INSTANTIATE_TEST_SUITE_P(
    Table, DisplaySession,
    ::testing::Values(
        SessionCase{"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "wayland-0"},
        SessionCase{"x11", {{"DISPLAY", ":1.0"}}, "_1.0"},
        SessionCase{"emptyWaylandFallsToX", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, "_0"},
        SessionCase{"platformOnly", {{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen"},
        SessionCase{"pathIsMadeSafe", {{"WAYLAND_DISPLAY", "/run/user/1000/wl 0"}}, "_run_user_1000_wl_0"},
        SessionCase{"nothing", {}, "default"},
        SessionCase{"allEmpty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, "default"}),
    rowName);

}  // namespace
