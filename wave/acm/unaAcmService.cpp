#include "unaAcmService.h"
#include "builtinAcmService.h"

#include <atomic>

namespace {
std::atomic<unaAcmService*> replacement{nullptr};
}

unaAcmService& defaultAcmService() {
  static builtinAcmService builtin;
  unaAcmService* service = replacement.load(std::memory_order_acquire);
  return service ? *service : builtin;
}

void setDefaultAcmService(unaAcmService* service) { replacement.store(service, std::memory_order_release); }
