// ThreadSanitizer reports inside libpulse itself, which is not built with it: libpulse publishes
// lazily made mutexes and shared-memory ring buffers through its own atomics, which ThreadSanitizer
// does not see, so it takes their first use on the loop thread for a race. Only reports with a frame
// in these libpulse functions are suppressed; races in this program's code (also in its callbacks)
// are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:pa_mutex_lock\n"
         "race:pa_srbchannel_read\n";
}
