// A codec manager service answered from a table of declared drivers. The built-in and the simulated
// backends are both tables; they differ only in who fills the table.
#pragma once

#include "unaAcmService.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct acmFormatDeclaration {
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;
  uint32_t avgBytesPerSec = 0;
};

struct acmTagDeclaration {
  uint16_t formatTag = 0;
  std::string name;
  uint32_t formatSize = 0;  // bytes of one wave format record of this tag
  std::vector<acmFormatDeclaration> formats;
};

struct acmDriverDeclaration {
  uint16_t mid = 0;
  uint16_t pid = 0;
  uint32_t support = 0;
  uint32_t driverVersion = 0;
  std::u16string shortName, longName, copyright, licensing, features;
  std::u16string libraryName;  // name OpenDriver answers to; empty: not openable by name
  std::vector<acmTagDeclaration> tags;
  bool listed = true;         // reported by acmDriverEnum
  bool failsOpen = false;     // acmDriverOpen and OpenDriver refuse it
  bool failsDetails = false;  // details queries fail
  bool failsMetrics = false;  // acmMetrics fails for it
};

// Formats of plain PCM and of 8-bit companded G.711, for the rates and channel counts given.
std::vector<acmFormatDeclaration> acmPcmFormats(const std::vector<uint32_t>& rates, const std::vector<uint16_t>& bits,
                                                const std::vector<uint16_t>& channels);

class acmTableService : public unaAcmService {
public:
  // Adds a driver and returns its identifier.
  HACMDRIVERID declareDriver(acmDriverDeclaration driver);

  uint32_t acmGetVersion() override;
  MMRESULT acmMetrics(HACMOBJ object, uint32_t metric, void* value) override;
  MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags) override;
  MMRESULT acmDriverOpen(HACMDRIVER* handle, HACMDRIVERID id, uint32_t flags) override;
  MMRESULT acmDriverClose(HACMDRIVER handle, uint32_t flags) override;
  MMRESULT acmDriverDetailsW(HACMDRIVERID id, ACMDRIVERDETAILSW* details, uint32_t flags) override;
  intptr_t acmDriverMessage(HACMDRIVER handle, uint32_t message, intptr_t param1, intptr_t param2) override;
  MMRESULT acmFormatTagEnumA(HACMDRIVER handle, ACMFORMATTAGDETAILSA* details, ACMFORMATTAGENUMCBA callback,
                             uintptr_t instance, uint32_t flags) override;
  MMRESULT acmFormatEnumA(HACMDRIVER handle, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback, uintptr_t instance,
                          uint32_t flags) override;
  HDRVR OpenDriver(const char16_t* libraryName, const char16_t* sectionName, intptr_t param) override;
  intptr_t CloseDriver(HDRVR handle, intptr_t param1, intptr_t param2) override;
  intptr_t SendDriverMessage(HDRVR handle, uint32_t message, intptr_t param1, intptr_t param2) override;

  // Open handles of either kind; lets tests see that nothing is left open.
  size_t openHandleCount() const;

protected:
  // Call counters, read by tests of the simulated backend.
  struct counters {
    int driverOpen = 0, driverClose = 0, tagEnum = 0, formatEnum = 0, openDriver = 0, closeDriver = 0;
  };
  counters calls() const;

private:
  static constexpr HACMDRIVERID firstId = 0x100;
  static constexpr uintptr_t firstHandle = 0x10000;

  // Index of the driver behind an identifier or an open handle of either kind; -1 when unknown.
  int driverIndexOf(uintptr_t object) const;
  bool isOpenHandle(uintptr_t object) const;
  MMRESULT fillDetails(int index, ACMDRIVERDETAILSW* details) const;
  acmDriverDeclaration declarationOf(int index) const;

  mutable std::mutex lock_;
  std::vector<acmDriverDeclaration> drivers_;
  std::map<uintptr_t, int> openHandles_;  // handle -> driver index (acmDriverOpen and OpenDriver alike)
  uintptr_t nextHandle_ = firstHandle;
  counters calls_;
};
