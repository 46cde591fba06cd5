// One chunk of a chunk stream: a copy of the bytes of one write and how much of it was read.
#pragma once

#include <cstdint>

#include "unaObject.h"

class unaStreamChunk : public unaObject {
public:
  unaStreamChunk(const void* data, uint32_t length);
  ~unaStreamChunk() override;

  unaStreamChunk(const unaStreamChunk&) = delete;
  unaStreamChunk& operator=(const unaStreamChunk&) = delete;

  // Grows the block when capacity < length (blocks grow in 512-byte steps, a block of the right
  // size is kept), copies the bytes when data is present (else holds 0 bytes), rewinds.
  void setData(const void* data, uint32_t length);
  // Copies min(remaining, n) bytes from the read offset; consume advances it. Returns the count.
  uint32_t read(void* buffer, uint32_t n, bool consume);

  uint32_t capacity() const { return capacity_; }
  uint32_t dataSize() const { return dataSize_; }
  uint32_t readOffset() const { return readOffset_; }
  uint32_t remaining() const { return dataSize_ - readOffset_; }

private:
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t dataSize_ = 0;
  uint32_t readOffset_ = 0;
};
