// pulseCaptureStream: the recording side of the sound-server backend.
//
// The stream is connected corked and runs between start and stop/reset. Whatever the server delivers
// is copied, on the loop thread, into the queued buffers in order; a buffer is finished when it is
// full. The server delivers one chunk at a time (its fragment size is the engine's buffer), so a chunk
// wakes the loop once and finishes one buffer. While no buffer is queued the sound is dropped, so
// nothing stale piles up at the server.
//
// A chunk may come as pieces, together: at 40 ms buffers the server hands over two 20 ms pieces
// every 40 ms. A buffer that begins with the first piece of such a pair is full when the pair is in;
// one that begins with the second waits for the next pair, and all that follows reaches the engine
// 20 ms later for the rest of the run, where the playback side's delay does not see it. A drop of
// an odd number of pieces (a stall) did that. So the buffers stay on the grid the run began with:
// a buffer queued after a drop begins where a whole buffer would have, and at most one buffer more
// of sound is dropped, sound that is late and broken already.
#pragma once

#include "pulseWaveStream.h"

class pulseCaptureStream final : public pulseWaveStream {
public:
  pulseCaptureStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors);

  MMRESULT start();
  // Stops recording; the buffer being filled is finished with what it holds, the others stay queued.
  MMRESULT stop();

protected:
  int connectLocked(const char* device) override;
  pa_buffer_attr bufferAttrFor(uint32_t chunkBytes) const override;
  void onQueuedLocked(WAVEHDR* pwh) override { pwh->dwBytesRecorded = 0; }
  void onResetLocked() override;
  uint64_t positionFramesLocked() override;

private:
  static void readCallback(pa_stream* s, size_t nbytes, void* userdata);
  static void overflowCallback(pa_stream* s, void* userdata);
  void readLocked();
  // Copies bytes of sound (nullptr: a hole, recorded as silence) into the queued buffers.
  void deliverLocked(const char* data, size_t bytes);
  // Bytes to drop before an empty buffer of bufferBytes begins on the run's grid.
  uint32_t offGridLocked(uint32_t bufferBytes) const;
  void corkLocked(bool cork);

  bool running_ = false;
  uint64_t bytesRead_ = 0;  // bytes taken from the server while running
  uint64_t runBytes_ = 0;   // recorded or dropped since the run began (start, stop, reset)
  uint64_t positionBase_ = 0;
};
