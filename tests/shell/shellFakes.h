// Simulated components, mixer and desktop for running the main window in tests.
#pragma once

#include "micFormPorts.h"
#include "recoveryTimer.h"

#include <QApplication>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace shelltest {

// One log for everything the window does to its surroundings, in order.
class EventLog {
public:
  // Entries may come from several threads; the lock keeps each append whole and gives the entries
  // a single order.
  void add(std::string e) {
    std::lock_guard lock(m_);
    events_.push_back(std::move(e));
  }
  // Returns a copy made under the lock, so the caller can walk through it while other threads go
  // on adding.
  std::vector<std::string> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(m_);
    events_.clear();
  }
  bool contains(const std::string& e) const {
    // events() takes the lock itself and hands back a copy. Holding m_ here as well would
    // deadlock, since std::mutex is not recursive.
    for (const auto& x : events())
      if (x == e) return true;
    return false;
  }

private:
  mutable std::mutex m_;
  std::vector<std::string> events_;
};

class FakePipe : public tonvell::PipeComponentPort {
public:
  FakePipe(std::string name, EventLog& log, bool opens = true) : name_(std::move(name)), log_(log), opens_(opens) {}
  ~FakePipe() override {
    active_ = false;
    log_.add(name_ + " destroyed");
  }
  bool active() const override { return active_; }
  void setActive(bool v) override {
    log_.add(name_ + ".active=" + std::to_string(v));
    if (v && !opens_) {
      lastOpenResult_ = openError_.load();
      return;
    }
    if (v && !active_) {
      ++opens;
      dropouts = 0;  // a device's counts start afresh at each open
    }
    if (v) {
      lastOpenResult_ = 0;
      failure_ = 0;
    }
    active_ = v;
  }
  int32_t deviceId() const override { return id_; }
  void setDeviceId(int32_t id) override {
    log_.add(name_ + ".deviceId=" + std::to_string(id));
    if (id != id_) active_ = false;  // a new device number releases the device
    id_ = id;
  }
  void set_pcm_samplesPerSec(uint32_t r) override { rate = r; }
  void setCalcVolume(bool v) override { calcVolume = v; }
  void setAutoActivate(bool v) override { autoActivate = v; }
  void setOnDataAvailable(DataHandler h) override { handler_ = std::move(h); }
  int32_t write(const void* data, uint32_t len) override {
    if (data == nullptr || len == 0 || !active_) return 0;
    written += len;
    return static_cast<int32_t>(len);
  }
  MMRESULT lastOpenResult() const override { return lastOpenResult_; }
  MMRESULT failure() const override { return failure_; }
  std::string failureText() const override {
    std::lock_guard lock(textLock_);
    return failureText_;
  }
  std::string errorText(MMRESULT code) const override { return "error " + std::to_string(code); }
  void setOnFailed(FailureHandler h) override {
    std::lock_guard lock(textLock_);
    onFailed_ = std::move(h);
  }
  void setChunksPerSecond(uint32_t chunks) override { chunksPerSecond = chunks; }
  void setChunkFollowsServerPeriod(bool follows) override { followsServerPeriod = follows; }
  uint32_t deviceSampleRate() const override { return deviceRate; }
  uint32_t level() const override { return levelReading; }
  uint64_t dropoutCount() const override { return dropouts; }
  void setVolumePercent(uint32_t percent) override { volumePercent = percent; }

  // From now on an open fails with `code` (or, with `opens` true, succeeds again).
  void setOpens(bool opens, MMRESULT code = 4) {
    // The code is stored before the flag, so an open on another thread that sees the new refusal
    // also finds its code.
    openError_ = code;
    opens_ = opens;
  }
  // The open device fails as the device thread would report it.
  void fail(MMRESULT code, const std::string& text) {
    // The handler is copied under the lock and called after its release, because it may call
    // failureText() or setOnFailed(), which take the same lock.
    FailureHandler handler;
    {
      std::lock_guard lock(textLock_);
      failureText_ = text;
      handler = onFailed_;
    }
    // Set before the handler runs, so that failure() already gives the code inside it. active_
    // stays as it was; closing the pipe is left to the caller's side.
    failure_ = code;
    if (handler) handler(*this, code);
  }

  // Delivers one captured buffer as the device thread would.
  void deliver(const void* data, uint32_t len) {
    // Does not look at active_, so a test can also deliver a buffer while the pipe is closed.
    if (handler_) handler_(*this, data, len);
  }

  uint32_t rate = 44100;
  uint32_t deviceRate = 0;  // what the card says its own rate is (0: it cannot tell)
  bool calcVolume = false;
  bool autoActivate = true;
  std::atomic<uint64_t> written{0};
  int opens = 0;
  std::atomic<uint32_t> chunksPerSecond{25};
  std::atomic<bool> followsServerPeriod{false};  // the lowest latency: the server's period
  std::atomic<uint32_t> levelReading{0};         // what level() reports
  std::atomic<uint64_t> dropouts{0};             // what dropoutCount() reports
  std::atomic<uint32_t> volumePercent{100};      // the last monitor volume set

private:
  std::string name_;
  EventLog& log_;
  std::atomic<bool> opens_;
  std::atomic<MMRESULT> openError_{4};
  std::atomic<MMRESULT> lastOpenResult_{0};
  std::atomic<MMRESULT> failure_{0};
  mutable std::mutex textLock_;
  std::string failureText_;
  FailureHandler onFailed_;
  std::atomic<bool> active_{false};
  int32_t id_ = -1;
  DataHandler handler_;
};

// The wait between reopening attempts, driven by the test: it records every wait asked for.
class FakeRecoveryTimer : public tonvell::RecoveryTimer {
public:
  void start(uint32_t ms) override {
    // A second start during a wait keeps the single flag set and still adds its own entry to
    // waits.
    waiting_ = true;
    waits.push_back(ms);
  }
  void stop() override { waiting_ = false; }
  bool waiting() const override { return waiting_; }
  // The wait ends.
  void fire() {
    // Cleared before timedOut(), which may lead to another start(). In the opposite order that new
    // wait would be wiped out.
    waiting_ = false;
    timedOut();
  }
  std::vector<uint32_t> waits;

private:
  bool waiting_ = false;
};

class FakeMixer : public tonvell::MixerRoutinesPort {
public:
  explicit FakeMixer(EventLog& log) : log_(log) {}
  std::string GetSoundCardList() override { return cards; }
  bool SetMixerSource(int32_t mixer, int32_t type, unaBool32 forPlayback, uint32_t value) override {
    // Logged before the throw, so a failing attempt shows up as well. Arguments 0, 3, 1 and 50
    // give "SetMixerSource(0,3,1,50)".
    log_.add("SetMixerSource(" + std::to_string(mixer) + "," + std::to_string(type) + "," +
             std::to_string(forPlayback) + "," + std::to_string(value) + ")");
    if (throws) throw std::runtime_error("mixer gone");
    return result;
  }
  std::string cards = "Card A\r\nCard B\r\n";
  bool result = true;
  bool throws = false;

private:
  EventLog& log_;
};

class FakeDesktop : public tonvell::DesktopPort {
public:
  bool isInstalled(const QString& program) override { return installed.contains(program); }
  bool startDetached(const QString& program, const QStringList& arguments) override {
    started.append(QStringList{program} + arguments);
    return startWorks;
  }
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    return true;
  }
  void showError(QWidget*, const QString& message) override { errors.append(message); }

  QStringList installed{QStringLiteral("pavucontrol")};
  QList<QStringList> started;
  bool startWorks = true;
  QList<QUrl> opened;
  QStringList errors;
};

}  // namespace shelltest
