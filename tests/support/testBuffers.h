// A set of caller-owned wave buffers (WAVEHDR and its memory) for the tests of a wave service.
#pragma once

#include <memory>
#include <vector>

#include "unaWaveService.h"

struct testBuffers {
  std::vector<std::vector<char>> memory;
  std::vector<std::unique_ptr<WAVEHDR>> headers;

  testBuffers(size_t count, uint32_t bytes) {
    for (size_t i = 0; i < count; ++i) {
      memory.emplace_back(bytes, 0);
      auto h = std::make_unique<WAVEHDR>();
      h->lpData = memory.back().data();
      h->dwBufferLength = bytes;
      h->dwUser = i;
      headers.push_back(std::move(h));
    }
  }
  WAVEHDR* operator[](size_t i) { return headers[i].get(); }
  size_t size() const { return headers.size(); }
  bool allDone() const {
    for (auto& h : headers)
      if (h->dwFlags.load() & WHDR_INQUEUE) return false;
    return true;
  }
};
