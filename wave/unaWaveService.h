// The wave service: the sound-card layer under the capture and playback devices.
//
// The devices (unaWaveInDevice, unaWaveOutDevice) reach a sound card only through this interface. Its
// methods carry the names of the classic wave calls so that the engine reads like its design; the
// backends of the registry (audioBackendRegistry.h: wave/pulse/, wave/alsa/) implement it for real use
// and the simulated "virtual sound card" (wave/simWaveService.h) for tests and benchmarks.
//
// The header is self-contained (header-only, abstract) so that a backend library can implement it
// without linking the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unaTypes.h"

class unaEvent;  // foundation: the device event the backend signals (setState(true))

// ---- handles ---------------------------------------------------------------------------------------
// Opaque values chosen by the backend; a null handle never denotes an open device.
struct unaWaveInHandleTag;
struct unaWaveOutHandleTag;
using HWAVEIN = unaWaveInHandleTag*;
using HWAVEOUT = unaWaveOutHandleTag*;

// ---- constants -------------------------------------------------------------------------------------
constexpr int32_t WAVE_MAPPER = -1;  // device number of the system's preferred device

// Open flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;   // only ask whether the format is accepted; open nothing
constexpr uint32_t WAVE_ALLOWSYNC = 0x0002;      // allow a synchronous playback device
constexpr uint32_t WAVE_MAPPED = 0x0004;         // the mapper may convert to the device's format
constexpr uint32_t WAVE_FORMAT_DIRECT = 0x0008;  // no format conversion by the service
constexpr uint32_t CALLBACK_TYPEMASK = 0x00070000;
constexpr uint32_t CALLBACK_NULL = 0x00000000;
constexpr uint32_t CALLBACK_EVENT = 0x00050000;  // the callback argument is an unaEvent*

// Buffer header state bits (WAVEHDR::dwFlags).
constexpr uint32_t WHDR_DONE = 0x01;      // the service has finished with the buffer
constexpr uint32_t WHDR_PREPARED = 0x02;  // prepared for this device
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;
constexpr uint32_t WHDR_INQUEUE = 0x10;  // in the service's queue

// Format tags.
constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Time record units.
constexpr uint32_t TIME_MS = 0x01;
constexpr uint32_t TIME_SAMPLES = 0x02;
constexpr uint32_t TIME_BYTES = 0x04;

// Capability support bits.
constexpr uint32_t WAVECAPS_PITCH = 0x01;
constexpr uint32_t WAVECAPS_PLAYBACKRATE = 0x02;
constexpr uint32_t WAVECAPS_VOLUME = 0x04;
constexpr uint32_t WAVECAPS_LRVOLUME = 0x08;
constexpr uint32_t WAVECAPS_SYNC = 0x10;
constexpr uint32_t WAVECAPS_SAMPLEACCURATE = 0x20;

constexpr uint32_t MAXPNAMELEN = 32;      // product name length, terminator included
constexpr uint32_t MAXERRORLENGTH = 129;  // error text buffer the devices pass, terminator included

// ---- records ---------------------------------------------------------------------------------------
#pragma pack(push, 1)
// Wave format record, packed little-endian. A PCM record is 16 bytes (no cbSize); any other record is
// 18 + cbSize bytes, the extra codec bytes following cbSize.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
constexpr uint32_t PCM_FORMAT_SIZE = 16;

// Buffer header, natural 64-bit layout. The caller owns the record and the memory lpData points to;
// the service only borrows both between the queue call and the moment it sets WHDR_DONE.
//
// dwFlags is atomic because the service's thread writes it while the engine's worker tests it: the
// service writes the data and dwBytesRecorded first and then publishes WHDR_DONE (and clears
// WHDR_INQUEUE) in one store, so a reader that sees WHDR_DONE also sees the data.
struct WAVEHDR {
  char* lpData = nullptr;            // the buffer
  uint32_t dwBufferLength = 0;       // its length in bytes
  uint32_t dwBytesRecorded = 0;      // capture: bytes the service wrote
  uintptr_t dwUser = 0;              // owner's value (the engine stores its header object)
  std::atomic<uint32_t> dwFlags{0};  // WHDR_* bits
  uint32_t dwLoops = 0;              // unused, 0
  WAVEHDR* lpNext = nullptr;         // reserved for the service
  uintptr_t reserved = 0;            // reserved for the service
};

