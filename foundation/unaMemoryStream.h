// A thread-safe first-in, first-out byte queue of chunks, one chunk per write, with a pool of
// consumed chunks for reuse so that a steady flow of similar buffers allocates nothing.
#pragma once

#include "unaAbstractStream.h"
#include "unaObjectList.h"
#include "unaStreamChunk.h"

// One producer and one consumer share a stream; every change happens under the stream's gate
// (recursive, so an owner holding enter() may call write/read inside). No size limit of its own.
class unaMemoryStream : public unaAbstractStream {
public:
  static constexpr uint32_t defaultMaxPoolSize = 10;

  explicit unaMemoryStream(uint32_t lockTimeout = 1000);
  ~unaMemoryStream() override;

  // Positioning is not supported: these return 0 and do nothing.
  uint32_t seek(uint32_t position, bool fromStart = true) override;
  uint32_t seekRelative(int32_t delta) override;
  uint32_t getPosition() override;

  // Empties the stream and the pool.
  void clear() override;
  // length when queued; 0 when data is absent, length is 0 or the lock was not obtained.
  // The data event is signalled whenever length > 0.
  uint32_t write(const void* data, uint32_t length) override;
  // Bytes copied (at most length and what is held); 0 when length is 0, buffer is absent or the
  // lock was not obtained. consume false peeks.
  uint32_t read(void* buffer, uint32_t length, bool consume = true) override;
  // Bytes held, read without locking.
  uint32_t getAvailableSize() override;
  uint32_t getSize() override;

  // remaining bytes of the oldest chunk; 0 when empty or the lock was not obtained.
  uint32_t getFirstChunkSize();

  // Chunks queued / pooled (diagnostics; read under the stream's gate for exact values).
  uint32_t chunkCount() const { return chunks_.count(); }
  uint32_t poolCount() const { return pool_.count(); }
  // Capacity of the pooled chunk at index (diagnostics; hold enter()).
  uint32_t pooledChunkCapacity(int32_t index) const;

  uint32_t maxPoolSize = defaultMaxPoolSize;

private:
  unaStreamChunk* takeChunk(const void* data, uint32_t length);
  void recycle(unaStreamChunk* chunk);
  unaStreamChunk* chunkAt(const unaObjectList& list, int32_t index) const {
    return static_cast<unaStreamChunk*>(list.getObject(index));
  }

  unaObjectList chunks_{false};
  unaObjectList pool_{false};
};
