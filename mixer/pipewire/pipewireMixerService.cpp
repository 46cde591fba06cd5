#include "pipewireMixerService.h"

#include "pipewireGraphAccess.h"

pipewireMixerService::pipewireMixerService(std::shared_ptr<pipewireMixerAccess> access)
    : access_(access ? std::move(access) : pipewireGraphAccess::shared()) {}

bool pipewireMixerService::describeCards(std::vector<pipewireMixerLayout>& out) {
  std::vector<pipewireMixerCard> cards;
  if (!access_->cards(cards)) return false;
  for (const pipewireMixerCard& card : cards) out.push_back(pipewireDescribeCard(card));
  return true;
}

MMRESULT pipewireMixerService::writeBound(const pipewireControlBinding& binding,
                                          const std::vector<int32_t>& newValues) {
  pipewireWrite change;
  if (!pipewireWriteFor(binding, newValues, change)) return MMSYSERR_NOERROR;  // nothing asked for
  return access_->write(change) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
