/*
 * Turns each look at the server into one mixer layout per card and carries a changed control back
 * as a single write, both through the same access object.
 */
#include "pulseMixerService.h"

#include "pulseServerAccess.h"

pulseMixerService::pulseMixerService(std::shared_ptr<pulseMixerAccess> access)
    : access_(access ? std::move(access) : std::make_shared<pulseServerAccess>(pulseConnection::shared())) {}

bool pulseMixerService::describeCards(std::vector<pulseMixerLayout>& out) {
  pulseServerSnapshot snapshot;
  // A failed look leaves out untouched, because layouts are appended only once the snapshot is
  // complete.
  if (!access_->snapshot(snapshot)) return false;
  for (const pulseCardEntry& entry : pulseCardMap(snapshot)) out.push_back(pulseDescribeCard(entry, snapshot));
  return true;
}

MMRESULT pulseMixerService::writeBound(const pulseControlBinding& binding, const std::vector<int32_t>& newValues) {
  pulseWrite change;
  if (!pulseWriteFor(binding, newValues, change)) return MMSYSERR_NOERROR;  // nothing asked for
  return access_->write(change) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
