#include "simWaveStream.h"

#include "simWaveService.h"

simWaveStream::simWaveStream(simWaveService& service, bool isCapture) : service_(service), capture(isCapture) {}

simWaveStream::~simWaveStream() { service_.forget(*this); }

MMRESULT simWaveStream::prepareHeader(WAVEHDR* pwh, uint32_t cbwh) { return service_.prepare(*this, pwh, cbwh); }
MMRESULT simWaveStream::unprepareHeader(WAVEHDR* pwh, uint32_t cbwh) { return service_.unprepare(*this, pwh, cbwh); }
MMRESULT simWaveStream::addBuffer(WAVEHDR* pwh, uint32_t cbwh) { return service_.queue(*this, pwh, cbwh); }
MMRESULT simWaveStream::reset() { return service_.reset(*this); }
MMRESULT simWaveStream::close() { return service_.close(*this); }
MMRESULT simWaveStream::position(MMTIME* pmmt, uint32_t cbmmt) { return service_.position(*this, pmmt, cbmmt); }
void simWaveStream::setLossEvent(unaEvent* event) { service_.setLossEvent(*this, event); }
MMRESULT simWaveStream::lostCode() const { return service_.lostCode(*this); }

MMRESULT simCaptureStream::start() { return service_.setRunning(*this, true); }
MMRESULT simCaptureStream::stop() { return service_.setRunning(*this, false); }
MMRESULT simPlaybackStream::pause() { return service_.setRunning(*this, false); }
MMRESULT simPlaybackStream::restart() { return service_.setRunning(*this, true); }
