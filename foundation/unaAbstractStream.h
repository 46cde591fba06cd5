// A lockable byte stream with a data event.
#pragma once

#include <atomic>
#include <cstdint>

#include "unaEvent.h"
#include "unaInProcessGate.h"
#include "unaObject.h"

class unaAbstractStream : public unaObject {
public:
  explicit unaAbstractStream(uint32_t lockTimeout);
  ~unaAbstractStream() override;

  unaAbstractStream(const unaAbstractStream&) = delete;
  unaAbstractStream& operator=(const unaAbstractStream&) = delete;

  // The stream's recursive gate (INFINITE: lockTimeout). Lets an owner make check-then-write
  // sequences atomic.
  bool enter(uint32_t timeout = INFINITE);
  void leave();

  // Positioning (base: clamped to size, under the lock).
  virtual uint32_t seek(uint32_t position, bool fromStart = true);
  virtual uint32_t seekRelative(int32_t delta);
  virtual uint32_t getPosition();
  virtual void clear();
  // Base: signals the data event when length > 0; returns length.
  virtual uint32_t write(const void* data, uint32_t length);
  // Copies up to length bytes into buffer; consume removes them from the stream.
  virtual uint32_t read(void* buffer, uint32_t length, bool consume = true) = 0;
  virtual uint32_t getAvailableSize();
  virtual uint32_t getSize();

  // Signalled by every write given a positive length.
  unaEvent& dataEvent() { return dataEvent_; }

  uint32_t lockTimeout;

protected:
  std::atomic<uint32_t> size_{0};
  uint32_t position_ = 0;

private:
  unaEvent dataEvent_{false, false};
  unaInProcessGate gate_;
};
