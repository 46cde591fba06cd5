// Simulated components, mixer and desktop for running the main window in tests.
#pragma once

#include "micFormPorts.h"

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
  void add(std::string e) {
    std::lock_guard lock(m_);
    events_.push_back(std::move(e));
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(m_);
    events_.clear();
  }
  bool contains(const std::string& e) const {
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
    if (v && !opens_) return;
    if (v && !active_) ++opens;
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
  // Delivers one captured buffer as the device thread would.
  void deliver(const void* data, uint32_t len) {
    if (handler_) handler_(*this, data, len);
  }

  uint32_t rate = 44100;
  bool calcVolume = false;
  bool autoActivate = true;
  std::atomic<uint64_t> written{0};
  int opens = 0;

private:
  std::string name_;
  EventLog& log_;
  bool opens_;
  std::atomic<bool> active_{false};
  int32_t id_ = -1;
  DataHandler handler_;
};

class FakeMixer : public tonvell::MixerRoutinesPort {
public:
  explicit FakeMixer(EventLog& log) : log_(log) {}
  std::string GetSoundCardList() override { return cards; }
  bool SetMixerSource(int32_t mixer, int32_t type, unaBool32 forPlayback, uint32_t value) override {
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
    return true;
  }
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    return true;
  }
  void showError(QWidget*, const QString& message) override { errors.append(message); }

  QStringList installed{QStringLiteral("pavucontrol")};
  QList<QStringList> started;
  QList<QUrl> opened;
  QStringList errors;
};

}  // namespace shelltest
