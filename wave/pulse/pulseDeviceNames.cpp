#include "pulseDeviceNames.h"

#include "pulseCardMap.h"
#include "pulseConnection.h"

bool pulseListDevices(pulseConnection& connection, std::vector<pulseDeviceEntry>& devices, uint32_t timeoutMs) {
  devices.clear();
  if (!connection.connected() && !connection.connect(timeoutMs)) return false;
  // The snapshot is read with the loop unlocked (it waits for the server's answers); a reference keeps
  // the context alive should the connection replace it meanwhile.
  pa_context* context = nullptr;
  {
    pulseLoopLock lock(connection);
    context = connection.contextLocked();
    if (context) pa_context_ref(context);
  }
  if (!context) return false;
  pulseServerSnapshot snapshot;
  const bool read = readServerSnapshot(connection.mainloop(), context, snapshot, timeoutMs);
  {
    pulseLoopLock lock(connection);
    pa_context_unref(context);
  }
  if (!read) return false;
  for (const pulseCardEntry& card : pulseCardMap(snapshot)) {
    pulseDeviceEntry entry;
    entry.description = card.description;
    // A card with no recording source of its own (an output-only card, a null sink standing for a
    // card) records what it plays: the user chose that card, so its monitor is what they mean.
    entry.sourceName = card.sourceName.empty() ? card.monitorSourceName : card.sourceName;
    entry.sinkName = card.sinkName;
    devices.push_back(std::move(entry));
  }
  return true;
}
