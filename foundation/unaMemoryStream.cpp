/*
 * A first-in, first-out byte buffer built from chunks: write appends one chunk per call, read
 * drains from the front, and used-up chunks go to a pool that later writes draw from. A chunk is
 * in one list at a time, and size_ counts the unread bytes. The stream's gate guards both lists,
 * so takeChunk and recycle must be called with it held.
 */
#include "unaMemoryStream.h"

unaMemoryStream::unaMemoryStream(uint32_t lockTimeout) : unaAbstractStream(lockTimeout) {
  // The stream's gate protects both lists.
  chunks_.noLocking = true;
  pool_.noLocking = true;
}

unaMemoryStream::~unaMemoryStream() {
  clear();
  // Whatever clear could not reach goes with the lists.
  chunks_.ownsItems = true;
  pool_.ownsItems = true;
}

// Reading starts at the oldest unread byte, so there is no position to move, and the seek and
// position calls answer 0.
uint32_t unaMemoryStream::seek(uint32_t, bool) { return 0; }

uint32_t unaMemoryStream::seekRelative(int32_t) { return 0; }

uint32_t unaMemoryStream::getPosition() { return 0; }

void unaMemoryStream::clear() {
  if (!enter()) return;
  // Ownership is switched on for the two clears so that unalrm_ifOwned frees the chunks. It goes
  // off afterwards because chunks move between the lists and must survive that.
  chunks_.ownsItems = true;
  pool_.ownsItems = true;
  chunks_.clear(unalrm_ifOwned);
  pool_.clear(unalrm_ifOwned);
  chunks_.ownsItems = false;
  pool_.ownsItems = false;
  size_.store(0);
  leave();
}

// First fit, not best fit: with pooled capacities 100, 400 and 200, a length of 150 takes the 400,
// while 500 takes the last one, the 200.
unaStreamChunk* unaMemoryStream::takeChunk(const void* data, uint32_t length) {
  const auto pooled = static_cast<int32_t>(pool_.count());
  if (pooled == 0) return new unaStreamChunk(data, length);
  // The first pooled chunk large enough, else the last one (it grows).
  int32_t pick = pooled - 1;
  for (int32_t i = 0; i < pooled; ++i) {
    if (chunkAt(pool_, i)->capacity() >= length) {
      pick = i;
      break;
    }
  }
  unaStreamChunk* chunk = chunkAt(pool_, pick);
  pool_.removeByIndex(pick, unalrm_keep);
  chunk->setData(data, length);
  return chunk;
}

// Takes over the chunk and may delete it, so the caller must not use it afterwards.
void unaMemoryStream::recycle(unaStreamChunk* chunk) {
  if (pool_.count() < maxPoolSize) {
    pool_.add(chunk);
    return;
  }
  // A full pool trades its first smaller chunk for this one.
  const auto pooled = static_cast<int32_t>(pool_.count());
  for (int32_t i = 0; i < pooled; ++i) {
    unaStreamChunk* candidate = chunkAt(pool_, i);
    if (candidate->capacity() < chunk->capacity()) {
      // unalrm_keep leaves the old chunk to the explicit delete below; releasing it here as well
      // would destroy it twice.
      pool_.setItem(i, chunk, unalrm_keep);
      delete candidate;
      return;
    }
  }
  delete chunk;
}

uint32_t unaMemoryStream::write(const void* data, uint32_t length) {
  uint32_t result = 0;
  if (data != nullptr && length > 0 && enter()) {
    chunks_.add(takeChunk(data, length));
    size_.fetch_add(length);
    leave();
    result = length;
  }
  unaAbstractStream::write(data, length);  // signals the data event for any positive length
  return result;
}

uint32_t unaMemoryStream::read(void* buffer, uint32_t length, bool consume) {
  if (length == 0 || buffer == nullptr || !enter()) return 0;
  const uint32_t size = size_.load();
  uint32_t wanted = length < size ? length : size;
  uint32_t copied = 0;
  int32_t i = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (wanted > 0 && i < static_cast<int32_t>(chunks_.count())) {
    unaStreamChunk* chunk = chunkAt(chunks_, i);
    const uint32_t k = chunk->read(out + copied, wanted, consume);
    copied += k;
    wanted -= k;
    // After a removal i stays put, since the next chunk slides into its slot. Consuming 15 bytes
    // from chunks of 10 and 20 recycles the first and leaves 15 unread in the second.
    if (consume && chunk->remaining() == 0) {
      chunks_.removeByIndex(i, unalrm_keep);
      recycle(chunk);
    } else {
      ++i;
    }
  }
  if (consume) size_.fetch_sub(copied);
  leave();
  return copied;
}

uint32_t unaMemoryStream::getAvailableSize() { return size_.load(); }

uint32_t unaMemoryStream::getSize() { return getAvailableSize(); }

// 0 means either that no chunk is waiting or that the gate was not obtained.
uint32_t unaMemoryStream::getFirstChunkSize() {
  if (!enter()) return 0;
  const uint32_t first = chunks_.count() > 0 ? chunkAt(chunks_, 0)->remaining() : 0;
  leave();
  return first;
}

// Takes no gate, so call it only while no other thread is using the stream.
uint32_t unaMemoryStream::pooledChunkCapacity(int32_t index) const {
  return index >= 0 && static_cast<uint32_t>(index) < pool_.count() ? chunkAt(pool_, index)->capacity() : 0;
}
