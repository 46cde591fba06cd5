/*
 * Answers the audio compression manager and installable driver calls from a table of declared
 * drivers instead of real codecs. declareDriver() fills the table; a driver's id is firstId plus
 * its index, and opening it adds a handle that maps to the same index. The lookups then read
 * names, sizes, formats and failure switches from that entry. One lock guards the table, the open
 * handles and the call counters. Enumerations copy what they need under the lock and release it
 * before they call back.
 */
#include "acmTableService.h"
#include "acmWaveFormatBytes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Cuts the text to N - 1 characters so that the terminator fits: a field of 4 keeps "abc" of
// "abcdef". Characters behind the terminator are not touched; the callers pass fields of zeroed
// records.
template <size_t N>
void copyText(char16_t (&field)[N], const std::u16string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

bool sameLibraryName(std::u16string a, std::u16string b) {
  // Folds A to Z alone, independent of the locale. Other letters must match exactly.
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Gives 0 for a driver without tags, which leaves the maximum in acmMetrics() unchanged.
uint32_t maxFormatSizeOf(const acmDriverDeclaration& driver) {
  uint32_t size = 0;
  for (const auto& tag : driver.tags) size = std::max(size, tag.formatSize);
  return size;
}

// Builds texts such as "8000 Hz, 8 Bit, Mono", without digit grouping.
std::string formatName(const acmFormatDeclaration& f) {
  std::string channels = f.channels == 1   ? "Mono"
                         : f.channels == 2 ? "Stereo"
                                           : std::to_string(f.channels) + " channels";
  return std::to_string(f.samplesPerSec) + " Hz, " + std::to_string(f.bitsPerSample) + " Bit, " + channels;
}

// Compares just the fields whose flag is set, so with none of the three flags every format
// matches.
bool matchesTemplate(const acmFormatDeclaration& f, const uint8_t* templ, uint32_t flags) {
  if ((flags & ACM_FORMATENUMF_NCHANNELS) && f.channels != acmWaveFormatBytes::channels(templ)) return false;
  if ((flags & ACM_FORMATENUMF_NSAMPLESPERSEC) && f.samplesPerSec != acmWaveFormatBytes::samplesPerSec(templ))
    return false;
  if ((flags & ACM_FORMATENUMF_WBITSPERSAMPLE) && f.bitsPerSample != acmWaveFormatBytes::bitsPerSample(templ))
    return false;
  return true;
}

}  // namespace

// Builds each combination, with channels varying fastest, then bits, then rates. An empty list
// gives an empty result.
std::vector<acmFormatDeclaration> acmPcmFormats(const std::vector<uint32_t>& rates, const std::vector<uint16_t>& bits,
                                                const std::vector<uint16_t>& channels) {
  std::vector<acmFormatDeclaration> formats;
  for (uint32_t rate : rates)
    for (uint16_t b : bits)
      for (uint16_t ch : channels) {
        // Whole bytes per frame: 2 channels * 16 bit / 8 = 4, and at 22050 Hz the next line makes
        // 88200 bytes per second. 12 bit mono is cut to 1 byte.
        uint16_t align = uint16_t(ch * b / 8);
        formats.push_back({ch, rate, b, align, rate * align});
      }
  return formats;
}

HACMDRIVERID acmTableService::declareDriver(acmDriverDeclaration driver) {
  std::lock_guard guard(lock_);
  drivers_.push_back(std::move(driver));
  // The new entry is already in the table, hence the - 1: the first driver gets firstId itself.
  // Drivers are only appended, so an id keeps pointing at its entry.
  return firstId + drivers_.size() - 1;
}

acmTableService::counters acmTableService::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

size_t acmTableService::openHandleCount() const {
  std::lock_guard guard(lock_);
  return openHandles_.size();
}

// Accepts a driver id or an open handle and returns the table index, or -1 for neither. It takes
// no lock, so the caller must hold it. Ids are tested first, so handle numbers must lie outside
// the id range.
int acmTableService::driverIndexOf(uintptr_t object) const {
  if (object >= firstId && object < firstId + drivers_.size()) return int(object - firstId);
  auto it = openHandles_.find(object);
  return it == openHandles_.end() ? -1 : it->second;
}

bool acmTableService::isOpenHandle(uintptr_t object) const { return openHandles_.count(object) != 0; }

// Returns a copy that stays valid after the lock is released. The index is not checked, so callers
// test the result of driverIndexOf() first.
acmDriverDeclaration acmTableService::declarationOf(int index) const { return drivers_[size_t(index)]; }

uint32_t acmTableService::acmGetVersion() { return 0x04000000; }  // 4.00, build 0

MMRESULT acmTableService::acmMetrics(HACMOBJ object, uint32_t metric, void* value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  std::lock_guard guard(lock_);
  uint32_t size = 0;
  // Object 0 asks for the largest format of the whole table. Drivers that fail this metric are
  // skipped here, but cause an error when they are asked for by id or handle.
  if (object == 0) {
    for (const auto& d : drivers_)
      if (!d.failsMetrics) size = std::max(size, maxFormatSizeOf(d));
  } else {
    int index = driverIndexOf(object);
    if (index < 0) return MMSYSERR_INVALHANDLE;
    if (drivers_[size_t(index)].failsMetrics) return MMSYSERR_NOTSUPPORTED;
    size = maxFormatSizeOf(drivers_[size_t(index)]);
  }
  // The caller's memory must hold 4 bytes; copying them makes no demand on its alignment.
  std::memcpy(value, &size, sizeof size);
  return MMSYSERR_NOERROR;
}

MMRESULT acmTableService::acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags) {
  if (callback == nullptr) return MMSYSERR_INVALPARAM;
  // A snapshot of ids and support flags. Drivers that are not listed are left out here, yet
  // acmDriverOpen() still opens them by id.
  std::vector<std::pair<HACMDRIVERID, uint32_t>> listed;
  {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < drivers_.size(); ++i)
      if (drivers_[i].listed) listed.emplace_back(firstId + i, drivers_[i].support);
  }
  // Called without the lock: callbacks may come back into the service.
  for (auto [id, support] : listed)
    if (!callback(id, instance, support)) break;
  return MMSYSERR_NOERROR;
}

