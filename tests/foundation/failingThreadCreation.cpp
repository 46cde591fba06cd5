/*
 * Defines pthread_create itself, so that a test can make thread creation fail with EAGAIN on
 * demand; with the switch off, calls go on to the next definition in the library search order.
 */
#include "failingThreadCreation.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> failing{false};

using createFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

createFunction nextCreate() {
  // Looked up once and kept for later calls.
  static const createFunction next = reinterpret_cast<createFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}
}  // namespace

void failThreadCreation(bool fail) { failing.store(fail); }

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  if (failing.load()) return EAGAIN;
  const createFunction next = nextCreate();
  return next ? next(thread, attr, routine, arg) : EAGAIN;
}
