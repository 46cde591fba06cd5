#include "pulseDeviceRate.h"

#include <pulse/pulseaudio.h>

#include "pulseConnection.h"

namespace {

template <class Info>
void rateOf(pa_context*, const Info* info, int, void* userdata) {
  if (info) *static_cast<uint32_t*>(userdata) = info->sample_spec.rate;
}

}  // namespace

uint32_t pulseDeviceRate(pulseConnection& connection, const std::string& name, bool capture, uint32_t timeoutMs) {
  if (!connection.connected() && !connection.connect(timeoutMs)) return 0;
  pulseLoopLock lock(connection);
  pa_context* context = connection.contextLocked();
  if (!context) return 0;
  // Written by the loop thread only while this thread waits for the operation (the loop lock is let
  // go meanwhile); a request cancelled by a lost server calls back no more.
  uint32_t rate = 0;
  pa_operation* op = capture
                         ? pa_context_get_source_info_by_name(context, name.empty() ? "@DEFAULT_SOURCE@" : name.c_str(),
                                                              &rateOf<pa_source_info>, &rate)
                         : pa_context_get_sink_info_by_name(context, name.empty() ? "@DEFAULT_SINK@" : name.c_str(),
                                                            &rateOf<pa_sink_info>, &rate);
  if (!connection.waitOperationLocked(op, timeoutMs)) return 0;
  return rate;
}
