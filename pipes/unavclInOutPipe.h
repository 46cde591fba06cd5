// Base of every pipe component: activation under a marker and a gate, links to consumers and
// providers, format exchange, delivery of produced data, the data proxy and the dump files.
// The wave pipe supplies the device behind the abstract operations.
#pragma once

#include "unaComponent.h"
#include "unaDataProxyThread.h"
#include "unaInProcessGate.h"
#include "unaObjectList.h"
#include "unavclPipeEvents.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class unavclInOutPipe : public unaComponent {
public:
  static constexpr uint32_t activationTimeout = 3000;
  static constexpr uint32_t linkLockTimeout = 300;
  static constexpr uint32_t addConsumerActivationTimeout = 10000;

  explicit unavclInOutPipe(unaComponent* owner = nullptr);
  ~unavclInOutPipe() override;

  // --- activation
  bool active() const;
  void setActive(bool value);
  bool open();
  void close(uint32_t timeout = 0);  // 0: 3000 ms
  bool doSetActive(bool value, uint32_t timeout);

  // --- data: returns the bytes accepted; 0 for null data, len 0, a closed device or a full queue
  int32_t write(const void* data, uint32_t len, unavclInOutPipe* provider = nullptr);

  // --- linking
  unavclInOutPipe* consumer() const;
  void setConsumer(unavclInOutPipe* value);
  size_t consumerCount() const { return consumers_.count(); }
  size_t providerCount() const { return providers_.count(); }
  unavclInOutPipe* getConsumer(size_t index) const;
  unavclInOutPipe* getProvider(size_t index) const;
  virtual bool addProvider(unavclInOutPipe* provider);
  virtual void removeProvider(unavclInOutPipe* provider);
  virtual bool addConsumer(unavclInOutPipe* consumer, bool forceNewFormat = true);
  virtual void removeConsumer(unavclInOutPipe* consumer);

  // --- format exchange
  virtual bool applyFormat(const void* data, uint32_t len, unavclInOutPipe* provider, bool restoreActiveState);
  virtual uint32_t getFormatExchangeData(std::vector<uint8_t>& data);
  uint32_t lastFormatCrc() const { return lastFormatCrc_.load(); }

  // --- device side
  virtual int32_t doWrite(const void* data, uint32_t len, unavclInOutPipe* provider) = 0;
  virtual uint32_t read(void* data, uint32_t len) = 0;
  virtual uint32_t getDataAvailable(uint32_t index) = 0;
  virtual int64_t getPosition() { return 0; }
  virtual bool isActive() const = 0;
  virtual bool enter(uint32_t timeout) = 0;
  virtual void leave() = 0;
  // Delivery of a produced buffer: onDataDSP, consumers, output dump, count, onDataAvailable.
  virtual bool onNewData(void* data, uint32_t len, unavclInOutPipe* provider);

  // --- properties
  bool isFormatProvider() const { return isFormatProvider_.load(); }
  void setIsFormatProvider(bool value) { isFormatProvider_.store(value); }
  bool autoActivate() const { return autoActivate_.load(); }
  void setAutoActivate(bool value) { autoActivate_.store(value); }
  bool enableDataProxy() const { return enableDataProxy_.load(); }
  void setEnableDataProxy(bool value) { enableDataProxy_.store(value); }
  bool enableDataProcessing() const { return enableDataProcessing_.load(); }
  virtual void setEnableDataProcessing(bool value) { enableDataProcessing_.store(value); }
  // Dump files: any path the user chooses; bytes are only ever appended. A change takes effect at
  // the next open.
  std::string dumpInput() const;
  void setDumpInput(const std::string& value);
  std::string dumpOutput() const;
  void setDumpOutput(const std::string& value);
  bool dumpInputOn() const { return dumpInputOn_.load(); }
  bool dumpOutputOn() const { return dumpOutputOn_.load(); }
  void appendInputDump(const void* data, uint32_t len);

  uint64_t inBytes() const { return inBytes_.load(); }
  uint64_t outBytes() const { return outBytes_.load(); }
  unaDataProxyThread& dataProxy() { return *dataProxy_; }

  unavclPipeDataEvent onDataAvailable;
  unavclPipeDataEvent onDataDSP;
  unavclPipeAfterFormatChangeEvent onFormatChangeAfter;
  unavclPipeBeforeFormatChangeEvent onFormatChangeBefore;

protected:
  virtual bool doOpen();
  virtual void doClose();
  void Loaded() override;
  void Notification(unaComponent* component, unaOperation operation) override;
  void BeforeDestruction() override;

  void sendFormatToConsumers(bool restoreActiveState);
  bool notifyConsumersFormat(const void* data, uint32_t len, unavclInOutPipe* provider, bool restoreActiveState);
  void activateConsumers(bool value, uint32_t timeout);
  void relinkProviders(bool relink);
  void resetLastFormatCrc() { lastFormatCrc_.store(0); }

private:
  static unaObject* asItem(unavclInOutPipe* pipe) { return pipe; }
  static unavclInOutPipe* fromItem(void* item) { return static_cast<unavclInOutPipe*>(static_cast<unaObject*>(item)); }
  static bool listed(unaObjectList& list, unavclInOutPipe* pipe);
  static std::vector<unavclInOutPipe*> snapshot(unaObjectList& list);
  void appendDumpLine(const char* what);

  std::atomic<bool> activeAtLoad_{false};
  std::atomic<bool> isFormatProvider_{false};
  std::atomic<bool> autoActivate_{true};
  std::atomic<bool> enableDataProxy_{false};
  std::atomic<int32_t> activationMarker_{0};
  std::atomic<bool> enableDataProcessing_{true};

  mutable std::mutex dumpNamesLock_;
  std::string dumpOutput_, dumpInput_;          // property values
  std::string dumpOutputPath_, dumpInputPath_;  // taken at open; used until the next open
  std::atomic<bool> dumpOutputOn_{false}, dumpInputOn_{false};

  std::atomic<uint64_t> inBytes_{0};
  std::atomic<uint64_t> outBytes_{0};
  std::atomic<uint32_t> lastFormatCrc_{0};
  mutable unaObjectList consumers_{false};
  mutable unaObjectList providers_{false};
  unaInProcessGate activationGate_;
  std::unique_ptr<unaDataProxyThread> dataProxy_;
};
