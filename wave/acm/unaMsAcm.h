// Root of the codec manager view: the installed drivers, lookups by ids and by format tag, and
// drivers opened by library name.
#pragma once

#include "unaMsAcmDriver.h"

#include <memory>
#include <string>
#include <vector>

class unaMsAcm {
public:
  // service: none for the process default.
  explicit unaMsAcm(unaAcmService* service = nullptr);
  virtual ~unaMsAcm();
  unaMsAcm(const unaMsAcm&) = delete;
  unaMsAcm& operator=(const unaMsAcm&) = delete;

  uint32_t getVersion() const { return version_; }
  unaAcmService& getService() const { return service_; }

  void enumDrivers(uint32_t flags = 0);
  virtual unaMsAcmDriver* addDriver(HACMDRIVERID id, uint32_t support);
  size_t getDriverCount() const { return drivers_.size(); }
  unaMsAcmDriver* getDriver(size_t index) const;

  unaMsAcmDriver* findDriverByMidPid(uint16_t mid, uint16_t pid);
  unaMsAcmDriver* findDriverByFormatTag(uint32_t formatTag);
  unaMsAcmDriver* openDriverByName(const std::u16string& libraryName);
  void releaseDriver(unaMsAcmDriver* driver);

private:
  static bool driverCallback(HACMDRIVERID id, uintptr_t instance, uint32_t support);

  unaAcmService& service_;
  uint32_t version_;
  std::vector<std::unique_ptr<unaMsAcmDriver>> drivers_;
};
