// One codec driver: found by enumeration (opened on demand) or opened directly by library name
// (open from construction, closed when the root releases it).
#pragma once

#include "unaMsAcmFormat.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class unaMsAcm;

class unaMsAcmDriver {
public:
  unaMsAcmDriver(unaMsAcm* acm, HACMDRIVERID id, uint32_t support, const std::u16string& libraryName);
  ~unaMsAcmDriver();
  unaMsAcmDriver(const unaMsAcmDriver&) = delete;
  unaMsAcmDriver& operator=(const unaMsAcmDriver&) = delete;

  bool isOpen() const { return handle_ != 0; }
  MMRESULT open();
  HACMDRIVER getHandle();
  MMRESULT close();

  bool readDetails();
  const ACMDRIVERDETAILSW& getDetails();
  intptr_t sendMessage(uint32_t message, intptr_t param1, intptr_t param2);
  int32_t changeRefCount(int32_t delta);

  // templ: an 18-byte wave format head whose channels, rate and bits seed the format enumeration.
  MMRESULT enumFormatTags(uint32_t flags = 0, bool force = false, const uint8_t* templ = nullptr,
                          bool tagsOnly = false);
  size_t getFormatTagCount() const { return formatTags_.size(); }
  unaMsAcmFormatTag* getFormatTag(size_t index) const;
  size_t getFormatCount() const { return formats_.size(); }
  unaMsAcmFormat* getFormat(size_t index) const;

  HACMDRIVERID getDriverId() const { return driverId_; }
  bool isOpenedByName() const { return openedByName_; }
  const std::u16string& getLibraryName() const { return libraryName_; }
  uint32_t getSupport() const { return support_; }
  uint32_t getMaxFormatSize() const { return maxFormatSize_; }
  bool detailsValid() const { return detailsValid_; }
  bool tagsEnumerated() const { return tagsEnumerated_; }
  unaMsAcm* getAcm() const { return acm_; }

private:
  friend class unaMsAcm;
  static bool tagCallback(HACMDRIVERID id, ACMFORMATTAGDETAILSA* details, uintptr_t instance, uint32_t support);
  static bool formatCallback(HACMDRIVERID id, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t support);
  void enumFormatsOf(unaMsAcmFormatTag* tag);
  // For a driver opened by name: the root closed it through the installable-driver call.
  void forgetHandle() { handle_ = 0; }

  unaAcmService& service_;
  ACMDRIVERDETAILSW details_{};
  bool detailsValid_ = false;
  HACMDRIVERID driverId_;
  bool openedByName_ = false;
  std::u16string libraryName_;
  std::atomic<int32_t> refCount_{0};
  HACMDRIVER handle_ = 0;
  uint32_t support_;
  uint32_t maxFormatSize_ = 0;
  uint32_t enumFlags_ = 0;
  bool tagsEnumerated_ = false;
  uint32_t lastEnumFlags_ = 0;
  uint8_t formatTemplate_[acmWaveFormatHeadSize] = {};
  bool tagsOnly_ = false;
  std::vector<std::unique_ptr<unaMsAcmFormat>> formats_;
  std::vector<std::unique_ptr<unaMsAcmFormatTag>> formatTags_;
  unaMsAcm* acm_;
};
