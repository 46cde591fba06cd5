// Basic types shared by every layer of Tonvell.
#pragma once

#include <cstdint>

// Multimedia result code: 0 is success, anything else an error (see the wave engine's error texts).
using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;         // unspecified error
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;   // device number out of range
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;    // driver failed enable
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;     // device already allocated
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;   // device handle is invalid
constexpr MMRESULT MMSYSERR_NODRIVER = 6;      // no device driver present
constexpr MMRESULT MMSYSERR_NOMEM = 7;         // memory allocation error
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;  // function is not supported
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;     // error value out of range
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;    // invalid flag passed
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;   // invalid parameter passed
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;   // handle in use by another thread (also: our own time-outs)
constexpr MMRESULT MMSYSERR_INVALIDALIAS = 13;
constexpr MMRESULT MMSYSERR_BADDB = 14;
constexpr MMRESULT MMSYSERR_KEYNOTFOUND = 15;
constexpr MMRESULT MMSYSERR_READERROR = 16;
constexpr MMRESULT MMSYSERR_WRITEERROR = 17;
constexpr MMRESULT MMSYSERR_DELETEERROR = 18;
constexpr MMRESULT MMSYSERR_VALNOTFOUND = 19;
constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
constexpr MMRESULT MMSYSERR_MOREDATA = 21;
constexpr MMRESULT MMSYSERR_LASTERROR = 21;

constexpr MMRESULT WAVERR_BADFORMAT = 32;     // unsupported wave format
constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // still something playing
constexpr MMRESULT WAVERR_UNPREPARED = 34;    // header not prepared
constexpr MMRESULT WAVERR_SYNC = 35;          // device is synchronous

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Time-outs and durations are unsigned milliseconds; INFINITE means no limit where allowed.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Booleans that cross component and device boundaries are 32-bit; any non-zero value is true.
using unaBool32 = uint32_t;
