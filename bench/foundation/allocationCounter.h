// Counts heap allocations made through operator new in this program.
#pragma once

#include <cstdint>

uint64_t heapAllocations();