// Position record. The devices ask for TIME_SAMPLES; a service may answer in another unit it supports
// better and says so in wType.
struct MMTIME {
  uint32_t wType;
  union {
    uint32_t ms;
    uint32_t sample;
    uint32_t cb;
    uint32_t ticks;
  } u;
};

// Playback capabilities, wide and narrow name forms.
struct WAVEOUTCAPSW {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char16_t szPname[MAXPNAMELEN];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
  uint32_t dwSupport;
};

struct WAVEOUTCAPSA {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[MAXPNAMELEN];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
  uint32_t dwSupport;
};

// ---- the service -----------------------------------------------------------------------------------
//
// Device numbering (shared with the mixer service): device -1 is the system's preferred device (ALSA's
// "default" PCM, which reaches PipeWire or PulseAudio where one runs); device i >= 0 is the i-th sound
// card found by iterating snd_card_next from -1 (its 0-based position, whatever the card numbers are).
//
// Effects the engine relies on:
// - Open with CALLBACK_EVENT: the service signals the given event (setState(true)) once for every
//   buffer it has finished, after publishing WHDR_DONE. It may signal it more often (on open, close,
//   reset); the engine only takes that as an extra look. The event is auto-reset, so signals may merge:
//   the engine scans every done header on each wake.
// - Buffers are the caller's: the service never allocates, frees or resizes them, and after it has
//   set WHDR_DONE it no longer touches the record or the memory.
// - A finished buffer has WHDR_DONE set and WHDR_INQUEUE clear; a finished capture buffer carries the
//   number of bytes written in dwBytesRecorded. Buffers may finish in any order.
// - Reset returns every queued buffer marked done before it returns. After reset (and after close) the
//   service no longer signals the event.
// - Every failure is a non-zero result code with a text from the GetErrorText call; nothing throws.
// - All methods may be called from any thread; calls on one handle are serialised by the service.
class unaWaveService {
public:
  virtual ~unaWaveService() = default;

  // ---- capture ----
  // Number of capture devices the service can open by number (0 .. n-1).
  virtual uint32_t waveInGetNumDevs() = 0;

  // Opens device deviceId (-1 = WAVE_MAPPER) for recording in format *pwfx. With WAVE_FORMAT_QUERY
  // nothing is opened and 0 means the format is accepted (phwi may then be null). callback is the
  // device event when (flags & CALLBACK_TYPEMASK) == CALLBACK_EVENT; instance is kept for the owner.
  // Recording does not start before waveInStart.
  virtual MMRESULT waveInOpen(HWAVEIN* phwi, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                              uintptr_t instance, uint32_t flags) = 0;

  // Sets WHDR_PREPARED (the caller has cleared dwFlags). cbwh must be sizeof(WAVEHDR).
  virtual MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;

  // Clears WHDR_PREPARED; WAVERR_STILLPLAYING while the buffer is queued. An unprepared header is fine.
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;

  // Takes a prepared buffer into the queue (WHDR_INQUEUE set, WHDR_DONE cleared); WAVERR_UNPREPARED
  // when it is not prepared. The service fills it with at most dwBufferLength bytes, whole frames.
  virtual MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;

  // Starts recording into the queued buffers (and into buffers queued later).
  virtual MMRESULT waveInStart(HWAVEIN hwi) = 0;

  // Stops recording. The buffer being filled is returned done with what it holds; others stay queued.
  virtual MMRESULT waveInStop(HWAVEIN hwi) = 0;

  // Stops recording and returns every queued buffer marked done before returning.
  virtual MMRESULT waveInReset(HWAVEIN hwi) = 0;

  // Closes the device; WAVERR_STILLPLAYING while buffers are queued (reset first). After success the
  // handle is invalid and the event is never signalled again.
  virtual MMRESULT waveInClose(HWAVEIN hwi) = 0;

