// The mixer service: the layer under the mixer object model.
//
// The model (unaMsMixer.h) reaches a sound card's mixer only through this interface. Its methods carry
// the names of the classic mixer calls so that the model reads like its design. Three backends implement
// it: the sound server's (pulse/pulseMixerService.h), which presents every card of a PulseAudio or
// PipeWire server as a mixer; the ALSA backend (alsaMixerService.h), which presents every ALSA card as a
// mixer; and the simulated mixer (simMixerService.h) for tests and benchmarks.
//
// Records use the natural 64-bit Linux layout: 32-bit counts and flags, 64-bit pointers, and 16-bit
// wide characters (UTF-16) for names, as the classic records have them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unaTypes.h"

// ---- handles -----------------------------------------------------------------------------------------
// Opaque value chosen by the backend; a null handle never denotes an open mixer.
struct unaMixerHandleTag;
using HMIXER = unaMixerHandleTag*;

// ---- sizes -------------------------------------------------------------------------------------------
constexpr uint32_t MIXER_PNAME_CHARS = 32;       // product names, terminator included
constexpr uint32_t MIXER_SHORT_NAME_CHARS = 16;  // short names, terminator included
constexpr uint32_t MIXER_LONG_NAME_CHARS = 64;   // names, terminator included

// ---- flags of the calls ------------------------------------------------------------------------------
constexpr uint32_t MIXER_CALLBACK_WINDOW = 0x00010000;  // mixerOpen: the callback is a window for change notices

constexpr uint32_t MIXER_GETLINEINFOF_DESTINATION = 0;  // by dwDestination
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 1;       // by dwDestination and dwSource
constexpr uint32_t MIXER_GETLINEINFOF_LINEID = 2;       // by dwLineID

constexpr uint32_t MIXER_GETLINECONTROLSF_ALL = 0;      // every control of dwLineID
constexpr uint32_t MIXER_GETLINECONTROLSF_ONEBYID = 1;  // the control dwControlID

constexpr uint32_t MIXER_GETCONTROLDETAILSF_VALUE = 0;     // current values
constexpr uint32_t MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;  // item names of a list control
constexpr uint32_t MIXER_SETCONTROLDETAILSF_VALUE = 0;

// ---- line types --------------------------------------------------------------------------------------
constexpr uint32_t MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr uint32_t MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
constexpr uint32_t MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 1;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_LINE = 2;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_MONITOR = 3;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 5;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 6;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 8;

constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 4096;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 4097;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 4098;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 4099;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 4100;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 4101;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 4102;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 4103;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 4104;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 4105;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 4106;

constexpr uint32_t MIXERLINE_TARGETTYPE_UNDEFINED = 0;
constexpr uint32_t MIXERLINE_TARGETTYPE_WAVEOUT = 1;
constexpr uint32_t MIXERLINE_TARGETTYPE_WAVEIN = 2;
constexpr uint32_t MIXERLINE_TARGETTYPE_MIDIOUT = 3;
constexpr uint32_t MIXERLINE_TARGETTYPE_MIDIIN = 4;
constexpr uint32_t MIXERLINE_TARGETTYPE_AUX = 5;

// ---- control types -----------------------------------------------------------------------------------
// A control type is class | subclass | units | a serial number.
constexpr uint32_t MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_CUSTOM = 0x00000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_METER = 0x10000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_TIME = 0x60000000;
constexpr uint32_t MIXERCONTROL_CT_CLASS_LIST = 0x70000000;

constexpr uint32_t MIXERCONTROL_CT_SUBCLASS_MASK = 0x0F000000;
constexpr uint32_t MIXERCONTROL_CT_SC_LIST_SINGLE = 0x00000000;
constexpr uint32_t MIXERCONTROL_CT_SC_LIST_MULTIPLE = 0x01000000;

constexpr uint32_t MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_CUSTOM = 0x00000000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_DECIBELS = 0x00040000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_PERCENT = 0x00050000;

constexpr uint32_t MIXERCONTROL_CONTROLTYPE_CUSTOM = 0x00000000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_BOOLEAN = 0x20010000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_FADER = 0x50030000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_EQUALIZER = 0x50030004;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_SINGLESELECT = 0x70010000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT = 0x71010000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;   // one value for all channels
constexpr uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;  // one value per item
constexpr uint32_t MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

// ---- records -----------------------------------------------------------------------------------------
// Mixer capabilities.
struct MIXERCAPSW {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char16_t szPname[MIXER_PNAME_CHARS];
  uint32_t fdwSupport;
  uint32_t cDestinations;
};

