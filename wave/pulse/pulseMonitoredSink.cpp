/*
 * Asks the server for a source's info and passes on the monitor_of_sink it names. Both ways of
 * asking hand libpulse a question as userdata, which the callbacks fill in on the loop thread. The
 * waiting one keeps it on the stack and reads it after the operation; the other keeps it on the
 * heap until the operation ends.
 */
#include "pulseMonitoredSink.h"

#include <pulse/pulseaudio.h>

#include <memory>

#include "pulseConnection.h"

namespace {

struct question {
  std::function<void(uint32_t)> answer;
  uint32_t sink = PA_INVALID_INDEX;
  bool answered = false;
};

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<question*>(userdata);
  if (info && !q->answered) {
    q->sink = info->monitor_of_sink;
    q->answered = true;
  }
  if (eol == 0) return;
  q->answered = true;
}

void sourceInfoThenAnswer(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<question*>(userdata);
  if (info) q->sink = info->monitor_of_sink;
  // The info comes with eol 0 and a closing call follows, negative on failure; answering only then
  // gives one answer, PA_INVALID_INDEX if no info came.
  if (eol == 0 || q->answered) return;
  q->answered = true;
  if (q->answer) q->answer(q->sink);
}

// Done or cancelled (the server went away meanwhile): the question is let go either way.
void questionEnded(pa_operation* op, void* userdata) {
  if (pa_operation_get_state(op) != PA_OPERATION_RUNNING) delete static_cast<question*>(userdata);
}

}  // namespace

uint32_t pulseMonitoredSinkLocked(pulseConnection& connection, uint32_t sourceIndex, uint32_t timeoutMs) {
  pa_context* context = connection.contextLocked();
  if (!context || sourceIndex == PA_INVALID_INDEX) return PA_INVALID_INDEX;
  // Kept until the operation is done or cancelled: a cancelled request calls back no more.
  question q;
  pa_operation* op = pa_context_get_source_info_by_index(context, sourceIndex, &sourceInfo, &q);
  if (!connection.waitOperationLocked(op, timeoutMs)) return PA_INVALID_INDEX;
  return q.sink;
}

void pulseAskMonitoredSinkLocked(pulseConnection& connection, uint32_t sourceIndex,
                                 std::function<void(uint32_t sink)> answer) {
  pa_context* context = connection.contextLocked();
  if (!context || sourceIndex == PA_INVALID_INDEX) return;
  auto q = std::make_unique<question>();
  q->answer = std::move(answer);
  pa_operation* op = pa_context_get_source_info_by_index(context, sourceIndex, &sourceInfoThenAnswer, q.get());
  if (!op) return;
  // From here questionEnded owns the question, so the unique_ptr must let go; on the early return
  // above it still frees it.
  pa_operation_set_state_callback(op, &questionEnded, q.release());
  pa_operation_unref(op);
}
