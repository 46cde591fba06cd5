/*
 * Keeps the position, size and data event of a stream and moves the position under the gate.
 * Storing bytes is left to derived classes: the base write only raises the event, and nothing here
 * changes size_.
 */
#include "unaAbstractStream.h"

unaAbstractStream::unaAbstractStream(uint32_t lockTimeout) : lockTimeout(lockTimeout) {}

unaAbstractStream::~unaAbstractStream() = default;

// INFINITE, the default argument, is replaced by lockTimeout, so the wait has no limit only when
// lockTimeout is INFINITE too.
bool unaAbstractStream::enter(uint32_t timeout) { return gate_.enter(timeout == INFINITE ? lockTimeout : timeout); }

void unaAbstractStream::leave() { gate_.leave(); }

// With fromStart false the position counts back from the end: for size 100, 30 gives 70, and 100
// or more gives 0.
uint32_t unaAbstractStream::seek(uint32_t position, bool fromStart) {
  if (!enter()) return position_;
  const uint32_t size = size_.load();
  if (fromStart)
    position_ = position < size ? position : size;
  else
    position_ = position < size ? size - position : 0;
  const uint32_t result = position_;
  leave();
  return result;
}

uint32_t unaAbstractStream::seekRelative(int32_t delta) {
  if (!enter()) return position_;
  const uint32_t size = size_.load();
  // Widened before the negation, as the lowest int32_t has no positive counterpart. From position
  // 10, a delta of -4 gives 6, and -10 or lower gives 0.
  if (delta >= 0 || static_cast<uint32_t>(-static_cast<int64_t>(delta)) < position_) {
    const int64_t moved = static_cast<int64_t>(position_) + delta;
    position_ = moved > static_cast<int64_t>(size) ? size : static_cast<uint32_t>(moved);
  } else {
    position_ = 0;
  }
  const uint32_t result = position_;
  leave();
  return result;
}

uint32_t unaAbstractStream::getPosition() { return position_; }

void unaAbstractStream::clear() {}

uint32_t unaAbstractStream::write(const void*, uint32_t length) {
  if (length > 0) dataEvent_.setState(true);
  return length;
}

uint32_t unaAbstractStream::getAvailableSize() { return size_.load(); }

uint32_t unaAbstractStream::getSize() {
  const uint32_t size = size_.load();
  return size > 0 ? size + 1 - position_ : 0;
}
