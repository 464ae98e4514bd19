#include "utils/stricmpless.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct OrderCase {
  const char* a;
  const char* b;
  bool less;
};

TEST(StricmpLess, OrdersWithoutRegardToCase) {
  const OrderCase cases[] = {
      {"abc", "ABD", true},      {"ABD", "abc", false},
      {"Class", "cLaSs", false}, {"cLaSs", "Class", false},
      {"ab", "ABC", true},       {"ABC", "ab", false},
      {"", "a", true},           {"a", "", false},
      // Letters are lowered, not raised: '_' (0x5F) sorts before 'z' (0x7A)
      // although it is above 'Z' (0x5A).
      {"a_", "AZ", true},        {"AZ", "a_", false},
      // bytes above 0x7F compare as unsigned
      {"a\x82", "az", false},    {"az", "a\x82", true},
  };
  utils::stricmpless less;
  for (const auto& c : cases) EXPECT_EQ(less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(StricmpLess, MapKeysMeetAcrossCase) {
  std::map<std::string, int, utils::stricmpless> m;
  m["Is$Windows"] = 1;
  EXPECT_EQ(m.count("IS$WINDOWS"), 1u);
  EXPECT_FALSE(m.emplace("is$windows", 2).second);
  EXPECT_TRUE(utils::striequal("String", "sTRING"));
  EXPECT_FALSE(utils::striequal("String", "Strings"));
}

}  // namespace
