// Which sink a source monitors: a source that records what a sink plays ("<sink>.monitor") names that
// sink in its info. The capture side asks it of the source the server gives its stream, so that it
// never records what our own playback plays.
#pragma once

#include <cstdint>
#include <functional>

class pulseConnection;

// Waits (loop locked, never on the loop thread) at most timeoutMs for the server's answer: the index
// of the sink that source sourceIndex monitors, or PA_INVALID_INDEX (no monitor, no answer).
uint32_t pulseMonitoredSinkLocked(pulseConnection& connection, uint32_t sourceIndex, uint32_t timeoutMs);

// Asks without waiting (loop locked, any thread): `answer` is called on the loop thread with the
// sink's index, or PA_INVALID_INDEX. It is not called when the request cannot be made.
void pulseAskMonitoredSinkLocked(pulseConnection& connection, uint32_t sourceIndex,
                                 std::function<void(uint32_t sink)> answer);
