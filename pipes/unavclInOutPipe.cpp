/*
 * Links pipes into chains and drives them, so that opening, closing, format records and produced
 * buffers pass from a pipe to its consumers. Activation goes through doSetActive, where a marker
 * and a gate let one change run at a time. Data enters at write, reaches doWrite directly or
 * through the proxy thread, and leaves through onNewData. A link is held twice, in the provider's
 * consumers_ and in the consumer's providers_, and the add and remove methods call each other to
 * keep both lists in step.
 */
#include "unavclInOutPipe.h"

#include "unaChecksum.h"
#include "unaDateTimeText.h"
#include "unaFiles.h"
#include "unaText.h"
#include "unaTimeMark.h"

#include <thread>

unavclInOutPipe::unavclInOutPipe(unaComponent* owner) : unaComponent(owner) {
  consumers_.lockTimeout = linkLockTimeout;
  providers_.lockTimeout = linkLockTimeout;
  dataProxy_ = std::make_unique<unaDataProxyThread>(this);
}

unavclInOutPipe::~unavclInOutPipe() = default;  // derived classes start the destruction protocol

// Closing comes first because it runs virtual methods that need the derived object and its device.
// The links are then cut from copies of the lists, since each removal calls back into this pipe
// and changes the list being walked.
void unavclInOutPipe::BeforeDestruction() {
  close(0);
  for (unavclInOutPipe* provider : snapshot(providers_)) provider->removeConsumer(this);
  for (unavclInOutPipe* consumer : snapshot(consumers_)) consumer->removeProvider(this);
  dataProxy_->stop();
  unaComponent::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------------------
// activation

bool unavclInOutPipe::active() const {
  // While loading or designing nothing is really opened, so the recorded wish is reported and a
  // value set then reads back as set.
  if (isLoading() || isDesigning()) return activeAtLoad_.load();
  return isActive();
}

void unavclInOutPipe::setActive(bool value) { doSetActive(value, activationTimeout); }

bool unavclInOutPipe::open() {
  setActive(true);
  return active();
}

void unavclInOutPipe::close(uint32_t timeout) { doSetActive(false, timeout == 0 ? activationTimeout : timeout); }

// Returns the state reached, not success: a close that worked returns false. At least one attempt
// is made whatever the timeout.
bool unavclInOutPipe::doSetActive(bool value, uint32_t timeout) {
  if (isLoading() || isDesigning()) {
    activeAtLoad_.store(value);
    return active();
  }
  const uint64_t mark = readTimeMark();
  const int32_t marker = value ? 1 : -1;
  for (;;) {
    // Must be reset in each round, because a failed compare_exchange_strong overwrites it with the
    // marker it found.
    int32_t expected = 0;
    if (activationMarker_.compare_exchange_strong(expected, marker)) {
      if (activationGate_.enter(timeout)) {
        try {
          // The format goes out before this pipe opens, so the consumers are set up before its
          // first buffer reaches them.
          if (value) sendFormatToConsumers(true);
          if (isActive() != value) {
            try {
              if (value)
                doOpen();
              else
                doClose();
            } catch (...) {
              // the outcome is read back from active
            }
          }
          // Runs even when this pipe was already in the wanted state, so consumers that differ
          // from it are brought in line.
          activateConsumers(value, timeout);
        } catch (...) {
        }
        activationMarker_.store(0);
        activationGate_.leave();
        break;
      }
      // The gate was not had: free the marker too, or no later change could ever run.
      activationMarker_.store(0);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The time is checked only between attempts, so the timeout is no upper bound. With 3000 ms, a
    // marker freed after 2900 ms still leaves a gate wait of up to 3000 ms, nearly 5900 ms
    // together.
    if (msSinceMark32(mark) > timeout || isActive() == value) break;
  }
  return active();
}

void unavclInOutPipe::activateConsumers(bool value, uint32_t timeout) {
  // If the list can't be locked within 300 ms, the consumers keep their present state and the
  // caller isn't told.
  if (!autoActivate() || !unaList::lockNonEmpty(&consumers_, linkLockTimeout)) return;
  for (uint32_t i = 0; i < consumers_.count(); ++i) fromItem(consumers_.get(int32_t(i)))->doSetActive(value, timeout);
  consumers_.unlock();
}

void unavclInOutPipe::Loaded() {
  // The base call ends the loading state and has to come first; otherwise setActive would only
  // record the wish again instead of opening the pipe.
  unaComponent::Loaded();
  if (activeAtLoad_.load()) setActive(true);
}

void unavclInOutPipe::Notification(unaComponent* component, unaOperation operation) {
  unaComponent::Notification(component, operation);
  auto* pipe = dynamic_cast<unavclInOutPipe*>(component);
  // The lists hold plain pointers, so a pipe that goes away must leave both of them. The entries
  // are removed directly, without calling back into the departing pipe.
  if (operation != unaOperation::opRemove || pipe == nullptr || pipe == this) return;
  if (unaList::lockNonEmpty(&providers_, linkLockTimeout)) {
    providers_.removeItem(asItem(pipe), unalrm_keep);
    providers_.unlock();
  }
  if (unaList::lockNonEmpty(&consumers_, linkLockTimeout)) {
    consumers_.removeItem(asItem(pipe), unalrm_keep);
    consumers_.unlock();
  }
}

// ---------------------------------------------------------------------------------------------------
// open and close

bool unavclInOutPipe::doOpen() {
  inBytes_.store(0);
  outBytes_.store(0);
  {
    std::lock_guard guard(dumpNamesLock_);
    // The names are copied so that a property change during a run can't redirect a dump that is
    // already being written.
    dumpOutputPath_ = trimText(dumpOutput_);
    dumpInputPath_ = trimText(dumpInput_);
  }
  // Switched on provisionally, because appendDumpLine writes its header only to dumps that are on.
  dumpOutputOn_.store(!dumpOutputPath_.empty());
  dumpInputOn_.store(!dumpInputPath_.empty());
  appendDumpLine("Started");
  // Dumping stays off for a file that could not be created.
  dumpOutputOn_.store(dumpOutputOn_.load() && fileIsPresent(dumpOutputPath_));
  dumpInputOn_.store(dumpInputOn_.load() && fileIsPresent(dumpInputPath_));
  return true;
}

void unavclInOutPipe::doClose() {
  // The proxy thread appends to the input dump, so it stops before the closing line is written.
  // The next enqueue starts a new run, which reads dumpInputOn afresh.
  dataProxy_->stop(INFINITE);
  appendDumpLine("Stopped");
}

void unavclInOutPipe::appendDumpLine(const char* what) {
  if (!dumpOutputOn_.load() && !dumpInputOn_.load()) return;
  const std::string line = std::string("\r\n--- Log ") + what + ": " + wideToUtf8(formatDateText()) + " " +
                           wideToUtf8(formatTimeText(nullptr, L"HH:mm")) + " ---\r\n";
  if (dumpOutputOn_.load()) writeTextFileAt(dumpOutputPath_, line, 0, unafo_end);
  if (dumpInputOn_.load()) writeTextFileAt(dumpInputPath_, line, 0, unafo_end);
}

void unavclInOutPipe::appendInputDump(const void* data, uint32_t len) {
  writeFileAt(dumpInputPath_, data, len, 0, unafo_end);
}

std::string unavclInOutPipe::dumpInput() const {
  // The lock keeps the string from being copied while another thread assigns it. The result is the
  // property value, which may differ from the path in use since the last open.
  std::lock_guard guard(dumpNamesLock_);
  return dumpInput_;
}

void unavclInOutPipe::setDumpInput(const std::string& value) {
  std::lock_guard guard(dumpNamesLock_);
  dumpInput_ = value;
}

std::string unavclInOutPipe::dumpOutput() const {
  std::lock_guard guard(dumpNamesLock_);
  return dumpOutput_;
}

void unavclInOutPipe::setDumpOutput(const std::string& value) {
  std::lock_guard guard(dumpNamesLock_);
  dumpOutput_ = value;
}

// ---------------------------------------------------------------------------------------------------
// data

int32_t unavclInOutPipe::write(const void* data, uint32_t len, unavclInOutPipe* provider) {
  if (data == nullptr || len == 0) return 0;
  int32_t result;
  if (enableDataProxy()) {
    // Here the result means queued, not written: doWrite and the input dump follow later on the
    // proxy thread, and inBytes_ already counts the buffer.
    result = int32_t(dataProxy_->enqueue(data, len, provider));
  } else {
    result = doWrite(data, len, provider);
    if (dumpInputOn_.load()) appendInputDump(data, len);
  }
  if (result > 0) inBytes_.fetch_add(uint64_t(result));
  return result;
}

bool unavclInOutPipe::onNewData(void* data, uint32_t len, unavclInOutPipe* provider) {
  if (data == nullptr || len == 0) return false;
  // The handler may change the block in place, so it runs before the consumers, the output dump
  // and onDataAvailable, which then see the changed bytes.
  if (onDataDSP) onDataDSP(this, data, len);
  // The list stays locked while the consumers write: a consumer being destroyed must first take
  // itself off this list, so it cannot go away in the middle of a write.
  if (unaList::lockNonEmpty(&consumers_, linkLockTimeout)) {
    for (uint32_t i = 0; i < consumers_.count(); ++i) {
      unavclInOutPipe* consumer = fromItem(consumers_.get(int32_t(i)));
      if (consumer->active()) consumer->write(data, len, provider);
    }
    consumers_.unlock();
  }
  if (dumpOutputOn_.load()) writeFileAt(dumpOutputPath_, data, len, 0, unafo_end);
  outBytes_.fetch_add(len);
  if (onDataAvailable) onDataAvailable(this, data, len);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// format exchange

uint32_t unavclInOutPipe::getFormatExchangeData(std::vector<uint8_t>& data) {
  // A length of 0 tells sendFormatToConsumers that this pipe has no format to send.
  data.clear();
  return 0;
}

void unavclInOutPipe::sendFormatToConsumers(bool restoreActiveState) {
  if (!isFormatProvider() || consumers_.count() == 0) return;
  std::vector<uint8_t> record;
  const uint32_t len = getFormatExchangeData(record);
  if (len == 0) return;
  const uint32_t crc = checksum32(record.data(), len, 0xFFFFFFFFu);
  // An unchanged record is not sent again. The checksum is stored before delivery, so a consumer's
  // refusal doesn't cause the same record to be repeated at the next open.
  if (crc != lastFormatCrc_.load()) {
    lastFormatCrc_.store(crc);
    notifyConsumersFormat(record.data(), len, this, restoreActiveState);
  }
}

bool unavclInOutPipe::notifyConsumersFormat(const void* data, uint32_t len, unavclInOutPipe* provider,
                                            bool restoreActiveState) {
  // A pipe that isn't a format provider ends the chain here and reports success. A provider with
  // no consumers, or whose list can't be locked, reports false.
  if (!isFormatProvider()) return true;
  if (!unaList::lockNonEmpty(&consumers_, linkLockTimeout)) return false;
  bool result = true;
  if (!isDesigning())
    for (uint32_t i = 0; i < consumers_.count(); ++i)
      if (!fromItem(consumers_.get(int32_t(i)))->applyFormat(data, len, provider, restoreActiveState)) result = false;
  consumers_.unlock();
  return result;
}

bool unavclInOutPipe::applyFormat(const void* data, uint32_t len, unavclInOutPipe* provider, bool restoreActiveState) {
  bool allowFormatChange = true;
  if (onFormatChangeBefore) onFormatChangeBefore(this, provider, data, len, allowFormatChange);
  // A veto from the handler stops the record here: consumers further down don't get it and
  // onFormatChangeAfter isn't called.
  if (!allowFormatChange) return false;
  const bool result = notifyConsumersFormat(data, len, provider, restoreActiveState);
  if (onFormatChangeAfter) onFormatChangeAfter(this, provider, data, len);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// linking

bool unavclInOutPipe::listed(unaObjectList& list, unavclInOutPipe* pipe) { return list.indexOf(asItem(pipe)) >= 0; }

// Copies the list so that callers can add or remove links while walking it. If the lock isn't had,
// the copy is empty and looks like a pipe without links.
std::vector<unavclInOutPipe*> unavclInOutPipe::snapshot(unaObjectList& list) {
  std::vector<unavclInOutPipe*> copy;
  if (list.lock(linkLockTimeout)) {
    for (uint32_t i = 0; i < list.count(); ++i) copy.push_back(fromItem(list.get(int32_t(i))));
    list.unlock();
  }
  return copy;
}

// Returns null for an index out of range and also when the lock isn't had. The pointer is used
// after the lock is released, so it is good only while that pipe lives.
unavclInOutPipe* unavclInOutPipe::getConsumer(size_t index) const {
  unavclInOutPipe* result = nullptr;
  if (consumers_.lock(linkLockTimeout)) {
    if (index < consumers_.count()) result = fromItem(consumers_.get(int32_t(index)));
    consumers_.unlock();
  }
  return result;
}

unavclInOutPipe* unavclInOutPipe::getProvider(size_t index) const {
  unavclInOutPipe* result = nullptr;
  if (providers_.lock(linkLockTimeout)) {
    if (index < providers_.count()) result = fromItem(providers_.get(int32_t(index)));
    providers_.unlock();
  }
  return result;
}

unavclInOutPipe* unavclInOutPipe::consumer() const { return getConsumer(0); }

void unavclInOutPipe::setConsumer(unavclInOutPipe* value) {
  if (!consumers_.lock(linkLockTimeout)) return;
  unavclInOutPipe* first = consumers_.count() > 0 ? fromItem(consumers_.get(0)) : nullptr;
  // Setting the present first consumer again changes nothing and sends no format. Null only
  // removes the first consumer.
  if (value != first) {
    if (first != nullptr) removeConsumer(first);
    if (value != nullptr) addConsumer(value, true);
  }
  consumers_.unlock();
}

bool unavclInOutPipe::addConsumer(unavclInOutPipe* consumer, bool forceNewFormat) {
  if (consumer == nullptr || !consumers_.lock(linkLockTimeout)) return false;
  const bool added = !listed(consumers_, consumer);
  if (added) consumers_.add(asItem(consumer));
  consumers_.unlock();
  if (added) freeNotification(consumer);
  // The list check ends the mutual recursion. For A.addConsumer(B), A lists B and calls
  // B.addProvider(A), which finds B already listed in A and returns.
  if (!listed(consumer->providers_, this)) consumer->addProvider(this);
  if (!added) return true;
  // Without the reset, a record equal to the last one sent would be held back and the new consumer
  // would never get it. Consumers already linked receive it again too.
  if (forceNewFormat) resetLastFormatCrc();
  const bool isOn = active();
  sendFormatToConsumers(isOn);
  // With autoActivate on, the new consumer takes over this pipe's state, so linking to a closed
  // pipe closes it.
  activateConsumers(isOn, addConsumerActivationTimeout);
  return true;
}

bool unavclInOutPipe::addProvider(unavclInOutPipe* provider) {
  if (provider == nullptr || !providers_.lock(linkLockTimeout)) return false;
  if (!listed(providers_, provider)) providers_.add(asItem(provider));
  providers_.unlock();
  if (!listed(provider->consumers_, this)) provider->addConsumer(this, true);
  return true;
}

void unavclInOutPipe::removeConsumer(unavclInOutPipe* consumer) {
  if (consumer == nullptr) return;
  consumers_.removeItem(asItem(consumer), unalrm_keep);
  // This side's entry is already gone, so when the other side calls back it finds nothing listed
  // and the recursion ends.
  if (listed(consumer->providers_, this)) consumer->removeProvider(this);
}

void unavclInOutPipe::removeProvider(unavclInOutPipe* provider) {
  if (provider == nullptr) return;
  providers_.removeItem(asItem(provider), unalrm_keep);
  if (listed(provider->consumers_, this)) provider->removeConsumer(this);
}

// A link already listed on both sides returns early from addConsumer, so relinking sends no format
// for it.
void unavclInOutPipe::relinkProviders(bool relink) {
  for (unavclInOutPipe* provider : snapshot(providers_)) {
    if (relink)
      provider->addConsumer(this, true);
    else
      provider->removeConsumer(this);
  }
}
