// The whole tray program on the private PipeWire without pipewire-pulse (the native mode of
// scripts/with-test-pipewire.sh), started as the desktop starts it: Qt's offscreen platform, no
// settings, no backend named. It must take PipeWire's own library, show its two streams in the graph
// by the names PipeWire's loopback gives its nodes, carry a tone played into the default source (src)
// to the default sink (dst), come back by itself when the daemon is killed and started again, and end
// on SIGTERM with exit status 0 and nothing left: no node in the graph, no file in its folders.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../mixer/pipewire/pipewireTestGraph.h"  // cards of the test's own, exported into the daemon
#include "../support/pipewireTestGraph.h"         // pw-play, pw-record and the links of the server
#include "testPipewireServer.h"
#include "testProcess.h"
#include "testSignal.h"
#include "testTiming.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr double kToneHz = 1000;
// Bounds for a loaded machine; the figures printed are what it did.
constexpr auto kBackBound = 3000ms;

double msBetween(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The properties of the graph's nodes whose client is Tonvell, as pw-dump shows them.
std::vector<QJsonObject> tonvellNodes() {
  std::vector<QJsonObject> nodes;
  const QJsonDocument dump = QJsonDocument::fromJson(QByteArray::fromStdString(processOutput({"pw-dump"})));
  for (const QJsonValue& object : dump.array()) {
    if (object["type"].toString() != "PipeWire:Interface:Node") continue;
    const QJsonObject props = object["info"]["props"].toObject();
    if (props["application.name"].toString() == "Tonvell" || props["node.name"].toString().startsWith("tonvell."))
      nodes.push_back(props);
  }
  return nodes;
}

// Two seconds of a stereo sine at kToneHz, half of full scale.
std::vector<char> tone(double seconds) {
  std::vector<char> out(size_t(kRate * seconds) * kFrameBytes);
  for (size_t f = 0; f < out.size() / kFrameBytes; ++f) {
    const auto v = int16_t(16000 * std::sin(2 * M_PI * kToneHz * double(f) / kRate));
    for (uint32_t ch = 0; ch < kChannels; ++ch) std::memcpy(out.data() + f * kFrameBytes + ch * 2, &v, 2);
  }
  return out;
}

// Of the loudest half second of the left channel: its level (RMS, of full scale) and the share of
// its power at kToneHz (Goertzel), 0..1.
struct toneFound {
  double level = 0;
  double share = 0;
};

toneFound findTone(const std::vector<char>& recorded) {
  const size_t frames = recorded.size() / kFrameBytes, window = kRate / 2;
  auto left = [&](size_t f) {
    int16_t v;
    std::memcpy(&v, recorded.data() + f * kFrameBytes, 2);
    return double(v) / 32768.0;
  };
  toneFound best;
  for (size_t start = 0; start + window <= frames; start += window / 4) {
    double energy = 0, s1 = 0, s2 = 0;
    const double k = 2 * std::cos(2 * M_PI * kToneHz / kRate);
    for (size_t i = 0; i < window; ++i) {
      const double x = left(start + i);
      energy += x * x;
      const double s0 = x + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double level = std::sqrt(energy / double(window));
    if (level <= best.level) continue;
    const double tonePower = (s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / double(window);
    best = {level, energy > 0 ? tonePower / energy : 0};
  }
  return best;
}

class TonvellOnPipewire : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_PIPEWIRE_NATIVE();
    // Short: the program's socket must fit a unix socket address.
    std::string name = (fs::temp_directory_path() / "tvw.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    for (const char* sub : {"runtime", "config", "tmp"}) {
      fs::create_directories(dir_ / sub);
      fs::permissions(dir_ / sub, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    tonvell_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // tonvell with the backend left to choose, in runtime, settings and temporary folders of its own
  // (PipeWire's socket is found through PIPEWIRE_RUNTIME_DIR), its audio log in a file.
  void startTonvell() {
    testProcess::options how;
    how.extraEnv = {"QT_QPA_PLATFORM=offscreen", "QT_LOGGING_RULES=tonvell.audio=true",
                    "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                    "TMPDIR=" + (dir_ / "tmp").string()};
    how.unsetEnv = {"TONVELL_AUDIO_BACKEND"};
    how.stdoutFile = (dir_ / "log.txt").string();
    how.stderrToStdout = true;
    tonvell_ = std::make_unique<testProcess>(std::vector<std::string>{TONVELL_BINARY}, how);
  }
  std::string log() const { return readText(dir_ / "log.txt"); }

  // The first moment a sample that is not silence arrives at dst while noise plays into src (only
  // the program plays into dst), or a default time point after limit. The test's own pw-play and
  // pw-record are linked by the session manager too: an upper bound of the program's own time.
  clock_type::time_point soundThrough(std::chrono::milliseconds limit) {
    testFile noise;
    if (!noise.write(testSignal(size_t(kRate) * 15, 28))) return {};
    testProcess::options toFile;
    toFile.stdoutFile = (dir_ / "flow.raw").string();
    testProcess recorder(pwRecordSinkCommand("dst"), toFile);
    testProcess::options fromFile;
    fromFile.stdinFile = noise.path();
    testProcess player(pwPlaySinkCommand("src"), fromFile);
    firstSoundWatch arrived((dir_ / "flow.raw").string());
    eventually([&] { return arrived(); }, limit, 5ms);
    return arrived.arrived();
  }

  // A tone played into `play` (the sink src, or a card's virtual source) comes out of sink `sink`:
  // loud, and nearly all of it at the tone's pitch.
  void expectTonePasses(const std::string& play, const std::string& sink) {
    testProcess recorder(pwRecordSinkCommand(sink), testProcess::fromStdout);
    ASSERT_TRUE(recorder.started());
    testPipeReader reader(recorder.stdoutFd());
    EXPECT_EQ(play == "src" ? pwPlayIntoSink(play, tone(2)) : playIntoVirtualSource(play, tone(2)), 0)
        << "pw-play did not play the tone";
    std::this_thread::sleep_for(500ms);
    recorder.stop();
    const toneFound found = findTone(reader.finish());
    EXPECT_GT(found.level, 0.2) << "the tone did not arrive at " << sink << " (RMS " << found.level << ")";
    EXPECT_GT(found.share, 0.9) << "what arrived is not the tone";
  }

  // The session manager links no player to a source: pw-play unlinked, its ports linked by hand to
  // the virtual source's inputs, as a patchbay does. pw-play's exit code, or -1.
  int playIntoVirtualSource(const std::string& source, const std::vector<char>& samples) {
    testFile file;
    if (!file.write(samples)) return -1;
    const std::string player = "tonvell_test_player_" + std::to_string(::getpid());
    testProcess::options how;
    how.stdinFile = file.path();
    testProcess play({"pw-play", "-P", "{ node.autoconnect=false node.name=" + player + " }", "--rate",
                      std::to_string(kRate), "--channels", "2", "--format", "s16", "--latency", "20ms", "-"},
                     how);
    eventually(
        [&] {
          return processOutput({"pw-link", "--output"}).find(player + ":output_FR") != std::string::npos;
        },
        3s, 5ms);
    for (const char* channel : {"FL", "FR"})
      processOutput({"pw-link", player + ":output_" + channel, source + ":input_" + channel});
    return play.wait(15000);
  }

  // SIGTERM: exit status 0, its nodes gone from the graph, nothing left in its folders.
  void expectCleanEndOnSigterm() {
    tonvell_->signal(SIGTERM);
    const int status = tonvell_->waitStatus(15000);
    ASSERT_NE(status, -1) << "no exit on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << log();
    EXPECT_TRUE(eventually([] { return tonvellNodes().empty(); }, 3s, 20ms)) << "a node of the program stayed";
    for (const char* sub : {"runtime", "tmp"}) {
      std::string left;
      for (const auto& e : fs::recursive_directory_iterator(dir_ / sub)) left += e.path().string() + "\n";
      EXPECT_EQ(left, "") << "left behind in " << sub;
    }
  }

  fs::path dir_;
  std::unique_ptr<testProcess> tonvell_;
};

TEST_F(TonvellOnPipewire, ChoosesPipewireShowsItsNodesAsALoopbackDoesPassesAToneAndEndsCleanly) {
  // The figure: from the start until the first sound at dst, noise playing into src all along.
  std::unique_ptr<testProcess> recorder, player;
  testFile noise;
  ASSERT_TRUE(noise.write(testSignal(size_t(kRate) * 20, 3)));
  {
    testProcess::options toFile;
    toFile.stdoutFile = (dir_ / "first.raw").string();
    recorder = std::make_unique<testProcess>(pwRecordSinkCommand("dst"), toFile);
    testProcess::options fromFile;
    fromFile.stdinFile = noise.path();
    player = std::make_unique<testProcess>(
        std::vector<std::string>{"pw-play", "--target", "src", "--rate", std::to_string(kRate), "--channels", "2",
                                 "--format", "s16", "--latency", "20ms", "-"},
        fromFile);
  }
  ASSERT_TRUE(eventually([] { return pwLinked("pw-play", "src") && pwLinked("dst", "pw-record"); }, 5s, 20ms))
      << "the test's own player and recorder were not linked";
  startTonvell();
  ASSERT_TRUE(tonvell_->started());
  const auto started = tonvell_->startedAt();
  clock_type::time_point first{};
  size_t checked = 0;
  eventually(
      [&] {
        std::ifstream in(dir_ / "first.raw", std::ios::binary);
        in.seekg(std::streamoff(checked));
        for (char c; in.get(c); ++checked)
          if (c != 0) {
            first = clock_type::now();
            return true;
          }
        return false;
      },
      15s, 5ms);
  player.reset();
  recorder.reset();
  ASSERT_NE(first, clock_type::time_point{}) << "no sound through the program\n" << log();
  std::printf("[ figures  ] first sound at dst %.0f ms after the program's start\n", msBetween(started, first));

  ASSERT_TRUE(pwOurStreamsLinked(true, true)) << log();
  const std::vector<QJsonObject> nodes = tonvellNodes();
  ASSERT_EQ(nodes.size(), 2u) << "not one capture and one playback node";
  for (const QJsonObject& n : nodes) {
    const QString name = n["node.name"].toString();
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(name == "tonvell.capture" || name == "tonvell.playback");
    EXPECT_EQ(n["application.name"].toString(), "Tonvell");
    EXPECT_EQ(n["node.description"].toString(), "Tonvell");
    EXPECT_EQ(n["application.icon-name"].toString(), "tonvell");
    // What is monitored: the default source, by its description.
    EXPECT_TRUE(n["media.name"].toString().endsWith(" of src")) << n["media.name"].toString().toStdString();
    EXPECT_FALSE(n.contains("media.role")) << "a role corks other streams";
  }
  EXPECT_NE(nodes[0]["node.name"], nodes[1]["node.name"]);
  expectTonePasses("src", "dst");
  EXPECT_TRUE(tonvell_->running()) << "tonvell ended on its own\n" << log();
  expectCleanEndOnSigterm();
}

// A card chosen in the settings (its name stored, as OK on the settings page stores it): the tone
// goes from the card's source to the card's sink, and the system default's sink hears nothing of it.
TEST_F(TonvellOnPipewire, PassesAToneFromTheChosenCardsSourceToItsSink) {
  pipewireTestGraph graph;  // the card: a virtual source and a sink of one ALSA card number
  ASSERT_TRUE(graph.ok());
  const std::string tag = std::to_string(::getpid());
  const std::string card = "Tonvell Test Card " + tag, source = "tonvell_card_in_" + tag,
                    sink = "tonvell_card_out_" + tag;
  for (const auto& [cls, name] : {std::pair{"Audio/Source/Virtual", source}, std::pair{"Audio/Sink", sink}})
    ASSERT_NE(
        graph.addNode({{"media.class", cls}, {"node.name", name}, {"node.description", card}, {"api.alsa.card", "42"}}),
        0xffffffffu);
  fs::create_directories(dir_ / "config" / "Tonvell");
  std::ofstream(dir_ / "config" / "Tonvell" / "Tonvellset.ini") << "[Common]\nSoundCardName=" << card << "\n";
  startTonvell();
  ASSERT_TRUE(
      eventually([&] { return pwLinked(source, "tonvell.capture") && pwLinked("tonvell.playback", sink); }, 10s, 20ms))
      << "the program's streams are not on the chosen card\n"
      << log();
  for (const QJsonObject& n : tonvellNodes())
    EXPECT_TRUE(n["media.name"].toString().endsWith(" of " + QString::fromStdString(card)))
        << n["media.name"].toString().toStdString();
  EXPECT_FALSE(pwLinked("tonvell.playback", "dst")) << "the chosen card's sound goes to the default sink too";
  expectTonePasses(source, sink);
  expectCleanEndOnSigterm();
}

TEST_F(TonvellOnPipewire, TheDaemonKilledAndBackPassesSoundAgainWithoutAnyoneTouchingIt) {
  startTonvell();
  ASSERT_TRUE(pwOurStreamsLinked(true, true, 10s)) << log();
  ASSERT_NE(soundThrough(5s), clock_type::time_point{}) << "no sound before the daemon went\n" << log();

  const pid_t first = testPipewireDaemonPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually(
      [&] {
        const pid_t now = testPipewireDaemonPid();
        return now > 0 && now != first && testPipewireSocketAnswers();
      },
      15s, 2ms))
      << "the daemon did not come back";
  const auto answered = clock_type::now();
  const bool linked = pwOurStreamsLinked(true, true, 15s);
  const auto linkedAt = clock_type::now();
  const auto through = soundThrough(10s);
  ASSERT_TRUE(linked) << "the program's streams did not come back\n" << log();
  ASSERT_NE(through, clock_type::time_point{}) << "no sound after the daemon's return\n" << log();
  std::printf(
      "[ figures  ] streams linked again %.0f ms after the daemon answered (as pw-link sees it); sound at dst %.0f "
      "ms after it (the test's own pw-play and pw-record linked too)\n",
      msBetween(answered, linkedAt), msBetween(answered, through));
  EXPECT_LT(msBetween(answered, linkedAt), double(kBackBound.count()));
  EXPECT_TRUE(tonvell_->running()) << "tonvell ended when the daemon went\n" << log();
  expectCleanEndOnSigterm();
}

// The playback node's channel volumes as pw-dump shows its Props ("" when there is no such node).
std::string playbackVolumes() {
  const QJsonDocument dump = QJsonDocument::fromJson(QByteArray::fromStdString(processOutput({"pw-dump"})));
  for (const QJsonValue& object : dump.array()) {
    if (object["info"]["props"]["node.name"].toString() != "tonvell.playback") continue;
    for (const QJsonValue& props : object["info"]["params"]["Props"].toArray())
      if (props["channelVolumes"].isArray())
        return QJsonDocument(props["channelVolumes"].toArray()).toJson(QJsonDocument::Compact).toStdString();
  }
  return {};
}

bool hasNode(const char* name) {
  for (const QJsonObject& n : tonvellNodes())
    if (n["node.name"].toString() == QLatin1String(name)) return true;
  return false;
}

// The commands a keyboard shortcut hands to the running program (another start with an option).
TEST_F(TonvellOnPipewire, CommandsFromAnotherStartCloseOpenMuteAndUnmute) {
  startTonvell();
  ASSERT_TRUE(pwOurStreamsLinked(true, true, 10s)) << log();
  auto command = [&](const char* option) {
    testProcess::options how;
    how.extraEnv = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "TMPDIR=" + (dir_ / "tmp").string()};
    testProcess c({TONVELL_BINARY, option}, how);
    const int status = c.waitStatus(30000);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(command("--close"), 0);
  EXPECT_TRUE(eventually([] { return !hasNode("tonvell.capture"); }, 5s, 20ms)) << "the capture node stayed";
  EXPECT_TRUE(hasNode("tonvell.playback")) << "the playback went with it";
  EXPECT_EQ(command("--open"), 0);
  EXPECT_TRUE(pwOurStreamsLinked(true, false, 5s)) << "the capture did not come back";
  EXPECT_EQ(command("--mute"), 0);
  EXPECT_TRUE(eventually([] { return playbackVolumes() == "[0,0]"; }, 5s, 20ms)) << playbackVolumes();
  EXPECT_EQ(command("--unmute"), 0);
  EXPECT_TRUE(eventually([] { return playbackVolumes() == "[1,1]"; }, 5s, 20ms)) << playbackVolumes();
  expectCleanEndOnSigterm();
}

// A daemon that hangs (stopped, not gone: its socket stays, nothing answers) must not hold the program
// past a SIGTERM: the desktop's logout waits for it.
TEST_F(TonvellOnPipewire, EndsCleanlyOnSigtermWhileTheDaemonHangs) {
  startTonvell();
  ASSERT_TRUE(pwOurStreamsLinked(true, true, 10s)) << log();
  std::chrono::duration<double, std::milli> took{};
  int status = -1;
  {
    testPipewireDaemonHeld held(testPipewireDaemonPid());
    std::this_thread::sleep_for(1500ms);  // sound stalls; nothing the program asks is answered
    tonvell_->signal(SIGTERM);
    const auto begin = clock_type::now();
    status = tonvell_->waitStatus(15000);
    took = clock_type::now() - begin;
  }
  std::printf("[ figures  ] ended %.0f ms after SIGTERM with the daemon stopped\n", took.count());
  ASSERT_NE(status, -1) << "no exit on SIGTERM while the daemon hangs";
  EXPECT_TRUE(WIFEXITED(status)) << log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << log();
  EXPECT_LT(took.count(), 5000);
  EXPECT_TRUE(eventually([] { return tonvellNodes().empty(); }, 3s, 20ms)) << "a node of the program stayed";
}

}  // namespace
