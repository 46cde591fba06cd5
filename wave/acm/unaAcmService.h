// The codec manager service: the calls the codec classes make, with the platform's names, records
// and result codes. Two backends: the built-in one (a fixed set of drivers declared in code) and a
// simulated one for tests. Neither loads libraries or runs anything: a driver "library name" is only
// looked up in the backend's own table.
#pragma once

#include "unaTypes.h"
#include "unaWaveService.h"  // WAVE_FORMAT_PCM and the wave format record

#include <cstddef>
#include <cstdint>

// Handles are opaque numbers; 0 is "none".
using HACMDRIVERID = uintptr_t;
using HACMDRIVER = uintptr_t;
using HACMOBJ = uintptr_t;
using HDRVR = uintptr_t;

constexpr uint16_t WAVE_FORMAT_UNKNOWN = 0;
constexpr uint16_t WAVE_FORMAT_ALAW = 6;
constexpr uint16_t WAVE_FORMAT_MULAW = 7;

constexpr uint16_t MM_MICROSOFT = 1;
constexpr uint16_t MM_MSFT_ACM_G711 = 37;
constexpr uint16_t MM_MSFT_ACM_PCM = 38;

constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;

constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_FILTER = 0x00000004;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_DISABLED = 0x80000000;

// Format enumeration restrictions taken from the template format.
constexpr uint32_t ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATENUMF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;

constexpr uint32_t ACMDM_DRIVER_DETAILS = 0x600A;

constexpr uint32_t ACMDRIVERDETAILS_SHORTNAME_CHARS = 32;
constexpr uint32_t ACMDRIVERDETAILS_LONGNAME_CHARS = 128;
constexpr uint32_t ACMDRIVERDETAILS_COPYRIGHT_CHARS = 80;
constexpr uint32_t ACMDRIVERDETAILS_LICENSING_CHARS = 128;
constexpr uint32_t ACMDRIVERDETAILS_FEATURES_CHARS = 512;
constexpr uint32_t ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr uint32_t ACMFORMATDETAILS_FORMAT_CHARS = 128;

// Fixed head of a wave format record; cbSize counts the codec bytes behind it.
constexpr uint32_t acmWaveFormatHeadSize = sizeof(WAVEFORMATEX);

// Driver details, wide texts. The icon field is kept 32 bits wide (there are no icons here), which
// keeps the record at its published 1800 bytes.
struct ACMDRIVERDETAILSW {
  uint32_t cbStruct;
  uint32_t fccType;
  uint32_t fccComp;
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vdwACM;
  uint32_t vdwDriver;
  uint32_t fdwSupport;
  uint32_t cFormatTags;
  uint32_t cFilterTags;
  uint32_t hicon;
  char16_t szShortName[ACMDRIVERDETAILS_SHORTNAME_CHARS];
  char16_t szLongName[ACMDRIVERDETAILS_LONGNAME_CHARS];
  char16_t szCopyright[ACMDRIVERDETAILS_COPYRIGHT_CHARS];
  char16_t szLicensing[ACMDRIVERDETAILS_LICENSING_CHARS];
  char16_t szFeatures[ACMDRIVERDETAILS_FEATURES_CHARS];
};
static_assert(sizeof(ACMDRIVERDETAILSW) == 1800);

struct ACMFORMATTAGDETAILSA {
  uint32_t cbStruct;
  uint32_t dwFormatTagIndex;
  uint32_t dwFormatTag;
  uint32_t cbFormatSize;
  uint32_t fdwSupport;
  uint32_t cStandardFormats;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72);

// One format. pwfx points at a caller's buffer of cbwfx bytes (a wave format record). With native
// 64-bit pointers the record is larger than its 32-bit form; callers set cbStruct to sizeof.
struct ACMFORMATDETAILSA {
  uint32_t cbStruct;
  uint32_t dwFormatIndex;
  uint32_t dwFormatTag;
  uint32_t fdwSupport;
  uint8_t* pwfx;
  uint32_t cbwfx;
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};

// Callbacks answer true to go on, false to stop the enumeration.
using ACMDRIVERENUMCB = bool (*)(HACMDRIVERID hadid, uintptr_t instance, uint32_t support);
using ACMFORMATTAGENUMCBA = bool (*)(HACMDRIVERID hadid, ACMFORMATTAGDETAILSA* details, uintptr_t instance,
                                     uint32_t support);
using ACMFORMATENUMCBA = bool (*)(HACMDRIVERID hadid, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t support);

class unaAcmService {
public:
  virtual ~unaAcmService() = default;

  virtual uint32_t acmGetVersion() = 0;
  // object: 0 (the whole manager), a driver identifier or an open driver handle.
  virtual MMRESULT acmMetrics(HACMOBJ object, uint32_t metric, void* value) = 0;
  virtual MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags) = 0;
  virtual MMRESULT acmDriverOpen(HACMDRIVER* handle, HACMDRIVERID id, uint32_t flags) = 0;
  virtual MMRESULT acmDriverClose(HACMDRIVER handle, uint32_t flags) = 0;
  virtual MMRESULT acmDriverDetailsW(HACMDRIVERID id, ACMDRIVERDETAILSW* details, uint32_t flags) = 0;
  virtual intptr_t acmDriverMessage(HACMDRIVER handle, uint32_t message, intptr_t param1, intptr_t param2) = 0;
  virtual MMRESULT acmFormatTagEnumA(HACMDRIVER handle, ACMFORMATTAGDETAILSA* details, ACMFORMATTAGENUMCBA callback,
                                     uintptr_t instance, uint32_t flags) = 0;
  virtual MMRESULT acmFormatEnumA(HACMDRIVER handle, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback,
                                  uintptr_t instance, uint32_t flags) = 0;

  // Installable-driver calls, used for drivers opened by library name.
  virtual HDRVR OpenDriver(const char16_t* libraryName, const char16_t* sectionName, intptr_t param) = 0;
  virtual intptr_t CloseDriver(HDRVR handle, intptr_t param1, intptr_t param2) = 0;
  virtual intptr_t SendDriverMessage(HDRVR handle, uint32_t message, intptr_t param1, intptr_t param2) = 0;
};

// The process-wide service (the built-in backend unless replaced). Replacing it is meant for tests
// and start-up only: objects keep the service they were created with.
unaAcmService& defaultAcmService();
void setDefaultAcmService(unaAcmService* service);  // none restores the built-in backend
// The built-in backend itself, whatever the default is; lives until the program ends.
unaAcmService& builtinAcmServiceInstance();
