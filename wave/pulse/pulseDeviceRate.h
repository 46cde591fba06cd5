// The sample rate of a source or sink on the sound server: a stream opened at it is not resampled.
#pragma once

#include <cstdint>
#include <string>

class pulseConnection;

// Asks the server (loop not locked, never on the loop thread) and waits at most timeoutMs for the
// answer: the rate of the source (capture) or sink named `name`, the default one when it is empty.
// 0 when there is no server, no such device or no answer in time.
uint32_t pulseDeviceRate(pulseConnection& connection, const std::string& name, bool capture, uint32_t timeoutMs);
