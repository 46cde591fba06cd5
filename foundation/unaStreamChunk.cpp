/*
 * Keeps one write's bytes in a heap block that setData refills and read drains through an offset,
 * so a reused chunk reallocates only when it must grow.
 */
#include "unaStreamChunk.h"

#include <cstring>

#include "unaHeapBlocks.h"

unaStreamChunk::unaStreamChunk(const void* data, uint32_t length) { setData(data, length); }

unaStreamChunk::~unaStreamChunk() { freeBlock(data_); }

void unaStreamChunk::setData(const void* data, uint32_t length) {
  if (capacity_ < length) {
    resizeBlock(data_, length);
    capacity_ = length;
  }
  if (data != nullptr) {
    if (length > 0) std::memcpy(data_, data, length);
    dataSize_ = length;
  } else {
    dataSize_ = 0;
  }
  readOffset_ = 0;
}

uint32_t unaStreamChunk::read(void* buffer, uint32_t n, bool consume) {
  // With 10 bytes held, 4 already read and n = 8, k is 6.
  const uint32_t k = remaining() < n ? remaining() : n;
  if (k > 0 && buffer != nullptr) {
    std::memcpy(buffer, data_ + readOffset_, k);
    if (consume) readOffset_ += k;
    return k;
  }
  return 0;
}
