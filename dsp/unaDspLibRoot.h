// Root of the DSP library: creates and owns processing chains.
#pragma once

#include <memory>
#include <vector>

#include "unaDspChain.h"

class unaDspLibRoot {
public:
  unaDspChain* createChain() {
    chains_.push_back(std::make_unique<unaDspChain>());
    return chains_.back().get();
  }
  uint32_t chainCount() const { return uint32_t(chains_.size()); }

private:
  std::vector<std::unique_ptr<unaDspChain>> chains_;
};