// One destination or source line.
struct MIXERLINEW {
  uint32_t cbStruct;       // set by the caller to sizeof(MIXERLINEW)
  uint32_t dwDestination;  // destination index, 0 to cDestinations - 1
  uint32_t dwSource;       // source index on that destination (source lines only)
  uint32_t dwLineID;       // unique within the mixer
  uint32_t fdwLine;        // MIXERLINE_LINEF_*
  uintptr_t dwUser;        // driver's value
  uint32_t dwComponentType;
  uint32_t cChannels;
  uint32_t cConnections;  // source lines of a destination; 0 on a source line
  uint32_t cControls;
  char16_t szShortName[MIXER_SHORT_NAME_CHARS];
  char16_t szName[MIXER_LONG_NAME_CHARS];
  struct {
    uint32_t dwType;      // MIXERLINE_TARGETTYPE_*
    uint32_t dwDeviceID;  // the wave device number of the target
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char16_t szPname[MIXER_PNAME_CHARS];
  } Target;
};

// One control of a line.
struct MIXERCONTROLW {
  uint32_t cbStruct;
  uint32_t dwControlID;    // unique within the mixer
  uint32_t dwControlType;  // MIXERCONTROL_CONTROLTYPE_*
  uint32_t fdwControl;     // MIXERCONTROL_CONTROLF_*
  uint32_t cMultipleItems;
  char16_t szShortName[MIXER_SHORT_NAME_CHARS];
  char16_t szName[MIXER_LONG_NAME_CHARS];
  struct {
    int32_t lMinimum;
    int32_t lMaximum;
    uint32_t dwReserved[4];
  } Bounds;
  union {
    uint32_t cSteps;        // faders, sliders, numbers
    uint32_t cbCustomData;  // custom controls: size of one value
    uint32_t dwReserved[6];
  } Metrics;
};

// Request for the controls of one line.
struct MIXERLINECONTROLSW {
  uint32_t cbStruct;
  uint32_t dwLineID;
  uint32_t dwControlID;  // MIXER_GETLINECONTROLSF_ONEBYID only
  uint32_t cControls;    // records the buffer holds
  uint32_t cbmxctrl;     // size of one record
  MIXERCONTROLW* pamxctrl;
};

// Request for the values or item names of one control. The buffer holds cChannels x cMultipleItems
// entries (cMultipleItems counted as 1 for a control without items), each cbDetails bytes; the entry
// of (channel c, item i) sits at position i + c * cMultipleItems.
struct MIXERCONTROLDETAILS {
  uint32_t cbStruct;
  uint32_t dwControlID;
  uint32_t cChannels;       // 1 asks or sets all channels as one; 0 for a custom control
  uint32_t cMultipleItems;  // 0 for a control without items
  uint32_t cbDetails;
  void* paDetails;
};

// One item name of a list control. For a recording selector, dwParam1 is the line identifier of the
// source line the item stands for.
struct MIXERCONTROLDETAILS_LISTTEXTA {
  uint32_t dwParam1;
  uint32_t dwParam2;
  char szName[MIXER_LONG_NAME_CHARS];
};
static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXTA) == 72);

// One value of a switch, a list item or a fader.
struct MIXERCONTROLDETAILS_BOOLEAN {
  int32_t fValue;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
  uint32_t dwValue;
};

// ---- the service -------------------------------------------------------------------------------------
// Every query and change is addressed by the mixer's identifier (0 to mixerGetNumDevs() - 1), never by
// an open handle. A backend must be callable from any thread; the model uses it from one at a time.
class unaMsMixerService {
public:
  virtual ~unaMsMixerService() = default;

  // Number of mixers. Identifiers are 0 to count - 1; asking again takes a fresh look at the system.
  virtual uint32_t mixerGetNumDevs() = 0;
  virtual MMRESULT mixerGetDevCapsW(uint32_t mixerId, MIXERCAPSW* caps, uint32_t capsSize) = 0;
  // line->cbStruct must be sizeof(MIXERLINEW); the indices or line identifier the flags name are set.
  virtual MMRESULT mixerGetLineInfoW(uint32_t mixerId, MIXERLINEW* line, uint32_t flags) = 0;
  virtual MMRESULT mixerGetLineControlsW(uint32_t mixerId, MIXERLINECONTROLSW* request, uint32_t flags) = 0;
  // Values, or (MIXER_GETCONTROLDETAILSF_LISTTEXT) item names as MIXERCONTROLDETAILS_LISTTEXTA.
  virtual MMRESULT mixerGetControlDetailsA(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) = 0;
  virtual MMRESULT mixerSetControlDetails(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) = 0;
  // callback is a window for change notices when flags hold MIXER_CALLBACK_WINDOW; this system passes none.
  virtual MMRESULT mixerOpen(HMIXER* handle, uint32_t mixerId, uintptr_t callback, uintptr_t instance,
                             uint32_t flags) = 0;
  virtual MMRESULT mixerClose(HMIXER handle) = 0;
};

// The process-wide mixer service: the one of the backend the process chose (audioBackendRegistry.h in
// wave/), so that mixer i is wave device i. Users take it when no other service is passed.
unaMsMixerService& unaMsMixerDefaultService();
