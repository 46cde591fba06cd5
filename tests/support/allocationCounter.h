// Counts heap allocations made through operator new in this program.
//
// Linking tonvell_test_allocations replaces the global operator new and delete of the whole
// program, so only the tests and benchmarks that count allocations link it (never the shared
// test-support library: ASan's own new/delete checks would be lost in every test).
#pragma once

#include <cstdint>

uint64_t heapAllocations();

// Besides the count of all allocations: a count of those made on threads the test names. Set a
// predicate that says whether the calling thread is one of them (it runs inside operator new, so it
// must not allocate: a thread_local flag or pthread_getname_np); nullptr ends the count.
void countAllocationsOnThreads(bool (*isCountedThread)());
uint64_t allocationsOnCountedThreads();
