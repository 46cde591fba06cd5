#include "unavclSharedAcm.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct sharedAcm {
  std::once_flag created;
  std::unique_ptr<unaMsAcm> root;  // freed with the other statics at program end
  std::atomic<bool> exists{false};
  std::once_flag driversEnumerated;
  uint32_t enumFlags = 0;
};

sharedAcm& shared() {
  // The service is made first so that it is destroyed after the root that calls it.
  builtinAcmServiceInstance();
  static sharedAcm instance;
  return instance;
}

}  // namespace

unaMsAcm* sharedAcmRoot() {
  sharedAcm& s = shared();
  std::call_once(s.created, [&s] {
    s.root = std::make_unique<unaMsAcm>(&builtinAcmServiceInstance());
    s.exists.store(true);
  });
  return s.root.get();
}

bool sharedAcmRootExists() { return shared().exists.load(); }

void enumSharedAcmDriversOnce() {
  unaMsAcm* root = sharedAcmRoot();
  sharedAcm& s = shared();
  std::call_once(s.driversEnumerated, [&] { root->enumDrivers(s.enumFlags); });
}