MMRESULT acmTableService::acmDriverOpen(HACMDRIVER* handle, HACMDRIVERID id, uint32_t flags) {
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard guard(lock_);
  // Counted before the id is checked, so refused opens show up in calls() too; only a null handle
  // pointer is turned away uncounted.
  ++calls_.driverOpen;
  if (id < firstId || id >= firstId + drivers_.size()) return MMSYSERR_INVALHANDLE;
  int index = int(id - firstId);
  if (drivers_[size_t(index)].failsOpen) return MMSYSERR_NODRIVER;
  *handle = nextHandle_++;
  openHandles_[*handle] = index;
  return MMSYSERR_NOERROR;
}

MMRESULT acmTableService::acmDriverClose(HACMDRIVER handle, uint32_t flags) {
  std::lock_guard guard(lock_);
  ++calls_.driverClose;
  // Erasing tells whether the handle was open, so closing it a second time reports an invalid
  // handle.
  return openHandles_.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

// Runs under the caller's lock. It builds a complete record first and then copies as much of it as
// the caller has declared room for.
MMRESULT acmTableService::fillDetails(int index, ACMDRIVERDETAILSW* details) const {
  if (details == nullptr || details->cbStruct == 0) return MMSYSERR_INVALPARAM;
  const auto& d = drivers_[size_t(index)];
  if (d.failsDetails) return MMSYSERR_NOTSUPPORTED;
  ACMDRIVERDETAILSW full{};
  // A caller with a shorter structure gets just that many bytes, and a longer one is capped at the
  // full size. The value written back is the number of bytes filled in.
  full.cbStruct = std::min<uint32_t>(details->cbStruct, sizeof full);
  full.fccType = 0x63647561;  // 'audc'
  full.wMid = d.mid;
  full.wPid = d.pid;
  full.vdwACM = 0x04000000;
  full.vdwDriver = d.driverVersion;
  full.fdwSupport = d.support;
  full.cFormatTags = uint32_t(d.tags.size());
  copyText(full.szShortName, d.shortName);
  copyText(full.szLongName, d.longName);
  copyText(full.szCopyright, d.copyright);
  copyText(full.szLicensing, d.licensing);
  copyText(full.szFeatures, d.features);
  std::memcpy(details, &full, full.cbStruct);
  return MMSYSERR_NOERROR;
}

MMRESULT acmTableService::acmDriverDetailsW(HACMDRIVERID id, ACMDRIVERDETAILSW* details, uint32_t flags) {
  std::lock_guard guard(lock_);
  // An open handle works here as well as an id, because the lookup takes both.
  int index = driverIndexOf(id);
  return index < 0 ? MMSYSERR_INVALHANDLE : fillDetails(index, details);
}

intptr_t acmTableService::acmDriverMessage(HACMDRIVER handle, uint32_t message, intptr_t param1, intptr_t param2) {
  std::lock_guard guard(lock_);
  // A driver id is not enough here, although driverIndexOf() would accept it: messages need an
  // open handle.
  if (!isOpenHandle(handle)) return MMSYSERR_INVALHANDLE;
  if (message != ACMDM_DRIVER_DETAILS) return MMSYSERR_NOTSUPPORTED;
  return fillDetails(driverIndexOf(handle), reinterpret_cast<ACMDRIVERDETAILSW*>(param1));
}

MMRESULT acmTableService::acmFormatTagEnumA(HACMDRIVER handle, ACMFORMATTAGDETAILSA* details,
                                            ACMFORMATTAGENUMCBA callback, uintptr_t instance, uint32_t flags) {
  // The whole record is assigned to *details below, so a smaller structure must be refused.
  if (details == nullptr || callback == nullptr || details->cbStruct < sizeof(ACMFORMATTAGDETAILSA))
    return MMSYSERR_INVALPARAM;
  acmDriverDeclaration driver;
  HACMDRIVERID id;
  {
    std::lock_guard guard(lock_);
    ++calls_.tagEnum;
    int index = driverIndexOf(handle);
    if (index < 0) return MMSYSERR_INVALHANDLE;
    // Copied so that the loop can run without the lock: a callback may close the handle or declare
    // drivers without disturbing the enumeration.
    driver = declarationOf(index);
    id = firstId + uint32_t(index);
  }
  for (size_t i = 0; i < driver.tags.size(); ++i) {
    const auto& tag = driver.tags[i];
    ACMFORMATTAGDETAILSA record{};
    record.cbStruct = sizeof record;
    record.dwFormatTagIndex = uint32_t(i);
    record.dwFormatTag = tag.formatTag;
    record.cbFormatSize = tag.formatSize;
    record.fdwSupport = driver.support;
    record.cStandardFormats = uint32_t(tag.formats.size());
    copyText(record.szFormatTag, tag.name);
    *details = record;
    // The callback receives the driver's id, not the handle that was passed in. Each round
    // rewrites *details in full, so changes made by a callback do not carry over.
    if (!callback(id, details, instance, driver.support)) break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmTableService::acmFormatEnumA(HACMDRIVER handle, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback,
                                         uintptr_t instance, uint32_t flags) {
  if (details == nullptr || callback == nullptr || details->cbStruct < sizeof(ACMFORMATDETAILSA) ||
      details->pwfx == nullptr)
    return MMSYSERR_INVALPARAM;
  acmDriverDeclaration driver;
  HACMDRIVERID id;
  {
    std::lock_guard guard(lock_);
    ++calls_.formatEnum;
    int index = driverIndexOf(handle);
    if (index < 0) return MMSYSERR_INVALHANDLE;
    driver = declarationOf(index);
    id = firstId + uint32_t(index);
  }
  // These three are saved first because each reported record overwrites *details: cbwfx, for one,
  // becomes the size of the format and no longer that of the buffer.
  uint8_t* buffer = details->pwfx;
  const uint32_t bufferSize = details->cbwfx;
  const uint32_t wantedTag = details->dwFormatTag;
  // The caller's buffer also carries the template the restricting flags compare with.
  uint8_t templ[acmWaveFormatHeadSize] = {};
  // Must happen before the loop, which clears the buffer for each match. If the buffer is shorter
  // than the head, the missing template bytes stay 0.
  std::memcpy(templ, buffer, std::min(bufferSize, acmWaveFormatHeadSize));
  // Counts reported formats across tags, so formats dropped by the template leave no gaps in the
  // index.
  uint32_t index = 0;
  for (const auto& tag : driver.tags) {
    if (wantedTag != WAVE_FORMAT_UNKNOWN && tag.formatTag != wantedTag) continue;
    // Checked per wanted tag, so when tags of different size are enumerated, formats of earlier
    // tags may already have been reported.
    if (bufferSize < tag.formatSize)
      return MMSYSERR_INVALPARAM;  // the caller's buffer cannot hold a format of this tag
    for (const auto& f : tag.formats) {
      if (!matchesTemplate(f, templ, flags)) continue;
      // Clears the full buffer, so bytes behind the head are 0 and nothing remains of the previous
      // format.
      std::memset(buffer, 0, bufferSize);
      acmWaveFormatBytes::setHead(buffer, tag.formatTag, f.channels, f.samplesPerSec, f.avgBytesPerSec, f.blockAlign,
                                  f.bitsPerSample);
      // The extra size is what the format has beyond the head: exactly the head size gives 0, and
      // a shorter record has no such field to write.
      if (tag.formatSize >= acmWaveFormatHeadSize)
        acmWaveFormatBytes::setCbSize(buffer, uint16_t(tag.formatSize - acmWaveFormatHeadSize));
      ACMFORMATDETAILSA record{};
      record.cbStruct = details->cbStruct;
      record.dwFormatIndex = index++;
      record.dwFormatTag = tag.formatTag;
      record.fdwSupport = driver.support;
      record.pwfx = buffer;
      record.cbwfx = tag.formatSize;
      copyText(record.szFormat, formatName(f));
      *details = record;
      // Returns rather than breaks, since a break would leave just the inner loop and go on with
      // the next tag.
      if (!callback(id, details, instance, driver.support)) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

// Looks a driver up by library name, ignoring ASCII case. 0 means failure, whether the name is
// null, empty or unknown, or the driver refuses to open.
HDRVR acmTableService::OpenDriver(const char16_t* libraryName, const char16_t* sectionName, intptr_t param) {
  std::lock_guard guard(lock_);
  ++calls_.openDriver;
  if (libraryName == nullptr || *libraryName == 0) return 0;
  for (size_t i = 0; i < drivers_.size(); ++i) {
    const auto& d = drivers_[i];
    if (!d.libraryName.empty() && sameLibraryName(d.libraryName, libraryName)) {
      // The first match decides: a later driver with the same library name is not tried.
      if (d.failsOpen) return 0;
      // Drawn from the same counter and map as the handles of acmDriverOpen(), so
      // acmDriverMessage() accepts this handle as well.
      HDRVR handle = nextHandle_++;
      openHandles_[handle] = int(i);
      return handle;
    }
  }
  return 0;
}

intptr_t acmTableService::CloseDriver(HDRVR handle, intptr_t param1, intptr_t param2) {
  std::lock_guard guard(lock_);
  ++calls_.closeDriver;
  // The result is the reverse of acmDriverClose(): 1 for a handle that was open, 0 for an unknown
  // one.
  return openHandles_.erase(handle) ? 1 : 0;
}

// Takes no lock here, because acmDriverMessage() takes it. Errors therefore come back as that
// method's result codes.
intptr_t acmTableService::SendDriverMessage(HDRVR handle, uint32_t message, intptr_t param1, intptr_t param2) {
  return acmDriverMessage(handle, message, param1, param2);
}
