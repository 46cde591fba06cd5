/*
 * Turns mixer descriptions into the records of the Windows mixer calls and answers those calls
 * from them. setMixers builds lines and a flat list of controls per mixer; the get calls copy from
 * these records, and a set call builds the new values, passes them to writeControl and stores them
 * only if that succeeds. The mixer calls hold lock_ while they run, and those that look up a mixer
 * by number first make sure that refresh has run once. Line and control identifiers are computed
 * from positions, so a refresh that changes the mixers can change what an identifier refers to.
 */
#include "mixerModelService.h"

#include <algorithm>
#include <cstring>

#include "unaMixerText.h"

namespace {

bool isCustomClass(uint32_t type) { return (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_CUSTOM; }

// Custom units take their size from the description. A size of 0 is possible, and the calls that
// read or set values then answer MMSYSERR_INVALPARAM.
uint32_t valueSizeOf(const mixerControlDescription& c) {
  return (c.type & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_CUSTOM ? c.customSize : 4;
}

// The number of channels a request's buffer holds, or -1 when the request does not fit the control.
// Asking for one channel of a control with several reads channel 0 and sets all channels alike.
int requestChannels(uint32_t type, uint32_t valueChannels, uint32_t asked) {
  // A custom control holds one value for the whole line, so asking for 0 channels or for 1 means
  // the same.
  if (isCustomClass(type)) return asked <= 1 ? 1 : -1;
  // For a control with 2 channels, 1 and 2 are accepted while 0 and 3 are refused.
  if (asked == valueChannels || asked == 1) return static_cast<int>(asked);
  return -1;
}

}  // namespace

// Reads one 32-bit value by its position, item + channel x items. A position past the end, or a
// control whose values are not 4 bytes wide, gives 0.
int32_t mixerModelService::control::value(size_t position) const {
  int32_t v = 0;
  if (valueSize == 4 && (position + 1) * 4 <= data.size()) std::memcpy(&v, data.data() + position * 4, 4);
  return v;
}

// The low 16 bits hold the destination and the high 16 bits the source plus one, so that 0 there
// means the destination line itself. Destination 1 is 0x00000001, and its source 2 is 0x00030001.
// findLineById undoes this.
uint32_t mixerModelService::lineIdOf(uint32_t destination, int source) {
  return source < 0 ? destination : (static_cast<uint32_t>(source + 1) << 16) | destination;
}

// Builds one line and appends its controls to out.controls; the line keeps only their indices. All
// lines of a mixer must be made with the same `out`, because control identifiers come from the
// length of that list. A source of -1 makes the destination line.
mixerModelService::line mixerModelService::makeLine(const mixerLineDescription& d, const mixerDescription& m,
                                                    uint32_t mixerId, uint32_t destination, int source, mixer& out) {
  line l;
  MIXERLINEW& info = l.info;
  info.cbStruct = sizeof(MIXERLINEW);
  info.dwDestination = destination;
  info.dwSource = source < 0 ? 0 : static_cast<uint32_t>(source);
  info.dwLineID = lineIdOf(destination, source);
  info.fdwLine = MIXERLINE_LINEF_ACTIVE | (source < 0 ? 0 : MIXERLINE_LINEF_SOURCE);
  info.dwComponentType = d.componentType;
  info.cChannels = d.channels;
  info.cConnections = source < 0 ? static_cast<uint32_t>(d.sources.size()) : 0;
  info.cControls = static_cast<uint32_t>(d.controls.size());
  unaMixerCopyToWide(info.szShortName, MIXER_SHORT_NAME_CHARS, d.name);
  unaMixerCopyToWide(info.szName, MIXER_LONG_NAME_CHARS, d.name);
  info.Target.dwType = d.targetType;
  if (d.targetType == MIXERLINE_TARGETTYPE_WAVEOUT || d.targetType == MIXERLINE_TARGETTYPE_WAVEIN) {
    info.Target.dwDeviceID = mixerId;  // the wave device of the same number
    unaMixerCopyToWide(info.Target.szPname, MIXER_PNAME_CHARS, m.name);
  }
  l.failInfo = d.failInfo;
  l.failControls = d.failControls;

  for (size_t p = 0; p < d.controls.size(); ++p) {
    const mixerControlDescription& c = d.controls[p];
    control ctl;
    MIXERCONTROLW& ci = ctl.info;
    ci.cbStruct = sizeof(MIXERCONTROLW);
    // Identifiers start at 1 and are the list index plus one, which findControl relies on.
    ci.dwControlID = static_cast<uint32_t>(out.controls.size() + 1);
    ci.dwControlType = c.type;
    ci.fdwControl = c.flags | (c.items.empty() ? 0 : MIXERCONTROL_CONTROLF_MULTIPLE);
    ci.cMultipleItems = static_cast<uint32_t>(c.items.size());
    unaMixerCopyToWide(ci.szShortName, MIXER_SHORT_NAME_CHARS, c.name);
    unaMixerCopyToWide(ci.szName, MIXER_LONG_NAME_CHARS, c.name);
    ci.Bounds.lMinimum = c.minimum;
    ci.Bounds.lMaximum = c.maximum;
    if ((c.type & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_CUSTOM)
      ci.Metrics.cbCustomData = c.customSize;
    else
      ci.Metrics.cSteps = c.steps;

    ctl.place = {destination, source, static_cast<uint32_t>(p)};
    ctl.items = ci.cMultipleItems;
    // Uniform and custom controls store a single set of values however many channels the line has.
    const bool oneChannel = (c.flags & MIXERCONTROL_CONTROLF_UNIFORM) || isCustomClass(c.type);
    ctl.valueChannels = oneChannel ? 1 : std::max<uint32_t>(d.channels, 1);
    ctl.valueSize = valueSizeOf(c);
    // A control without items counts as having one. A selector with 3 items on a 2-channel line
    // has 2 x 3 = 6 values, 24 bytes in all.
    const size_t count = size_t{ctl.valueChannels} * std::max<uint32_t>(ctl.items, 1);
    ctl.data.assign(count * ctl.valueSize, 0);
    // Copies no more than the control holds: a custom value of 6 bytes given as two words takes
    // the first 6 of their 8 bytes.
    if (!c.values.empty())  // custom values are given as raw 32-bit words too
      std::memcpy(ctl.data.data(), c.values.data(), std::min(ctl.data.size(), c.values.size() * 4));
    for (const mixerItemDescription& item : c.items) {
      MIXERCONTROLDETAILS_LISTTEXTA text{};
      // The identifier follows from the numbers alone, so it can be filled in although the
      // destination's controls are made before its source lines exist.
      text.dwParam1 = item.source >= 0 ? lineIdOf(destination, item.source) : item.param1;
      text.dwParam2 = item.param2;
      unaMixerCopyToNarrow(text.szName, MIXER_LONG_NAME_CHARS, item.name);
      ctl.itemNames.push_back(text);
    }
    ctl.failListText = c.failListText;
    ctl.failValues = c.failValues;
    ctl.failWrites = c.failWrites;
    // Taken before the control is appended, when the list's length is the index it is about to
    // get.
    l.controls.push_back(static_cast<uint32_t>(out.controls.size()));
    out.controls.push_back(std::move(ctl));
  }
  return l;
}

// Replaces the whole model. The new one is built aside and moved in at the end, and pointers from
// the find functions are invalid afterwards. Open handles hold mixer numbers, not pointers, so
// they are not affected.
void mixerModelService::setMixers(const std::vector<mixerDescription>& mixers) {
  std::vector<mixer> built;
  built.reserve(mixers.size());
  for (uint32_t id = 0; id < mixers.size(); ++id) {
    const mixerDescription& m = mixers[id];
    mixer out;
    unaMixerCopyToWide(out.caps.szPname, MIXER_PNAME_CHARS, m.name);
    out.caps.cDestinations = static_cast<uint32_t>(m.destinations.size());
    out.failCaps = m.failCaps;
    out.failOpen = m.failOpen;
    out.failClose = m.failClose;
    for (uint32_t d = 0; d < m.destinations.size(); ++d) {
      const mixerLineDescription& dd = m.destinations[d];
      destination dest;
      // The destination goes first, so its controls get the lowest identifiers: with 2 controls it
      // takes 1 and 2, and its first source starts at 3.
      dest.self = makeLine(dd, m, id, d, -1, out);
      for (size_t s = 0; s < dd.sources.size(); ++s)
        dest.sources.push_back(makeLine(dd.sources[s], m, id, d, static_cast<int>(s), out));
      out.destinations.push_back(std::move(dest));
    }
    built.push_back(std::move(out));
  }
  mixers_ = std::move(built);
}

mixerModelService::mixer* mixerModelService::findMixer(uint32_t mixerId) {
  return mixerId < mixers_.size() ? &mixers_[mixerId] : nullptr;
}

// A negative source asks for the destination line itself; a number out of range gives null.
const mixerModelService::line* mixerModelService::findLine(const mixer& m, uint32_t destination, int source) const {
  if (destination >= m.destinations.size()) return nullptr;
  const auto& dest = m.destinations[destination];
  if (source < 0) return &dest.self;
  return static_cast<size_t>(source) < dest.sources.size() ? &dest.sources[source] : nullptr;
}

const mixerModelService::line* mixerModelService::findLineById(const mixer& m, uint32_t lineId) const {
  const uint32_t destination = lineId & 0xFFFF;
  // High bits of 0 become -1, the destination line: 0x00030001 gives destination 1 and source 2,
  // and 0x00000001 gives destination 1 and source -1.
  const int source = static_cast<int>(lineId >> 16) - 1;
  const line* l = findLine(m, destination, source);
  return l && l->info.dwLineID == lineId ? l : nullptr;
}

mixerModelService::control* mixerModelService::findControl(mixer& m, uint32_t controlId) {
  // Identifier 0 is ruled out before 1 is subtracted.
  return controlId >= 1 && controlId <= m.controls.size() ? &m.controls[controlId - 1] : nullptr;
}

// Finds a control by its position on a line rather than by identifier. It takes no lock itself,
// and the pointer holds only until the next setMixers.
const mixerModelService::control* mixerModelService::controlAt(uint32_t mixerId, const mixerControlPlace& place) {
  mixer* m = findMixer(mixerId);
  const line* l = m ? findLine(*m, place.destination, place.source) : nullptr;
  if (!l || place.position >= l->controls.size()) return nullptr;
  return &m->controls[l->controls[place.position]];
}

// Lets a program call the other functions without asking for the number of mixers first. Called
// with lock_ held.
void mixerModelService::refreshOnce() {
  if (!refreshed_) {
    refresh();
    refreshed_ = true;
  }
}

uint32_t mixerModelService::mixerGetNumDevs() {
  std::lock_guard guard(lock_);
  // Refreshes on each call, unlike the other functions, so this is how a program gets to see
  // changed cards.
  refresh();
  refreshed_ = true;
  return static_cast<uint32_t>(mixers_.size());
}

MMRESULT mixerModelService::mixerGetDevCapsW(uint32_t mixerId, MIXERCAPSW* caps, uint32_t capsSize) {
  std::lock_guard guard(lock_);
  refreshOnce();
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  if (!caps || capsSize == 0) return MMSYSERR_INVALPARAM;
  if (m->failCaps) return MMSYSERR_ERROR;
  // A caller with a smaller structure gets just its first capsSize bytes.
  std::memcpy(caps, &m->caps, std::min<size_t>(capsSize, sizeof(MIXERCAPSW)));
  return MMSYSERR_NOERROR;
}

MMRESULT mixerModelService::mixerGetLineInfoW(uint32_t mixerId, MIXERLINEW* info, uint32_t flags) {
  std::lock_guard guard(lock_);
  refreshOnce();
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  if (!info || info->cbStruct < sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
  const line* l = nullptr;
  switch (flags) {
    case MIXER_GETLINEINFOF_DESTINATION:
      l = findLine(*m, info->dwDestination, -1);
      break;
    case MIXER_GETLINEINFOF_SOURCE:
      // The limit keeps the conversion to int from going negative: 0xFFFFFFFF would become -1 and
      // select the destination line instead of failing.
      if (info->dwSource < 0xFFFF) l = findLine(*m, info->dwDestination, static_cast<int>(info->dwSource));
      break;
    case MIXER_GETLINEINFOF_LINEID:
      l = findLineById(*m, info->dwLineID);
      break;
    default:
      return MMSYSERR_INVALFLAG;
  }
  if (!l) return MIXERR_INVALLINE;
  if (l->failInfo) return MMSYSERR_ERROR;
  // The copy below overwrites cbStruct, so the caller's own size is kept and put back.
  const uint32_t size = info->cbStruct;
  *info = l->info;
  info->cbStruct = size;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerModelService::mixerGetLineControlsW(uint32_t mixerId, MIXERLINECONTROLSW* request, uint32_t flags) {
  std::lock_guard guard(lock_);
  refreshOnce();
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  if (!request || request->cbStruct < sizeof(MIXERLINECONTROLSW) || request->cbmxctrl < sizeof(MIXERCONTROLW) ||
      !request->pamxctrl || request->cControls == 0)
    return MMSYSERR_INVALPARAM;
  auto* out = reinterpret_cast<uint8_t*>(request->pamxctrl);
  // Entries are spaced by the caller's cbmxctrl, which may be larger than MIXERCONTROLW; the extra
  // bytes are left untouched.
  auto put = [&](size_t i, const MIXERCONTROLW& c) {
    std::memcpy(out + i * request->cbmxctrl, &c, sizeof(MIXERCONTROLW));
  };
  switch (flags) {
    case MIXER_GETLINECONTROLSF_ALL: {
      const line* l = findLineById(*m, request->dwLineID);
      if (!l) return MIXERR_INVALLINE;
      if (l->failControls) return MMSYSERR_ERROR;
      // The count must match exactly, so the caller has to take it from the line's cControls
      // first.
      if (request->cControls != l->controls.size()) return MMSYSERR_INVALPARAM;
      for (size_t i = 0; i < l->controls.size(); ++i) put(i, m->controls[l->controls[i]].info);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      const control* c = findControl(*m, request->dwControlID);
      if (!c) return MIXERR_INVALCONTROL;
      // The caller need not know the line: it is told which one the control belongs to.
      request->dwLineID = lineIdOf(c->place.destination, c->place.source);
      put(0, c->info);
      return MMSYSERR_NOERROR;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
}

// Checks what reading and setting details have in common. On MMSYSERR_NOERROR, c points to the
// control and channels is the number of channels in the caller's buffer; the size of each entry is
// left for the caller to check.
MMRESULT mixerModelService::checkDetails(mixer& m, const MIXERCONTROLDETAILS* details, control*& c, int& channels) {
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  c = findControl(m, details->dwControlID);
  if (!c) return MIXERR_INVALCONTROL;
  channels = requestChannels(c->info.dwControlType, c->valueChannels, details->cChannels);
  // A list control must be handled with all its items at once; for a control without items
  // cMultipleItems is ignored.
  if (channels < 0 || (c->items > 0 && details->cMultipleItems != c->items) || !details->paDetails)
    return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerModelService::mixerGetControlDetailsA(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) {
  std::lock_guard guard(lock_);
  refreshOnce();
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  control* c = nullptr;
  int channels = 0;
  if (const MMRESULT r = checkDetails(*m, details, c, channels); r != MMSYSERR_NOERROR) return r;
  const size_t perChannel = std::max<uint32_t>(c->items, 1);
  auto* out = static_cast<uint8_t*>(details->paDetails);

  switch (flags) {
    case MIXER_GETCONTROLDETAILSF_LISTTEXT:
      if (c->items == 0 || details->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTA)) return MMSYSERR_INVALPARAM;
      if (c->failListText) return MMSYSERR_ERROR;
      // The item names are the same for each channel, so they are repeated once per channel asked
      // for.
      for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < c->items; ++i)
          std::memcpy(out + (ch * perChannel + i) * details->cbDetails, &c->itemNames[i],
                      sizeof(MIXERCONTROLDETAILS_LISTTEXTA));
      return MMSYSERR_NOERROR;
    case MIXER_GETCONTROLDETAILSF_VALUE:
      if (details->cbDetails < c->valueSize || c->valueSize == 0) return MMSYSERR_INVALPARAM;
      if (c->failValues) return MMSYSERR_ERROR;
      // Both sides run through the items of channel 0, then those of channel 1. Asking for one
      // channel of a 2-channel control with 3 items therefore copies entries 0 to 2, which are
      // channel 0's.
      for (size_t e = 0; e < channels * perChannel; ++e)
        std::memcpy(out + e * details->cbDetails, c->data.data() + e * c->valueSize, c->valueSize);
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerModelService::mixerSetControlDetails(uint32_t mixerId, MIXERCONTROLDETAILS* details, uint32_t flags) {
  std::lock_guard guard(lock_);
  refreshOnce();
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  control* c = nullptr;
  int channels = 0;
  if (const MMRESULT r = checkDetails(*m, details, c, channels); r != MMSYSERR_NOERROR) return r;
  if (c->valueSize == 0 || details->cbDetails < c->valueSize) return MMSYSERR_INVALPARAM;
  if (c->failWrites) return MMSYSERR_ERROR;

  // One channel given for a control with several sets them all alike.
  const size_t perChannel = std::max<uint32_t>(c->items, 1);
  const auto* in = static_cast<const uint8_t*>(details->paDetails);
  // Starts from a copy, because writeControl needs the old values, still in the control, as well
  // as the new ones.
  std::vector<uint8_t> newData = c->data;
  for (uint32_t ch = 0; ch < c->valueChannels; ++ch) {
    // With 2 channels stored and 1 given, both take their values from channel 0 of the buffer;
    // with 2 given, each takes its own.
    const uint32_t from = static_cast<uint32_t>(channels) == c->valueChannels ? ch : 0;
    for (size_t i = 0; i < perChannel; ++i)
      std::memcpy(newData.data() + (ch * perChannel + i) * c->valueSize,
                  in + (from * perChannel + i) * details->cbDetails, c->valueSize);
  }
  // The backend goes first: when it refuses, the stored values stay as they were and its error is
  // passed on.
  const MMRESULT result = writeControl(mixerId, *c, newData);
  if (result == MMSYSERR_NOERROR) c->data = std::move(newData);
  return result;
}

MMRESULT mixerModelService::mixerOpen(HMIXER* handle, uint32_t mixerId, uintptr_t callback, uintptr_t instance,
                                      uint32_t flags) {
  std::lock_guard guard(lock_);
  refreshOnce();
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  mixer* m = findMixer(mixerId);
  if (!m) return MMSYSERR_BADDEVICEID;
  // Flags other than the window callback are refused.
  if ((flags & ~MIXER_CALLBACK_WINDOW) != 0) return MMSYSERR_INVALFLAG;
  if (m->failOpen) return MMSYSERR_ALLOCATED;
  // Change notices are not sent; a window passed for them is accepted and never called.
  const uintptr_t token = nextHandle_++;
  // The handle stands for a mixer number, so after a refresh it refers to whichever mixer then has
  // that number.
  openHandles_[token] = mixerId;
  *handle = reinterpret_cast<HMIXER>(token);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerModelService::mixerClose(HMIXER handle) {
  std::lock_guard guard(lock_);
  const auto it = openHandles_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == openHandles_.end()) return MMSYSERR_INVALHANDLE;
  // A close that is made to fail leaves the handle open. If the mixer has gone since it was
  // opened, the handle still closes normally.
  if (const mixer* m = findMixer(it->second); m && m->failClose) return MMSYSERR_ERROR;
  openHandles_.erase(it);
  return MMSYSERR_NOERROR;
}

// Counts handles opened and not yet closed, over all mixers.
size_t mixerModelService::openHandleCount() {
  std::lock_guard guard(lock_);
  return openHandles_.size();
}
