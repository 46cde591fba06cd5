// Simulated codec manager for tests: starts empty; tests declare the drivers they need (including
// drivers that fail to open, report no details or carry unusual tags) and read the call counts.
#pragma once

#include "acmTableService.h"

class simAcmService : public acmTableService {
public:
  using acmTableService::calls;
  using acmTableService::counters;

  // A driver with the given ids and tags, each tag with a single 8 kHz mono format.
  HACMDRIVERID addDriver(uint16_t mid, uint16_t pid, std::vector<uint16_t> tags, std::u16string libraryName = {});
  // The same declaration, marked to fail as asked.
  HACMDRIVERID addFailingDriver(uint16_t mid, uint16_t pid, std::vector<uint16_t> tags, bool failsOpen,
                                bool failsDetails, bool failsMetrics = false, std::u16string libraryName = {});
};

// Installs a service as the process default for the lifetime of the guard.
class acmServiceOverride {
public:
  explicit acmServiceOverride(unaAcmService& service);
  ~acmServiceOverride();
  acmServiceOverride(const acmServiceOverride&) = delete;
  acmServiceOverride& operator=(const acmServiceOverride&) = delete;
};
