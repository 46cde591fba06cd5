/*
 * Hands out malloc blocks that carry their own size in a header just before the payload, so
 * callers pass only the payload pointer. Allocation and resizing write that size; blockSize and
 * freeBlock step back to the header to use it. Only resizeBlock rounds sizes up, so a fresh block
 * may have a size that is no multiple of the step.
 */
#include "unaHeapBlocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Every block carries its usable size in a header that keeps the payload aligned as malloc's.
struct alignas(std::max_align_t) BlockHeader {
  size_t size;
};

BlockHeader* headerOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

void* payloadOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }

// 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
size_t roundUp(size_t size) { return (size + heapBlockStep - 1) / heapBlockStep * heapBlockStep; }

}  // namespace

void* allocBlock(size_t size, bool fill, uint8_t fillByte) {
  if (size == 0) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) throw std::bad_alloc();
  header->size = size;
  void* block = payloadOf(header);
  if (fill) std::memset(block, fillByte, size);
  return block;
}

void* allocCopy(size_t size, const void* source) {
  void* block = allocBlock(size);
  if (block != nullptr && source != nullptr) std::memcpy(block, source, size);
  return block;
}

void* resizeBlock(void*& block, size_t size) {
  const size_t rounded = roundUp(size);
  if (rounded > 0 && block != nullptr && headerOf(block)->size == rounded) return block;
  if (rounded == 0) {
    freeBlock(block);
    block = nullptr;
    return nullptr;
  }
  BlockHeader* old = block != nullptr ? headerOf(block) : nullptr;
  // realloc with a null old block acts as malloc. On failure it leaves the old block alone, and
  // since block is assigned only after the check, the caller's reference stays valid when this
  // throws.
  auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + rounded));
  if (header == nullptr) throw std::bad_alloc();
  header->size = rounded;
  block = payloadOf(header);
  return block;
}

size_t blockSize(const void* block) { return block != nullptr ? headerOf(block)->size : 0; }

void freeBlock(void* block) {
  if (block != nullptr) std::free(headerOf(block));
}
