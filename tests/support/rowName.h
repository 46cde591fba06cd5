// The name generator of the TEST_P tables: a row is named by its first field, `const char* name`, so
// that ctest lists Table/IniInteger.ParsesDecimalAndHexadecimal/hexOverflow.
//   INSTANTIATE_TEST_SUITE_P(Table, IniInteger, ::testing::ValuesIn(kIntegers), rowName);
#pragma once

#include <string>

struct rowNameGenerator {
  template <class Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

inline constexpr rowNameGenerator rowName{};
