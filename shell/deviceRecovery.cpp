#include "deviceRecovery.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "audioLog.h"
#include "soundQuality.h"

namespace tonvell {

std::string plainDeviceError(std::string_view text) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '.')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.remove_suffix(1);
    return t;
  };
  text = trim(text);
  // Step into the last parenthesis as long as the text ends with one.
  while (!text.empty() && text.back() == ')') {
    int depth = 0;
    size_t open = std::string_view::npos;
    // Scans backwards to find the partner of the final parenthesis, so nesting is peeled from the
    // outside: "a (b (c))" becomes "b (c)", then "c". Without a partner the text stays as it is.
    for (size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) {
        open = i;
        break;
      }
    }
    if (open == std::string_view::npos) break;
    const std::string_view inner = trim(text.substr(open + 1, text.size() - open - 2));
    if (inner.empty()) break;
    text = inner;
  }
  // "<where>: <why>": the why.
  const size_t colon = text.rfind(": ");
  // A parenthesis still in the text means it lacks the expected shape, so it is not cut at the
  // colon.
  if (colon != std::string_view::npos && text.find('(') == std::string_view::npos) {
    const std::string_view why = trim(text.substr(colon + 2));
    if (!why.empty()) text = why;
  }
  return std::string(text);
}

DeviceRecovery::DeviceRecovery(std::string name, PipeComponentPort& component, RecoveryTimer& timer, Clock clock,
                               Backoff backoff)
    : name_(std::move(name)),
      component_(component),
      timer_(timer),
      clock_(std::move(clock)),
      backoff_(backoff),
      delayMs_(backoff.firstDelayMs) {
  if (!clock_)
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  timer_.setOnTimeout([this] { onTimeout(); });
}

DeviceRecovery::~DeviceRecovery() {
  timer_.stop();
  // The timer is only referenced and may outlive this object, and its callback captures this.
  timer_.setOnTimeout(nullptr);
}

void DeviceRecovery::open() {
  if (state_ == State::working && component_.active() && component_.failure() == 0) return;
  timer_.stop();
  delayMs_ = backoff_.firstDelayMs;
  attempts_ = 0;
  recoveredAt_ = -1;
  if (attempt()) {
    state_ = State::working;
    lastError_ = 0;
    lastErrorText_.clear();
    notify(Event::opened);
    return;
  }
  enterFailing(lastError_, lastErrorText_);
  notify(Event::openFailed);
  waitAndRetry();
}

void DeviceRecovery::close() {
  timer_.stop();
  component_.setActive(false);
  const bool was = state_ != State::closed;
  state_ = State::closed;
  lastError_ = 0;
  lastErrorText_.clear();
  if (was) qCInfo(lcAudio, "%s: closed", name_.c_str());
  // Sent even when the device was closed already.
  notify(Event::closed);
}

namespace {

// "6: no device driver present" for the log; the playback device's texts carry their code already
// ("6 (no device driver present)"), and it is not said twice.
std::string codeAndText(MMRESULT code, const std::string& text) {
  const std::string number = std::to_string(code);
  if (text.rfind(number + " (", 0) == 0) return text;
  return number + ": " + text;
}

}  // namespace

void DeviceRecovery::deviceFailed() {
  // A report that arrives after the user closed the device, or after an earlier report was handled,
  // has nothing left to do.
  if (state_ != State::working) return;
  const MMRESULT code = component_.failure();
  if (code == 0 && component_.active()) return;
  std::string text = component_.failureText();
  if (text.empty()) text = component_.errorText(code);
  qCInfo(lcAudio, "%s: device lost (%s)", name_.c_str(), codeAndText(code, text).c_str());
  // Release what is left of the stream now, so the next attempt starts from a closed component.
  component_.setActive(false);
  enterFailing(code, std::move(text));
  // A device that fails again soon after it came back (a server that accepts streams and drops them)
  // is not tried ever more often.
  const bool relapse = recoveredAt_ >= 0 && clock_() - recoveredAt_ < backoff_.settleMs;
  delayMs_ = relapse ? std::min(delayMs_ * 2, backoff_.longestDelayMs) : backoff_.firstDelayMs;
  if (!relapse) attempts_ = 0;
  notify(Event::lost);
  waitAndRetry();
}

void DeviceRecovery::serviceChanged() {
  if (state_ != State::failing) return;
  qCInfo(lcAudio, "%s: the sound service reports a change; trying at once", name_.c_str());
  timer_.stop();
  if (retryNow()) return;
  delayMs_ = backoff_.firstDelayMs;
  waitAndRetry();
}

bool DeviceRecovery::attempt() {
  ++attempts_;
  if (component_.active() || component_.failure() != 0) component_.setActive(false);
  component_.setActive(true);
  if (component_.active() && component_.failure() == 0) {
    qCInfo(lcAudio, "%s: opened device %d, chunk %s ms", name_.c_str(), component_.deviceId(),
           chunkMsText(component_.chunkUs()).c_str());
    return true;
  }
  MMRESULT code = component_.lastOpenResult();
  if (code == 0) code = component_.failure();
  std::string text = code == 0 ? std::string() : component_.errorText(code);
  qCInfo(lcAudio, "%s: open of device %d failed (%s)", name_.c_str(), component_.deviceId(),
         codeAndText(code, text).c_str());
  // A half-open component is closed again, so it holds nothing while we wait.
  if (component_.active()) component_.setActive(false);
  lastError_ = code;
  lastErrorText_ = std::move(text);
  return false;
}

void DeviceRecovery::waitAndRetry() {
  qCInfo(lcAudio, "%s: next attempt in %u ms", name_.c_str(), delayMs_);
  timer_.start(delayMs_);
}

bool DeviceRecovery::retryNow() {
  if (beforeRetry_ && !beforeRetry_()) {
    ++attempts_;
    return false;
  }
  if (!attempt()) return false;
  qCInfo(lcAudio, "%s: recovered after %u attempt(s)", name_.c_str(), attempts_);
  state_ = State::working;
  lastError_ = 0;
  lastErrorText_.clear();
  recoveredAt_ = clock_();
  notify(Event::back);
  return true;
}

void DeviceRecovery::onTimeout() {
  if (state_ != State::failing || retryNow()) return;
  delayMs_ = std::min(delayMs_ * 2, backoff_.longestDelayMs);
  waitAndRetry();
}

void DeviceRecovery::enterFailing(MMRESULT code, std::string text) {
  state_ = State::failing;
  lastError_ = code;
  lastErrorText_ = std::move(text);
}

void DeviceRecovery::notify(Event event) {
  if (listener_) listener_(event);
}

}  // namespace tonvell
