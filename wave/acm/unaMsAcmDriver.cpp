/*
 * Represents one driver, either an installed one opened on demand or one opened by library name,
 * whose identifier is already its open handle. The two kinds use different service calls for
 * details, messages and closing. enumFormatTags opens the driver and enumerates its tags; unless
 * only tags are wanted, the tag callback starts a nested format enumeration for each tag, and that
 * one's callback appends to the format list.
 */
#include "unaMsAcmDriver.h"
#include "acmWaveFormatBytes.h"
#include "maxCodecFormatSize.h"
#include "unaMsAcm.h"

#include <algorithm>
#include <cstring>

namespace {

std::u16string trimBlanks(const std::u16string& text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

unaMsAcmDriver::unaMsAcmDriver(unaMsAcm* acm, HACMDRIVERID id, uint32_t support, const std::u16string& libraryName)
    : service_(acm->getService()), driverId_(id), libraryName_(trimBlanks(libraryName)), support_(support), acm_(acm) {
  // Judged on the trimmed name: a name of blanks alone counts as none, and the driver is treated
  // as installed.
  openedByName_ = !libraryName_.empty();
  if (openedByName_) handle_ = id;
  maxFormatSize_ = maxCodecFormatSize(driverId_, service_);
}

unaMsAcmDriver::~unaMsAcmDriver() {
  // Does nothing for a driver opened by name, which needs CloseDriver instead of acmDriverClose.
  close();
  // A driver opened by name that nobody released is still open at the codec manager: close it here
  // rather than leave the handle behind when the root goes away.
  if (openedByName_ && handle_ != 0) {
    service_.CloseDriver(handle_, 0, 0);
    handle_ = 0;
  }
}

MMRESULT unaMsAcmDriver::open() {
  if (isOpen()) return MMSYSERR_NOERROR;
  MMRESULT result = service_.acmDriverOpen(&handle_, driverId_, 0);
  if (result != MMSYSERR_NOERROR) handle_ = 0;
  // Makes the next enumFormatTags ask the service again instead of reusing lists gathered through
  // an earlier handle.
  tagsEnumerated_ = false;
  return result;
}

HACMDRIVER unaMsAcmDriver::getHandle() { return open() == MMSYSERR_NOERROR ? handle_ : 0; }

MMRESULT unaMsAcmDriver::close() {
  if (openedByName_ || !isOpen()) return MMSYSERR_NOERROR;
  MMRESULT result = service_.acmDriverClose(handle_, 0);
  handle_ = 0;
  return result;
}

bool unaMsAcmDriver::readDetails() {
  details_.cbStruct = sizeof details_;
  // Either route yields a result code, so one comparison below serves both.
  intptr_t result = openedByName_ ? sendMessage(ACMDM_DRIVER_DETAILS, reinterpret_cast<intptr_t>(&details_), 0)
                                  : intptr_t(service_.acmDriverDetailsW(driverId_, &details_, 0));
  detailsValid_ = result == MMSYSERR_NOERROR;
  return detailsValid_;
}

const ACMDRIVERDETAILSW& unaMsAcmDriver::getDetails() {
  // A successful read is kept; a failed one is tried again on the next call.
  if (!detailsValid_) readDetails();
  return details_;
}

intptr_t unaMsAcmDriver::sendMessage(uint32_t message, intptr_t param1, intptr_t param2) {
  if (openedByName_) return service_.SendDriverMessage(handle_, message, param1, param2);
  // getHandle opens the driver if needed; when that fails, the message goes out with handle 0.
  return service_.acmDriverMessage(getHandle(), message, param1, param2);
}

// Only the sign of delta matters: 5 adds one, 0 just reads. The fetch calls return the old value,
// hence the correction: releasing at count 1 returns 0.
int32_t unaMsAcmDriver::changeRefCount(int32_t delta) {
  if (delta > 0) return refCount_.fetch_add(1) + 1;
  if (delta < 0) return refCount_.fetch_sub(1) - 1;
  return refCount_.load();
}

unaMsAcmFormatTag* unaMsAcmDriver::getFormatTag(size_t index) const {
  return index < formatTags_.size() ? formatTags_[index].get() : nullptr;
}

unaMsAcmFormat* unaMsAcmDriver::getFormat(size_t index) const {
  return index < formats_.size() ? formats_[index].get() : nullptr;
}

MMRESULT unaMsAcmDriver::enumFormatTags(uint32_t flags, bool force, const uint8_t* templ, bool tagsOnly) {
  // The template is not compared, so a new one with unchanged flags takes effect only with force.
  // Switching between tags only and full enumeration does rebuild the lists.
  if (tagsEnumerated_ && !force && lastEnumFlags_ == flags && tagsOnly == tagsOnly_) return MMSYSERR_NOERROR;
  MMRESULT result = open();
  if (result != MMSYSERR_NOERROR) return result;
  // Formats are built on their tag objects, so they are dropped first.
  formats_.clear();
  formatTags_.clear();
  if (templ != nullptr)
    std::memcpy(formatTemplate_, templ, sizeof formatTemplate_);
  else
    std::memset(formatTemplate_, 0, sizeof formatTemplate_);
  // Kept in members because the callbacks receive just an object pointer and need these settings
  // during the enumeration.
  enumFlags_ = flags;
  tagsOnly_ = tagsOnly;
  ACMFORMATTAGDETAILSA details{};
  details.cbStruct = sizeof details;
  result =
      service_.acmFormatTagEnumA(handle_, &details, &unaMsAcmDriver::tagCallback, reinterpret_cast<uintptr_t>(this), 0);
  if (result == MMSYSERR_NOERROR) {
    tagsEnumerated_ = true;
    lastEnumFlags_ = flags;
  }
  return result;
}

bool unaMsAcmDriver::tagCallback(HACMDRIVERID, ACMFORMATTAGDETAILSA* details, uintptr_t instance, uint32_t) {
  auto* driver = reinterpret_cast<unaMsAcmDriver*>(instance);
  if (driver == nullptr || details == nullptr) return false;
  // The tag is stored before its formats are enumerated, since they are created with a pointer to
  // it. The pointer survives growth of the vector, which moves only the owning pointers.
  driver->formatTags_.push_back(std::make_unique<unaMsAcmFormatTag>(driver, *details));
  if (!driver->tagsOnly_) driver->enumFormatsOf(driver->formatTags_.back().get());
  return true;
}

void unaMsAcmDriver::enumFormatsOf(unaMsAcmFormatTag* tag) {
  // At least the 18-byte head is allocated, so the setters below stay in bounds even when the
  // driver reports 0 or 16. With a reported 50, the buffer has 50 bytes and cbSize becomes 32.
  const uint32_t size = std::max(acmWaveFormatHeadSize, maxFormatSize_);
  std::vector<uint8_t> buffer(size, 0);
  uint8_t* wf = buffer.data();
  acmWaveFormatBytes::setFormatTag(wf, uint16_t(tag->getFormatTag()));
  acmWaveFormatBytes::setCbSize(wf, uint16_t(size - acmWaveFormatHeadSize));
  // Channels, rate and bits come from the template, zeros if none was given; enumFlags_ tells the
  // service which of them restrict the result.
  acmWaveFormatBytes::setChannels(wf, acmWaveFormatBytes::channels(formatTemplate_));
  acmWaveFormatBytes::setSamplesPerSec(wf, acmWaveFormatBytes::samplesPerSec(formatTemplate_));
  acmWaveFormatBytes::setBitsPerSample(wf, acmWaveFormatBytes::bitsPerSample(formatTemplate_));
  ACMFORMATDETAILSA details{};
  details.cbStruct = sizeof details;
  details.dwFormatTag = tag->getFormatTag();
  details.pwfx = wf;
  // The driver is told its own largest size; when that is unknown (0) it refuses the enumeration.
  details.cbwfx = maxFormatSize_;
  // The result is not checked: a refused tag adds no formats, and the tag enumeration goes on.
  service_.acmFormatEnumA(getHandle(), &details, &unaMsAcmDriver::formatCallback, reinterpret_cast<uintptr_t>(tag),
                          enumFlags_);
}

bool unaMsAcmDriver::formatCallback(HACMDRIVERID, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t) {
  // Here instance is the tag, not the driver as in tagCallback; the driver is reached through it.
  auto* tag = reinterpret_cast<unaMsAcmFormatTag*>(instance);
  if (tag == nullptr || tag->getDriver() == nullptr || details == nullptr) return false;
  tag->getDriver()->formats_.push_back(std::make_unique<unaMsAcmFormat>(tag, *details));
  return true;
}
