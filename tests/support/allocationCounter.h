// Counts heap allocations made through operator new in this program.
//
// Linking tonvell_test_allocations replaces the global operator new and delete of the whole
// program, so only the tests and benchmarks that count allocations link it (never the shared
// test-support library: ASan's own new/delete checks would be lost in every test).
#pragma once

#include <cstdint>

uint64_t heapAllocations();
