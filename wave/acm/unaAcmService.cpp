/*
 * Keeps one process-wide pointer to a replacement service; while it is null, the built-in backend,
 * created on first use, is the default.
 */
#include "unaAcmService.h"
#include "builtinAcmService.h"

#include <atomic>

namespace {
std::atomic<unaAcmService*> replacement{nullptr};
}

unaAcmService& builtinAcmServiceInstance() {
  static builtinAcmService builtin;
  return builtin;
}

unaAcmService& defaultAcmService() {
  unaAcmService* service = replacement.load(std::memory_order_acquire);
  return service ? *service : builtinAcmServiceInstance();
}

// Release pairs with the acquire load above: a thread that sees the pointer also sees the service
// as set up before the store.
void setDefaultAcmService(unaAcmService* service) { replacement.store(service, std::memory_order_release); }