  // Samples recorded since open (or the unit in pmmt->wType). cbmmt must be sizeof(MMTIME).
  virtual MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, uint32_t cbmmt) = 0;

  // Text of a result code (terminated, truncated to cchText - 1 characters); MMSYSERR_BADERRNUM for a
  // code the service does not know.
  virtual MMRESULT waveInGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) = 0;

  // ---- playback ----
  virtual uint32_t waveOutGetNumDevs() = 0;

  // Capabilities of playback device deviceId (-1 = WAVE_MAPPER). cbwoc must be sizeof(WAVEOUTCAPSW).
  virtual MMRESULT waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) = 0;

  // Narrow form, derived from the wide one (the name is truncated to ASCII; other characters become '?').
  virtual MMRESULT waveOutGetDevCapsA(int32_t deviceId, WAVEOUTCAPSA* pwoc, uint32_t cbwoc) {
    if (!pwoc || cbwoc != sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
    WAVEOUTCAPSW w{};
    MMRESULT r = waveOutGetDevCapsW(deviceId, &w, sizeof(w));
    if (r != MMSYSERR_NOERROR) return r;
    pwoc->wMid = w.wMid;
    pwoc->wPid = w.wPid;
    pwoc->vDriverVersion = w.vDriverVersion;
    for (uint32_t i = 0; i < MAXPNAMELEN; ++i) pwoc->szPname[i] = w.szPname[i] < 0x80 ? char(w.szPname[i]) : '?';
    pwoc->szPname[MAXPNAMELEN - 1] = 0;
    pwoc->dwFormats = w.dwFormats;
    pwoc->wChannels = w.wChannels;
    pwoc->wReserved1 = w.wReserved1;
    pwoc->dwSupport = w.dwSupport;
    return MMSYSERR_NOERROR;
  }

  // Opens device deviceId for playback in format *pwfx (see waveInOpen). Not paused after open.
  virtual MMRESULT waveOutOpen(HWAVEOUT* phwo, int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                               uintptr_t instance, uint32_t flags) = 0;

  virtual MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;

  // Queues a prepared buffer of dwBufferLength bytes (0 is allowed and finishes at once); playback of
  // the queue goes on at once unless the device is paused. The buffer is done once its last frame has
  // been played (not merely copied to the sound system).
  virtual MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;

  // Pauses playback; queued buffers stay queued.
  virtual MMRESULT waveOutPause(HWAVEOUT hwo) = 0;

  // Resumes after waveOutPause.
  virtual MMRESULT waveOutRestart(HWAVEOUT hwo) = 0;

  // Stops playback at once and returns every queued buffer marked done before returning; the position
  // goes back to 0. The paused state is left as it is.
  virtual MMRESULT waveOutReset(HWAVEOUT hwo) = 0;

  // Closes the device; WAVERR_STILLPLAYING while buffers are queued (reset first).
  virtual MMRESULT waveOutClose(HWAVEOUT hwo) = 0;

  // Samples played since open or the last reset.
  virtual MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, uint32_t cbmmt) = 0;

  virtual MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, uint32_t cchText) = 0;

  // Volume of an open playback handle: low word left, high word right, 0 .. 0xFFFF each (0xFFFF is
  // unity gain: samples leave unchanged). A service that cannot set a stream's volume answers
  // MMSYSERR_NOTSUPPORTED and the caller scales the samples itself.
  virtual MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) { return MMSYSERR_NOTSUPPORTED; }
  virtual MMRESULT waveOutGetVolume(HWAVEOUT hwo, uint32_t* pdwVolume) { return MMSYSERR_NOTSUPPORTED; }

  // ---- buffer sizing ----
  // The duration of the buffers the engine is about to queue on the next opens (its chunk), in
  // microseconds; 0 for none. A backend may size its own buffering after it (ALSA periods, a sound
  // server's fragments) so that one chunk wakes its threads once. Only the next opens are affected.
  virtual void setChunkDurationHint(uint32_t microseconds) {}

  // ---- the device's own rate ----
  // The sample rate device deviceId (-1 = WAVE_MAPPER) works at by itself: a sound server's source or
  // sink rate, a card's preferred rate. Opening at it converts nothing on the way. 0 when the service
  // cannot tell (or the device is not there); the caller then picks a rate of its own.
  virtual uint32_t waveInGetDeviceRate(int32_t deviceId) { return 0; }
  virtual uint32_t waveOutGetDeviceRate(int32_t deviceId) { return 0; }

  // ---- start of playback ----
  // Whether a playback stream begins to play by itself once it holds two of the engine's buffers
  // (its pre-fill), with its position telling the moment it did. The engine then hands over the
  // pre-fill and waits for that moment before it queues more. A service that cannot promise it (an
  // ALSA device, whose start threshold a plugin may raise) answers false and is fed as it goes.
  virtual bool waveOutStartsAtPreFill() { return false; }

  // ---- running dry inside the service ----
  // How often the service's own buffer of a playback stream ran dry while sound was still queued
  // with it (a sound server's count); 0 for a service that cannot tell. Such a stream starts again
  // on its own once enough is in, later than before: the engine's queue never looked empty, yet the
  // delay has grown.
  virtual uint64_t waveOutGetUnderflowCount(HWAVEOUT hwo) { return 0; }
  // How often a capture stream lost sound before the caller had it: the service had to drop what it
  // recorded (an overrun, an ALSA xrun) or found no buffer queued to put it in. 0 for a service that
  // cannot tell.
  virtual uint64_t waveInGetOverflowCount(HWAVEIN hwi) { return 0; }

  // ---- loss of an open handle ----
  // A service that learns by itself that an open handle has failed (its stream, its device or the
  // sound server is gone) tells the device at once instead of at its next queue call: it signals the
  // open's event and the loss event given here (any of the device's events that its worker waits
  // on; null clears it), and its GetFailure call answers the code that the queue calls return from
  // then on (0 while the handle works). A service that cannot tell answers 0 and signals nothing:
  // its devices learn at the next queue call.
  virtual void waveInSetLossEvent(HWAVEIN hwi, unaEvent* event) {}
  virtual void waveOutSetLossEvent(HWAVEOUT hwo, unaEvent* event) {}
  virtual MMRESULT waveInGetFailure(HWAVEIN hwi) { return MMSYSERR_NOERROR; }
  virtual MMRESULT waveOutGetFailure(HWAVEOUT hwo) { return MMSYSERR_NOERROR; }

  // ---- change notification ----
  // A service behind a sound server knows when the server (or a device) comes back after it was lost.
  // It then calls handler(context) on one of its own threads; the receiver only takes note (posts work
  // to its own thread) and returns at once. Null clears it. A service without such knowledge never
  // calls it, and callers fall back to retrying on their own clock.
  using changeHandler = void (*)(void* context);
  virtual void setChangeHandler(changeHandler handler, void* context) {}

  // ---- the server's own period ----
  // The period the sound server moves sound in, as it runs at this moment, in frames at `rate` (the
  // rate the caller opens at): a chunk of that length is one of the server's cycles (PipeWire's
  // quantum: 128 frames at 48 kHz are 2.667 ms). 0 for a service whose server tells no period (the
  // pulse protocol, ALSA): the caller keeps chunks by the clock, 5 ms in the lowest latency.
  virtual uint32_t serverPeriodFrames(uint32_t rate) { return 0; }

  // ---- what a playback stream needs beyond the chunk ----
  // Bytes a playback stream needs queued beyond the chunk (chunkBytes) just handed to it, at the
  // lowest point of its flow, for the sound to go on without a gap: with that and the chunk queued,
  // the next chunk comes in time. The playback device keeps its learnt delay no lower than the chunk
  // plus this. A service that moves sound a chunk at a time (a card's periods, a sound server's
  // requests) needs a whole chunk more: the default, two chunks in all. One that pulls less than a
  // chunk per cycle of its own (PipeWire's graph: a quantum) needs only what it holds of its own
  // beyond our queue; never more than a chunk.
  virtual uint32_t waveOutGetStartMargin(HWAVEOUT hwo, uint32_t chunkBytes) { return chunkBytes; }
};

// The process-wide real backend: the one the process chose (audioBackendRegistry.h).
unaWaveService& defaultWaveService();
