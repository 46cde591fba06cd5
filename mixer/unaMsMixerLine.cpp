/*
 * Reads one mixer line from the service and builds the objects below it. A destination line
 * creates its source lines with this same class, and both kinds create their controls. The line
 * record in info_ steers this: its connection and control counts decide how much is built, so a
 * line that could not be read stays empty. Children are owned by the line's lists and go back to
 * the device for the service and mixer index.
 */
#include "unaMsMixerLine.h"

#include <algorithm>
#include <vector>

#include "unaMsMixerControl.h"
#include "unaMsMixerDevice.h"

unaMsMixerLine::unaMsMixerLine(unaMsMixerDevice* device, uint32_t destination, bool sourceLine, uint32_t source)
    : device_(device) {
  info_.cbStruct = sizeof(MIXERLINEW);
  // The request fields must be filled before readInfo, which sends info_ as the question and
  // receives the answer in it.
  info_.dwDestination = destination;
  info_.dwSource = source;
  readInfo(sourceLine);
  // A source line gets no list, which also ends the recursion after one level.
  if (!sourceLine) {
    connections_ = std::make_unique<unaObjectList>(true);
    enumConnections();
  }
  enumControls();
}

unaMsMixerLine::~unaMsMixerLine() {
  connections_.reset();
  controls_.clear();
}

unaMsMixerService& unaMsMixerLine::service() const { return device_->service(); }

uint32_t unaMsMixerLine::mixerIndex() const { return device_->mixerIndex(); }

MIXERLINEW* unaMsMixerLine::readInfo(bool sourceLine) {
  // Kept because the call writes into info_ itself.
  const MIXERLINEW asked = info_;
  const uint32_t flags = sourceLine ? MIXER_GETLINEINFOF_SOURCE : MIXER_GETLINEINFOF_DESTINATION;
  if (checkResult(service().mixerGetLineInfoW(mixerIndex(), &info_, flags))) return &info_;
  // Whatever a failed call left behind is dropped: the line keeps no connections and no controls.
  info_ = asked;
  return nullptr;
}

void unaMsMixerLine::enumConnections() {
  if (!connections_) return;
  connections_->clear();
  const uint32_t n = std::min(info_.cConnections, maxConnections);
  // The test comes before the count-down, so the unsigned index stops properly: three connections
  // build sources 2, 1 and 0, and none builds nothing.
  for (uint32_t s = n; s-- > 0;)
    unaMsMixerAdopt(*connections_, std::make_unique<unaMsMixerLine>(device_, info_.dwDestination, true, s));
}

void unaMsMixerLine::enumControls() {
  controls_.clear();
  // A line without controls is not asked for them.
  if (info_.cControls == 0) return;
  std::vector<MIXERCONTROLW> records(info_.cControls);
  MIXERLINECONTROLSW request{};
  request.cbStruct = sizeof request;
  request.dwLineID = info_.dwLineID;
  request.cControls = info_.cControls;
  request.cbmxctrl = sizeof(MIXERCONTROLW);
  request.pamxctrl = records.data();
  // On failure the records are dropped and the control list stays empty.
  if (!checkResult(service().mixerGetLineControlsW(mixerIndex(), &request, MIXER_GETLINECONTROLSF_ALL))) return;
  for (const MIXERCONTROLW& record : records)
    unaMsMixerAdopt(controls_, std::make_unique<unaMsMixerControl>(this, record));
}

unaMsMixerLine* unaMsMixerLine::getConnection(int32_t position) const {
  // A source line has no list, so every position gives null there.
  if (!connections_ || position < 0 || position >= getConnectionCount()) return nullptr;
  return static_cast<unaMsMixerLine*>(connections_->getObject(position));
}

int32_t unaMsMixerLine::getConnectionCount() const {
  return connections_ ? static_cast<int32_t>(connections_->count()) : 0;
}

unaMsMixerControl* unaMsMixerLine::getControl(int32_t position) const {
  if (position < 0 || position >= getControlCount()) return nullptr;
  return static_cast<unaMsMixerControl*>(controls_.getObject(position));
}

int32_t unaMsMixerLine::getControlCount() const { return static_cast<int32_t>(controls_.count()); }
