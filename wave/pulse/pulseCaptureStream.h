// pulseCaptureStream: the recording side of the sound-server backend.
//
// The stream is connected corked and runs between start and stop/reset. Whatever the server delivers
// is copied, on the loop thread, into the queued buffers in order; a buffer is finished when it is
// full. While no buffer is queued the sound is dropped, so nothing stale piles up at the server.
//
// The server records in pieces (20 ms each at 40 ms buffers) and hands them over in fragments. With
// a fragment of a whole buffer it sends the pieces in pairs, and which two pieces make a pair can
// change: after a pause of the machine it sends what it gathered meanwhile at once, and when that
// was an odd number of pieces, every later pair is one piece off the buffers. A buffer then is full
// only when the pair after the one holding its last piece is in, and all sound reaches the engine
// 20 ms later for the rest of the run, where the playback side's delay does not see it. So the
// fragment is half a buffer (the whole one where half would be less than 10 ms or no whole number
// of frames): each piece comes as it is recorded, and a buffer is full as soon as its last piece is
// recorded, whichever piece it began with. The loop wakes twice per buffer instead of once; the
// engine's capture thread still wakes once per buffer.
//
// A buffer is also finished when all the server had is in and the buffer lacks at most two frames,
// but only where the engine's chunk time is no whole number of frames (10 ms at 22050 Hz): the buffer
// is that time rounded up, and the server records it in whole frames, some pieces a frame shorter;
// beside another client that records at 10 ms the server's pieces are 219 and 220 frames. A buffer
// that waited for the frames a piece lacks would be full only with the next piece, 10 ms later, and
// since the pieces are shorter than the buffers, the place where a buffer ends moved through the
// pieces a frame a piece: every 2.2 s the buffers swept from in time to a piece late, and the
// playback side, which runs at the delay its start set, lost the margin of the 10 ms mode to it (a
// server underrun every few seconds). Finished as the piece comes, each buffer is one piece.
// Where the chunk is whole (40 ms is 882 frames) a buffer is always finished full: a source that
// runs at a short latency for another client hands over pieces of 219-221 frames, a buffer's end
// may fall a frame before a piece's end, and a buffer finished a frame short then came a chunk late
// for the playback side, which waits for a whole chunk's frames: its queue and the server's buffer
// ran dry (a gap and a catch-up, every few seconds while a 10 ms recorder ran beside us).
//
// After a drop, a buffer queued anew still begins where a whole buffer of the run would have (at most
// one buffer more of sound is dropped, sound that is late and broken already), so the buffers keep
// the grid they began with whatever size the server's fragments have.
#pragma once

#include <atomic>

#include "pulseWaveStream.h"

class pulseCaptureStream final : public pulseWaveStream {
public:
  pulseCaptureStream(pulseConnection& connection, std::shared_ptr<pulseWaveErrors> errors);

  MMRESULT start();
  // Times sound was lost while running: the server dropped it (an overflow) or it came while no
  // buffer was queued (a run of such pieces counts once). Any thread, without the loop's lock.
  uint64_t lossCount() const { return losses_.load(); }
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
  // Finishes the buffer being filled when it lacks no more than two frames (see the header).
  void finishNearlyFullLocked();
  // True when a buffer of usableBytes is the engine's chunk time rounded up to whole frames.
  bool roundedUpChunk(uint32_t usableBytes) const;
  // Bytes to drop before an empty buffer of bufferBytes begins on the run's grid.
  uint32_t offGridLocked(uint32_t bufferBytes) const;
  void corkLocked(bool cork);

  std::atomic<uint64_t> losses_{0};
  bool dropping_ = false;  // the last piece found no buffer queued
  bool running_ = false;
  uint64_t bytesRead_ = 0;  // bytes taken from the server while running
  uint64_t runBytes_ = 0;   // recorded or dropped since the run began (start, stop, reset)
  uint64_t positionBase_ = 0;
};
