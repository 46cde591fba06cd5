/*
 * Owns a list of driver objects and fills it in two ways: by enumerating the service, which calls
 * back with each driver, and by opening a library by name. The lookups walk that list, so they
 * find nothing until it has been filled. Drivers opened by name are reference counted and leave
 * the list on their last release.
 */
#include "unaMsAcm.h"

#include <algorithm>

unaMsAcm::unaMsAcm(unaAcmService* service)
    : service_(service ? *service : defaultAcmService()), version_(service_.acmGetVersion()) {}

unaMsAcm::~unaMsAcm() = default;

void unaMsAcm::enumDrivers(uint32_t flags) {
  // Destroys the earlier driver objects, so pointers obtained from getDriver or the find methods
  // become invalid.
  drivers_.clear();
  service_.acmDriverEnum(&unaMsAcm::driverCallback, reinterpret_cast<uintptr_t>(this), flags);
}

bool unaMsAcm::driverCallback(HACMDRIVERID id, uintptr_t instance, uint32_t support) {
  reinterpret_cast<unaMsAcm*>(instance)->addDriver(id, support);
  return true;  // always to the end
}

unaMsAcmDriver* unaMsAcm::addDriver(HACMDRIVERID id, uint32_t support) {
  drivers_.push_back(std::make_unique<unaMsAcmDriver>(this, id, support, std::u16string()));
  return drivers_.back().get();
}

unaMsAcmDriver* unaMsAcm::getDriver(size_t index) const {
  return index < drivers_.size() ? drivers_[index].get() : nullptr;
}

unaMsAcmDriver* unaMsAcm::findDriverByMidPid(uint16_t mid, uint16_t pid) {
  for (auto& driver : drivers_) {
    const ACMDRIVERDETAILSW& details = driver->getDetails();
    // getDetails returns the record even after a failed query, so the ids count only when
    // detailsValid agrees.
    if (driver->detailsValid() && details.wMid == mid && details.wPid == pid) return driver.get();
  }
  return nullptr;
}

unaMsAcmDriver* unaMsAcm::findDriverByFormatTag(uint32_t formatTag) {
  // PCM is looked up by ids because other drivers, such as the G.711 codec, can list the PCM tag
  // as well.
  if (formatTag == WAVE_FORMAT_PCM) return findDriverByMidPid(MM_MICROSOFT, MM_MSFT_ACM_PCM);
  for (auto& driver : drivers_) {
    // A driver that cannot be opened lists no tags.
    if (driver->enumFormatTags(0, false, nullptr, true) != MMSYSERR_NOERROR) continue;
    for (size_t i = 0; i < driver->getFormatTagCount(); ++i)
      if (driver->getFormatTag(i)->getFormatTag() == formatTag) return driver.get();
  }
  return nullptr;
}

unaMsAcmDriver* unaMsAcm::openDriverByName(const std::u16string& libraryName) {
  HDRVR handle = service_.OpenDriver(libraryName.c_str(), nullptr, 0);
  if (handle == 0) return nullptr;
  // Each successful call adds a new object with its own handle, even for a name that is already
  // open.
  drivers_.push_back(std::make_unique<unaMsAcmDriver>(this, handle, 0, libraryName));
  unaMsAcmDriver* driver = drivers_.back().get();
  driver->changeRefCount(1);
  return driver;
}

void unaMsAcm::releaseDriver(unaMsAcmDriver* driver) {
  if (driver == nullptr) return;
  if (driver->changeRefCount(-1) != 0) return;
  service_.CloseDriver(driver->getDriverId(), 0, 0);
  // Must precede the erase: the destructor closes any handle that a driver opened by name still
  // holds.
  driver->forgetHandle();
  auto it = std::find_if(drivers_.begin(), drivers_.end(), [driver](const auto& d) { return d.get() == driver; });
  if (it != drivers_.end()) drivers_.erase(it);
}
