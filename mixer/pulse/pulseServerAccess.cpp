#include "pulseServerAccess.h"

#include <pulse/introspect.h>

namespace {

// The success flag of one request; read after the request is done or cancelled, under the loop lock.
struct requestResult {
  bool success = false;
};

void onSuccess(pa_context*, int success, void* user) { static_cast<requestResult*>(user)->success = success != 0; }

pa_cvolume cvolumeOf(const std::vector<pa_volume_t>& volumes) {
  pa_cvolume v;
  pa_cvolume_init(&v);
  v.channels = static_cast<uint8_t>(std::min<size_t>(volumes.size(), PA_CHANNELS_MAX));
  for (uint8_t c = 0; c < v.channels; ++c) v.values[c] = volumes[c];
  return v;
}

pa_operation* request(pa_context* context, const pulseWrite& w, requestResult& result) {
  const char* name = w.device.c_str();
  switch (w.what) {
    case pulseControlBinding::kind::sinkVolume: {
      const pa_cvolume v = cvolumeOf(w.volumes);
      return pa_cvolume_valid(&v) ? pa_context_set_sink_volume_by_name(context, name, &v, onSuccess, &result) : nullptr;
    }
    case pulseControlBinding::kind::sourceVolume: {
      const pa_cvolume v = cvolumeOf(w.volumes);
      return pa_cvolume_valid(&v) ? pa_context_set_source_volume_by_name(context, name, &v, onSuccess, &result)
                                  : nullptr;
    }
    case pulseControlBinding::kind::sinkMute:
      return pa_context_set_sink_mute_by_name(context, name, w.muted ? 1 : 0, onSuccess, &result);
    case pulseControlBinding::kind::sourceMute:
      return pa_context_set_source_mute_by_name(context, name, w.muted ? 1 : 0, onSuccess, &result);
    case pulseControlBinding::kind::sourcePort:
      return pa_context_set_source_port_by_name(context, name, w.port.c_str(), onSuccess, &result);
  }
  return nullptr;
}

}  // namespace

pulseServerAccess::pulseServerAccess(pulseConnection& connection, uint32_t timeoutMs)
    : connection_(connection), timeoutMs_(timeoutMs) {}

bool pulseServerAccess::snapshot(pulseServerSnapshot& out) {
  if (!connection_.connected() && !connection_.connect(timeoutMs_)) return false;
  // The reader waits with the loop unlocked; a reference keeps the context alive should the
  // connection drop it meanwhile (its requests then end as cancelled).
  pa_context* context = nullptr;
  {
    pulseLoopLock lock(connection_);
    context = connection_.contextLocked();
    if (context) pa_context_ref(context);
  }
  if (!context) return false;
  const bool ok = readServerSnapshot(connection_.mainloop(), context, out, timeoutMs_);
  pulseLoopLock lock(connection_);
  pa_context_unref(context);
  return ok;
}

bool pulseServerAccess::write(const pulseWrite& change) {
  if (connection_.inLoopThread()) return false;  // the loop cannot answer while its thread waits here
  pulseLoopLock lock(connection_);
  pa_context* context = connection_.contextLocked();
  if (!context) return false;
  requestResult result;
  pa_operation* op = request(context, change, result);
  return connection_.waitOperationLocked(op, timeoutMs_) && result.success;
}
