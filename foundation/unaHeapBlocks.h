// Heap blocks that grow in 512-byte steps, and releasing owned objects.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks from these routines remember their usable size; release them only with freeBlock
// (or resizeBlock to 0), never with free() or delete.
inline constexpr size_t heapBlockStep = 512;

// A block of size bytes (none for size 0); every byte set to fillByte when fill is set.
void* allocBlock(size_t size, bool fill = false, uint8_t fillByte = 0);

// allocBlock without fill, then a copy of size bytes from source when source is present.
void* allocCopy(size_t size, const void* source);

// Resizes a block to size rounded up to a multiple of 512 bytes. A block that already has exactly
// the rounded size is left alone (no reallocation); a rounded size of 0 frees the block and clears
// the reference. Contents up to the smaller size are kept. Returns the block.
void* resizeBlock(void*& block, size_t size);

template <class T>
T* resizeBlock(T*& block, size_t size) {
  void* raw = block;
  resizeBlock(raw, size);
  block = static_cast<T*>(raw);
  return block;
}

// Usable size of a block from these routines; 0 for none.
size_t blockSize(const void* block);

// Frees a block from these routines; none is ignored.
void freeBlock(void* block);

// Clears the reference, then destroys the object. Always true.
template <class T>
bool releaseObject(T*& object) {
  T* gone = object;
  object = nullptr;
  delete gone;
  return true;
}
