/*
 * Finds the greatest common divisor by repeated remainders: 12 and 18 pass through (18, 12), (12,
 * 6) and (6, 0) to 6.
 */
#include "unaArith.h"

uint32_t greatestCommonDivisor(uint32_t a, uint32_t b) {
  uint32_t larger = a > b ? a : b;
  uint32_t smaller = a > b ? b : a;
  if (smaller == 0) return 1;
  while (smaller != 0) {
    const uint32_t rest = larger % smaller;
    larger = smaller;
    smaller = rest;
  }
  return larger;
}
