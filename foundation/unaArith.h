// Small arithmetic and choice helpers.
#pragma once

#include <cstdint>
#include <string>

// 1 when the smaller argument is 0; otherwise Euclid's algorithm on (larger, smaller).
uint32_t greatestCommonDivisor(uint32_t a, uint32_t b);

// a when the condition holds, else b.
template <class T>
T pickValue(bool condition, T a, T b) {
  return condition ? a : b;
}

inline std::string pickValue(bool condition, const char* a, const char* b) {
  return condition ? std::string(a ? a : "") : std::string(b ? b : "");
}
